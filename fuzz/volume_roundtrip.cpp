// Fuzz target: sets of volumes through the writer and back through the
// reader. The input chooses the writer's options (level, solid, encryption
// of entries or headers, naming scheme), the volume size and the files; the
// set is written with ArchiveWriter and tested with the extraction driver,
// which must find every file with its CRC and no error. Volume boundaries
// fall anywhere: inside headers' room, right after a header, in the middle
// of compressed or encrypted data.
//
// Layout of the input: options byte, volume size (two bytes, 1024 more than
// their value), then files: a length byte (times 97, plus the next byte)
// and that many bytes of content, repeated while input lasts (at most 6).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "app/error_reporter.h"
#include "extract/extractor.h"
#include "extract/settings.h"
#include "pack/archive_writer.h"
#include "stream/packed_stream.h"
#include "support/test_frontend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static std::string folder = "/tmp/fuzz_volume_roundtrip_" + std::to_string(getpid());
  static bool made = mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
  if (!made) return 0;

  const uint8_t options = data[0];
  WriterOptions writerOptions;
  static const int levels[4] = {0, 1, 3, 3};
  writerOptions.level = levels[options & 3];
  writerOptions.solid = (options & 4) != 0;
  writerOptions.oldVolumeNames = (options & 8) != 0;
  writerOptions.volumeSize = 1024 + (uint64_t(data[1]) | uint64_t(data[2]) << 8);
  // Key derivation is slow: one input in four encrypts.
  const bool encrypt = (options & 0x60) == 0x60, headers = encrypt && (options & 0x10);

  ArchiveWriter writer(writerOptions);
  if (encrypt && !writer.setPassword("pw", headers)) abort();
  if (!writer.create(folder + "/set.zyr")) return 0;
  size_t pos = 3;
  int files = 0;
  TimeStamp when;
  when.year = 2024, when.month = 5, when.day = 17, when.hour = 12;
  while (pos + 2 <= size && files < 6) {
    size_t length = size_t(data[pos]) * 97 + data[pos + 1];
    pos += 2;
    if (length > size - pos) length = size - pos;
    Bytes content(data + pos, data + pos + length);
    pos += length;
    WideString name = u"f";
    name += char16_t(u'0' + files);
    if (!writer.addMemoryFile(name, content, when)) abort();
    files++;
  }
  if (!writer.finish()) {
    fprintf(stderr, "writer: %s\n", writer.error().c_str());
    abort();
  }
  std::vector<NativePath> names = writer.outputNames();

  resetTestState();
  PackedStream::resetPump();
  testFrontend.passwords = {"pw"};
  ExtractSettings settings;
  settings.testOnly = true;
  settings.masks.add("*");
  settings.archives.add(names.front().c_str());
  if (headers) memcpy(settings.headerPassword, "pw", 3);
  int extracted;
  {
    Extractor extractor;
    extractor.run(settings);
    extracted = extractor.extractedCount;
  }
  if (errorReporter.getCode() != (files ? 0 : 1) || extracted != files ||
      testFrontend.volumeQuestions != 0) {
    fprintf(stderr, "code %d, %d of %d files, %d volumes\n%s\n", errorReporter.getCode(),
            extracted, files, int(names.size()), testFrontend.log().c_str());
    abort();
  }
  for (const NativePath& n : names) unlink(n.c_str());
  testFrontend.lines.clear();
  return 0;
}
