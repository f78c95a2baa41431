// A test component over the component frame: initialisation and clean-up with their events,
// the identity and capability operations, command sequences across threads, the traces into the
// utilities' real log list, and the version information object of the module.
#include "framework/header/ZEBComponentImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/header/ComponentResources.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/com/ErrorInfo.h"
#include "platform/core/Module.h"

using hostfakes::Make;
using platform::Bstr;
using platform::ComPtr;

namespace {

// Adds no methods. It gives the frame a derived interface with an IID of its own to be built on,
// and the COM map answers for it as well as for IZEBComponent.
struct ITestComponent : IZEBComponent {};
KRV_INTERFACE_IID(ITestComponent, "3C1B0F55-95C4-4D1E-A1E0-6A4E8F3B7D21")

constexpr ZEBComponentMessages kMessages{16384, 16385, 16388, 16392};

class CTestComponent : public ZEBComponentImpl<ITestComponent> {
 public:
  // The version "4.5" given here returns in the first trace line and, behind the description, in
  // the version text "KRV Test Component V4.5".
  CTestComponent() : ZEBComponentImpl(kMessages, "TestComp", "KRV Test Component", "4.5") {}
  BEGIN_COM_MAP(CTestComponent)
    COM_INTERFACE_ENTRY(ITestComponent)
    COM_INTERFACE_ENTRY(IZEBComponent)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  HRESULT OnInit(VARIANT setup1, VARIANT setup2, IUnknown* host) override {
    ++inits;
    // The base runs first and failInit replaces its result afterwards. The failure thus comes when
    // the base part is already set up, and the frame has something to clean up.
    const HRESULT hr = ZEBComponentImpl::OnInit(setup1, setup2, host);
    return failInit ? E_ACCESSDENIED : hr;
  }
  HRESULT OnCleanup() override {
    ++cleanups;
    return ZEBComponentImpl::OnCleanup();
  }
  HRESULT OnStoreSettings() override {
    ++stores;
    return S_OK;
  }

  int inits = 0, cleanups = 0;
  // Atomic because the sequence test raises it on a second thread while the first one reads it.
  std::atomic<int> stores{0};
  bool failInit = false;
};

// Records the component events; optionally cleans the component up when told it is ready.
class CEvents : public platform::ObjectRoot, public _IZEBComponentEvents {
 public:
  BEGIN_COM_MAP(CEvents)
    COM_INTERFACE_ENTRY(_IZEBComponentEvents)
  END_COM_MAP()
  HRESULT OnInit() override {
    heard.push_back("init");
    // Calls back into the component while its Init is still firing this event, on the same thread.
    if (cleanupOnInit) cleanupOnInit->Cleanup();
    return S_OK;
  }
  HRESULT OnCleanup() override { return Note("cleanup"); }
  HRESULT OnBeginCmdSequence() override { return Note("begin"); }
  HRESULT OnEndCmdSequence() override { return Note("end"); }
  HRESULT OnTestZEBComponent() override { return Note("test"); }
  HRESULT Note(const char* what) {
    heard.push_back(what);
    return S_OK;
  }
  std::vector<std::string> heard;
  // Not reference counted: the component holds this sink while it is advised, so a counted pointer
  // back would form a cycle. The test keeps the component alive and resets the pointer.
  IZEBComponent* cleanupOnInit = nullptr;
};

std::string ThreadErrorText() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "<none>";
  Bstr text;
  info->GetDescription(&text);
  return text.Utf8();
}

class ComponentFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&comp_), S_OK);
    events_ = Make<CEvents>();
    ASSERT_EQ(platform::Advise(comp_->GetUnknown(), events_->GetUnknown(), IID__IZEBComponentEvents, &cookie_), S_OK);
  }
  void TearDown() override { platform::Unadvise(comp_->GetUnknown(), IID__IZEBComponentEvents, &cookie_); }
  HRESULT Init() { return comp_->Init(platform::Variant(), platform::Variant(), nullptr); }

  ComPtr<CTestComponent> comp_;
  ComPtr<CEvents> events_;
  DWORD cookie_ = 0;
};

