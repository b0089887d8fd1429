// Signal handlers and the saved terminal mode.
#include "app/platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "files/temporaries.h"

namespace {

volatile sig_atomic_t phase = SIGNAL_PHASE_OTHER;
volatile sig_atomic_t pending = 0;

// Written before terminalSaved is set and read by the handler only after.
termios savedMode;
int savedFd = -1;
volatile sig_atomic_t terminalSaved = 0;

void RestoreTerminal() {
  if (terminalSaved) tcsetattr(savedFd, TCSANOW, &savedMode);
}

// Ends the process with the signal's default action.
void DieBy(int sig) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached unless the default action is to ignore
}

void OnSignal(int sig) {
  const int saved = errno;
  if (phase == SIGNAL_PHASE_PROMPT) {
    CleanUpForExit();
    _exit(128 + sig);
  }
  if ((phase == SIGNAL_PHASE_LOOP || phase == SIGNAL_PHASE_ENDING) && sig != SIGQUIT) {
    if (!pending) pending = sig;
    InterruptOutputs();  // an output that waits (a FIFO, a full pipe) is given up
    errno = saved;
    return;
  }
  CleanUpForExit();
  DieBy(sig);
}

}  // namespace

void CleanUpForExit() {
  RemoveTemporaries();
  RestoreTerminal();
}

void InstallSignalHandlers() {
  // System calls a noted signal interrupts are not restarted: an output that
  // waits sees EINTR and gives up (the writer retries only until then), so
  // a signal ends the loop whatever output blocks it. Writes that do not
  // wait (regular files) are never interrupted.
  InstallSignalHandler(OnSignal, 0);
  std::signal(SIGPIPE, SIG_IGN);
}

void SetSignalPhase(int newPhase) { phase = newPhase; }

int PendingSignal() { return pending; }

void SaveTerminalMode(int fd, const termios& mode) {
  terminalSaved = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  savedMode = mode;
  savedFd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminalSaved = 1;
}

void ForgetTerminalMode() { terminalSaved = 0; }

void ResetSignals() {
  pending = 0;
  SetSignalPhase(SIGNAL_PHASE_OTHER);
  ResetOutputInterrupt();
}
