// What SIGINT, SIGTERM, SIGHUP and SIGQUIT do at each moment of a run, the
// terminal mode they put back, and SIGPIPE (ignored: a write to a reader
// that went away fails with EPIPE and the writer decides).
//
// Phases:
// - SIGNAL_PHASE_PROMPT (the blocking start-up key): any of the four puts
//   back the saved terminal mode, removes the temporary files and exits
//   with status 128 + the signal number.
// - SIGNAL_PHASE_LOOP: SIGINT, SIGTERM and SIGHUP note the signal; the loop
//   ends as Escape ends it and the run shuts down normally. An output that
//   waits meanwhile (a FIFO nobody reads, a pipe nobody empties) is given up
//   (files/temporaries.h), so the loop ends whatever output blocks it.
//   SIGQUIT acts as in the other phase.
// - SIGNAL_PHASE_ENDING (from the final frame to the exit: the run's
//   outputs are finished): SIGINT, SIGTERM and SIGHUP are absorbed, the
//   first noted as in the loop when none was; an output that waits is given
//   up as in the loop, so the rest of the shutdown runs. SIGQUIT acts as in
//   the other phase.
// Interrupted system calls are never restarted: a write that waits fails
// with EINTR, and the writers retry only until a signal gave the outputs up.
// - SIGNAL_PHASE_OTHER (every other moment): the temporary files go, the
//   terminal mode is put back, then the signal's default action ends the
//   process.
// The handlers do only async-signal-safe work.
#pragma once

#include <termios.h>

constexpr int SIGNAL_PHASE_OTHER = 0;
constexpr int SIGNAL_PHASE_PROMPT = 1;
constexpr int SIGNAL_PHASE_LOOP = 2;
constexpr int SIGNAL_PHASE_ENDING = 3;

// Installs the handlers (first thing in main, through the one installer of
// files/temporaries.h, which also ignores SIGXFSZ) and ignores SIGPIPE.
void InstallSignalHandlers();
void SetSignalPhase(int phase);

// The signal that asked the loop or the shutdown to end (SIGINT, SIGTERM or
// SIGHUP), or 0.
int PendingSignal();

// The terminal mode to put back should a signal end the process while the
// terminal on fd is changed (by WaitTerminalKey, keyboard.h, the one
// change of it); forgotten again by ForgetTerminalMode.
void SaveTerminalMode(int fd, const termios& mode);
void ForgetTerminalMode();

// The clean-up a signal does before the process ends: temporary files
// removed, terminal mode put back. Async-signal-safe; also used on the way
// out after running out of memory.
void CleanUpForExit();

// Forgets a pending signal and an output interrupt and returns to
// SIGNAL_PHASE_OTHER (tests).
void ResetSignals();
