// A fresh folder per test, made the current folder while the test runs and
// removed afterwards, read-only files and folders included.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/folder_scanner.h"
#include "platform/os.h"
#include "support/test_frontend.h"

class FreshFolderTest : public ::testing::Test {
 protected:
  // Test programs run side by side: `prefix` and a random number per process
  // give each program folder names of its own, a counter each test.
  explicit FreshFolderTest(const char* prefix) : namePrefix(prefix) {}

  void SetUp() override {
    resetTestState();
    namespace fs = std::filesystem;
    static std::atomic<int> counter{0};
    original = fs::current_path();
    folder = fs::temp_directory_path() /
             (namePrefix + std::to_string(runId()) + "_" + std::to_string(counter++));
    fs::create_directories(folder);
    fs::current_path(folder);
  }
  void TearDown() override {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // The engine's own calls first: they clear the attributes that stop a
    // delete on every system and take names the library cannot.
    fs::current_path(folder, ignored);
    if (!ignored) removeTree("");
    fs::current_path(original, ignored);
    // Then whatever is left. A walk error leaves the iterator where it stands,
    // so stop at the first; fs::remove_all can loop for ever on a name that
    // will not go (Wine keeps "a:s" files), hence the removal by hand.
    std::vector<fs::path> left;
    std::error_code walk;
    for (auto it = fs::recursive_directory_iterator(folder, walk);
         !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      left.push_back(it->path());
    }
    for (auto p = left.rbegin(); p != left.rend(); ++p) fs::remove(*p, ignored);
    fs::remove(folder, ignored);
  }

  // Removes everything below the folder `prefix` ("" = the current folder,
  // else ending in a separator), read-only files and folders included.
  static void removeTree(const std::string& prefix) {
    FolderScanner scan;
    scan.setMask((prefix + "*").c_str());
    FileRecord entry;
    while (scan.nextEntry(&entry)) {
      const WChar* wide = entry.nameW[0] ? entry.nameW : nullptr;
      osSetAttributes(entry.name, wide, 0);
      if (entry.isFolder) {
        removeTree(std::string(entry.name) + "\\");
        osRemoveFolder(entry.name, wide);
      } else {
        osDeleteFile(entry.name, wide);
      }
    }
  }

  std::filesystem::path original, folder;

 private:
  static unsigned runId() {
    static unsigned id = std::random_device()();
    return id;
  }

  std::string namePrefix;
};
