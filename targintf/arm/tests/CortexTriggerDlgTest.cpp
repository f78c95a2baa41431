// The trigger dialog of the Cortex target interface, offscreen and driven by the responder: the
// pages' rules over setups built here, trigger files, the symbol browser through a stub host, and
// the dialog through the object's IZEBTargIntfTriggerDlg and its menu command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Bstr.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "targintf/arm/CortexHwTriggerResources.h"
#include "targintf/arm/TriggerDlg.h"
#include "targintf/arm/tests/CortexBench.h"
#include "tests/support/FakeDebuggerHost.h"

namespace {

using platform::ComPtr;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

// The tests script a modal dialog: a callback runs while the dialog is open, reads and edits
// controls by their numeric ids and closes it with OK or Cancel, and the setup is inspected once
// the call has returned. What exists only while the window is open is copied into locals inside
// the callback and mostly checked afterwards. Three fixtures drive the same pages at growing
// depth: over a setup of their own, through the object's interface with its live setup, and on a
// simulated board whose comparator registers are read back. The callback has to end the dialog,
// because the call that opened it blocks until then.
constexpr const char* kTrgCaption = "Hardware Debug Resources";

// The texts of the message boxes shown while it lives (each answered OK).
class TrgBoxes {
 public:
  // Copies the texts in the order in which the boxes were requested, so comparing with a
  // one-element vector also proves that no second box appeared.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& request : answers_.Requests()) texts.push_back(request.text);
    return texts;
  }

 private:
  platform::ScopedMessageBoxAnswer answers_{IDOK};
};

// The symbol browser of the stub host: keeps each mode it was opened in and hands out its label.
class TrgSymbolBrowser : public platform::ObjectRoot, public IZEBSymbolBrowser {
 public:
  BEGIN_COM_MAP(TrgSymbolBrowser)
  COM_INTERFACE_ENTRY(IZEBSymbolBrowser)
  END_COM_MAP()

  HRESULT SetMode(LONG mode) override {
    // One entry for each call, in call order; the test compares the whole sequence and so notices
    // a missing or an extra opening.
    modes.push_back(mode);
    return S_OK;
  }
  HRESULT SetInitialValues(VARIANT, VARIANT) override { return S_OK; }
  HRESULT SetParentWindow(HWND) override { return S_OK; }
  HRESULT PutMessageID(LONG) override { return S_OK; }
  HRESULT GetDialogWindow(HWND* window) override {
    *window = nullptr;
    return S_OK;
  }
  HRESULT GetAddress(LONG* address) override {
    *address = 0;
    return S_OK;
  }
  HRESULT GetParameter(LONG* parameter) override {
    *parameter = 0;
    return S_OK;
  }
  // The label is read at the time of the call, so a test can change it between two clicks and tell
  // which button filled which field.
  HRESULT GetLabel(BSTR* out) override { return platform::Bstr(label).CopyTo(out); }
  // Returns at once with S_OK and opens no window, so the page goes on as after a confirmed choice
  // and the responder has no second dialog to handle.
  HRESULT DoModal() override { return S_OK; }

  std::vector<LONG> modes;
  std::string label = "main";
};

// The sheet behind the responder's dialog.
CPropertySheet* TrgSheetOf(Responder& r) {
  // FromHandlePermanent finds just the objects already attached to a window and creates no
  // temporary wrapper, so the cast sees the real sheet. The result is null if the dialog is not a
  // property sheet.
  return dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(r.Dialog()));
}

// ---------------------------------------------------------------- a Cortex-M setup alone

