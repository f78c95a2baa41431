// The setup and info objects over small item collections, with a storage handler's ini file
// for persistence; the target-pattern sink fed by a dispatch event source; the nesting count.
#include "framework/header/ZEBCompSetupImpl.h"

#include <gtest/gtest.h>

#include <vector>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/header/ZEBNestingCount.h"
#include "framework/header/ZebPatternSink.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Counters as a channel keeps them, and one text setting.
class CCounters : public CSetupItemCollection {
 public:
  // Both items register with this collection before AddItem lists them. The order of the AddItem
  // calls decides the index used by Name(): "THCount" is 0 and "Title" is 1.
  CCounters() {
    m_count.Init(this, "THCount", 0, 0x1, TRUE, FALSE);
    m_name.Init(this, "Title", std::string("none"), 0x2, TRUE, FALSE);
    AddItem(&m_count);
    AddItem(&m_name);
  }
  ~CCounters() override { RemoveAll(); }  // before the member items go
  CSetupItem_int m_count;
  CSetupItem_CString m_name;
};

// A collection whose handler also answers the name "Virtual" (and refuses every value for it).
class CWithHandler : public CCounters {
 public:
  // Answers "Virtual" in whatever case it is written and passes other names to the collection. No
  // item is added for it, so it can be read by name but is not counted, not listed and not found
  // by Exists.
  BOOL GetValueByPath(const char* path, VARIANT* out) const override {
    if (platform::EqualsNoCase(path, "Virtual")) {
      Variant(42).Detach(out);
      return TRUE;
    }
    return CCounters::GetValueByPath(path, out);
  }
};

using CSetup = ZEBCompSetupImpl<CWithHandler>;
using CInfo = ZEBCompInfoImpl<CCounters>;

// Puts a setup object next to a dispatch sink that writes down what the object fires, in order.
// Tests compare the whole list, so an event too many fails as surely as a missing one.
class CompSetupTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    ASSERT_EQ(platform::CreateInstance(&setup_), S_OK);
    // The lambda holds a bare this and writes to events_, so the connection must not outlive the
    // fixture. TearDown therefore breaks it before the members are destroyed.
    ASSERT_EQ(platform::CreateDispatchSink(
                  DIID__DZEBCompSetupEvents,
                  [this](DISPID id, DISPPARAMS* params) {
                    std::string name;
                    // An event with one argument is recorded with its text; one without arguments
                    // keeps the empty name. That is why the event for the whole collection shows
                    // up below as {2, ""}.
                    if (params && params->cArgs == 1) name = platform::BstrToUtf8(params->rgvarg[0].bstrVal);
                    events_.push_back({id, name});
                    return S_OK;
                  },
                  &sink_),
              S_OK);
    ASSERT_EQ(platform::Advise(setup_->GetUnknown(), sink_.Get(), DIID__DZEBCompSetupEvents, &cookie_), S_OK);
  }
  void TearDown() override {
    platform::Unadvise(setup_->GetUnknown(), DIID__DZEBCompSetupEvents, &cookie_);
    HandlerFixture::TearDown();
  }

  ComPtr<CSetup> setup_;
  ComPtr<IDispatch> sink_;
  DWORD cookie_ = 0;
  std::vector<std::pair<DISPID, std::string>> events_;
  TempDir files_;
};

