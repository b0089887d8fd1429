#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/programs.h"

extern char** environ;

namespace {

constexpr int PASSED_ON[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the child needs, made before the fork: it then only makes system
// calls that are safe there.
struct ChildSetup {
  char* const* argv;
  int output;           // descriptor for its standard output; -1: inherited
  bool mergeErrors;     // its standard error to output too
  bool ignoreChildEnd;  // SIGCHLD was ignored in this process: so it is in the child
  int failure;          // write end of a close-on-exec pipe: errno of a failed exec
  pid_t parent;         // this process
  sigset_t mask;        // the signal mask to start with
};

[[noreturn]] void StartChild(const ChildSetup& setup) {
  // Ends with this process, which may already be gone by now.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != setup.parent) _exit(127);
  struct sigaction initial = {};
  initial.sa_handler = SIG_DFL;
  sigemptyset(&initial.sa_mask);
  for (int signal : PASSED_ON) sigaction(signal, &initial, nullptr);  // not this process's handlers
  sigaction(SIGPIPE, &initial, nullptr);
  if (setup.ignoreChildEnd) {
    initial.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &initial, nullptr);
  }
  const int in = open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, STDIN_FILENO) < 0 || (setup.output >= 0 && dup2(setup.output, STDOUT_FILENO) < 0) ||
      (setup.output >= 0 && setup.mergeErrors && dup2(setup.output, STDERR_FILENO) < 0)) {
    const int code = errno;
    ssize_t written = write(setup.failure, &code, sizeof code);
    (void)written;
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &setup.mask, nullptr);
  execve(setup.argv[0], setup.argv, environ);
  const int code = errno;
  ssize_t written = write(setup.failure, &code, sizeof code);
  (void)written;
  _exit(127);
}

// Reads the child's report descriptor: false once it has ended.
bool PassOutput(const ChildProgram& program, int fd) {
  char chunk[4096];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  program.output(program.context, chunk, n > 0 ? static_cast<size_t>(n) : 0, n <= 0);
  return n > 0;
}

}  // namespace

int RunChildProgram(const ChildProgram& program, std::string* error) {
  std::vector<std::string> args = program.args;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int report[2] = {-1, -1}, failure[2] = {-1, -1};
  int quiet = -1;
  auto closeAll = [&] {
    for (int fd : {report[0], report[1], failure[0], failure[1], quiet})
      if (fd >= 0) close(fd);
  };
  if ((program.output && pipe2(report, O_CLOEXEC) != 0) || pipe2(failure, O_CLOEXEC) != 0 ||
      (program.quiet && (quiet = open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0)) {
    *error = args[0] + ": cannot run: " + std::strerror(errno);
    closeAll();
    return -1;
  }

  // The termination signals and the child's end are read from a signalfd
  // while it runs. An ignored SIGCHLD (inherited so) would never come: it
  // is at its default meanwhile, and ignored again in the child.
  struct sigaction childEnd = {}, ignoredChildEnd = {};
  sigaction(SIGCHLD, nullptr, &ignoredChildEnd);
  const bool childEndIgnored = ignoredChildEnd.sa_handler == SIG_IGN;
  childEnd.sa_handler = SIG_DFL;
  sigemptyset(&childEnd.sa_mask);
  if (childEndIgnored) sigaction(SIGCHLD, &childEnd, nullptr);
  sigset_t held, before;
  sigemptyset(&held);
  for (int signal : PASSED_ON) sigaddset(&held, signal);
  sigaddset(&held, SIGCHLD);
  sigprocmask(SIG_BLOCK, &held, &before);
  const int signals = signalfd(-1, &held, SFD_CLOEXEC);
  ChildSetup setup = {argv.data(),
                      program.output ? report[1] : quiet,
                      program.output && program.mergeErrors,
                      childEndIgnored,
                      failure[1],
                      getpid(),
                      before};
  int code = 0;
  const pid_t pid = signals < 0 ? -1 : fork();
  if (signals < 0 || pid < 0) code = errno;
  if (pid == 0) StartChild(setup);
  close(failure[1]);
  failure[1] = -1;
  if (report[1] >= 0) close(report[1]);
  report[1] = -1;
  if (pid > 0) {
    // Nothing comes through the failure pipe once the program runs.
    ssize_t got;
    while ((got = read(failure[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (got != sizeof code) code = 0;
  }
  auto finish = [&] {
    closeAll();
    if (signals >= 0) close(signals);
    if (childEndIgnored) sigaction(SIGCHLD, &ignoredChildEnd, nullptr);  // a SIGCHLD pending is dropped
    sigprocmask(SIG_SETMASK, &before, nullptr);
  };
  if (code != 0) {
    if (pid > 0) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    finish();
    *error = args[0] + ": cannot run: " + std::strerror(code);
    return -1;
  }

  int status = 0;
  bool exited = false, reporting = program.output != nullptr;
  int passed = 0;  // the termination signal that came meanwhile
  while (!exited || reporting) {
    if (exited) {  // what the child left in the pipe
      pollfd left = {report[0], POLLIN, 0};
      reporting = poll(&left, 1, 0) > 0 && PassOutput(program, report[0]);
      if (!reporting && left.revents == 0) program.output(program.context, "", 0, true);
      continue;
    }
    pollfd ready[2] = {{signals, POLLIN, 0}, {reporting ? report[0] : -1, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) continue;  // EINTR
    if (ready[1].revents != 0) reporting = PassOutput(program, report[0]);
    if (!(ready[0].revents & POLLIN)) continue;
    signalfd_siginfo info;
    if (read(signals, &info, sizeof info) != sizeof info) continue;
    const int signal = static_cast<int>(info.ssi_signo);
    if (signal != SIGCHLD) {
      passed = signal;
      kill(pid, signal);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    exited = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (program.ended) program.ended(program.context, status, passed);
  if (passed != 0) raise(passed);  // pending until the mask is put back, then handled as usual
  finish();
  return status;
}
