// The frame threads (workers.h), and StartFrameWorkers, StopFrameWorkers and
// FrameThreadCount of render.h.
#include "render/fast/workers.h"

#include <algorithm>

#include "config/switches.h"

#if VIEWER_THREADS
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

// Spins this many rounds before sleeping on the atomic: a frame's tasks
// follow each other within microseconds, a sleep and wake-up costs more.
constexpr int SPIN_ROUNDS = 1 << 14;

struct Pool {
  std::thread threads[MAX_FRAME_THREADS];
  int count = 1;             // threads in use, thread 0 included
  FrameTask task = nullptr;  // written before generation is bumped
  void* context = nullptr;
  std::atomic<uint32_t> generation{0};  // one more for every task handed over
  std::atomic<int> running{0};          // workers still inside the task
  std::atomic<bool> stopping{false};
};
Pool pool;

inline void Pause() {
#if VIEWER_X86
  __builtin_ia32_pause();
#endif
}

// Waits until done(value) holds: spinning first, then sleeping on value.
template <typename T, typename Pred>
void AwaitValue(std::atomic<T>& value, Pred done) {
  for (int i = 0; i < SPIN_ROUNDS; ++i) {
    if (done(value.load(std::memory_order_acquire))) return;
    Pause();
  }
  for (;;) {
    const T now = value.load(std::memory_order_acquire);
    if (done(now)) return;
    value.wait(now, std::memory_order_acquire);
  }
}

void WorkerMain(int index) {
  uint32_t seen = 0;
  for (;;) {
    AwaitValue(pool.generation, [seen](uint32_t g) { return g != seen; });
    seen = pool.generation.load(std::memory_order_acquire);
    if (pool.stopping.load(std::memory_order_acquire)) return;
    pool.task(index, pool.count, pool.context);
    if (pool.running.fetch_sub(1, std::memory_order_acq_rel) == 1) pool.running.notify_one();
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
  pool.generation.notify_all();
  for (int i = 1; i < pool.count; ++i) pool.threads[i].join();
  pool.count = 1;
}

int FrameThreadCount() { return pool.count; }

void RunFrameTask(FrameTask task, void* context) {
  const int count = pool.count;
  if (count <= 1) {
    task(0, 1, context);
    return;
  }
  pool.task = task;
  pool.context = context;
  pool.running.store(count - 1, std::memory_order_relaxed);
  pool.generation.fetch_add(1, std::memory_order_acq_rel);
  pool.generation.notify_all();
  task(0, count, context);
  AwaitValue(pool.running, [](int left) { return left == 0; });
}

#else  // no threads in this build: every task runs on the calling thread

int StartFrameWorkers(int) { return 1; }
void StopFrameWorkers() {}
int FrameThreadCount() { return 1; }
void RunFrameTask(FrameTask task, void* context) { task(0, 1, context); }

#endif
