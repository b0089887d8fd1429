// Helpers shared by the robustness tests: scratch folders, file images and
// running the viewer as a child process with a deadline.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/object_file.h"

namespace {

// A fresh folder under the system's temporary folder, removed with the object.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "robust-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

inline void WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}
inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  WriteFile(path, text.data(), text.size());
}
inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  WriteFile(path, bytes.data(), bytes.size());
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct RunResult {
  int status = -1;        // exit status, or -1 when killed by a signal or the deadline
  bool timedOut = false;  // the deadline passed and the child was killed
  std::string out, err;   // its standard output and standard error
  long maxRssKb = 0;      // peak resident set size of the child
};

// Appends option to a sanitizer's option variable, keeping what is there.
inline void AddSanitizerOption(const char* variable, const char* option) {
  const char* old = std::getenv(variable);
  std::string value = old && *old ? std::string(old) + ":" + option : option;
  setenv(variable, value.c_str(), 1);
}

// Runs argv in folder cwd with standard input from /dev/null. A sanitizer
// report in the child exits with status 86, so it never passes as a plain
// failure with status 1.
inline RunResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                            int timeoutSeconds) {
  RunResult result;
  ScratchDir capture;
  const std::string outPath = (capture.path / "out").string(), errPath = (capture.path / "err").string();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    if (chdir(cwd.c_str()) != 0) _exit(121);
    AddSanitizerOption("ASAN_OPTIONS", "exitcode=86");
    AddSanitizerOption("UBSAN_OPTIONS", "exitcode=86:print_stacktrace=1");
    execv(args[0], args.data());
    _exit(122);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int wstatus = 0;
  struct rusage usage = {};
  for (;;) {
    const pid_t done = wait4(child, &wstatus, WNOHANG, &usage);
    if (done == child) break;
    if (done < 0) std::abort();
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      wait4(child, &wstatus, 0, &usage);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!result.timedOut && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  result.maxRssKb = usage.ru_maxrss;
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}

}  // namespace
