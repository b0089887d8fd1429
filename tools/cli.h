// Command-line handling shared by the tools, so that they behave alike:
// --help and --version print on standard output and exit 0; a usage error
// prints "tool: message" and a pointer to --help on standard error and
// exits with USAGE_EXIT.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

constexpr int USAGE_EXIT = 2;

// Adds --version to app and parses the command line. Returns -1 when the
// program should go on, otherwise the status to exit with.
int ParseToolArguments(CLI::App* app, const char* tool, int argc, char** argv);

// text as the tools show it: with its control characters escaped
// (formats/text_escape.h), since paths and names come from the files read.
std::string Shown(const std::string& text);

// Prints "tool: message" and the --help pointer; returns USAGE_EXIT.
int UsageError(const char* tool, const std::string& message);

// Runs a tool's main body: an allocation that fails anywhere in it (or a
// size no allocation can hold) ends the tool with "tool: out of memory"
// and status 1, any other exception with "tool: what" and status 1, each
// after removing the temporaries of its outputs, never with an abort.
int RunTool(const char* tool, int (*body)(int, char**), int argc, char** argv);
