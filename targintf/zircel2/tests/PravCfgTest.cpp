// The level-1 trigger configuration of the second generation: register images of the model,
// breakpoint placement, storage in a setup node and in .evt files (read back by Python's
// configparser), address evaluation over a core's services, and the COM object's members.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/Log.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/com/Bstr.h"
#include "platform/ui/TestDriver.h"
#include "targintf/zircel2/PravCfg2.h"
#include "targintf/zircel2/tests/PravFakes.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// The framework log's lines while a test runs.
class PravFrameworkLog {
 public:
  // The sink member has its own initialiser, so it exists before this body runs and can be handed
  // over here. The destructor's body runs before members are destroyed, so the framework lets go
  // of the sink while it is still alive.
  PravFrameworkLog() { SetLogSink(sink->GetUnknown()); }
  ~PravFrameworkLog() { SetLogSink(nullptr); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& line : sink->lines) texts.push_back(line.text);
    return texts;
  }
  ComPtr<hostfakes::CLogSink> sink = hostfakes::Make<hostfakes::CLogSink>();
};

// Copies out just the texts, so a whole log can be compared with a literal list. Where a line's
// kind matters, the tests look at it separately.
std::vector<std::string> PravTexts(const hostfakes::CLogSink& sink) {
  std::vector<std::string> texts;
  for (const auto& line : sink.lines) texts.push_back(line.text);
  return texts;
}

// One image case: what is set up on a model after PrepareDownload, and the words expected
// (every other word 0) with the framework's and the helper's log lines.
struct PravImageCase {
  const char* name;
  std::function<void(CPravEx2&)> setup;
  // Keyed by word index. Words 0 to 7 are the event words of units 0 to 7, words 8 to 15 their
  // addresses, and word 20 the enable mask. An index left out of the map is expected to be 0, so a
  // stray bit elsewhere in the image fails the case.
  std::map<int, DWORD> words;
  std::vector<std::string> frameworkLog;
  std::vector<std::string> helperLog;
};

TEST(PravModel2, RegisterImages) {
  // Bits 8 to 10 of word 20 are on for an untouched setup. A placed unit n adds bit n: a trigger
  // on unit 0 gives 0x701, a range on units 0 and 1 gives 0x703.
  const DWORD kDefaultMask = 0x700;
  const PravImageCase cases[] = {
      {"defaults", [](CPravEx2&) {}, {{16, 0x2A}, {17, 0x20}, {18, 0x20}, {20, kDefaultMask}}, {}, {}},
      {"odd code address",
       [](CPravEx2& m) { m.AllocateCodeTrigger(0x80000101); },
       {{0, 0x102A}, {8, 0x80000100}, {16, 0x2A}, {17, 0x20}, {18, 0x20}, {20, 0x701}},
       {},
       {}},
      {"read, write and range",
       [](CPravEx2& m) {
         // A range takes two neighbouring units. Both get the same event word, and the bounds go
         // to their two address words, 8 and 9. In 0x18002022, 0x10000000 stands for read,
         // 0x08000000 for write and 0x2000 for range; access 3 asks for read and write together.
         DWORD unit = 9;
         m.AllocateDataRange(0x1000, 0x10FF, 3, unit);
       },
       {{0, 0x18002022}, {1, 0x18002022}, {8, 0x1000}, {9, 0x10FF}, {16, 0x2A}, {17, 0x20}, {18, 0x20}, {20, 0x703}},
       {},
       {}},
      {"register value against a code unit",
       [](CPravEx2& m) {
         // An explicit register value wins over the computed event word: word 0 stays 0x1234 and
         // the clash is logged. The trigger still takes unit 0, so its address in word 8 and
         // enable bit 0 appear as usual.
         m.SetRegisterValue("TR0EVT", 0x1234);
         m.AllocateCodeTrigger(0x200);
       },
       {{0, 0x1234}, {8, 0x200}, {16, 0x2A}, {17, 0x20}, {18, 0x20}, {20, 0x701}},
       {"PravL1: Register TR0EVT already set"},
       {}},
      {"register value on an unused unit",
       [](CPravEx2& m) { m.SetRegisterValue("TR3EVT", 0x55); },
       {{3, 0x55}, {16, 0x2A}, {17, 0x20}, {18, 0x20}, {20, kDefaultMask}},
       {},
       {}},
      {"unknown register names",
       [](CPravEx2& m) {
         // Register names must match exactly, including case, so "tr0evt" is refused although
         // TR0EVT exists. A refused name is logged through the helper and leaves the image as it
         // was. GetValue on the COM object, by contrast, ignores case.
         m.SetRegisterValue("SBSRC", 0x400);
         m.SetRegisterValue("tr0evt", 0x1);
       },
       {{16, 0x2A}, {17, 0x20}, {18, 0x20}, {20, kDefaultMask}},
       {},
       {"PravL1: unknown register SBSRC", "PravL1: unknown register tr0evt"}},
      {"reserved unit and lines",
       [](CPravEx2& m) {
         EventAction action;
         TriggerAddress address;
         address.Line = 3;
         m.SetTriggerUnit(0, action, address);
         address.Line = 5;
         m.SetTriggerUnit(2, action, address);
         m.SetReservedMask(1);
         // The loop below already prepared a download set before this setup ran. The units and the
         // reservation set since then reach the download set through this second call.
         m.PrepareDownload();
         m.AllocateCodeTrigger(0x300);  // unit 1: unit 0 is reserved
         m.PutExternalEvent(EventAction{}, 6);
       },
       {{1, 0x102A},
        {9, 0x300},
        {16, 0x2A},
        {17, 0x20},
        {18, 0x20},
        {20, 0x702},
        {21, 6u << 20},
        {22, 0xF00000},
        {23, 5u << 8},
        {24, 0xFu << 8}},
       {},
       {}},
      {"service request, priority kept to its field",
       [](CPravEx2& m) {
         // Priority 0xFFFF is cut to its ten-bit field, 0x3FF, so that it cannot spill into the
         // flags 0x400 and 0x800 above it. The request also adds bit 12 to the enable mask,
         // turning 0x700 into 0x1700.
         m.PutServiceRequest(ServiceRequest{1, 0xFFFF, 1, 0});
       },
       {{16, 0x2A}, {17, 0x20}, {18, 0x20}, {19, 0x3FF | 0x400 | 0x800}, {20, 0x1700}},
       {},
       {}},
      {"reserved events", [](CPravEx2& m) { m.SetReservedMask(0x700); }, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PravFrameworkLog framework;
    hostfakes::CRecordingDiag diag(nullptr);
    // A new model for each case, so that neither units, reservations nor register values carry
    // over from the case before.
    CPravEx2 model;
    model.Attach(nullptr, &diag.helper);
    // Must come before the setup step: the Allocate and Put calls there work on the download set,
    // and preparing it again afterwards would drop what they placed.
    model.PrepareDownload();
    c.setup(model);
    ASSERT_TRUE(model.BuildRegisterImage());
    for (int word = 0; word < Prav::kImageWords; ++word) {
      const auto expected = c.words.find(word);
      EXPECT_EQ(model.Image().Words[word], expected == c.words.end() ? 0u : expected->second) << "word " << word;
    }
    // Both logs are compared in full even where nothing is expected, so an unforeseen message
    // fails the case too.
    EXPECT_EQ(framework.Texts(), c.frameworkLog);
    EXPECT_EQ(PravTexts(*diag.log), c.helperLog);
  }
}

TEST(PravModel2, ReservationProfilesAndCounts) {
  CPravEx2 model;
  model.SetReservedMask(0xFFF);
  EXPECT_EQ(model.GetReservedMask(), 0xFFFu);
  // An unknown profile name returns false and must leave the mask untouched. "CLEAR" is known and
  // sets it to 0.
  EXPECT_FALSE(model.SelectReservationProfile("everything"));
  EXPECT_EQ(model.GetReservedMask(), 0xFFFu);
  EXPECT_TRUE(model.SelectReservationProfile("CLEAR"));
  EXPECT_EQ(model.GetReservedMask(), 0u);

  // Unit 0 reserved, unit 1 a code unit with action 0, unit 2 a data unit with an action.
  model.SetReservedMask(1);
  EventAction action;
  TriggerAddress address;
  address.Code = 1;
  model.SetTriggerUnit(1, action, address);
  address.Code = 0;
  address.Read = 1;
  action.Action = 2;
  model.SetTriggerUnit(2, action, address);
  // The two counts differ on unit 1. Of eight units, 0 is reserved, 1 is a code unit and 2 is a
  // data unit with an action, which leaves 5 unused. Unit 1 has action 0, so it still counts as a
  // free trigger and makes 6.
  EXPECT_EQ(model.CountUnusedUnits(), 5);
  EXPECT_EQ(model.CountFreeTriggers(), 6);
}

// The evaluation against a core: the evaluator and the controller information's lookup.
class PravEvaluationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&core_), S_OK);
    // The texts are whole keys: "buffer+4" is one entry with its own result, and no sum is worked
    // out here. STM_TIM0 is missing from exprs on purpose, so it can resolve only through the
    // register table.
    core_->exprs = {{"main", 0x80000100}, {"buffer+4", 0xD0000004}};
    core_->registers = {{"STM_TIM0", 0xF0000210}};
  }
  // Fills one unit with action 2 and an address text. A unit that is not a code unit becomes a
  // write unit, so every unit made here has some access to evaluate for.
  void Unit(int n, const char* text, bool code, bool range = false) {
    EventAction action;
    action.Action = 2;
    TriggerAddress address;
    address.Addr = text;
    address.Code = code ? 1 : 0;
    address.Write = code ? 0 : 1;
    address.Range = range ? 1 : 0;
    model_.SetTriggerUnit(n, action, address);
  }
  ComPtr<pravfakes::CoPravCore> core_;
  hostfakes::CRecordingDiag diag_{nullptr};
  // Declared last and therefore destroyed first, while the core and the helper that Attach gave it
  // still exist.
  CPravEx2 model_;
};

