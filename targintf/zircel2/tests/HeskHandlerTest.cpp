// The trigger switch handler against a core double whose target interface records every command
// sequence and block access: the configuration and status objects, the configuration writes and
// resets, the status read, the three functions, the command-sequence bracket and the object
// lock, the end of the handler, and its creation through the core's wrapper.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/com/Com.h"
#include "targintf/zircel2/DebugSystemWrapper.h"
#include "targintf/zircel2/HeskHandler.h"

namespace {

using Log = std::vector<std::string>;

// Log entries are compared as text, so the double and the expected values both go through this one
// formatter. Each number becomes eight upper-case hex digits; with a two-character op the line
// takes 29 characters, well inside the buffer.
std::string HeskLine(const char* op, ULONG address, ULONG data, ULONG mask) {
  char line[64];
  std::snprintf(line, sizeof line, "%s %08X %08X %08X", op, address, data, mask);
  return line;
}
// Expected writes are fixed to mode 3, so a handler write in another mode shows up as a mismatch
// in the log comparison.
std::string HeskWrite(ULONG address, ULONG data, ULONG mask) { return HeskLine("W3", address, data, mask); }

// The core: its target interface logs "Begin", "End", "W<mode> address data mask" and
// "R<mode> addresses..." with the answers set by the test; it offers
// ITargIntfDebugSystemHandling unless told not to, handing out what `wrapper` holds.
class CHeskTestCore : public fakes::CFakeTargIntf, public ITargIntfDebugSystemHandling {
 public:
  // The second entry is a function, so the interface can be offered or withheld at run time
  // through withHandling, which a plain interface entry could not do.
  BEGIN_COM_MAP(CHeskTestCore)
    COM_INTERFACE_ENTRY(IZEBTargIntf)
    COM_INTERFACE_ENTRY_FUNC_BLIND(OfferHandling)
  END_COM_MAP()

  bool withHandling = true;
  // Not owned. The fixture sets it and clears it again before its wrapper goes away;
  // GetDebugSystem copes with null.
  CMyDebugSystemWrapper* wrapper = nullptr;
  HRESULT beginAnswer = S_OK, readAnswer = S_OK;
  std::vector<HRESULT> writeAnswers;  // one per write, then S_OK
  // Answers for the first four addresses of a read, matched by position and not by address.
  ULONG readWords[4] = {};
  // Number of sequences now open. It is atomic because the two-thread test may reach Begin from
  // both threads at once if the handler's lock does not hold.
  std::atomic<int> inside{0};
  // Both flags stay set once raised, so a single bad interleaving among thousands of calls is
  // still seen at the end of the test.
  std::atomic<bool> overlapped{false}, outside{false};

  // Empties the log as it returns it, so each check sees just what was recorded since the previous
  // Take.
  Log Take() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return std::exchange(m_log, {});
  }

  // The map entry names no interface, so the requested one has to be compared here and refused
  // with E_NOINTERFACE when it is a different one.
  HRESULT OfferHandling(REFIID iid, void** out) {
    if (!withHandling || !(iid == platform::IidOf<ITargIntfDebugSystemHandling>())) return E_NOINTERFACE;
    *out = static_cast<ITargIntfDebugSystemHandling*>(this);
    // The caller receives a counted reference and releases it, as COM requires of a pointer handed
    // out by a query.
    AddRef();
    return S_OK;
  }
  HRESULT GetDebugSystem(IUnknown** object) override {
    // With no wrapper or no live handler the answer is S_FALSE and the out pointer is left
    // untouched, so callers should start it as null.
    if (!wrapper || !wrapper->GetInterface()) return S_FALSE;
    return wrapper->GetInterface()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
  }
  HRESULT BeginCmdSequence() override {
    // The old value is tested: anything but 0 means another sequence was still open. The count
    // goes up even when beginAnswer is a failure, so a refused Begin still needs its End to bring
    // the count back to 0.
    if (inside++ != 0) overlapped = true;
    Add("Begin");
    return beginAnswer;
  }
  HRESULT EndCmdSequence() override {
    Add("End");
    --inside;
    return S_OK;
  }
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG data, ULONG mask) override {
    // Exactly one open sequence is right for a write. 0 means it came without a Begin, 2 that two
    // threads are inside together.
    if (inside != 1) outside = true;
    Add(HeskLine(("W" + std::to_string(mode)).c_str(), address, data, mask));
    // Add takes and releases the same mutex, which is not recursive, so this lock may only be
    // taken after Add has returned.
    std::lock_guard<std::mutex> hold(m_mutex);
    if (writeAnswers.empty()) return S_OK;
    const HRESULT answer = writeAnswers.front();
    // Answers are used up from the front: {S_OK, E_FAIL} lets the first write pass, fails the
    // second and leaves S_OK for those after it.
    writeAnswers.erase(writeAnswers.begin());
    return answer;
  }
  // One call makes one log line holding all its addresses, which lets a test tell a single read of
  // four registers from four reads.
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray*) override {
    std::string line = "R" + std::to_string(mode);
    for (ULONG i = 0; i < count; ++i) {
      char address[16];
      std::snprintf(address, sizeof address, " %08X", addresses[i]);
      line += address;
      // The values are filled in even when readAnswer is a failure, so a handler that used them
      // regardless would be caught by changed items.
      values[i] = i < 4 ? readWords[i] : 0;
    }
    Add(line);
    return readAnswer;
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_log.push_back(std::move(line));
  }
  std::mutex m_mutex;
  Log m_log;
};

