/*
 * Gives the tools one way to read their arguments and to report failure. A tool prepares its app
 * with StartToolApp, hangs the validators on its options and calls ParseToolArguments. A validator
 * returns an empty string to accept a value or the text of a complaint, which the parser throws as
 * an exception, ParseProblem rewords and UsageError prints. RunTool stands around the whole tool
 * and turns a standard exception that escapes it into one line on standard error and exit status
 * 1.
 */
#include "tools/cli.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

#include "files/temporaries.h"
#include "formats/image_names.h"
#include "formats/text_escape.h"

std::string Shown(const std::string& text) { return EscapeControls(text); }

int UsageError(const char* tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s (%s --help lists the options)\n", tool, Shown(message).c_str(), tool);
  return USAGE_EXIT;
}

void StartToolApp(CLI::App* app, const char* tool) {
  app->name(tool);
  app->set_version_flag("--version", std::string(tool) + " " + TOOLS_VERSION);
  app->get_formatter()->label("REQUIRED", "");  // the usage line shows what is
}

namespace {

// What an option given without its value needs, from the value's name in
// the help ("R", "DIR", "FILE.png", "crop|letterbox|stretch").
std::string ValueNeeded(const std::string& valueName) {
  for (const char* number : {"N", "R", "SIZE", "RADIUS", "DEGREES"})
    if (valueName == number) return "a number";
  if (valueName == "FIRST COUNT") return "two numbers, FIRST COUNT";
  if (valueName == "NX NY NZ") return "three numbers, NX NY NZ";
  if (valueName == "FIRST..LAST") return "entries FIRST..LAST";
  if (valueName == "DIR") return "a folder";
  if (valueName == "AXIS") return "x, y, z, -x, -y or -z";
  // Only the first four letters are compared for FILE, so that "FILE.png" and the like match too.
  if (valueName.compare(0, 4, "FILE") == 0 || valueName == "PATH" || valueName == "MODEL")
    return "a file name";
  if (valueName.find('|') != std::string::npos) {
    // The last bar is replaced first, because the loop then turns every bar left into a comma:
    // "crop|letterbox|stretch" becomes "crop, letterbox or stretch".
    std::string choices = valueName;
    choices.replace(choices.rfind('|'), 1, " or ");
    for (size_t at; (at = choices.find('|')) != std::string::npos;) choices.replace(at, 1, ", ");
    return choices;
  }
  return "a value";
}

// The option parser's message in the tools' words: "--radius: must be ..."
// reads "--radius must be ..."; a value missing or given twice is said so.
std::string ParseProblem(const CLI::App& app, const CLI::ParseError& e) {
  std::string what = e.what();
  const std::string required = " is required";
  // The ending is checked as well as the type, since the name is found by cutting that ending off.
  // "MODEL is required" becomes "give a MODEL: viewer-thumbnailer [OPTIONS] MODEL PNG".
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && what.size() > required.size() &&
      what.compare(what.size() - required.size(), required.size(), required) == 0) {
    const std::string name = what.substr(0, what.size() - required.size());
    // The usage names every positional, in order: "tool [OPTIONS] MODEL OUTPUT".
    std::string usage = app.get_name() + " [OPTIONS]";
    for (const CLI::Option* option : app.get_options())
      if (option->get_positional() && option->get_required()) usage += " " + option->get_name();
    return "give a " + name + ": " + usage;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    for (const CLI::Option* option : app.get_options()) {
      const std::string name = option->get_name();
      // Comparing the ": " along with the name keeps an option from matching a longer one that
      // starts with the same letters.
      if (name.empty() || what.compare(0, name.size() + 2, name + ": ") != 0) continue;
      const std::string missing = " missing";
      if ((what.size() > missing.size() &&
           what.compare(what.size() - missing.size(), missing.size(), missing) == 0) ||
          what.find(": At least ") != std::string::npos)
        return name + " needs " + ValueNeeded(option->get_option_text());
      if (what.find(": At Most ") != std::string::npos) return name + " is given more than once";
    }
  }
  // The parser puts the option's name and a colon before a validator's complaint, so the
  // complaints here start with "must" to read on from the name once the colon is gone.
  const size_t colon = what.find(": must ");
  if (colon != std::string::npos) what.erase(colon, 1);
  // A sentence of the parser's starts with a capital ("The following ..."); a name stays as it is.
  if (what.size() > 1 && std::isupper(static_cast<unsigned char>(what[0])) &&
      std::islower(static_cast<unsigned char>(what[1])))
    what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  return what;
}

