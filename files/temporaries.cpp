#include "files/temporaries.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

namespace {

// A slot is in use while order > 0; order grows with every registration so
// the cleanup can go newest first. The path is written before order is set,
// and order cleared before the slot is reused, so a handler never reads a
// path being written. The paths are kept apart from the slots so that a
// scan of the table reads only the slots (12 bytes each) and the paths in
// use.
struct TemporarySlot {
  volatile sig_atomic_t order;
  bool folder;
  short parents;  // folders: parents removed after it
  int base;       // the directory the path is relative to
};

TemporarySlot temporaries[MAX_TEMPORARIES];
char temporaryPaths[MAX_TEMPORARIES][OUTPUT_PATH_SIZE];
sig_atomic_t nextOrder = 1;
volatile sig_atomic_t outputBase = AT_FDCWD;
volatile sig_atomic_t outputsInterrupted = 0;

constexpr int HANDLED[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

// ---- Base folder -----------------------------------------------------------

void SetOutputBase(int dirFd) { outputBase = dirFd; }

int OutputBase() { return outputBase; }

// ---- Temporaries -----------------------------------------------------------

int RegisterTemporary(const char* path, bool folder, int dirFd, int parents) {
  size_t length = std::strlen(path);
  if (length + 1 > OUTPUT_PATH_SIZE) return -1;
  for (int i = 0; i < MAX_TEMPORARIES; ++i) {
    TemporarySlot& slot = temporaries[i];
    if (slot.order != 0) continue;
    std::memcpy(temporaryPaths[i], path, length + 1);
    slot.folder = folder;
    slot.parents = static_cast<short>(folder ? parents : 0);
    slot.base = dirFd;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.order = nextOrder++;
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot >= 0 && slot < MAX_TEMPORARIES) temporaries[slot].order = 0;
}

void RemoveTemporary(int slot) {
  if (slot < 0 || slot >= MAX_TEMPORARIES || temporaries[slot].order == 0) return;
  const TemporarySlot& t = temporaries[slot];
  if (t.folder) {
    RemoveFolderAndParents(t.base, temporaryPaths[slot], t.parents);
  } else {
    unlinkat(t.base, temporaryPaths[slot], 0);
  }
  ForgetTemporary(slot);
}

void RemoveTemporaries() {
  for (int i = 0; i < MAX_TEMPORARIES; ++i) {
    if (temporaries[i].order != 0 && !temporaries[i].folder)
      unlinkat(temporaries[i].base, temporaryPaths[i], 0);
  }
  // Folders newest first: one created inside another goes before it.
  sig_atomic_t below = INT_MAX;
  for (;;) {
    int newest = -1;
    for (int i = 0; i < MAX_TEMPORARIES; ++i) {
      sig_atomic_t order = temporaries[i].order;
      if (order != 0 && order < below && temporaries[i].folder &&
          (newest < 0 || order > temporaries[newest].order)) {
        newest = i;
      }
    }
    if (newest < 0) break;
    below = temporaries[newest].order;
    RemoveFolderAndParents(temporaries[newest].base, temporaryPaths[newest], temporaries[newest].parents);
  }
}

void RemoveFolderAndParents(int dirFd, const char* path, int parents) {
  if (unlinkat(dirFd, path, AT_REMOVEDIR) != 0 || parents <= 0) return;
  char folder[OUTPUT_PATH_SIZE];
  size_t length = std::strlen(path);
  if (length >= sizeof folder) return;
  std::memcpy(folder, path, length + 1);
  for (int up = 0; up < parents; ++up) {
    while (length > 0 && folder[length - 1] == '/') --length;  // "a/b/" is "a/b"
    while (length > 0 && folder[length - 1] != '/') --length;
    while (length > 1 && folder[length - 1] == '/') --length;
    if (length == 0) return;
    folder[length] = '\0';
    if (unlinkat(dirFd, folder, AT_REMOVEDIR) != 0) return;
  }
}

void RemoveTemporariesAndDie(int signal) {
  RemoveTemporaries();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Blocked while this handler runs; delivered with the default action on return.
  raise(signal);
}

// ---- Outputs a signal gives up ----------------------------------------------------

void InterruptOutputs() { outputsInterrupted = 1; }

bool OutputsInterrupted() { return outputsInterrupted != 0; }

void ResetOutputInterrupt() { outputsInterrupted = 0; }

// ---- The handlers -------------------------------------------------------------

void InstallSignalHandler(void (*handler)(int), int sa_flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int signal : HANDLED) sigaddset(&action.sa_mask, signal);
  action.sa_flags = sa_flags;
  for (int signal : HANDLED) sigaction(signal, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}
