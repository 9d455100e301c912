// Counts of the symbol kinds the LZ encoder emitted (tests use them to see
// that every kind of the stream is produced on suitable inputs).
#pragma once

#include <cstdint>

struct LzEncodeCounts {
  uint64_t literals = 0;
  uint64_t repeatLast = 0;      // 258
  uint64_t oldDistance[4] = {}; // 259..262
  uint64_t shortMatches = 0;    // 263..270
  uint64_t longMatches = 0;     // 271..298
  uint64_t lowDistRepeats = 0;  // low-distance symbol 16
  uint64_t newTables = 0;       // table headers without bit 14 (from zero)
  uint64_t deltaTables = 0;     // table headers with bit 14 (delta to the set in force)
  uint64_t blockEnds = 0;       // 256 followed by a new table set
  uint64_t entryEndsKeep = 0;   // 256 ending an entry, next entry keeps the tables
  uint64_t entryEndsNew = 0;    // 256 ending an entry, next entry reads new tables
  uint64_t filterRecords = 0;   // 257
  uint64_t filterDefinitions = 0;  // ... of those, defining a filter (with its code)
  uint64_t filteredBytes = 0;   // input bytes that went through a filter
  uint64_t ppmdHandovers = 0;   // 256 + new tables where a PPMd block follows
  uint64_t windowImports = 0;   // bytes that reached the window from PPMd blocks
};
