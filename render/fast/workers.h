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
// number are published through atomics. Workers join a task while thread 0
// runs its own share and the caller returns once those that joined have
// finished, so a worker that wakes late or is held up never holds up the
// frame: tasks share their work dynamically and must not count on any
// thread but 0 taking part. Built without VIEWER_THREADS, there are no
// workers and every task runs on thread 0 alone.
#pragma once

#include "render/render.h"

// Runs task(thread, threads, context) on thread 0 and on each worker that
// joins in time, at most once on each of threads 0..threads-1, and returns
// when all of those have returned. Workers spin a while for the next task
// of the frame, but sleep at once after its last (FRAME).
using FrameTask = void (*)(int thread, int threads, void* context);
enum class TaskEnd { PASS, FRAME };
void RunFrameTask(FrameTask task, void* context, TaskEnd end = TaskEnd::PASS);