TEST_F(ComponentFrameTest, InitAndCleanupRunOncePerState) {
  // Cleaning up an object that was not started is a success, yet it neither runs OnCleanup nor
  // fires the event.
  EXPECT_EQ(comp_->Cleanup(), S_OK);  // not initialised: nothing happens
  EXPECT_EQ(comp_->cleanups, 0);
  EXPECT_TRUE(events_->heard.empty());
  EXPECT_EQ(comp_->IsInitialized(), S_FALSE);

  EXPECT_EQ(Init(), S_OK);
  // A second Init is answered with S_FALSE and does not reach OnInit, so inits stays at 1.
  EXPECT_EQ(Init(), S_FALSE);
  EXPECT_EQ(comp_->inits, 1);
  EXPECT_EQ(comp_->IsInitialized(), S_OK);
  EXPECT_EQ(comp_->Cleanup(), S_OK);
  EXPECT_EQ(comp_->IsInitialized(), S_FALSE);
  // Works after Cleanup too: this operation does not ask for an initialised component.
  EXPECT_EQ(comp_->Test_IZEBComponent(), S_OK);
  EXPECT_EQ(events_->heard, (std::vector<std::string>{"init", "cleanup", "test"}));
  // An object that was cleaned up starts again.
  EXPECT_EQ(Init(), S_OK);
  EXPECT_EQ(comp_->inits, 2);
  comp_->Cleanup();
}

TEST_F(ComponentFrameTest, FailedStartsLeaveTheObjectUninitialised) {
  // A sink that cleans up while being told the object is ready.
  events_->cleanupOnInit = comp_.Get();
  // Empties the thread's error slot, so that the text read below can only come from this Init.
  platform::TakeErrorInfo();
  // Init looks at its state again after the event. The sink has cleaned up in the meantime, so
  // Init must fail instead of reporting a component that is no longer ready.
  EXPECT_EQ(Init(), E_FAIL);
  EXPECT_EQ(ThreadErrorText(), "Not ready after 'Init' event !");
  // The error is kept in two places: on the thread as an error object with its text, and in the
  // component as the last code.
  EXPECT_EQ(comp_->GetLastErrorCode(), E_FAIL);
  EXPECT_EQ(comp_->IsInitialized(), S_FALSE);
  // Leaves failInit as the sole cause of the next failure.
  events_->cleanupOnInit = nullptr;

  comp_->failInit = true;
  // The first part of the test has already run a clean-up, so the count is compared with its value
  // at this point.
  const int cleanups = comp_->cleanups;
  EXPECT_EQ(Init(), E_ACCESSDENIED);
  EXPECT_EQ(ThreadErrorText(), "Component initialisation failed !");
  // A failed OnInit is followed by one OnCleanup. An override of OnCleanup must therefore cope
  // with a start that got only part of the way.
  EXPECT_EQ(comp_->cleanups, cleanups + 1);
  EXPECT_EQ(comp_->IsInitialized(), S_FALSE);

  // Operations that need init are refused.
  EXPECT_EQ(comp_->StoreSettings(), E_FAIL);
  EXPECT_EQ(ThreadErrorText(), "Component was not initialized !");
  EXPECT_EQ(comp_->BeginCmdSequence(), E_FAIL);
  LONG changed = 7;
  EXPECT_EQ(comp_->ShowSetup(nullptr, &changed), E_FAIL);
}

