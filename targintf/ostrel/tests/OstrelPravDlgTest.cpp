// The PRAV sheet through the configuration object's dialog operation (the master the 16-bit target
// interface creates at Init), its trigger dialog with the condition text and trigger files (read
// by Python's configparser), and the range and equal comparator dialogs with symbols resolved by
// the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "targintf/ostrel/OstrelPravDlg.h"
#include "targintf/ostrel/OstrelV2PravCfg.h"
#include "targintf/ostrel/tests/OstrelGuiBench.h"
#include "tests/support/FakeSymbolServer.h"
#include "tests/support/OutsideTool.h"

namespace {

using ostrelgui::BoxLog;
using ostrelgui::ComPtr;
using ostrelgui::Responder;
using ostrelgui::ScopedResponder;

// Drives the PRAV sheet and the windows nested behind it from one responder callback. A test seeds
// the master configuration, installs a callback and opens the sheet; the call returns once the
// callback has closed the windows. The callback tells windows apart by caption, clicks and types
// by control number, and keeps what it saw in locals that are checked afterwards. The master is
// read again at the end, because a confirmed sheet stores into it and a cancelled one must not.
// The last test needs no window and compares the condition text directly.
constexpr const char* kPravCaption = "PRAV Setup";
constexpr const char* kTriggerCaption = "User Defined Trigger Setup";

class OstrelPravSheetTest : public ostrelgui::OstrelGuiBench {
 protected:
  // Reaches the configuration in three steps: the target interface object gives access, access
  // gives an IUnknown, and that is queried for the dialog interface. Each step asserts, so a
  // failure stops here and not on a null pointer later.
  void SetUp() override {
    OstrelGuiBench::SetUp();
    // A fatal assertion inside a helper leaves just that helper; this wrapper makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
    ComPtr<ITargIntfGetPravCfg> access;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&access)), S_OK);
    ComPtr<IUnknown> prav;
    ASSERT_EQ(access->GetPravCfg(&prav), S_OK);
    ASSERT_EQ(prav->QueryInterface(IID_PPV_ARGS(&cfg_)), S_OK);
    // The cast reaches the implementation behind the interface, which gives the tests the raw
    // configuration. It holds as long as the object behind cfg_ is a CoOstrelV2PravCfg.
    master_ = static_cast<CoOstrelV2PravCfg*>(cfg_.Get());
  }
  // Hands out a reference, so a test can seed values before Show and read the stored result
  // through the same call after it.
  tagPravCfg& Master() { return master_->Config().m_cfg; }
  // The sheet through the object's dialog operation; `respond` answers every window by caption.
  HRESULT Show(const std::function<void(Responder&)>& respond, ULONG* changed = nullptr) {
    // The responder has to be in place before ShowDialog, because that call does not return until
    // the callback has closed the sheet.
    ScopedResponder responder(respond);
    ULONG answer = 0;
    const HRESULT hr = cfg_->ShowDialog(nullptr, &answer);
    if (changed) *changed = answer;
    return hr;
  }

  ComPtr<IZEBPravCfg> cfg_;
  // Holds no reference of its own; cfg_ keeps the object alive, so the two belong together.
  CoOstrelV2PravCfg* master_ = nullptr;
};

