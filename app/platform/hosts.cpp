// The table of hosts.
#include "app/platform/hosts.h"

#include <cstring>

#include "config/switches.h"

// The hosts, each defined in its own file (host_NAME.cpp).
extern const Host hostSdl;  // SDL2 window (host_sdl.cpp), native builds
extern const Host hostWeb;  // the page's canvas (host_web.cpp), web builds

const Host* const hosts[] = {
#if VIEWER_WEB
    &hostWeb,
#else
    &hostSdl,
#endif
    &hostNone,
};
const int hostCount = sizeof hosts / sizeof hosts[0];

namespace {

// The other build's window, which --help names beside this build's default.
#if VIEWER_WEB
constexpr const char* OTHER_BUILD_WINDOW = "sdl, a window, in native builds";
#else
constexpr const char* OTHER_BUILD_WINDOW = "web, the page's canvas, in the web build";
#endif

}  // namespace

const Host* FindHost(const char* name) {
  for (const Host* host : hosts) {
    if (std::strcmp(host->name, name) == 0) return host;
  }
  return nullptr;
}

std::string HostsHelp() {
  std::string text;
  for (int i = 0; i < hostCount; ++i) {
    if (i > 0) text += i + 1 < hostCount ? ", " : ", or ";
    text += hosts[i]->name;
    if (i == 0) {
      text += std::string(", ") + hosts[i]->help + " (the default; " + OTHER_BUILD_WINDOW + ")";
    } else {
      text += std::string(" (") + hosts[i]->help + ")";
    }
  }
  return text;
}
