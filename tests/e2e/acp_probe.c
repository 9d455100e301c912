/* Prints the ANSI and OEM code pages a Windows program sees: the test run
   checks with it that its Japanese locale really gives code page 932. */
#include <stdio.h>
#include <windows.h>

int main(void) {
  printf("%u\n", (unsigned)GetACP());
  fprintf(stderr, "OEM code page %u\n", (unsigned)GetOEMCP());
  return 0;
}
