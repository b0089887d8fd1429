// Runs a program as a child process with a deadline, capturing its output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch.h"

extern char** environ;

namespace {

struct RunResult {
  int status = -1;        // exit status, or -1 when killed by a signal or the deadline
  bool timedOut = false;  // the deadline passed and the child was killed
  std::string out, err;   // its standard output and standard error
  long maxRssKb = 0;      // peak resident set size of the child
};

// The environment with option appended to a sanitizer's option variable.
inline void AddSanitizerOption(std::vector<std::string>* env, const char* variable, const char* option) {
  const std::string prefix = std::string(variable) + "=";
  for (std::string& e : *env) {
    if (e.compare(0, prefix.size(), prefix) == 0) {
      e += e.size() > prefix.size() ? std::string(":") + option : option;
      return;
    }
  }
  env->push_back(prefix + option);
}

// A command line and environment in the form execve takes, made before a
// fork so that the child allocates nothing. args points into argv, which
// must outlive this. The environment is this process's, with a sanitizer
// report in the child exiting with status 86, so it never passes as a plain
// failure with status 1.
struct ExecArguments {
  std::vector<std::string> env;
  std::vector<char*> args, envp;
  explicit ExecArguments(const std::vector<std::string>& argv) {
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (char** e = environ; *e; ++e) env.push_back(*e);
    AddSanitizerOption(&env, "ASAN_OPTIONS", "exitcode=86");
    AddSanitizerOption(&env, "UBSAN_OPTIONS", "exitcode=86:print_stacktrace=1");
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;
  // Starts the program in place of this process; returns only on failure.
  void Exec() const { execve(args[0], args.data(), envp.data()); }
};

// Runs argv (argv[0] a path) with standard input from /dev/null, in folder
// cwd unless it is empty, in the environment of ExecArguments. Everything
// the child needs is prepared before the fork. inChild, when given, runs in the
// child just before the program starts (limits, a folder to enter step by
// step); it must not allocate.
inline RunResult RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
                            int timeoutSeconds = 120, const std::function<void()>& inChild = {}) {
  RunResult result;
  ScratchDir capture;
  const std::string outPath = capture / "out", errPath = capture / "err", dir = cwd.string();
  const ExecArguments exec(argv);

  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(121);
    if (inChild) inChild();
    exec.Exec();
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