// Fixture with a live handler on the test core. Creation is checked in SetUp and not in the
// constructor, because ASSERT macros return from the function and cannot be used in a constructor.
class HeskHandler : public ::testing::Test {
 protected:
  HeskHandler() {
    platform::CreateInstance(&core);
    core->wrapper = &wrapper;
  }
  void SetUp() override {
    ASSERT_TRUE(wrapper.Create(static_cast<IZEBTargIntf*>(core.Get())));
    // Plain pointer that the fixture never releases. A test that calls the handler after Destroy
    // has to hold a reference of its own.
    debugSystem = wrapper.GetInterface();
    ASSERT_TRUE(wrapper.GetSetup(&setupDispatch));
    setup = setupDispatch.As<DIZEBCompSetup>();
    ASSERT_TRUE(setup);
    platform::CreateInstance(&sink);
    wrapper.SetLogSink(sink.Get());
    wrapper.SetLogLevel(10);
    // Drops anything recorded during creation, so the first Take in a test returns that test's
    // accesses alone.
    core->Take();
  }
  ~HeskHandler() override {
    // Also runs after a test that has already called Destroy itself, so a second call has to be
    // harmless.
    wrapper.Destroy();
    core->wrapper = nullptr;
  }

  // A failed ASSERT here leaves only this helper; the calling test goes on. The item name in the
  // message tells which setting was refused.
  void Set(const char* name, LONG value) {
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(S_OK, setup->SetValue(platform::Bstr(name), platform::Variant(value), &done)) << name;
  }
  // Runs a configuration member; its result, out flag and the accesses between Begin and End.
  std::pair<HRESULT, bool> Program(bool reset, Log* accesses) {
    // Starts as true so that a failing call passes the tests only if the handler actively clears
    // the flag.
    VARIANT_BOOL done = VARIANT_TRUE;
    const HRESULT hr = reset ? debugSystem->ResetConfigOnTarget(&done) : debugSystem->WriteConfigToTarget(&done);
    Log log = core->Take();
    // EXPECT is used because a function returning a value cannot hold an ASSERT. With fewer than
    // two entries the caller's list keeps its former content, hence the second check of the size.
    EXPECT_GE(log.size(), 2u);
    if (log.size() >= 2) {
      EXPECT_EQ("Begin", log.front());
      EXPECT_EQ("End", log.back());
      *accesses = Log(log.begin() + 1, log.end() - 1);
    }
    return {hr, done == VARIANT_TRUE};
  }
  // A result other than S_OK comes back as its number in angle brackets, such as "<1>" for
  // S_FALSE, so it cannot be mistaken for an item's value. The casts are unchecked: info must
  // match the kind of object passed.
  std::string ItemText(IDispatch* object, bool info, const char* name) {
    platform::Bstr text;
    const HRESULT hr = info ? static_cast<DIZEBCompInfo*>(object)->ValueText(platform::Bstr(name), &text)
                            : static_cast<DIZEBCompSetup*>(object)->ValueText(platform::Bstr(name), &text);
    return hr == S_OK ? text.Utf8() : "<" + std::to_string(hr) + ">";
  }
  // Clears the sink as it reads it, so each message is checked once.
  Log Messages() {
    Log texts;
    for (const auto& line : sink->lines) texts.push_back(line.text);
    sink->lines.clear();
    return texts;
  }