TEST_F(PravEvaluationTest, LabelsExpressionsAndRegisterNamesResolve) {
  Unit(0, "main", true);
  Unit(2, "buffer+4", false, true);
  Unit(3, "STM_TIM0", false);
  Unit(5, "main", false, true);  // a range flag on an odd unit pairs it with unit 6
  Unit(6, "buffer+4", true);
  Unit(7, "STM_TIM0", false, true);  // no partner: on its own
  // Attach runs the evaluation itself; AddressesEvaluated merely reports whether it succeeded. The
  // units therefore have to be set before this call.
  model_.Attach(core_->GetUnknown(), &diag_.helper);
  EXPECT_TRUE(model_.AddressesEvaluated());
  EXPECT_EQ(PravTexts(*diag_.log), std::vector<std::string>{});
  model_.PrepareDownload();
  ASSERT_TRUE(model_.BuildRegisterImage());
  EXPECT_EQ(model_.Image().Words[8], 0x80000100u);
  EXPECT_EQ(model_.Image().Words[10], 0xD0000004u);
  EXPECT_EQ(model_.Image().Words[11], 0xF0000210u);  // unit 3's text, as the pair's data address
  // Unit 4 was never set. It stays 0 between two evaluated neighbours, which shows that unit 5's
  // range pairs upwards with unit 6 and does not reach down.
  EXPECT_EQ(model_.Image().Words[12], 0u);
  EXPECT_EQ(model_.Image().Words[13], 0x80000100u);
  EXPECT_EQ(model_.Image().Words[14], 0xD0000004u);  // evaluated with unit 5's data type
  EXPECT_EQ(model_.Image().Words[15], 0xF0000210u);
}

// Unit 0 cannot be resolved and unit 1 could be. The log must hold one line, for unit 0, and
// "main" must never reach the evaluator, because the pass ends at the first failure.
TEST_F(PravEvaluationTest, AFailureIsLoggedAndStopsThePass) {
  Unit(0, "nowhere", true);
  Unit(1, "main", true);
  model_.Attach(core_->GetUnknown(), &diag_.helper);
  EXPECT_FALSE(model_.AddressesEvaluated());
  EXPECT_EQ(PravTexts(*diag_.log),
            std::vector<std::string>{"PRAV Setup Trigger Event 0: could not evaluate address of nowhere"});
  // Kind 1 marks this failure; the ordinary progress messages checked in
  // InitFeatureApplyAndLogLines have kind 2.
  EXPECT_EQ(diag_.log->lines[0].kind, 1);
  for (const auto& text : core_->parsed) EXPECT_NE(text, "main");
  // The download set still gets the stale address; the image is refused.
  EXPECT_TRUE(model_.PrepareDownload());
  EXPECT_FALSE(model_.BuildRegisterImage());
  core_->exprs["nowhere"] = 0x80000200;
  // A failed evaluation is not final. The next build tries again, so once the core knows the name
  // the same model succeeds without another Attach or PrepareDownload.
  EXPECT_TRUE(model_.BuildRegisterImage());
  EXPECT_TRUE(model_.AddressesEvaluated());
}

