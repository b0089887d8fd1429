// A stack for the model importer: assimp walks a scene's node tree by
// recursion (reading it, checking it, freeing it), so a model nested tens
// of thousands of levels deep overflows an ordinary thread's stack.
//
// The import runs on a thread of its own whose stack is IMPORT_STACK_BYTES
// (an eighth of an address-space limit when that is less, and at least
// 8 MiB), reserved but only touched as deep as the recursion goes, so the
// memory bound (memory_bound.h) still counts what it takes. Below it lies a
// guard region: a fault there means the model is nested too deeply, and
// ends the process with "TOOL: WHAT: nested too deeply to import" on
// standard error, status 1, after removing the temporaries of the outputs.
// The environment variable TOOLS_IMPORT_STACK_MB sets another size (tests).
//
// The thread takes none of the termination signals, so their handlers run
// on the main thread, which waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

constexpr uint64_t IMPORT_STACK_BYTES = uint64_t{512} << 20;

// Runs work on the import stack and waits for it. False with the reason
// when the thread cannot be started (a process limit, too little memory).
bool RunOnImportStack(const std::function<void()>& work, const char* tool, const std::string& what,
                      std::string* error);

// Why a thread could not be started, from pthread_create's code, for a
// message that starts "cannot start a thread".
std::string ThreadRefusal(int code);
