// A fixed group of threads that runs the iterations of one loop at a time
// side by side, the calling thread taking part: the LZ parser's match
// search ahead of its span.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ParallelFor {
 public:
  // `threads` in all, the calling thread included (at least 2 to be of use).
  explicit ParallelFor(unsigned threads);
  // Joins the helpers.
  ~ParallelFor();
  ParallelFor(const ParallelFor&) = delete;
  ParallelFor& operator=(const ParallelFor&) = delete;

  // Calls task(i) for every i below `count`, in no particular order nor on
  // any particular thread; returns when all calls have returned.
  void run(size_t count, const std::function<void(size_t)>& task);

 private:
  void help();
  void take();

  std::mutex lock;
  std::condition_variable started, finished;
  const std::function<void(size_t)>* task = nullptr;
  size_t count = 0;
  std::atomic<size_t> next{0};  // the next iteration to hand out
  uint64_t round = 0;   // which run() the helpers are to join
  unsigned busy = 0;    // helpers still in the current round
  bool stopping = false;
  std::vector<std::thread> helpers;
};