  // Declared before the wrapper and therefore destroyed after it, so the core outlives the object
  // that uses it.
  platform::ComPtr<CHeskTestCore> core;
  CMyDebugSystemWrapper wrapper;
  DIZEBDebugSystem* debugSystem = nullptr;
  platform::ComPtr<IDispatch> setupDispatch;
  platform::ComPtr<DIZEBCompSetup> setup;
  platform::ComPtr<hostfakes::CLogSink> sink;
};

TEST_F(HeskHandler, TheObjectsListTheirItemsInOrder) {
  LONG count = 0;
  ASSERT_EQ(S_OK, setup->Count(&count));
  Log names;
  for (LONG i = 0; i < count; ++i) {
    platform::Bstr name;
    ASSERT_EQ(S_OK, setup->Name(i, &name));
    names.push_back(name.Utf8());
    // Every item starts at -1, the value for which a configuration write leaves the field alone.
    EXPECT_EQ("-1", ItemText(setup.Get(), false, names.back().c_str()));
  }
  EXPECT_EQ(
      (Log{"TRC0.BRKIN", "TRC1.BRKIN", "TRC2.BRKIN", "TIPR.PIN0", "TIPR.PIN1", "TIPR.PIN2", "TIPR.PIN3", "TIPR.PIN4",
           "TIPR.PIN5",  "TIPR.PIN6",  "TIPR.PIN7",  "TOPR.PIN0", "TOPR.PIN1", "TOPR.PIN2", "TOPR.PIN3", "TOPR.PIN4",
           "TOPR.PIN5",  "TOPR.PIN6",  "TOPR.PIN7",  "TLCC0.TGL", "TLCC1.TGL", "TLCC0.LE",  "TLCC1.LE"}),
      names);

  platform::ComPtr<IDispatch> info;
  ASSERT_TRUE(wrapper.GetInfo(&info));
  auto* status = static_cast<DIZEBCompInfo*>(info.Get());
  ASSERT_EQ(S_OK, status->Count(&count));
  names.clear();
  for (LONG i = 0; i < count; ++i) {
    platform::Bstr name;
    ASSERT_EQ(S_OK, status->Name(i, &name));
    names.push_back(name.Utf8());
  }
  EXPECT_EQ(
      (Log{"TLS.TL1", "TLS.TL2", "TLS.TL3", "TLS.TL4", "TLS.TL5", "TLS.TL6", "TLS.TL7", "TCTL.TL1", "TCTL.TL2",
           "TCTL.TL3", "TCTL.TL4", "TCTL.TL5", "TCTL.TL6", "TCTL.TL7", "TLCV0.CV", "TLCV1.CV", "TLCV0.SO", "TLCV1.SO"}),
      names);
  // The lower-case name shows that lookup ignores case. "n" and "0" are the values before any
  // status read.
  EXPECT_EQ("n", ItemText(info.Get(), true, "tls.tl1"));
  EXPECT_EQ("0", ItemText(info.Get(), true, "TLCV1.CV"));
  // Lines are numbered from 1, so TL0 is no item and is refused with E_INVALIDARG.
  EXPECT_EQ("<" + std::to_string(E_INVALIDARG) + ">", ItemText(info.Get(), true, "TLS.TL0"));
}

// Any integer is taken; a changed value is announced to the setup object's clients.
TEST_F(HeskHandler, TheConfigurationTakesAnyValueAndAnnouncesChanges) {
  std::vector<std::string> changed;
  platform::ComPtr<IDispatch> eventSink;
  ASSERT_EQ(S_OK, platform::CreateDispatchSink(
                      DIID__DZEBCompSetupEvents,
                      [&](DISPID id, DISPPARAMS* params) {
                        // The change event has id 1 and one argument, the name of the item. Other
                        // events are accepted but not recorded.
                        if (id == 1 && params->cArgs == 1)
                          changed.push_back(platform::BstrToUtf8(params->rgvarg[0].bstrVal));
                        return S_OK;
                      },
                      &eventSink));
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, platform::Advise(setup.Get(), eventSink.Get(), DIID__DZEBCompSetupEvents, &cookie));
  Set("TIPR.PIN3", 9);
  // The same item in other case with the same value: the call succeeds but must raise no second
  // event, so one name is expected below.
  Set("tipr.pin3", 9);
  EXPECT_EQ("9", ItemText(setup.Get(), false, "TIPR.PIN3"));
  EXPECT_EQ(Log{"TIPR.PIN3"}, changed);
  // The sink's callback refers to the local list, while the setup object lives on until the
  // fixture ends, so the connection is cut before the list goes out of scope.
  platform::Unadvise(setup.Get(), DIID__DZEBCompSetupEvents, &cookie);
}

