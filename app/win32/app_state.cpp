/*
 * Defines the zero-initialised shared state and a bounded string copy that tolerates overlap.
 */
#include "app/win32/app_state.h"

#include <cstring>

AppState app;

void copyText(char* out, const char* in, size_t size) {
  if (size == 0) return;
  size_t n = strlen(in);
  if (n >= size) n = size - 1;
  memmove(out, in, n);
  out[n] = 0;
}