TEST_F(PravEvaluationTest, APatternChangeEvaluatesAgain) {
  Unit(0, "main", true);
  model_.Attach(core_->GetUnknown(), &diag_.helper);
  model_.PrepareDownload();
  ASSERT_TRUE(model_.BuildRegisterImage());
  // The core's answer changes, but nothing tells the model, so the next build must keep the old
  // address. This is what makes the event below the cause of the new evaluation.
  core_->exprs["main"] = 0x80000400;
  ASSERT_TRUE(model_.BuildRegisterImage());
  EXPECT_EQ(model_.Image().Words[8], 0x80000100u);  // the stored address is used as it is
  // Event 1 of the target pattern events.
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_I4;
  argument.lVal = 2;
  DISPPARAMS params{&argument, nullptr, 1, 0};
  // Calls the sink's dispatch entry directly, as an event source would, with event id 1 and one
  // integer argument. The cast picks the pattern sink's Invoke among the model's bases.
  static_cast<CZebPatternSink&>(model_).Invoke(1, DIID__ZebTargetPatternEvents, 0, DISPATCH_METHOD, &params, nullptr,
                                               nullptr, nullptr);
  EXPECT_FALSE(model_.AddressesEvaluated());
  // The event only marks the addresses as out of date. A new download set followed by a build is
  // what brings 0x80000400 into word 8.
  model_.PrepareDownload();
  ASSERT_TRUE(model_.BuildRegisterImage());
  EXPECT_EQ(model_.Image().Words[8], 0x80000400u);
}

// ---------------------------------------------------------------- the COM object

class PravCfg2Test : public HandlerFixture {
 protected:
  // One object is reached through four interfaces: it is created as DIZEBPravCfg and queried for
  // the other three, so a change made through one can be read through another. No core is attached
  // yet; tests that need one call InitCore.
  void SetUp() override {
    HandlerFixture::SetUp();
    ASSERT_EQ(CreateZircel2PravCfg(nullptr, platform::IidOf<DIZEBPravCfg>(), reinterpret_cast<void**>(&disp_)), S_OK);
    ASSERT_EQ(disp_->QueryInterface(IID_PPV_ARGS(&cfg_)), S_OK);
    ASSERT_EQ(disp_->QueryInterface(IID_PPV_ARGS(&family_)), S_OK);
    ASSERT_EQ(disp_->QueryInterface(IID_PPV_ARGS(&logSource_)), S_OK);
    ASSERT_EQ(platform::CreateInstance(&core_), S_OK);
    logSource_->SetLogSink(log_.Get());
  }
  // The log sink holds the object's level event until the target is released, as the core does.
  void TearDown() override {
    family_->ReleaseTarget();
    HandlerFixture::TearDown();
  }
  void InitCore() { ASSERT_EQ(family_->Init(Bstr("Core0.Prav").Get(), core_->GetUnknown(), nullptr, nullptr), S_OK); }
  // The image after a fresh download set with `place` run on the object.
  std::vector<DWORD> Image() {
    // One word more than the image holds, all filled with a marker. Words the object fails to
    // write stay visible as 0xEEEEEEEE, and the extra word shows whether it writes too far.
    std::vector<DWORD> image(Prav::kImageWords + 1, 0xEEEEEEEE);
    ULONG built = 0;
    // Despite its name this call builds the register image, and GetTriggerImage2 then copies out
    // what was built, so the order matters. Neither prepares a download set; a test that wants a
    // fresh one calls PrepareTriggerSetup first.
    EXPECT_EQ(family_->IsTriggerImagePending(&built), S_OK);
    EXPECT_EQ(family_->GetTriggerImage2(image.data()), S_OK);
    EXPECT_EQ(image.back(), 0xEEEEEEEEu);  // 25 words, not more
    image.pop_back();
    return image;
  }
  CoZircel2PravCfg& Object() { return *static_cast<CoZircel2PravCfg*>(cfg_.Get()); }
  // Reads a file with an independent parser and returns what the script prints, or "(failed)" if
  // Python exits with an error. The program is passed inside single quotes, so a script may use
  // only double quotes. Setting optionxform to str keeps the case of the keys, which configparser
  // would otherwise turn to lower case.
  std::string ConfigParser(const std::string& path, const std::string& script) {
    const std::string out = files_.Path() + "/parsed.txt";
    const std::string command =
        "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser()\n"
        "c.optionxform=str\nc.read(sys.argv[1])\n" +
        script + "' '" + path + "' > '" + out + "'";
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The returned variant owns its string, because Detach gives up the Bstr's hold on it. The
  // caller has to release it with VariantClear.
  static VARIANT Text(const char* text) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = Bstr(text).Detach();
    return value;
  }

  ComPtr<DIZEBPravCfg> disp_;
  ComPtr<IZEBPravCfg> cfg_;
  ComPtr<IZircelPravCfg> family_;
  ComPtr<IZEBLogSource> logSource_;
  ComPtr<pravfakes::CoPravCore> core_;
  ComPtr<hostfakes::CLogSink> log_ = hostfakes::Make<hostfakes::CLogSink>();
  TempDir files_;
};