// One configuration and the register writes it must lead to. An item that is not listed keeps -1.
struct ConfigCase {
  const char* name;
  std::vector<std::pair<const char*, LONG>> items;
  // Listed in the order the handler writes, which does not depend on the order of the items:
  // EveryRegister sets TRC2 first, yet 0xF0000420 for TRC0 is written first.
  std::vector<std::array<ULONG, 3>> writes;  // address, data, mask
};

class HeskConfig : public HeskHandler, public ::testing::WithParamInterface<ConfigCase> {};

// Each case is written, then reset: the same registers under the same masks, with data 0.
TEST_P(HeskConfig, WritesOnlyConfiguredFieldsAndResetsThem) {
  for (const auto& [name, value] : GetParam().items) Set(name, value);
  Log expected, reset;
  // The mask is the same in both lists because a reset clears just the fields that were configured
  // and leaves the other bits of the register alone.
  for (const auto& w : GetParam().writes) {
    expected.push_back(HeskWrite(w[0], w[1], w[2]));
    reset.push_back(HeskWrite(w[0], 0, w[2]));
  }
  Log accesses;
  EXPECT_EQ(std::make_pair(S_OK, true), Program(false, &accesses));
  EXPECT_EQ(expected, accesses);
  VARIANT_BOOL written = VARIANT_FALSE;
  EXPECT_EQ(S_OK, debugSystem->IsConfigWritten(&written));
  // This also holds for NothingConfigured: a write with no accesses between Begin and End still
  // counts as done.
  EXPECT_EQ(VARIANT_TRUE, written);
  EXPECT_EQ(std::make_pair(S_OK, true), Program(true, &accesses));
  EXPECT_EQ(reset, accesses);
  // A successful reset takes the written state back, so the question is now answered with S_FALSE
  // and a false flag.
  EXPECT_EQ(S_FALSE, debugSystem->IsConfigWritten(&written));
  EXPECT_EQ(VARIANT_FALSE, written);
}

