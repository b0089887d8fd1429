// The active host and the requests it raises.
#include "app/platform/host.h"

const Host* activeHost = &hostNone;
bool quitRequested = false;
int shotRequests = 0;

void PollHost() { activeHost->poll(); }

void ResetHost() {
  activeHost = &hostNone;
  quitRequested = false;
  shotRequests = 0;
}