// The bench registers the components: trigger files go through krvutils's storage handler.
class CortexTriggerDlgTest : public cortexbench::CortexBench<::testing::Test> {
 protected:
  void SetUp() override {
    CortexBench::SetUp();
    model_.SetCoreType("CORTEXM3");
  }
  // Runs the dialog with the FPB and DWT pages over m3_ and the responder.
  INT_PTR Run(const std::function<void(Responder&)>& respond, IUnknown* host = nullptr) {
    // A new dialog is built for each run but m3_ stays, so a second run in the same test starts
    // from what the first one stored with OK.
    CTriggerDlg dialog(m3_, model_, nullptr);
    dialog.SetTitlePrefix("Mcu1.C0");
    // The order of the two calls fixes the tab numbers used throughout: FPB is tab 0 and shown
    // first, DWT is tab 1.
    dialog.AddPage(&dialog.FpbPage());
    dialog.AddPage(&dialog.DwtPage());
    dialog.FpbPage().SetSymbolHost(host);
    dialog.DwtPage().SetSymbolHost(host);
    // The responder has to be in place before DoModal, which blocks until the callback closes the
    // dialog. The caption is searched for the text and not compared with it, because the title
    // prefix stands in front.
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption().find(kTrgCaption) != std::string::npos) respond(r);
    });
    return dialog.DoModal();
  }
  // Used for failure messages; a file that cannot be opened yields an empty string.
  std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  CSetup model_;
  CCortexM3TriggerSetup m3_;
  TempDir dir_;
};