TEST_F(PravCfg2Test, MembersAnswerAsTabled) {
  ULONG word = 77;
  // 5 is neither VARIANT_TRUE nor VARIANT_FALSE, so finding VARIANT_FALSE at the end proves that a
  // call wrote the flag even though it did not succeed.
  VARIANT_BOOL flag = static_cast<VARIANT_BOOL>(5);
  LONG count = 0;
  BSTR text = nullptr;
  VARIANT value;
  VariantInit(&value);
  ComPtr<IDispatch> copy;
  IRegister* reg = nullptr;
  ASSERT_EQ(disp_->QueryInterface(IID_PPV_ARGS(&reg)), S_OK);
  std::vector<std::string> sheetCaptions;
  // The calls run in table order and share word, flag and value by reference, so moving an entry
  // can change the checks after the loop. They are grouped by result: null output pointers first,
  // then bad arguments, members that are not implemented, failures, and finally S_FALSE.
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"SetDataBreakpoint null", [&] { return cfg_->SetDataBreakpoint(0, 0, 17, nullptr); }},
      {"SetTtfTrigger null", [&] { return cfg_->SetTtfTrigger(0, 0, nullptr); }},
      {"PrepareDownload null", [&] { return family_->PrepareTriggerSetup(nullptr); }},
      {"BuildRegisterImage null", [&] { return family_->IsTriggerImagePending(nullptr); }},
      {"GetUnusedUnitCount null", [&] { return family_->GetNumCodeTriggers(nullptr); }},
      {"GetFreeTriggerCount null", [&] { return family_->GetFreeTriggerCount(nullptr); }},
      {"SetTraceTrigger null", [&] { return family_->SetTraceTriggerAddr(0, 0, 0, 0, nullptr); }},
      {"CanUseSoftwareBreakpoints null", [&] { return family_->CanSetBreakpoint(nullptr); }},
      {"GetReservedMask null", [&] { return family_->GetReservedTriggerMask(nullptr); }},
      {"GetAvailablePrs null", [&] { return family_->GetEventMask(nullptr); }},
      {"GetUsedPrs null", [&] { return family_->GetActiveEventMask(nullptr); }},
      {"IsTargetFeatureSet null", [&] { return disp_->DispatchQuery14(nullptr); }},
      {"Apply null", [&] { return disp_->Apply(nullptr); }},
      {"GetValue null", [&] { return disp_->GetValue(Bstr("TR0EVT.Susp").Get(), nullptr); }},
      {"GetValueCount null", [&] { return disp_->GetValueCount(nullptr); }},
      {"GetValueName null", [&] { return disp_->GetValueName(0, nullptr); }},
      {"Clone null", [&] { return disp_->Clone(nullptr); }},
      {"GetRegisterImage null", [&] { return family_->GetTriggerImage2(nullptr); }},
      {"SetName null", [&] { return family_->SetCoreName(nullptr); }},
      {"GetValue unknown", [&] { return disp_->GetValue(Bstr("TR1EVT.Line").Get(), &value); }},
      {"SetValue unknown", [&] { return disp_->SetValue(Bstr("SBSRC.Line").Get(), value); }},
      {"GetValueName 104", [&] { return disp_->GetValueName(104, &text); }},
      {"GetValueName -1", [&] { return disp_->GetValueName(-1, &text); }},
      {"op 8", [&] { return cfg_->PravCfgOp8(1); }},
      {"op 9", [&] { return cfg_->PravCfgOp9(1); }},
      {"op 11", [&] { return cfg_->PravCfgOp11(1); }},
      {"op 12", [&] { return cfg_->PravCfgOp12(1); }},
      {"op 14", [&] { return cfg_->PravCfgOp14(1); }},
      {"CopyRegisterImage", [&] { return family_->GetTriggerImage(nullptr); }},
      {"GetEventSource", [&] { return family_->GetCfgState(&word); }},
      {"SetModelFlag", [&] { return family_->CfgOp16(1); }},
      {"dispatch op 10", [&] { return disp_->DispatchOp10(value); }},
      {"GetRegister", [&] { return reg->GetRegister(u"TR0EVT", reinterpret_cast<BYTE*>(&word)); }},
      {"Clone", [&] { return disp_->Clone(&copy); }},
      {"dispatch op 18", [&] { return disp_->DispatchOp18(value); }},
      {"dispatch op 21", [&] { return disp_->DispatchOp21(value, value); }},
      {"Apply before Init", [&] { return disp_->Apply(&flag); }},
      {"ShowDialog, cancelled",
       [&] {
         platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
           sheetCaptions.push_back(r.Caption());
           r.Item(IDCANCEL).Click();
         });
         // The dialog blocks until it is closed, so the responder has to be in place before this
         // call. Cancelling gives S_FALSE and writes 0 to word.
         return cfg_->ShowDialog(nullptr, &word);
       }},
      {"SetAvailablePrs", [&] { return family_->SetEventMask(15); }},
      {"GetUsedPrs", [&] { return family_->GetActiveEventMask(&word); }},
      {"SetUsedPrs", [&] { return family_->SetActiveEventMask(1); }},
      {"IsTargetFeatureSet before Init", [&] { return disp_->DispatchQuery14(&flag); }},
      {"Load without storage", [&] { return cfg_->Load(nullptr); }},
      {"LoadFromFile of a number", [&] { return disp_->LoadFromFile(value); }},
  };
  // Matched to the calls by position: 17 E_POINTER, 6 E_INVALIDARG, 10 E_NOTIMPL, 4 E_FAIL and 7
  // S_FALSE. GetTriggerImage2 and SetCoreName answer a null pointer with E_INVALIDARG, not
  // E_POINTER. Clone checks its pointer first, so null gives E_POINTER and a good pointer E_FAIL.
  const HRESULT expected[] = {
      E_POINTER, E_POINTER,    E_POINTER,    E_POINTER,    E_POINTER,    E_POINTER,    E_POINTER,    E_POINTER,
      E_POINTER, E_POINTER,    E_POINTER,    E_POINTER,    E_POINTER,    E_POINTER,    E_POINTER,    E_POINTER,
      E_POINTER, E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, E_NOTIMPL,
      E_NOTIMPL, E_NOTIMPL,    E_NOTIMPL,    E_NOTIMPL,    E_NOTIMPL,    E_NOTIMPL,    E_NOTIMPL,    E_NOTIMPL,
      E_NOTIMPL, E_FAIL,       E_FAIL,       E_FAIL,       E_FAIL,       S_FALSE,      S_FALSE,      S_FALSE,
      S_FALSE,   S_FALSE,      S_FALSE,      S_FALSE};
  // The loop indexes both tables with one counter, so a length mismatch must stop the test before
  // it reads past the shorter one.
  ASSERT_EQ(std::size(calls), std::size(expected));
  for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i].second(), expected[i]) << calls[i].first;
  reg->Release();
  EXPECT_EQ(word, 0u);  // ShowDialog: not confirmed; GetUsedPrs writes nothing after it
  // The sheet was shown (its templates are linked) and cancelled.
  EXPECT_EQ(sheetCaptions, std::vector<std::string>{"Setup Zircel Debug Events"});
  EXPECT_EQ(flag, VARIANT_FALSE);

  word = 5;
  EXPECT_EQ(family_->GetCfgFlag15(&word), S_OK);
  EXPECT_EQ(word, 1u);
  // Unlike the members in the table above, this one accepts a null pointer and still returns S_OK.
  EXPECT_EQ(family_->GetCfgFlag24(nullptr), S_OK);
  EXPECT_EQ(disp_->GetValueCount(&count), S_OK);
  // Valid indexes run from 0 to 103, which is why 104 and -1 were refused above.
  EXPECT_EQ(count, 104);
  ASSERT_EQ(disp_->GetValueName(103, &text), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text), "SBSRC.Reserved");
  SysFreeString(text);
  ASSERT_EQ(disp_->GetValueName(83, &text), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text), "TR7EVT.Range");
  SysFreeString(text);
  ASSERT_EQ(disp_->GetValueName(89, &text), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text), "EXEVT.Line");
  SysFreeString(text);
  // The code breakpoint writes no handle.
  word = 0xABCD;
  EXPECT_EQ(cfg_->SetCodeBreakpoint(0x100, &word), S_OK);
  EXPECT_EQ(word, 0xABCDu);
}

