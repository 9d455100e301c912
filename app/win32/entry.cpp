// Entry point of the module: the whole run, then the process ends with its
// exit code.
#include <windows.h>

#include "app/win32/app_state.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { ExitProcess(static_cast<UINT>(sfxMain())); }
