#include "tools/time_bound.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "tools/import_stack.h"

bool StartTimeBound(const char* tool, const std::string& what, int seconds, std::string* error) {
  // The whole message is made now; the watchdog only writes it.
  std::string message =
      std::string(tool) + ": " + what + ": took longer than " + std::to_string(seconds) + " s\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Every signal blocked in the watchdog: SIGTERM goes to the main thread,
  // whose handler knows what it is running.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  bool started = true;
  try {
    std::thread([deadline, message = std::move(message)] {
      std::this_thread::sleep_until(deadline);
      ssize_t written = write(STDERR_FILENO, message.data(), message.size());
      (void)written;
      kill(getpid(), SIGTERM);
    }).detach();
  } catch (const std::system_error& e) {
    *error = "cannot start a thread: " + ThreadRefusal(e.code().value());
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}
