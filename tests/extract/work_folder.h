// A fresh folder per test, made the current folder for the test's duration,
// with small helpers that go through the engine's own file calls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "archive/disk_file.h"
#include "extract/target_files.h"
#include "platform/folder_scanner.h"
#include "platform/os.h"
#include "support/test_frontend.h"

class WorkFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTestState();
    namespace fs = std::filesystem;
    static std::atomic<int> counter{0};
    original = fs::current_path();
    folder = fs::temp_directory_path() /
             ("xtr_extract_" + std::to_string(osTickCount()) + "_" + std::to_string(counter++));
    fs::create_directories(folder);
    fs::current_path(folder);
  }
  void TearDown() override {
    removeTree("");
    std::error_code ignored;
    std::filesystem::current_path(original, ignored);
    std::filesystem::remove(folder, ignored);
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

  static void writeFile(const char* name, const std::string& content,
                        const WChar* nameW = nullptr) {
    DiskFile file;
    ASSERT_TRUE(file.create(name, nameW)) << name;
    file.write(content.data(), content.size());
    file.close();
  }
  static std::string readFile(const char* name, const WChar* nameW = nullptr) {
    DiskFile file;
    if (!file.open(name, nameW)) return "<missing>";
    std::string out;
    char buffer[256];
    int n;
    while ((n = file.read(buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    return out;
  }

  std::filesystem::path original, folder;
};
