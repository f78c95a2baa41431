// Reference counts, interface identity, creation and aggregation.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/com/tests/TestInterfaces.h"

using platform::ComPtr;

namespace {

// Checks the life cycle and identity of COM objects, alone and aggregated. The sample classes each
// show one behavior: ordinary counting, refusal to be aggregated, failure during creation, and an
// outer object that exposes an inner one. The tests create them through CreateInstance or Creator
// and watch reference counts, the module lock count and this global count of live CCounter
// objects. Because the count is shared, each test has to release its objects before the next one
// starts.
std::atomic<int> g_liveCounters{0};

class CCounter : public platform::ObjectRoot, public ICounter, public INamed {
 public:
  CCounter() { ++g_liveCounters; }
  ~CCounter() { --g_liveCounters; }
  BEGIN_COM_MAP(CCounter)
    COM_INTERFACE_ENTRY(ICounter)
    COM_INTERFACE_ENTRY(INamed)
  END_COM_MAP()
  HRESULT Add(LONG amount) override {
    // Held until the method returns, so that the read and write of value_ form one step for
    // concurrent callers.
    auto lock = LockObject();
    value_ += amount;
    return S_OK;
  }
  HRESULT get_Value(LONG* value) override {
    *value = value_;
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override { return platform::Bstr("counter").CopyTo(name); }

 private:
  LONG value_ = 0;
};

class CSolitary : public platform::ObjectRoot, public ICounter, public platform::ObjectSafetyImpl<CSolitary> {
 public:
  // Makes creation with an outer object fail with CLASS_E_NOAGGREGATION, which CreationFailures
  // relies on.
  DECLARE_NOT_AGGREGATABLE(CSolitary)
  BEGIN_COM_MAP(CSolitary)
    COM_INTERFACE_ENTRY(ICounter)
    COM_INTERFACE_ENTRY(IObjectSafety)
  END_COM_MAP()
  HRESULT Add(LONG) override { return S_OK; }
  HRESULT get_Value(LONG* v) override {
    *v = 0;
    return S_OK;
  }
};

class CFailing : public platform::ObjectRoot, public ICounter {
 public:
  // Selects where creation fails: true throws here, false lets construction finish so that
  // FinalConstruct refuses instead.
  explicit CFailing(bool throwInConstructor) {
    if (throwInConstructor) throw std::runtime_error("constructor gave up");
  }
  BEGIN_COM_MAP(CFailing)
    COM_INTERFACE_ENTRY(ICounter)
  END_COM_MAP()
  HRESULT FinalConstruct() { return E_ACCESSDENIED; }
  HRESULT Add(LONG) override { return S_OK; }
  HRESULT get_Value(LONG*) override { return S_OK; }
};

// Names itself and hands ICounter on to an aggregated CCounter.
class COuter : public platform::ObjectRoot, public INamed {
 public:
  // The outer object answers INamed itself and passes IIDs it does not list to the inner one.
  // CCounter implements INamed as well, but its version is not reached this way.
  BEGIN_COM_MAP(COuter)
    COM_INTERFACE_ENTRY(INamed)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(inner_.Get())
  END_COM_MAP()
  HRESULT FinalConstruct() {
    // Passing the controlling unknown makes the inner object's interfaces delegate their counting
    // and queries to the outer object. An aggregate may only be requested as IUnknown, which is
    // the one interface that does not delegate.
    return platform::Creator<CCounter>::CreateInstance(GetControllingUnknown(), IID_IUnknown,
                                                       reinterpret_cast<void**>(&inner_));
  }
  HRESULT get_Name(BSTR* name) override { return platform::Bstr("outer").CopyTo(name); }

