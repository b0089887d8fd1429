/*
 * Runs a function on a thread whose stack lies in a block mapped for it, and turns an overflow of
 * that stack into a message and exit status 1. RunOnImportStack sizes the block with StackBytes,
 * publishes the guard's address range and the message in globals, installs OnFault, and only then
 * starts RunJob. The globals and the saved SIGSEGV handling exist once per process, so one call
 * must finish before another begins. After the thread has ended, the handling is restored before
 * the memory is released.
 */
#include "tools/import_stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/temporaries.h"
#include "formats/text_escape.h"

namespace {

constexpr uint64_t MIN_STACK = uint64_t{8} << 20;        // bytes: a thread's usual stack
constexpr uint64_t GUARD_BYTES = uint64_t{1} << 20;      // below the stack; wider than any one frame
constexpr size_t SIGNAL_STACK_BYTES = size_t{64} << 10;  // for the fault handler

// Read by the fault handler: the guard region and the message, set before
// the thread starts and cleared after it ends.
volatile uintptr_t guardLow = 0, guardHigh = 0;
const char* volatile overflowMessage = nullptr;
volatile size_t overflowLength = 0;
struct sigaction previousSegv;

// Runs on the faulting thread, on its alternate stack, since the ordinary one is used up. It ends
// with write and _exit because printf and exit are not async-signal-safe; the message was
// therefore built beforehand.
void OnFault(int signal, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (address >= guardLow && address < guardHigh) {
    RemoveTemporaries();
    ssize_t written = write(STDERR_FILENO, overflowMessage, overflowLength);
    (void)written;
    _exit(1);
  }
  // Any other fault is not ours to explain: the previous handling takes it
  // when the faulting instruction runs again.
  sigaction(signal, &previousSegv, nullptr);
}

// The size is the default or the environment's, cut to an eighth of the address-space limit,
// raised to MIN_STACK and rounded up to whole pages. A 1 GiB limit turns 512 MiB into 128 MiB; a
// 32 MiB limit gives 4 MiB, raised to 8.
uint64_t StackBytes() {
  uint64_t bytes = IMPORT_STACK_BYTES;
  if (const char* mb = std::getenv("TOOLS_IMPORT_STACK_MB"); mb && *mb)
    bytes = std::strtoull(mb, nullptr, 10) << 20;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur / 8 < bytes)
    bytes = limit.rlim_cur / 8;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  bytes = bytes < MIN_STACK ? MIN_STACK : bytes;
  return (bytes + page - 1) / page * page;
}

struct Job {
  const std::function<void()>* work;
  void* signalStack;
};

void* RunJob(void* argument) {
  const Job* job = static_cast<const Job*>(argument);
  stack_t alternate{};
  alternate.ss_sp = job->signalStack;
  alternate.ss_size = SIGNAL_STACK_BYTES;
  // An alternate signal stack belongs to the thread that sets it, so this must happen here and not
  // in RunOnImportStack.
  sigaltstack(&alternate, nullptr);
  (*job->work)();
  alternate.ss_flags = SS_DISABLE;
  sigaltstack(&alternate, nullptr);
  return nullptr;
}

}  // namespace

std::string ThreadRefusal(int code) {
  return std::string(std::strerror(code)) + " (too little memory or a process limit)";
}

bool RunOnImportStack(const std::function<void()>& work, const char* tool, const std::string& what,
                      std::string* error) {
  const uint64_t stackBytes = StackBytes();
  const size_t mapped = static_cast<size_t>(stackBytes + GUARD_BYTES) + SIGNAL_STACK_BYTES;
  void* memory =
      mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    *error = std::string("cannot start a thread for the import: ") + ThreadRefusal(errno);
    return false;
  }
  // [guard][stack][signal stack]: the stack grows down towards the guard.
  char* guard = static_cast<char*>(memory);
  char* stack = guard + GUARD_BYTES;
  char* signalStack = stack + stackBytes;
  mprotect(guard, GUARD_BYTES, PROT_NONE);
  const std::string message =
      std::string(tool) + ": " + EscapeControls(what) + ": nested too deeply to import\n";
  overflowMessage = message.c_str();
  overflowLength = message.size();
  guardLow = reinterpret_cast<uintptr_t>(guard);
  guardHigh = reinterpret_cast<uintptr_t>(stack);

  struct sigaction onFault {};
  onFault.sa_sigaction = OnFault;
  onFault.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&onFault.sa_mask);
  sigaction(SIGSEGV, &onFault, &previousSegv);

  // The termination signals stay with the main thread while it waits.
  sigset_t termination, before;
  sigemptyset(&termination);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&termination, signal);
  // A new thread inherits its creator's signal mask, so the signals are blocked just around
  // pthread_create. One that arrives meanwhile stays pending until the old mask is restored.
  pthread_sigmask(SIG_BLOCK, &termination, &before);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, static_cast<size_t>(stackBytes));
  Job job{&work, signalStack};
  pthread_t thread;
  const int code = pthread_create(&thread, &attributes, RunJob, &job);
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (code == 0) pthread_join(thread, nullptr);

  // The cleanup from here on also runs when no thread was started; code is looked at only
  // afterwards.
  sigaction(SIGSEGV, &previousSegv, nullptr);
  guardLow = 0;
  guardHigh = 0;
  munmap(memory, mapped);
  if (code != 0) {
    *error = std::string("cannot start a thread for the import: ") + ThreadRefusal(code);
    return false;
  }
  return true;
}