// The sheet opens with TrigUse 2, which shows as a checked 247. Clicking 203 enables 259 and 260,
// and after OK BinpUse is 1 while TrigUse has gone from 2 to 0.
TEST_F(OstrelPravSheetTest, ThePageShowsAndStoresItsFields) {
  Master().TrigUse = 2;
  Master().TaskId = 0x0042;
  BoxLog boxes;
  // Each flag starts at the opposite of the value expected below, so a callback that never ran
  // cannot pass.
  bool hardware = false, actionEnabled = true, stopEnabled = true, actionAfter = false, setupEnabled = true;
  bool regsetVisible = true;
  std::string task;
  ULONG changed = 0;
  EXPECT_EQ(Show(
                [&](Responder& r) {
                  hardware = r.Item(247).IsChecked();
                  task = r.Item(295).Text();
                  actionEnabled = r.Item(259).IsEnabled();
                  stopEnabled = r.Item(260).IsEnabled();
                  setupEnabled = r.Item(251).IsEnabled();
                  regsetVisible = r.Item(282).IsVisible();
                  r.Shot("ostrel-prav-sheet");
                  r.Item(203).Click();
                  actionAfter = r.Item(259).IsEnabled() && r.Item(260).IsEnabled();
                  r.Item(259).Select(2);
                  r.Item(260).Click();
                  r.Item(295).SetText("0x12345");
                  r.Item(IDOK).Click();
                },
                &changed),
            S_OK);
  EXPECT_EQ(changed, 1u);
  EXPECT_TRUE(hardware);
  EXPECT_EQ(task, "0x0042");
  EXPECT_FALSE(actionEnabled);
  EXPECT_FALSE(stopEnabled);
  EXPECT_FALSE(setupEnabled);
  EXPECT_FALSE(regsetVisible);
  EXPECT_TRUE(actionAfter);
  EXPECT_EQ(Master().TrigUse, 0);
  // The task id keeps 16 bits: 0x12345 typed is stored as 0x2345.
  EXPECT_EQ(Master().TaskId, 0x2345);
  EXPECT_EQ(Master().BinpUse, 1);
  EXPECT_EQ(Master().BInpAction, 2);
  EXPECT_TRUE(Master().BInpPStop);
}

// The register window is built from what the page holds at that moment, not from the master:
// 0x1234 typed and not confirmed shows as "1234h", while the master's TaskId stays 0.
TEST_F(OstrelPravSheetTest, TheHiddenRegsetButtonShowsTheRegisterImageOfThePage) {
  BoxLog boxes;
  std::string dtidr, dswevt;
  bool hidden = false;
  EXPECT_EQ(Show([&](Responder& r) {
              // Control numbers repeat between windows: 282 is the button on the sheet but a text
              // here, so the caption has to be tested before any item is touched.
              if (r.Caption() == "PRAV Registers") {
                dtidr = r.Item(295).Text();
                dswevt = r.Item(282).Text();
                r.Shot("ostrel-prav-registers");
                r.Item(IDOK).Click();
                return;
              }
              hidden = !r.Item(282).IsVisible();
              // The text must be set before 282 is clicked, as the register window shows the
              // page's contents at the click.
              r.Item(295).SetText("0x1234");
              r.Item(282).Click();
              r.Item(IDCANCEL).Click();
            }),
            S_FALSE);
  EXPECT_TRUE(hidden);
  EXPECT_EQ(dtidr, "1234h");
  // Five characters is the same form as "1234h", so the check covers the format and leaves the
  // value open.
  EXPECT_EQ(dswevt.size(), 5u);
  EXPECT_EQ(Master().TaskId, 0);  // the sheet was cancelled
}

// OK with "abc" as the task id leaves the sheet open, and the Cancel that follows also drops the
// pending click on 249. That click would have stored TrigUse 1, as the trigger dialog test shows.
TEST_F(OstrelPravSheetTest, AnUnparsableTaskIdKeepsThePageAndCancelChangesNothing) {
  BoxLog boxes;
  bool kept = false;
  ULONG changed = 1;
  EXPECT_EQ(Show(
                [&](Responder& r) {
                  r.Item(249).Click();
                  r.Item(295).SetText("abc");
                  r.Item(IDOK).Click();
                  kept = r.IsOpen();
                  r.Item(IDCANCEL).Click();
                },
                &changed),
            S_FALSE);
  EXPECT_TRUE(kept);
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(Master().TrigUse, 0);
}

