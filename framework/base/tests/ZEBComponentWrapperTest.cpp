// The component wrapper template against a fake component: creation and attachment, the
// references it holds, the result rules, the setup sources of Init and the events.
#include <gtest/gtest.h>

#include <functional>

#include "framework/base/comext/AtlExtErrorInfo.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/base/wrappers/ZEBComponentWrapper.h"

using fakes::CFakeComponent;
using fakes::RefCount;
using platform::ComPtr;

namespace {

// A derived wrapper that counts its hooks and the events it hears.
class CTestComponentWrapper : public CZEBComponentWrapper<CTestComponentWrapper, IZEBComponent> {
 public:
  // Runs when the component reports its initialization. The counter rises only while the wrapper
  // is connected to the component's events, so it shows whether an event arrived, not whether Init
  // was called.
  HRESULT OnInit() override {
    ++inits;
    return S_OK;
  }
  HRESULT OnBeginCmdSequence() override {
    ++begins;
    return S_OK;
  }
  int created = 0, destroyed = 0, inits = 0, begins = 0;

 protected:
  // Create runs this hook once the wrapper holds the object. OnDestroy runs whenever the wrapper
  // is emptied, even if it held nothing, which is why a first Create already counts one destroy.
  void OnCreate() override { ++created; }
  void OnDestroy() override { ++destroyed; }
};

// Keeps one fake component for each test. The tests set its result to steer what the wrapper
// receives, and read its fields to see what the wrapper passed on.
class ComponentWrapperTest : public RegisteredComponents {
 protected:
  // fake_ keeps its own reference, so the object survives when a wrapper lets go and its count can
  // still be read.
  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&fake_), S_OK); }
  IUnknown* Fake() { return fake_->GetUnknown(); }
  ComPtr<CFakeComponent> fake_;
};

TEST_F(ComponentWrapperTest, HoldsOneReferenceReleasedByDestroyAndDestructor) {
  // The tests compare against this starting count, not a fixed number, because fake_ already holds
  // the object.
  const ULONG before = RefCount(Fake());
  {
    CTestComponentWrapper wrapper;
    wrapper.Create(Fake(), FALSE);
    EXPECT_TRUE(wrapper.IsValid());
    EXPECT_EQ(RefCount(Fake()), before + 1);
    EXPECT_EQ(wrapper.created, 1);
    EXPECT_EQ(wrapper.destroyed, 1);  // attaching empties the wrapper first

    // The same pointer again: nothing released or asked, but the hook runs again.
    wrapper.Create(wrapper.GetUnknown(), FALSE);
    EXPECT_EQ(RefCount(Fake()), before + 1);
    EXPECT_EQ(wrapper.created, 2);
    EXPECT_EQ(wrapper.destroyed, 1);

    wrapper.Destroy();
    EXPECT_FALSE(wrapper.IsValid());
    EXPECT_EQ(wrapper.destroyed, 2);
    EXPECT_EQ(RefCount(Fake()), before);

    // A destroyed wrapper can be attached again. It is left attached here so that its destructor
    // has a reference to release.
    wrapper.Create(Fake(), FALSE);
    EXPECT_EQ(RefCount(Fake()), before + 1);
  }
  EXPECT_EQ(RefCount(Fake()), before);  // the destructor let go
}

TEST_F(ComponentWrapperTest, CopiesHoldTheirOwnReferences) {
  const ULONG before = RefCount(Fake());
  CTestComponentWrapper original;
  original.Create(Fake(), FALSE);
  {
    CTestComponentWrapper copy(original);
    EXPECT_EQ(copy.GetUnknown(), original.GetUnknown());
    EXPECT_EQ(RefCount(Fake()), before + 2);
    original.Destroy();
    EXPECT_EQ(RefCount(Fake()), before + 1);
    // The copy still works after the original was destroyed, since it holds a reference of its
    // own.
    EXPECT_NO_THROW(copy.Cleanup());

    CTestComponentWrapper assigned;
    assigned = copy;
    EXPECT_EQ(RefCount(Fake()), before + 2);
    // Assigning through a const reference to the same object exercises self-assignment. The count
    // must stay at before + 2, one for copy and one for assigned; releasing first without care
    // could drop the object.
    const CTestComponentWrapper& same = assigned;
    assigned = same;
    EXPECT_EQ(RefCount(Fake()), before + 2);
  }
  EXPECT_EQ(RefCount(Fake()), before);
}