TEST_F(ComponentFrameTest, NamesAndCapabilities) {
  Bstr name, description;
  // The description may be left out, but the name may not: a null name is E_POINTER even when the
  // description is wanted.
  EXPECT_EQ(comp_->GetName(nullptr, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "TestComp");
  EXPECT_EQ(comp_->GetName(&description, &name), S_OK);
  EXPECT_EQ(description.Utf8(), "KRV Test Component");
  EXPECT_EQ(comp_->GetName(&description, nullptr), E_POINTER);
  EXPECT_EQ(comp_->GetLastErrorCode(), E_POINTER);

  ULONG ids[] = {0, 1, 77};
  // Filled with 9 to show that each entry gets written. The unknown id 77 yields 0 and does not
  // make the call fail.
  ULONG values[] = {9, 9, 9};
  EXPECT_EQ(comp_->QueryCapabilities(3, ids, values), S_OK);
  EXPECT_EQ(values[0], 0u);
  EXPECT_EQ(values[1], 1u);
  EXPECT_EQ(values[2], 0u);
  EXPECT_EQ(comp_->QueryCapabilities(1, nullptr, values), E_POINTER);
  // Not implemented, rather than refused for the missing initialisation as ShowSetup is.
  EXPECT_EQ(comp_->ShowDiagSetup(nullptr), E_NOTIMPL);

  ASSERT_EQ(Init(), S_OK);
  // The 7 must be overwritten: with no setup to show, the call returns S_FALSE and reports that
  // nothing changed.
  LONG changed = 7;
  EXPECT_EQ(comp_->ShowSetup(nullptr, &changed), S_FALSE);
  EXPECT_EQ(changed, 0);
  comp_->Cleanup();
}

TEST_F(ComponentFrameTest, ACommandSequenceHoldsOffOtherThreadsButNotCapabilityQueries) {
  ASSERT_EQ(Init(), S_OK);
  EXPECT_EQ(comp_->EndCmdSequence(), E_FAIL);  // none open: refused, not an unbalanced unlock
  EXPECT_EQ(comp_->GetLastErrorCode(), E_FAIL);

  ASSERT_EQ(comp_->BeginCmdSequence(), S_OK);
  EXPECT_EQ(comp_->StoreSettings(), S_OK);  // the owner goes on inside its sequence
  // Taken after the owner's own StoreSettings, which has already been counted; the difference
  // below belongs to the other thread alone.
  const int before = comp_->stores;
  // std::launch::async forces a second thread. A deferred call would run inside get() on the
  // owner's thread and would not be held off.
  auto store = std::async(std::launch::async, [&] { return comp_->StoreSettings(); });
  auto query = std::async(std::launch::async, [&] {
    ULONG id = 1, value = 0;
    // 99 marks a failed query, so the check for 1 covers the return code and the value together.
    return comp_->QueryCapabilities(1, &id, &value) == S_OK ? value : 99u;
  });
  // The query has to finish while the sequence is still open. Ten seconds is just an upper bound
  // for a slow machine.
  ASSERT_EQ(query.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(query.get(), 1u);
  // The store is still waiting after 200 ms, and the unchanged counter shows that OnStoreSettings
  // has not been entered.
  EXPECT_EQ(store.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(comp_->stores, before);
  // Ending the sequence releases the waiting store. It must happen here, on the thread that began
  // the sequence, and before store.get(), which would otherwise wait without end.
  EXPECT_EQ(comp_->EndCmdSequence(), S_OK);
  ASSERT_EQ(store.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(store.get(), S_OK);
  EXPECT_EQ(comp_->stores, before + 1);
  EXPECT_EQ(events_->heard, (std::vector<std::string>{"init", "begin", "end"}));
  comp_->Cleanup();
}

TEST_F(ComponentFrameTest, VersionTextAndVersionObjectComeFromTheModule) {
  Bstr text;
  ComPtr<IZEBVersionInfo> info;
  ASSERT_EQ(comp_->GetVersion(&info, &text), S_OK);
  // Built from the constructor texts, whereas the version object below names the module,
  // "fwheadertests", and not the component.
  EXPECT_EQ(text.Utf8(), "KRV Test Component V4.5");
  ASSERT_TRUE(info);
  Bstr name, description, path;
  ULONG major = 0, minor = 0, build = 0, revision = 0;
  BOOL debug = TRUE;
  EXPECT_EQ(info->Name(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "fwheadertests");
  EXPECT_EQ(info->Description(&description), S_OK);
  EXPECT_EQ(description.Utf8(), "Framework header tests");
  info->MJRelease(&major);
  info->MNRelease(&minor);
  info->Build(&build);
  info->Revision(&revision);
  // Mind the order: the revision is 12 and the build is 3. Swapping the two calls above would show
  // up here.
  EXPECT_EQ((std::vector<ULONG>{major, minor, revision, build}), (std::vector<ULONG>{4, 5, 12, 3}));
  EXPECT_EQ(info->IsDebug(&debug), S_OK);
  EXPECT_FALSE(debug);
  EXPECT_EQ(info->ModulePath(&path), S_OK);
  EXPECT_EQ(path.Utf8(), platform::ModulePath(ZEBHeader::ComponentModule()));
  EXPECT_EQ(info->Name(nullptr), E_POINTER);
  EXPECT_EQ(info->Build(nullptr), E_POINTER);
}

TEST(ComponentResourcesTest, StringRanges) {
  std::vector<std::string> strings{"old"};
  // A range whose end lies before its start is empty, which counts as success. The list is still
  // cleared, so "old" must be gone.
  EXPECT_TRUE(ZEBHeader::LoadStringRange(100, 99, strings));
  EXPECT_TRUE(strings.empty());
  // Both ends belong to the range: 100 to 101 gives two strings.
  EXPECT_TRUE(ZEBHeader::LoadStringRange(100, 101, strings));
  EXPECT_EQ(strings, (std::vector<std::string>{"Cannot open '%s' (%d) !", "Flash erased"}));
  EXPECT_FALSE(ZEBHeader::LoadStringRange(101, 103, strings));  // 102 is missing
}

// The traces go through the component's log sink: here the utilities' own log list.
class ComponentTraceTest : public HandlerFixture {};

TEST_F(ComponentTraceTest, InitAndCleanupTraceIntoTheLogList) {
  ComPtr<IUnknown> object;
  // Attach takes over the reference that CreateUtilityObject returns without adding another one.
  object.Attach(ZEBWrapper::CreateUtilityObject("ZEB.LogList"));
  ASSERT_TRUE(object);
  ComPtr<IZEBLogList> list;
  ComPtr<IZEBLogSink> sink;
  // Two faces of one object: the component writes through the sink, and the test reads the same
  // entries back through the list.
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&list)), S_OK);
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&sink)), S_OK);
  ComPtr<CTestComponent> comp;
  ASSERT_EQ(platform::CreateInstance(&comp), S_OK);
  // Has to come before Init, or the first two of the three lines would be lost.
  ASSERT_EQ(comp->SetLogLevel(100, sink.Get()), S_OK);
  ASSERT_EQ(comp->Init(platform::Variant(), platform::Variant(), nullptr), S_OK);
  ASSERT_EQ(comp->Cleanup(), S_OK);

  LONG count = 0, first = 0;
  ASSERT_EQ(list->GetCount(&count), S_OK);
  ASSERT_EQ(list->GetFirstIndex(&first), S_OK);
  std::vector<std::string> lines;
  // The list numbers its entries from GetFirstIndex, so the loop starts there and does not assume
  // 0.
  for (LONG i = first; i < first + count; ++i) {
    ZEBLogEntry entry{};
    ASSERT_EQ(list->GetEntry(i, &entry), S_OK);
    lines.push_back(entry.text);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Init(), Version 4.5");
  // The time differs from run to run, so only the beginning is compared: rfind with position 0 can
  // match nowhere but at the start of the line.
  EXPECT_EQ(lines[1].rfind("Init, Result: 0x00000000, Time: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "Cleanup()");
}

}  // namespace
