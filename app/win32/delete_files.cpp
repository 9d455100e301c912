// "Delete": files and folders of the destination removed before extraction.
#include <windows.h>
#include <shellapi.h>

#include "app/win32/actions.h"
#include "app/win32/script_grammar.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"

bool currentFolderW(WChar* out) {
  DWORD n = GetCurrentDirectoryW(nameBufferSize, sysW(out));
  if (n == 0 || n >= nameBufferSize) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool deleteTree(WChar* folder) {
  size_t n = wideLength(folder);
  folder[n + 1] = 0;
  SHFILEOPSTRUCTW op;
  ZeroMemory(&op, sizeof op);
  op.wFunc = FO_DELETE;
  op.pFrom = sysW(folder);
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  return SHFileOperationW(&op) == 0;
}

static bool isRootFolder(const WChar* folder) {
  size_t n = wideLength(folder);
  if (n < 4) return true;
  WChar root[nameBufferSize];
  pathRootW(folder, root, nameBufferSize);
  size_t r = wideLength(root);
  if (r > 0 && root[r - 1] != '\\') r++;
  return r >= n;
}

void deleteMatching(const WChar* mask) {
  if (!staysInside(mask)) return;
  static WChar folder[nameBufferSize], search[nameBufferSize];
  if (!currentFolderW(folder)) return;
  wideCopy(search, folder, nameBufferSize);
  size_t n = wideLength(search);
  if (n && search[n - 1] != '\\') wideAppend(search, u"\\", nameBufferSize);
  wideAppend(search, mask, nameBufferSize);
  bool root = isRootFolder(folder);
  bool wildcards = hasWildcards(nullptr, mask);

  FolderScanner scanner;
  scanner.setMaskW(search);
  char narrow[nameBufferSize];
  toNarrow(search, narrow, sizeof narrow);
  scanner.setMask(narrow);
  static FileRecord entry;
  static WChar name[nameBufferSize + 1], aside[nameBufferSize + 16];
  while (scanner.nextEntry(&entry)) {
    if (entry.nameW[0])
      wideCopy(name, entry.nameW, nameBufferSize);
    else
      toWide(entry.name, name, nameBufferSize);
    SetFileAttributesW(sysW(name), FILE_ATTRIBUTE_NORMAL);
    if (entry.isFolder) {
      // A mask with wildcards in a root folder would empty the drive.
      if (root && wildcards) break;
      deleteTree(name);
    }
    if (!fileExistsW(name) || DeleteFileW(sysW(name))) continue;
    // In use: moved aside and removed at the next restart.
    for (int i = 0; i < 10000; i++) {
      wideCopy(aside, name, nameBufferSize);
      char number[16];
      formatText(number, sizeof number, ".%d.tmp", i);
      WChar numberW[16];
      toWide(number, numberW, 16);
      wideAppend(aside, numberW, nameBufferSize + 16);
      if (fileExistsW(aside)) continue;
      if (MoveFileW(sysW(name), sysW(aside))) MoveFileExW(sysW(aside), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      break;
    }
  }
}
