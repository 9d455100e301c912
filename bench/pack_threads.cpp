// Packs a folder with a given level and thread count and prints the time
// and the archive size: bench/pack_threads.sh compares thread counts, the
// zyr tool having no thread option yet.
//   bench_pack_threads LEVEL(0..5|p) THREADS SOLID(0|1) OUT PATH
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pack/archive_writer.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: bench_pack_threads LEVEL THREADS SOLID OUT PATH\n");
    return 2;
  }
  WriterOptions o;
  o.ppmd = argv[1][0] == 'p';  // -mp
  o.level = o.ppmd ? 3 : atoi(argv[1]);
  o.threads = unsigned(atoi(argv[2]));
  o.solid = atoi(argv[3]) != 0;
  auto start = std::chrono::steady_clock::now();
  ArchiveWriter w(o);
  if (!w.create(nativeFromUtf8(argv[4])) || !w.addPath(nativeFromUtf8(argv[5])) || !w.finish()) {
    fprintf(stderr, "bench_pack_threads: %s\n", w.error().c_str());
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FILE* f = fopen(argv[4], "rb");
  long size = -1;
  if (f && fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (f) fclose(f);
  printf("%.3f %ld\n", seconds, size);
  return 0;
}
