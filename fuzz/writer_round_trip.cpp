// Differential fuzz target: the input is a small program that builds
// structured data (text and binary stretches, runs, code with call
// addresses, repeats at distances up to and beyond the 4 MB window, jumps
// to just before a window end so that matches cross it, several entries);
// the archive writer packs it with the coder, solid mode, filter and PPMd
// model that the input chooses; the extraction driver extracts it into a
// private folder, and every file must come back byte for byte.
//
// A writer and a reader that agree on a misreading still round-trip, so the
// generator aims at what our own cases missed: distances close to the whole
// window, matches whose source or destination wraps, long runs and long
// matches next to filtered and PPMd-coded stretches.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/error_reporter.h"
#include "cli/filter_option.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "pack/archive_writer.h"
#include "pack/lz_encoder.h"
#include "stream/packed_stream.h"
#include "support/test_frontend.h"

namespace fs = std::filesystem;

namespace {

const size_t windowSize = size_t(1) << 22;
// One window wrap with a megabyte after it: distances up to and beyond the
// window size, and copies across its end. More costs seconds per input.
const size_t maxTotal = windowSize + (size_t(1) << 20);
const int maxEntries = 6;

// The input, read field by field; zeros once it runs out.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool done() const { return pos >= size; }
  uint32_t byte() { return pos < size ? data[pos++] : 0; }
  uint32_t word() { return byte() | byte() << 8; }
};

struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed * 2654435761u + 1) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

// The stream of all entries, cut at `cuts` (each the start of an entry).
struct Data {
  std::vector<uint8_t> bytes;
  std::vector<size_t> cuts{0};
  size_t room(size_t want) const {
    size_t left = maxTotal - bytes.size();
    return want < left ? want : left;
  }
  void repeat(size_t distance, size_t length) {
    if (bytes.empty()) return;
    if (distance == 0 || distance > bytes.size()) distance = 1 + distance % bytes.size();
    length = room(length);
    for (size_t i = 0; i < length; i++) bytes.push_back(bytes[bytes.size() - distance]);
  }
};

const char* const words[] = {"setup ",   "path ",   "Title=",  "install\r\n", "the ",    "folder ",
                             "Silent",   "=1\r\n",  "license ", "text ",      "#include ", "<stdio.h>\n",
                             "return 0;", "\tint ", "{\n",      "}\n"};

void textStretch(Data& d, Input& in, size_t length) {
  Rng rng(in.word());
  length = d.room(length);
  while (length > 0) {
    const char* w = words[rng.next() % 16];
    for (size_t i = 0; w[i] != 0 && length > 0; i++, length--) d.bytes.push_back(uint8_t(w[i]));
  }
}

void binaryStretch(Data& d, Input& in, size_t length) {
  Rng rng(in.word());
  uint32_t mask = 0xFF >> (in.byte() & 7);  // fewer distinct values compress
  length = d.room(length);
  for (size_t i = 0; i < length; i++) d.bytes.push_back(uint8_t(rng.next() & mask));
}

// Bytes that look like x86 code: calls and jumps with 32-bit offsets between
// short instruction bytes, so that the call filters have work.
void codeStretch(Data& d, Input& in, size_t length) {
  Rng rng(in.word());
  length = d.room(length);
  size_t end = d.bytes.size() + length;
  while (d.bytes.size() < end) {
    uint32_t r = rng.next();
    if (r % 5 == 0 && d.bytes.size() + 5 <= end) {
      d.bytes.push_back((r & 0x100) ? 0xE8 : 0xE9);
      uint32_t target = uint32_t(d.bytes.size()) + ((r >> 9) & 0xFFF) - 0x800;
      for (int k = 0; k < 4; k++) d.bytes.push_back(uint8_t(target >> (8 * k)));
    } else {
      static const uint8_t ops[] = {0x48, 0x89, 0x8B, 0xC3, 0x55, 0x5D, 0x0F, 0x85, 0x74, 0x00};
      d.bytes.push_back(ops[(r >> 4) % 10]);
    }
  }
}

