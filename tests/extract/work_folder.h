// A fresh folder per test, made the current folder for the test's duration,
// with small helpers that go through the engine's own file calls.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "archive/disk_file.h"
#include "extract/target_files.h"
#include "platform/folder_scanner.h"
#include "platform/os.h"
#include "support/test_frontend.h"
#include "support/work_folder.h"

class WorkFolder : public FreshFolderTest {
 protected:
  WorkFolder() : FreshFolderTest("xtr_extract_") {}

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
};
