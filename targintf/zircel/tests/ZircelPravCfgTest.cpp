// The older cores' trigger configuration: register blocks of the model, placement on the two
// trigger events, storage in a setup node, in .evt files and in the flat layout, value access by
// name and the COM object's members over a core double.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/profile/StgProfile.h"
#include "framework/base/system/Log.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/com/Bstr.h"
#include "platform/storage/Storage.h"
#include "platform/ui/TestDriver.h"
#include "targintf/zircel/ZircelPravCfg.h"
#include "targintf/zircel2/tests/PravFakes.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// Reduces the recorded lines to their texts, in the order they were logged, so that comparisons
// check wording and order together.
std::vector<std::string> ZrTexts(const hostfakes::CLogSink& sink) {
  std::vector<std::string> texts;
  for (const auto& line : sink.lines) texts.push_back(line.text);
  return texts;
}

// The framework log's lines while a test runs.
class ZrFrameworkLog {
 public:
  // `sink` has its initializer at the declaration and is therefore ready before this body runs.
  // The destructor unhooks it before the member is released, so the framework is not left with a
  // sink that is going away.
  ZrFrameworkLog() { SetLogSink(sink->GetUnknown()); }
  ~ZrFrameworkLog() { SetLogSink(nullptr); }
  ComPtr<hostfakes::CLogSink> sink = hostfakes::Make<hostfakes::CLogSink>();
};

// A block case: the setup after defaults (run before PrepareDownload) and the block's words by
// byte offset (every other word 0), with the framework's and the helper's log lines.
struct ZrBlockCase {
  const char* name;
  std::function<void(CPravEx&)> setup;
  // Offsets must be multiples of 4. The checking loop steps by words, so an entry at any other
  // offset would be ignored without a failure.
  std::map<int, DWORD> words;
  std::vector<std::string> frameworkLog;
  std::vector<std::string> helperLog;
};

// A lower address above its upper one, with a read flag on the first. The texts repeat the numbers
// because the build evaluates the texts through the core's expressions.
CZrPRAV::TriggerSetup ZrReversedData() {
  CZrPRAV::TriggerSetup s;
  s.DataAdr1 = 0x3000;
  s.DataAdr2 = 0x2000;
  s.sDataAdr1 = "0x3000";
  s.sDataAdr2 = "0x2000";
  s.bDataReadAdr1 = 1;
  s.Fct = 1;
  return s;
}

