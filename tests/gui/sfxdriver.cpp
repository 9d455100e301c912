// GUI test driver: finds a top-level window of another process by its exact
// title and reads, sets or presses its controls. One command per run; the
// Python tests in this folder chain them.
//
//   sfxdriver wait TITLE [ms]           until a visible window has controls
//   sfxdriver gone TITLE [ms]           until no such window exists
//   sfxdriver text TITLE ID             prints the control text (ID 0: title)
//   sfxdriver set TITLE ID TEXT         WM_SETTEXT
//   sfxdriver click TITLE ID            posts the button's WM_COMMAND
//   sfxdriver enabled TITLE ID          prints 1 or 0
//   sfxdriver visible TITLE             prints 1 or 0
//   sfxdriver exstyle TITLE             prints the extended style in hex
//   sfxdriver dump TITLE                id, class, x, y, w, h, text of each child
//   sfxdriver client TITLE              prints the client size
//   sfxdriver charfmt TITLE ID LINE     bold flag and colour of a rich edit line
//   sfxdriver items TITLE ID            the items of a combo box, one a line (UTF-8)
//   sfxdriver list -                    every top-level window: handle, process,
//                                       visible, class, title (for diagnosis)
//   sfxdriver link - FILE               a shortcut read back through IShellLink:
//                                       target, arguments, folder, description,
//                                       icon, one a line (UTF-8)
//
// Exit code 0 on success, 1 when the window or control is missing; every
// such verdict is a line on standard error that starts with "sfxdriver:".
#include <windows.h>
#include <objbase.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char* wantedTitle;
static bool wantVisible;
static HWND found;

static BOOL CALLBACK matchWindow(HWND window, LPARAM) {
  // The stored caption, without a message: a busy window cannot stall the search.
  char title[512] = "";
  GetWindowTextA(window, title, sizeof title);
  if (strcmp(title, wantedTitle) != 0) return TRUE;
  if (wantVisible && !IsWindowVisible(window)) return TRUE;
  found = window;
  return FALSE;
}

static HWND findWindow(const char* title, bool visible) {
  wantedTitle = title;
  wantVisible = visible;
  found = nullptr;
  EnumWindows(matchWindow, 0);
  return found;
}

static HWND control(HWND window, int id) { return id == 0 ? window : GetDlgItem(window, id); }

static void printText(HWND item) {
  static char text[1 << 20];
  text[0] = 0;
  DWORD_PTR n = 0;
  SendMessageTimeoutA(item, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &n);
  fwrite(text, 1, strlen(text), stdout);
}

// The character format of a rich edit line, read through memory of the
// target process (the message carries a pointer).
static int charFormat(HWND edit, int line) {
  int start = static_cast<int>(SendMessageA(edit, EM_LINEINDEX, line, 0));
  if (start < 0) {
    fprintf(stderr, "sfxdriver: no line %d\n", line);
    return 1;
  }
  int length = static_cast<int>(SendMessageA(edit, EM_LINELENGTH, start, 0));
  DWORD pid = 0;
  GetWindowThreadProcessId(edit, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) {
    fprintf(stderr, "sfxdriver: cannot open process %lu\n", static_cast<unsigned long>(pid));
    return 1;
  }
  void* remote = VirtualAllocEx(process, nullptr, sizeof(CHARFORMATA), MEM_COMMIT, PAGE_READWRITE);
  CHARFORMATA format;
  ZeroMemory(&format, sizeof format);
  format.cbSize = sizeof format;
  WriteProcessMemory(process, remote, &format, sizeof format, nullptr);
  SendMessageA(edit, EM_SETSEL, start, start + length);
  SendMessageA(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(remote));
  ReadProcessMemory(process, remote, &format, sizeof format, nullptr);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  printf("bold=%d color=%06lx\n", (format.dwEffects & CFE_BOLD) ? 1 : 0,
         static_cast<unsigned long>(format.crTextColor & 0xFFFFFF));
  return 0;
}

static void dump(HWND window) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[64], text[256] = "";
    GetClassNameA(child, cls, sizeof cls);
    SendMessageTimeoutA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 500,
                        nullptr);
    for (char* p = text; *p; p++)
      if (*p == '\r' || *p == '\n' || *p == '\t') *p = ' ';
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    printf("%d\t%s\t%ld\t%ld\t%ld\t%ld\t%d\t%s\n", GetDlgCtrlID(child), cls, r.left, r.top, r.right - r.left,
           r.bottom - r.top, IsWindowVisible(child) ? 1 : 0, text);
  }
}

static void putUtf8(const wchar_t* text) {
  char utf8[4096];
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr) <= 0) utf8[0] = 0;
  printf("%s\n", utf8);
}

