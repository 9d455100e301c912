// The window side of the front-end seam: run state, the log in the rich edit
// pane, the progress bar, the message pump, the write-retry box and the
// user-interface part of a fatal stop.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <cstring>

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

// Normal lines wait here and go into the pane together, at most every 50 ms
// (faster than the eye follows a scrolling log): each insertion costs the
// control a layout pass, which for small files took longer than writing
// them. Error lines, prompts and the end of the run write out what waits.
static const DWORD logInterval = 50;
static char pendingLines[16384];
static size_t pendingLength;
static DWORD lastLogWrite;

void flushLog() {
  if (pendingLength == 0) return;
  pendingLines[pendingLength] = 0;
  pendingLength = 0;
  lastLogWrite = GetTickCount();
  HWND pane = textPane();
  if (!pane) return;
  caretToEnd(pane);
  // A normal line is in the default format, which the control returns to
  // after every line break (an error line switches back before its break):
  // the lines and their breaks go in at once.
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pendingLines));
}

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
  if (!isError) {
    size_t length = static_cast<size_t>(lstrlenA(text));
    if (length > 4095) length = 4095;
    if (pendingLength + length + 3 > sizeof pendingLines) flushLog();
    memcpy(pendingLines + pendingLength, text, length);
    memcpy(pendingLines + pendingLength + length, "\r\n", 2);
    pendingLength += length + 2;
    if (GetTickCount() - lastLogWrite >= logInterval) flushLog();
    return;
  }
  flushLog();
  caretToEnd(pane);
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

static void dispatchOneMessage() {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The extraction calls this after every read, write and file; each look at
// the queue is a round trip to the window system that costs more than a
// small file's data, so the queue is looked at once per 10 ms at most,
// often enough for repaints and the Cancel button. Waiting log lines come
// out here too while one large file keeps new lines away.
void pumpOneMessage() {
  static DWORD lastLook;
  DWORD now = GetTickCount();
  if (now - lastLook < 10) return;
  lastLook = now;
  if (pendingLength != 0 && now - lastLogWrite >= logInterval) flushLog();
  dispatchOneMessage();
}

void showProgress(uint64_t total, uint64_t done, uint64_t, uint64_t) {
  // The bar moves a hundred times in a run but is reported after every
  // read; a message to it costs a trip through the window system, so only
  // a new position is sent.
  static int shown = -1;
  int position = percent(static_cast<uint32_t>(done), static_cast<uint32_t>(total));
  if (app.mainDialog && position != shown) {
    shown = position;
    SendDlgItemMessageA(app.mainDialog, 104, PBM_SETPOS, position, 0);
  }
  pumpOneMessage();
}

bool askRetryWriteBox(const char* message) {
  DWORD lastError = GetLastError();
  flushLog();
  int answer = MessageBoxA(retryBoxParent, message, text(msgError), MB_RETRYCANCEL | MB_ICONWARNING);
  SetLastError(lastError);
  return answer == IDRETRY;
}

void finishAfterFatalError() {
  flushLog();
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
      dispatchOneMessage();
      // The queue is empty between user actions: wait for the next message
      // instead of spinning.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }
  if (app.tempMode) removeTempFolder();
}