// The sheet branch at the end of the callback runs first: 249 selects the trigger, 251 opens the
// trigger dialog, and the sheet's own OK comes after that dialog has closed. Both OKs are needed
// before the master changes.
TEST_F(OstrelPravSheetTest, TheTriggerDialogEditsTheTriggerPartAndItsActions) {
  BoxLog boxes;
  std::string initial, condition;
  bool rangeBefore = true, rangeAfter = false;
  EXPECT_EQ(Show([&](Responder& r) {
              if (r.Caption() == kTriggerCaption) {
                initial = r.Item(207).Text();
                rangeBefore = r.Item(203).IsEnabled();
                // The list position is the stored number: position 3 here becomes RTrigSource 3,
                // and position 4 in 202 becomes ETrigSource 4. Choosing a range source is also
                // what enables 203.
                r.Item(201).Select(3);
                rangeAfter = r.Item(203).IsEnabled();
                r.Item(202).Select(4);
                r.Item(205).Select(1);
                r.Item(206).Select(1);
                r.Item(212).Click();
                condition = r.Item(207).Text();
                r.Shot("ostrel-trigger");
                r.Item(IDOK).Click();
                return;
              }
              r.Item(249).Click();
              r.Item(251).Click();
              r.Item(IDOK).Click();
            }),
            S_OK);
  EXPECT_EQ(initial, "Trigger =  ");
  EXPECT_FALSE(rangeBefore);
  EXPECT_TRUE(rangeAfter);
  // The text read from the open dialog must match the text built from the stored configuration, so
  // the display and the stored values cannot drift apart.
  EXPECT_EQ(condition, OstrelV2::CTriggerDlg::ConditionText(Master().Trigger.m_cfg));
  // The joining word needs both sources to be set; here they are 3 and 4, with AndTrigs taken from
  // 205.
  EXPECT_NE(condition.find("  AND\t\t// Range Comparator"), std::string::npos) << condition;
  EXPECT_EQ(Master().TrigUse, 1);
  EXPECT_EQ(Master().Trigger.m_cfg.RTrigSource, 3);
  EXPECT_EQ(Master().Trigger.m_cfg.ETrigSource, 4);
  EXPECT_TRUE(Master().Trigger.m_cfg.AndTrigs);
  // The action and TrigBAM live in the master itself, outside the trigger part, although the
  // trigger dialog edits them too.
  EXPECT_EQ(Master().TrigAction, 1);
  EXPECT_TRUE(Master().TrigBAM);
}

