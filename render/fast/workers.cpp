// The frame threads (workers.h), and StartFrameWorkers, StopFrameWorkers and
// FrameThreadCount of render.h.
#include "render/fast/workers.h"

#include <algorithm>

#include "config/switches.h"

#if VIEWER_THREADS
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <thread>

#if VIEWER_WEB
#include <emscripten/threading.h>
#endif

namespace {

// Rounds a waiting thread spins (tens of nanoseconds each) before it sleeps
// on the atomic: a frame's tasks follow each other within microseconds, a
// sleep and wake-up costs more. After a frame's last task workers sleep at
// once: the next frame may be a display refresh away.
constexpr int SPIN_ROUNDS = 1 << 11;

struct Pool {
  std::thread threads[MAX_FRAME_THREADS];
  int count = 1;             // threads in use, thread 0 included
  FrameTask task = nullptr;  // these three written before generation is bumped
  void* context = nullptr;
  bool last = false;                    // the frame's last task: workers sleep right after it
  std::atomic<uint32_t> generation{0};  // one more for every task handed over, never 0
  // The generation of the task workers may still join, 0 once thread 0 has
  // done its share; workers join by counting themselves in inside first.
  std::atomic<uint32_t> open{0};
  std::atomic<uint32_t> inside{0};
  std::atomic<bool> stopping{false};
};
Pool pool;

inline void Pause() {
#if VIEWER_X86
  __builtin_ia32_pause();
#endif
}

// Sleeps while value holds now, and wakes count (or every) sleeper of it.
// The web build's C++ library waits by a timed back-off, up to milliseconds
// late; its futex sleeps and wakes at once.
void SleepWhile(std::atomic<uint32_t>& value, uint32_t now) {
#if VIEWER_WEB
  emscripten_futex_wait(&value, now, INFINITY);
#else
  value.wait(now, std::memory_order_acquire);
#endif
}
void WakeOne(std::atomic<uint32_t>& value) {
#if VIEWER_WEB
  emscripten_futex_wake(&value, 1);
#else
  value.notify_one();
#endif
}
void WakeAll(std::atomic<uint32_t>& value) {
#if VIEWER_WEB
  emscripten_futex_wake(&value, INT_MAX);
#else
  value.notify_all();
#endif
}

// Waits until done(value) holds: spinning first, then sleeping on value.
template <typename Pred>
void AwaitValue(std::atomic<uint32_t>& value, Pred done, int spinRounds) {
  for (int i = 0; i < spinRounds; ++i) {
    if (done(value.load(std::memory_order_acquire))) return;
    Pause();
  }
  for (;;) {
    const uint32_t now = value.load(std::memory_order_acquire);
    if (done(now)) return;
    SleepWhile(value, now);
  }
}

void Leave() {
  if (pool.inside.fetch_sub(1) == 1) WakeOne(pool.inside);
}

void WorkerMain(int index) {
  uint32_t seen = 0;
  bool sleep = true;  // the last task ended a frame (or none ran yet)
  for (;;) {
    AwaitValue(
        pool.generation, [seen](uint32_t g) { return g != seen; }, sleep ? 0 : SPIN_ROUNDS);
    seen = pool.generation.load(std::memory_order_acquire);
    if (pool.stopping.load(std::memory_order_acquire)) return;
    // Join the task unless thread 0 has closed it (then wait for the next).
    // Both sides write one atomic and then read the other, in one total
    // order: a worker that sees the task open is counted by thread 0.
    pool.inside.fetch_add(1);
    if (pool.open.load() != seen) {
      Leave();
      sleep = false;
      continue;
    }
    pool.task(index, pool.count, pool.context);
    // Read before leaving: thread 0 may hand out the next task then.
    sleep = pool.last;
    Leave();
  }
}

}  // namespace

int StartFrameWorkers(int count) {
  StopFrameWorkers();
  count = std::clamp(count, 1, MAX_FRAME_THREADS);
  // Workers inherit the creating thread's signal mask: block everything
  // while they are made, then restore the platform thread's mask.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  pool.stopping.store(false);
  pool.generation.store(0);
  pool.open.store(0);
  int started = 1;
  for (; started < count; ++started) {
    try {
      pool.threads[started] = std::thread(WorkerMain, started);
    } catch (...) {
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  pool.count = started;
  return started;
}

void StopFrameWorkers() {
  if (pool.count <= 1) return;
  pool.stopping.store(true, std::memory_order_release);
  pool.generation.fetch_add(1, std::memory_order_acq_rel);
  WakeAll(pool.generation);
  for (int i = 1; i < pool.count; ++i) pool.threads[i].join();
  pool.count = 1;
}

int FrameThreadCount() { return pool.count; }

void RunFrameTask(FrameTask task, void* context, TaskEnd end) {
  const int count = pool.count;
  if (count <= 1) {
    task(0, 1, context);
    return;
  }
  pool.task = task;
  pool.context = context;
  pool.last = end == TaskEnd::FRAME;
  uint32_t generation = pool.generation.load(std::memory_order_relaxed) + 1;
  if (generation == 0) generation = 1;
  pool.open.store(generation);
  pool.generation.store(generation, std::memory_order_release);
  WakeAll(pool.generation);
  task(0, count, context);
  // No worker joins from here on; wait for those inside.
  pool.open.store(0);
  AwaitValue(
      pool.inside, [](uint32_t n) { return n == 0; }, SPIN_ROUNDS);
}

#else  // no threads in this build: every task runs on the calling thread

int StartFrameWorkers(int) { return 1; }
void StopFrameWorkers() {}
int FrameThreadCount() { return 1; }
void RunFrameTask(FrameTask task, void* context, TaskEnd) { task(0, 1, context); }

#endif
