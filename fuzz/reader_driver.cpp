// Fuzz target: the archive reader and the extraction driver in a test run
// (everything decoded and checked, nothing written) over one input archive.
//
// The input is written to a temporary file per run, because the reader works
// on files. The paths that end the process on purpose (fatalExit: read or
// seek failures of the operating system, out of memory, a user break) are not
// reachable from the input in a test run: truncation is a short read, the
// prompts are refused without cancelling, and service data is not applied.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "app/messages.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "support/test_frontend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/fuzz_reader_driver_" + std::to_string(getpid()) + ".zyr";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  resetTestState();
  ExtractSettings settings;
  settings.testOnly = true;
  settings.masks.add("*");
  settings.archives.add(path.c_str());
  {
    Extractor extractor;
    extractor.run(settings);
  }
  // The log keeps growing otherwise.
  testFrontend.lines.clear();
  return 0;
}