// Runs table cases through the full path of setup, PrepareDownload and BuildRegisterImage, then
// compares the whole block and both logs.
TEST(PravModel1, RegisterBlocks) {
  // Word 104 starts at 0x73 and gains a bit for what is in use: the cases below add 0x01000000 for
  // data addresses on event 0 and 0x02000000 for those on event 1.
  const std::map<int, DWORD> defaults = {{72, 0x20}, {76, 0x20}, {88, 0x2A}, {92, 0x20}, {96, 0x20}, {104, 0x73}};
  // Lays a case's words over the defaults, replacing a default at the same offset.
  auto with = [&](std::map<int, DWORD> more) {
    std::map<int, DWORD> words = defaults;
    for (const auto& [offset, value] : more) words[offset] = value;
    return words;
  };
  const ZrBlockCase cases[] = {
      {"defaults", [](CPravEx&) {}, defaults, {}, {}},
      {"reversed data bounds",
       [](CPravEx& m) { m.SetTriggerUnit(1, CZrPRAV::EventAction{}, ZrReversedData()); },
       // TR1EVT: Fct 4 in bits 8..11; data mode byte 1 = 0x01 (read at address 2).
       with({{4, 0x2000}, {20, 0x3000}, {32, 0x0100}, {76, 0x420}, {104, 0x02000073}}),
       {},
       {}},
      {"register value wins",
       [](CPravEx& m) {
         // Both texts evaluate to 0x200, but the register value set directly takes word 0 and
         // gives 0x100. The upper bound in word 16 keeps 0x200, and the conflict is reported in
         // the framework log.
         CZrPRAV::TriggerSetup s;
         s.sDataAdr1 = s.sDataAdr2 = "0x200";
         s.bDataWriteRange = 1;
         m.SetTriggerUnit(0, CZrPRAV::EventAction{}, s);
         m.SetRegisterValue("DPR0_0L", 0x100);
       },
       with({{0, 0x100}, {16, 0x200}, {32, 0x20}, {104, 0x01000073}}),
       {"PravL1: Register DPRL0_0 already set"},
       {}},
      {"code register values, unknown name",
       [](CPravEx& m) {
         // The log expected below names CPM0 before CPRU0_1 although they are set in the other
         // order, so the lines follow the build and not the calls. Of 0x108, just 0x08 arrives in
         // word 68.
         m.SetRegisterValue("CPR0_1U", 0xA0001000);
         m.SetRegisterValue("CPM0", 0x108);
         m.SetRegisterValue("sbsrc0", 1);
       },
       with({{56, 0xA0001000}, {68, 0x08}, {104, 0x00010073}}),
       {"PravL1: Register CPM0[0] already set", "PravL1: Register CPRU0_1 already set"},
       {"PravL1: unknown register sbsrc0"}},
      {"reserved service request",
       [](CPravEx& m) {
         m.PutServiceRequest(0, CZrPRAV::ServiceRequest{1, 5, 1, 1});
         m.SetDefaults();
         m.PutServiceRequest(0, CZrPRAV::ServiceRequest{1, 5, 1, 0});
         // Bit 0x800 of the reserved mask keeps the service request out: word 100 stays 0 and word
         // 104 stays 0x73. Without that bit, the next case gets both.
         m.SetReservedMask(m.GetReservedMask() | 0x800);
       },
       defaults,
       {},
       {}},
      {"service request, priority kept to its field",
       [](CPravEx& m) {
         // The priority 0x1FF is cut to eight bits, 0xFF, so it cannot spill into the flags at
         // bits 10 and 12. Word 100 becomes 0x14FF.
         m.PutServiceRequest(0, CZrPRAV::ServiceRequest{1, 0x1FF, 1, 0});
       },
       with({{100, 0xFF | 1u << 10 | 1u << 12}, {104, 0x873}}),
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZrFrameworkLog framework;
    hostfakes::CRecordingDiag diag(nullptr);
    ComPtr<pravfakes::CoPravCore> core;
    ASSERT_EQ(platform::CreateInstance(&core), S_OK);
    // The address texts used by the cases resolve through this table.
    core->exprs = {{"0x3000", 0x3000}, {"0x2000", 0x2000}, {"0x200", 0x200}};
    CPravEx model;
    model.Attach(core->GetUnknown(), &diag.helper);
    c.setup(model);
    // Copies the user's set into the download set, which the block is built from. It has to follow
    // the case's setup, or the block would miss those changes.
    model.PrepareDownload();
    ASSERT_TRUE(model.BuildRegisterImage()) << testing::PrintToString(ZrTexts(*diag.log));
    for (int offset = 0; offset < PravL1::kBlockSize; offset += 4) {
      const auto expected = c.words.find(offset);
      // Offsets a case does not name must be 0, so a stray write anywhere in the block fails the
      // test.
      EXPECT_EQ(model.Block().Word(offset), expected == c.words.end() ? 0u : expected->second) << "offset " << offset;
    }
    EXPECT_EQ(ZrTexts(*framework.sink), c.frameworkLog);
    EXPECT_EQ(ZrTexts(*diag.log), c.helperLog);
    // The bytes are little-endian.
    EXPECT_EQ(model.Block().Bytes[88], 0x2A);
    // The model is detached while the core and the helper it was given are still alive.
    model.Attach(nullptr, nullptr);
  }
  // The reversed bounds are put in order in the download record; a second build gives the same.
  ComPtr<pravfakes::CoPravCore> core;
  ASSERT_EQ(platform::CreateInstance(&core), S_OK);
  core->exprs = {{"0x3000", 0x3000}, {"0x2000", 0x2000}};
  CPravEx model;
  model.Attach(core->GetUnknown(), nullptr);
  model.SetTriggerUnit(0, CZrPRAV::EventAction{}, ZrReversedData());
  model.PrepareDownload();
  ASSERT_TRUE(model.BuildRegisterImage());
  // Swapping the bounds also swaps what belongs to them: Fct goes from 1 to 4, and the read flag
  // moves from the first address to the second.
  EXPECT_EQ(model.DownloadSetup(0).Fct, 4u);
  EXPECT_EQ(model.DownloadSetup(0).bDataReadAdr2, 1u);
  // The texts are still in reversed order for the second build, which must not swap the flags
  // back. Word 72 is the default 0x20 plus Fct 4 in bits 8 to 11, giving 0x420.
  ASSERT_TRUE(model.BuildRegisterImage());
  EXPECT_EQ(model.Block().Bytes[32], 0x01);
  EXPECT_EQ(model.Block().Word(72), 0x420u);
  model.Attach(nullptr, nullptr);
}

// Fills the two events until allocation is refused. PrepareDownload starts each round afresh from
// the user's set, dropping earlier allocations.
TEST(PravModel1, Placement) {
  CPravEx model;
  model.PrepareDownload();
  // Four code breakpoints, two on each event, then none.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(model.AllocateCodeTrigger(0x100 + i)) << i;
  EXPECT_FALSE(model.AllocateCodeTrigger(0x200));
  EXPECT_EQ(model.DownloadSetup(0).CodeAdr2, 0x101u);
  EXPECT_EQ(model.DownloadSetup(1).CodeAdr1, 0x102u);
  EXPECT_EQ(model.DownloadAction(1).Action, PravL1::kActionHalt);
  EXPECT_EQ(model.DownloadAction(1).Bbm, 1u);

  // A data breakpoint after a code one goes to event 1.
  LONG handle = 9;
  model.PrepareDownload();
  ASSERT_TRUE(model.AllocateCodeTrigger(0x100));
  EXPECT_TRUE(model.AllocateDataTrigger(0x2000, 1, handle));
  EXPECT_EQ(handle, 1);

  // Two single data breakpoints, then none.
  model.PrepareDownload();
  // A single data address takes up a whole event, so two of them exhaust the model. The handle is
  // the event's index, and -1 after a refusal.
  EXPECT_TRUE(model.AllocateDataTrigger(0x2000, 2, handle));
  EXPECT_EQ(handle, 0);
  EXPECT_TRUE(model.AllocateDataTrigger(0x3000, 2, handle));
  EXPECT_EQ(handle, 1);
  EXPECT_FALSE(model.AllocateDataTrigger(0x4000, 2, handle));
  EXPECT_EQ(handle, -1);

  // A read-and-write range sets its six flags.
  model.PrepareDownload();
  ASSERT_TRUE(model.AllocateDataRange(0x2000, 0x2003, 3, handle));
  const CZrPRAV::TriggerSetup& range = model.DownloadSetup(0);
  // The flags are 0 or 1, so a sum of 6 means that all six are set.
  EXPECT_EQ(range.bDataReadRange + range.bDataWriteRange + range.bDataReadAdr1 + range.bDataReadAdr2 +
                range.bDataWriteAdr1 + range.bDataWriteAdr2,
            6u);

  // TTF on event 1 when event 0 is reserved.
  model.SetReservedMask(1);
  model.PrepareDownload();
  DWORD ttf = 0;
  ASSERT_TRUE(model.AllocateTtfTrigger(0x5000, 0, ttf));
  EXPECT_EQ(ttf, 1u);
  EXPECT_EQ(model.DownloadSetup(1).bDataWriteAdr1, 1u);
  EXPECT_EQ(model.DownloadAction(1).Action, PravL1::kActionInterrupt);
  EXPECT_FALSE(model.AllocateTtfTrigger(0x5000, 0, ttf));

  // Profiles.
  EXPECT_TRUE(model.SelectReservationProfile("PXROSHR"));
  EXPECT_EQ(model.GetReservedMask(), 0x03020002u);
  EXPECT_FALSE(model.SelectReservationProfile("unknown"));
  EXPECT_EQ(model.GetReservedMask(), 0x03020002u);
  struct Lister : IPravProfileLister {
    void OnProfile(const PravReservationProfile& profile) override { keys.push_back(profile.key); }
    std::vector<std::string> keys;
  } lister;
  model.ListReservationProfiles(lister);
  EXPECT_EQ(lister.keys, (std::vector<std::string>{"clear", "pxroshr"}));
  // Bits without a meaning to the model are dropped from the mask, which leaves 0x03030873 of all
  // ones.
  model.SetReservedMask(0xFFFFFFFF);
  EXPECT_EQ(model.GetReservedMask(), 0x03030873u);
}

// Trace presets are kept apart from the user's setup and merged into the download set by
// PrepareDownload. The test follows how the two compete for events and how each count treats them.
TEST(PravModel1, TracePresetsAndCounts) {
  CPravEx model;
  // Two events with two code comparators each make four units, while triggers are counted by
  // event.
  EXPECT_EQ(model.CountUnusedUnits(), 4);
  EXPECT_EQ(model.CountFreeTriggers(), 2);
  ASSERT_TRUE(model.SetTraceTrigger(0, 1, TRUE, 0x8000));
  EXPECT_EQ(model.CountUnusedUnits(), 2);  // event 1's comparators only
  // The valid events are 0 and 1, so 2 is refused.
  EXPECT_FALSE(model.SetTraceTrigger(2, 0, TRUE, 0x8000));
  EXPECT_TRUE(model.PrepareDownload());
  EXPECT_EQ(model.DownloadSetup(0).CodeAdr2, 0x8000u);
  EXPECT_EQ(model.DownloadAction(0).Action, PravL1::kActionBrkOut);

  // A preset on an event the user set halts on fails; the others are still applied.
  CZrPRAV::EventAction halt{1, 1, PravL1::kActionHalt, 0};
  CZrPRAV::TriggerSetup code;
  code.bCodeAdr1 = 1;
  ASSERT_TRUE(model.SetTraceTrigger(1, 0, TRUE, 0x9000));
  model.SetTriggerUnit(0, halt, code);
  // Event 0 carries both the preset at 0x8000 and the user's halt. The halt stays, the preset is
  // dropped and the result is FALSE, yet the preset on event 1 still gets its 0x9000.
  EXPECT_FALSE(model.PrepareDownload());
  EXPECT_EQ(model.DownloadAction(0).Action, PravL1::kActionHalt);
  EXPECT_EQ(model.DownloadSetup(1).CodeAdr1, 0x9000u);
  // Enabling needs both events free.
  EXPECT_EQ(model.CountFreeTriggers(), 1);
  EXPECT_FALSE(model.SetTraceTrigger(1, 1, TRUE, 0xA000));
  // Switching a preset off is allowed even while event 0 is taken, unlike switching one on.
  EXPECT_TRUE(model.SetTraceTrigger(1, 0, FALSE, 0));
  model.SetDefaults();
  EXPECT_TRUE(model.PrepareDownload());
  EXPECT_EQ(model.DownloadSetup(0).bCodeAdr2, 0u);

  // A preset on event 1 alone leaves event 1 out of the count, not event 0.
  CZrPRAV::EventAction none;
  // The code flag comes with a default action here, not a halt. That leaves event 0 free as far as
  // the next call is concerned, so the preset is accepted.
  model.SetTriggerUnit(0, none, code);
  ASSERT_TRUE(model.SetTraceTrigger(1, 0, TRUE, 0x9000));
  // Event 1 drops out through its preset, and event 0 has one of its two comparators in use: 2 - 1
  // = 1.
  EXPECT_EQ(model.CountUnusedUnits(), 1);
}

// Covers how address texts become numbers: expressions, object sizes, register names, texts that
// do not resolve, and when an evaluation is out of date.
TEST(PravModel1, LockedRangeAndEvaluation) {
  ComPtr<pravfakes::CoPravCore> core;
  ASSERT_EQ(platform::CreateInstance(&core), S_OK);
  core->exprs = {{"buffer", 0x2000}};
  core->sizes = {{"buffer", 8}};
  core->registers = {{"STM_CLC", 0xF0000200}};
  hostfakes::CRecordingDiag diag(nullptr);
  CPravEx model;
  model.Attach(core->GetUnknown(), &diag.helper);
  CZrPRAV::TriggerSetup s;
  s.sDataAdr1 = "buffer";
  // A locked range takes its upper bound from the object's size: "buffer" at 0x2000 with size 8
  // ends up as 0x2008 in word 16.
  s.DataRangeLocked = 1;
  s.bDataReadRange = 1;
  s.sCodeAdr1 = "nowhere";  // not needed: no code flag
  CZrPRAV::TriggerSetup reg;
  // STM_CLC is not among the expressions, so its address has to come from the core's registers.
  reg.sDataAdr1 = "STM_CLC";
  reg.bDataWriteAdr1 = 1;
  model.SetTriggerUnit(0, CZrPRAV::EventAction{}, s);
  model.SetTriggerUnit(1, CZrPRAV::EventAction{}, reg);
  ASSERT_TRUE(model.BuildRegisterImage());
  EXPECT_EQ(model.Block().Word(0), 0u);  // the download set was made before
  model.PrepareDownload();
  ASSERT_TRUE(model.BuildRegisterImage());
  EXPECT_EQ(model.Block().Word(0), 0x2000u);
  EXPECT_EQ(model.Block().Word(16), 0x2008u);
  EXPECT_EQ(model.Block().Word(4), 0u);  // the register's address as upper bound, swapped
  EXPECT_EQ(model.Block().Word(20), 0xF0000200u);

  // A code text that evaluates to nothing fails the build with its line.
  s.bCodeAdr1 = 1;
  model.SetTriggerUnit(0, CZrPRAV::EventAction{}, s);
  // PrepareDownload is not called after the change, and still the build fails: the texts of the
  // user's set are evaluated too, not just those in the download set.
  EXPECT_FALSE(model.BuildRegisterImage());
  EXPECT_EQ(ZrTexts(*diag.log),
            std::vector<std::string>{"PRAV Setup Trigger Event 0: could not evaluate address of nowhere"});
  // A pattern change asks for a new evaluation.
  model.SetTriggerUnit(0, CZrPRAV::EventAction{}, CZrPRAV::TriggerSetup{});
  ASSERT_TRUE(model.BuildRegisterImage());
  EXPECT_TRUE(model.AddressesEvaluated());
  model.OnPatternChanged();
  EXPECT_FALSE(model.AddressesEvaluated());
  model.Attach(nullptr, nullptr);
}

class ZircelPravCfgTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    // One object is created and then asked for its other two interfaces, so all three pointers
    // work on the same state.
    ASSERT_EQ(CreateZircelPravCfg(nullptr, platform::IidOf<DIZEBPravCfg>(), reinterpret_cast<void**>(&disp_)), S_OK);
    ASSERT_EQ(disp_->QueryInterface(IID_PPV_ARGS(&cfg_)), S_OK);
    ASSERT_EQ(disp_->QueryInterface(IID_PPV_ARGS(&family_)), S_OK);
    ASSERT_EQ(platform::CreateInstance(&core_), S_OK);
  }
  void TearDown() override {
    // The object gives up its target before the base fixture is torn down and while `core_` still
    // holds the double.
    family_->ReleaseTarget();
    HandlerFixture::TearDown();
  }
  static VARIANT Flag(bool on) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    // VARIANT_TRUE is -1, so a plain bool must not be stored here directly.
    value.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    return value;
  }
  static VARIANT Number(LONG number) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return value;
  }
  static VARIANT Text(const std::string& text) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    // Detach hands the string to the VARIANT. The caller owns it and has to call VariantClear.
    value.bstrVal = Bstr(text).Detach();
    return value;
  }
  // Brings flags, 16-bit and 32-bit numbers to one unsigned type for comparison. A VT_BOOL gives 1
  // or 0, and a VT_I2 is read through iVal because the rest of the union need not be set.
  DWORD Value(const char* name) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(disp_->GetValue(Bstr(name).Get(), &value), S_OK) << name;
    DWORD number = value.vt == VT_BOOL ? (value.boolVal ? 1 : 0) : value.ulVal;
    if (value.vt == VT_I2) number = static_cast<DWORD>(value.iVal);
    if (value.vt == VT_I4) number = static_cast<DWORD>(value.lVal);
    VariantClear(&value);
    return number;
  }
  std::string ValueText(const char* name) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(disp_->GetValue(Bstr(name).Get(), &value), S_OK) << name;
    const std::string text = value.vt == VT_BSTR ? platform::BstrToUtf8(value.bstrVal) : "(not text)";
    VariantClear(&value);
    return text;
  }
  // Reads the file with Python's parser, as a check independent of the code that wrote it. The
  // script stands in single quotes on the command line and so must not contain one;
  // optionxform=str keeps the case of the keys.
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
  // Valid because the object behind `cfg_` comes from CreateZircelPravCfg in SetUp.
  CoZircelPravCfg& Object() { return *static_cast<CoZircelPravCfg*>(cfg_.Get()); }

  ComPtr<DIZEBPravCfg> disp_;
  ComPtr<IZEBPravCfg> cfg_;
  ComPtr<IZircelPravCfg> family_;
  ComPtr<pravfakes::CoPravCore> core_;
  TempDir files_;
};

