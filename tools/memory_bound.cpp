#include "tools/memory_bound.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "files/temporaries.h"

namespace {

constexpr uint64_t MAX_BOUND = uint64_t{4} << 30;  // bytes
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(10);

// The resident size in pages from /proc/self/statm ("size resident ..."),
// read without allocating; 0 when it cannot be read.
uint64_t ResidentPages(int fd) {
  char text[128];
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* p = text;
  while (*p && *p != ' ') ++p;  // skip the total size
  return std::strtoull(p, nullptr, 10);
}

}  // namespace

uint64_t DefaultMemoryBound() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return MAX_BOUND;
  const uint64_t quarter = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4;
  return quarter < MAX_BOUND ? quarter : MAX_BOUND;
}

void StartMemoryBound(const char* tool, const std::string& what, uint64_t bound) {
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // no /proc: no bound, the import runs as before
  const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // The whole message is made now: past the bound nothing is allocated.
  std::string message = std::string(tool) + ": " + what + ": too large or malformed\n";
  // The watchdog takes no signals (it starts with every one blocked): a
  // signal to the process goes to the main thread, whose handler knows
  // what it is doing at that moment (a child it runs, say).
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread([fd, limit = bound / pageSize, message = std::move(message)] {
    for (;;) {
      if (ResidentPages(fd) > limit) {
        RemoveTemporaries();
        ssize_t written = write(STDERR_FILENO, message.data(), message.size());
        (void)written;
        _exit(1);
      }
      std::this_thread::sleep_for(POLL_INTERVAL);
    }
  }).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
