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

// Prints "tool: message" and the --help pointer; returns USAGE_EXIT.
int UsageError(const char* tool, const std::string& message);
