// Shows one of the module's prompts on its own, with the module's resources
// and dialog code, so that the GUI tests can drive and photograph it without
// an archive that needs it. Prints the answer on standard output.
//
//   sfxprompts password NAME
//   sfxprompts replace NAME SIZE DOSTIME
//   sfxprompts nextvol NAME
//   sfxprompts retry MESSAGE
//   sfxprompts license TEXT           (prints the dialog's result)
//   sfxprompts start INSTALLER TEXT [LICENSE]
//       the start dialog over INSTALLER's archive, with TEXT as the collected
//       "Text" and LICENSE as the licence, as the setup script would leave
//       them (INSTALLER's script must not set them itself); prints the
//       error lines and the run state when the dialog has closed
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frontend.h"
#include "app/messages.h"
#include "app/win32/app_state.h"

static char* heapCopy(const char* text) {
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: sfxprompts password|replace|nextvol|retry ARG...\n");
    return 2;
  }
  app.instance = GetModuleHandleA(nullptr);
  app.runState = running;
  InitCommonControls();
  CoInitialize(nullptr);
  const char* what = argv[1];
  if (strcmp(what, "password") == 0) {
    char out[128];
    bool ok = askPassword(1, argv[2], out, sizeof out);
    printf("ok=%d password=%s state=%d\n", ok ? 1 : 0, out, static_cast<int>(app.runState));
    if (ok) {
      // a second question is answered from the stored password
      char again[128];
      bool second = askPassword(1, argv[2], again, sizeof again);
      printf("again=%d password=%s\n", second ? 1 : 0, again);
    }
  } else if (strcmp(what, "replace") == 0 && argc >= 5) {
    char name[1024];
    strncpy(name, argv[2], sizeof name - 1);
    name[sizeof name - 1] = 0;
    for (int round = 0; round < 2; round++) {
      char answer[2] = {'-', 0};
      askReplace(answer, name, strtoull(argv[3], nullptr, 10), static_cast<uint32_t>(strtoul(argv[4], nullptr, 0)));
      printf("answer=%s name=%s state=%d\n", answer, name, static_cast<int>(app.runState));
      fflush(stdout);
    }
  } else if (strcmp(what, "nextvol") == 0) {
    char name[1024];
    strncpy(name, argv[2], sizeof name - 1);
    name[sizeof name - 1] = 0;
    bool ok = askNextVolume(name);
    printf("ok=%d name=%s\n", ok ? 1 : 0, name);
  } else if (strcmp(what, "license") == 0) {
    app.licenseText = heapCopy(argv[2]);
    app.licenseView.setUp();
    app.appBitmap = LoadBitmapA(app.instance, MAKEINTRESOURCEA(101));
    INT_PTR accepted = DialogBoxParamA(app.instance, "LICENSEDLG", nullptr, licenseDialogProc, 0);
    app.licenseView.tearDown();
    printf("license=%d\n", static_cast<int>(accepted));
  } else if (strcmp(what, "start") == 0 && argc >= 4) {
    LoadLibraryA("riched32.dll");
    strncpy(app.moduleName, argv[2], sizeof app.moduleName - 1);
    MultiByteToWideChar(CP_ACP, 0, app.moduleName, -1, app.moduleNameW, 1024);
    app.pendingText = heapCopy(argv[3]);
    if (argc >= 5) app.licenseText = heapCopy(argv[4]);
    app.appBitmap = LoadBitmapA(app.instance, MAKEINTRESOURCEA(101));
    app.mainView.setUp();
    app.licenseView.setUp();
    DialogBoxParamA(app.instance, "STARTDLG", nullptr, startDialogProc, 0);
    app.mainDialog = nullptr;
    app.mainView.tearDown();
    app.licenseView.tearDown();
    printf("errors=%d state=%d pending=%d license=%d\n", errorLines, static_cast<int>(app.runState),
           app.pendingText ? 1 : 0, app.licenseText ? 1 : 0);
  } else if (strcmp(what, "retry") == 0) {
    printf("retry=%d\n", askRetryWriteBox(argv[2]) ? 1 : 0);
  } else {
    return 2;
  }
  fflush(stdout);
  return 0;
}
