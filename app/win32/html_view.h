// A text shown as HTML over a placeholder control: a child window of its own
// hosting the system's web browser control, with the document written from
// memory. Where the control cannot be used, the placeholder itself shows the
// text in plain form.
#pragma once

#include <windows.h>

class BrowserSite;
struct IWebBrowser2;

// The document that show() writes into the browser for `text`: "<html>",
// a UTF-8 charset declaration, the text (a text that starts with "<html>" is
// taken as the whole document), plain text turned into HTML, the whole
// converted to UTF-8 behind a byte-order mark. A zero-filled movable block of
// 6 x the text's length + 256 bytes; null without memory.
HGLOBAL buildHtmlDocument(const char* text);

struct HtmlTextView {
  HINSTANCE instance;
  HWND window;            // the view's own child window
  BrowserSite* site;      // hosts the control while the window lives
  IWebBrowser2* browser;
  const char* text;       // the caller's, during show()
  bool oleReady;
  bool loaded;

  // Clears every field.
  void setUp();
  // Destroys the window and uninitialises OLE when show() initialised it.
  void tearDown();
  // Shows `text` over `placeholder`, replacing what the view showed before.
  // Without a browser document the placeholder shows the plain form instead.
  void show(HINSTANCE module, HWND placeholder, const char* text);
  // Destroys the view's window, if there is one.
  void destroyWindow();
};
