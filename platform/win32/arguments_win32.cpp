#include "platform/arguments.h"

#include <windows.h>

#include "platform/small_array.h"

char** utf8Arguments(int argc, wchar_t** argvW) {
  char** argv = static_cast<char**>(memNeed((size_t(argc) + 1) * sizeof(char*)));
  argv[argc] = nullptr;
  for (int i = 0; i < argc; i++) {
    int n = WideCharToMultiByte(CP_UTF8, 0, argvW[i], -1, nullptr, 0, nullptr, nullptr);
    argv[i] = static_cast<char*>(memNeed(n > 0 ? size_t(n) : 1));
    if (n <= 0 || !WideCharToMultiByte(CP_UTF8, 0, argvW[i], -1, argv[i], n, nullptr, nullptr))
      argv[i][0] = 0;
  }
  return argv;
}
