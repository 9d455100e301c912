// The questions that can interrupt an extraction: password, replace (with
// rename) and next volume, each a modal dialog over the start dialog.
#include <windows.h>
#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "app/messages.h"
#include "app/win32/app_state.h"
#include "extract/target_files.h"
#include "platform/paths.h"

// ---- password ------------------------------------------------------------------

static INT_PTR CALLBACK passwordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "GETPASSWORD1");
  switch (message) {
    case WM_INITDIALOG:
      // lParam is the name pointer given to DialogBoxParamA; askPassword passes "" in place of a
      // null name.
      SetDlgItemTextA(dialog, 102, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        GetDlgItemTextA(dialog, 101, app.password, sizeof app.password);
        // The typed text leaves the control as soon as it has been taken.
        SetDlgItemTextA(dialog, 101, "");
        EndDialog(dialog, 1);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
      }
      return TRUE;
  }
  return FALSE;
}

bool askPassword(int, const char* name, char* out, size_t size) {
  if (size == 0) return false;
  if (app.password[0] == 0) {
    flushLog();
    INT_PTR result = DialogBoxParamA(app.instance, "GETPASSWORD1", app.mainDialog, passwordProc,
                                     reinterpret_cast<LPARAM>(name ? name : ""));
    if (result != 1) {
      out[0] = 0;
      app.runState = cancelRequested;
      return false;
    }
  }
  copyText(out, app.password, size);
  return out[0] != 0;
}

// ---- replace and rename --------------------------------------------------------

void formatNumber(unsigned value, char* out) {
  // The separator is looked up on the first call and kept. The second byte stays 0, which makes
  // this a terminated string for lpThousandSep; a failed or empty lookup falls back to a comma.
  static char thousands[2];
  if (!thousands[0]) {
    char sep[8] = "";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, sep, sizeof sep);
    thousands[0] = sep[0] ? sep[0] : ',';
  }
  char digits[16];
  // Unsigned: a size of 2 GB or more must not show as a negative number.
  snprintf(digits, sizeof digits, "%u", value);
  NUMBERFMTA format;
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = thousands;
  format.NegativeOrder = 1;
  // Without a leading zero the system formats 0 as nothing at all.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, out, 21) == 0 || out[0] == 0)
    copyText(out, digits, 21);
}

// Travels to replaceProc as a pointer in lParam. It lives on askReplace's stack, which is enough
// because the dialog is modal and ends before askReplace returns.
struct ReplaceQuestion {
  const char* name;
  uint32_t archivedSize;
  uint32_t archivedDosTime;
};

// Used for both the file on disk and the archived one, so that the two times read alike. A date or
// clock part that cannot be formatted stays empty.
static void formatTime(const SYSTEMTIME& time, char* out, size_t size) {
  char date[64] = "", clock[64] = "";
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock);
  snprintf(out, size, "%s %s %s", text(msgModifiedOn), date, clock);
}

static void formatSize(unsigned size, char* out, size_t room) {
  char number[24];
  formatNumber(size, number);
  snprintf(out, room, "%s %s", number, text(msgBytes));
}

// Fields 104 and 106 describe the file on disk, 105 and 107 the archived one. Both pictures, 102
// and 103, show the same icon handle, taken from the file on disk.
static void initReplaceDialog(HWND dialog, const ReplaceQuestion* q) {
  char name[1024];
  copyText(name, q->name, sizeof name);
  toBackslashes(name);
  SetDlgItemTextA(dialog, 101, name);

  SHFILEINFOA info;
  ZeroMemory(&info, sizeof info);
  SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON);
  if (info.hIcon) SendDlgItemMessageA(dialog, 102, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  // When the file cannot be found, only the name and the first icon have been set; the size and
  // time fields of both sides keep the template's text.
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);

  char line[256];
  FILETIME local;
  SYSTEMTIME time;
  // The file system reports UTC, so this time is converted to local time. The archived DOS time
  // below goes without that step, being taken as local already.
  FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &time);
  formatTime(time, line, sizeof line);
  SetDlgItemTextA(dialog, 106, line);
  bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!folder) {
    formatSize(found.nFileSizeLow, line, sizeof line);
    SetDlgItemTextA(dialog, 104, line);
  }
  if (info.hIcon) SendDlgItemMessageA(dialog, 103, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);

  FILETIME archived;
  // The high word holds the DOS date, the low word the time. A value that does not convert leaves
  // field 107 as it was.
  if (DosDateTimeToFileTime(HIWORD(q->archivedDosTime), LOWORD(q->archivedDosTime), &archived) &&
      FileTimeToSystemTime(&archived, &time)) {
    formatTime(time, line, sizeof line);
    SetDlgItemTextA(dialog, 107, line);
  }
  // The archived size is left out only when a folder is on disk and the archived size is 0. An
  // empty archived file facing an ordinary file still shows its 0.
  if (!(folder && q->archivedSize == 0)) {
    formatSize(q->archivedSize, line, sizeof line);
    SetDlgItemTextA(dialog, 105, line);
  }
}

static INT_PTR CALLBACK replaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "REPLACEFILEDLG");
  switch (message) {
    case WM_INITDIALOG:
      initReplaceDialog(dialog, reinterpret_cast<const ReplaceQuestion*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      // These numbers are the cases askReplace switches on: 1 yes, 2 no, 3 yes to all, 4 rename, 5
      // cancel, 6 no to all. 0 marks any other command, and the dialog stays open.
      int result = 0;
      switch (LOWORD(wParam)) {
        case 108: result = 1; break;
        case 109: result = 2; break;
        case 111: result = 3; break;
        case 110: result = 4; break;
        case 113:
        case IDCANCEL: result = 5; break;
        case 112: result = 6; break;
      }
      if (result) {
        // SHGetFileInfoA hands ownership of the icon to its caller. Pictures 102 and 103 share one
        // handle, so it is fetched from 102 alone and destroyed once.
        HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, 102, STM_GETICON, 0, 0));
        if (icon) DestroyIcon(icon);
        EndDialog(dialog, result);
      }
      return TRUE;
    }
  }
  return FALSE;
}

