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
bool installed = false;  // InstallSignalHandlers ran (tests may run without)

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
    if (phase == SIGNAL_PHASE_ENDING) InterruptOutputs();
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
  // Restarted system calls: a noted signal must not make a write of the
  // loop (recording, frame dump) fail with EINTR.
  InstallSignalHandler(OnSignal, SA_RESTART);
  std::signal(SIGPIPE, SIG_IGN);
  installed = true;
}

void SetSignalPhase(int newPhase) {
  if (newPhase == phase) return;
  // Ending, a blocked output must see EINTR; before, a noted signal must
  // not make a write of the loop (recording, frame dump) fail.
  const bool ending = newPhase == SIGNAL_PHASE_ENDING;
  if (installed && (ending || phase == SIGNAL_PHASE_ENDING))
    InstallSignalHandler(OnSignal, ending ? 0 : SA_RESTART);
  phase = newPhase;
}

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
