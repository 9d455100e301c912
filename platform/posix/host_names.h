// Names for the POSIX system calls: UTF-8 with '/' separators.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Room for a 1024-unit wide name as UTF-8.
enum : size_t { hostNameSize = 4 * nameBufferSize };

// From nameW when it is given and not empty, otherwise from name through code
// page 1252; '\' becomes '/'. False when the name is empty or does not fit.
bool hostName(const char* name, const WChar* nameW, char* out, size_t size = hostNameSize);

// A host path (UTF-8, '/') back to the engine's forms: wide (UTF-16) and
// narrow (code page 1252), both with '\'. Either output may be null.
bool engineNames(const char* host, char* name, size_t nameSize, WChar* nameW, size_t nameWSize);

// Records the Windows error number for errno `e` (see os.h). For a missing
// file the error is 3 (path not found) when the folder of `host` is missing too.
void setErrorFromErrno(int e, const char* host);