// A distance from the input, by class: short, medium, near the whole
// window (below, at and beyond it), or anywhere in what exists.
size_t distanceOf(Input& in, const Data& d) {
  uint32_t c = in.byte();
  uint32_t w = in.word();
  switch (c % 6) {
    case 0: return 1 + w % 64;
    case 1: return 1 + w;
    case 2: return windowSize - (w & 0x1FF);          // just short of the window, or all of it
    case 3: return windowSize + 1 + (w & 0xFF);       // beyond: the writer must not use it
    case 4: return 1 + (size_t(w) << 6 | (c >> 3)) % (d.bytes.empty() ? 1 : d.bytes.size());
    default: return windowSize - 0x104 + (w & 0x1FF);  // around the fast-copy bound
  }
}

// Fills up to a point just before (or just after) the next window end: the
// matches that follow cross it. The filler repeats earlier data at an
// input-chosen distance, mixed with fresh bytes, so that it stays varied.
void jumpToWindowEnd(Data& d, Input& in) {
  size_t offset = in.word() & 0x3FF;  // bytes before the end
  bool after = (offset & 0x200) != 0;
  offset &= 0x1FF;
  size_t target = (d.bytes.size() / windowSize + 1) * windowSize;
  target = after ? target + offset : target - offset;
  if (target > maxTotal || target <= d.bytes.size()) return;
  size_t distance = 1 + in.word() * 61;
  Rng rng(in.word());
  while (d.bytes.size() < target) {
    size_t n = d.bytes.size();
    if (n < 4096 || rng.next() % 64 == 0) {
      size_t k = target - n < 512 ? target - n : 512;
      for (size_t i = 0; i < k; i++) d.bytes.push_back(uint8_t(rng.next() >> 24));
    } else {
      size_t k = target - n < 60000 ? target - n : 60000;
      d.repeat(distance % n + 1, k);
      distance = distance * 7 + 13;
    }
  }
}

void startEntry(Data& d) {
  if (d.cuts.size() < size_t(maxEntries) && d.cuts.back() != d.bytes.size()) d.cuts.push_back(d.bytes.size());
}

void build(Data& d, Input& in) {
  int ops = 0;
  while (!in.done() && d.bytes.size() < maxTotal && ops++ < 64) {
    uint32_t op = in.byte();
    size_t length = 1 + ((in.byte() << 8 | in.byte()) >> (op >> 5));  // up to 64 KB, shorter by op
    switch (op & 15) {
      case 0: textStretch(d, in, length); break;
      case 1: binaryStretch(d, in, length); break;
      case 2: codeStretch(d, in, length); break;
      case 3: {  // a run of one byte
        uint32_t c = in.byte();
        length = d.room(length * ((op & 0x10) ? 8 : 1));
        d.bytes.insert(d.bytes.end(), length, uint8_t(c));
        break;
      }
      case 4: case 5: case 6: {  // a repeat: short (2..300), up to 64 KB, or up to 256 KB
        size_t distance = distanceOf(in, d);
        d.repeat(distance, (op & 15) == 4 ? 2 + length % 299 : (op & 15) == 5 ? length : length * 4);
        break;
      }
      case 7: jumpToWindowEnd(d, in); break;
      case 8: startEntry(d); break;
      case 9: {  // an x86-64 ELF header at an entry start: the automatic filter
        // takes the code ranges of its two segments, which may start, end or
        // touch anywhere, the end of the entry and beyond included.
        startEntry(d);
        std::vector<uint8_t> h(64 + 2 * 56, 0);
        auto put = [&](size_t at, uint64_t v, int n) {
          for (int k = 0; k < n; k++) h[at + k] = uint8_t(v >> (8 * k));
        };
        static const uint8_t elf[] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
        std::memcpy(h.data(), elf, sizeof elf);
        put(18, 62, 2);
        put(32, 64, 8);
        put(54, 56, 2);
        put(56, 2, 2);
        for (int i = 0; i < 2; i++) {
          size_t p = 64 + 56 * size_t(i);
          put(p, 1, 4);
          put(p + 4, 5, 4);
          put(p + 8, uint64_t(in.word()) * (1 + in.byte() % 8), 8);
          put(p + 32, uint64_t(in.word()) * (1 + in.byte() % 8), 8);
        }
        d.bytes.insert(d.bytes.end(), h.begin(), h.end());
        codeStretch(d, in, length * 2);
        break;
      }
      case 10: {  // text and binary stretches in turns (the -m5 mix)
        for (int i = 0; i < 4; i++) {
          textStretch(d, in, length / 2 + 1);
          binaryStretch(d, in, length / 4 + 1);
        }
        break;
      }
      default: {  // bytes of the input itself
        length = d.room(length % 64);
        for (size_t i = 0; i < length && !in.done(); i++) d.bytes.push_back(uint8_t(in.byte()));
        break;
      }
    }
  }
}