// %g keeps six significant digits and drops trailing zeros: 0.5 reads "0.5", but 1234567 reads
// "1.23457e+06".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// text as a whole number or a finite number; false when it is not one.
bool ParseNumber(const std::string& text, double* value) {
  // strtod sets errno on a range error but does not clear it on success, so a value left from an
  // earlier call would reject a good number.
  errno = 0;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, as end then points at the terminator just as after a full
  // parse. Text after the number ("12px"), "inf" and "nan" are refused as well. *value is written
  // even when the result is false.
  return !text.empty() && *end == '\0' && errno == 0 && std::isfinite(*value);
}

}  // namespace

// Returns the exit status when the run ends here (0 after help or version, USAGE_EXIT after a bad
// argument) and -1 when the tool should go on.
int ParseToolArguments(CLI::App* app, const char* tool, int argc, char** argv) {
  app->name(tool);
  // Covers a tool that did not call StartToolApp; a version flag already there is kept.
  if (app->get_option_no_throw("--version") == nullptr)
    app->set_version_flag("--version", std::string(tool) + " " + TOOLS_VERSION);
  // The help and version exceptions derive from ParseError, so their handlers must come before its
  // own, or asking for help would be reported as a usage error.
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
    return UsageError(tool, ParseProblem(*app, e));
  }
  return -1;
}

// Both ends are allowed. The lambda copies the limits because the validator runs during parsing,
// after this function has returned.
CLI::Validator NumberBetween(double first, double last) {
  return CLI::Validator(
      [first, last](std::string& text) -> std::string {
        double value = 0;
        if (ParseNumber(text, &value) && value >= first && value <= last) return "";
        return "must be between " + Number(first) + " and " + Number(last) + ", not " + text;
      },
      "");
}

CLI::Validator PositiveNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double value = 0;
        return ParseNumber(text, &value) && value > 0 ? "" : "must be a number above 0, not " + text;
      },
      "");
}

CLI::Validator WholeNumberBetween(long first, long last) {
  return CLI::Validator(
      [first, last](std::string& text) -> std::string {
        errno = 0;
        char* end = nullptr;
        // Base 10 stops at the first character that is not a digit, so "12.5", "1e3" and "0x10"
        // leave text behind and are refused. A number too large for long is caught by errno.
        const long value = std::strtol(text.c_str(), &end, 10);
        if (!text.empty() && *end == '\0' && errno == 0 && value >= first && value <= last) return "";
        return "must be a whole number from " + std::to_string(first) + " to " + std::to_string(last) +
               ", not " + text;
      },
      "");
}

CLI::Validator OneOf(const std::vector<std::string>& names) {
  std::string list;
  // Three names a, b, c give "a, b or c"; a single name stands alone.
  for (size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 < names.size() ? ", " : " or ") + names[i];
  return CLI::Validator(
      [names, list](std::string& text) -> std::string {
        for (const std::string& name : names)
          if (text == name) return "";
        return "must be " + list + ", not \"" + text + "\"";
      },
      "");
}

// Only the pointer is kept, so what must outlive the validator, as a string literal does.
CLI::Validator Names(const char* what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        return text.empty() ? std::string("must name ") + what + ", not \"\"" : "";
      },
      "");
}

CLI::Validator ImageName(const char* format, const char* what) {
  return CLI::Validator(
      [format, what](std::string& text) -> std::string {
        if (text.empty()) return "must name a file, not \"\"";
        // The answer goes back as the validator's own result, so an empty one accepts the name.
        return OtherImageFormatName(text, format, what);
      },
      "");
}

// Passes on the body's own status unchanged; temporaries are removed here only when an exception
// ends the body.
int RunTool(const char* tool, int (*body)(int, char**), int argc, char** argv) {
  const char* what = nullptr;
  try {
    return body(argc, argv);
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::length_error&) {
    // Containers throw length_error for a size beyond their limit, which is reported like a failed
    // allocation. Both handlers must precede the one for std::exception, their common base.
    what = "out of memory";
  } catch (const std::exception& e) {
    RemoveTemporaries();
    std::fprintf(stderr, "%s: %s\n", tool, Shown(e.what()).c_str());
    return 1;
  }
  RemoveTemporaries();
  // The message is a literal printed without Shown, so reporting that memory ran out builds no new
  // string.
  std::fprintf(stderr, "%s: %s\n", tool, what);
  return 1;
}
