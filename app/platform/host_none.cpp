// The headless host: nothing to show, no events. Used by --headless and tests.
#include "app/platform/host.h"

namespace {

bool AvailableNone(char*, int) { return true; }
bool OpenNone(const HostOptions&, char*, int) { return true; }
void PollNone() {}
void ModeChangedNone(int) {}
void CloseNone() {}
// No keyboard: the start-up key counts as pressed.
void NoKey() {}

}  // namespace

const Host hostNone = {"headless", false, AvailableNone, OpenNone, PollNone,       ModeChangedNone,
                       CloseNone,  NoKey, nullptr,       nullptr,  "as --headless"};
