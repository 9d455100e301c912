// The OLE site of the HTML view, driven through its four faces as the
// browser control would: interface answers, reference counting down to the
// release of the control, the window and window context, the dispatch face,
// and every method's fixed result.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include "app/win32/browser_site.h"

namespace {

// Stands in for the browser control: counts its releases.
struct FakeControl : IUnknown {
  int releases = 0;
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(++releases), 1; }
};

HWND makeHost(int width, int height) {
  return CreateWindowExA(0, "STATIC", "", WS_POPUP, 10, 10, width, height, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

}  // namespace

TEST(BrowserSite, QueryInterfaceGivesEachFace) {
  BrowserSite* site = new BrowserSite(nullptr);
  const struct {
    const IID* iid;
    void* face;  // null: not offered
  } cases[] = {
      {&IID_IUnknown, static_cast<IOleClientSite*>(site)},
      {&IID_IOleClientSite, static_cast<IOleClientSite*>(site)},
      {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(site)},
      {&IID_IOleInPlaceFrame, static_cast<IOleInPlaceFrame*>(site)},
      {&IID_IDispatch, static_cast<IDispatch*>(site)},
      {&IID_IOleWindow, nullptr},
      {&IID_IOleInPlaceUIWindow, nullptr},
      {&IID_IOleObject, nullptr},
      {&IID_IStream, nullptr},
  };
  // The faces are distinct objects for the caller, in their declared order.
  EXPECT_LT(reinterpret_cast<char*>(static_cast<IOleClientSite*>(site)),
            reinterpret_cast<char*>(static_cast<IOleInPlaceSite*>(site)));
  EXPECT_LT(reinterpret_cast<char*>(static_cast<IOleInPlaceFrame*>(site)),
            reinterpret_cast<char*>(static_cast<IDispatch*>(site)));
  IUnknown* faces[] = {static_cast<IOleClientSite*>(site), static_cast<IOleInPlaceSite*>(site),
                       static_cast<IOleInPlaceFrame*>(site), static_cast<IDispatch*>(site)};
  for (IUnknown* face : faces) {
    for (const auto& c : cases) {
      void* out = reinterpret_cast<void*>(1);
      LONG before = site->refCount;
      HRESULT hr = face->QueryInterface(*c.iid, &out);
      if (c.face) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(out, c.face);
        EXPECT_EQ(site->refCount, before + 1);
        static_cast<IUnknown*>(out)->Release();
      } else {
        EXPECT_EQ(hr, E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(site->refCount, before);
      }
    }
    EXPECT_EQ(face->QueryInterface(IID_IOleClientSite, nullptr), E_POINTER);
  }
  EXPECT_EQ(site->refCount, 1);
  EXPECT_EQ(site->Release(), 0u);
}

TEST(BrowserSite, LastReleaseReleasesTheControl) {
  FakeControl control;
  int live = BrowserSite::live;
  BrowserSite* site = new BrowserSite(nullptr);
  EXPECT_EQ(site->refCount, 1);
  EXPECT_EQ(BrowserSite::live, live + 1);
  site->control = &control;
  IOleInPlaceSite* inPlace = static_cast<IOleInPlaceSite*>(site);
  IOleInPlaceFrame* frame = static_cast<IOleInPlaceFrame*>(site);
  IDispatch* dispatch = static_cast<IDispatch*>(site);
  EXPECT_EQ(inPlace->AddRef(), 2u);
  EXPECT_EQ(frame->AddRef(), 3u);
  EXPECT_EQ(dispatch->AddRef(), 4u);
  EXPECT_EQ(dispatch->Release(), 3u);
  EXPECT_EQ(frame->Release(), 2u);
  EXPECT_EQ(inPlace->Release(), 1u);
  EXPECT_EQ(control.releases, 0);
  EXPECT_EQ(static_cast<IOleClientSite*>(site)->Release(), 0u);
  EXPECT_EQ(control.releases, 1);
  EXPECT_EQ(BrowserSite::live, live);  // freed
}

TEST(BrowserSite, GetWindowWhileTheHostLives) {
  HWND host = makeHost(200, 100);
  ASSERT_TRUE(host);
  BrowserSite* site = new BrowserSite(host);
  IOleInPlaceSite* inPlace = site;
  IOleInPlaceFrame* frame = site;
  for (IOleWindow* face : {static_cast<IOleWindow*>(inPlace), static_cast<IOleWindow*>(frame)}) {
    HWND out = nullptr;
    EXPECT_EQ(face->GetWindow(&out), S_OK);
    EXPECT_EQ(out, host);
    EXPECT_EQ(face->ContextSensitiveHelp(TRUE), E_NOTIMPL);
  }
  DestroyWindow(host);
  for (IOleWindow* face : {static_cast<IOleWindow*>(inPlace), static_cast<IOleWindow*>(frame)}) {
    HWND out = reinterpret_cast<HWND>(7);
    EXPECT_EQ(face->GetWindow(&out), S_FALSE);
    EXPECT_EQ(out, reinterpret_cast<HWND>(7));  // nothing returned
  }
  site->Release();
}

TEST(BrowserSite, WindowContext) {
  HWND host = makeHost(240, 130);
  ASSERT_TRUE(host);
  RECT client;
  GetClientRect(host, &client);
  BrowserSite* site = new BrowserSite(host);
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  RECT position = {9, 9, 9, 9}, clip = {9, 9, 9, 9};
  OLEINPLACEFRAMEINFO info;
  memset(&info, 0x55, sizeof info);
  EXPECT_EQ(site->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, static_cast<IOleInPlaceFrame*>(site));
  EXPECT_EQ(site->refCount, 2);  // the frame is referenced once more
  EXPECT_EQ(document, nullptr);
  const RECT expected = {0, 0, client.right, client.bottom};
  EXPECT_EQ(client.right, 240);
  EXPECT_EQ(client.bottom, 130);
  EXPECT_TRUE(EqualRect(&position, &expected));
  EXPECT_TRUE(EqualRect(&clip, &expected));
  EXPECT_EQ(info.cb, sizeof(OLEINPLACEFRAMEINFO));
  EXPECT_FALSE(info.fMDIApp);
  EXPECT_EQ(info.hwndFrame, host);
  EXPECT_EQ(info.haccel, nullptr);
  EXPECT_EQ(info.cAccelEntries, 0u);
  frame->Release();
  site->Release();
  DestroyWindow(host);
}

TEST(BrowserSite, DispatchHasNoMembers) {
  BrowserSite* site = new BrowserSite(nullptr);
  IDispatch* dispatch = site;
  OLECHAR a[] = L"Navigate", b[] = L"x", c[] = L"";
  LPOLESTR names[] = {a, b, c};
  DISPID ids[4] = {7, 7, 7, 7};
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], -1);
  EXPECT_EQ(ids[1], -1);
  EXPECT_EQ(ids[2], -1);
  EXPECT_EQ(ids[3], 7);  // only the names asked for
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 0, 0, ids), DISP_E_UNKNOWNNAME);
  UINT count = 5;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  DISPPARAMS params = {};
  EXPECT_EQ(dispatch->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  site->Release();
}

