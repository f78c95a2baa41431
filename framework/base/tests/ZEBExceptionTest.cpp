/*
 * Follows a failure through the framework: an HRESULT becomes a CZEBException with texts, the
 * exception is turned back into an HRESULT plus COM error information, and its texts are put into
 * a message box. Widget reports the error, SaveThroughWrapper throws it on, and Component turns it
 * back at its COM methods. The thread's error information is state shared by these tests, so they
 * clear it where a leftover could change a later result. The sink tests at the end cover a list of
 * error objects with a read position, including pushes from several threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/base/comext/AtlExtErrorInfo.h"
#include "framework/base/comext/Message.h"
#include "framework/base/comext/ZEBErrorInfoSinkImpl.h"
#include "framework/base/comext/ZEBException.h"
#include "platform/com/Com.h"
#include "platform/win/TestAnswers.h"

namespace {

// The two codes, 0x80040400 and 0x800403FF, sit on either side of the limit: from 0x400 up an
// interface-defined code takes its texts from the error information, below it from the system.
const HRESULT kItfError = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x400);
const HRESULT kItfLow = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x3FF);

CZEBException Catch(HRESULT hr, IUnknown* object = nullptr, const GUID* iid = nullptr) {
  try {
    ThrowZEBException(hr, object, iid);
  } catch (const CZEBException& e) {
    return e;
  }
  // ADD_FAILURE records the failure and carries on; FAIL would not compile here, because it
  // returns without a value.
  ADD_FAILURE() << "nothing thrown";
  return CZEBException();
}

// An interface whose method fails with its own error, and an object that says whether it supports
// error information.
struct IWidget : IUnknown {
  virtual HRESULT Save() = 0;
};
KRV_INTERFACE_IID(IWidget, "5A1E0C11-3D2B-4E7A-9B1F-2C3D4E5F6A7B")

class Widget : public platform::ObjectRoot, public IWidget, public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(Widget)
  COM_INTERFACE_ENTRY(IWidget)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()
  bool supports = true;
  // Vouches for IWidget only, and only while the switch is on. S_FALSE is the answer for "not
  // supported", so callers have to compare with S_OK rather than use SUCCEEDED.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return supports && iid == IID_IWidget ? S_OK : S_FALSE; }
  HRESULT Save() override { return platform::ReportError(kItfError, "KRV.Widget.4.5", "disk full", IID_IWidget); }
};

// A wrapper in the framework's style: a failed call becomes the framework exception.
void SaveThroughWrapper(IWidget* widget) {
  const HRESULT hr = widget->Save();
  // The object and the interface id go along so that the throwing function can ask the object
  // whether the error information may be used.
  if (FAILED(hr)) ThrowZEBException(hr, widget, &IID_IWidget);
}

// A component whose COM method fails through the framework helpers.
struct IComponent : IUnknown {
  virtual HRESULT Store(IWidget* widget) = 0;
  virtual HRESULT Check(LONG value) = 0;
};
KRV_INTERFACE_IID(IComponent, "5A1E0C11-3D2B-4E7A-9B1F-2C3D4E5F6A7C")

class Component : public platform::ObjectRoot, public IComponent {
 public:
  BEGIN_COM_MAP(Component)
  COM_INTERFACE_ENTRY(IComponent)
  END_COM_MAP()
  HRESULT Store(IWidget* widget) override {
    // The guard keeps the exception from crossing the COM boundary and returns its code instead.
    // The name given here does not replace a source the exception already has: after a failed
    // Store the caller still sees "KRV.Widget.4.5".
    return ZEBGuarded("KRV.Component", [&] {
      SaveThroughWrapper(widget);
      return S_OK;
    });
  }
  HRESULT Check(LONG value) override {
    return ZEBGuarded("KRV.Component", [&] {
      if (value < 0) ThrowZEBException(E_INVALIDARG, nullptr, nullptr);
      return S_OK;
    });
  }
};

TEST(ZEBExceptionTest, Construction) {
  CZEBException e;
  EXPECT_EQ(e.m_hr, 0);
  EXPECT_EQ(e.m_dwHelpContext, 0xFFFFFFFFu);
  CZEBException f("what", "");
  EXPECT_EQ(f.m_strDescription, "what");
  EXPECT_EQ(f.m_strSource, "");
  CZEBException g(nullptr, "src");
  CZEBException copy = g;
  EXPECT_EQ(copy.m_strSource, "src");
}

TEST(ZEBExceptionTest, ThrowFillsTexts) {
  // Drops whatever an earlier call on this thread left behind.
  SetErrorInfo(0, nullptr);
  CZEBException oom = Catch(E_OUTOFMEMORY);
  EXPECT_EQ(oom.m_hr, E_OUTOFMEMORY);
  EXPECT_EQ(oom.m_strDescription, Win32Ext::FormatMessageA(static_cast<DWORD>(E_OUTOFMEMORY), nullptr));
  // The comparison above would also hold if both texts were empty, so this check is needed as
  // well.
  EXPECT_FALSE(oom.m_strDescription.empty());
  // The wrapped code 0x80070005 has to give the same text as the plain Win32 error 5 inside it.
  EXPECT_EQ(Catch(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)).m_strDescription,
            Win32Ext::FormatMessageA(ERROR_ACCESS_DENIED, nullptr));

  // Interface-defined codes take the thread's error information.
  AtlExt::SetErrorInfo("X", "S", GUID_NULL, "help.chm", 42);
  CZEBException itf = Catch(kItfError);
  EXPECT_EQ(itf.m_strDescription, "X");
  EXPECT_EQ(itf.m_strSource, "S");
  EXPECT_EQ(itf.m_strHelpFile, "help.chm");
  EXPECT_EQ(itf.m_dwHelpContext, 42u);
  // ... and none left: empty texts.
  CZEBException none = Catch(kItfError);
  // The Catch before this one took the error information off the thread, so the same code now
  // finds nothing and the help context falls back to 0xFFFFFFFF.
  EXPECT_EQ(none.m_strDescription, "");
  EXPECT_EQ(none.m_dwHelpContext, 0xFFFFFFFFu);
  // Below 0x400 the system text is used.
  AtlExt::SetErrorInfo("X", "S", GUID_NULL, nullptr, 0);
  CZEBException low = Catch(kItfLow);
  EXPECT_EQ(low.m_strDescription, Win32Ext::FormatMessageA(static_cast<DWORD>(kItfLow), nullptr));
  EXPECT_EQ(low.m_strSource, "");
  SetErrorInfo(0, nullptr);
  // Even a success code throws when passed in, so callers have to test with FAILED first, as
  // SaveThroughWrapper does.
  EXPECT_EQ(Catch(0).m_strDescription, "");
}

TEST(ZEBExceptionTest, ObjectMustSupportErrorInfo) {
  platform::ComPtr<Widget> widget;
  ASSERT_EQ(platform::CreateInstance(&widget), S_OK);
  IWidget* w = widget.Get();
  try {
    SaveThroughWrapper(w);
    FAIL();
  } catch (const CZEBException& e) {
    EXPECT_EQ(e.m_hr, kItfError);
    EXPECT_EQ(e.m_strDescription, "disk full");
    EXPECT_EQ(e.m_strSource, "KRV.Widget.4.5");
  }
  // Save still sets the same error information, but the exception has to ignore it once the object
  // answers S_FALSE.
  widget->supports = false;  // an object that does not vouch for its error information
  try {
    SaveThroughWrapper(w);
    FAIL();
  } catch (const CZEBException& e) {
    EXPECT_EQ(e.m_strDescription, "");
  }
  SetErrorInfo(0, nullptr);
}

TEST(ZEBExceptionTest, ErrorInfoReachesTheComCaller) {
  platform::ComPtr<Component> component;
  platform::ComPtr<Widget> widget;
  ASSERT_EQ(platform::CreateInstance(&component), S_OK);
  ASSERT_EQ(platform::CreateInstance(&widget), S_OK);
  IComponent* c = component.Get();

  EXPECT_EQ(c->Store(widget.Get()), kItfError);
  // Taking the error information also reads what the guard set on this thread, so it has to come
  // directly after the failed call.
  auto text = platform::TakeErrorInfo();
  ASSERT_TRUE(text.present);
  EXPECT_EQ(text.description, "disk full");
  EXPECT_EQ(text.source, "KRV.Widget.4.5");

  EXPECT_EQ(c->Check(-1), E_INVALIDARG);
  text = platform::TakeErrorInfo();
  EXPECT_EQ(text.description, Win32Ext::FormatMessageA(static_cast<DWORD>(E_INVALIDARG), nullptr));
  EXPECT_EQ(c->Check(1), S_OK);

  // Forwarding by hand sets every field; an exception without a failure code returns E_FAIL.
  CZEBException e("custom", "KRV.Custom");
  e.m_strHelpFile = "krv.chm";
  e.m_dwHelpContext = 7;
  EXPECT_EQ(ZEBResultOfException(e), E_FAIL);
  text = platform::TakeErrorInfo();
  EXPECT_EQ(text.description, "custom");
  EXPECT_EQ(text.source, "KRV.Custom");
  EXPECT_EQ(text.helpFile, "krv.chm");
  EXPECT_EQ(text.helpContext, 7u);
}

struct Shown {
  std::string text, caption;
  UINT type = 0;
};
// Global because the answer hook is a plain function pointer, which cannot carry captured state.
Shown g_shown;
int Record(const platform::MessageBoxRequest& r) {
  g_shown = {r.text, r.caption, r.type};
  return 6;  // Yes
}

TEST(ZEBExceptionTest, MessageTextsAndBoxes) {
  CZEBException plain;
  EXPECT_EQ(ZEBExceptionText(plain, nullptr), "Operation has failed due to an unspecified error");
  CZEBException full("disk full", "KRV.Korvan.4.5");
  const std::string op = "Save";
  EXPECT_EQ(ZEBExceptionText(full, &op),
            "Operation 'Save'\nhas failed due to the following error:\n\ndisk full\n\nin component: KRV.Korvan.4.5");
  const std::string empty;
  EXPECT_EQ(ZEBExceptionText(plain, &empty), "Operation has failed due to an unspecified error");

  {
    // Record answers the boxes until the end of this block. The checks after the block run without
    // it and see the answers given when there is no display.
    platform::ScopedMessageBoxAnswer answer(&Record);
    ZEBMessageBox(full, &op);
    EXPECT_EQ(g_shown.text, ZEBExceptionText(full, &op));
    EXPECT_EQ(g_shown.type, 0x10u);  // error icon, OK button
    EXPECT_EQ(g_shown.caption, "framework_base_tests");  // the calling module's name

    // With no icon bits in the type, one is added by button set: 0x30 for OK (0) and OK/Cancel
    // (1), 0x20 for the two Yes/No sets (3 gives 0x23, 4 gives 0x24), none for Abort/Retry/Ignore
    // (2). 0x41 already has an icon and passes unchanged.
    const struct {
      UINT type, shown;
    } icons[] = {{0, 0x30}, {1, 0x31}, {3, 0x23}, {4, 0x24}, {2, 0x02}, {0x41, 0x41}};
    for (const auto& c : icons) {
      EXPECT_EQ(ZEBMessageBox("text", c.type, nullptr, "Caption"), 6);
      EXPECT_EQ(g_shown.type, c.shown) << c.type;
      EXPECT_EQ(g_shown.caption, "Caption");
    }
    // Texts and captions by string id come from the calling module's string table (here the test
    // program's); an id the table lacks shows as empty text.
    EXPECT_EQ(ZEBMessageBox(1u, 0, nullptr, "Caption"), 6);
    EXPECT_EQ(g_shown.text, "Erase the flash?");
    EXPECT_EQ(g_shown.caption, "Caption");
    EXPECT_EQ(ZEBMessageBox("text", 0, nullptr, 2u), 6);
    EXPECT_EQ(g_shown.text, "text");
    EXPECT_EQ(g_shown.caption, "Flash programming");
    EXPECT_EQ(ZEBMessageBox(1u, 0, nullptr, 2u), 6);
    EXPECT_EQ(g_shown.text, "Erase the flash?");
    EXPECT_EQ(g_shown.caption, "Flash programming");
    // The cast selects the string overload for the caption; a null caption falls back to the
    // module's name.
    EXPECT_EQ(ZEBMessageBox(999u, 0, nullptr, static_cast<const char*>(nullptr)), 6);
    EXPECT_EQ(g_shown.text, "");
    EXPECT_EQ(g_shown.caption, "framework_base_tests");
  }
  // Without a display, a question is never answered Yes.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ZEBMessageBox("Erase?", 4, nullptr, "T"), 7);
  EXPECT_EQ(ZEBMessageBox("Erase?", 3, nullptr, "T"), 2);
  EXPECT_EQ(ZEBMessageBox("Done", 0, nullptr, "T"), 1);
  testing::internal::GetCapturedStderr();
}

// Error objects with a recognisable description.
platform::ComPtr<IErrorInfo> MakeInfo(const char* description) {
  platform::ComPtr<ICreateErrorInfo> create;
  CreateErrorInfo(&create);
  create->SetDescription(platform::Bstr(description));
  // The object is written through ICreateErrorInfo and read through IErrorInfo, so the second
  // interface has to be queried from it.
  return create.As<IErrorInfo>();
}

std::string Description(IErrorInfo* info) {
  platform::Bstr b;
  info->GetDescription(&b);
  return b.Utf8();
}

// Runs a read and gives its description, or "-" for S_FALSE.
template <class F>
std::string Read(F&& read) {
  // Starts as a non-null dummy, so the null check on S_FALSE shows that the sink itself cleared
  // the pointer.
  IErrorInfo* info = reinterpret_cast<IErrorInfo*>(1);
  const HRESULT hr = read(&info);
  if (hr == S_FALSE) {
    EXPECT_EQ(info, nullptr);
    return "-";
  }
  EXPECT_EQ(hr, S_OK);
  const std::string d = Description(info);
  info->Release();
  return d;
}

TEST(ZEBErrorInfoSinkTest, Navigation) {
  platform::ComPtr<IZEBErrorInfoSink> sink;
  ASSERT_EQ(CoZEBErrorInfoSinkImpl::CreateInstance(&sink), S_OK);
  EXPECT_EQ(CoZEBErrorInfoSinkImpl::CreateInstance(nullptr), E_POINTER);
  EXPECT_EQ(sink->PushErrorInfo(nullptr), E_INVALIDARG);
  EXPECT_EQ(sink->GetNextErrorInfo(nullptr), E_POINTER);
  auto first = [&](BOOL remove) { return Read([&](IErrorInfo** p) { return sink->GetFirstErrorInfo(remove, p); }); };
  auto last = [&](BOOL remove) { return Read([&](IErrorInfo** p) { return sink->GetLastErrorInfo(remove, p); }); };
  auto next = [&] { return Read([&](IErrorInfo** p) { return sink->GetNextErrorInfo(p); }); };
  auto prev = [&] { return Read([&](IErrorInfo** p) { return sink->GetPrevErrorInfo(p); }); };

  EXPECT_EQ(first(FALSE), "-");
  // Each temporary object loses its local reference right after the push, so the entries live on
  // only through the sink's own reference.
  for (const char* d : {"A", "B", "C"}) EXPECT_EQ(sink->PushErrorInfo(MakeInfo(d)), S_OK);
  EXPECT_EQ(next(), "-");  // no position yet
  EXPECT_EQ(first(FALSE), "A");
  EXPECT_EQ(next(), "B");
  EXPECT_EQ(next(), "C");
  EXPECT_EQ(next(), "-");
  // Running off the end left the position on C, so going back gives B.
  EXPECT_EQ(prev(), "B");
  EXPECT_EQ(prev(), "A");
  EXPECT_EQ(prev(), "-");
  EXPECT_EQ(first(TRUE), "A");  // removed; the position is on B
  EXPECT_EQ(next(), "C");
  EXPECT_EQ(last(FALSE), "C");
  // A was removed, so the list is B, C. GetLast put the position on C, and one step back is B.
  EXPECT_EQ(prev(), "B");

  EXPECT_EQ(sink->Clear(), S_OK);
  EXPECT_EQ(sink->PushErrorInfo(MakeInfo("D")), S_OK);
  EXPECT_EQ(next(), "-");  // cleared: no position until GetFirst sets one
  EXPECT_EQ(prev(), "-");
  EXPECT_EQ(last(TRUE), "D");  // the one entry leaves
  EXPECT_EQ(last(FALSE), "-");
  EXPECT_EQ(first(TRUE), "-");
  EXPECT_EQ(next(), "-");
}

TEST(ZEBErrorInfoSinkTest, ReferencesAndConcurrentPushes) {
  platform::ComPtr<IZEBErrorInfoSink> sink;
  ASSERT_EQ(CoZEBErrorInfoSinkImpl::CreateInstance(&sink), S_OK);
  auto info = MakeInfo("R");
  info->AddRef();
  // AddRef followed by Release changes nothing but returns the current count, which gives a
  // baseline to compare with.
  const ULONG base = info->Release();
  sink->PushErrorInfo(info);
  info->AddRef();
  EXPECT_EQ(info->Release(), base + 1);  // the sink holds its own reference
  sink->Clear();
  info->AddRef();
  EXPECT_EQ(info->Release(), base);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) sink->PushErrorInfo(MakeInfo("x"));
    });
  int read = 0;
  // Reads while the threads are still pushing: an empty list gives S_FALSE and the loop tries
  // again. It ends only after 4 times 100 entries came out, so a lost push would keep it running.
  while (read < 400) {
    IErrorInfo* e = nullptr;
    if (sink->GetFirstErrorInfo(TRUE, &e) == S_OK) {
      e->Release();
      ++read;
    }
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(read, 400);
  IErrorInfo* e = nullptr;
  // Nothing may be left after 400 reads, which rules out entries stored twice.
  EXPECT_EQ(sink->GetFirstErrorInfo(FALSE, &e), S_FALSE);
}

}  // namespace
