#include "tools/cli.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include "files/temporaries.h"
#include "formats/text_escape.h"

std::string Shown(const std::string& text) { return EscapeControls(text); }

int UsageError(const char* tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool, Shown(message).c_str(), tool);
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
    return UsageError(tool, e.what());
  }
  return -1;
}

int RunTool(const char* tool, int (*body)(int, char**), int argc, char** argv) {
  const char* what = nullptr;
  try {
    return body(argc, argv);
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::length_error&) {
    what = "out of memory";
  } catch (const std::exception& e) {
    RemoveTemporaries();
    std::fprintf(stderr, "%s: %s\n", tool, Shown(e.what()).c_str());
    return 1;
  }
  RemoveTemporaries();
  std::fprintf(stderr, "%s: %s\n", tool, what);
  return 1;
}
