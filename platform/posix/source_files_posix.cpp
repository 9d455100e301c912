#include "platform/source_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

NativePath nativeFromUtf8(const std::string& utf8) { return utf8; }
std::string utf8FromNative(const NativePath& path) { return path; }

NativePath joinNative(const NativePath& folder, const NativePath& name) {
  if (folder.empty() || folder == ".") return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

NativePath lastComponent(const NativePath& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') end--;
  if (end == 0) return "";
  size_t slash = path.rfind('/', end - 1);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end - start);
}

NativePath folderOf(const NativePath& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') end--;
  size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool wideOfComponent(const NativePath& name, WideString* wide) { return wideOfUtf8(name, wide); }

static FileTime fileTimeOf(const struct timespec& ts) {
  return fileTimeFromUnix(int64_t(ts.tv_sec), uint32_t(ts.tv_nsec));
}

bool statSource(const NativePath& path, SourceInfo* info, std::string* error) {
  *info = SourceInfo();
  struct stat ls;
  if (lstat(path.c_str(), &ls) != 0) {
    *error = strerror(errno);
    return false;
  }
  info->isSymlink = S_ISLNK(ls.st_mode);
  struct stat st = ls;
  if (info->isSymlink && stat(path.c_str(), &st) != 0) {
    *error = std::string("broken symbolic link: ") + strerror(errno);
    return false;
  }
  info->isFolder = S_ISDIR(st.st_mode);
  info->isFile = S_ISREG(st.st_mode);
  info->size = info->isFile ? uint64_t(st.st_size) : 0;
  bool writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  info->attributes = (info->isFolder ? 0x10u : 0x20u) | (writable ? 0u : 0x01u);
  info->mtime = fileTimeOf(st.st_mtim);
  info->atime = fileTimeOf(st.st_atim);
#ifdef STATX_BTIME
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    info->ctime = fileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
#endif
  info->volume = uint64_t(st.st_dev);
  info->fileId = uint64_t(st.st_ino);
  return true;
}

bool listFolder(const NativePath& path, std::vector<NativePath>* names, std::string* error) {
  names->clear();
  DIR* d = opendir(path.c_str());
  if (!d) {
    *error = strerror(errno);
    return false;
  }
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    names->push_back(e->d_name);
  }
  int err = errno;
  closedir(d);
  if (err) {
    *error = strerror(err);
    return false;
  }
  std::sort(names->begin(), names->end());
  return true;
}

bool SourceFile::open(const NativePath& path, std::string* error) {
  close();
  file = fopen(path.c_str(), "rb");
  if (!file) {
    *error = strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::create(const NativePath& final, std::string* error) {
  discard();
  finalPath = final;
  // A unique name beside the final one, so that the rename stays on one file
  // system; O_EXCL keeps us from taking over somebody else's file.
  for (int attempt = 0; attempt < 100; attempt++) {
    tempPath = final + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(attempt);
    int fd = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = strerror(errno);
      return false;
    }
    file = fdopen(fd, "w+b");
    if (!file) {
      *error = strerror(errno);
      ::close(fd);
      unlink(tempPath.c_str());
      return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0) volume = uint64_t(st.st_dev), fileId = uint64_t(st.st_ino);
    position = 0;
    failure.clear();
    return true;
  }
  *error = "cannot find a free temporary name";
  return false;
}

bool OutputFile::seek(uint64_t pos) {
  if (!file) return false;
  if (fseeko(file, off_t(pos), SEEK_SET) != 0) {
    failure = strerror(errno);
    return false;
  }
  position = pos;
  return true;
}

bool OutputFile::truncateHere() {
  if (!file) return false;
  if (fflush(file) != 0 || ftruncate(fileno(file), off_t(position)) != 0) {
    failure = strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::suspend(std::string* error) {
  if (!file) {
    *error = "not open";
    return false;
  }
  // Synced once, at the commit: a volume may be opened again for a patch.
  bool ok = fflush(file) == 0;
  if (!ok) *error = strerror(errno);
  if (fclose(file) != 0 && ok) {
    ok = false;
    *error = strerror(errno);
  }
  file = nullptr;
  return ok;
}

bool OutputFile::resume(std::string* error) {
  if (file) return true;
  file = tempPath.empty() ? nullptr : fopen(tempPath.c_str(), "r+b");
  if (!file) {
    *error = tempPath.empty() ? "not created" : strerror(errno);
    return false;
  }
  position = 0;
  return true;
}

bool OutputFile::commit(std::string* error) {
  if (!file && tempPath.empty()) {
    *error = "not open";
    return false;
  }
  bool ok = true;
  if (file) {
    ok = fflush(file) == 0 && fsync(fileno(file)) == 0;
    if (!ok) *error = strerror(errno);
    if (fclose(file) != 0 && ok) {
      ok = false;
      *error = strerror(errno);
    }
    file = nullptr;
  } else {
    // A suspended file: on disk before it gets its name.
    int fd = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0 && fsync(fd) == 0;
    if (!ok) *error = strerror(errno);
    if (fd >= 0) ::close(fd);
  }
  if (ok && rename(tempPath.c_str(), finalPath.c_str()) != 0) {
    ok = false;
    *error = strerror(errno);
  }
  if (!ok) unlink(tempPath.c_str());
  tempPath.clear();
  return ok;
}

bool removeFile(const NativePath& path) { return unlink(path.c_str()) == 0; }

uint64_t millisecondsNow() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec / 1000000);
}

NativePath programFolder() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  buffer[n] = 0;
  return folderOf(buffer);
}

NativePath absolutePath(const NativePath& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buffer[4096];
  if (!getcwd(buffer, sizeof buffer)) return path;
  return joinNative(buffer, path);
}
