// The writer's output as one file or as a set of volumes. Every volume is
// written under a temporary name beside its final one; only commit() gives
// them their names, all at once, so that a failure leaves no partial set.
// A finished volume is closed while the next is written and opened again
// only to patch a header in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pack/byte_sink.h"
#include "platform/source_files.h"

// The names of a set of `count` volumes made from the name `given` (the
// archive or installer named on the command line). Old scheme: `given`
// itself, then the next names as the reader forms them (".z00", ".z01" ...;
// an ".exe" first volume is followed by ".z00"). Part-number scheme:
// "NAME.partN.EXT" with N padded to the digits of `count` (a ".partN" that
// `given` already ends in is replaced), then the reader's next names (an
// ".exe" first volume is followed by ".zyr" ones).
std::vector<NativePath> volumeNames(const NativePath& given, size_t count, bool oldScheme);

class VolumeSet {
 public:
  VolumeSet() = default;
  VolumeSet(const VolumeSet&) = delete;
  VolumeSet& operator=(const VolumeSet&) = delete;
  ~VolumeSet() { discard(); }

  // The first (or only) file; `volumes` > 0 names the files as a set at
  // commit (see volumeNames), in the old scheme when `oldScheme`.
  bool create(const NativePath& finalPath, std::string* error);
  void setVolumeNaming(bool asSet, bool oldScheme) { namedAsSet = asSet, oldNames = oldScheme; }

  // The current volume, as OutputFile.
  bool write(const void* data, size_t size) { return current().write(data, size); }
  bool seek(uint64_t position) { return current().seek(position); }
  uint64_t tell() const { return files.back()->tell(); }
  bool truncateHere() { return current().truncateHere(); }
  bool isOpen() const { return !files.empty() && files.back()->isOpen(); }
  const std::string& lastError() const;

  // Closes the current volume (keeping its temporary file) and starts the
  // next one at position 0.
  bool startNext(std::string* error);
  size_t count() const { return files.size(); }
  size_t index() const { return files.empty() ? 0 : files.size() - 1; }
  // Overwrites bytes at `position` of volume `volume` (a header patched
  // after its data); the current volume keeps its position.
  bool patch(size_t volume, uint64_t position, const Bytes& bytes, std::string* error);

  // Gives every volume its final name; on any failure removes what was
  // named and what was not.
  bool commit(std::string* error);
  void discard();
  // The final names, after commit.
  const std::vector<NativePath>& names() const { return finalNames; }

  // Identity of the first file being written (to leave it out of the input).
  uint64_t volume = 0, fileId = 0;

 private:
  OutputFile& current() { return *files.back(); }
  std::vector<std::unique_ptr<OutputFile>> files;
  NativePath given;
  bool namedAsSet = false, oldNames = false;
  std::string failure;
  std::vector<NativePath> finalNames;
};