TEST_F(CompSetupTest, ValuesByNameWithoutCase) {
  VARIANT_BOOL done = VARIANT_TRUE;
  EXPECT_EQ(setup_->SetValue(Bstr("thcount").Get(), Variant(5), &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  Variant value;
  EXPECT_EQ(setup_->GetValue(Bstr("THCOUNT").Get(), &value), S_OK);
  EXPECT_EQ(value.ToInt32(), 5);
  // The same value again changes nothing and fires nothing.
  EXPECT_EQ(setup_->SetValue(Bstr("THCount").Get(), Variant(5), &done), S_OK);
  // The event carries the name as the caller wrote it, "thcount", not the item's own spelling
  // "THCount". The single entry also proves that the second SetValue of 5 was silent.
  EXPECT_EQ(events_, (std::vector<std::pair<DISPID, std::string>>{{1, "thcount"}}));

  // A refused value, a name only the handler knows, a name nobody knows, an empty name.
  EXPECT_EQ(setup_->SetValue(Bstr("THCount").Get(), Variant("many"), &done), S_FALSE);
  // S_FALSE still counts as success for the SUCCEEDED macro, so a caller has to look at done to
  // learn that the value was refused.
  EXPECT_EQ(done, VARIANT_FALSE);
  // The handler can read this name, so the refusal is S_FALSE. A name that cannot be read either
  // gets E_INVALIDARG, as "Nothing" does below.
  EXPECT_EQ(setup_->SetValue(Bstr("virtual").Get(), Variant(1), &done), S_FALSE);
  EXPECT_EQ(setup_->GetValue(Bstr("Virtual").Get(), &value), S_OK);
  EXPECT_EQ(value.ToInt32(), 42);
  EXPECT_EQ(setup_->SetValue(Bstr("Nothing").Get(), Variant(1), &done), E_INVALIDARG);
  EXPECT_EQ(setup_->GetValue(Bstr("Nothing").Get(), &value), E_INVALIDARG);
  EXPECT_EQ(setup_->GetValue(Bstr("").Get(), &value), E_INVALIDARG);
  EXPECT_EQ(setup_->GetValue(Bstr("THCount").Get(), nullptr), E_POINTER);

  // Two items, although three names can be read, because "Virtual" is no item. Indexes start at 0,
  // so 2 is the first one that Name() refuses.
  LONG count = 0;
  EXPECT_EQ(setup_->Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  Bstr name, text;
  EXPECT_EQ(setup_->Name(1, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "Title");
  EXPECT_EQ(setup_->Name(2, &name), E_INVALIDARG);
  EXPECT_EQ(setup_->ValueText(Bstr("thcount").Get(), &text), S_OK);
  EXPECT_EQ(text.Utf8(), "5");
  EXPECT_EQ(setup_->Exists(Bstr("title").Get(), &done), S_OK);
  // Exists looks at the items alone: it denies "Virtual" although GetValue has just answered 42
  // for it.
  EXPECT_EQ(setup_->Exists(Bstr("Virtual").Get(), &done), S_FALSE);
  EXPECT_EQ(done, VARIANT_FALSE);

  // Drops the "thcount" entry, so that the list compared at the end holds just what the update
  // calls fire.
  events_.clear();
  EXPECT_EQ(setup_->UpdateAll(), S_OK);
  EXPECT_EQ(setup_->UpdateValue(Bstr("Title").Get()), S_OK);  // unchanged: no event
  EXPECT_EQ(setup_->UpdateValue(Bstr("Nothing").Get()), E_INVALIDARG);
  EXPECT_EQ(events_, (std::vector<std::pair<DISPID, std::string>>{{2, ""}}));
}

TEST_F(CompSetupTest, LoadAndSaveThroughAnIniStorage) {
  const std::string path = files_.Path() + "/setup.ini";
  ComPtr<DIZEBStorage> root = OpenFile(ZEBStorageIni, path, 1, 0);
  ASSERT_TRUE(root);
  VARIANT_BOOL done = VARIANT_FALSE;
  // Both values differ from the defaults 0 and "none". Otherwise the second object would pass the
  // checks below without having loaded anything.
  setup_->SetValue(Bstr("THCount").Get(), Variant(17), &done);
  setup_->SetValue(Bstr("Title").Get(), Variant("probe"), &done);
  // The dispatch form takes the storage as an object inside a variant, while IPersistZebStorage
  // further down takes the pointer directly.
  Variant node(static_cast<IUnknown*>(root.Get()));
  EXPECT_EQ(setup_->Save(node, &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);

  ComPtr<IPersistZebStorage> persist;
  ASSERT_EQ(setup_->QueryInterface(IID_PPV_ARGS(&persist)), S_OK);
  // The same storage is accepted with 0 as second argument and refused with 1. The null check
  // comes before this one: a null storage together with 1 gives E_POINTER, not E_INVALIDARG.
  EXPECT_EQ(persist->Save(root.Get(), 1), E_INVALIDARG);
  EXPECT_EQ(persist->Save(root.Get(), 0), S_OK);
  // No storage is a missing argument; an object that is no storage is a load or store that failed.
  EXPECT_EQ(persist->Save(nullptr, 1), E_POINTER);
  EXPECT_EQ(persist->Load(nullptr), E_POINTER);
  // The setup object serves as a live object that is no storage. This interface reports it as
  // S_FALSE, which callers testing for failure codes alone will take for success.
  EXPECT_EQ(persist->Save(setup_->GetUnknown(), 0), S_FALSE);
  EXPECT_EQ(persist->Load(setup_->GetUnknown()), S_FALSE);

  // A second object reads what the first one wrote, from the file opened anew.
  root = nullptr;
  ComPtr<CSetup> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  ComPtr<DIZEBStorage> reopened = OpenFile(ZEBStorageIni, path, 0, 1);
  ASSERT_TRUE(reopened);
  ComPtr<IPersistZebStorage> otherPersist;
  ASSERT_EQ(other->QueryInterface(IID_PPV_ARGS(&otherPersist)), S_OK);
  EXPECT_EQ(otherPersist->Load(reopened.Get()), S_OK);
  Variant value;
  // The names are lower case here and mixed case when saved, so the lookup after a load ignores
  // case as well.
  other->GetValue(Bstr("thcount").Get(), &value);
  EXPECT_EQ(value.ToInt32(), 17);
  other->GetValue(Bstr("title").Get(), &value);
  EXPECT_EQ(value.ToUtf8(), "probe");

  // Through the dispatch face: the event follows a load; texts and other values are refused.
  events_.clear();
  // The object already holds 17 and "probe", the same values as the file, and the event is still
  // fired. A load announces itself once for the whole collection and sends no event 1 per item.
  EXPECT_EQ(setup_->Load(Variant(static_cast<IUnknown*>(reopened.Get())), &done), S_OK);
  EXPECT_EQ(events_, (std::vector<std::pair<DISPID, std::string>>{{2, ""}}));
  EXPECT_EQ(setup_->Load(Variant(path.c_str()), &done), E_NOTIMPL);
  EXPECT_EQ(setup_->Load(Variant(3), &done), E_INVALIDARG);
  // The same non-storage object that gave S_FALSE through IPersistZebStorage is an invalid
  // argument here.
  EXPECT_EQ(setup_->Save(Variant(static_cast<IUnknown*>(setup_->GetUnknown())), &done), E_INVALIDARG);
}

TEST(CompInfoTest, ReadOnlyValuesByName) {
  ComPtr<CInfo> info;
  ASSERT_EQ(platform::CreateInstance(&info), S_OK);
  // The value is put into the item directly, behind the info object, and the next GetValue must
  // already see it.
  info->Collection().m_count.SetVariable(12);
  Variant value;
  EXPECT_EQ(info->GetValue(Bstr("thcount").Get(), &value), S_OK);
  EXPECT_EQ(value.ToInt32(), 12);
  // Two letters are swapped on purpose: ignoring case must not turn into loose matching.
  EXPECT_EQ(info->GetValue(Bstr("HTCount").Get(), &value), E_INVALIDARG);
  VARIANT_BOOL exists = VARIANT_FALSE;
  EXPECT_EQ(info->Exists(Bstr("THCOUNT").Get(), &exists), S_OK);
  EXPECT_EQ(exists, VARIANT_TRUE);
  // Reached by name through IDispatch as an automation client does.
  std::vector<Variant> args{Variant("THCount")};
  // The argument list holds the name alone. The out parameter of GetValue comes back as the result
  // of the call.
  Variant result;
  EXPECT_EQ(platform::InvokeByName(info.Get(), "GetValue", DISPATCH_METHOD, args, &result), S_OK);
}

// ---------------------------------------------------------------- target-pattern sink

class CPatternSource : public platform::ObjectRoot, public platform::ConnectionPointContainerImpl {
 public:
  // A sink needs no more than IConnectionPointContainer to find the event source, so the map
  // exposes nothing else.
  BEGIN_COM_MAP(CPatternSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  platform::DispEventSource events{this, DIID__ZebTargetPatternEvents};
};

// Logs the handler calls as text, so one list shows which events got through, with which values
// and in which order.
class CRecordingPatternSink : public CZebPatternSink {
 public:
  std::vector<std::string> calls;

 protected:
  void OnPatternStart(UINT pattern) override { calls.push_back("start " + std::to_string(pattern)); }
  void OnPatternEnd(UINT pattern, UINT reason) override {
    // The active flag is read while the handler runs. "end 3 0 active 1" means pattern 3 ended
    // with reason 0 and was still marked active at that moment; the sink clears its state after
    // the handler returns.
    calls.push_back("end " + std::to_string(pattern) + " " + std::to_string(reason) + " active " +
                    std::to_string(IsPatternActive()));
  }
  void OnPatternLevel(int level, BYTE extra) override {
    calls.push_back("level " + std::to_string(level) + " " + std::to_string(extra));
  }
  void OnPatternHold() override { calls.push_back("hold"); }
  void OnPatternAbort() override { calls.push_back("abort"); }
};

TEST(PatternSinkTest, KeepsThePatternStateAroundItsHandlers) {
  ComPtr<CPatternSource> source;
  ASSERT_EQ(platform::CreateInstance(&source), S_OK);
  CRecordingPatternSink sink;
  EXPECT_TRUE(sink.IsDisconnected());
  EXPECT_TRUE(sink.Disconnect());  // never advised: nothing to do
  ASSERT_TRUE(sink.Connect(source->GetUnknown()));
  EXPECT_FALSE(sink.IsDisconnected());

  source->events.Fire(1, Variant(3));
  EXPECT_TRUE(sink.IsPatternActive());
  EXPECT_EQ(sink.GetCurrentPattern(), 3);
  source->events.Fire(4, Variant(6), Variant(BYTE{9}));  // level 6 is not taken
  // The level keeps the 5 it had before the event, and no "level" entry appears in calls. The
  // extra byte of the same event is stored all the same, so 9 is read back next.
  EXPECT_EQ(sink.GetPatternLevel(), 5);
  EXPECT_EQ(sink.GetPatternLevelExtra(), 9);
  source->events.Fire(4, Variant(2), Variant(BYTE{1}));
  EXPECT_EQ(sink.GetPatternLevel(), 2);
  source->events.Fire(5);
  EXPECT_TRUE(sink.IsHold());
  // Ending the pattern resets the current pattern to -1, the value that stands for none.
  source->events.Fire(2, Variant(3), Variant(0));
  EXPECT_FALSE(sink.IsPatternActive());
  EXPECT_EQ(sink.GetCurrentPattern(), -1);
  source->events.Fire(1, Variant(4));
  // The hold set during pattern 3 must not carry over into pattern 4.
  EXPECT_FALSE(sink.IsHold());
  source->events.Fire(6);
  source->events.Fire(99);  // not an event of the interface
  // The refused level 6 and the unknown event 99 leave no trace in the list.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"start 3", "level 2 1", "hold", "end 3 0 active 1", "start 4",
                                                  "abort"}));
  EXPECT_FALSE(sink.IsPatternActive());

  EXPECT_TRUE(sink.Disconnect());
  EXPECT_TRUE(sink.IsDisconnected());
  // Fired after the disconnect, so pattern 8 must not reach the sink and the current pattern stays
  // -1. Disconnecting once more still succeeds.
  source->events.Fire(1, Variant(8));
  EXPECT_EQ(sink.GetCurrentPattern(), -1);
  EXPECT_TRUE(sink.Disconnect());
}

TEST(NestingCountTest, CountAndState) {
  CZEBNestingCount nesting;
  EXPECT_EQ(nesting.Decrement(), 0);  // never below 0
  EXPECT_TRUE(nesting.IsStateOk());  // state 0
  // With state 2 the check fails at a count of 1 and holds at 2.
  nesting.SetState(2);
  nesting.Increment();
  EXPECT_FALSE(nesting.IsStateOk());
  nesting.Increment();
  EXPECT_TRUE(nesting.IsStateOk());
  // The count falls from 2 to 1, which suits state 4. State 5 is then refused at the same count,
  // so the outcome depends on state and count together.
  nesting.SetState(4);
  EXPECT_EQ(nesting.Decrement(), 1);
  EXPECT_TRUE(nesting.IsStateOk());
  nesting.SetState(5);
  EXPECT_FALSE(nesting.IsStateOk());
}

}  // namespace