 private:
  // Holds the inner object's own IUnknown, so this reference does not count on the outer object
  // and create a cycle. Releasing it destroys the inner object together with the outer one.
  ComPtr<IUnknown> inner_;
};

// Takes a temporary reference and returns the count left after giving it back. With one owner the
// count goes 1, 2, 1 and the result is 1.
ULONG RefCount(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

// IUnknown of any interface is the same pointer; a -> b -> a works for every pair.
void ExpectIdentityRules(IUnknown* object, std::initializer_list<IID> iids) {
  auto identity = platform::IdentityOf(object);
  // A failed ASSERT leaves this helper only; the calling test carries on.
  ASSERT_TRUE(identity);
  for (const IID& a : iids) {
    ComPtr<IUnknown> pa;
    ASSERT_EQ(object->QueryInterface(a, reinterpret_cast<void**>(&pa)), S_OK);
    EXPECT_EQ(platform::IdentityOf(pa).Get(), identity.Get());
    // The inner loop also covers a paired with itself, so three IIDs make nine round trips.
    for (const IID& b : iids) {
      ComPtr<IUnknown> pb, back;
      ASSERT_EQ(pa->QueryInterface(b, reinterpret_cast<void**>(&pb)), S_OK);
      ASSERT_EQ(pb->QueryInterface(a, reinterpret_cast<void**>(&back)), S_OK);
      EXPECT_EQ(back.Get(), pa.Get());
    }
  }
}

TEST(ObjectTest, ReferenceCountsAndTearDown) {
  // Taken as a baseline because other code in the process may hold module locks too.
  const LONG locksBefore = platform::ModuleLockCount();
  {
    // The inner scope releases the last reference before the final checks, which need the
    // destructor to have run.
    ComPtr<CCounter> counter;
    ASSERT_EQ(platform::CreateInstance(&counter), S_OK);
    EXPECT_EQ(g_liveCounters, 1);
    EXPECT_EQ(platform::ModuleLockCount(), locksBefore + 1);
    // GetUnknown adds no reference, so the smart pointer is the only owner.
    EXPECT_EQ(RefCount(counter->GetUnknown()), 1u);
    auto named = counter.As<INamed>();
    ASSERT_TRUE(named);
    // Both smart pointers count on the same object although they hold different interfaces.
    EXPECT_EQ(RefCount(named), 2u);
    named = nullptr;
    EXPECT_EQ(RefCount(counter->GetUnknown()), 1u);

    // Starts as a non-null value to show that a failed query clears the output pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(counter->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(counter->QueryInterface(IID_ICounter, nullptr), E_POINTER);
  }
  EXPECT_EQ(g_liveCounters, 0);
  EXPECT_EQ(platform::ModuleLockCount(), locksBefore);
}

TEST(ObjectTest, IdentityRulesOfAPlainObject) {
  ComPtr<CCounter> counter;
  ASSERT_EQ(platform::CreateInstance(&counter), S_OK);
  ExpectIdentityRules(counter.Get()->GetUnknown(), {IID_IUnknown, IID_ICounter, IID_INamed});
}

TEST(ObjectTest, AggregatedInnerSharesIdentityAndDiesWithOuter) {
  {
    ComPtr<COuter> outer;
    ASSERT_EQ(platform::CreateInstance(&outer), S_OK);
    // The one live counter is the inner object, created in the outer object's FinalConstruct.
    EXPECT_EQ(g_liveCounters, 1);
    ExpectIdentityRules(outer->GetUnknown(), {IID_IUnknown, IID_INamed, IID_ICounter});

    // References taken through the inner object's interfaces count on the outer object.
    auto counter = outer.As<ICounter>();
    ASSERT_TRUE(counter);
    EXPECT_EQ(RefCount(outer->GetUnknown()), 2u);
    ASSERT_EQ(counter->Add(5), S_OK);
    outer = nullptr;
    EXPECT_EQ(g_liveCounters, 1);  // kept alive by the ICounter reference
    LONG value = 0;
    counter->get_Value(&value);
    EXPECT_EQ(value, 5);
    // The query goes through the inner object's ICounter to the outer object, hence the name
    // "outer" and not "counter".
    auto named = counter.As<INamed>();
    platform::Bstr name;
    named->get_Name(&name);
    EXPECT_EQ(name.Utf8(), "outer");
  }
  EXPECT_EQ(g_liveCounters, 0);
}

TEST(ObjectTest, CreationFailures) {
  ComPtr<ICounter> p;
  ComPtr<IUnknown> outerUnk;
  ComPtr<CCounter> outerObject;
  ASSERT_EQ(platform::CreateInstance(&outerObject), S_OK);
  // A borrowed pointer, valid only while outerObject holds its reference.
  IUnknown* outer = outerObject->GetUnknown();

  EXPECT_EQ(platform::Creator<CSolitary>::CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&outerUnk)),
            CLASS_E_NOAGGREGATION);
  // An aggregate must be asked for IUnknown.
  EXPECT_EQ(platform::Creator<CCounter>::CreateInstance(outer, IID_ICounter, reinterpret_cast<void**>(&p)),
            CLASS_E_NOAGGREGATION);
  // Only outerObject is left, so the refused aggregate did not leave an inner object behind.
  EXPECT_EQ(g_liveCounters, 1);

  ComPtr<CFailing> failing;
  // The extra argument goes to the constructor. A failure from FinalConstruct is returned
  // unchanged and the output stays empty.
  EXPECT_EQ(platform::CreateInstance(&failing, false), E_ACCESSDENIED);
  EXPECT_FALSE(failing);
  // The constructor's exception is turned into E_FAIL, and its message is available as error info.
  EXPECT_EQ(platform::CreateInstance(&failing, true), E_FAIL);
  EXPECT_EQ(platform::TakeErrorInfo().description, "constructor gave up");
}

}  // namespace

namespace {

TEST(ObjectTest, ObjectSafetyKeepsOptionsWithinTheSupportedOnes) {
  ComPtr<CSolitary> object;
  ASSERT_EQ(platform::CreateInstance(&object), S_OK);
  auto safety = object.As<IObjectSafety>();
  DWORD supported = 0, enabled = 0;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_ICounter, &supported, &enabled), S_OK);
  // The mask 3 covers bits 1 and 2, so the request for bit 4 below is refused.
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_ICounter, 1, 1), S_OK);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_ICounter, 4, 4), E_FAIL);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_INamed, 1, 1), E_NOINTERFACE);
  // The option was set through ICounter and is read through IObjectSafety, so it is kept for the
  // object and not for each interface. The two refused calls left it at 1.
  safety->GetInterfaceSafetyOptions(IID_IObjectSafety, &supported, &enabled);
  EXPECT_EQ(enabled, 1u);
}

}  // namespace
