// The table of hosts.
#include "app/platform/hosts.h"

#include <cstring>

#include "config/switches.h"

// The hosts, each defined in its own file (host_NAME.cpp).
extern const Host hostSdl;  // SDL2 window (host_sdl.cpp), native builds
extern const Host hostWeb;  // the page's canvas (host_web.cpp), web builds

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

namespace {

// The first host, the build's window, in the same words in every build (the
// page's --help is the native viewer's).
constexpr const char* WINDOW_HELP = "sdl, a window (the default; web, the page's canvas, in the web build)";

}  // namespace

const Host* FindHost(const char* name) {
  for (const Host* host : hosts) {
    if (std::strcmp(host->name, name) == 0) return host;
  }
  return nullptr;
}

std::string HostsHelp() {
  std::string text = WINDOW_HELP;
  for (int i = 1; i < hostCount; ++i) {
    text += i + 1 < hostCount ? ", " : ", or ";
    text += std::string(hosts[i]->name) + " (" + hosts[i]->help + ")";
  }
  return text;
}
