#include "app/win32/html_view.h"

#include <windows.h>
#include <commctrl.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstring>
#include <new>

#include "app/frontend.h"
#include "app/html_text.h"
#include "app/win32/browser_site.h"
#include "platform/paths.h"

namespace {

const char kClassName[] = "ZyrHtmlClassName";
const char kCharsetHead[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
const char kCharsetTail[] = "utf-8\"></head>";
const DWORD kDocumentWaitMs = 10000;

// Appends `s` to the text in `block` (room for `size` bytes), cut to fit.
void append(char* block, size_t size, const char* s) {
  size_t used = strlen(block);
  size_t n = strlen(s);
  if (used + n >= size) n = size - 1 - used;
  memcpy(block + used, s, n);
  block[used + n] = 0;
}

// Windows 95 before OSR2 (build 1998) has no UTF-8 conversion.
bool systemHasUtf8() {
  if (isNtFamily() != 0) return true;
  OSVERSIONINFOA info;
  ZeroMemory(&info, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return true;
#pragma GCC diagnostic pop
  return info.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS || LOWORD(info.dwBuildNumber) >= 1998;
}

// The block's ANSI text as UTF-8 behind a byte-order mark, in place; false
// (block unchanged) when a conversion fails or the result does not fit.
bool convertToUtf8(char* block, size_t size) {
  int units = MultiByteToWideChar(CP_ACP, 0, block, -1, nullptr, 0);
  if (units <= 0) return false;
  WCHAR* wide = new (std::nothrow) WCHAR[units];
  if (!wide) return false;
  bool ok = false;
  if (MultiByteToWideChar(CP_ACP, 0, block, -1, wide, units) == units) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes > 0 && static_cast<size_t>(bytes) + 3 <= size &&
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, block + 3, bytes, nullptr, nullptr) == bytes) {
      block[0] = '\xEF';
      block[1] = '\xBB';
      block[2] = '\xBF';
      ok = true;
    }
  }
  delete[] wide;
  return ok;
}

}  // namespace

HGLOBAL buildHtmlDocument(const char* text) {
  bool isHtml = looksLikeHtml(text);
  size_t size = htmlBufferSize(strlen(text));
  if (size == 0) return nullptr;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!memory) return nullptr;
  char* block = static_cast<char*>(GlobalLock(memory));
  if (!block) {
    GlobalFree(memory);
    return nullptr;
  }
  bool utf8 = systemHasUtf8();
  append(block, size, "<html>");
  size_t charset = 0;
  if (utf8) {
    append(block, size, kCharsetHead);
    charset = strlen(block);
    append(block, size, kCharsetTail);
  }
  // A text that is a whole document brings its own end.
  const char* start = text;
  while (*start == ' ' || *start == '\t') start++;
  if (_strnicmp(start, "<html>", 6) == 0) {
    append(block, size, start + 6);
  } else {
    append(block, size, text);
    append(block, size, "</html>");
  }
  if (!isHtml) textToHtml(block, size);
  // Without UTF-8 the declaration must not claim it: "_tf-8" is no charset.
  if (utf8 && !convertToUtf8(block, size)) block[charset] = '_';
  GlobalUnlock(memory);
  return memory;
}

namespace {

// Asks the browser for its document until it has one, pumping messages
// meanwhile; gives up after the wait, or when a pumped message destroyed the
// view's window (and with it the browser).
IDispatch* waitForDocument(HtmlTextView* view) {
  DWORD start = GetTickCount();
  while (view->browser) {
    IDispatch* document = nullptr;
    if (SUCCEEDED(view->browser->get_Document(&document)) && document) return document;
    if (GetTickCount() - start > kDocumentWaitMs) break;
    MSG msg;
    // Every waiting message is handled at once: the extraction's pump
    // looks at the queue only now and then.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return nullptr;
}

void loadDocument(HtmlTextView* view) {
  BSTR blank = SysAllocString(L"about:blank");
  if (blank) {
    VARIANT empty;
    VariantInit(&empty);
    view->browser->Navigate(blank, &empty, &empty, &empty, &empty);
    SysFreeString(blank);
  }
  HGLOBAL memory = buildHtmlDocument(view->text);
  if (!memory) return;
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream)) || !stream) {
    GlobalFree(memory);
    return;
  }
  IDispatch* document = waitForDocument(view);
  if (document) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(document->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) &&
        persist) {
      persist->InitNew();
      view->loaded = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  stream->Release();
}

