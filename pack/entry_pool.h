// Packs the data of independent (non-solid) entries on worker threads
// ahead of the writer, which takes the results in entry order and writes
// them exactly as it would have coded them itself.
//
// Memory: each worker owns one encoder, measured (peak, one thread more) on
// shared libraries of up to 24 MB: about 25 MB at -m1, 30 to 60 MB at
// -m2..-m4 (the LZ coder's buffers and
// tables, its twin without the x86 filter and the filter's trial coder),
// 85 MB at -mp (the model and its match tables) and 210 MB at -m5 (both
// coders and the trial coders of a segment kind); and a read buffer of
// 1 MB. Finished results wait for the writer, at most `ahead` of them, each
// at most the entry's size (only entries up to entryLimit go to the pool).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pack/entry_encoder.h"

// One entry's data as the writer's encoder would have produced it.
struct PooledEntry {
  std::vector<uint8_t> packed;  // before encryption
  uint32_t crc = 0xFFFFFFFFu;   // running CRC-32 of the unpacked bytes
  uint64_t total = 0;           // unpacked bytes read
  bool ppmd = false;            // whether the PPMd coder took part
  bool openFailed = false, readFailed = false, encoderFailed = false;
  std::string openError;
};

class EntryPool {
 public:
  // Larger entries are streamed by the writer itself.
  static constexpr uint64_t entryLimit = uint64_t(32) << 20;

  typedef std::function<std::unique_ptr<EntryEncoder>()> MakeEncoder;
  // Codes job `job` with `encoder` into `out`.
  typedef std::function<void(size_t job, EntryEncoder& encoder, PooledEntry& out)> Work;

  // `threads` workers (at least 1) on `jobs` jobs, never more than `ahead`
  // of them finished or in work beyond the one the writer waits for.
  EntryPool(unsigned threads, size_t jobs, size_t ahead, MakeEncoder make, Work work);
  // Stops the workers (jobs not taken are dropped) and joins them.
  ~EntryPool();
  EntryPool(const EntryPool&) = delete;
  EntryPool& operator=(const EntryPool&) = delete;

  // Waits for job `job` and hands its result over; jobs are taken in order
  // (skipping some is fine).
  std::unique_ptr<PooledEntry> take(size_t job);

  // Worker threads for a request of `threads` (0: every core).
  static unsigned threadCount(unsigned threads);

 private:
  void run();

  MakeEncoder make;
  Work work;
  size_t jobs, ahead;
  std::mutex lock;
  std::condition_variable changed;
  size_t nextJob = 0;  // the next job a worker starts
  size_t taken = 0;    // jobs below this are the writer's
  bool stopping = false;
  std::vector<std::unique_ptr<PooledEntry>> results;
  std::vector<bool> done;
  std::vector<std::thread> workers;
};