// One member call and its answer with the out value (where there is one).
struct ZrMemberCase {
  const char* name;
  // The argument starts at 0 for each call, so a member that leaves it unwritten is seen as 0.
  std::function<HRESULT(ULONG&)> call;
  HRESULT hr;
  ULONG out;
};

// Calls the members one after another on a single object. Rows build on the state left by earlier
// ones, so moving or inserting a row can change the results of those after it.
TEST_F(ZircelPravCfgTest, MemberTable) {
  ASSERT_EQ(family_->SetRegsBaseAddr(0xF0000000), S_OK);
  ASSERT_EQ(family_->Init(Bstr("").Get(), core_->GetUnknown(), nullptr, nullptr), S_OK);
  // The event source is read at the base address plus 0xFD00. The first row expects 0x17, bits 8
  // to 15 of this word.
  core_->memory[0xF000FD00] = 0xFFFF1700;
  IZircelPravCfg* f = family_.Get();
  IZEBPravCfg* c = cfg_.Get();
  // One word more than the block has. The last keeps its fill value, which shows that the copy
  // stops after 28 words.
  std::vector<ULONG> block(29, 0xEEEEEEEE);
  // ShowDialog with the sheet's button pressed by the user; the sheets' captions are kept.
  std::vector<std::string> sheetCaptions;
  const auto showPressing = [&](int button, ULONG& out) {
    // The responder lives just as long as this call; the dialog has closed by the time it is
    // destroyed.
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      sheetCaptions.push_back(r.Caption());
      r.Item(button).Click();
    });
    return c->ShowDialog(nullptr, &out);
  };
  // The masks show the dependence between rows: with sets 3 available, a request for 15 is cut to
  // 3, and narrowing the available sets to 1 cuts the used ones to 1 without another call.
  const ZrMemberCase cases[] = {
      {"event source", [&](ULONG& out) { return f->GetCfgState(&out); }, S_OK, 0x17},
      {"event source, null", [&](ULONG&) { return f->GetCfgState(nullptr); }, E_POINTER, 0},
      {"read fails",
       [&](ULONG& out) {
         // A failed read is reported through the value 0xFFFFFFFF, with S_OK as the result. The
         // flag stays set for the rows that follow.
         core_->readFails = true;
         return f->GetCfgState(&out);
       },
       S_OK, 0xFFFFFFFF},
      {"model flag", [&](ULONG& out) { return f->GetCfgFlag15(&out); }, S_FALSE, 0},
      {"model flag, null", [&](ULONG&) { return f->GetCfgFlag15(nullptr); }, S_FALSE, 0},
      {"set model flag", [&](ULONG&) { return f->CfgOp16(1); }, E_NOTIMPL, 0},
      {"has register image", [&](ULONG& out) { return f->GetCfgFlag24(&out); }, S_FALSE, 0},
      {"register image 2", [&](ULONG& out) { return f->GetTriggerImage2(&out); }, E_NOTIMPL, 0},
      {"name", [&](ULONG&) { return f->SetCoreName(Bstr("Core0").Get()); }, S_FALSE, 0},
      {"copy, null", [&](ULONG&) { return f->GetTriggerImage(nullptr); }, E_INVALIDARG, 0},
      {"available 3", [&](ULONG&) { return f->SetEventMask(3); }, S_OK, 0},
      {"used 15", [&](ULONG&) { return f->SetActiveEventMask(15); }, S_OK, 0},
      {"used after available 3", [&](ULONG& out) { return f->GetActiveEventMask(&out); }, S_OK, 3},
      {"available 1", [&](ULONG&) { return f->SetEventMask(1); }, S_OK, 0},
      {"used after available 1", [&](ULONG& out) { return f->GetActiveEventMask(&out); }, S_OK, 1},
      {"available", [&](ULONG& out) { return f->GetEventMask(&out); }, S_OK, 1},
      {"free triggers", [&](ULONG& out) { return f->GetFreeTriggerCount(&out); }, S_OK, 2},
      {"trace trigger", [&](ULONG& out) { return f->SetTraceTriggerAddr(1, 1, 1, 0x9000, &out); }, S_OK, 1},
      {"trace trigger, event 2", [&](ULONG& out) { return f->SetTraceTriggerAddr(2, 0, 1, 0, &out); }, S_FALSE, 0},
      {"unused units", [&](ULONG& out) { return f->GetNumCodeTriggers(&out); }, S_OK, 2},
      {"trace trigger off", [&](ULONG& out) { return f->SetTraceTriggerAddr(1, 1, 0, 0, &out); }, S_OK, 1},
      {"prepare", [&](ULONG& out) { return f->PrepareTriggerSetup(&out); }, S_OK, 1},
      {"code breakpoint", [&](ULONG&) { return c->SetCodeBreakpoint(0x100, nullptr); }, S_OK, 0},
      {"data, single", [&](ULONG& out) { return c->SetDataBreakpoint(0x2000, 0xFFFFFFFF, 18, &out); }, S_OK, 1},
      {"data, none left", [&](ULONG& out) { return c->SetDataBreakpoint(0x2000, 0xFFFFFFFF, 18, &out); }, E_FAIL, 0},
      {"data, null", [&](ULONG&) { return c->SetDataBreakpoint(0x2000, 0x2003, 18, nullptr); }, E_POINTER, 0},
      {"prepare again", [&](ULONG& out) { return f->PrepareTriggerSetup(&out); }, S_OK, 1},
      {"data, kind 20", [&](ULONG& out) { return c->SetDataBreakpoint(0x2000, 0x2003, 20, &out); }, E_FAIL, 0},
      {"data, range", [&](ULONG& out) { return c->SetDataBreakpoint(0x2000, 0x2003, 23, &out); }, S_OK, 0},
      {"ttf", [&](ULONG& out) { return c->SetTtfTrigger(0x5000, 0xFFFF, &out); }, S_OK, 1},
      {"ttf, none left", [&](ULONG& out) { return c->SetTtfTrigger(0x5000, 0, &out); }, S_FALSE, 0},
      {"build", [&](ULONG& out) { return f->IsTriggerImagePending(&out); }, S_OK, 1},
      {"copy", [&](ULONG&) { return f->GetTriggerImage(block.data()); }, S_OK, 0},
      {"software breakpoints", [&](ULONG& out) { return f->CanSetBreakpoint(&out); }, S_OK, 1},
      {"reserve by name", [&](ULONG&) { return f->SetReserveModeByName(Bstr("pxroshr").Get()); }, S_OK, 0},
      {"reserved mask", [&](ULONG& out) { return f->GetReservedTriggerMask(&out); }, S_OK, 0x03020002},
      {"reserve unknown", [&](ULONG&) { return f->SetReserveModeByName(Bstr("x").Get()); }, S_FALSE, 0},
      {"dialog, cancelled", [&](ULONG& out) { return showPressing(IDCANCEL, out); }, S_FALSE, 0},
      {"dialog, confirmed", [&](ULONG& out) { return showPressing(IDOK, out); }, S_OK, 1},
      {"no name member", [&](ULONG&) { return c->PravCfgOp8(0); }, E_NOTIMPL, 0},
      {"value count", [&](ULONG& out) { return disp_->GetValueCount(reinterpret_cast<LONG*>(&out)); }, S_OK, 65},
      {"clone",
       [&](ULONG&) {
         IDispatch* copy = nullptr;
         return disp_->Clone(&copy);
       },
       E_FAIL, 0},
  };
  for (const auto& m : cases) {
    ULONG out = 0;
    EXPECT_EQ(m.call(out), m.hr) << m.name;
    EXPECT_EQ(out, m.out) << m.name;
  }
  // The sheet was shown both times (its templates are linked).
  EXPECT_EQ(sheetCaptions, std::vector<std::string>(2, "Setup Zircel Debug Events"));
  // The copied block: 28 words; event 0 a read-and-write range 0x2000..0x2003 with TTF on event 1.
  EXPECT_EQ(block[28], 0xEEEEEEEEu);
  // The index is the byte offset divided by 4, so block[4] is offset 16 and block[26] is offset
  // 104.
  EXPECT_EQ(block[0], 0x2000u);
  EXPECT_EQ(block[4], 0x2003u);
  EXPECT_EQ(block[8], 0x023Fu);  // mode byte 0 all six flags, mode byte 1 write at address 2 (swapped)
  EXPECT_EQ(block[18], 0x22u);   // TR0EVT: Susp, action 2
  // The TTF action replaces event 1's default word: the 0x20 seen in the defaults is gone.
  EXPECT_EQ(block[19], 0x04u);   // TR1EVT: action 4
  EXPECT_EQ(block[26], 0x03000073u);
}

