// The hosts this build has, looked up by name (--host NAME). A new host is
// one file defining its Host (host_NAME.cpp, with `extern const Host
// hostNAME = {...}`), its declaration and one line in the table of
// hosts.cpp, and one source line in the hosts library of CMakeLists.txt;
// --host's help and its usage error list the table.
//
// Who owns the terminal: no host. Standard output carries the console
// transcript (console.h) and nothing else writes there. The terminal's
// input mode changes only while the start-up key is read: WaitTerminalKey
// (keyboard.cpp) sets it raw without echo and puts it back, and hands the
// saved mode to signals.cpp (SaveTerminalMode), whose handlers put it back
// when a signal ends the process at the prompt. A host whose keyboard is
// the terminal's until it shows (the window) calls WaitTerminalKey from its
// waitKey; any other host reads its start-up key from its own events.
#pragma once

#include <string>

#include "app/platform/host.h"

// The build's hosts in the order --host lists them; the first is the
// default, the build's window (sdl, or web in the web build).
extern const Host* const hosts[];
extern const int hostCount;

// The host called name; null when this build has none of that name.
const Host* FindHost(const char* name);

// The hosts for --host's help: the build's window (the first, named in the
// same words in every build), then each other host with its help: "sdl, a
// window (the default; web, ...), or headless (as --headless)".
std::string HostsHelp();