static INT_PTR CALLBACK renameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "RENAMEDLG");
  // lParam carries the buffer only in WM_INITDIALOG, so the pointer is kept here for the OK
  // command that comes later. This works for one such dialog at a time.
  static char* name;
  switch (message) {
    case WM_INITDIALOG:
      name = reinterpret_cast<char*>(lParam);
      SetDlgItemTextA(dialog, 101, name);
      SetDlgItemTextA(dialog, 102, name);
      // The new name is what the user types: start there, all selected.
      SetFocus(GetDlgItem(dialog, 102));
      SendDlgItemMessageA(dialog, 102, EM_SETSEL, 0, -1);
      // FALSE tells the system that the focus has been set; TRUE would move it to the first
      // control.
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        GetDlgItemTextA(dialog, 102, name, 80);
        EndDialog(dialog, 1);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
      }
      return TRUE;
  }
  return FALSE;
}

void askReplace(char* out, char* name, uint64_t archivedSize, uint32_t archivedDosTime) {
  ReplaceQuestion q = {name, static_cast<uint32_t>(archivedSize), archivedDosTime};
  for (;;) {
    INT_PTR result;
    if (app.replaceAll)
      result = 1;
    else if (app.skipAll)
      result = 2;
    else {
      flushLog();
      result = DialogBoxParamA(app.instance, "REPLACEFILEDLG", app.mainDialog, replaceProc,
                               reinterpret_cast<LPARAM>(&q));
    }
    switch (result) {
      case 3:
        app.replaceAll = true;
        // fall through
      case 1:
        out[0] = 'Y';
        clearAttributes(name, nullptr);
        return;
      case 6:
        app.skipAll = true;
        // fall through
      case 2:
        out[0] = 'N';
        return;
      case 5:
        app.runState = cancelRequested;
        out[0] = 'C';
        return;
      case 4: {
        char newName[1024];
        copyText(newName, name, sizeof newName);
        if (DialogBoxParamA(app.instance, "RENAMEDLG", app.mainDialog, renameProc,
                            reinterpret_cast<LPARAM>(newName)) == 1) {
          copyText(name, newName, 1024);
          out[0] = 'R';
          return;
        }
        continue;  // the replace question again
      }
      default:
        return;  // the dialog could not be shown: no answer
    }
  }
}

// ---- next volume ----------------------------------------------------------------

bool openFileDialog(HWND owner, const char* title, char* path, const char* ownName) {
  // The filter is a list of label and pattern pairs, each string ending in 0, with one more 0
  // closing the list. For ownName "a.r01" it starts with "a.r01" twice, followed by the all-files
  // label and "*".
  char filter[600];
  size_t used = 0;
  auto add = [&](const char* s) {
    size_t n = strlen(s);
    // The two extra bytes are the string's own terminator and the 0 that closes the list, so
    // filter[used] stays inside the array.
    if (used + n + 2 >= sizeof filter) return;
    memcpy(filter + used, s, n + 1);
    used += n + 1;
  };
  if (ownName && ownName[0]) {
    add(ownName);
    add(ownName);
  }
  add(text(msgAllFiles));
  add("*");
  filter[used] = 0;

  char folder[1024] = "";
  OPENFILENAMEA ofn;
  ZeroMemory(&ofn, sizeof ofn);
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  ofn.hwndOwner = owner;
  ofn.hInstance = app.instance;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = 1024;
  ofn.lpstrTitle = title;
  // A bare file name says nothing about where to start, so the current directory is offered. If
  // that cannot be read or does not fit, lpstrInitialDir stays null and the system chooses.
  if (namePart(path) == path) {
    DWORD n = GetCurrentDirectoryA(sizeof folder, folder);
    if (n > 0 && n < sizeof folder) ofn.lpstrInitialDir = folder;
  }
  // install() makes the destination the current directory, so browsing must not move it;
  // OFN_NOCHANGEDIR asks for that.
  ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  if (GetOpenFileNameA(&ofn)) return true;
  // A preset name the dialog rejects keeps it from opening, so it is tried once more with an empty
  // name. A plain cancel does not give this error and is not retried.
  if (CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    path[0] = 0;
    return GetOpenFileNameA(&ofn) != FALSE;
  }
  return false;
}

static INT_PTR CALLBACK nextVolumeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "ASKNEXTVOL");
  static char* name;
  switch (message) {
    case WM_INITDIALOG:
      name = reinterpret_cast<char*>(lParam);
      SetDlgItemTextA(dialog, 101, name);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          GetDlgItemTextA(dialog, 101, name, 1024);
          EndDialog(dialog, 1);
          break;
        case IDCANCEL:
          EndDialog(dialog, 0);
          break;
        case 102: {
          // Browsing works on copies: a cancelled file dialog leaves field 101 alone, and the
          // caller's buffer changes only on OK.
          char chosen[1024], own[1024];
          GetDlgItemTextA(dialog, 101, chosen, sizeof chosen);
          copyText(own, namePart(chosen), sizeof own);
          if (openFileDialog(dialog, text(msgNextVolume), chosen, own)) SetDlgItemTextA(dialog, 101, chosen);
          break;
        }
      }
      return TRUE;
  }
  return FALSE;
}

bool askNextVolume(char* name) {
  flushLog();
  return DialogBoxParamA(app.instance, "ASKNEXTVOL", app.mainDialog, nextVolumeProc,
                         reinterpret_cast<LPARAM>(name)) == 1;
}