TEST(BrowserSite, FixedResults) {
  BrowserSite* site = new BrowserSite(nullptr);
  IOleClientSite* client = site;
  IOleInPlaceSite* inPlace = site;
  IOleInPlaceFrame* frame = site;
  IMoniker* moniker = nullptr;
  IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
  RECT r = {0, 0, 1, 1};
  BORDERWIDTHS widths = {};
  OLEMENUGROUPWIDTHS groups = {};
  MSG msg = {};
  SIZE extent = {1, 1};
  const struct {
    const char* name;
    HRESULT result, expected;
  } cases[] = {
      {"SaveObject", client->SaveObject(), E_NOTIMPL},
      {"GetMoniker", client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_OBJFULL, &moniker), E_NOTIMPL},
      {"GetContainer", client->GetContainer(&container), E_NOINTERFACE},
      {"ShowObject", client->ShowObject(), S_OK},
      {"OnShowWindow", client->OnShowWindow(TRUE), S_OK},
      {"RequestNewObjectLayout", client->RequestNewObjectLayout(), E_NOTIMPL},
      {"CanInPlaceActivate", inPlace->CanInPlaceActivate(), S_OK},
      {"OnInPlaceActivate", inPlace->OnInPlaceActivate(), S_OK},
      {"OnUIActivate", inPlace->OnUIActivate(), S_OK},
      {"Scroll", inPlace->Scroll(extent), E_NOTIMPL},
      {"OnUIDeactivate", inPlace->OnUIDeactivate(FALSE), E_NOTIMPL},
      {"OnInPlaceDeactivate", inPlace->OnInPlaceDeactivate(), S_OK},
      {"DiscardUndoState", inPlace->DiscardUndoState(), E_NOTIMPL},
      {"DeactivateAndUndo", inPlace->DeactivateAndUndo(), E_NOTIMPL},
      {"OnPosRectChange", inPlace->OnPosRectChange(&r), S_OK},
      {"GetBorder", frame->GetBorder(&r), E_NOTIMPL},
      {"RequestBorderSpace", frame->RequestBorderSpace(&widths), E_NOTIMPL},
      {"SetBorderSpace", frame->SetBorderSpace(&widths), E_NOTIMPL},
      {"SetActiveObject", frame->SetActiveObject(nullptr, nullptr), E_NOTIMPL},
      {"InsertMenus", frame->InsertMenus(nullptr, &groups), E_NOTIMPL},
      {"SetMenu", frame->SetMenu(nullptr, nullptr, nullptr), E_NOTIMPL},
      {"RemoveMenus", frame->RemoveMenus(nullptr), E_NOTIMPL},
      {"SetStatusText", frame->SetStatusText(L"status"), S_OK},
      {"EnableModeless", frame->EnableModeless(TRUE), E_NOTIMPL},
      {"TranslateAccelerator", frame->TranslateAccelerator(&msg, 0), S_OK},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  EXPECT_EQ(container, nullptr);
  EXPECT_EQ(site->refCount, 1);
  site->Release();
}
