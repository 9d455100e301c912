#include "pack/entry_pool.h"

EntryPool::EntryPool(unsigned threads, size_t jobCount, size_t aheadCount, MakeEncoder makeEncoder,
                     Work doWork)
    : make(std::move(makeEncoder)),
      work(std::move(doWork)),
      jobs(jobCount),
      ahead(aheadCount ? aheadCount : 1),
      results(jobCount),
      done(jobCount, false) {
  if (threads < 1) threads = 1;
  for (unsigned i = 0; i < threads; i++) workers.emplace_back([this] { run(); });
}

EntryPool::~EntryPool() {
  {
    std::lock_guard<std::mutex> g(lock);
    stopping = true;
  }
  changed.notify_all();
  for (std::thread& t : workers) t.join();
}

unsigned EntryPool::threadCount(unsigned threads) {
  if (threads) return threads;
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

void EntryPool::run() {
  std::unique_ptr<EntryEncoder> encoder = make();
  for (;;) {
    size_t job;
    {
      std::unique_lock<std::mutex> g(lock);
      changed.wait(g, [this] { return stopping || nextJob >= jobs || nextJob < taken + ahead; });
      if (stopping || nextJob >= jobs) return;
      job = nextJob++;
    }
    std::unique_ptr<PooledEntry> result(new PooledEntry);
    work(job, *encoder, *result);
    {
      std::lock_guard<std::mutex> g(lock);
      // A job the writer has passed is not waited for.
      if (job + 1 >= taken) results[job] = std::move(result);
      done[job] = true;
    }
    changed.notify_all();
  }
}

std::unique_ptr<PooledEntry> EntryPool::take(size_t job) {
  std::unique_lock<std::mutex> g(lock);
  // Jobs skipped by the writer are dropped as it passes them.
  for (size_t j = taken; j < job && j < jobs; j++) results[j].reset();
  if (job + 1 > taken) taken = job + 1;
  changed.notify_all();
  changed.wait(g, [this, job] { return done[job]; });
  return std::move(results[job]);
}
