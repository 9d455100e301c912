// The remembered destination under HKEY_CURRENT_USER and the temp folder of
// temp mode.
#include <windows.h>

#include "app/win32/actions.h"
#include "app/win32/app_state.h"
#include "app/win32/script_grammar.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"

static const wchar_t destinationKey[] = L"Software\\Brindle SFX";

void saveDestination(const WChar* folder) {
  if (!app.savePath || !app.scriptPath[0]) return;
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, destinationKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  static WChar name[nameBufferSize];
  destinationValueName(app.scriptPath, name);
  RegSetValueExW(key, sysW(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                 static_cast<DWORD>((wideLength(folder) + 1) * sizeof(WChar)));
  RegCloseKey(key);
}

void recallDestination(WChar* path) {
  if (!app.savePath) return;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, destinationKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  static WChar name[nameBufferSize], value[nameBufferSize];
  destinationValueName(path, name);
  DWORD type = 0, size = (nameBufferSize - 1) * sizeof(WChar);
  if (RegQueryValueExW(key, sysW(name), nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    value[size / sizeof(WChar)] = 0;
    wideCopy(path, value, nameBufferSize);
  }
  RegCloseKey(key);
}

void chooseTempFolder(WChar* out) {
  static WChar temp[nameBufferSize];
  DWORD n = GetTempPathW(nameBufferSize - 32, sysW(temp));
  if (n == 0 || n >= nameBufferSize - 32) temp[0] = 0;
  for (unsigned i = 0;; i++) {
    char number[16];
    formatText(number, sizeof number, "ZyrSFX%u", i);
    WChar numberW[16];
    toWide(number, numberW, 16);
    wideCopy(out, temp, nameBufferSize);
    wideAppend(out, numberW, nameBufferSize);
    if (!fileExistsW(out)) return;
  }
}

void removeTempFolder() {
  // Only the folder that Install created in this run: never one that merely
  // has the name (another installer's, or the folder we were started in).
  if (app.keepTempFolder || !app.tempFolderCreated) return;
  app.tempFolderCreated = false;
  static WChar folder[nameBufferSize + 1], parent[nameBufferSize];
  wideCopy(folder, app.tempFolder, nameBufferSize);
  wideCopy(parent, folder, nameBufferSize);
  cutToFolderW(parent);
  // The process cannot remove its own current folder.
  SetCurrentDirectoryW(sysW(parent));
  deleteTree(folder);
}