TEST_F(CortexTriggerDlgTest, SmallCortexMCoresLoseTheUpperComparators) {
  for (const char* core : {"CORTEXM3", "CORTEXM0"}) {
    SCOPED_TRACE(core);
    const bool small = std::string(core) == "CORTEXM0";
    model_.SetCoreType(core);
    // Comparator 5 of the FPB and comparator 2 of the DWT are filled before each pass. On CORTEXM3
    // they must survive; on CORTEXM0 they are beyond what the core offers and must be dropped
    // although the setup held values for them.
    m3_.m_fpb[5].enable.SetItemValue(TRUE);
    m3_.m_fpb[5].comp.SetItemValue("0x08000100");
    m3_.m_dwt[2].function.SetItemValue(5);
    m3_.m_dwt[2].comp.SetItemValue("0x20000000");
    std::string title, row5, function2;
    bool row5Checked = false, row5Enabled = false, remapEnabled = false, dwt2Enabled = false;
    const INT_PTR answer = Run([&](Responder& r) {
      title = r.Caption();
      row5Checked = r.Item(231).IsChecked();
      row5Enabled = r.Item(227).IsEnabled();
      row5 = r.Item(227).Text();
      remapEnabled = r.Item(242).IsEnabled();
      EXPECT_TRUE(r.Item(203).IsEnabled());
      EXPECT_FALSE(r.Item(208).IsEnabled());  // comparator 0 is not enabled
      if (small) r.Shot("armjtag-trigger-fpb");
      // A property page gets its window when it is first shown, so the tab is clicked before
      // controls of the DWT page are used.
      r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1);
      function2 = r.Item(223).Text();
      dwt2Enabled = r.Item(223).IsEnabled();
      if (small) r.Shot("armjtag-trigger-dwt");
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(title, "Mcu1.C0 - Hardware Debug Resources");
    EXPECT_EQ(row5Checked, !small);
    EXPECT_EQ(row5Enabled, !small);
    EXPECT_EQ(row5, small ? "" : "0x08000100");
    EXPECT_EQ(remapEnabled, !small);
    EXPECT_EQ(function2, small ? "Disabled" : "Watchpoint on read");
    EXPECT_EQ(dwt2Enabled, !small);
    // OK writes the pages back, so on the small core the comparators that were shown as off are
    // now off in the setup as well, not merely hidden: enable turns from TRUE to FALSE and the
    // function from 5 to 0.
    EXPECT_EQ(m3_.m_fpb[5].enable.GetItemValue(), small ? FALSE : TRUE);
    EXPECT_EQ(m3_.m_dwt[2].function.GetItemValue(), small ? 0 : 5);
  }
}

TEST_F(CortexTriggerDlgTest, RefusedValuesKeepThePageWithTheFocusOnTheControl) {
  // One refused input: edit runs on the page given by tab, message is the complete text of the
  // box, and focus is the id of the control that must hold the focus after OK was refused.
  struct Case {
    const char* name;
    int tab;
    std::function<void(Responder&)> edit;
    std::string message;
    int focus;
  };
  const std::string empty = "Symbol must not be empty !";
  const Case cases[] = {
      {"enabled comparator without address", 0, [](Responder& r) { r.Item(203).Click(); }, empty, 208},
      {"remap without remap address", 0,
       [](Responder& r) {
         // Comparator 0 gets a valid address first, so the check passes it and the empty remap
         // address in 242 is what stops OK.
         r.Item(203).Click();
         r.Item(208).SetText("0x08000100");
         r.Item(202).Click();
         r.Item(204).Select("Remap address");
       },
       empty, 242},
      {"watchpoint without address", 1, [](Responder& r) { r.Item(221).Select("Watchpoint on read"); }, empty, 213},
      {"mask out of range", 1,
       [](Responder& r) {
         // The address is filled in so that the mask is the one wrong value; 32 is the first
         // number above the allowed range 0..31.
         r.Item(221).Select("Watchpoint on read");
         r.Item(213).SetText("0x20000000");
         r.Item(212).SetText("32");
       },
       "Invalid value for mask: '32' !\nOnly values from 0..31 are allowed.", 212},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a default setup, so the values of one case cannot decide the outcome
    // of the next.
    m3_.CopyFrom(CCortexM3TriggerSetup());
    TrgBoxes boxes;
    // Both flags start with the value that fails the test, so a callback that never ran cannot
    // pass unnoticed.
    bool keptOpen = false, focused = false;
    const INT_PTR answer = Run([&](Responder& r) {
      if (c.tab) r.Item(AFX_IDC_TAB_CONTROL).ClickTab(c.tab);
      c.edit(r);
      // A refused OK leaves the dialog open, and the focus has to be read before Cancel destroys
      // the controls. Cancel is then needed for DoModal to return, and its IDCANCEL confirms that
      // OK had not ended the dialog.
      r.Item(IDOK).Click();
      keptOpen = r.IsOpen();
      focused = r.Item(c.focus).HasFocus();
      if (keptOpen) r.Item(IDCANCEL).Click();
    });
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_TRUE(keptOpen);
    EXPECT_TRUE(focused);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
  }
  // Filled in, the remap comparator is stored with its mode.
  m3_.CopyFrom(CCortexM3TriggerSetup());
  // The same steps as in the refused remap case plus an address in 242, which shows that the
  // missing address was the sole reason for the refusal.
  ASSERT_EQ(Run([](Responder& r) {
              r.Item(203).Click();
              r.Item(208).SetText("0x08000100");
              r.Item(202).Click();
              r.Item(204).Select("Remap address");
              r.Item(242).SetText("0x20000000");
              r.Item(IDOK).Click();
            }),
            IDOK);
  EXPECT_EQ(m3_.m_fpb[0].replace.GetItemValue(), FPBReplaceRemap);
  EXPECT_EQ(m3_.m_fpb[0].comp.GetItemValue(), "0x08000100");
  EXPECT_EQ(m3_.m_fpRemap.GetItemValue(), "0x20000000");
}

TEST_F(CortexTriggerDlgTest, LoadAndSaveButtonsSitInTheButtonRow) {
  RECT load{}, save{}, cancel{}, help{}, client{};
  std::string loadText, saveText;
  Run([&](Responder& r) {
    // Window rectangles come in screen coordinates; they are converted to the dialog's client
    // area, whose left edge is 0, so that they can be compared with its right edge.
    const auto rect = [&](int id, RECT& out) {
      ::GetWindowRect(r.Item(id).Hwnd(), &out);
      CWnd::FromHandle(r.Dialog())->ScreenToClient(&out);
    };
    rect(IDC_TRIGGER_LOAD, load);
    rect(IDC_TRIGGER_SAVE, save);
    rect(IDCANCEL, cancel);
    rect(IDHELP, help);
    ::GetClientRect(r.Dialog(), &client);
    loadText = r.Item(IDC_TRIGGER_LOAD).Text();
    saveText = r.Item(IDC_TRIGGER_SAVE).Text();
    r.Shot("armjtag-trigger-dialog");
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(loadText, "&Load");
  EXPECT_EQ(saveText, "&Save");
  // Load mirrors Help: its distance from the left edge equals Help's distance from the right edge.
  // In a client area 400 wide with Help ending at 390, Load has to begin at 10.
  EXPECT_EQ(load.left, client.right - help.right);
  EXPECT_EQ(load.top, help.top);
  EXPECT_EQ(load.right - load.left, help.right - help.left);
  // The gap between Load and Save must match the gap between Cancel and Help, so both groups keep
  // the same spacing.
  EXPECT_EQ(save.left - load.right, help.left - cancel.right);
}

TEST_F(CortexTriggerDlgTest, TriggerFilesLoadAndSaveTheWholeSetup) {
  // A file with the items in "Main" and no section "Trigger" loads completely.
  const std::string given = dir_.Path() + "/given.trg";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the dialog reads it.
  std::ofstream(given) << "[Main]\r\nFP_COMP0.COMP=0x08000100\r\nFP_COMP0.ENABLE=1\r\nFP_COMP0.REPLACE=Lower\r\n"
                          "DWT_COMP0=0x20000010\r\nDWT_FUNC0.FUNCTION=EtmWr\r\nDWT_MASK0=2\r\n";
  std::string comp, function;
  bool enabled = false;
  {
    platform::ScopedFileAnswer files({given});
    ASSERT_EQ(Run([&](Responder& r) {
                r.Item(IDC_TRIGGER_LOAD).Click();
                // Read right after the click: loading has to refresh the open page, not just the
                // setup behind it.
                comp = r.Item(208).Text();
                enabled = r.Item(203).IsChecked();
                r.Item(IDOK).Click();
              }),
              IDOK);
  }
  EXPECT_EQ(comp, "0x08000100");
  EXPECT_TRUE(enabled);
  EXPECT_EQ(m3_.m_fpb[0].replace.GetItemValue(), FPBReplaceLower);
  // The DWT tab was never opened in this run, so these values can have come from the file alone,
  // which shows that loading is not limited to the visible page. The name EtmWr is stored as
  // function 9.
  EXPECT_EQ(m3_.m_dwt[0].comp.GetItemValue(), "0x20000010");
  EXPECT_EQ(m3_.m_dwt[0].function.GetItemValue(), 9);
  EXPECT_EQ(m3_.m_dwt[0].mask.GetItemValue(), 2u);

  // A name without extension is saved as .trg, and the next Load offers it; a missing file
  // changes nothing.
  std::vector<platform::FileRequest> requests;
  std::string afterMissing;
  {
    // Counts the file dialogs: the first, from Save, is answered with a name without extension,
    // and later ones with a file that does not exist.
    int step = 0;
    platform::ScopedFileAnswer files([&](const platform::FileRequest& request) {
      requests.push_back(request);
      platform::FileAnswer answer;
      answer.paths = {step++ == 0 ? dir_.Path() + "/saved" : dir_.Path() + "/missing.trg"};
      return answer;
    });
    Run([&](Responder& r) {
      r.Item(208).SetText("0x08000200");
      r.Item(IDC_TRIGGER_SAVE).Click();
      // This edit is made after saving and is in no file. If the failed load left the page
      // untouched, the field would still read "changed"; the saved address must come back instead.
      r.Item(208).SetText("changed");
      r.Item(IDC_TRIGGER_LOAD).Click();
      afterMissing = r.Item(208).Text();
      r.Item(IDCANCEL).Click();
    });
  }
  // Fatal on a mismatch, because the next lines index both requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, platform::FileRequest::kSave);
  EXPECT_EQ(requests[1].kind, platform::FileRequest::kOpen);
  EXPECT_EQ(requests[1].fileName, dir_.Path() + "/saved.trg");
  EXPECT_EQ(requests[1].initialFolder, dir_.Path());
  ASSERT_EQ(requests[1].filters.size(), 2u);
  EXPECT_EQ(requests[1].filters[0].first, "Trigger Files (*.trg)");
  EXPECT_EQ(afterMissing, "0x08000200");  // the setup as it was saved, shown again

  // Every declared item in "Main", disabled ones included, and nothing else.
  const std::string saved = dir_.Path() + "/saved.trg";
  ASSERT_TRUE(std::filesystem::exists(saved)) << Read(given);
  const std::string out = dir_.Path() + "/parsed.txt";
  // An independent parser reads the file, so a mistake shared by the program's own reader and
  // writer would show. Setting optionxform to str keeps the case of the keys, which would
  // otherwise be lowered. A repeated key or a missing one raises an exception in Python, and the
  // exit status is then not 0.
  const std::string command =
      "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser()\n"
      "c.optionxform=str\nc.read(sys.argv[1])\nprint(\",\".join(c.sections()), len(c[\"Main\"]))\n"
      "print(c[\"Main\"][\"FP_COMP0.COMP\"], c[\"Main\"][\"FP_COMP7.ENABLE\"], c[\"Main\"][\"DWT_FUNC3.FUNCTION\"])' "
      "'" +
      saved + "' > '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << Read(saved);
  std::ifstream in(out);
  // Words are split at blanks, so an empty value would shift the later ones: with nothing for
  // FP_COMP7.ENABLE, enable7 would become "Disabled" and function3 would stay empty and fail its
  // check.
  std::string sections, comp0, enable7, function3;
  size_t count = 0;
  in >> sections >> count >> comp0 >> enable7 >> function3;
  EXPECT_EQ(sections, "Main");
  EXPECT_EQ(count, m3_.GetCount());
  EXPECT_EQ(comp0, "0x08000200");
  EXPECT_EQ(function3, "Disabled");
  EXPECT_FALSE(enable7.empty());
}

TEST_F(CortexTriggerDlgTest, DotButtonsOpenTheSymbolBrowserInTheirMode) {
  ComPtr<fakes::CFakeServiceProvider> host;
  ComPtr<TrgSymbolBrowser> browser;
  ASSERT_EQ(platform::CreateInstance(&host), S_OK);
  ASSERT_EQ(platform::CreateInstance(&browser), S_OK);
  // The browser is offered under its interface id, which is how a page that is given this host can
  // get at it; the other tests run without a host.
  host->Offer(IID_IZEBSymbolBrowser, static_cast<IZEBSymbolBrowser*>(browser.Get()));
  std::string comp0, comp6, remap, dwt0, dwt1;
  Run(
      [&](Responder& r) {
        r.Item(203).Click();
        r.Item(206).Click();  // comparator 0
        comp0 = r.Item(208).Text();
        r.Item(236).Click();
        browser->label = "buffer";
        r.Item(233).Click();  // comparator 6
        comp6 = r.Item(232).Text();
        // The label is left at "buffer" here, so the remap address has to show the same text as
        // comparator 6.
        r.Item(243).Click();  // the remap address
        remap = r.Item(242).Text();
        r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1);
        // The function is chosen before the button is pressed because the mode depends on it: a
        // match on the PC opens the browser in mode 0, a watchpoint on write in mode 100.
        r.Item(221).Select("Watchpoint on PC match");
        browser->label = "loop";
        r.Item(215).Click();
        dwt0 = r.Item(213).Text();
        r.Item(222).Select("Watchpoint on write");
        browser->label = "counter";
        r.Item(217).Click();
        dwt1 = r.Item(214).Text();
        r.Item(IDCANCEL).Click();
      },
      host.Get());
  // In click order: comparator 0, comparator 6, remap address, DWT comparator 0 on a PC match, DWT
  // comparator 1 on write.
  EXPECT_EQ(browser->modes, (std::vector<LONG>{0, 100, 100, 0, 100}));
  EXPECT_EQ(comp0, "main");
  EXPECT_EQ(comp6, "buffer");
  EXPECT_EQ(remap, "buffer");
  EXPECT_EQ(dwt0, "loop");
  EXPECT_EQ(dwt1, "counter");
}

// ---------------------------------------------------------------- through the object

class CortexTriggerObjectTest : public cortexbench::CortexBench<::testing::Test> {
 protected:
  void SetUp() override {
    CortexBench::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Create());
  }
  // Shows the dialog through the object's interface; its result and the changed flag.
  HRESULT Show(const std::function<void(Responder&)>& respond, LONG& changed) {
    ComPtr<IZEBTargIntfTriggerDlg> dialog;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value; the null check below ends the call instead.
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
    if (!dialog) return E_NOINTERFACE;
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption().find(kTrgCaption) != std::string::npos) respond(r);
    });
    // Neither 0 nor 1, so a flag seen later was really written by the call.
    changed = -1;
    return dialog->ShowTriggerDialog(nullptr, &changed);
  }
};

