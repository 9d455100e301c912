// What `zyr a` and `zyr sfx` ask of the archive writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "pack/name_encoding.h"

// PPMd model order and arena (the decoder allocates the same size).
constexpr int ppmdMinOrder = 2, ppmdMaxOrder = 64;
constexpr int ppmdMinMegabytes = 1, ppmdMaxMegabytes = 256;

struct WriterOptions {
  int level = 3;  // -m0 .. -m5
  // -mp: every entry PPMd-coded (level is then ignored). The order and
  // arena also serve the -m5 trial.
  bool ppmd = false;
  // What paid on source trees: at 16 MB the model mostly stays in the
  // processor's caches, which decodes a third faster than 32 MB for 0.5%
  // more output; order 10 wins that back.
  int ppmdOrder = 10;
  int ppmdMegabytes = 16;
  // --filter: the LZ coder's filter before compression (automatic: the x86
  // call filter for executables from -m3 up).
  LzFilterChoice filter;
  // -s: one stream for all files, which are then ordered by extension and
  // name so that similar files sit together.
  bool solid = false;
  UnicodeMode unicode = UnicodeMode::autoSelect;
  bool extTimes = true;
  std::vector<std::string> excludes;  // wildcard patterns, see matchesExclude
  // Names that Windows cannot create (windowsNameProblem, a backslash inside
  // a POSIX name, names that differ only in case) are warnings; with
  // `strictNames` they are errors and nothing is written, with `strictCase`
  // only the names that differ in case are.
  bool strictNames = false;
  bool strictCase = false;
  // With a password (ArchiveWriter::setPassword): 36 or 29, the unpVer of
  // encrypted entries and the archive's encryptVersion; it selects the hash
  // variant of the key derivation (36: the non-modifying one).
  int encryptVersion = 36;
  // -v: volumes of at most this many bytes each (0: one file), named by
  // the part-number scheme or, with `oldVolumeNames`, the old one.
  uint64_t volumeSize = 0;
  bool oldVolumeNames = false;
  // Worker threads that code non-solid entries side by side (0: one per
  // core, 1: all on the calling thread). The output is the same for any
  // count.
  unsigned threads = 0;
};