// Pins take four bits each: TIPR.PIN2 = 3 gives 3 << 8 under 0xF00 and PIN6 = 1 gives 1 << 24
// under 0x0F000000, merged into one write of 0x01000300. For TLCC0, TGL = 2 and LE = 5 merge to
// 0x52 under 0x7F. Values out of range are stored but not written: BRKIN 8, pin 9, and LE 6,
// although 6 would fit its three-bit mask.
INSTANTIATE_TEST_SUITE_P(
    Fields, HeskConfig,
    ::testing::Values(
        ConfigCase{"NothingConfigured", {}, {}},
        ConfigCase{"BreakInputs",
                   {{"TRC0.BRKIN", 5}, {"TRC1.BRKIN", 8}, {"TRC2.BRKIN", -1}},
                   {{0xF0000420, 0x00500000, 0x00F00000}}},
        ConfigCase{"InputPinsInOneWrite", {{"TIPR.PIN2", 3}, {"TIPR.PIN6", 1}}, {{0xF0000410, 0x01000300, 0x0F000F00}}},
        ConfigCase{"PinOutOfRangeAccepted", {{"TIPR.PIN3", 9}, {"TOPR.PIN0", 7}}, {{0xF0000414, 7, 0xF}}},
        ConfigCase{"LineCounters",
                   {{"TLCC0.TGL", 2}, {"TLCC0.LE", 5}, {"TLCC1.TGL", -1}, {"TLCC1.LE", 6}},
                   {{0xF0000440, 0x52, 0x7F}}},
        ConfigCase{"CounterModeAlone", {{"tlcc1.le", 3}}, {{0xF0000444, 0x30, 0x70}}},
        ConfigCase{"EveryRegister",
                   {{"TRC2.BRKIN", 7},
                    {"TRC1.BRKIN", 0},
                    {"TRC0.BRKIN", 1},
                    {"TIPR.PIN0", 4},
                    {"TIPR.PIN7", 7},
                    {"TOPR.PIN5", 2},
                    {"TLCC0.LE", 0},
                    {"TLCC1.TGL", 6}},
                   {{0xF0000420, 0x00100000, 0x00F00000},
                    {0xF0000424, 0x00000000, 0x00F00000},
                    {0xF0000428, 0x00700000, 0x00F00000},
                    {0xF0000410, 0x70000004, 0xF000000F},
                    {0xF0000414, 0x00200000, 0x00F00000},
                    {0xF0000440, 0x00, 0x70},
                    {0xF0000444, 0x06, 0x0F}}}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST_F(HeskHandler, AWriteAnsweringSFalseGoesOnAndAnErrorStops) {
  Set("TRC0.BRKIN", 1);
  Set("TRC1.BRKIN", 2);
  Set("TRC2.BRKIN", 3);
  Log accesses;
  // Just the first of three writes answers S_FALSE. The other two are still sent, but the whole
  // call reports S_FALSE and the configuration does not count as written.
  core->writeAnswers = {S_FALSE};
  EXPECT_EQ(std::make_pair(S_FALSE, false), Program(false, &accesses));
  EXPECT_EQ(3u, accesses.size());
  VARIANT_BOOL written = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, debugSystem->IsConfigWritten(&written));
  EXPECT_EQ(VARIANT_FALSE, written);
  // The reset fails at its second write, so TRC2 is never reached. The caller sees S_FALSE and not
  // E_FAIL, and Program checks that End was still sent.
  core->writeAnswers = {S_OK, E_FAIL};
  EXPECT_EQ(std::make_pair(S_FALSE, false), Program(true, &accesses));
  EXPECT_EQ((Log{HeskWrite(0xF0000420, 0, 0x00F00000), HeskWrite(0xF0000424, 0, 0x00F00000)}), accesses);
}

TEST_F(HeskHandler, ReadsTheStatusInOneRead) {
  // The words answer the addresses in the order of the read: TLS, TCTL, TLCV0, TLCV1. In a TLS or
  // TCTL word, bit n stands for line n.
  core->readWords[0] = 0x83;  // lines 1 and 7 (bit 0 is no line)
  core->readWords[1] = 0x04;
  // Bit 31 is the SO item and the lower 31 bits are CV, so this word reads as CV 5 with SO "y",
  // and the next one as the largest CV, 2147483647, with SO "n".
  core->readWords[2] = 0x80000005;
  core->readWords[3] = 0x7FFFFFFF;
  EXPECT_TRUE(wrapper.ReadStatus());
  EXPECT_EQ((Log{"Begin", "R3 F0000470 F0000474 F0000450 F0000454", "End"}), core->Take());
  platform::ComPtr<IDispatch> info;
  ASSERT_TRUE(wrapper.GetInfo(&info));
  const std::pair<const char*, const char*> expected[] = {
      {"TLS.TL1", "y"},  {"TLS.TL2", "n"},  {"TLS.TL7", "y"},           {"TCTL.TL1", "n"}, {"TCTL.TL2", "y"},
      {"TLCV0.CV", "5"}, {"TLCV0.SO", "y"}, {"TLCV1.CV", "2147483647"}, {"TLCV1.SO", "n"}};
  for (const auto& [name, text] : expected) EXPECT_EQ(text, ItemText(info.Get(), true, name)) << name;
  VARIANT_BOOL read = VARIANT_FALSE;
  EXPECT_EQ(S_OK, debugSystem->IsStatusRead(&read));
  EXPECT_EQ(VARIANT_TRUE, read);

  // A read that does not answer S_OK changes no item.
  for (HRESULT answer : {S_FALSE, E_FAIL}) {
    core->readAnswer = answer;
    // A different word is offered along with the bad answer; if the handler took it over, TLCV0.CV
    // would turn from 5 to 0.
    core->readWords[2] = 0;
    VARIANT_BOOL done = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, debugSystem->ReadStatus(&done));
    EXPECT_EQ(VARIANT_FALSE, done);
    EXPECT_EQ("5", ItemText(info.Get(), true, "TLCV0.CV"));
    // A failed read also withdraws the state left by the earlier good one, even though the old
    // values stay readable.
    EXPECT_EQ(S_FALSE, debugSystem->IsStatusRead(&read));
    EXPECT_EQ(VARIANT_FALSE, read);
  }
}

