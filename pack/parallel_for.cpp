/*
 * Runs one loop at a time on the caller and a fixed set of helper threads. run() publishes the
 * task under the lock and starts a new round. Woken helpers draw indices from the shared counter
 * beside the caller, then check out through `busy`.
 */
#include "pack/parallel_for.h"

ParallelFor::ParallelFor(unsigned threads) {
  for (unsigned i = 1; i < threads; i++) helpers.emplace_back([this] { help(); });
}

ParallelFor::~ParallelFor() {
  {
    std::lock_guard<std::mutex> g(lock);
    stopping = true;
  }
  started.notify_all();
  for (std::thread& t : helpers) t.join();
}

// Iterations are handed out one at a time by a counter: many of them may
// be nearly empty (positions the search leaves out).
void ParallelFor::take() {
  for (;;) {
    const size_t i = next.fetch_add(1, std::memory_order_relaxed);
    if (i >= count) return;
    (*task)(i);
  }
}

void ParallelFor::help() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> g(lock);
      started.wait(g, [&] { return stopping || round != seen; });
      if (stopping) return;
      seen = round;
    }
    take();
    {
      std::lock_guard<std::mutex> g(lock);
      if (--busy == 0) finished.notify_one();
    }
  }
}

void ParallelFor::run(size_t n, const std::function<void(size_t)>& t) {
  {
    std::lock_guard<std::mutex> g(lock);
    task = &t;
    count = n;
    next.store(0, std::memory_order_relaxed);
    // Every helper counts, even one that wakes after the last index is taken, so none can still
    // reach `t` once run() returns.
    busy = unsigned(helpers.size());
    round++;
  }
  started.notify_all();
  take();
  std::unique_lock<std::mutex> g(lock);
  finished.wait(g, [this] { return busy == 0; });
}
