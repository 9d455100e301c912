// The HTML view where no browser control can be created (the test prefix
// disables it): the placeholder shows the plain form, the view keeps no
// window, repeated shows replace each other, and tear-down leaves OLE.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/win32/html_view.h"

namespace {

struct Pane {
  HWND parent, placeholder;
  Pane() {
    parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, GetModuleHandleA(nullptr),
                             nullptr);
    placeholder = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 10, 10, 300,
                                  200, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  ~Pane() { DestroyWindow(parent); }
  std::string text() const {
    char buffer[4096] = "";
    GetWindowTextA(placeholder, buffer, sizeof buffer);
    return buffer;
  }
  int viewWindows() const {
    int n = 0;
    for (HWND w = FindWindowExA(parent, nullptr, "ZyrHtmlClassName", nullptr); w;
         w = FindWindowExA(parent, w, "ZyrHtmlClassName", nullptr))
      n++;
    return n;
  }
};

}  // namespace

TEST(HtmlTextView, FallsBackToThePlaceholder) {
  Pane pane;
  ASSERT_TRUE(pane.placeholder);
  HtmlTextView view;
  view.setUp();
  EXPECT_FALSE(view.oleReady);
  const struct {
    const char* text;
    const char* plain;
  } cases[] = {
      {" <ul><li>Press <b>Install</b> button.</li><br><br> <li>Then wait.</lI></ul>",
       " Press Install button.\r\n\r\n Then wait."},
      {"Plain   text.\r\n\r\nSecond paragraph.", "Plain text.\r\nSecond paragraph."},
      {"<p>Licence &copy; 2026</p><p>No warranty.</p>", "Licence 2026\r\n\r\nNo warranty.\r\n\r\n"},
  };
  for (const auto& c : cases) {
    view.show(GetModuleHandleA(nullptr), pane.placeholder, c.text);
    EXPECT_EQ(pane.text(), c.plain);
    EXPECT_NE(GetWindowLongA(pane.placeholder, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_FALSE(view.loaded);
    EXPECT_EQ(view.window, nullptr);
    EXPECT_EQ(view.site, nullptr);
    EXPECT_EQ(view.browser, nullptr);
    EXPECT_EQ(pane.viewWindows(), 0);
  }
  EXPECT_TRUE(view.oleReady);
  EXPECT_EQ(view.instance, GetModuleHandleA(nullptr));

  WNDCLASSA info;
  ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "ZyrHtmlClassName", &info));
  EXPECT_EQ(info.style, static_cast<UINT>(CS_SAVEBITS | CS_OWNDC | CS_DBLCLKS));
  EXPECT_EQ(info.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));

  view.destroyWindow();  // nothing to destroy
  view.tearDown();
  EXPECT_FALSE(view.oleReady);
}

TEST(HtmlTextView, LongTextsReachThePlaceholderWhole) {
  Pane pane;
  HtmlTextView view;
  view.setUp();
  std::string text;
  for (int i = 0; i < 200; i++) text += "word&amp;  ";
  view.show(GetModuleHandleA(nullptr), pane.placeholder, text.c_str());
  std::string expected;
  // A plain text: its "&amp;" reads as an entity once it is HTML.
  for (int i = 0; i < 200; i++) expected += "word ";
  EXPECT_EQ(pane.text(), expected);
  view.tearDown();
}
