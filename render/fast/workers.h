// The frame's worker threads (started by StartFrameWorkers, render.h),
// handed one task at a time: the fast passes share their work through them.
// No stage has threads; every frame is the same for any count, which
// tests/robustness/stress_test.cpp (FramePassesDrawWhatTheStagesDraw) and
// the golden frames check. Internal to render/.
//
// The calling thread (the one that drives the platform) is thread 0 and
// takes part in every task; threads 1..count-1 are workers that start with
// every signal blocked, so signals reach the platform thread only. Handing a
// task over allocates nothing and takes no lock: the task and a generation
// number are published through atomics, and the caller returns once every
// thread has finished. Built without VIEWER_THREADS, there are no workers
// and every task runs on thread 0 alone.
#pragma once

#include "render/render.h"

// Runs task(thread, threads, context) once on each thread 0..threads-1 at the
// same time and returns when all have returned.
using FrameTask = void (*)(int thread, int threads, void* context);
void RunFrameTask(FrameTask task, void* context);
