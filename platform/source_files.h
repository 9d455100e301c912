// The writer's view of the files it archives and of the archive it writes:
// native paths, metadata, folder listings, reading, and a seekable output
// file that appears under its final name only when it is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/timestamp.h"
#include "platform/utf_strings.h"

// A path as the operating system takes it: UTF-8 on POSIX, UTF-16 on Windows.
#ifdef _WIN32
typedef std::wstring NativePath;
#else
typedef std::string NativePath;
#endif

NativePath nativeFromUtf8(const std::string& utf8);
std::string utf8FromNative(const NativePath& path);
// The path joined with one more component.
NativePath joinNative(const NativePath& folder, const NativePath& name);
// The last component of `path` (trailing separators ignored); "" for a root.
NativePath lastComponent(const NativePath& path);
// The folder part of `path` (without its separator); "." when there is none.
NativePath folderOf(const NativePath& path);
// A component name in UTF-16; false when it is not valid text (POSIX names
// that are not UTF-8).
bool wideOfComponent(const NativePath& name, WideString* wide);

struct SourceInfo {
  bool isFolder = false;
  bool isFile = false;     // a regular file (symbolic links are followed)
  bool isSymlink = false;  // the name itself is a symbolic link
  uint64_t size = 0;
  uint32_t attributes = 0;  // DOS / Windows form: read-only, hidden, folder, archive ...
  FileTime mtime = 0, ctime = 0, atime = 0;  // 0 when the system keeps no such time
  uint64_t volume = 0, fileId = 0;           // identity, for "is this our own output?"
};

// Metadata of `path`; false with `error` (the system's reason).
bool statSource(const NativePath& path, SourceInfo* info, std::string* error);
// The names inside a folder, without "." and "..", sorted by code unit.
bool listFolder(const NativePath& path, std::vector<NativePath>* names, std::string* error);

class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile() { close(); }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  bool open(const NativePath& path, std::string* error);
  // Bytes read, 0 at the end, -1 on error.
  int64_t read(void* buffer, size_t size);
  void close();

 private:
  FILE* file = nullptr;
};

// The output: written under a temporary name beside the final one, renamed
// over it by commit(), deleted by discard() or the destructor.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool create(const NativePath& finalPath, std::string* error);
  bool write(const void* data, size_t size);
  bool seek(uint64_t position);
  uint64_t tell() const { return position; }
  // Cuts the file at the current position (drops what lies beyond).
  bool truncateHere();
  // Closes, and renames the temporary file to the final name.
  bool commit(std::string* error);
  // Volumes: closes the temporary file without renaming it (commit renames
  // it later, discard deletes it), and opens it again for update at
  // position 0. The final name may change until the commit.
  bool suspend(std::string* error);
  bool resume(std::string* error);
  void setFinalPath(const NativePath& path) { finalPath = path; }
  const NativePath& finalName() const { return finalPath; }
  void discard();
  bool isOpen() const { return file != nullptr; }
  // The identity of the file being written (to leave it out of the input).
  uint64_t volume = 0, fileId = 0;
  const std::string& lastError() const { return failure; }

 private:
  FILE* file = nullptr;
  NativePath tempPath, finalPath;
  uint64_t position = 0;
  std::string failure;
};

// Deletes a file; false when it could not be deleted.
bool removeFile(const NativePath& path);

// Reads a whole (small) file; false with `error`.
bool readWholeFile(const NativePath& path, Bytes* data, std::string* error);

// Milliseconds since some fixed point.
uint64_t millisecondsNow();
// The folder of the running program.
NativePath programFolder();
// `path` made absolute against the current folder (lexically: links and
// ".." stay as written).
NativePath absolutePath(const NativePath& path);
