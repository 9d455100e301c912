// "Shortcut": shell links in the programs menu, start menu, startup folder
// or on the desktop, written through the shell link object.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "app/win32/actions.h"
#include "app/win32/script_grammar.h"
#include "extract/target_files.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"

bool specialFolder(int id, WChar* out) {
  out[0] = 0;
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, id, &list) != S_OK || !list) return false;
  // The shell's buffer is MAX_PATH long; ours is larger.
  bool ok = SHGetPathFromIDListW(list, sysW(out)) != FALSE;
  CoTaskMemFree(list);
  if (!ok) out[0] = 0;
  return ok;
}

bool createLink(const WChar* target, const WChar* linkPath, const WChar* description, const WChar* arguments,
                const WChar* icon) {
  HRESULT init = CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  bool saved = false;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                       reinterpret_cast<void**>(&link)) == S_OK) {
    link->SetPath(sysW(target));
    if (description) link->SetDescription(sysW(description));
    if (icon) link->SetIconLocation(sysW(icon), 0);
    if (arguments) link->SetArguments(sysW(arguments));
    static WChar folder[nameBufferSize];
    wideCopy(folder, target, nameBufferSize);
    cutToFolderW(folder);
    if (folder[0]) link->SetWorkingDirectory(sysW(folder));
    IPersistFile* file = nullptr;
    if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK) {
      saved = file->Save(sysW(linkPath), TRUE) == S_OK;
      file->Release();
    }
    link->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return saved;
}

static bool exists(const WChar* name) { return fileExistsW(name); }

static void appendSeparator(WChar* path) {
  size_t n = wideLength(path);
  if (n && path[n - 1] != '\\') wideAppend(path, u"\\", nameBufferSize);
}

void createShortcut(const WChar* p1, const WChar* p2, const WChar* p3, const WChar* p4, const WChar* p5,
                    const WChar* p6) {
  // The link must stay inside the chosen shell folder.
  if ((p3[0] && !staysInside(p3)) || (p5[0] && !staysInside(p5))) return;
  WChar place = p1[0] >= 'a' && p1[0] <= 'z' ? static_cast<WChar>(p1[0] - 'a' + 'A') : p1[0];
  int id = place == 'P' ? CSIDL_PROGRAMS : place == 'S' ? CSIDL_STARTMENU : place == 'T' ? CSIDL_STARTUP
                                                                                       : CSIDL_DESKTOPDIRECTORY;
  static WChar target[nameBufferSize], arguments[nameBufferSize], full[nameBufferSize];
  static WChar linkPath[nameBufferSize], folder[nameBufferSize];
  splitShortcutTarget(p2, target, arguments, exists);
  DWORD n = GetFullPathNameW(sysW(target), nameBufferSize, sysW(full), nullptr);
  if (n == 0 || n >= nameBufferSize) wideCopy(full, target, nameBufferSize);

  if (!specialFolder(id, linkPath)) return;
  appendSeparator(linkPath);
  if (p3[0]) {
    wideAppend(linkPath, p3, nameBufferSize);
    appendSeparator(linkPath);
  }
  wideCopy(folder, linkPath, nameBufferSize);
  wideAppend(linkPath, namePartW(p5[0] ? p5 : target), nameBufferSize);
  const WChar* dot = extensionW(linkPath);
  if (!dot || compareNoCaseW(dot, u".lnk") != 0) wideAppend(linkPath, u".lnk", nameBufferSize);

  createPath("", linkPath, true);
  createLink(full, linkPath, p4[0] ? p4 : nullptr, arguments[0] ? arguments : nullptr, p6[0] ? p6 : nullptr);
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, folder, nullptr);
}
