#include "tools/memory_bound.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "files/temporaries.h"
#include "formats/text_escape.h"
#include "tools/import_stack.h"

namespace {

constexpr uint64_t MAX_BOUND = uint64_t{4} << 30;  // bytes
constexpr long POLL_NANOSECONDS = 10 * 1000 * 1000;
constexpr size_t WATCHDOG_STACK = size_t{256} << 10;  // bytes: it calls little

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

// What the watchdog needs, made before it starts: past the bound nothing is
// allocated. Never freed: the watchdog runs until the process ends.
struct Watch {
  int fd;
  uint64_t limit;  // pages
  std::string message;
};
const Watch* watch = nullptr;

[[noreturn]] void* Watchdog(void*) {
  const timespec interval = {0, POLL_NANOSECONDS};
  for (;;) {
    if (ResidentPages(watch->fd) > watch->limit) {
      RemoveTemporaries();
      ssize_t written = write(STDERR_FILENO, watch->message.data(), watch->message.size());
      (void)written;
      _exit(1);
    }
    nanosleep(&interval, nullptr);
  }
}

}  // namespace

uint64_t DefaultMemoryBound() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return MAX_BOUND;
  const uint64_t quarter = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4;
  return quarter < MAX_BOUND ? quarter : MAX_BOUND;
}

bool StartMemoryBound(const char* tool, const std::string& what, std::string* error, uint64_t bound) {
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // no /proc: no bound, the import runs as before
  const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  watch = new Watch{fd, bound / pageSize,
                    std::string(tool) + ": " + EscapeControls(what) + ": too large or malformed\n"};
  // The watchdog takes no signals (it starts with every one blocked): a
  // signal to the process goes to the main thread, whose handler knows
  // what it is doing at that moment (a child it runs, say).
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, WATCHDOG_STACK);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int code = pthread_create(&thread, &attributes, Watchdog, nullptr);
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (code != 0) {
    close(fd);
    delete watch;
    watch = nullptr;
    *error = "cannot start a thread for the memory bound: " + ThreadRefusal(code);
    return false;
  }
  return true;
}
