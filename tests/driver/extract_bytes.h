// Extraction of an archive laid out in a test: the archive file beside a
// destination folder, extracted there as the module does it.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "archive/block_bytes.h"
#include "extract/extractor.h"
#include "extract/settings.h"

// Writes `archive` as folder/<sub>.zyr, extracts it into folder/<sub> (made
// when missing) with `masks`, and returns to `folder`. The archive's path.
inline std::string extractBytes(const std::filesystem::path& folder, const Bytes& archive,
                                const std::string& sub = "dest",
                                std::initializer_list<const char*> masks = {"*"},
                                bool testOnly = false) {
  namespace fs = std::filesystem;
  std::string archivePath = (folder / (sub + ".zyr")).string();
  {
    DiskFile f;
    EXPECT_TRUE(f.create(archivePath.c_str())) << archivePath;
    if (!archive.empty()) f.write(archive.data(), archive.size());
    f.close();
  }
  fs::create_directories(folder / sub);
  fs::current_path(folder / sub);
  ExtractSettings settings;
  settings.testOnly = testOnly;
  for (const char* m : masks) settings.masks.add(m);
  settings.archives.add(archivePath.c_str());
  {
    Extractor extractor;
    extractor.run(settings);
  }
  fs::current_path(folder);
  return archivePath;
}