const char* const filterTexts[] = {"auto", "none", "x86",       "x86e9",     "ia64",   "delta:1",
                                   "delta:4", "audio:2", "rgb:64", "byteescape", "auto", "none"};

std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

[[noreturn]] void mismatch(const char* what, size_t entry, size_t at) {
  fprintf(stderr, "round trip: %s (entry %zu, byte %zu)\n%s\n", what, entry, at, testFrontend.log().c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path folder = fs::temp_directory_path() / ("fuzz_writer_round_trip_" + std::to_string(getpid()));
  if (size < 2) return 0;
  Input in{data, size};
  uint32_t mode = in.byte();
  uint32_t model = in.byte();
  Data d;
  build(d, in);

  WriterOptions options;
  options.level = 1 + int(mode % 6);
  if (options.level == 6) {
    options.ppmd = true;
    options.level = 5;
  }
  options.solid = (mode & 0x08) != 0;
  if (!parseLzFilter(filterTexts[(mode >> 4) % 12], options.filter)) abort();
  options.ppmdOrder = 2 + int(model & 15) * 3;
  options.ppmdMegabytes = 1 + int(model >> 4) % 8;
  options.extTimes = false;

  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder / "dest");
  const fs::path archive = folder / "a.zyr";
  resetTestState();
  {
    ArchiveWriter w(options);
    if (!w.create(nativeFromUtf8(archive.string()))) abort();
    for (size_t e = 0; e < d.cuts.size(); e++) {
      size_t from = d.cuts[e], to = e + 1 < d.cuts.size() ? d.cuts[e + 1] : d.bytes.size();
      // One extension: solid order (by extension, then name) is entry order.
      char name[16];
      snprintf(name, sizeof name, "e%zu.bin", e);
      WideString wide(name, name + strlen(name));
      if (!w.addMemoryFile(wide, Bytes(d.bytes.begin() + from, d.bytes.begin() + to), TimeStamp())) abort();
    }
    if (!w.finish()) {
      fprintf(stderr, "writer: %s\n", w.error().c_str());
      abort();
    }
  }

  PackedStream::resetPump();
  const fs::path back = fs::current_path();
  fs::current_path(folder / "dest");
  {
    ExtractSettings settings;
    settings.masks.add("*");
    settings.archives.add(archive.string().c_str());
    Extractor extractor;
    extractor.run(settings);
  }
  fs::current_path(back);
  if (errorReporter.getCode() != 0) mismatch("the extraction reported an error", 0, 0);
  for (size_t e = 0; e < d.cuts.size(); e++) {
    size_t from = d.cuts[e], to = e + 1 < d.cuts.size() ? d.cuts[e + 1] : d.bytes.size();
    char name[16];
    snprintf(name, sizeof name, "e%zu.bin", e);
    std::vector<uint8_t> got = readFile(folder / "dest" / name);
    if (got.size() != to - from) mismatch("size differs", e, got.size());
    for (size_t i = 0; i < got.size(); i++)
      if (got[i] != d.bytes[from + i]) mismatch("bytes differ", e, i);
  }
  fs::remove_all(folder, ec);
  return 0;
}