TEST_F(PravCfg2Test, ValuesByName) {
  VARIANT value;
  VariantInit(&value);
  // The lower-case name finds TR0EVT.Susp, so value names ignore case. The variant type follows
  // the value: flags come back as VT_BOOL, small numbers as VT_I2 and addresses as text.
  ASSERT_EQ(disp_->GetValue(Bstr("tr0evt.susp").Get(), &value), S_OK);
  EXPECT_EQ(value.vt, VT_BOOL);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);
  ASSERT_EQ(disp_->GetValue(Bstr("SWEVT.Action").Get(), &value), S_OK);
  EXPECT_EQ(value.vt, VT_I2);
  EXPECT_EQ(value.iVal, 2);
  ASSERT_EQ(disp_->GetValue(Bstr("TR2EVT.Addr").Get(), &value), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(platform::BstrToUtf8(value.bstrVal), "0x0");
  VariantClear(&value);

  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 48;
  // An address is kept as text, so a number is turned into hexadecimal: 48 is read back as "0x30".
  EXPECT_EQ(disp_->SetValue(Bstr("TR2EVT.Addr").Get(), number), S_OK);
  ASSERT_EQ(disp_->GetValue(Bstr("TR2EVT.Addr").Get(), &value), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(value.bstrVal), "0x30");
  VariantClear(&value);
  VARIANT text = Text("1");
  EXPECT_EQ(disp_->SetValue(Bstr("TR2EVT.Susp").Get(), text), S_OK);  // a text gives the number 0
  VariantClear(&text);
  ASSERT_EQ(disp_->GetValue(Bstr("TR2EVT.Susp").Get(), &value), S_OK);
  EXPECT_EQ(value.boolVal, VARIANT_FALSE);
  VARIANT on;
  VariantInit(&on);
  on.vt = VT_BOOL;
  on.boolVal = VARIANT_TRUE;
  EXPECT_EQ(disp_->SetValue(Bstr("CREVT.Reserved").Get(), on), S_OK);
  ULONG mask = 0;
  EXPECT_EQ(family_->GetReservedTriggerMask(&mask), S_OK);
  // The Reserved flag of an event record is a bit of the common reservation mask. CREVT's is bit
  // 10, hence 0x400.
  EXPECT_EQ(mask, 0x400u);
  number.lVal = 0x7FFFFFFF;
  number.vt = VT_UI4;
  number.ulVal = 0x80000000;
  EXPECT_EQ(disp_->SetValue(Bstr("SBSRC.Priority").Get(), number), S_OK);
  ASSERT_EQ(disp_->GetValue(Bstr("SBSRC.Priority").Get(), &value), S_OK);
  // 0x80000000 is one more than the largest signed 32-bit number. It is returned as a double, so
  // it stays 2147483648 and does not turn negative.
  EXPECT_EQ(value.vt, VT_R8);
  EXPECT_EQ(value.dblVal, 2147483648.0);
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_UNKNOWN;
  object.punkVal = nullptr;
  // An object pointer cannot be converted to a number, so the value is refused.
  EXPECT_EQ(disp_->SetValue(Bstr("SBSRC.Tos").Get(), object), E_INVALIDARG);

  // Storing a trigger unit asks for a new evaluation; an event record does not.
  InitCore();
  EXPECT_TRUE(Object().Model().AddressesEvaluated());
  number.vt = VT_I4;
  number.lVal = 5;
  EXPECT_EQ(disp_->SetValue(Bstr("EXEVT.Line").Get(), number), S_OK);
  EXPECT_TRUE(Object().Model().AddressesEvaluated());
  EXPECT_EQ(disp_->SetValue(Bstr("TR0EVT.Action").Get(), number), S_OK);
  EXPECT_FALSE(Object().Model().AddressesEvaluated());
}

