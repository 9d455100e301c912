// The process-wide state of the module, shared by its start-up, dialogs,
// prompts and the window side of the log.
#pragma once

#include <windows.h>

#include <cstddef>

#include "app/frontend.h"
#include "app/win32/html_view.h"
#include "app/win32/script_grammar.h"

struct AppState {
  char moduleName[1024];
  wchar_t moduleNameW[1024];
  char switchTail[1024];
  HINSTANCE instance;
  HICON appIcon;
  HBITMAP appBitmap;
  HWND mainDialog;
  HtmlTextView mainView;
  HtmlTextView licenseView;
  char* script;
  size_t scriptLength;
  RunState runState;
  bool extracting;
  bool finished;
  bool fatalStop;
  bool logStarted;
  int silentMode;
  bool silentSwitch;
  bool tempMode;
  bool keepTempFolder;
  bool savePath;
  char* pendingText;
  char* licenseText;
  // UTF-16, like every folder the script names: environment variables and
  // the registry may hold characters outside the ANSI code page.
  WChar scriptPath[1024];
  // The temp folder chosen in temp mode, and whether Install created it in
  // this run (only then is it removed).
  WChar tempFolder[1024];
  bool tempFolderCreated;
  bool replaceAll;
  bool skipAll;
  char password[128];
};

extern AppState app;

// Start-up and run flow.
int sfxMain();
void readSetupScript(const char* moduleName, char** script, size_t* scriptLength);
void runExtraction(const char* archiveName);
// Runs the setup script in `phase`; `window` is the dialog it acts on (or null).
void runScriptPhase(ScriptPhase phase, HWND window);

// Dialogs.
INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
bool browseForFolder(HWND owner, const char* title, WChar* out);
void enableControl(HWND dialog, int id, bool enabled);
void addPathCompletion(HWND field);
bool openFileDialog(HWND owner, const char* title, char* path, const char* ownName);
void formatNumber(unsigned value, char* out);

// Localisation: translation, scaling and reading direction of every dialog.
void detectDirection();
void dialogHook(HWND dialog, UINT message, const char* dialogName);

// The text pane (control 103 of the start dialog) and the parent of the
// write-retry box, which outlives mainDialog.
HWND textPane();
// Writes the log lines that wait for the pane (see front.cpp).
void flushLog();
extern HWND retryBoxParent;

// Copies at most size - 1 bytes and terminates.
void copyText(char* out, const char* in, size_t size);