TEST_F(ZircelPravCfgTest, Values) {
  BSTR name = nullptr;
  // The table above counts 65 values, so 64 is the last valid index, and 65 and -1 are refused
  // below.
  ASSERT_EQ(disp_->GetValueName(64, &name), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(name), "PrsUsage.Set3");
  SysFreeString(name);
  ASSERT_EQ(disp_->GetValueName(21, &name), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(name), "TR0EVT.DprReserved");
  SysFreeString(name);
  EXPECT_EQ(disp_->GetValueName(65, &name), E_INVALIDARG);
  EXPECT_EQ(disp_->GetValueName(-1, &name), E_INVALIDARG);

  // Value names are matched without regard to case.
  EXPECT_EQ(Value("swevt.evta"), 2u);
  EXPECT_EQ(disp_->SetValue(Bstr("EXEVT.BBM").Get(), Flag(true)), S_OK);
  EXPECT_EQ(Value("EXEVT.Bbm"), 1u);
  EXPECT_EQ(disp_->SetValue(Bstr("CREVT.Susp").Get(), Flag(false)), S_OK);
  EXPECT_EQ(Value("CREVT.Susp"), 0u);
  // Clearing Susp on CREVT must not reach the same member of EXEVT.
  EXPECT_EQ(Value("EXEVT.Susp"), 1u);
  EXPECT_EQ(disp_->SetValue(Bstr("TR1EVT.CodeAdr2").Get(), Number(0x1234)), S_OK);
  // A number stored in an address value is kept as hexadecimal text and read back as a string.
  EXPECT_EQ(ValueText("TR1EVT.CodeAdr2"), "0x1234");
  EXPECT_EQ(disp_->SetValue(Bstr("TR1EVT.Fct").Get(), Number(9)), S_OK);
  EXPECT_EQ(Value("tr1evt.fct"), 9u);
  // The null out pointer is reported before the name is looked up: the same unknown name with a
  // valid pointer gives E_INVALIDARG below.
  EXPECT_EQ(disp_->GetValue(Bstr("TR0EVT.Bod").Get(), nullptr), E_POINTER);
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(disp_->GetValue(Bstr("TR0EVT.Bod").Get(), &value), E_INVALIDARG);

  // The used sets within the available ones.
  family_->SetEventMask(3);
  family_->SetActiveEventMask(1);
  // Set2 stands for bit 2, value 4, which lies outside the available mask 3. The call succeeds but
  // the used sets stay 1. Once 15 is available, the same call gives 1 + 4 = 5.
  EXPECT_EQ(disp_->SetValue(Bstr("PrsUsage.Set2").Get(), Flag(true)), S_OK);
  EXPECT_EQ(Value("PrsUsage"), 1u);
  family_->SetEventMask(15);
  EXPECT_EQ(disp_->SetValue(Bstr("PrsUsage.Set2").Get(), Flag(true)), S_OK);
  EXPECT_EQ(Value("PrsUsage"), 5u);
  EXPECT_EQ(Value("PrsUsage.Set2"), 1u);
  EXPECT_EQ(Value("PrsUsage.Set1"), 0u);
}

