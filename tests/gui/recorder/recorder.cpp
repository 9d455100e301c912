// A windows-subsystem program for installers to start: appends what it saw
// to the file named by the environment variable ZYR_RECORD (UTF-8):
//   start <tick>
//   cmd <command line>
//   cwd <working folder>
//   sfxname <the variable sfxname>
//   seen <name>           one line per file in the working folder
//   dialog <state>        the module's start dialog (the window titled
//                         ZYR_RECORD_DIALOG, by default the module's own
//                         title): shown, hidden or none
//   end <tick>            after the pause that ZYR_RECORD_PAUSE asks (ms)
// The end line shows whether the starter waited for the program.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

static HANDLE out;

static void put(const char* label, const wchar_t* text) {
  char utf8[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  if (n <= 0) utf8[0] = 0;
  char line[8300];
  int len = snprintf(line, sizeof line, "%s %s\n", label, utf8);
  DWORD written;
  WriteFile(out, line, static_cast<DWORD>(len), &written, nullptr);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t path[1024], buffer[4096];
  if (!GetEnvironmentVariableW(L"ZYR_RECORD", path, 1024)) return 3;
  out = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 4;
  swprintf(buffer, 4096, L"%lu", GetTickCount());
  put("start", buffer);
  put("cmd", GetCommandLineW());
  GetCurrentDirectoryW(4096, buffer);
  put("cwd", buffer);
  if (!GetEnvironmentVariableW(L"sfxname", buffer, 4096)) buffer[0] = 0;
  put("sfxname", buffer);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(L"*", &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (found.cFileName[0] != '.') put("seen", found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  wchar_t title[256] = L"Brindle self-extracting archive";
  GetEnvironmentVariableW(L"ZYR_RECORD_DIALOG", title, 256);
  HWND dialog = FindWindowW(nullptr, title);
  put("dialog", !dialog ? L"none" : IsWindowVisible(dialog) ? L"shown" : L"hidden");
  wchar_t pause[32];
  if (GetEnvironmentVariableW(L"ZYR_RECORD_PAUSE", pause, 32)) Sleep(wcstoul(pause, nullptr, 10));
  swprintf(buffer, 4096, L"%lu", GetTickCount());
  put("end", buffer);
  CloseHandle(out);
  return 0;
}
