// Command-line handling shared by the tools, so that they behave alike and
// as the viewer does: --help and --version print on standard output and
// exit 0; a usage error prints one line "tool: message (tool --help lists
// the options)" on standard error and exits with USAGE_EXIT. Values are
// checked by the validators here, whose messages read "must be ..., not
// X", so that the option parser's own words never reach the user.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

constexpr int USAGE_EXIT = 2;

// Names app and gives it --help and --version first, as the viewer's help
// lists them. Call right after making app.
void StartToolApp(CLI::App* app, const char* tool);

// Parses the command line (adding --version if StartToolApp did not).
// Returns -1 when the program should go on, otherwise the status to exit
// with.
int ParseToolArguments(CLI::App* app, const char* tool, int argc, char** argv);

// ---- Validators (their messages follow the option's name) ----------------
// A number from first to last: "must be between 1 and 6000, not 0".
CLI::Validator NumberBetween(double first, double last);
// A number above 0: "must be a number above 0, not -1".
CLI::Validator PositiveNumber();
// A whole number from first to last: "must be a whole number from 0 to 255, not 1.5".
CLI::Validator WholeNumberBetween(long first, long last);
// One of names: "must be crop, letterbox or stretch, not "x"".
CLI::Validator OneOf(const std::vector<std::string>& names);
// Any text but the empty one, which names nothing: "must name a file, not """.
CLI::Validator Names(const char* what);
// An image file name for an output in format (".png"), as the viewer takes
// its own: a name whose extension is another image format's is refused, so
// that no PNG lands under a .jpg name (""x.jpg" names a .jpg file, but the
// preview is a PNG: name it x.png"); a name without a known extension is
// kept. what: "the preview is a PNG".
CLI::Validator ImageName(const char* format, const char* what);

// text as the tools show it: with its control characters escaped
// (formats/text_escape.h), since paths and names come from the files read.
std::string Shown(const std::string& text);

// Prints "tool: message (tool --help lists the options)"; returns USAGE_EXIT.
int UsageError(const char* tool, const std::string& message);

// Runs a tool's main body: an allocation that fails anywhere in it (or a
// size no allocation can hold) ends the tool with "tool: out of memory"
// and status 1, any other exception with "tool: what" and status 1, each
// after removing the temporaries of its outputs, never with an abort.
int RunTool(const char* tool, int (*body)(int, char**), int argc, char** argv);
