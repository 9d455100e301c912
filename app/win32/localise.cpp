// Localisation of every dialog as it opens: reading direction, scale entry,
// and the title and control texts translated by their keys.
#include <windows.h>

#include "app/messages.h"
#include "app/win32/app_state.h"
#include "app/win32/sfx_logic.h"

void detectDirection() {
  // A translator switches the direction with a dialog resource named "RTL"
  // or by translating "LTR" to "RTL".
  messageTable.detectDirection(FindResourceA(app.instance, "RTL", MAKEINTRESOURCEA(5)) != nullptr);
}

static void translateWindowText(HWND window, const char* dialogName, bool skipEmpty) {
  char buffer[1024];
  GetWindowTextA(window, buffer, sizeof buffer);
  // An empty text has the same key as the dialog's scale entry, so an empty control would
  // otherwise show the scale values as its text.
  if (skipEmpty && buffer[0] == 0) return;
  messageTable.translate(buffer, buffer, sizeof buffer, dialogName, 1);
  SetWindowTextA(window, buffer);
}

void dialogHook(HWND dialog, UINT message, const char* dialogName) {
  // A dialog gets WM_SETFONT before its controls are created, early enough for them to take on the
  // reading direction.
  if (message == WM_SETFONT) {
    if (messageTable.rightToLeft)
      SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | 0x00400000);
    return;
  }
  if (message != WM_INITDIALOG) return;

  char scale[256];
  // The scale is stored as the translation of the empty text under the dialog's name.
  messageTable.translate("", scale, sizeof scale, dialogName, 1);
  int widthPct, heightPct;
  parseScale(scale, &widthPct, &heightPct);
  bool scaled = widthPct != 100 || heightPct != 100;

  RECT outer, client;
  GetWindowRect(dialog, &outer);
  GetClientRect(dialog, &client);
  // Only the client area is scaled. With a client width of 300, a frame of 6 and 120 percent, the
  // new width is 360 + 6 = 366.
  int frameW = (outer.right - outer.left + 1) - client.right;
  int frameH = (outer.bottom - outer.top + 1) - client.bottom;
  if (scaled)
    SetWindowPos(dialog, nullptr, 0, 0, client.right * widthPct / 100 + frameW,
                 client.bottom * heightPct / 100 + frameH, SWP_NOMOVE | SWP_NOZORDER);

  translateWindowText(dialog, dialogName, false);
  // Without the bottom border, frameH is the distance from the window's top edge to its client
  // area, as the child positions need.
  frameH -= GetSystemMetrics(SM_CYDLGFRAME);

  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int i = 0; child && i < 512; i++) {
    translateWindowText(child, dialogName, true);
    if (scaled) {
      RECT item;
      GetWindowRect(child, &item);
      // Turns screen into client coordinates, then scales: item 150, outer 100, frameW 6 and 120
      // percent give 47 * 120 / 100 = 56. The old outer still serves, since the resize kept the
      // top left corner.
      int x = (item.left - outer.left - frameW / 2) * widthPct / 100;
      int y = (item.top - outer.top - frameH) * heightPct / 100;
      int w = (item.right - item.left + 1) * widthPct / 100;
      int h = (item.bottom - item.top + 1) * heightPct / 100;
      SetWindowPos(child, nullptr, x, y, w, h, SWP_NOZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}
