// The fresh folder of the writer's tests, with whole-file helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pack/pack_test_util.h"
#include "stream/cipher.h"
#include "support/work_folder.h"

// Extends the fresh-folder fixture with a key cache wipe that runs after the base teardown, and
// with static helpers that move whole files in binary mode.
class PackFolderTest : public FreshFolderTest {
 protected:
  using FreshFolderTest::FreshFolderTest;
  void TearDown() override {
    FreshFolderTest::TearDown();
    wipeKeyCache();
  }

  static void write(const std::filesystem::path& p, const Bytes& data) {
    // A bare file name has an empty parent path, which names no directory to create.
    if (!p.parent_path().empty()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  static Bytes read(const std::filesystem::path& p) {
    // A file that cannot be opened reads as empty Bytes.
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
};