TEST_F(ZircelPravCfgTest, StorageAndFiles) {
  family_->SetEventMask(15);
  family_->SetActiveEventMask(5);
  VARIANT text = Text("buffer+4");
  disp_->SetValue(Bstr("TR1EVT.DataAdr1").Get(), text);
  VariantClear(&text);
  text = Text("");
  disp_->SetValue(Bstr("TR0EVT.CodeAdr1").Get(), text);  // written as a number
  VariantClear(&text);
  disp_->SetValue(Bstr("SWEVT.Action").Get(), Number(3));
  family_->SetReserveMode(0x01000801);

  const std::string evt = files_.Path() + "/trigger.evt";
  VARIANT path = Text(evt);
  ASSERT_EQ(disp_->SaveToFile(path), S_OK);
  // The file has 44 + 12 + 4 + 1 = 61 keys, four fewer than the 65 value names, because the used
  // sets are written as one number, 5, and not set by set.
  EXPECT_EQ(ConfigParser(evt,
                         "p=c[\"Prav\"]\nprint(p[\"TR1EVT.DataAdr1\"], p[\"TR0EVT.CodeAdr1\"], p[\"SWEVT.Action\"], "
                         "p[\"TR0EVT.DprReserved\"], p[\"SBSRC.Reserved\"], p[\"PrsUsage\"], len(p))"),
            "buffer+4 0x0 3 1 1 5 " + std::to_string(2 * 22 + 3 * 4 + 4 + 1) + "\n");
  ComPtr<DIZEBStorage> node = OpenFile(ZEBStorageXml, files_.Path() + "/setup.xml", 1, 0);
  ASSERT_EQ(cfg_->Save(node.Get()), S_OK);

  // Pass 0 loads from the storage node and pass 1 from the .evt file; both must give the same
  // state in a new object.
  for (int source = 0; source < 2; ++source) {
    SCOPED_TRACE(source);
    ComPtr<IZEBPravCfg> other;
    ASSERT_EQ(CreateZircelPravCfg(nullptr, platform::IidOf<IZEBPravCfg>(), reinterpret_cast<void**>(&other)), S_OK);
    ComPtr<DIZEBPravCfg> otherDisp;
    ComPtr<IZircelPravCfg> otherFamily;
    other->QueryInterface(IID_PPV_ARGS(&otherDisp));
    other->QueryInterface(IID_PPV_ARGS(&otherFamily));
    // Set before loading, so that the stored 5 is cut to the available sets: 5 & 3 = 1.
    otherFamily->SetEventMask(3);
    ASSERT_EQ(source == 0 ? other->Load(node.Get()) : otherDisp->LoadFromFile(path), S_OK);
    VARIANT value;
    VariantInit(&value);
    otherDisp->GetValue(Bstr("TR1EVT.DataAdr1").Get(), &value);
    EXPECT_EQ(platform::BstrToUtf8(value.bstrVal), "buffer+4");
    VariantClear(&value);
    ULONG mask = 0;
    otherFamily->GetReservedTriggerMask(&mask);
    EXPECT_EQ(mask, 0x01000801u);
    otherFamily->GetActiveEventMask(&mask);
    EXPECT_EQ(mask, 1u);  // 5 within the available 3
    otherDisp->GetValue(Bstr("SWEVT.Action").Get(), &value);
    EXPECT_EQ(value.iVal, 3);
  }
  // Released after the loop, since the second pass still loads from this path.
  VariantClear(&path);

  // An .evt without TR0EVT.Susp in "Prav" is read flat; one without "Prav" is not read.
  const std::string flat = files_.Path() + "/flat.evt";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded. The address is given as number 4096 and as text "main"; the text wins. Keys left out,
  // such as SWEVT.Bbm, read as defaults.
  std::ofstream(flat) << "[Prav]\nTR0EVT.CodeAdr1=4096\nTR0EVT.sCodeAdr1=main\nTR0EVT.bCodeAdr1=1\n"
                         "SWEVT.Action=1\nPrsUsage=3\n";
  path = Text(flat);
  ASSERT_EQ(disp_->LoadFromFile(path), S_OK);
  VariantClear(&path);
  EXPECT_EQ(ValueText("TR0EVT.CodeAdr1"), "main");
  EXPECT_EQ(ValueText("TR0EVT.DataAdr2"), "0x0");
  EXPECT_EQ(Value("TR0EVT.bCodeAdr1"), 1u);
  EXPECT_EQ(Value("SWEVT.Action"), 1u);
  EXPECT_EQ(Value("SWEVT.Bbm"), 1u);
  EXPECT_EQ(Value("PrsUsage"), 3u);
  const std::string other = files_.Path() + "/other.evt";
  std::ofstream(other) << "[Prav16]\nSWEVT.Action=0\n";
  path = Text(other);
  // A section whose name merely begins with "Prav" does not count. The load gives S_FALSE and
  // SWEVT.Action keeps 1 instead of taking the file's 0.
  EXPECT_EQ(disp_->LoadFromFile(path), S_FALSE);
  VariantClear(&path);
  EXPECT_EQ(Value("SWEVT.Action"), 1u);
}