TEST_F(CortexTriggerObjectTest, CortexAPagesFollowTheRegisterPairsAndCheckTheContextFields) {
  ASSERT_NO_FATAL_FAILURE(MakeCore("CORTEXA8"));
  // Registers are shown two to a page: 6 breakpoints give three pages and 2 watchpoints one, the
  // four titles expected below.
  core_->numbers["NumOfBcr"] = 6;
  core_->numbers["NumOfWcr"] = 2;
  // With just bit 0 set, breakpoint 0 can match a context and breakpoint 1 cannot.
  core_->numbers["ContextMask"] = 0x01;
  ASSERT_EQ(InitWith(static_cast<IZEBCoreInfo*>(core_.Get())), S_OK) << LastError();
  // Points at the object's own setup, so the results of OK are read from it without loading
  // anything again.
  auto* live = dynamic_cast<CCortexA8TriggerSetup*>(&self_->HwTriggers()->Setup());
  ASSERT_NE(live, nullptr);
  live->m_wp[0].s.SetItemValue(0);  // UserSvcSystem: no choice on the watchpoint page

  TrgBoxes boxes;
  std::vector<std::string> titles;
  std::string group1;
  bool context1Enabled = true, refused = false, focused = false;
  int watchAccesses = 0;
  std::string watchAccess = "?";
  LONG changed = 0;
  const HRESULT hr = Show(
      [&](Responder& r) {
        CPropertySheet* sheet = TrgSheetOf(r);
        ASSERT_NE(sheet, nullptr);
        for (int i = 0; i < sheet->GetPageCount(); ++i) titles.push_back(sheet->GetPage(i)->GetTitle());
        group1 = r.Item(395).Text();
        r.Item(331).Click();
        r.Item(332).Click();
        context1Enabled = r.Item(336).IsEnabled();  // pair 1 cannot match a context
        r.Item(297).SetText("0x00008000");
        // Switches breakpoint 0 to a context match: the ASID field 302 opens and the address field
        // 295 closes.
        r.Item(333).Click();
        EXPECT_TRUE(r.Item(302).IsEnabled());
        EXPECT_FALSE(r.Item(295).IsEnabled());
        // The field is read as hexadecimal: "100" is 0x100, or 256, one more than the limit 0xFF.
        r.Item(302).SetText("100");
        r.Shot("armjtag-trigger-break");
        r.Item(IDOK).Click();
        refused = r.IsOpen();
        focused = r.Item(302).HasFocus();
        // The second click goes back to the address match, where the ASID is not checked. The
        // 0x100 refused before is therefore stored by the next OK, and no second message box
        // appears.
        r.Item(333).Click();  // an address match: the ASID is taken as it stands
        r.Item(295).SetText("0x00001000");
        r.Item(AFX_IDC_TAB_CONTROL).ClickTab(3);
        // Counts the entries of the access list. None of the three stands for the value 0 set
        // above, so the box shows an empty text, and OK must leave the 0 alone and not replace it
        // with some entry.
        watchAccesses = static_cast<int>(SendMessage(r.Item(347).Hwnd(), CB_GETCOUNT, 0, 0));
        watchAccess = r.Item(347).Text();
        r.Shot("armjtag-trigger-watch");
        r.Item(IDOK).Click();
      },
      changed);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Breakpoint 0, 1", "Breakpoint 2, 3", "Breakpoint 4, 5", "Watchpoint 0, 1"}));
  EXPECT_EQ(group1, "Breakpoint 1");
  EXPECT_FALSE(context1Enabled);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(focused);
  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{"Invalid value for ASID: '100' !\nOnly values from 0..0xFF are allowed."});
  EXPECT_EQ(live->m_bp[0].asid.GetItemValue(), 0x100u);
  EXPECT_EQ(live->m_bp[0].b.GetItemValue(), TRUE);
  EXPECT_EQ(live->m_bp[0].m1.GetItemValue(), FALSE);
  EXPECT_EQ(live->m_bp[0].bvr.GetItemValue(), "0x00001000");
  EXPECT_EQ(live->m_bp[1].bvr.GetItemValue(), "0x00008000");
  EXPECT_EQ(watchAccesses, 3);
  EXPECT_EQ(watchAccess, "");
  EXPECT_EQ(live->m_wp[0].s.GetItemValue(), 0);
}

