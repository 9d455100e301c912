// Starting the programs of "Setup" and "Presetup" through the shell, and
// waiting for them.
#include <windows.h>
#include <shellapi.h>

#include "app/win32/actions.h"
#include "app/win32/app_state.h"
#include "app/win32/sfx_logic.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"

bool fileExistsW(const WChar* name) { return GetFileAttributesW(sysW(name)) != INVALID_FILE_ATTRIBUTES; }

static bool extensionIs(const WChar* name, const WChar* ext) {
  const WChar* dot = extensionW(name);
  return dot && compareNoCaseW(dot + 1, ext) == 0;
}

// Waits for the started program with the start dialog hidden; waiting
// messages are taken out of the queue unhandled, so that nothing of the
// dialog runs meanwhile.
static void waitFor(HANDLE process) {
  HWND dialog = app.mainDialog;
  bool hidden = dialog && IsWindowVisible(dialog);
  if (hidden) ShowWindow(dialog, SW_HIDE);
  WaitForInputIdle(process, 2000);
  while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
  }
  if (hidden) ShowWindow(dialog, SW_SHOWNORMAL);
}

void runProgram(WChar* command, bool waitAlways) {
  // The tail as the system gave it in wide form: an argument outside the
  // ANSI code page is passed on unchanged.
  const WChar* tail = app.switchTail[0] ? commandTailW(reinterpret_cast<const WChar*>(GetCommandLineW())) : nullptr;
  if (tail && tail[0]) {
    if (tail[0] != ' ') wideAppend(command, u" ", scriptLineSize);
    wideAppend(command, tail, scriptLineSize);
  }
  static WChar params[scriptLineSize], full[nameBufferSize], withExe[nameBufferSize];
  WChar* program = splitCommand(command, params, scriptLineSize);
  const WChar* file = program;
  bool found = fileExistsW(program);
  if (found && GetFullPathNameW(sysW(program), nameBufferSize, sysW(full), nullptr) - 1u < nameBufferSize - 1u)
    file = full;
  if (waitAlways && !found) {
    wideCopy(withExe, program, nameBufferSize);
    wideAppend(withExe, u".exe", nameBufferSize);
    if (!fileExistsW(withExe)) return;
  }

  SHELLEXECUTEINFOW info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = extensionIs(program, u"inf") ? L"Install" : nullptr;
  info.lpFile = sysW(file);
  info.lpParameters = params[0] ? sysW(params) : nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    // Once more as written, opening quote included, and with the shell's
    // own messages.
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = sysW(command);
    if (!ShellExecuteExW(&info)) return;
  }
  if (info.hProcess) {
    if (app.tempMode || waitAlways) waitFor(info.hProcess);
    CloseHandle(info.hProcess);
  }
  if (extensionIs(program, u"exe")) return;
  // Documents and scripts hand over to another program: give it time to
  // open them before the files may go away.
  Sleep(app.tempMode && !waitAlways ? 7000 : waitAlways ? 200 : 1000);
}
