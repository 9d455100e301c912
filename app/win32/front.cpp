// The window side of the front-end seam: run state, the log in the rich edit
// pane, the progress bar, the message pump, the write-retry box and the
// user-interface part of a fatal stop.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include "app/messages.h"
#include "app/win32/actions.h"
#include "app/win32/app_state.h"
#include "app/win32/sfx_logic.h"

HWND retryBoxParent;

RunState frontRunState() { return app.runState; }
void frontSetRunState(RunState state) { app.runState = state; }

HWND textPane() { return app.mainDialog ? GetDlgItem(app.mainDialog, 103) : nullptr; }

static void applyFormat(HWND pane, CHARFORMATA* format) {
  SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(format));
}

static void caretToEnd(HWND pane) { SendMessageA(pane, EM_SETSEL, 100000000, 100000000); }

void frontAppendLine(bool isError, const char* text) {
  HWND pane = textPane();
  if (!pane) return;  // before the dialog exists nothing is shown
  if (!app.logStarted) {
    // The instructions give way to the log.
    app.mainView.destroyWindow();
    ShowWindow(pane, SW_SHOW);
    SendMessageA(pane, EM_SETSEL, 0, -1);
    SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    app.logStarted = true;
  }
  caretToEnd(pane);
  // The format is set before every line: after a line break the control
  // falls back to its default format.
  CHARFORMATA format;
  ZeroMemory(&format, sizeof format);
  format.cbSize = 60;
  SendMessageA(pane, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  if (isError) {
    format.dwEffects = (format.dwEffects | CFE_BOLD) & ~CFE_AUTOCOLOR;
    format.crTextColor = RGB(160, 0, 0);
    format.dwMask = CFM_BOLD | CFM_COLOR;
  }
  applyFormat(pane, &format);
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  caretToEnd(pane);
  if (isError) {
    format.dwEffects = (format.dwEffects | CFE_AUTOCOLOR) & ~CFE_BOLD;
    applyFormat(pane, &format);
  }
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void pumpOneMessage() {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void showProgress(uint64_t total, uint64_t done, uint64_t, uint64_t) {
  if (app.mainDialog)
    SendDlgItemMessageA(app.mainDialog, 104, PBM_SETPOS,
                        percent(static_cast<uint32_t>(done), static_cast<uint32_t>(total)), 0);
  pumpOneMessage();
}

bool askRetryWriteBox(const char* message) {
  DWORD lastError = GetLastError();
  int answer = MessageBoxA(retryBoxParent, message, text(msgError), MB_RETRYCANCEL | MB_ICONWARNING);
  SetLastError(lastError);
  return answer == IDRETRY;
}

void finishAfterFatalError() {
  app.finished = true;
  if (app.mainDialog) {
    SetDlgItemTextA(app.mainDialog, IDOK, text(msgClose));
    // Install was disabled for the work; a Close that cannot be pressed
    // would leave only the close box.
    enableControl(app.mainDialog, IDOK, true);
  }
  app.extracting = false;
  app.fatalStop = true;
  if (app.mainDialog) {
    ShowWindow(app.mainDialog, SW_SHOWNORMAL);
    if (app.scriptLength == 0 && !app.logStarted)
      SendMessageA(app.mainDialog, WM_COMMAND, IDOK, 0);
    while (app.runState != closed) {
      pumpOneMessage();
      // The queue is empty between user actions: wait for the next message
      // instead of spinning.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }
  if (app.tempMode) removeTempFolder();
}
