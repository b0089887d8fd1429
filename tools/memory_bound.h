// A bound on the memory an import may take, so that a malformed model that
// makes the importer allocate without end fails in seconds instead of
// taking the machine's memory.
//
// A watchdog thread reads the process's resident size (/proc/self/statm)
// every few milliseconds; past the bound it removes the temporaries of the
// outputs (files/temporaries.h), prints "TOOL: WHAT: too large or malformed"
// on standard error and ends the process with status 1. Resident size
// rather than an address-space limit, because sanitizer builds reserve
// far more address space than they use.
#pragma once

#include <cstdint>
#include <string>

// The bound for this machine: a quarter of its physical memory, at most
// 4 GiB. In bytes.
uint64_t DefaultMemoryBound();

// Starts the watchdog for the rest of the run (once, early in main). what
// names the input in the message, usually the model's path. False with the
// reason when its thread cannot be started (a process limit, too little
// memory); without /proc there is no bound, and that is no failure.
bool StartMemoryBound(const char* tool, const std::string& what, std::string* error,
                      uint64_t bound = DefaultMemoryBound());
