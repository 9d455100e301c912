// A filter definition (in Decompressor::filterDefs) or a scheduled filter run
// over a window range (in Decompressor::pendingFilters).
#pragma once

#include <cstdint>

#include "unpack/filter_vm.h"

struct FilterEntry {
  uint32_t blockStart = 0;   // runs: window position where the range begins
  uint32_t blockLength = 0;  // runs: length of the range
  uint32_t execCount = 0;    // definitions: runs after the defining one
  bool deferred = false;     // the next flush skips this run once
  // Definitions: the prepared code and static data. Runs: a view of their
  // definition's code plus their own registers and global data.
  FilterProgram program;
};