// The link file's name is taken from the wide command line: it may lie
// outside the ANSI code page.
static int readLink(const char* file) {
  wchar_t name[1024], text[1024];
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count < 4) return 2;
  lstrcpynW(name, args[3], 1024);
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  IPersistFile* persist = nullptr;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                       reinterpret_cast<void**>(&link)) != S_OK ||
      link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)) != S_OK ||
      persist->Load(name, STGM_READ) != S_OK) {
    fprintf(stderr, "sfxdriver: cannot load %s\n", file);
    return 1;
  }
  int icon = 0;
  // The target by its item list: the path text of the link file may be
  // narrow only.
  text[0] = 0;
  LPITEMIDLIST list = nullptr;
  if (link->GetIDList(&list) != S_OK || !list || !SHGetPathFromIDListW(list, text))
    link->GetPath(text, 1024, nullptr, SLGP_RAWPATH);
  if (list) CoTaskMemFree(list);
  putUtf8(text);
  text[0] = 0;
  link->GetArguments(text, 1024);
  putUtf8(text);
  text[0] = 0;
  link->GetWorkingDirectory(text, 1024);
  putUtf8(text);
  text[0] = 0;
  link->GetDescription(text, 1024);
  putUtf8(text);
  text[0] = 0;
  link->GetIconLocation(text, 1024, &icon);
  putUtf8(text);
  persist->Release();
  link->Release();
  return 0;
}

static BOOL CALLBACK listWindow(HWND window, LPARAM) {
  char title[256] = "", cls[64] = "";
  GetWindowTextA(window, title, sizeof title);
  GetClassNameA(window, cls, sizeof cls);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (title[0] || IsWindowVisible(window))
    printf("%p\t%lu\t%d\t%s\t%s\n", static_cast<void*>(window), static_cast<unsigned long>(pid),
           IsWindowVisible(window) ? 1 : 0, cls, title);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: sfxdriver COMMAND TITLE [ARGS]\n");
    return 2;
  }
  const char* command = argv[1];
  const char* title = argv[2];
  if (strcmp(command, "link") == 0 && argc > 3) {
    int rc = readLink(argv[3]);
    fflush(stdout);
    return rc;
  }
  if (strcmp(command, "list") == 0) {
    EnumWindows(listWindow, 0);
    fflush(stdout);
    return 0;
  }
  if (strcmp(command, "wait") == 0 || strcmp(command, "gone") == 0) {
    bool gone = command[0] == 'g';
    DWORD limit = argc > 3 ? strtoul(argv[3], nullptr, 10) : 10000;
    DWORD start = GetTickCount();
    for (;;) {
      HWND w = findWindow(title, !gone);
      // controls appear shortly after the window itself
      if (gone ? w == nullptr : (w && GetWindow(w, GW_CHILD))) return 0;
      if (GetTickCount() - start > limit) {
        fprintf(stderr, "sfxdriver: \"%s\" %s after %lu ms\n", title, gone ? "still there" : "not shown",
                static_cast<unsigned long>(limit));
        return 1;
      }
      Sleep(30);
    }
  }
  HWND window = findWindow(title, false);
  if (!window) {
    fprintf(stderr, "sfxdriver: no window \"%s\"\n", title);
    return 1;
  }
  int id = argc > 3 ? atoi(argv[3]) : 0;
  HWND item = control(window, id);
  if (!item) {
    fprintf(stderr, "sfxdriver: no control %d in \"%s\"\n", id, title);
    return 1;
  }
  if (strcmp(command, "text") == 0) {
    printText(item);
  } else if (strcmp(command, "set") == 0 && argc > 4) {
    SendMessageA(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
  } else if (strcmp(command, "click") == 0) {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(item));
  } else if (strcmp(command, "enabled") == 0) {
    printf("%d\n", IsWindowEnabled(item) ? 1 : 0);
  } else if (strcmp(command, "visible") == 0) {
    printf("%d\n", IsWindowVisible(window) ? 1 : 0);
  } else if (strcmp(command, "exstyle") == 0) {
    printf("%lx\n", static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)));
  } else if (strcmp(command, "dump") == 0) {
    dump(window);
  } else if (strcmp(command, "client") == 0) {
    RECT r;
    GetClientRect(window, &r);
    printf("%ld %ld\n", r.right, r.bottom);
  } else if (strcmp(command, "items") == 0) {
    int count = static_cast<int>(SendMessageW(item, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; i++) {
      wchar_t text[1024] = L"";
      if (SendMessageW(item, CB_GETLBTEXTLEN, i, 0) < 1024) SendMessageW(item, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      putUtf8(text);
    }
  } else if (strcmp(command, "charfmt") == 0 && argc > 4) {
    return charFormat(item, atoi(argv[4]));
  } else {
    fprintf(stderr, "sfxdriver: unknown command %s\n", command);
    return 2;
  }
  fflush(stdout);
  return 0;
}
