// ExtractSettings: what one extraction run does, filled by the caller.
#pragma once

#include <cstring>

#include "app/error_reporter.h"
#include "extract/string_list.h"
#include "platform/strings.h"
#include "platform/types.h"

class ExtractSettings {
 public:
  ExtractSettings() { registerSecret(headerPassword, sizeof headerPassword); }
  ~ExtractSettings() {
    memWipe(headerPassword, sizeof headerPassword);
    unregisterSecret(headerPassword);
  }
  ExtractSettings(const ExtractSettings&) = delete;
  ExtractSettings& operator=(const ExtractSettings&) = delete;

  // "X": extract every matched entry with the path stored in the archive.
  char command[8] = "X";
  // Test run (zyr t): every matched entry is decoded and its CRC checked;
  // nothing is created or written.
  bool testOnly = false;
  StringList masks;     // an entry is taken when one mask matches
  StringList archives;  // archive files, each with an optional wide twin
  // Password for encrypted headers (ANSI code page); the reader's prompt fills it.
  char headerPassword[passwordBufferSize] = {};
  bool restoreSecurity = false;
};