TEST_F(PravCfg2Test, PlacementOnTheDownloadSet) {
  ULONG handle = 0;
  ULONG prepared = 0;
  ASSERT_EQ(family_->PrepareTriggerSetup(&prepared), S_OK);
  EXPECT_EQ(prepared, 1u);
  // Eight breakpoints at 0x100 to 0x11C fill the eight units. After that a code or data breakpoint
  // fails with E_FAIL, while the TTF trigger answers S_FALSE and sets its handle to 0.
  for (int n = 0; n < 8; ++n) EXPECT_EQ(cfg_->SetCodeBreakpoint(0x100 + 4 * n, &handle), S_OK);
  EXPECT_EQ(cfg_->SetCodeBreakpoint(0x200, &handle), E_FAIL);
  EXPECT_EQ(cfg_->SetDataBreakpoint(0x1000, 0x1000, 17, &handle), E_FAIL);
  EXPECT_EQ(cfg_->SetTtfTrigger(0x2000, 0xFFFF, &handle), S_FALSE);
  EXPECT_EQ(handle, 0u);
  // A fresh download set drops them.
  family_->PrepareTriggerSetup(&prepared);
  std::vector<DWORD> image = Image();
  for (int n = 0; n < 8; ++n) EXPECT_EQ(image[n], 0u) << n;

  // The user set: units 0 and 1 reserved, unit 3 a code unit with action 0, unit 6 written.
  InitCore();
  // "0x0" is the address text a unit has by default. Unit 3 becomes a code unit below and keeps
  // that text, so the core must be able to evaluate it or the image would be refused.
  core_->exprs["0x0"] = 0;
  family_->SetReserveMode(3);
  VARIANT on;
  VariantInit(&on);
  on.vt = VT_BOOL;
  on.boolVal = VARIANT_TRUE;
  disp_->SetValue(Bstr("TR3EVT.Code").Get(), on);
  family_->PrepareTriggerSetup(&prepared);
  struct Step {
    const char* name;
    std::function<HRESULT(ULONG*)> call;
    HRESULT result;
    ULONG handle;
  };
  // The steps build on one another. Units 0, 1 and 3 are out, so the code breakpoint takes 2.
  // 0x1004 to 0x1007 is one word and fits on unit 4. 0x1004 to 0x1008 crosses into the next word
  // and needs a pair; pairs start on an even unit, so it gets 6 and 7, not 5 and 6. TTF needs unit
  // 6 and finds it taken. Unit 5 serves one more single word, after which no pair remains.
  const Step steps[] = {
      {"code on unit 2", [&](ULONG* h) { return cfg_->SetCodeBreakpoint(0x401, h); }, S_OK, 0xFF},
      {"one word: unit 4, read", [&](ULONG* h) { return cfg_->SetDataBreakpoint(0x1004, 0x1007, 0x15, h); }, S_OK, 4},
      {"an unknown kind", [&](ULONG* h) { return cfg_->SetDataBreakpoint(0x1004, 0x1007, 0x14, h); }, E_FAIL, 0xFF},
      {"a pair skips 5 and 6", [&](ULONG* h) { return cfg_->SetDataBreakpoint(0x1004, 0x1008, 0x16, h); }, S_OK, 6},
      {"TTF: unit 6 is taken", [&](ULONG* h) { return cfg_->SetTtfTrigger(0x3000, 0, h); }, S_FALSE, 0},
      {"read and write on unit 5", [&](ULONG* h) { return cfg_->SetDataBreakpoint(0x2000, 0x2003, 0x13, h); }, S_OK, 5},
      {"no pair left", [&](ULONG* h) { return cfg_->SetDataBreakpoint(0x5000, 0x5100, 0x17, h); }, E_FAIL, 0xFF},
  };
  for (const auto& step : steps) {
    // 0xFF is not a value the steps would write, so it shows which calls leave the handle alone:
    // the code breakpoint even when it succeeds, and the data breakpoint when it fails.
    ULONG out = 0xFF;
    EXPECT_EQ(step.call(&out), step.result) << step.name;
    EXPECT_EQ(out, step.handle) << step.name;
  }
  image = Image();
  EXPECT_EQ(image[2], 0x102Au);
  // The requested 0x401 is stored as 0x400, since bit 0 of a code address is dropped.
  EXPECT_EQ(image[10], 0x400u);
  EXPECT_EQ(image[3], 0x1020u);  // the user's code unit 3, action 0
  // Units 4 to 7 show the access kinds: 0x10000000 for read (0x15), both bits for read and write
  // (0x13), and 0x08000000 with the range bit 0x2000 on each half of the write pair (0x16).
  EXPECT_EQ(image[4], 0x10000022u);
  EXPECT_EQ(image[5], 0x18000022u);
  EXPECT_EQ(image[6], 0x08002022u);
  EXPECT_EQ(image[7], 0x08002022u);
  EXPECT_EQ(image[14], 0x1004u);
  EXPECT_EQ(image[15], 0x1008u);

  // TTF on unit 6 of an empty setup.
  family_->SetReserveMode(0);
  disp_->DispSetDefaults();
  family_->PrepareTriggerSetup(&prepared);
  EXPECT_EQ(cfg_->SetTtfTrigger(0x3000, 0xFFFF, &handle), S_OK);
  // Here the handle is a success mark, not a unit number: the trigger sits on unit 6 and the
  // handle is 1.
  EXPECT_EQ(handle, 1u);
  EXPECT_EQ(Object().Model().DownloadAddress(6).Write, 1u);
  EXPECT_EQ(Image()[6], 0x08000014u);  // Bod, action 4
  ULONG count = 0;
  EXPECT_EQ(family_->GetFreeTriggerCount(&count), S_OK);
  // The count looks at the user's units, not at the download set, so the TTF trigger just placed
  // on unit 6 does not lower it.
  EXPECT_EQ(count, 8u);
}

