// The headless host: nothing to show, no events. Used by --headless and tests.
#include "app/platform/host.h"

namespace {

bool OpenNone(const HostOptions&, char*, int) { return true; }
void PollNone() {}
void ModeChangedNone(int) {}
void CloseNone() {}

}  // namespace

const Host hostNone = {"headless", false, OpenNone, PollNone, ModeChangedNone, CloseNone, nullptr, nullptr};