TEST_F(CortexTriggerObjectTest, CancelKeepsTheSetupAndOtherCoresHaveNoDialog) {
  ASSERT_NO_FATAL_FAILURE(LoadSimBoard());
  ASSERT_EQ(InitWith(boardCore_.Get()), S_OK) << LastError();
  auto* live = dynamic_cast<CCortexM3TriggerSetup*>(&self_->HwTriggers()->Setup());
  ASSERT_NE(live, nullptr);
  LONG changed = 0;
  int pages = 0;
  EXPECT_EQ(Show(
                [&](Responder& r) {
                  pages = TrgSheetOf(r)->GetPageCount();
                  r.Item(203).Click();
                  r.Item(208).SetText("0x08000000");
                  r.Item(IDCANCEL).Click();
                },
                changed),
            S_FALSE);
  // Show had set the flag to -1, so the 0 was written by the cancelled dialog.
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(pages, 2);
  // The edits were made in the page and must not have reached the live setup, which is read here
  // directly.
  EXPECT_EQ(live->m_fpb[0].enable.GetItemValue(), FALSE);
  EXPECT_EQ(live->m_fpb[0].comp.GetItemValue(), "");
}

TEST_F(CortexTriggerObjectTest, OkSavesTheSetupIntoTheWorkspace) {
  ASSERT_NO_FATAL_FAILURE(LoadSimBoard());
  const std::string path = install_.Path() + "/workspace.ini";
  CZEBStorageHandlerWrapper handler;
  CZEBStorageWrapper root;
  ASSERT_TRUE(handler.Create());
  ASSERT_TRUE(handler.OpenFile(ZEBStorageIni, path.c_str(), TRUE, FALSE, root));
  // The variants carry borrowed pointers without a reference of their own, so they are not
  // cleared; boardCore_ and root have to outlive the Init call.
  VARIANT core{}, workspace{};
  core.vt = VT_UNKNOWN;
  core.punkVal = boardCore_.Get();
  workspace.vt = VT_UNKNOWN;
  workspace.punkVal = root.GetUnknown();
  ASSERT_EQ(component_->Init(core, workspace, nullptr), S_OK) << LastError();
  LONG changed = 0;
  ASSERT_EQ(Show(
                [](Responder& r) {
                  r.Item(203).Click();
                  r.Item(208).SetText("0x400");
                  r.Item(IDOK).Click();
                },
                changed),
            S_OK);
  EXPECT_EQ(changed, 1);
  // A separate setup is loaded from the workspace storage, so its values prove that OK saved them
  // and did not just change the object's setup in memory.
  CCortexM3TriggerSetup stored;
  ASSERT_TRUE(stored.Load(root, nullptr));
  EXPECT_EQ(stored.m_fpb[0].comp.GetItemValue(), "0x400");
  EXPECT_EQ(stored.m_fpb[0].enable.GetItemValue(), TRUE);
}