TEST_F(PravCfg2Test, StorageNodeAndEvtFiles) {
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 3;
  disp_->SetValue(Bstr("TR2EVT.Line").Get(), number);
  disp_->SetValue(Bstr("SWEVT.Action").Get(), number);
  VARIANT text = Text("main+0x10");
  disp_->SetValue(Bstr("TR2EVT.Addr").Get(), text);
  VariantClear(&text);
  // Bit 0 reserves unit 0 and bit 11 reserves SBSRC. Just the first survives storage, as the file
  // check and the reloaded mask of 1 both show.
  family_->SetReserveMode(0x801);

  const std::string setupPath = files_.Path() + "/setup.ini";
  ComPtr<DIZEBStorage> setup = OpenFile(ZEBStorageIni, setupPath, 1, 0);
  ASSERT_EQ(cfg_->Save(setup.Get()), S_OK);
  const std::string evt = files_.Path() + "/trigger.evt";
  VARIANT path = Text(evt.c_str());
  ASSERT_EQ(disp_->SaveToFile(path), S_OK);
  EXPECT_EQ(ConfigParser(evt,
                         "p=c[\"Prav16\"]\nprint(p[\"TR2EVT.Addr\"], p[\"TR2EVT.Line\"], p[\"SWEVT.Action\"], "
                         "p[\"TR0EVT.Reserved\"], \"SBSRC.Reserved\" in p, \"TR1EVT.Line\" in p)"),
            "main+0x10 3 3 1 False False\n");

  // Round 0 loads from the setup node and round 1 from the .evt file. Each uses a newly created
  // object, so the values checked can only have come from the stored data.
  for (int source = 0; source < 2; ++source) {
    SCOPED_TRACE(source);
    ComPtr<IZEBPravCfg> other;
    ASSERT_EQ(CreateZircel2PravCfg(nullptr, platform::IidOf<IZEBPravCfg>(), reinterpret_cast<void**>(&other)), S_OK);
    ComPtr<DIZEBPravCfg> otherDisp;
    other->QueryInterface(IID_PPV_ARGS(&otherDisp));
    ASSERT_EQ(source == 0 ? other->Load(setup.Get()) : otherDisp->LoadFromFile(path), S_OK);
    VARIANT value;
    VariantInit(&value);
    otherDisp->GetValue(Bstr("TR2EVT.Addr").Get(), &value);
    EXPECT_EQ(platform::BstrToUtf8(value.bstrVal), "main+0x10");
    VariantClear(&value);
    otherDisp->GetValue(Bstr("TR2EVT.Line").Get(), &value);
    EXPECT_EQ(value.iVal, 3);
    otherDisp->GetValue(Bstr("SWEVT.Action").Get(), &value);
    EXPECT_EQ(value.iVal, 3);
    ComPtr<IZircelPravCfg> otherFamily;
    other->QueryInterface(IID_PPV_ARGS(&otherFamily));
    ULONG mask = 0;
    otherFamily->GetReservedTriggerMask(&mask);
    EXPECT_EQ(mask, 1u);  // SBSRC's reservation is not stored
  }
  VariantClear(&path);

  // Missing entries take the table's defaults; a missing key or file keeps the setup.
  const std::string sparse = files_.Path() + "/sparse.evt";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is loaded.
  std::ofstream(sparse) << "[Prav16]\nTR0EVT.Code=1\n";
  path = Text(sparse.c_str());
  ASSERT_EQ(disp_->LoadFromFile(path), S_OK);
  VariantClear(&path);
  VARIANT value;
  VariantInit(&value);
  disp_->GetValue(Bstr("TR2EVT.Addr").Get(), &value);
  // Loading uses defaults of its own, different from those of a new object: the address becomes
  // empty instead of "0x0", and SWEVT.Action becomes 0 instead of 2. Values set earlier, such as
  // "main+0x10", do not survive a load that lacks them.
  EXPECT_EQ(platform::BstrToUtf8(value.bstrVal), "");
  VariantClear(&value);
  disp_->GetValue(Bstr("SWEVT.Bbm").Get(), &value);
  EXPECT_EQ(value.boolVal, VARIANT_FALSE);
  disp_->GetValue(Bstr("SWEVT.Action").Get(), &value);
  EXPECT_EQ(value.iVal, 0);
  disp_->GetValue(Bstr("TR0EVT.Code").Get(), &value);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);

  ComPtr<DIZEBStorage> empty = OpenFile(ZEBStorageXml, files_.Path() + "/empty.xml", 1, 0);
  // Nothing was found to load, which is reported as S_FALSE and not as an error. TR0EVT.Code,
  // still true at the end, shows that neither this nor the missing file resets the setup.
  EXPECT_EQ(cfg_->Load(empty.Get()), S_FALSE);
  path = Text((files_.Path() + "/missing.evt").c_str());
  EXPECT_EQ(disp_->LoadFromFile(path), S_FALSE);
  VariantClear(&path);
  disp_->GetValue(Bstr("TR0EVT.Code").Get(), &value);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);
}

