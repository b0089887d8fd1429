/*
 * Lets a tool's main treat a non-negative result as its exit status: CLI11 reports help, version
 * and errors as exceptions, which become output and statuses here.
 */
#include "tools/cli.h"

#include <cstdio>

int UsageError(const char* tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool, message.c_str(), tool);
  return USAGE_EXIT;
}

int ParseToolArguments(CLI::App* app, const char* tool, int argc, char** argv) {
  app->name(tool);
  app->set_version_flag("--version", std::string(tool) + " " + TOOLS_VERSION);
  try {
    app->parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app->help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app->help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return 0;
  } catch (const CLI::ParseError& e) {
    // The help and version exceptions derive from ParseError, so this handler must come last.
    return UsageError(tool, e.what());
  }
  return -1;
}