TEST_F(CortexTriggerObjectTest, ACoreWithoutTriggerSetupShowsNothing) {
  ASSERT_NO_FATAL_FAILURE(MakeCore("ARM7"));
  InitWith(static_cast<IZEBCoreInfo*>(core_.Get()));
  // There is no caption filter here: whatever dialog opened would be counted and cancelled, so the
  // test could not hang and zero calls means that nothing was shown.
  ScopedResponder any([](Responder& r) { r.Item(IDCANCEL).Click(); });
  LONG changed = -1;
  ComPtr<IZEBTargIntfTriggerDlg> dialog;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
  EXPECT_EQ(dialog->ShowTriggerDialog(nullptr, &changed), S_FALSE);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(any.Calls(), 0);
}

}  // namespace

// ---------------------------------------------------------------- on the simulated board

class CortexTriggerDlgOnSim : public cortexbench::CortexOnSim {
 protected:
  // The constructor runs before SetUp, so the choice is already made when the bench is prepared.
  CortexTriggerDlgOnSim() { standInTriggers_ = false; }  // the core's own trigger resources
  // Starts the program and reads FP_COMP0, DWT_COMP0 and DWT_FUNCTION0 on the board while it runs
  // (the halt clears the comparators again), then halts it.
  std::vector<ULONG> ComparatorsWhileRunning() {
    ULONG state = 0;
    EXPECT_EQ(primary_->StartUserApp(cortexbench::kRam + 0x400, 1, &state), S_OK) << LastError();
    // The function register lies 8 bytes above its comparator; its low four bits are kept so that
    // status bits cannot disturb the comparison.
    std::vector<ULONG> words = {PeekWord(CZanArmjtagPort::kFP_COMP0), PeekWord(CZanArmjtagPort::kDWT_COMP0),
                                PeekWord(CZanArmjtagPort::kDWT_COMP0 + 8) & 0xF};
    // Halts the core again, so that the function can be called repeatedly and each call sees a
    // fresh start.
    EXPECT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
    return words;
  }
  HRESULT Show(const std::function<void(Responder&)>& respond) {
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption().find(kTrgCaption) != std::string::npos) respond(r);
    });
    LONG changed = -1;
    return Face<IZEBTargIntfTriggerDlg>()->ShowTriggerDialog(nullptr, &changed);
  }
};