TEST_F(ComponentWrapperTest, AttachmentFailuresRaise) {
  CTestComponentWrapper wrapper;
  // The cast selects the overload for objects; a bare nullptr would also match the one that takes
  // text.
  EXPECT_EQ(ThrownBy([&] { wrapper.Create(static_cast<IUnknown*>(nullptr), FALSE); }), E_UNEXPECTED);

  // An object without the wrapper's interface.
  ComPtr<fakes::CFakeStringTable> table;
  ASSERT_EQ(platform::CreateInstance(&table), S_OK);
  EXPECT_EQ(ThrownBy([&] { wrapper.Create(table->GetUnknown(), FALSE); }), E_NOINTERFACE);
  EXPECT_FALSE(wrapper.IsValid());
  // The hook did not run in either case: it belongs to a successful attachment only.
  EXPECT_EQ(wrapper.created, 0);
}

TEST_F(ComponentWrapperTest, EmptyWrapperRaisesUnexpected) {
  CTestComponentWrapper wrapper;
  std::string text;
  ULONG value = 0;
  // Each entry pairs a name for the failure message with a call that needs a component. A wrapper
  // method that forwards to the component belongs in this list, so that an empty wrapper raises
  // E_UNEXPECTED instead of using a null pointer.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"GetName", [&] { wrapper.GetName(text); }},
      {"GetVersion", [&] { wrapper.GetVersion(text, nullptr); }},
      {"ShowAbout", [&] { wrapper.ShowAbout(nullptr); }},
      {"SetLogLevel", [&] { wrapper.SetLogLevel(1, nullptr); }},
      {"SetErrorInfoSink", [&] { wrapper.SetErrorInfoSink(nullptr); }},
      {"ShowSetup", [&] { wrapper.ShowSetup(nullptr); }},
      {"QueryCapability", [&] { wrapper.QueryCapability(1, value); }},
      {"Init", [&] { wrapper.Init(nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"Cleanup", [&] { wrapper.Cleanup(); }},
      {"IsInitialized", [&] { wrapper.IsInitialized(); }},
      {"RestoreSettings", [&] { wrapper.RestoreSettings(); }},
      {"StoreSettings", [&] { wrapper.StoreSettings(); }},
      {"BeginCmdSequence", [&] { wrapper.BeginCmdSequence(); }},
      {"EndCmdSequence", [&] { wrapper.EndCmdSequence(); }},
      {"ShowDiagSetup", [&] { wrapper.ShowDiagSetup(nullptr); }},
      {"Test_IZEBComponent", [&] { wrapper.Test_IZEBComponent(); }},
      {"AdviseEvents", [&] { wrapper.AdviseEvents(); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(ThrownBy(call), E_UNEXPECTED) << name;
  // These two are the exceptions: they only let go of things, so with nothing held they have
  // nothing to do and must not throw.
  EXPECT_NO_THROW(wrapper.UnadviseEvents());
  EXPECT_NO_THROW(wrapper.Destroy());
}

TEST_F(ComponentWrapperTest, ResultRules) {
  CTestComponentWrapper wrapper;
  wrapper.Create(Fake(), FALSE);
  ULONG value = 0;
  ULONG ids[2] = {3, 7}, values[2] = {};

  // With the fake's result still untouched, success is reported as 1. S_FALSE below becomes 0, and
  // a failure code is thrown as an exception that carries the same code.
  EXPECT_EQ(wrapper.IsInitialized(), 1);
  EXPECT_EQ(wrapper.QueryCapabilities(2, ids, values), 1);
  // Results line up with the ids by index: 70 is the fake's answer for id 7, the second entry.
  EXPECT_EQ(values[1], 70u);
  EXPECT_EQ(wrapper.Init(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(wrapper.ShowSetup(nullptr), 1);

  // S_FALSE is a success code in COM, so the wrapper must report it as 0 and not raise it.
  fake_->result = S_FALSE;
  EXPECT_EQ(wrapper.IsInitialized(), 0);
  EXPECT_EQ(wrapper.QueryCapability(5, value), 0);
  EXPECT_EQ(wrapper.Init(nullptr, nullptr, nullptr, nullptr, nullptr), 0);

  fake_->result = E_ACCESSDENIED;
  EXPECT_EQ(ThrownBy([&] { wrapper.IsInitialized(); }), E_ACCESSDENIED);
  EXPECT_EQ(ThrownBy([&] { wrapper.StoreSettings(); }), E_ACCESSDENIED);
  std::string name = "unchanged";
  EXPECT_EQ(ThrownBy([&] { wrapper.GetName(name); }), E_ACCESSDENIED);
  // The caller's string is written only after the call has succeeded.
  EXPECT_EQ(name, "unchanged");
  EXPECT_TRUE(wrapper.IsValid());  // a failed call leaves the wrapper as it was

  // An interface-defined code carries the texts of the component's error information.
  fake_->result = MAKE_HRESULT(1, FACILITY_ITF, 0x9009);
  // The error information has to be in place before the failing call, because the wrapper picks it
  // up while it builds the exception.
  AtlExt::SetErrorInfo("Flash driver library not found", "KRV.Fake", GUID_NULL, nullptr, 0);
  try {
    wrapper.Cleanup();
    // Without this line the test would pass if Cleanup returned normally.
    FAIL() << "no exception";
  } catch (const CZEBException& e) {
    EXPECT_EQ(e.m_hr, MAKE_HRESULT(1, FACILITY_ITF, 0x9009));
    EXPECT_EQ(e.m_strDescription, "Flash driver library not found");
    EXPECT_EQ(e.m_strSource, "KRV.Fake");
  }
}

TEST_F(ComponentWrapperTest, ForwardsNamesVersionAndLevel) {
  CTestComponentWrapper wrapper;
  wrapper.Create(Fake(), FALSE);
  std::string name, description = "kept?", version;
  wrapper.GetName(name);
  EXPECT_EQ(name, "Fake");
  // The description is optional; the first call left it out and got only the name.
  wrapper.GetName(name, &description);
  EXPECT_EQ(description, "A component for tests");
  wrapper.GetVersion(version, nullptr);
  EXPECT_EQ(version, "Fake V4.5");
  wrapper.SetLogLevel(75, nullptr);
  EXPECT_EQ(fake_->logLevel, 75u);
}

TEST_F(ComponentWrapperTest, InitBuildsTheSetupSources) {
  CTestComponentWrapper wrapper;
  wrapper.Create(Fake(), FALSE);
  ComPtr<fakes::CFakeStringTable> first, second;
  ASSERT_EQ(platform::CreateInstance(&first), S_OK);
  ASSERT_EQ(platform::CreateInstance(&second), S_OK);
  IUnknown* object1 = first->GetUnknown();
  IUnknown* object2 = second->GetUnknown();
  const ULONG refs1 = RefCount(object1);

  // The arguments are two texts, two objects in the same order, and the host. A source with
  // neither text nor object reaches the component as an empty value.
  wrapper.Init(nullptr, nullptr, nullptr, nullptr, Fake());
  EXPECT_EQ(fake_->setup[0], "empty");
  EXPECT_EQ(fake_->setup[1], "empty");
  EXPECT_EQ(fake_->initHost, Fake());

  // A text wins over an object; an object travels by its own pointer, without a reference.
  wrapper.Init("zeb.ini", nullptr, object1, object2, nullptr);
  EXPECT_EQ(fake_->setup[0], "text:zeb.ini");
  // Compares addresses as numbers: the component must receive the very pointer the caller passed,
  // not one to another interface or a copy.
  EXPECT_EQ(fake_->setup[1], "object:" + std::to_string(reinterpret_cast<uintptr_t>(object2)));
  wrapper.Init(nullptr, "Flash Server", object1, nullptr, nullptr);
  EXPECT_EQ(fake_->setup[0], "object:" + std::to_string(reinterpret_cast<uintptr_t>(object1)));
  EXPECT_EQ(fake_->setup[1], "text:Flash Server");
  // Init keeps no reference to the object, so the count is back where it was. A component that
  // wants to hold on to it must add its own.
  EXPECT_EQ(RefCount(object1), refs1);
}

TEST_F(ComponentWrapperTest, EventsReachTheWrapperWhileAdvised) {
  CTestComponentWrapper wrapper;
  // TRUE connects the wrapper to the component's events as part of the attachment, so one sink is
  // registered without a separate AdviseEvents.
  wrapper.Create(Fake(), TRUE);
  EXPECT_EQ(fake_->events.SinkCount(), 1u);
  wrapper.AdviseEvents();  // already connected: kept
  EXPECT_EQ(fake_->events.SinkCount(), 1u);

  wrapper.Init(nullptr, nullptr, nullptr, nullptr, nullptr);
  wrapper.BeginCmdSequence();
  EXPECT_EQ(wrapper.inits, 1);
  EXPECT_EQ(wrapper.begins, 1);

  {
    // A copy shares the object but not the connection: its end leaves the original's alone.
    CTestComponentWrapper copy(wrapper);
    copy.UnadviseEvents();
    copy.Destroy();
  }
  // One sink before and after the copy's life. Had the copy taken over the connection data, its
  // end would have cut off the original.
  EXPECT_EQ(fake_->events.SinkCount(), 1u);

  wrapper.UnadviseEvents();
  EXPECT_EQ(fake_->events.SinkCount(), 0u);
  wrapper.UnadviseEvents();  // nothing to end
  wrapper.BeginCmdSequence();
  // The call still reaches the component, but its event no longer comes back, so the counter stays
  // at 1.
  EXPECT_EQ(wrapper.begins, 1);

  // Attaching to the held object again still advises when asked; Destroy ends it.
  wrapper.Create(Fake(), TRUE);
  EXPECT_EQ(fake_->events.SinkCount(), 1u);
  wrapper.Destroy();
  EXPECT_EQ(fake_->events.SinkCount(), 0u);

  // The destructor ends the connection as well.
  {
    CTestComponentWrapper scoped;
    scoped.Create(Fake(), TRUE);
    EXPECT_EQ(fake_->events.SinkCount(), 1u);
  }
  EXPECT_EQ(fake_->events.SinkCount(), 0u);
}

TEST_F(ComponentWrapperTest, AddressOperatorEmptiesTheWrapperForAnOutArgument) {
  const ULONG before = RefCount(Fake());
  CTestComponentWrapper wrapper;
  wrapper.Create(Fake(), TRUE);
  const int destroyed = wrapper.destroyed;
  // The overloaded operator does not give the wrapper's own address. It empties the wrapper,
  // including its event connection, and returns the address of the inner interface pointer for a
  // call that fills it.
  IZEBComponent** slot = &wrapper;
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(wrapper.destroyed, destroyed + 1);
  EXPECT_EQ(RefCount(Fake()), before);
  EXPECT_EQ(fake_->events.SinkCount(), 0u);

  // QueryInterface stores a pointer that already carries a reference. The wrapper takes that one
  // over and adds none, so the single release in Destroy brings the count back to before.
  ASSERT_EQ(Fake()->QueryInterface(IID_IZEBComponent, reinterpret_cast<void**>(slot)), S_OK);
  EXPECT_TRUE(wrapper.IsValid());
  EXPECT_EQ(wrapper.created, 1);  // no hook and no advise for a deposit
  EXPECT_EQ(fake_->events.SinkCount(), 0u);
  wrapper.Destroy();
  EXPECT_EQ(RefCount(Fake()), before);
}

TEST_F(ComponentWrapperTest, CreatesByProgIdClsidTextAndClsid) {
  // Creation by name or CLSID looks the class up, so its library must be registered first. The
  // other tests attach to fake_ and do without.
  Register(kFakeComponentsLibrary);
  const std::string clsidText = platform::GuidToString(CLSID_FakeComponent);
  for (const char* text : {kFakeComponentProgId, "KRV.FakeComponent", clsidText.c_str()}) {
    CTestComponentWrapper wrapper;
    wrapper.Create(text, TRUE);
    std::string name;
    wrapper.GetName(name);
    EXPECT_EQ(name, "Fake") << text;
    EXPECT_EQ(wrapper.created, 1);
    // The library may not be unloaded while the wrapper holds one of its objects. Asking again
    // after Destroy shows that no reference was leaked.
    EXPECT_EQ(CanUnload(0), S_FALSE);
    wrapper.Destroy();
    EXPECT_EQ(CanUnload(0), S_OK) << text;  // the one reference is gone
  }

  CTestComponentWrapper wrapper;
  wrapper.Create(CLSID_FakeComponent, FALSE);
  EXPECT_TRUE(wrapper.IsValid());
  // Re-creating releases the object held before.
  {
    // This extra reference keeps the old object alive after the wrapper releases it; without it
    // the count below would be read from a deleted object.
    const ComPtr<IUnknown> first(wrapper.GetUnknown());
    const ULONG firstRefs = RefCount(first);
    wrapper.Create(kFakeComponentProgId, FALSE);
    EXPECT_NE(wrapper.GetUnknown(), first.Get());
    EXPECT_EQ(RefCount(first), firstRefs - 1);
  }

  // Neither a ProgID nor a CLSID: the look-up's failure; nothing was created, nothing let go.
  const HRESULT unknown = ThrownBy([&] { wrapper.Create("KRV.Missing.4.5", FALSE); });
  EXPECT_TRUE(FAILED(unknown));
  // The name is looked up before the held object is released, so a misspelt name costs the caller
  // nothing.
  EXPECT_TRUE(wrapper.IsValid());
  // A well-formed CLSID of no registered class fails in the creation, after the old object went.
  EXPECT_EQ(ThrownBy([&] { wrapper.Create("{00000000-1111-2222-3333-444444444444}", FALSE); }),
            REGDB_E_CLASSNOTREG);
  // Here the text itself was a valid CLSID, so the old object was released before the creation
  // failed and the wrapper ends up empty. Callers cannot count on keeping the old object after
  // every failed Create.
  EXPECT_FALSE(wrapper.IsValid());
  EXPECT_EQ(CanUnload(0), S_OK);
}

}  // namespace
