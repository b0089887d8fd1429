// The active host and the quit request it raises.
#include "app/platform/host.h"

const Host* activeHost = &hostNone;
bool quitRequested = false;

void PollHost() { activeHost->poll(); }

void ResetHost() {
  activeHost = &hostNone;
  quitRequested = false;
}
