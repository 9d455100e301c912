// The HTML view with a browser control that can be created. ctest runs this
// program with the control enabled; Wine here has no HTML engine, so the
// document never comes: the view hosts the control, waits its time-out,
// closes the control and falls back to the placeholder, leaking no site.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include "app/win32/browser_site.h"
#include "app/win32/html_view.h"

TEST(LiveBrowserControl, HostedClosedAndReleased) {
  OleInitialize(nullptr);
  CLSID id;
  IUnknown* probe = nullptr;
  if (FAILED(CLSIDFromProgID(L"Shell.Explorer", &id)) ||
      FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&probe)))) {
    OleUninitialize();
    GTEST_SKIP() << "no browser control here";
  }
  probe->Release();

  HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  HWND placeholder = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 10, 300, 200, parent,
                                     nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(placeholder);
  HtmlTextView view;
  view.setUp();
  view.show(GetModuleHandleA(nullptr), placeholder, "<p>Hello <b>there</b></p>");
  if (view.loaded) {
    // A real engine: the view covers the placeholder until it is destroyed.
    EXPECT_TRUE(IsWindowVisible(view.window));
    EXPECT_FALSE(IsWindowVisible(placeholder));
    EXPECT_EQ(BrowserSite::live, 1);
    view.destroyWindow();
  } else {
    char text[256] = "";
    GetWindowTextA(placeholder, text, sizeof text);
    EXPECT_STREQ(text, "Hello there\r\n\r\n");
    EXPECT_TRUE(IsWindowVisible(placeholder));
  }
  EXPECT_EQ(view.window, nullptr);
  EXPECT_EQ(view.site, nullptr);
  EXPECT_EQ(view.browser, nullptr);
  EXPECT_EQ(BrowserSite::live, 0);
  view.tearDown();
  DestroyWindow(parent);
  OleUninitialize();
}