// Three levels of windows are open here: the sheet opens the trigger dialog, which opens the range
// dialog from 203 and the equal dialog from 204. Values pass back through each OK, so the master
// is checked after the whole chain has closed.
TEST_F(OstrelPravSheetTest, TheComparatorDialogsResolveSymbolsThroughTheHost) {
  ComPtr<fakes::CoFakeDebugServer> server;
  ASSERT_EQ(platform::CreateInstance(&server), S_OK);
  // An entry holds a value and a size, and its key carries the "&". The callback types "start"
  // without it and must still get 0x100.
  server->symbols.table["&start"] = {0x100, 4};
  server->symbols.table["&end"] = {0x2FF, 2};
  ComPtr<IOstrelV2PravCfg> family;
  ASSERT_EQ(cfg_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
  // Init gives the configuration the fake server as its host, so it has to come before the dialogs
  // that look up symbols.
  ASSERT_EQ(family->Init(nullptr, object_.Get(), server->GetUnknown(), nullptr), S_OK);
  BoxLog boxes;
  bool rangeKept = false, upperFocused = false, orKept = false, orFocused = false, secondEnabled = true;
  EXPECT_EQ(Show([&](Responder& r) {
              const std::string caption = r.Caption();
              if (caption == "Range Comparator Setup") {
                r.Item(232).SetText("start");
                r.Item(233).SetText("no_such_symbol");
                // The lower limit resolves and the upper one does not, so the dialog stays open
                // with the focus on the field at fault, 233.
                r.Item(IDOK).Click();
                rangeKept = r.IsOpen();
                upperFocused = r.Item(233).HasFocus();
                r.Item(233).SetText("&end");
                r.Item(234).Click();
                r.Shot("ostrel-range-comparator");
                r.Item(IDOK).Click();
              } else if (caption == "Equal Comparator Setup") {
                r.Item(222).SetText("no_such_symbol");
                // The click on 225 reads 222 at once, without waiting for OK. With an unknown
                // symbol the focus goes back to 222, and 223 stays disabled.
                r.Item(225).Click();
                orKept = r.IsOpen();
                orFocused = r.Item(222).HasFocus();
                secondEnabled = r.Item(223).IsEnabled();
                r.Item(222).SetText("0x1");
                r.Item(225).Click();  // unchecked again: the values are taken
                r.Item(221).Click();
                // With 221 clicked, the mask and value come from 227 and 228. Value1 therefore
                // ends as 0x12, not as the 0x1 typed into 222.
                r.Item(227).SetText("0xFF");
                r.Item(228).SetText("0x12");
                r.Shot("ostrel-equal-comparator");
                r.Item(IDOK).Click();
              } else if (caption == kTriggerCaption) {
                // A source is chosen before its button is clicked, since 203 is disabled while no
                // range source is set.
                r.Item(201).Select(1);
                r.Item(203).Click();
                r.Item(202).Select(2);
                r.Item(204).Click();
                r.Item(IDOK).Click();
              } else {
                r.Item(249).Click();
                r.Item(251).Click();
                r.Item(IDOK).Click();
              }
            }),
            S_OK);
  EXPECT_TRUE(rangeKept);
  EXPECT_TRUE(upperFocused);
  EXPECT_TRUE(orKept);
  EXPECT_TRUE(orFocused);
  EXPECT_FALSE(secondEnabled);
  const tagTriggerCfg& trigger = Master().Trigger.m_cfg;
  EXPECT_EQ(trigger.LowLim.GetValue(), 0x100u);
  EXPECT_TRUE(trigger.LowLim.IsValid());
  EXPECT_EQ(trigger.HighLim.GetValue(), 0x2FFu);  // "&end" and "end" resolve the same
  // The size comes from the symbol, 2 bytes for "&end", whereas the plain number 0x12 below gets
  // size 4.
  EXPECT_EQ(trigger.HighLim.GetSize(), 2u);
  EXPECT_TRUE(trigger.InRange);
  EXPECT_TRUE(trigger.UseMask);
  EXPECT_EQ(trigger.Mask, 0xFFu);
  EXPECT_EQ(trigger.Value1.GetValue(), 0x12u);
  EXPECT_TRUE(trigger.Value1.IsValid());
  EXPECT_EQ(trigger.Value1.GetSize(), 4u);
  EXPECT_FALSE(trigger.UseVal3);
  // Ends what Init set up while the local server pointer still holds the fake server.
  family->ReleaseTarget();
}

// Saves the trigger part, clears it and loads it again within one dialog. The limit, both sources
// and the condition must come back, while the action stays as the dialog had it throughout.
TEST_F(OstrelPravSheetTest, TriggerFilesKeepTheTriggerPartButNotTheAction) {
  Master().TrigUse = 1;
  Master().TrigAction = 2;
  Master().Trigger.m_cfg.RTrigSource = 1;
  Master().Trigger.m_cfg.ETrigSource = 2;
  Master().Trigger.m_cfg.LowLim.SetText("0x100");
  // The name has no extension: the save is answered with it as it stands, the load with ".trg"
  // added, so the save has to append the extension itself.
  const std::string base = install_ / "saved";
  BoxLog boxes;
  std::string afterClear, afterLoad, actionAfterLoad;
  EXPECT_EQ(Show([&](Responder& r) {
              if (r.Caption() == kTriggerCaption) {
                {
                  // Each file answer lives in its own block, so the save and the load cannot pick
                  // up each other's name.
                  platform::ScopedFileAnswer answer(std::vector<std::string>{base});
                  r.Item(214).Click();
                }
                r.Item(278).Click();
                afterClear = r.Item(207).Text();
                {
                  platform::ScopedFileAnswer answer(std::vector<std::string>{base + ".trg"});
                  r.Item(213).Click();
                }
                afterLoad = r.Item(201).Text();
                actionAfterLoad = r.Item(206).Text();
                r.Item(IDOK).Click();
                return;
              }
              // 249 is not clicked here, because TrigUse is already 1 and 251 can be used at once.
              r.Item(251).Click();
              r.Item(IDOK).Click();
            }),
            S_OK);
  EXPECT_EQ(afterClear, "Trigger =  ");
  EXPECT_EQ(afterLoad, "Instruction Pointer ");
  EXPECT_EQ(actionAfterLoad, "Trigger Transfer");  // the dialog's own: files carry no action
  EXPECT_EQ(Master().TrigAction, 2);
  EXPECT_EQ(Master().Trigger.m_cfg.ETrigSource, 2);
  EXPECT_EQ(Master().Trigger.m_cfg.LowLim.GetText(), "0x100");

  // An independent parser reads the saved file. Setting optionxform to str keeps the case of the
  // keys, which configparser would otherwise lower, and strict=False accepts repeated sections and
  // keys.
  const std::string script = install_.Write(
      "read.py",
      "import configparser, sys\n"
      "c = configparser.ConfigParser(strict=False)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1])\n"
      "print('Trigger' in c.sections(), len(c['Trigger']), c['Main']['RTrigSource'], c['Main']['LowLimStr'],\n"
      "      'TrigAction' in c['Main'])\n");
  std::string output;
  // Error output is joined to the normal output, so a Python failure shows up in the comparison
  // below.
  if (FILE* pipe = popen(("/usr/bin/python3 " + script + " " + base + ".trg 2>&1").c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, pipe)) output += line;
    pclose(pipe);
  }
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  std::ifstream saved(base + ".trg");
  const std::string content((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  // In order: a section "Trigger" exists, it has 0 keys, RTrigSource is 1, the lower limit is kept
  // as the text 0x100, and there is no TrigAction.
  EXPECT_EQ(output, "True 0 1 0x100 False\n") << content;

  // A file without the key "Trigger" is ignored.
  const std::string other = install_.Write("other.trg", "RTrigSource=4\n[Other]\nETrigSource=3\n");
  CTriggerCfg trigger;
  EXPECT_FALSE(OstrelV2::CTriggerDlg::LoadTriggerFile(other, trigger));
  // The file says RTrigSource=4, so a 0 here shows that a refused file leaves the configuration
  // untouched.
  EXPECT_EQ(trigger.m_cfg.RTrigSource, 0);
}

// The expected contexts follow the order of opening: the sheet gives 3100, the trigger dialog
// 3200, the range dialog 3300 and the equal dialog 3400. Each window asks for help before it opens
// the next one.
TEST_F(OstrelPravSheetTest, HelpOpensTheModulesHelpAtEachWindowsContext) {
  WriteHelpFile();
  BoxLog boxes;
  platform::ScopedHelpAnswer help(false);
  EXPECT_EQ(Show([&](Responder& r) {
              const std::string caption = r.Caption();
              if (caption == kTriggerCaption) {
                r.Item(210).Click();
                r.Item(201).Select(1);
                r.Item(203).Click();
                r.Item(202).Select(1);
                r.Item(204).Click();
              } else if (caption == "Range Comparator Setup" || caption == "Equal Comparator Setup") {
                r.Item(210).Click();
              } else {
                r.Item(IDHELP).Click();
                r.Item(249).Click();
                r.Item(251).Click();
              }
              // One shared Cancel closes whichever window the callback is answering, if it is
              // still open. The sheet ends this way too, hence S_FALSE.
              if (r.IsOpen()) r.Item(IDCANCEL).Click();
            }),
            S_FALSE);
  EXPECT_EQ(HelpContexts(help), (std::vector<DWORD_PTR>{3100, 3200, 3300, 3400}));
}

// ---------------------------------------------------------------- the condition text

struct OstrelConditionCase {
  const char* name;
  LONG range, equal;
  BOOL inRange, andTrigs, useMask, useVal2, useVal3;
  const char* text;
};

TEST(OstrelTriggerCondition, ReadsAsTheSourcesAndComparatorsSay) {
  // InRange chooses between one enclosed interval and two open ones joined by OR. In "masked with
  // two" UseVal3 is set but the third value does not appear, while "three values" without a mask
  // prints all three. Numbers are padded to six hex digits, so 0x100 reads 0x000100.
  const OstrelConditionCase cases[] = {
      {"none", 0, 0, FALSE, FALSE, FALSE, FALSE, FALSE, "Trigger =  "},
      {"ip in range", 1, 0, TRUE, FALSE, FALSE, FALSE, FALSE,
       "Trigger =  (0x000100 < IP < 0x000200)\t\t// Range Comparator\r\n\t"},
      {"write address out of range", 3, 0, FALSE, FALSE, FALSE, FALSE, FALSE,
       "Trigger =  (Write Address < 0x000100)  OR  (0x000200 < Write Address)\t\t// Range Comparator\r\n\t"},
      {"read address and task id", 4, 4, TRUE, TRUE, FALSE, FALSE, FALSE,
       "Trigger =  (0x000100 < Read Address < 0x000200)  AND\t\t// Range Comparator\r\n\t"
       "(Task ID == 0x000011)\t\t\t// Equal Comparator"},
      {"masked with two", 0, 2, FALSE, FALSE, TRUE, TRUE, TRUE,
       "Trigger =  ((0x0000FF & Data Value) == 0x000011  OR  Data Value == 0x000022)\r\n\t\t\t\t\t// Equal "
       "Comparator"},
      {"three values", 0, 1, FALSE, FALSE, FALSE, TRUE, TRUE,
       "Trigger =  (IP == 0x000011  OR  IP == 0x000022\r\n\tOR  IP == 0x000033)\t\t// Equal Comparator"},
      {"two values", 0, 3, FALSE, FALSE, FALSE, TRUE, FALSE,
       "Trigger =  (Write Address == 0x000011  OR  Write Address == 0x000022)\r\n\t\t\t\t\t\t// Equal Comparator"},
  };
  for (const OstrelConditionCase& c : cases) {
    // All cases share the same limits, values and mask, so any difference in the text comes from
    // the sources and flags alone.
    tagTriggerCfg cfg;
    cfg.RTrigSource = c.range;
    cfg.ETrigSource = c.equal;
    cfg.InRange = c.inRange;
    cfg.AndTrigs = c.andTrigs;
    cfg.UseMask = c.useMask;
    cfg.UseVal2 = c.useVal2;
    cfg.UseVal3 = c.useVal3;
    cfg.Mask = 0xFF;
    cfg.LowLim.SetValue(0x100, 4);
    cfg.HighLim.SetValue(0x200, 4);
    cfg.Value1.SetValue(0x11, 4);
    cfg.Value2.SetValue(0x22, 4);
    cfg.Value3.SetValue(0x33, 4);
    EXPECT_EQ(OstrelV2::CTriggerDlg::ConditionText(cfg), c.text) << c.name;
  }
  tagTriggerCfg named;
  named.RTrigSource = 2;
  named.InRange = TRUE;
  // A limit set as text is printed as that text, so a symbol stays readable in the condition
  // without a host to resolve it.
  named.LowLim.SetText("start");
  named.HighLim.SetValue(0xFFFFFF, 4);
  EXPECT_EQ(OstrelV2::CTriggerDlg::ConditionText(named),
            "Trigger =  (start < Data Value < 0xFFFFFF)\t\t// Range Comparator\r\n\t");
}

}  // namespace