void embedBrowser(HtmlTextView* view, HWND window) {
  uint32_t major = isNtFamily();
  if (major >= 1 && major <= 4) return;
  view->window = window;
  BrowserSite* site = new (std::nothrow) BrowserSite(window);
  if (!site) return;
  view->site = site;
  CLSID id;
  if (FAILED(CLSIDFromProgID(L"Shell.Explorer", &id)) ||
      FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&site->control))) ||
      !site->control) {
    site->control = nullptr;
    return;
  }
  IOleClientSite* clientSite = static_cast<IOleClientSite*>(site);
  IOleObject* object = nullptr;
  if (FAILED(site->control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))) || !object) return;
  object->SetClientSite(clientSite);
  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(site->control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) &&
      persist) {
    persist->InitNew();
    persist->Release();
  }
  object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, window, &site->rect);
  object->DoVerb(OLEIVERB_SHOW, nullptr, clientSite, 0, window, &site->rect);
  object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, clientSite, 0, window, &site->rect);
  object->Release();
  if (FAILED(site->control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&view->browser))) ||
      !view->browser) {
    view->browser = nullptr;
    return;
  }
  view->browser->put_Offline(1);
  loadDocument(view);
}

void closeControl(BrowserSite* site) {
  if (!site->control) return;
  IOleObject* object = nullptr;
  if (SUCCEEDED(site->control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))) && object) {
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    object->Release();
  }
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(site->control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))) &&
      inPlace) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  site->control->Release();
  site->control = nullptr;
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrA(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
  HtmlTextView* view = reinterpret_cast<HtmlTextView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (view) {
    switch (message) {
      case WM_CREATE:
        embedBrowser(view, window);
        break;
      case WM_DESTROY:
        if (view->browser) view->browser->Release();
        view->browser = nullptr;
        if (view->site) {
          closeControl(view->site);
          view->site->Release();
          view->site = nullptr;
        }
        break;
      case WM_NCDESTROY:
        // Also when the dialog takes its children along.
        if (view->window == window) view->window = nullptr;
        break;
      case WM_SIZE:
        if (view->site && view->site->control) {
          RECT& r = view->site->rect;
          SetRect(&r, 0, 0, LOWORD(lParam), HIWORD(lParam));
          IOleInPlaceObject* inPlace = nullptr;
          if (SUCCEEDED(view->site->control->QueryInterface(IID_IOleInPlaceObject,
                                                            reinterpret_cast<void**>(&inPlace))) &&
              inPlace) {
            inPlace->SetObjectRects(&r, &r);
            inPlace->Release();
          }
        }
        break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The placeholder shows the text in plain form.
void showPlain(HWND placeholder, const char* text) {
  size_t size = htmlBufferSize(strlen(text));
  char* buffer = size ? new (std::nothrow) char[size] : nullptr;
  if (!buffer) return;
  memcpy(buffer, text, strlen(text) + 1);
  if (!looksLikeHtml(buffer)) textToHtml(buffer, size);
  char* plain = htmlToText(buffer);
  delete[] buffer;
  if (!plain) return;
  SetWindowTextA(placeholder, plain);
  delete[] plain;
}

}  // namespace

void HtmlTextView::setUp() {
  instance = nullptr;
  window = nullptr;
  site = nullptr;
  browser = nullptr;
  text = nullptr;
  oleReady = false;
  loaded = false;
}

void HtmlTextView::tearDown() {
  destroyWindow();
  if (oleReady) OleUninitialize();
  oleReady = false;
}

void HtmlTextView::destroyWindow() {
  if (window) DestroyWindow(window);
  window = nullptr;
}

void HtmlTextView::show(HINSTANCE module, HWND placeholder, const char* shown) {
  if (!placeholder || !shown) return;
  if (!oleReady) {
    OleInitialize(nullptr);
    InitCommonControls();
    oleReady = true;
  }
  loaded = false;
  ShowWindow(placeholder, SW_HIDE);
  WNDCLASSA windowClass;
  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.style = CS_SAVEBITS | CS_OWNDC | CS_DBLCLKS;
  windowClass.lpfnWndProc = viewProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);  // fails harmlessly when registered already
  instance = module;
  text = shown;

  HWND parent = GetParent(placeholder);
  RECT r;
  GetWindowRect(placeholder, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  destroyWindow();
  HWND created = CreateWindowExA(0, kClassName, "", WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                                 r.bottom - r.top, parent, nullptr, module, this);
  if (created && IsWindow(created)) {
    window = created;
    ShowWindow(created, SW_SHOW);
    UpdateWindow(created);
  }
  if (!loaded) {
    destroyWindow();
    ShowWindow(placeholder, SW_SHOW);
    showPlain(placeholder, shown);
  }
  text = nullptr;  // the caller's again
}
