// Entry point and start-up of the self-extracting module.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>

#include "app/error_reporter.h"
#include "app/messages.h"
#include "app/win32/actions.h"
#include "app/win32/app_state.h"
#include "app/win32/sfx_logic.h"

static void initCommonControls() {
  InitCommonControls();
  HMODULE comctl = LoadLibraryA("COMCTL32.DLL");
  if (!comctl) return;
  typedef BOOL(WINAPI * InitEx)(const INITCOMMONCONTROLSEX*);
  // Looked up at run time, so the module still starts with a common controls library that lacks
  // this function.
  InitEx initEx = reinterpret_cast<InitEx>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
  if (initEx) {
    INITCOMMONCONTROLSEX icc;
    // The size of the structure's two DWORD fields.
    icc.dwSize = 8;
    icc.dwICC = 0x7FF;
    initEx(&icc);
  }
  FreeLibrary(comctl);
}

int sfxMain() {
  // The lead-byte table of the ANSI code page is built by the platform layer
  // on first use; the command line follows.
  app.runState = running;
  app.silentSwitch = parseSilentSwitch(GetCommandLineA(), app.switchTail, sizeof app.switchTail);
  if (app.silentSwitch) app.silentMode = 1;

  DWORD n = GetModuleFileNameA(nullptr, app.moduleName, sizeof app.moduleName);
  if (n >= sizeof app.moduleName) n = sizeof app.moduleName - 1;
  app.moduleName[n] = 0;
  DWORD nw = GetModuleFileNameW(nullptr, app.moduleNameW, 1024);
  if (nw >= 1024) nw = 1023;
  app.moduleNameW[nw] = 0;
  // The wide form keeps a path outside the ANSI code page for the programs
  // that the script starts and for %sfxname% in its values.
  SetEnvironmentVariableW(L"sfxname", app.moduleNameW);

  app.instance = GetModuleHandleA(nullptr);
  app.appIcon = LoadIconA(app.instance, MAKEINTRESOURCEA(100));
  app.appBitmap = LoadBitmapA(app.instance, MAKEINTRESOURCEA(101));

  HMODULE richEdit1 = LoadLibraryA("riched32.dll");
  HMODULE richEdit2 = LoadLibraryA("riched20.dll");
  initCommonControls();
  // The newer folder browser and the shell objects need COM on this thread.
  CoInitialize(nullptr);
  IMalloc* shellMalloc = nullptr;
  SHGetMalloc(&shellMalloc);

  messageTable.loadOverrides(app.moduleName, reinterpret_cast<const WChar*>(app.moduleNameW));
  detectDirection();
  app.mainView.setUp();
  app.licenseView.setUp();

  // A Unicode dialog: its destination field holds any folder name.
  DialogBoxParamW(app.instance, L"STARTDLG", nullptr, startDialogProc, 0);
  app.mainDialog = nullptr;

  if (app.runState == running && errorLines == 0) runScriptPhase(phaseAfterDialog, nullptr);

  app.mainView.tearDown();
  app.licenseView.tearDown();
  if (richEdit1) FreeLibrary(richEdit1);
  if (richEdit2) FreeLibrary(richEdit2);
  if (shellMalloc) shellMalloc->Release();
  if (app.tempMode) removeTempFolder();

  SecureZeroMemory(app.password, sizeof app.password);
  if (app.scriptLength > 0 && app.script) {
    HeapFree(GetProcessHeap(), 0, app.script);
    app.script = nullptr;
  }
  if (app.appIcon) DestroyIcon(app.appIcon);
  if (app.appBitmap) DeleteObject(app.appBitmap);

  if (errorReporter.getCode() == 0 && app.runState != running) raiseError(codeUserBreak);
  app.runState = closed;
  return errorReporter.getCode();
}