// Follows a setup from the flat layout, with entries directly in the root, to the "Prav" key that
// Save writes, and back again.
TEST_F(ZircelPravCfgTest, FlatCompoundFile) {
  const std::string file = files_.Path() + "/setup.stg";
  ComPtr<DIZEBStorage> root = OpenFile(ZEBStorageStruct, file, 1, 0);
  ASSERT_TRUE(root);
  ComPtr<IStorage> compound;
  ASSERT_EQ(root->QueryInterface(IID_PPV_ARGS(&compound)), S_OK);
  {
    // The block ends the profile's use of the compound storage before the configuration loads from
    // the same root.
    Profile::CStgProfile flat(compound.Get());
    ASSERT_TRUE(flat.IsValid());
    flat.WriteFlag("TR0EVT.Susp", 0);
    flat.WriteFlag("TR1EVT.bDataWriteAdr2", 1);
    // As in the flat file, the address is present as a number and as a text, and the text "flag"
    // is the one that is kept.
    flat.WriteLong("TR1EVT.DataAdr2", 0x2000);
    flat.WriteString("TR1EVT.sDataAdr2", "flag");
    flat.WriteLong("PrsUsage", 1);
  }
  family_->SetEventMask(3);
  ASSERT_EQ(cfg_->Load(root.Get()), S_OK);
  EXPECT_EQ(Value("TR0EVT.Susp"), 0u);
  EXPECT_EQ(Value("TR1EVT.bDataWriteAdr2"), 1u);
  EXPECT_EQ(ValueText("TR1EVT.DataAdr2"), "flag");
  EXPECT_EQ(Object().Model().GetActivePrs(), 1u);

  // Save moves the configuration: it writes the "Prav" key and removes the flat entries, so that
  // old and new values cannot stand side by side.
  ASSERT_EQ(cfg_->Save(root.Get()), S_OK);
  ComPtr<DIZEBStorage> key = Key(root.Get(), "Prav", 0);
  ASSERT_TRUE(key);
  for (const char* gone : {"TR0EVT.Susp", "TR1EVT.sDataAdr2", "TR1EVT.DataAdr2", "PrsUsage"}) {
    // Starts at 1, so a call that did not write its answer would fail the check.
    LONG exists = 1;
    root->ExistEntry(Bstr(gone).Get(), &exists);
    EXPECT_EQ(exists, 0) << gone;
  }
  // Loaded again from "Prav".
  family_->SetEventMask(3);
  // Wipes the values in memory, so that "flag" below can come from nowhere but the storage.
  ASSERT_EQ(cfg_->SetDefaults(), S_OK);
  ASSERT_EQ(cfg_->Load(root.Get()), S_OK);
  EXPECT_EQ(ValueText("TR1EVT.DataAdr2"), "flag");

  EXPECT_EQ(cfg_->Load(nullptr), E_FAIL);
  EXPECT_EQ(cfg_->Save(nullptr), E_FAIL);
}

}  // namespace
