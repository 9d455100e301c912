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

namespace {

std::string documentOf(const char* text) {
  HGLOBAL memory = buildHtmlDocument(text);
  if (!memory) return "(none)";
  EXPECT_EQ(GlobalSize(memory), 6 * strlen(text) + 256);
  const char* block = static_cast<const char*>(GlobalLock(memory));
  std::string result = block;
  // the rest of the block stays zero
  for (size_t i = result.size(); i < GlobalSize(memory); i++)
    if (block[i] != 0) {
      result += "(garbage after the document)";
      break;
    }
  GlobalUnlock(memory);
  GlobalFree(memory);
  return result;
}

const std::string kBom = "\xEF\xBB\xBF";
const std::string kHead =
    "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

}  // namespace

TEST(HtmlTextView, BuildsTheDocument) {
  // Markup stays as it is; a plain text gets the style block and its breaks.
  EXPECT_EQ(documentOf(" <ul><li>Press <b>Install</b></li></ul>"),
            kBom + kHead + " <ul><li>Press <b>Install</b></li></ul></html>");
  EXPECT_EQ(documentOf("Caf\xe9  au lait\r\n\r\nnext"),
            kBom + kStyle + kHead + "Caf\xc3\xa9 &nbsp;au lait<br>next</html>");
  EXPECT_EQ(documentOf(""), kBom + kStyle + kHead + "</html>");
  // A whole document after blanks, in any case: its own end is kept.
  EXPECT_EQ(documentOf(" \t<HTML><body><p>x</p></body></html>"), kBom + kHead + "<body><p>x</p></body></html>");
  std::string long_text(70000, '\x80');  // the euro sign: three bytes each in UTF-8
  EXPECT_EQ(documentOf(long_text.c_str()).size(), 3 + kStyle.size() + kHead.size() + 3 * 70000 + 7);
}
