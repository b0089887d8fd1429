// The signal-time clean-up table and the one installer of the termination
// signal handlers.
//
// A fixed table of paths that a signal handler removes: the temporaries of
// the outputs being written (files/output.h) and folders a tool created.
// RegisterTemporary and ForgetTemporary are called by normal code;
// RemoveTemporaries is async-signal-safe (it only reads the table and calls
// unlinkat), so a handler may call it at any moment.
#pragma once

#include <fcntl.h>

#include <cstddef>

constexpr size_t OUTPUT_PATH_SIZE = 4096;  // bytes of a path with its NUL (PATH_MAX)
// Paths the signal-time cleanup can hold at once: the temporaries of every
// file of the largest set a tool writes (makeworld --split: one a part of
// the model, and a few) and the folders it made. An output or folder beyond
// it is refused before anything is written.
constexpr int MAX_TEMPORARIES = 1024;

// ---- Base folder ----------------------------------------------------------
// Relative paths given to the output writer and to this table are taken
// relative to this directory descriptor; AT_FDCWD until set. The caller keeps
// the descriptor open for as long as outputs are written.
void SetOutputBase(int dirFd);
int OutputBase();

// ---- Temporaries removed on a signal ---------------------------------------

// Registers a file, or a folder to remove once the files in it are gone,
// with path relative to dirFd (the output base unless given). A folder's
// parents further slots up (its last parents components) go after it, each
// when empty. Returns the slot, or -1 when the table is full or the path
// too long (the path is then not removed on a signal; nothing else
// changes). OpenOutput, StageFile and CreateOutputFolder refuse what they
// cannot register.
int RegisterTemporary(const char* path, bool folder, int dirFd = OutputBase(), int parents = 0);
// Drops a slot from the table (the path was renamed or removed). -1 is ignored.
void ForgetTemporary(int slot);
// Removes a slot's path now (a folder when empty, with its registered
// parents) and drops the slot. -1 is ignored.
void RemoveTemporary(int slot);
// Removes every registered path, newest first, so files go before the folder
// registered earlier that holds them. Leaves the table as it is.
void RemoveTemporaries();
// Removes the folder path (relative to dirFd) when empty, then up to parents
// of its parents, each when empty. Async-signal-safe.
void RemoveFolderAndParents(int dirFd, const char* path, int parents);
// A signal handler's last step: removes the temporaries and puts back the
// default action of signal, which (blocked while its handler runs) then ends
// the process as the handler returns. Async-signal-safe.
void RemoveTemporariesAndDie(int signal);

// ---- Outputs a signal gives up ------------------------------------------------
// Once set (by a handler, async-signal-safe), an open or write of an output
// that a signal interrupts (EINTR: it was waiting, for a FIFO's reader or
// room in a pipe) fails with EINTR instead of waiting again, so the output
// is abandoned. Until then interrupted calls are retried.
void InterruptOutputs();
bool OutputsInterrupted();
// Forgets InterruptOutputs (tests).
void ResetOutputInterrupt();

// ---- The handlers -----------------------------------------------------------
// SIGINT, SIGTERM, SIGHUP and SIGQUIT run handler, with the four blocked
// while it runs; sa_flags are the sigaction flags (SA_RESTART: interrupted
// system calls go on). The tools take the default, which removes the
// temporaries and then takes the signal's default action; the viewer passes
// its own (app/platform/signals.h). A handler of the caller's own ends by
// removing the temporaries too. SIGXFSZ is ignored, so a file that reaches
// the file-size limit is a failed write (EFBIG) like any other.
void InstallSignalHandler(void (*handler)(int) = RemoveTemporariesAndDie, int sa_flags = 0);