TEST_F(PravCfg2Test, InitFeatureApplyAndLogLines) {
  log_->level = 100;
  logSource_->SetLogLevel(100);
  core_->feature = 1;
  InitCore();
  BSTR source = nullptr;
  ASSERT_EQ(logSource_->GetSourceName(&source), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(source), "PRAV");
  SysFreeString(source);
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(disp_->DispatchQuery14(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(disp_->Apply(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  core_->updateResult = E_FAIL;
  // A failing core update is reported as S_FALSE with the flag cleared; the core's own E_FAIL is
  // not passed on. The list of updates shows that both calls reached the core.
  EXPECT_EQ(disp_->Apply(&flag), S_FALSE);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(core_->updates, (std::vector<LONG>{1, 1}));
  EXPECT_EQ(disp_->DispSetDefaults(), S_OK);
  const std::string evt = files_.Path() + "/log.evt";
  VARIANT path = Text(evt.c_str());
  EXPECT_EQ(disp_->SaveToFile(path), S_OK);
  EXPECT_EQ(disp_->LoadFromFile(path), S_OK);
  VariantClear(&path);
  // The list is exact, so it also shows that the feature query and both Apply calls log nothing,
  // even at level 100.
  EXPECT_EQ(PravTexts(*log_),
            (std::vector<std::string>{"Init()", "Trigger setup set to defaults", "Trigger setup saved to " + evt,
                                      "Trigger setup loaded from " + evt}));
  for (const auto& line : log_->lines) EXPECT_EQ(line.kind, 2);

  // Below level 50 the dispatch members are silent.
  logSource_->SetLogLevel(49);
  disp_->DispSetDefaults();
  // Still the four lines from before, so DispSetDefaults added none.
  EXPECT_EQ(log_->lines.size(), 4u);

  // Without feature 282, and after ReleaseTarget.
  core_->feature = 0;
  InitCore();
  EXPECT_EQ(disp_->DispatchQuery14(&flag), S_FALSE);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(family_->ReleaseTarget(), S_OK);
  // Releasing the target returns Apply to the state it has before Init, where it fails with
  // E_FAIL.
  EXPECT_EQ(disp_->Apply(&flag), E_FAIL);
}

TEST_F(PravCfg2Test, RegisterValuesAndSoftwareBreakpoints) {
  IRegister* reg = nullptr;
  IRegister2* reg2 = nullptr;
  ASSERT_EQ(disp_->QueryInterface(IID_PPV_ARGS(&reg)), S_OK);
  ASSERT_EQ(disp_->QueryInterface(IID_PPV_ARGS(&reg2)), S_OK);
  const DWORD raw = 0x1234;
  // IRegister takes the value as raw bytes, here those of a DWORD, while IRegister2 takes a
  // variant. Both feed the same set of register values, as the image below shows.
  EXPECT_EQ(reg->SetRegister(u"TR1EVT", reinterpret_cast<const BYTE*>(&raw)), S_OK);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 0x30;
  EXPECT_EQ(reg2->SetRegister(u"SWEVT", value), S_OK);
  value = Text("no number");
  // Text that is no number is refused and must leave nothing behind: CREVT, word 18, keeps its
  // usual 0x20.
  EXPECT_EQ(reg2->SetRegister(u"CREVT", value), DISP_E_TYPEMISMATCH);
  VariantClear(&value);
  std::vector<DWORD> image = Image();
  EXPECT_EQ(image[1], 0x1234u);
  EXPECT_EQ(image[16], 0x30u);
  EXPECT_EQ(image[18], 0x20u);
  // Removes the explicit values, so the next build computes the words again: unit 1 goes back to 0
  // and SWEVT to 0x2A.
  EXPECT_EQ(family_->ClearRegisterValues(), S_OK);
  image = Image();
  EXPECT_EQ(image[1], 0u);
  EXPECT_EQ(image[16], 0x2Au);
  reg->Release();
  reg2->Release();

  ULONG can = 5;
  EXPECT_EQ(family_->CanSetBreakpoint(&can), S_OK);
  EXPECT_EQ(can, 1u);
  // Bit 8 lies among the event records' reservation bits, above those of the eight units. With it
  // reserved, software breakpoints are refused although every unit is still free.
  family_->SetReserveMode(0x100);
  EXPECT_EQ(family_->CanSetBreakpoint(&can), S_FALSE);
  EXPECT_EQ(can, 0u);
}

// A core object that aggregates the configuration.
class CoPravOuter : public platform::ObjectRoot, public IServiceProvider {
 public:
  // An interface that is not listed here is passed to the inner object, so callers of the outer
  // object can reach the configuration's interfaces through it.
  BEGIN_COM_MAP(CoPravOuter)
  COM_INTERFACE_ENTRY(IServiceProvider)
  COM_INTERFACE_ENTRY_AGGREGATE_BLIND(inner.Get())
  END_COM_MAP()
  HRESULT QueryService(REFGUID, REFIID, void**) override { return E_NOINTERFACE; }
  // Lets the inner object go as the outer one reaches the end of its life, since the outer is its
  // owner.
  void FinalRelease() { inner.Reset(); }
  ComPtr<IUnknown> inner;
};

TEST_F(PravCfg2Test, AggregatedAndRegistered) {
  ComPtr<CoPravOuter> outer;
  ASSERT_EQ(platform::CreateInstance(&outer), S_OK);
  // COM requires an aggregated object to be asked for IUnknown on creation. The pointer returned
  // is the inner object's own IUnknown, which the outer keeps in order to control its lifetime.
  ASSERT_EQ(CreateZircel2PravCfg(outer->GetUnknown(), IID_IUnknown, reinterpret_cast<void**>(&outer->inner)), S_OK);
  ComPtr<IZircelPravCfg> family;
  ASSERT_EQ(outer->GetUnknown()->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
  ComPtr<IUnknown> identity;
  family->QueryInterface(IID_PPV_ARGS(&identity));
  // Asking an inner interface for IUnknown must give the outer object's, so that a client sees a
  // single identity. The next query checks the same path by reaching an interface that only the
  // outer object implements.
  EXPECT_EQ(identity.Get(), outer->GetUnknown());
  ComPtr<IServiceProvider> back;
  EXPECT_EQ(family->QueryInterface(IID_PPV_ARGS(&back)), S_OK);
  // These pointers came through the aggregate and count on the outer object, so they are released
  // before the inner object is.
  family.Reset();
  back.Reset();
  identity.Reset();
  outer->inner.Reset();
}

TEST_F(PravCfg2Test, RegistrationAndValuesByDispatch) {
  const platform::ClassEntry entry = Zircel2PravCfgClassEntry();
  ASSERT_EQ(platform::RegisterClasses(platform::ClassTable(&entry, 1), dir_ + "/zirctarg2.so"), S_OK);
  const std::string clsidKey = "CLSID\\{BDBEA046-6165-4D71-AE25-865BCE0B5482}";
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Zircel2PravCfg.4.5\\CLSID", nullptr),
            "{BDBEA046-6165-4D71-AE25-865BCE0B5482}");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, clsidKey.c_str(), nullptr), "Zircel2 PRAV Configuration");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (clsidKey + "\\ProgID").c_str(), nullptr), "KRV.Zircel2PravCfg.4.5");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (clsidKey + "\\InprocServer32").c_str(), "ThreadingModel"), "Both");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (clsidKey + "\\TypeLib").c_str(), nullptr),
            "{7B4C8CAF-58EB-4A33-9256-BD52917CB2F7}");

  // A script reaches the values by name.
  Bstr name("GetValueName");
  LPOLESTR names[] = {name.Get()};
  DISPID id = 0;
  // Looks the member up by name, as a script does, so the test does not depend on a fixed id.
  ASSERT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_I4;
  argument.lVal = 100;
  DISPPARAMS params{&argument, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  // The output parameter of GetValueName arrives as the call's result, a string the caller has to
  // free.
  ASSERT_EQ(disp_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(platform::BstrToUtf8(result.bstrVal), "SBSRC.Enable");
  VariantClear(&result);
}

TEST_F(PravCfg2Test, PlacementAndImagesAreSerialised) {
  InitCore();
  std::atomic<bool> stop{false};
  // One thread sets register values, builds images and clears the values, while the main thread
  // keeps preparing download sets and placing triggers on them. Without serialisation inside the
  // object, a build could meet a half-filled set.
  std::thread builder([&] {
    IRegister2* reg2 = nullptr;
    disp_->QueryInterface(IID_PPV_ARGS(&reg2));
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI4;
    for (ULONG i = 0; !stop; ++i) {
      value.ulVal = i;
      // Alternates between an address register and an event register, so that explicit values keep
      // changing under both kinds of word while images are built.
      reg2->SetRegister(i % 2 ? u"TR0ADR" : u"EXEVT", value);
      ULONG built = 0;
      family_->IsTriggerImagePending(&built);
      if (i % 7 == 0) family_->ClearRegisterValues();
    }
    reg2->Release();
  });
  for (int round = 0; round < 300; ++round) {
    ULONG prepared = 0;
    ULONG handle = 0;
    family_->PrepareTriggerSetup(&prepared);
    for (int n = 0; n < 4; ++n) cfg_->SetCodeBreakpoint(0x100 * n, &handle);
    // The four code breakpoints take units 0 to 3. 0x1000 to 0x1100 spans more than one word, so
    // it needs the pair 4 and 5.
    cfg_->SetDataBreakpoint(0x1000, 0x1100, 19, &handle);
  }
  stop = true;
  builder.join();
  // Built after the other thread has ended, from the set of the last round. Units 0 to 5 must all
  // be enabled, which is 0x3F; the mask leaves out the event bits above them.
  std::vector<DWORD> image = Image();
  EXPECT_EQ(image[20] & 0x3F, 0x3Fu);
}

}  // namespace
