// The table of hosts.
#include "app/platform/hosts.h"

#include <cstring>

#include "config/switches.h"

// The array order matters beyond lookup: FindHost scans it from the top and returns the first host
// with an exactly matching name.
const Host* const hosts[] = {
#if VIEWER_WEB
    &hostWeb,
#else
    &hostSdl,
#endif
    &hostNone,
};
const int hostCount = sizeof hosts / sizeof hosts[0];

const Host* FindHost(const char* name) {
  for (const Host* host : hosts) {
    if (std::strcmp(host->name, name) == 0) return host;
  }
  return nullptr;
}
