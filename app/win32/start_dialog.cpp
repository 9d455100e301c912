// The start dialog (picture, text pane, destination, progress, Install and
// Cancel), the licence dialog, the folder browser and path completion.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "app/error_reporter.h"
#include "app/messages.h"
#include "app/win32/actions.h"
#include "app/win32/app_state.h"
#include "app/win32/sfx_logic.h"
#include "extract/target_files.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"

void enableControl(HWND dialog, int id, bool enabled) {
  HWND item = GetDlgItem(dialog, id);
  if (item) EnableWindow(item, enabled);
}

// The function pointer is kept once found; until then each call looks again, since the shell may
// have loaded the DLL meanwhile.
void addPathCompletion(HWND field) {
  if (isNtFamily() < 5 || !field) return;
  typedef HRESULT(WINAPI * AutoComplete)(HWND, DWORD);
  static AutoComplete complete;
  if (!complete) {
    // Only when the shell has loaded it already: no extra DLL for this.
    HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
    if (shlwapi)
      complete = reinterpret_cast<AutoComplete>(reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
    if (!complete) return;
  }
  char className[16];
  GetClassNameA(field, className, sizeof className);
  // If the field is not an edit control itself, as with a combo box, its EDIT child gets the
  // completion.
  HWND edit = lstrcmpiA(className, "EDIT") == 0 ? field : FindWindowExA(field, nullptr, "EDIT", nullptr);
  if (edit) complete(edit, 0x10);
}

bool browseForFolder(HWND owner, const char* title, WChar* out) {
  wchar_t display[MAX_PATH], titleW[256];
  MultiByteToWideChar(CP_ACP, 0, title, -1, titleW, 256);
  titleW[255] = 0;
  BROWSEINFOW info;
  ZeroMemory(&info, sizeof info);
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = titleW;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST list = SHBrowseForFolderW(&info);
  if (!list) return false;
  wchar_t path[MAX_PATH];
  bool ok = SHGetPathFromIDListW(list, path) != FALSE;
  if (ok) wideCopy(out, reinterpret_cast<const WChar*>(path), 1024);
  CoTaskMemFree(list);
  return ok;
}

// Shows appBitmap at its own size in picture `id`, clipped to the control:
// the static control would otherwise grow to the bitmap and cover other
// controls of a dialog scaled down by its translation.
static void setPicture(HWND dialog, int id) {
  HWND picture = GetDlgItem(dialog, id);
  if (!app.appBitmap || !picture) return;
  RECT r;
  // The control's size is measured before the bitmap is set, because setting it can resize the
  // control; SetWindowPos then puts the old size back.
  GetWindowRect(picture, &r);
  SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(app.appBitmap));
  SetWindowPos(picture, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

// Replaces the placeholder 103 by the read-only rich edit pane; without the
// rich edit control the placeholder stays and serves as the pane.
static void createTextPane(HWND dialog) {
  HWND placeholder = GetDlgItem(dialog, 103);
  if (!placeholder) return;
  RECT r;
  GetWindowRect(placeholder, &r);
  // GetWindowRect gives screen coordinates, while a child window is placed in the client
  // coordinates of its parent.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  HWND pane = CreateWindowExA(0, "RichEdit", "",
                              WS_VISIBLE | WS_CHILD | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY |
                                  ES_MULTILINE | ES_AUTOVSCROLL,
                              r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(103)), app.instance, nullptr);
  if (!pane) return;
  // Placing the pane directly behind the placeholder gives it the same position in the tab order.
  // This has to happen before the placeholder is destroyed.
  SetWindowPos(pane, placeholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  DestroyWindow(placeholder);
  SendMessageA(pane, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SendMessageA(pane, EM_EXLIMITTEXT, 0, 4194304);
}

// The default instructions, shown in the HTML view over the text pane.
static void showInstructions(HWND dialog) {
  char html[1600] = "";
  for (int id = msgInstructions1; id <= msgInstructions6; id++) {
    size_t used = strlen(html);
    snprintf(html + used, sizeof html - used, " %s", text(id));
  }
  if (app.silentMode == 0) app.mainView.show(app.instance, GetDlgItem(dialog, 103), html);
}

static void initStartDialog(HWND dialog) {
  app.mainDialog = dialog;
  retryBoxParent = dialog;
  if (app.appIcon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app.appIcon));
  setPicture(dialog, 105);
  createTextPane(dialog);

  WChar folder[1024];
  currentFolderW(folder);
  SetDlgItemTextW(dialog, 101, sysW(folder));
  addPathCompletion(GetDlgItem(dialog, 101));

  app.logStarted = false;
  readSetupScript(app.moduleName, &app.script, &app.scriptLength);
  if (app.scriptLength > 0) runScriptPhase(phaseEarly, dialog);

  if (!app.logStarted) showInstructions(dialog);

  if (app.scriptLength > 0) {
    runScriptPhase(phaseDialogInit, dialog);
    if (app.pendingText) {
      if (app.silentMode == 0) app.mainView.show(app.instance, GetDlgItem(dialog, 103), app.pendingText);
      HeapFree(GetProcessHeap(), 0, app.pendingText);
      app.pendingText = nullptr;
    }
    if (app.silentMode != 1 &&
        DialogBoxParamW(app.instance, L"LICENSEDLG", dialog, licenseDialogProc, 0) == 0) {
      app.runState = cancelRequested;
      EndDialog(dialog, 1);
      return;
    }
    runScriptPhase(phaseAfterLicense, dialog);
  }

  if (app.silentMode == 2) enableControl(dialog, 101, false);
  if (app.tempMode) {
    enableControl(dialog, 102, false);
    enableControl(dialog, 101, false);
  }
  if (app.silentMode != 0 && app.runState == running) {
    if (app.silentMode == 1)
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    else
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  }
  if (app.fatalStop) SetDlgItemTextA(dialog, IDOK, text(msgClose));
}

static void finishWithErrors(HWND dialog) {
  // Makes the next press of OK close the dialog in install() instead of extracting again.
  app.finished = true;
  SetDlgItemTextA(dialog, IDOK, text(msgClose));
  // In silent mode 1 the dialog has not been shown yet: the log must be
  // readable behind the box.
  if (!IsWindowVisible(dialog)) ShowWindow(dialog, SW_SHOWNORMAL);
  int code = errorReporter.getCode();
  int message = code == codeCreate ? msgCannotCreateFiles : code == codeCrc ? msgCorruptFiles : msgErrorsSummary;
  MessageBoxA(dialog, text(message), text(msgError), MB_OK | MB_ICONWARNING);
}

static void install(HWND dialog) {
  WChar folder[1024];
  GetDlgItemTextW(dialog, 101, sysW(folder), 1024);
  if (app.finished) {
    if (app.fatalStop) app.runState = closed;
    EndDialog(dialog, 1);
    return;
  }
  if (app.fatalStop) {
    app.runState = closed;
  } else {
    flushLog();
    HWND pane = textPane();
    if (errorLines == 0 && pane) {
      SendMessageA(pane, EM_SETSEL, 0, -1);
      SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    if (pane) SetFocus(pane);

    bool isOurTemp = app.tempMode && compareNoCaseW(folder, app.tempFolder) == 0 && !fileExistsW(folder);
    createPath("", folder, false);
    if (!SetCurrentDirectoryW(sysW(folder))) {
      WChar message[1400], reason[300];
      toWide(text(msgNotAccessible), reason, 300);
      wideCopy(message, u"\"", 1400);
      wideAppend(message, folder, 1400);
      wideAppend(message, u"\"\n", 1400);
      wideAppend(message, reason, 1400);
      toWide(text(msgError), reason, 300);
      MessageBoxW(dialog, sysW(message), sysW(reason), MB_OK | MB_ICONWARNING);
      raiseError(codeWarning);
      errorLines++;
      EndDialog(dialog, 0);
      return;
    }
    if (isOurTemp) app.tempFolderCreated = true;
    saveDestination(folder);
    app.extracting = true;
    enableControl(dialog, 102, false);
    enableControl(dialog, 101, false);
    enableControl(dialog, IDOK, false);

    runScriptPhase(phaseInstallPressed, dialog);
    runScriptPhase(phaseBeforeExtraction, dialog);
    runExtraction(app.moduleName);
    flushLog();
    runScriptPhase(phaseAfterExtraction, dialog);

    enableControl(dialog, IDOK, true);
    app.extracting = false;
  }
  if (errorLines > 0) {
    finishWithErrors(dialog);
    return;
  }
  EndDialog(dialog, 1);
}

// During an extraction with error lines, this only requests cancellation and leaves the dialog
// open, so that install() can still reach finishWithErrors(). In the other cases the state becomes
// `closed` and the dialog ends with 0.
static void cancel(HWND dialog) {
  if (app.extracting) {
    app.runState = cancelRequested;
    if (errorLines > 0) return;
  }
  app.runState = closed;
  EndDialog(dialog, 0);
}

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogHook(dialog, message, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      initStartDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          install(dialog);
          return TRUE;
        case IDCANCEL:
          cancel(dialog);
          return TRUE;
        case 102: {
          WChar folder[1024];
          if (browseForFolder(dialog, text(msgSelectFolder), folder)) SetDlgItemTextW(dialog, 101, sysW(folder));
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  dialogHook(dialog, message, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG:
      setPicture(dialog, 102);
      runScriptPhase(phaseLicenseInit, dialog);
      if (app.licenseText) {
        app.licenseView.show(app.instance, GetDlgItem(dialog, 101), app.licenseText);
        HeapFree(GetProcessHeap(), 0, app.licenseText);
        app.licenseText = nullptr;
        // Focus on Accept, so that the text does not open fully selected.
        SetFocus(GetDlgItem(dialog, IDOK));
        return FALSE;
      }
      EndDialog(dialog, 1);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}