TEST_F(CortexTriggerDlgOnSim, OkReachesTheComparatorsAtTheNextStartAndCancelChangesNothing) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  // The cast to a reference throws if the core has another kind of setup.
  auto& live = dynamic_cast<CCortexM3TriggerSetup&>(self_->HwTriggers()->Setup());

  ASSERT_EQ(Show([](Responder& r) {
              r.Item(203).Click();
              r.Item(208).SetText("0x400");
              r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1);
              r.Item(221).Select("Watchpoint on write");
              r.Item(213).SetText("0x20000800");
              r.Item(IDOK).Click();
            }),
            S_OK);
  EXPECT_EQ(live.m_fpb[0].enable.GetItemValue(), TRUE);
  EXPECT_EQ(live.m_dwt[0].function.GetItemValue(), 6);
  // Nothing is written before the next start.
  EXPECT_EQ(PeekWord(CZanArmjtagPort::kFP_COMP0), 0u);
  // The FPB word is made of the address 0x400, the enable bit 0 and 0x40000000 for the lower
  // halfword, since bit 1 of the address is clear: 0x40000401. The DWT comparator holds the plain
  // address, and 6 is the function for a watchpoint on write.
  const std::vector<ULONG> armed = {0x40000401u, 0x20000800u, 6u};
  EXPECT_EQ(ComparatorsWhileRunning(), armed);

  // Cancel: neither the setup nor the registers change.
  EXPECT_EQ(Show([](Responder& r) {
              // Comparator 0 is enabled by now, so this click switches it off in the page; Cancel
              // has to discard that, and the next start arms the same three words.
              r.Item(203).Click();
              r.Item(IDCANCEL).Click();
            }),
            S_FALSE);
  EXPECT_EQ(live.m_fpb[0].enable.GetItemValue(), TRUE);
  EXPECT_EQ(ComparatorsWhileRunning(), armed);
}