// One call of a function with the writes and the message it must produce.
struct FunctionCase {
  const char* name;
  const char* function;
  // The type matters as well as the value: the number 1.0 is accepted for a line, the text "3" is
  // not.
  platform::Variant option;
  Log writes;
  const char* message;  // null: none
};

class HeskFunction : public HeskHandler, public ::testing::WithParamInterface<FunctionCase> {};

TEST_P(HeskFunction, RunsInsideACommandSequence) {
  const FunctionCase& c = GetParam();
  platform::Variant result;
  // A bad option is no error to the caller: the call still answers S_OK, and only the log message
  // and the absence of writes show it.
  EXPECT_EQ(S_OK, debugSystem->ExecuteFunction(platform::Bstr(c.function), c.option, &result));
  // The bracket is expected even when the option is refused and nothing is written between its two
  // ends.
  Log expected{"Begin"};
  expected.insert(expected.end(), c.writes.begin(), c.writes.end());
  expected.push_back("End");
  EXPECT_EQ(expected, core->Take());
  EXPECT_EQ(c.message ? Log{c.message} : Log{}, Messages());
  EXPECT_EQ(VT_EMPTY, result.vt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeskFunction,
    ::testing::Values(
        FunctionCase{"PulseLine7",
                     "pulsetriggerline",
                     platform::Variant(LONG{7}),
                     {HeskWrite(0xF0000490, 0x30000000, 0xF0000000), HeskWrite(0xF0000490, 0x20000000, 0xF0000000),
                      HeskWrite(0xF0000490, 0, 0xF0000000)},
                     nullptr},
        FunctionCase{
            "PulseLine1",
            "PulseTriggerLine",
            platform::Variant(1.0),
            {HeskWrite(0xF0000490, 0x30, 0xF0), HeskWrite(0xF0000490, 0x20, 0xF0), HeskWrite(0xF0000490, 0, 0xF0)},
            nullptr},
        FunctionCase{"PulseLine0",
                     "PulseTriggerLine",
                     platform::Variant(LONG{0}),
                     {},
                     "Invalid option for function 'PulseTriggerLine' !"},
        FunctionCase{"PulseLine8",
                     "PulseTriggerLine",
                     platform::Variant(LONG{8}),
                     {},
                     "Invalid option for function 'PulseTriggerLine' !"},
        FunctionCase{"PulseText",
                     "PulseTriggerLine",
                     platform::Variant("3"),
                     {},
                     "Invalid option for function 'PulseTriggerLine' !"},
        FunctionCase{"StopAll",
                     "StopLineCounter",
                     platform::Variant(LONG{-1}),
                     {HeskWrite(0xF0000440, 0x2000, 0x3000)},
                     nullptr},
        FunctionCase{"StopCounter0",
                     "StopLineCounter",
                     platform::Variant(LONG{0}),
                     {HeskWrite(0xF0000440, 0x1000, 0x3000)},
                     nullptr},
        FunctionCase{"StopCounter1",
                     "StopLineCounter",
                     platform::Variant(LONG{1}),
                     {HeskWrite(0xF0000444, 0x1000, 0x3000)},
                     nullptr},
        FunctionCase{"StopCounter2", "StopLineCounter", platform::Variant(LONG{2}), {}, nullptr},
        FunctionCase{
            "StopEmpty", "StopLineCounter", platform::Variant(), {}, "Invalid option for function 'StopLineCounter' !"},
        FunctionCase{"ClearCounter1",
                     "ClearLineCounter",
                     platform::Variant(LONG{1}),
                     {HeskWrite(0xF0000444, 0x100, 0x300)},
                     nullptr},
        FunctionCase{"ClearAll",
                     "CLEARLINECOUNTER",
                     platform::Variant(LONG{-1}),
                     {HeskWrite(0xF0000440, 0x200, 0x300)},
                     nullptr},
        FunctionCase{"ClearEmpty",
                     "ClearLineCounter",
                     platform::Variant(),
                     {},
                     "Invalid option for function 'ClearLineCounter' !"}),
    [](const ::testing::TestParamInfo<FunctionCase>& info) { return std::string(info.param.name); });

TEST_F(HeskHandler, FunctionNamesAndTheirErrors) {
  LONG count = 0;
  EXPECT_EQ(S_OK, debugSystem->GetFunctionCount(&count));
  EXPECT_EQ(3, count);
  const char* names[] = {"PulseTriggerLine", "StopLineCounter", "ClearLineCounter"};
  for (LONG i = 0; i < 3; ++i) {
    platform::Bstr name;
    EXPECT_EQ(S_OK, debugSystem->GetFunctionName(i, &name));
    EXPECT_EQ(names[i], name.Utf8());
  }
  // The first index past the end and a negative one both give S_FALSE and no string.
  for (LONG i : {3, -1}) {
    BSTR name = nullptr;
    EXPECT_EQ(S_FALSE, debugSystem->GetFunctionName(i, &name));
    EXPECT_EQ(nullptr, name);
  }
  platform::Bstr name;
  EXPECT_EQ(S_OK, debugSystem->GetName(&name));
  EXPECT_EQ("HESK", name.Utf8());

  platform::Variant result;
  // The name has to match in full; a leading part of a valid name is unknown. Unlike a bad option,
  // this is returned as an error.
  EXPECT_EQ(E_INVALIDARG,
            debugSystem->ExecuteFunction(platform::Bstr("PulseTrigger"), platform::Variant(LONG{1}), &result));
  EXPECT_EQ((Log{"Unknown function 'PulseTrigger' !"}), Messages());
  EXPECT_EQ(E_POINTER,
            debugSystem->ExecuteFunction(platform::Bstr("PulseTriggerLine"), platform::Variant(LONG{1}), nullptr));
  VARIANT_BOOL* noFlag = nullptr;
  EXPECT_EQ(E_POINTER, debugSystem->ReadStatus(noFlag));
  EXPECT_EQ(E_POINTER, debugSystem->WriteConfigToTarget(noFlag));
  EXPECT_EQ(E_POINTER, debugSystem->GetSetup(nullptr));
  // Below level 10 nothing is written.
  wrapper.SetLogLevel(9);
  // A null name is handled like an unknown one and must not crash; the lowered level keeps its
  // message out of the sink.
  EXPECT_EQ(E_INVALIDARG, debugSystem->ExecuteFunction(nullptr, platform::Variant(LONG{1}), &result));
  EXPECT_TRUE(Messages().empty());
}

// A failing Begin does not stop the writes or spoil their result, and the End must follow because
// the core has already counted the sequence as open.
TEST_F(HeskHandler, EndCmdSequenceFollowsARefusedBegin) {
  core->beginAnswer = E_FAIL;
  Set("TLCC1.TGL", 3);
  Log accesses;
  EXPECT_EQ(std::make_pair(S_OK, true), Program(false, &accesses));
  EXPECT_EQ((Log{HeskWrite(0xF0000444, 3, 0xF)}), accesses);
  platform::ComPtr<IZEBDebugSystem> direct;
  ASSERT_EQ(S_OK, debugSystem->QueryInterface(platform::IidOf<IZEBDebugSystem>(), reinterpret_cast<void**>(&direct)));
  // Synchronize answers S_FALSE here, yet it too sends both ends of the bracket.
  EXPECT_EQ(S_FALSE, direct->Synchronize());
  EXPECT_EQ((Log{"Begin", "End"}), core->Take());
}

TEST_F(HeskHandler, TwoThreadsTakeTurns) {
  // The two items lie in different registers, so each configuration write makes two accesses, four
  // log entries with Begin and End. With five for the pulse and three for the read, a round has 12
  // entries, and 400 rounds have 4800.
  Set("TIPR.PIN1", 2);
  Set("TLCC0.TGL", 1);
  auto work = [&] {
    for (int i = 0; i < 200; ++i) {
      VARIANT_BOOL done = VARIANT_FALSE;
      EXPECT_EQ(S_OK, debugSystem->WriteConfigToTarget(&done));
      platform::Variant result;
      EXPECT_EQ(S_OK,
                debugSystem->ExecuteFunction(platform::Bstr("PulseTriggerLine"), platform::Variant(LONG{3}), &result));
      EXPECT_EQ(S_OK, debugSystem->ReadStatus(&done));
    }
  };
  std::thread other(work);
  work();
  // The flags and the log are final only once the second thread has finished, and a std::thread
  // destroyed without a join would end the program.
  other.join();
  EXPECT_FALSE(core->overlapped);
  EXPECT_FALSE(core->outside);
  // Per round: two sequences of two writes or three, and one read.
  EXPECT_EQ(400u * (4 + 5 + 3), core->Take().size());
}

TEST_F(HeskHandler, AfterExitMembersAnswerSFalseAndHeldObjectsAreEmpty) {
  platform::ComPtr<IDispatch> info;
  ASSERT_TRUE(wrapper.GetInfo(&info));
  // This reference keeps the handler object callable after the wrapper has let go of it.
  platform::ComPtr<DIZEBDebugSystem> held(debugSystem);
  platform::ComPtr<IZEBLogSource> logSource;
  ASSERT_EQ(S_OK, held->QueryInterface(platform::IidOf<IZEBLogSource>(), reinterpret_cast<void**>(&logSource)));
  platform::Bstr source;
  EXPECT_EQ(S_OK, logSource->GetSourceName(&source));
  EXPECT_EQ("HeskHandler", source.Utf8());
  // Gives the later write and reset something to send, so the empty log proves that they stop
  // before reaching the core.
  Set("TRC0.BRKIN", 1);
  const ULONG coreReferences = hostfakes::RefCount(static_cast<IZEBTargIntf*>(core.Get()));

  wrapper.Destroy();
  EXPECT_EQ(nullptr, wrapper.GetInterface());
  // The handler must give up its references to the core on exit, even though the handler object
  // itself is still held here.
  EXPECT_LT(hostfakes::RefCount(static_cast<IZEBTargIntf*>(core.Get())), coreReferences);
  platform::ComPtr<IDispatch> object;
  EXPECT_EQ(S_FALSE, held->GetSetup(&object));
  EXPECT_EQ(S_FALSE, held->GetInfo(&object));
  VARIANT_BOOL done = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, held->ReadStatus(&done));
  EXPECT_EQ(VARIANT_FALSE, done);
  EXPECT_EQ(S_FALSE, held->WriteConfigToTarget(&done));
  EXPECT_EQ(S_FALSE, held->ResetConfigOnTarget(&done));
  EXPECT_TRUE(core->Take().empty());
  // Preset to -1 so that the 0 has to come from the call: the held objects still answer S_OK but
  // have no items left.
  LONG count = -1;
  EXPECT_EQ(S_OK, setup->Count(&count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(S_OK, static_cast<DIZEBCompInfo*>(info.Get())->Count(&count));
  EXPECT_EQ(0, count);
}

TEST_F(HeskHandler, TheCoreHandsOutTheHandlerAndItsConnectionPointTakesAdvice) {
  platform::ComPtr<IUnknown> fromCore;
  ASSERT_EQ(S_OK, core->GetDebugSystem(&fromCore));
  // COM guarantees one fixed pointer per object only for IUnknown, so both sides are queried for
  // it before they are compared.
  platform::ComPtr<IUnknown> identity;
  ASSERT_EQ(S_OK, debugSystem->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  EXPECT_EQ(identity.Get(), fromCore.Get());
  EXPECT_NE(nullptr, wrapper.GetDebugSystemBase());
  EXPECT_TRUE(wrapper.AdviseEvents());
  EXPECT_TRUE(wrapper.IsAdvised());
  // A second advice is refused while the first one stands, so one UnadviseEvents is enough to end
  // it.
  EXPECT_FALSE(wrapper.AdviseEvents());
  wrapper.UnadviseEvents();
  EXPECT_FALSE(wrapper.IsAdvised());
}

// Does without the fixture, whose SetUp insists on a successful Create.
TEST(HeskHandlerCreate, FailsWithoutDebugSystemHandlingAndKeepsNothing) {
  platform::ComPtr<CHeskTestCore> core;
  platform::CreateInstance(&core);
  core->withHandling = false;
  const ULONG references = hostfakes::RefCount(static_cast<IZEBTargIntf*>(core.Get()));
  CMyDebugSystemWrapper wrapper;
  EXPECT_FALSE(wrapper.Create(static_cast<IZEBTargIntf*>(core.Get())));
  EXPECT_FALSE(wrapper.IsValid());
  EXPECT_EQ(nullptr, wrapper.GetDebugSystemBase());
  // An unchanged count shows that the failed Create released whatever it had taken from the core.
  EXPECT_EQ(references, hostfakes::RefCount(static_cast<IZEBTargIntf*>(core.Get())));
  // Using a wrapper without a handler throws instead of returning false, whereas Create reports
  // its own failures by its result, also for a null core.
  EXPECT_THROW(wrapper.ReadStatus(), CZEBException);
  EXPECT_FALSE(wrapper.Create(nullptr));
}

}  // namespace
