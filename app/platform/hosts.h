// The hosts this build has, looked up by name (--host NAME). A new host is
// one file defining its Host (declared here, and the file includes this
// header), one line in the table of hosts.cpp and one source line in the
// hosts library of CMakeLists.txt.
#pragma once

#include "app/platform/host.h"

extern const Host hostSdl;  // SDL2 window (host_sdl.cpp), native builds
extern const Host hostWeb;  // the page's canvas (host_web.cpp), web builds

// The build's hosts in the order --host lists them; the first is the
// default, the build's window (sdl, or web in the web build).
extern const Host* const hosts[];
extern const int hostCount;

// The host called name; null when this build has none of that name.
const Host* FindHost(const char* name);
