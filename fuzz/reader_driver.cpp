// Fuzz target: the archive reader and the extraction driver in a test run
// (everything decoded and checked, nothing written) over one input archive.
//
// The input is written to a temporary file per run, because the reader works
// on files. The paths that end the process on purpose (fatalExit: read or
// seek failures of the operating system, out of memory, a user break) are not
// reachable from the input in a test run: truncation is a short read, the
// prompts are refused without cancelling (so no key is ever derived), and
// service data is not applied. The input lies alone in a folder of this
// process, so no next volume is ever found (a switch asks, and is refused):
// a file of another process taken for one could end the run.
//
// Speed: one Extractor, with one 4 MB decoder window, serves every input.
// Each run starts like a fresh one: the per-run fields are reset, the window
// is zeroed again when the previous input may have written to it, and the
// decoder is reset fully (setWindow), so an input behaves the same whatever
// ran before it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "app/messages.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "platform/strings.h"
#include "stream/packed_stream.h"
#include "support/test_frontend.h"
#include "unpack/decompressor.h"

namespace {

Extractor* extractor = nullptr;
uint8_t* window = nullptr;
bool windowDirty = true;

void prepareExtractor() {
  if (!extractor) {
    window = static_cast<uint8_t*>(malloc(Decompressor::windowSize));
    if (!window) abort();
    extractor = new Extractor();
  }
  if (windowDirty) memset(window, 0, Decompressor::windowSize);
  extractor->decompressor->setWindow(window);  // frees its own first window
  extractor->reset();
  extractor->extractedCount = 0;
  extractor->matchedCount = 0;
  extractor->allMatchesExact = true;
  extractor->lastTargetValid = false;
  extractor->stopAtNextFile = false;
  extractor->passwordRefused = false;
  memWipe(extractor->password, sizeof extractor->password);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string folder = "/tmp/fuzz_reader_driver_" + std::to_string(getpid());
  static std::string path = folder + "/v0.zyr";
  static bool made = mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
  if (!made) return 0;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  resetTestState();
  PackedStream::resetPump();
  prepareExtractor();
  ExtractSettings settings;
  settings.testOnly = true;
  settings.masks.add("*");
  settings.archives.add(path.c_str());
  extractor->run(settings);
  // Every entry that reaches the decoder was announced by a progress line
  // ("Testing" / "Skipping") first.
  windowDirty = extractor->extractedCount > 0;
  for (const TestFrontend::Line& line : testFrontend.lines)
    if (!line.isError) windowDirty = true;
  // The log keeps growing otherwise.
  testFrontend.lines.clear();
  return 0;
}
