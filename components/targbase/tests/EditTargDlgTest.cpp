// The configuration editor, its pages and the stacked dialog they live in, worked as a user
// would through the dialog layer's responder (offscreen). The database is made in the test's own
// process over a types file written for the cases, so that the objects behind the tree are
// reachable; every change must be in the configuration file at once.
#include <gtest/gtest.h>


#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "components/targbase/CoreInfo.h"
#include "components/targbase/McuInfo.h"
#include "components/targbase/MemDevInfo.h"
#include "components/targbase/MemDevPages.h"
#include "components/targbase/StackedDialog.h"
#include "components/targbase/Targbase.h"
#include "components/targbase/TargetSelection.h"
#include "components/targbase/res/resource.h"
#include "components/targbase/tests/TargbaseFixture.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/ProgramRun.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;
using sim::dat::Node;

namespace {

// ---------------------------------------------------------------- stacked dialog

// A page that logs what happens to it and whose validation can be made to fail.
class LoggingPage : public MfcExt::TStackedPage {
 public:
  // The log is held by reference and shared by the pages of a test, so the order of entries across
  // pages is kept; it must outlive them. The template only provides a real window, its controls
  // are not exchanged.
  LoggingPage(std::string name, std::vector<std::string>& log)
      : TStackedPage(IDD_SLAVE_PAGE, nullptr), m_name(std::move(name)), m_log(log) {}
  void OnPageActivate() override { m_log.push_back(m_name + ":activate"); }
  void OnPageDeactivate() override { m_log.push_back(m_name + ":deactivate"); }
  void OnPageCreated() override { m_log.push_back(m_name + ":created"); }
  void OnPageDestroy() override { m_log.push_back(m_name + ":destroy"); }
  // Runs for loading and for saving; only the saving pass counts as a validation. The entry is
  // written before Fail(), so a refused validation is logged as well.
  void DoDataExchange(CDataExchange* dx) override {
    if (!dx->m_bSaveAndValidate) return;
    m_log.push_back(m_name + ":validate");
    if (m_refuse) dx->Fail();
  }
  // Switched by the test while the dialog runs; it takes effect at the next validation.
  bool m_refuse = false;

 private:
  std::string m_name;
  std::vector<std::string>& m_log;
};

// Lets a test fill the dialog with pages through a callback, since pages are added while the
// dialog initialises and DoModal does not return before it is closed.
class LoggingStackedDlg : public MfcExt::TStackedDialog {
 public:
  LoggingStackedDlg() : TStackedDialog(IDC_EDIT_PLACEHOLDER, IDD_EDIT_TARG, nullptr) {}
  BOOL OnInitDialog() override {
    // The base goes first, so that the callback adds and activates pages on a dialog that is
    // already set up.
    TStackedDialog::OnInitDialog();
    if (m_init) m_init(*this);
    return TRUE;
  }
  std::function<void(LoggingStackedDlg&)> m_init;
};

// Each case gets fresh pages and a fresh dialog. The steps run while the dialog is open, but the
// log is compared after DoModal has returned, so the expected lists also hold the entries made as
// the dialog goes away.
TEST(StackedDialogTest, EdgeCases) {
  struct Case {
    const char* name;
    int pages;  // pages added in OnInitDialog (a null page is added too)
    std::function<void(LoggingStackedDlg&, std::vector<LoggingPage*>&, std::vector<std::string>&)> steps;
    std::vector<std::string> expected;  // the log after the steps and the dialog's end
    INT_PTR result;
  };
  const std::vector<Case> cases = {
      {"no pages: activating succeeds, OK closes",
       0,
       [](LoggingStackedDlg& d, auto&, auto& log) {
         // With nothing to show, activating the first page still counts as success, while the
         // active page stays null.
         log.push_back(d.ActivateFirstPage() ? "first:true" : "first:false");
         log.push_back(d.GetActivePage() ? "active" : "none");
         d.SendMessage(WM_COMMAND, IDOK, 0);
       },
       {"first:true", "none"},
       IDOK},
      {"re-activating the active page validates it, shows it again",
       1,
       [](LoggingStackedDlg& d, auto& pages, auto& log) {
         // Drops what adding the page has logged. The first activation below then logs only
         // "A:activate", as no page was active before; the second logs validate, deactivate and
         // activate; the third, refused, logs only the validation.
         log.clear();
         d.ActivatePage(pages[0]);
         d.ActivatePage(pages[0]);
         pages[0]->m_refuse = true;
         log.push_back(d.ActivatePage(pages[0]) ? "again:true" : "again:false");
         // A refused activation must leave the page both visible and active, not merely answer
         // false.
         log.push_back(pages[0]->IsWindowVisible() && d.GetActivePage() == pages[0] ? "kept" : "lost");
         d.SendMessage(WM_COMMAND, IDOK, 0);  // refused as well: the dialog stays
         pages[0]->m_refuse = false;
         log.push_back("ok");
         d.SendMessage(WM_COMMAND, IDOK, 0);
       },
       {"A:activate", "A:validate", "A:deactivate", "A:activate", "A:validate", "again:false", "kept", "A:validate",
        "ok", "A:validate", "A:deactivate", "A:destroy"},
       IDOK},
      {"next after the last is the first",
       2,
       [](LoggingStackedDlg& d, auto& pages, auto& log) {
         d.ActivatePage(pages[1]);
         log.clear();
         // B is the last of two pages, so the next one is A. B has to pass its validation before
         // it is left.
         d.ActivateNextPage();
         log.push_back(d.GetActivePage() == pages[0] ? "first" : "other");
         d.SendMessage(WM_COMMAND, IDCANCEL, 0);
         // The entry marks when the message returned: the deactivate and destroy entries come
         // behind it, so pages are torn down after the command was handled. Cancelling adds no
         // validate entry.
         log.push_back("closed");
       },
       {"B:validate", "B:deactivate", "A:activate", "first", "closed", "A:deactivate", "A:destroy", "B:deactivate",
        "B:destroy"},
       IDCANCEL},
      {"destroying reaches pages never shown",
       3,
       [](LoggingStackedDlg& d, auto&, auto& log) {
         log.clear();
         // No page was activated here, yet each of the three gets deactivate and destroy in the
         // order of adding. A page's OnPageDeactivate must therefore cope with never having been
         // shown.
         d.SendMessage(WM_COMMAND, IDCANCEL, 0);
       },
       {"A:deactivate", "A:destroy", "B:deactivate", "B:destroy", "C:deactivate", "C:destroy"},
       IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    // Declared before the dialog, so the pages are destroyed after it; the dialog only gets plain
    // pointers to them.
    std::vector<std::unique_ptr<LoggingPage>> owned;
    std::vector<LoggingPage*> pages;
    for (int i = 0; i < c.pages; ++i) {
      // Page names follow the index: 0 is "A", 1 is "B", 2 is "C".
      owned.push_back(std::make_unique<LoggingPage>(std::string(1, static_cast<char>('A' + i)), log));
      pages.push_back(owned.back().get());
    }
    LoggingStackedDlg dialog;
    dialog.m_init = [&](LoggingStackedDlg& d) {
      // The null page must leave no trace: the case without pages still finds no active page, and
      // the wrap from B goes to A rather than to an empty entry.
      d.AddPage(nullptr);
      for (LoggingPage* page : pages) d.AddPage(page);
    };
    ScopedResponder responder([&](Responder& r) {
      // The steps belong to this dialog only; the window handle is compared in case the responder
      // is called for another one.
      if (r.Dialog() == dialog.m_hWnd) c.steps(dialog, pages, log);
    });
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(log, c.expected);
  }
}

// Tab walks from the dialog's buttons over its focus helper into the shown page; a helper whose
// client names no edge control leaves the focus where the dialog manager puts it.
TEST(StackedDialogTest, TabEntersTheShownPage) {
  std::vector<std::string> log;
  // Both pages come from the same template, so the same control ids exist in the shown and in the
  // hidden page.
  LoggingPage shown("A", log), hidden("B", log);
  LoggingStackedDlg dialog;
  dialog.m_init = [&](LoggingStackedDlg& d) {
    d.AddPage(&shown);
    d.AddPage(&hidden);
    d.ActivatePage(&shown);
  };
  std::vector<int> focused;
  ScopedResponder responder([&](Responder& r) {
    ::SetFocus(r.Item(IDCANCEL).Hwnd());
    // Starting from Cancel, the first Tab reaches the help button, the second the focus helper and
    // the third the first control inside the page.
    for (int i = 0; i < 3; ++i) {
      r.Key(VK_TAB);
      focused.push_back(GetDlgCtrlID(::GetFocus()));
    }
    // The control id alone cannot tell the two pages apart, so the parent window of the focused
    // control decides; 1 stands for the shown page.
    focused.push_back(::GetParent(::GetFocus()) == shown.m_hWnd ? 1 : 0);
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // Three control ids followed by the parent check. The helper itself takes the focus for one Tab
  // before the page is entered.
  EXPECT_EQ(focused, (std::vector<int>{IDC_EDIT_HELP, static_cast<int>(MfcExt::CFocusHelper::kId), IDC_CORE_MASTER, 1}));
}

// ---------------------------------------------------------------- range arithmetic

TEST(RangeCalcTest, SpinStartAndSizeTexts) {
  // A delta of -1 enlarges and +1 shrinks, each time to the neighbouring power of two: 1.5 MB
  // becomes 2 MB or 1 MB, and 0x300 grows to 0x400. The ends hold: 1 does not shrink to 0 and 256
  // MB does not grow.
  constexpr ULONG MB = 1u << 20;
  struct Case {
    ULONG size;
    int delta;
    ULONG expected;
  } spins[] = {{MB + MB / 2, -1, 2 * MB}, {2 * MB, 1, MB},   {MB + MB / 2, 1, MB}, {1, 1, 1},
               {256 * MB, -1, 256 * MB},  {0x300, -1, 0x400}};
  for (const Case& c : spins) {
    CRangeCalc calc;
    calc.size = c.size;
    calc.Spin(c.delta);
    EXPECT_EQ(calc.size, c.expected) << c.size << " by " << c.delta;
  }
  CRangeCalc calc;  // 1 MB at 0
  // 1 MB does not fit behind this start, so the size is cut to what is left: 0xFFFFFFFF -
  // 0xFFFFFF00 + 1 = 256. The end is inclusive, which keeps it within 32 bits.
  EXPECT_TRUE(calc.SetStart(0xFFFFFF00));
  EXPECT_EQ(calc.size, 256u);
  EXPECT_EQ(calc.End(), 0xFFFFFFFFu);
  calc.highest = 0xFFFF;
  EXPECT_FALSE(calc.SetStart(0x10000));  // beyond the highest address: nothing changes
  EXPECT_EQ(calc.start, 0xFFFFFF00u);
  // Set directly, not through SetStart, to give the three end cases a known start below the
  // highest address.
  calc.start = 0x1000;
  EXPECT_EQ(calc.SetEnd(0xFFF), CRangeCalc::EndResult::kBelowStart);
  // The end lies beyond the highest address 0xFFFF and is cut to it, which gives 0xFFFF - 0x1000 +
  // 1 = 0xF000. The caller learns of the cut from the result.
  EXPECT_EQ(calc.SetEnd(0x10FFF), CRangeCalc::EndResult::kCut);
  EXPECT_EQ(calc.size, 0xF000u);
  // An end within the limits is taken as it is: 0x1FFF - 0x1000 + 1 = 0x1000.
  EXPECT_EQ(calc.SetEnd(0x1FFF), CRangeCalc::EndResult::kTaken);
  EXPECT_EQ(calc.size, 0x1000u);
  // Sizes from a unit upwards get three decimals and the unit's letter, counted in 1024s; 100 is
  // below 1 K and stays a plain number.
  EXPECT_EQ(CRangeCalc::SizeText(MB), "1.000 M");
  EXPECT_EQ(CRangeCalc::SizeText(2048), "2.000 K");
  EXPECT_EQ(CRangeCalc::SizeText(100), "100");
}

// ---------------------------------------------------------------- the editor

std::string EditorTypes() {
  // Builds a core's key; entries passed in `more` come before the family and the type.
  auto core = [](const char* name, const char* family, const char* type, std::vector<Node> more = {}) {
    more.push_back(Node::String("Family", family));
    more.push_back(Node::String("Type", type));
    return Node::Key(name, std::move(more));
  };
  // Builds a controller type with a single master core, without steps or memory devices. The clock
  // limits match CMSIM's, so the same clock values are valid for every type made here.
  auto type = [&](const char* name, const char* coreFamily, const char* coreType, bool protocol) {
    std::vector<Node> coreEntries;
    // Without this entry the core offers no protocol, which the enable rules in the master page
    // test depend on.
    if (protocol) coreEntries.push_back(Node::String("Protocols", "JTAG"));
    return Node::Key(name, {Node::String("Masters", "Core"), Node::Long("IntClockMin", 1000),
                            Node::Long("IntClockMax", 50000), Node::Long("ExtClockMin", 1000),
                            Node::Long("ExtClockMax", 50000), core("Core", coreFamily, coreType, coreEntries)});
  };
  // The entries are chosen for the cases. CMSIM has steps, visible devices and the hidden SECRET;
  // BRAVE and NOPROT have no protocol but differ in core family; ZR has one with another core
  // family; the Korvan handler takes one parameter and Plain none. Changing a name, range or
  // description here changes the expected texts of the tests below.
  return sim::dat::File({
      Node::String("Signature", "ZEB_TYPES_1.0"),
      Node::String("Version", "2.5.0"),
      Node::Key("Protocols", {Node::Key("JTAG", {Node::String("TargIntf", "KRV.StorageHandler"),
                                                 Node::String("Description", "Jtag")})}),
      Node::Key("Handler",
                {Node::Key("Korvan", {Node::String("Description", "Flash programming"), Node::String("Param0", "Chip"),
                                      Node::Key("Chip", {Node::String("Description", "Chip select"),
                                                         Node::Key("Chip0", {Node::String("Description", "First chip"),
                                                                             Node::String("Value", "CS0")}),
                                                         Node::Key("Chip1", {Node::String("Description", "Second chip"),
                                                                             Node::String("Value", "CS1")})})}),
                 Node::Key("Plain", {Node::String("Description", "Plain memory")})}),
      Node::Key(
          "Types",
          {Node::Key(
              "ARM",
              {Node::String("Description", "Arm family"),
               Node::Key("CMSIM", {Node::String("Masters", "Core"), Node::String("MemDevs", "FLASH,RAM,SECRET"),
                                   Node::String("Steps", "A0,B1"), Node::Long("IntClockMin", 1000),
                                   Node::Long("IntClockMax", 50000), Node::Long("ExtClockMin", 1000),
                                   Node::Long("ExtClockMax", 50000),
                                   core("Core", "CORTEX", "CORTEXM3", {Node::String("Protocols", "JTAG")}),
                                   Node::Key("FLASH", {Node::Long("Range0Size", 0x1000), Node::Long("Range0Start0", 0),
                                                       Node::String("Handler", "Korvan")}),
                                   Node::Key("RAM",
                                             {Node::Long("Range0Size", 0x100), Node::Long("Range0Start0", 0x20000000)}),
                                   Node::Key("SECRET", {Node::Long("Hidden", 1), Node::Long("Range0Size", 0x10),
                                                        Node::Long("Range0Start0", 0x40000000)})}),
               type("BRAVE", "Bravel", "B16", false), type("NOPROT", "CORTEX", "CORTEXM3", false),
               type("ZR", "ZRCORE", "ZrPVX2", true)}),
           // A family the catalogue does not offer, whose type has steps.
           Node::Key("VEILED", {Node::Long("Hidden", 1),
                                Node::Key("CHIP", {Node::String("Masters", "Core"), Node::String("Steps", "X1,X2"),
                                                   core("Core", "CORTEX", "CORTEXM3")})})}),
      Node::Key("Cores", {Node::Key("CORTEX", {Node::Long("WordSize", 32), Node::Key("CORTEXM3", {})}),
                          Node::Key("Bravel", {Node::Long("WordSize", 16), Node::Key("B16", {})}),
                          Node::Key("ZRCORE", {Node::Long("WordSize", 32), Node::Key("ZrPVX2", {})})}),
  });
}

// Tree items by raw messages: text, data and check state.
std::string TreeText(HWND tree, HTREEITEM item) {
  // Zeroed first, so an item that cannot be read gives an empty text. Texts are cut at 127
  // characters, far above the names used here.
  char text[128] = {};
  TVITEM tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = sizeof text;
  SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}
// The item data is the address of the object behind the item, as Object() uses it; it stays 0 when
// the item cannot be read.
LPARAM TreeData(HWND tree, HTREEITEM item) {
  TVITEM tv{};
  tv.mask = TVIF_PARAM;
  tv.hItem = item;
  SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
  return tv.lParam;
}
UINT TreeStateImage(HWND tree, HTREEITEM item) {
  // The index of the state image is kept in bits 12 to 15, so 0x2000 gives 2. 0 means no check
  // box, 1 an empty one and 2 a checked one.
  return static_cast<UINT>(SendMessage(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK)) >>
         12;
}
HTREEITEM TreeNext(HWND tree, HTREEITEM item, UINT code) {
  // With TVGN_ROOT and TVGN_CARET the item is not looked at and may be null.
  return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}
// Every item depth first, indented by two blanks per level.
void TreeLines(HWND tree, HTREEITEM item, int depth, std::vector<std::string>& lines) {
  // Walks the siblings and goes into each one's children before the next. A null item ends the
  // recursion, so leaves and an empty tree need no test. Collapsed branches are listed too,
  // because the items are asked for and not what is visible.
  for (; item; item = TreeNext(tree, item, TVGN_NEXT)) {
    lines.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + TreeText(tree, item));
    TreeLines(tree, TreeNext(tree, item, TVGN_CHILD), depth + 1, lines);
  }
}
std::vector<std::string> TreeLines(HWND tree) {
  std::vector<std::string> lines;
  TreeLines(tree, TreeNext(tree, nullptr, TVGN_ROOT), 0, lines);
  return lines;
}
// The item at a path of texts ("Target/Controller0/Core").
HTREEITEM TreeFind(HWND tree, const std::string& path) {
  // Goes down one level per part of the path. For "Target/Controller0" the slash at 6 gives
  // "Target", the search goes on among its children, and the part from 7 on has no slash, so its
  // item is the result. A missing part gives null at once.
  HTREEITEM level = TreeNext(tree, nullptr, TVGN_ROOT);
  HTREEITEM found = nullptr;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = path.find('/', at);
    const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    found = nullptr;
    // The loop runs to the end of the level, so of siblings with equal texts the last one is
    // found.
    for (HTREEITEM item = level; item; item = TreeNext(tree, item, TVGN_NEXT))
      if (TreeText(tree, item) == part) found = item;
    if (!found || slash == std::string::npos) return found;
    level = TreeNext(tree, found, TVGN_CHILD);
    at = slash + 1;
  }
  return found;
}

// Works the editor inside the test process through local_, so tests can compare the windows, the
// objects behind the tree and the file. The usual path is Edit(), which writes the file and opens
// the editor, Select() and the responder inside its script, and ParsedCfg() for the result.
class EditTargDlgTest : public TargbaseFixture {
 protected:
  // The gap between 0 and 2 leaves Controller1 as the first free name. Only Controller0 has a step
  // and a protocol, and the clocks differ, so a value written to the wrong controller shows up.
  // Line ends are written out because one test compares the file as a whole.
  static constexpr const char* kTwoControllers =
      "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nDescription=Two boards\r\nMCUs=Controller0,Controller2\r\n"
      "[Controller0]\r\nFamily=ARM\r\nType=CMSIM\r\nStep=B1\r\nIntClock=8000\r\nExtClock=4000\r\n"
      "[Controller0.Core]\r\nProtocol=JTAG\r\n"
      "[Controller2]\r\nFamily=ARM\r\nType=CMSIM\r\nIntClock=9000\r\nExtClock=5000\r\n";

  void SetUp() override {
    TargbaseFixture::SetUp();
    // The types must be in place before the database starts over them.
    UseTypes(EditorTypes());
    StartLocal();
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.ErrorInfoSink.4.5", &sink_), S_OK);
    // With its own sink the test can see which errors the database reported and whether the editor
    // took them out.
    ASSERT_EQ(local_->SetErrorInfoSink(sink_.Get()), S_OK);
  }

  // Runs the editor over cfg; `script` works the editor window, `others` any dialog it opens.
  HRESULT Edit(const std::string& cfg, const std::function<void(Responder&)>& script,
               const std::function<void(Responder&)>& others = {}) {
    // Kept in the member for Cfg() and ParsedCfg(), which read the file of the latest call.
    path_ = WriteCfg(cfg);
    ScopedResponder responder([&](Responder& r) {
      // The caption tells the editor from the dialogs it opens. Those run nested in the click that
      // opened them, so `others` has finished by the time that click returns to `script`.
      if (r.Caption() == "Edit Target Configuration") {
        // Fetched anew for each editor window; the handle is of no use once the editor has closed.
        tree_ = r.Item(IDC_EDIT_TREE).Hwnd();
        script(r);
      } else if (others) {
        others(r);
      }
    });
    // Blocks until the editor is closed, so `script` has to end with OK or Cancel. The result is
    // S_OK for OK and S_FALSE for Cancel.
    return local_->EditInfoFile(platform::Bstr(path_).Get(), nullptr, nullptr);
  }

  // Opens the item's parents and clicks its label (its page is shown).
  void Select(const std::string& path) {
    HTREEITEM item = TreeFind(tree_, path);
    // A fatal failure leaves only this helper; the calling script goes on with the page that was
    // shown before.
    ASSERT_NE(item, nullptr) << path;
    // The click needs a visible item, so each ancestor is expanded, from the nearest up to the
    // root.
    for (HTREEITEM parent = TreeNext(tree_, item, TVGN_PARENT); parent; parent = TreeNext(tree_, parent, TVGN_PARENT))
      SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    ASSERT_TRUE(platform::ui::ClickTreeItem(tree_, item)) << path;
  }
  template <class T>
  T* Object(const std::string& path) {
    // The item data was stored as a CInfoObjBase pointer, so it has to become one again before the
    // cast down to T; a direct cast could be off by the offset of that base. Nothing checks the
    // type: the caller must name the class that belongs to the path.
    return static_cast<T*>(reinterpret_cast<CInfoObjBase*>(TreeData(tree_, TreeFind(tree_, path))));
  }
  std::string Cfg() { return ReadAll(path_); }
  // The configuration file as configparser reads it: "section.key=value" lines.
  std::string ParsedCfg() {
    // An independent reader checks the file, not the storage code that wrote it. Setting
    // optionxform keeps the case of the keys, strict=False accepts repeated ones and
    // interpolation=None leaves percent signs alone. The key Protocol in section Controller0.Core
    // becomes "Controller0.Core.Protocol=JTAG".
    const std::string script =
        "import configparser,sys\n"
        "c=configparser.ConfigParser(strict=False,interpolation=None)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1])\n"
        "for s in c.sections():\n"
        "  for k,v in c.items(s): print(s+'.'+k+'='+v)\n";
    const std::string file = dir_ + "/read.py";
    std::ofstream(file) << script;
    std::string out;
    FILE* pipe = popen(("/usr/bin/python3 " + file + " " + path_).c_str(), "r");
    // An empty result also satisfies a check that some key is absent, so such checks stand beside
    // one for a key that must be there.
    if (!pipe) return out;
    // The size does not limit a line: longer ones arrive in pieces that are joined again.
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
  }

  platform::ComPtr<IZEBErrorInfoSink> sink_;
  std::string path_;
  HWND tree_ = nullptr;
};

TEST_F(EditTargDlgTest, TreeShowsControllersAndVisibleDevicesOnly) {
  std::vector<std::string> lines;
  // A configuration without controllers still has its root item.
  EXPECT_EQ(Edit("[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\n",
                 [&](Responder& r) {
                   lines = TreeLines(tree_);
                   r.Item(IDOK).Click();
                 }),
            S_OK);
  EXPECT_EQ(lines, std::vector<std::string>{"Target"});

  std::string path;
  // The starting values differ from the expected ones, so the checks fail if the script never ran.
  UINT rootState = 9, mcuState = 9, coreState = 0;
  EXPECT_EQ(Edit(kTwoControllers,
                 [&](Responder& r) {
                   lines = TreeLines(tree_);
                   // Read before anything is selected: the editor opens with the target's page
                   // shown.
                   path = r.Item(IDC_TE_PATH).Text();
                   rootState = TreeStateImage(tree_, TreeFind(tree_, "Target"));
                   mcuState = TreeStateImage(tree_, TreeFind(tree_, "Target/Controller0"));
                   coreState = TreeStateImage(tree_, TreeFind(tree_, "Target/Controller0/Core"));
                   r.Shot("editor-target");
                   Select("Target/Controller0/FLASH");
                   r.Shot("editor-onchip");
                   r.Item(IDCANCEL).Click();
                 }),
            S_FALSE);
  // SECRET is missing under both controllers because its type entry is marked hidden.
  EXPECT_EQ(lines, (std::vector<std::string>{"Target", "  Controller0", "    Core", "    FLASH", "    RAM",
                                             "  Controller2", "    Core", "    FLASH", "    RAM"}));
  EXPECT_EQ(path, path_);
  EXPECT_EQ(rootState, 0u);  // no check box for the target and the controllers
  EXPECT_EQ(mcuState, 0u);
  EXPECT_EQ(coreState, 1u);           // a core that is off
  EXPECT_EQ(Cfg(), kTwoControllers);  // looking changes nothing
}

TEST_F(EditTargDlgTest, AddControllerProposesAFreeNameAndAsksAgainForATakenOne) {
  // Answers the message about the taken name, which would otherwise wait for a user.
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  std::vector<std::string> proposals;
  std::vector<std::string> lines;
  bool selected = false;
  // The first name is taken and brings the name dialog up again; the second is free and ends the
  // asking.
  const std::vector<std::string> answers = {"Controller0", "Board"};
  EXPECT_EQ(Edit(
                kTwoControllers,
                [&](Responder& r) {
                  r.Item(IDC_PAGE_ADD).Click();
                  // By now both rounds of the name dialog are over, so the tree already holds the
                  // new controller.
                  lines = TreeLines(tree_);
                  selected = r.Item(IDC_MCU_FAMILY).IsVisible();  // the new controller's page
                  r.Item(IDCANCEL).Click();                       // undoes nothing
                },
                [&](Responder& r) {
                  ASSERT_EQ(r.Caption(), "Add Device");
                  proposals.push_back(r.Item(IDC_NODE_NAME).Text());
                  // The number of proposals so far, less one, is the index of the answer for this
                  // round.
                  r.Item(IDC_NODE_NAME).SetText(answers[proposals.size() - 1]);
                  r.Item(IDOK).Click();
                }),
            S_FALSE);
  // The first round offers the lowest free number, the second keeps the refused text for
  // correction.
  EXPECT_EQ(proposals, (std::vector<std::string>{"Controller1", "Controller0"}));
  EXPECT_TRUE(selected);
  EXPECT_EQ(lines.back(), "  Board");
  // The editor was cancelled, yet the controller is in the file: changes are written as they are
  // made, and Cancel only alters the result.
  EXPECT_NE(ParsedCfg().find("Main.MCUs=Controller0,Controller2,Board\n"), std::string::npos) << ParsedCfg();
}

TEST_F(EditTargDlgTest, ControllerPageValidatesAndKeepsClocksWithTheirController) {
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  std::string other, family, step;
  bool stepEnabled = false;
  EXPECT_EQ(Edit(kTwoControllers,
                 [&](Responder& r) {
                   Select("Target/Controller2");
                   family = r.Item(IDC_MCU_FAMILY).Text();
                   step = r.Item(IDC_MCU_STEP).Text();
                   stepEnabled = r.Item(IDC_MCU_STEP).IsEnabled();
                   r.Shot("editor-controller");
                   // Each refusal keeps the dialog open on the page.
                   r.Item(IDC_MCU_INTCLOCK).SetText("");
                   r.Item(IDOK).Click();
                   // Above the type's IntClockMax of 50000; the empty text before it gives the
                   // same message.
                   r.Item(IDC_MCU_INTCLOCK).SetText("60000");
                   r.Item(IDOK).Click();
                   r.Item(IDC_MCU_INTCLOCK).SetText("12000");
                   // With the internal clock valid, the check gets as far as the external one,
                   // which is just below its minimum of 1000.
                   r.Item(IDC_MCU_EXTCLOCK).SetText("999");
                   r.Item(IDOK).Click();
                   // Valid values go to the controller shown when the next one is selected.
                   r.Item(IDC_MCU_EXTCLOCK).SetText("7000");
                   // Leaving the item saves its page, so this writes 12000 and 7000 to Controller2
                   // before the fields are filled for Controller0.
                   Select("Target/Controller0");
                   other = r.Item(IDC_MCU_INTCLOCK).Text();
                   r.Item(IDOK).Click();
                 }),
            S_OK);
  EXPECT_EQ(family, "Arm family");
  EXPECT_EQ(step, "(other)");  // Controller2 names no step
  EXPECT_TRUE(stepEnabled);
  std::vector<std::string> texts;
  for (const auto& request : boxes.Requests()) texts.push_back(request.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Invalid internal clock frequency !", "Invalid internal clock frequency !",
                                             "Invalid external clock frequency !"}));
  // The fields must show Controller0's own value and not keep the 12000 typed for the other one.
  EXPECT_EQ(other, "8000");
  const std::string parsed = ParsedCfg();
  EXPECT_NE(parsed.find("Controller2.IntClock=12000\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("Controller2.ExtClock=7000\n"), std::string::npos) << parsed;
  // OK saved the page of Controller0 as well, so its old values prove that nothing was carried
  // over from Controller2.
  EXPECT_NE(parsed.find("Controller0.IntClock=8000\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("Controller0.ExtClock=4000\n"), std::string::npos) << parsed;
}

// Shown, the controller page lists the steps of the controller's own family and type, even when
// the catalogue does not offer its family.
TEST_F(EditTargDlgTest, ControllerPageListsTheControllersOwnSteps) {
  std::string family, step;
  bool stepEnabled = false;
  EXPECT_EQ(Edit("[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nMCUs=Veiled\r\n"
                 "[Veiled]\r\nFamily=VEILED\r\nType=CHIP\r\nStep=X2\r\n",
                 [&](Responder& r) {
                   Select("Target/Veiled");
                   family = r.Item(IDC_MCU_FAMILY).Text();
                   step = r.Item(IDC_MCU_STEP).Text();
                   stepEnabled = r.Item(IDC_MCU_STEP).IsEnabled();
                   r.Item(IDCANCEL).Click();
                 }),
            S_FALSE);
  // The hidden family has no entry in the family list, so nothing is selected there, while the
  // step list is filled from the type itself.
  EXPECT_EQ(family, "");
  EXPECT_EQ(step, "X2");
  EXPECT_TRUE(stepEnabled);
}

TEST_F(EditTargDlgTest, ControllerPageFamilyAndTypeMessagesComeFirst) {
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  // A controller added in the editor has neither family nor type.
  EXPECT_EQ(Edit(
                kTwoControllers,
                [&](Responder& r) {
                  // The name dialog is answered with "Empty" below, and the new item becomes the
                  // selected one.
                  r.Item(IDC_PAGE_ADD).Click();
                  ASSERT_EQ(TreeText(tree_, TreeNext(tree_, nullptr, TVGN_CARET)), "Empty");
                  EXPECT_EQ(r.Item(IDC_MCU_TYPE).Text(), "");
                  EXPECT_FALSE(r.Item(IDC_MCU_STEP).IsEnabled());
                  r.Item(IDOK).Click();  // no family
                  // The list shows the family's description; what is written to the file is its
                  // key, ARM.
                  r.Item(IDC_MCU_FAMILY).Select("Arm family");
                  r.Item(IDOK).Click();                   // no type yet
                  r.Item(IDC_MCU_TYPE).Select("NOPROT");  // a type without steps
                  EXPECT_FALSE(r.Item(IDC_MCU_STEP).IsEnabled());
                  // Both values lie within NOPROT's limits of 1000 to 50000, so this time OK gets
                  // through.
                  r.Item(IDC_MCU_INTCLOCK).SetText("2000");
                  r.Item(IDC_MCU_EXTCLOCK).SetText("3000");
                  r.Item(IDOK).Click();
                },
                [&](Responder& r) {
                  r.Item(IDC_NODE_NAME).SetText("Empty");
                  r.Item(IDOK).Click();
                }),
            S_OK);
  std::vector<std::string> texts;
  for (const auto& request : boxes.Requests()) texts.push_back(request.text);
  // Just one message per refused OK, the family before the type and neither about a clock.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Invalid controller family selection !", "Invalid controller type selection !"}));
  const std::string parsed = ParsedCfg();
  EXPECT_NE(parsed.find("Empty.Family=ARM\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("Empty.Type=NOPROT\n"), std::string::npos) << parsed;
  EXPECT_EQ(parsed.find("Empty.Step="), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("Empty.IntClock=2000\n"), std::string::npos) << parsed;
}

TEST_F(EditTargDlgTest, MasterPagesProtocolsSetupAndEnableRules) {
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  // One controller for each rule: Arm has a protocol, Brave's core needs none, Bare is enabled in
  // the file without one, and Zr has a protocol but a core family without setup.
  const std::string cfg =
      "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nMCUs=Arm,Brave,Bare,Zr\r\n"
      "[Arm]\r\nFamily=ARM\r\nType=CMSIM\r\n[Arm.Core]\r\nProtocol=JTAG\r\n"
      "[Brave]\r\nFamily=ARM\r\nType=BRAVE\r\n"
      "[Bare]\r\nFamily=ARM\r\nType=NOPROT\r\n[Bare.Core]\r\nEnabled=1\r\n"
      "[Zr]\r\nFamily=ARM\r\nType=ZR\r\n[Zr.Core]\r\nProtocol=JTAG\r\n";
  std::map<std::string, bool> setup, checked;
  std::string protocol;
  EXPECT_EQ(Edit(cfg,
                 [&](Responder& r) {
                   Select("Target/Arm/Core");
                   // The list shows the description "Jtag" of the protocol that the file calls
                   // JTAG.
                   protocol = r.Item(IDC_CORE_PROTOCOL).Text();
                   setup["Arm"] = r.Item(IDC_CORE_SETUP).IsEnabled();
                   EXPECT_FALSE(r.Item(IDC_CORE_SLAVES).IsVisible());  // the controller has no slaves
                   r.Shot("editor-master");
                   r.Item(IDC_ENABLE).Click();
                   checked["Arm"] = r.Item(IDC_ENABLE).IsChecked();
                   Select("Target/Brave/Core");
                   r.Item(IDC_ENABLE).Click();  // Bravel needs no protocol
                   checked["Brave"] = r.Item(IDC_ENABLE).IsChecked();
                   Select("Target/Bare/Core");  // switched off as it is shown
                   checked["Bare"] = r.Item(IDC_ENABLE).IsChecked();
                   r.Item(IDC_ENABLE).Click();  // refused with the message
                   checked["Bare again"] = r.Item(IDC_ENABLE).IsChecked();
                   Select("Target/Zr/Core");
                   // Zr uses the same protocol as Arm, so the difference in the setup button comes
                   // from the core and not from the protocol.
                   setup["Zr"] = r.Item(IDC_CORE_SETUP).IsEnabled();
                   r.Item(IDOK).Click();
                 }),
            S_OK);
  EXPECT_EQ(protocol, "Jtag");
  EXPECT_TRUE(setup["Arm"]);
  EXPECT_FALSE(setup["Zr"]);
  EXPECT_TRUE(checked["Arm"]);
  EXPECT_TRUE(checked["Brave"]);
  EXPECT_FALSE(checked["Bare"]);
  EXPECT_FALSE(checked["Bare again"]);
  // Only the click on Bare's box gives a message. Switching it off while its page was being shown
  // happened silently.
  ASSERT_EQ(boxes.Requests().size(), 1u);
  // Searching backwards from position 0 matches only at the start, so the rest of the message is
  // left open.
  EXPECT_EQ(boxes.Requests()[0].text.rfind("There is no target interface installed", 0), 0u);
  const std::string parsed = ParsedCfg();
  EXPECT_NE(parsed.find("Arm.Core.Enabled=1\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("Arm.Enabled=1\n"), std::string::npos) << parsed;  // its controller came on too
  EXPECT_NE(parsed.find("Brave.Core.Enabled=1\n"), std::string::npos) << parsed;
  // The file said 1 before: merely showing the page changed the entry.
  EXPECT_NE(parsed.find("Bare.Core.Enabled=0\n"), std::string::npos) << parsed;
}

TEST_F(EditTargDlgTest, MasterThatCannotBeDisabledKeepsItsBoxAndShowsTheMessage) {
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  bool checkedAfter = false;
  // Neither of the two possible results, so a script that stops early is noticed.
  std::string sinkLeft = "?";
  EXPECT_EQ(Edit("[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nMCUs=M\r\n[M]\r\nFamily=ARM\r\nType=CMSIM\r\n"
                 "[M.Core]\r\nProtocol=JTAG\r\nEnabled=1\r\n[S]\r\nMaster=Core\r\n",
                 [&](Responder& r) {
                   // An enabled slave of the master, made beside the controller as a loaded slave is.
                   CoZEBMcuInfo* mcu = local_->GetMcuAt(0);
                   // The slave borrows the description of CMSIM's master core, since the types
                   // file describes no slave.
                   CInfoStgChain description;
                   ASSERT_TRUE(local_->OpenTypeDescription("Types.ARM.CMSIM.Core", description));
                   CZEBStorageWrapper key;
                   ASSERT_TRUE(local_->GetConfig().OpenKey("S", TRUE, key));
                   platform::ComPtr<CoZEBCoreInfo> slave;
                   ASSERT_EQ(platform::CreateInstance(&slave), S_OK);
                   ASSERT_TRUE(slave->Init(local_.Get(), mcu, description, key, false, "S", "CORTEX", "CORTEXM3"));
                   // Only an enabled slave keeps its master from being switched off.
                   ASSERT_TRUE(slave->SetEnabled(true));
                   // Anything found in the sink after the click must then come from the click
                   // itself.
                   sink_->Clear();
                   HTREEITEM core = TreeFind(tree_, "Target/M/Core");
                   SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(TreeFind(tree_, "Target/M")));
                   // The click goes to the check box image. Select() clicks the label, which shows
                   // the page but does not toggle the box.
                   ASSERT_TRUE(platform::ui::ClickTreeItem(tree_, core, TVHT_ONITEMSTATEICON));
                   checkedAfter = TreeStateImage(tree_, core) == 2;
                   platform::ComPtr<IErrorInfo> info;
                   // The refusal was reported to the sink, and the editor took it out to show it.
                   // An error left there could turn up again with a later message.
                   sinkLeft = sink_->GetLastErrorInfo(FALSE, &info) == S_OK ? "errors" : "empty";
                   // The test made this slave by hand and takes it down by hand, before OK ends
                   // the editor and while the controller given to Init is still there.
                   slave->Deinit();
                   r.Item(IDOK).Click();
                 }),
            S_OK);
  EXPECT_TRUE(checkedAfter);
  EXPECT_EQ(sinkLeft, "empty");
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_NE(boxes.Requests()[0].text.find("Can not disable master since the slaves (S) are enabled!"),
            std::string::npos);
  EXPECT_NE(ParsedCfg().find("M.Core.Enabled=1\n"), std::string::npos);
}

TEST_F(EditTargDlgTest, ExternalDevicesHandlersRangesAndRemoval) {
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  std::vector<std::string> proposals;  // start-end size of every range dialog
  std::vector<std::string> labels;
  std::vector<std::array<ULONG, 2>> rangesAfterRemoval;
  std::string savedBeforeRemoval;
  // Holds the removed device past its removal, so that a page still saving into it would write its
  // entries back to the file instead of using a dead object.
  platform::ComPtr<IZEBMemDevInfo> keptAlive;
  EXPECT_EQ(Edit(
                kTwoControllers,
                [&](Responder& r) {
                  // The pointer belongs to the loaded configuration and is used only while the
                  // editor is open.
                  auto* mcu = Object<CoZEBMcuInfo>("Target/Controller0");
                  // The controller page offers no "Add"; the editor's command adds the devices.
                  for (int i = 0; i < 2; ++i)
                    SendMessage(r.Dialog(), WM_COMMAND, kEditCmdAddMemDev,
                                reinterpret_cast<LPARAM>(static_cast<CInfoObjBase*>(mcu)));
                  Select("Target/Controller0/Memory0");
                  // Each click opens the range dialog, which proposes 1 MB right behind the last
                  // range: 0, 100000, 200000 and 300000.
                  for (int i = 0; i < 4; ++i) r.Item(IDC_PAGE_ADD).Click();
                  r.Shot("editor-external");
                  // Rows 1 and 3 of four.
                  r.Item(IDC_MEM_RANGES).ClickItem(1);
                  // With Ctrl held the click adds row 3 to the selection, so a single Remove has
                  // to take out two rows that are not neighbours.
                  r.Item(IDC_MEM_RANGES).ClickItem(3, 0, LVKF_CONTROL);
                  r.Item(IDC_PAGE_REMOVE).Click();
                  auto* device = Object<CoZEBMemDevInfo>("Target/Controller0/Memory0");
                  // Read from the object and not from the list control, so this shows what the
                  // device really holds: the ranges at 0 and at 0x200000.
                  for (const auto& range : device->Ranges()) rangesAfterRemoval.push_back({range.start[0], range.size});
                  // Range 0 moved onto range 1 is refused.
                  r.Item(IDC_MEM_RANGES).ClickItem(0);
                  r.Item(IDC_PAGE_MODIFY).Click();
                  // The handler's parameter comes from the types file; none chosen keeps the page.
                  r.Item(IDC_MEM_HANDLER).Select("Flash programming");
                  // The handler's Param0 names the key Chip, whose description becomes the label.
                  // It has no second parameter, so that field is off.
                  labels.push_back(r.Item(IDC_MEM_PARAM0_LABEL).Text());
                  labels.push_back(r.Item(IDC_MEM_PARAM1).IsEnabled() ? "param1 on" : "param1 off");
                  // Refused, because no parameter value is chosen yet. Memory0's page therefore
                  // stays, and the next two lines still work on Memory0.
                  Select("Target/Controller0/Memory1");
                  r.Item(IDC_MEM_PARAM0).Select("Second chip");
                  r.Item(IDC_MEM_DESCRIPTION).SetText("External flash");
                  Select("Target/Controller0");          // saves Memory0
                  Select("Target/Controller0/Memory0");  // the external page shows it again
                  savedBeforeRemoval = ParsedCfg();
                  // Removed from the controller page, then the other device is shown.
                  device->QueryInterface(IID_PPV_ARGS(&keptAlive));
                  Select("Target/Controller0");
                  // This list also counts the hidden SECRET, which the tree leaves out, so Memory0
                  // is row 3 and not 2.
                  r.Item(IDC_MCU_MEMLIST).ClickItem(3);  // FLASH, RAM, SECRET, Memory0, Memory1
                  r.Item(IDC_PAGE_REMOVE).Click();
                  Select("Target/Controller0/Memory1");
                  // A save after the removal: it must reach Memory1 and not the removed device
                  // whose page was shown before.
                  r.Item(IDC_MEM_DESCRIPTION).SetText("Other");
                  r.Item(IDOK).Click();
                },
                [&](Responder& r) {
                  if (r.Caption() == "Add Device") {
                    // Takes the proposed names, which become Memory0 and Memory1.
                    r.Item(IDOK).Click();
                    return;
                  }
                  ASSERT_EQ(r.Caption(), "Specify Range");
                  proposals.push_back(r.Item(IDC_RANGE_START).Text() + "-" + r.Item(IDC_RANGE_END).Text() + " " +
                                      r.Item(IDC_RANGE_SIZE).Text());
                  // The fifth range dialog is the one opened by Modify. Moving the start to 200000
                  // puts the range exactly on the other one left, which the device refuses.
                  if (proposals.size() == 5) {
                    r.Item(IDC_RANGE_START).SetText("200000");
                    // Leaves the start field before OK is pressed, as a user would.
                    r.Key(VK_TAB);
                  }
                  r.Item(IDOK).Click();
                }),
            S_OK);
  // The last entry shows that Modify opens with the values of the selected range and not with a
  // new proposal.
  EXPECT_EQ(proposals, (std::vector<std::string>{"0-FFFFF 1.000 M", "100000-1FFFFF 1.000 M", "200000-2FFFFF 1.000 M",
                                                 "300000-3FFFFF 1.000 M", "0-FFFFF 1.000 M"}));
  EXPECT_EQ(labels, (std::vector<std::string>{"Chip select :", "param1 off"}));
  EXPECT_EQ(rangesAfterRemoval, (std::vector<std::array<ULONG, 2>>{{0, 0x100000}, {0x200000, 0x100000}}));
  std::vector<std::string> texts;
  for (const auto& request : boxes.Requests()) texts.push_back(request.text);
  // The refused range comes first, then the attempt to leave the page without a parameter.
  EXPECT_EQ(texts, (std::vector<std::string>{"Failed to change range list !", "Select Parameter first!"}));
  EXPECT_NE(savedBeforeRemoval.find("Controller0.Memory0.Handler=Korvan\n"), std::string::npos) << savedBeforeRemoval;
  // The entry is named after the parameter's key and holds the Value of the chosen chip, not its
  // description "Second chip".
  EXPECT_NE(savedBeforeRemoval.find("Controller0.Memory0.Chip=CS1\n"), std::string::npos) << savedBeforeRemoval;
  EXPECT_NE(savedBeforeRemoval.find("Controller0.Memory0.Description=External flash\n"), std::string::npos);
  const std::string parsed = ParsedCfg();
  EXPECT_EQ(parsed.find("Controller0.Memory0."), std::string::npos) << parsed;  // gone, and nothing written since
  EXPECT_NE(parsed.find("Controller0.MemDevs=Memory1\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("Controller0.Memory1.Description=Other\n"), std::string::npos) << parsed;
  // The handler chosen on Memory0's page must not have been carried over to the other device,
  // which uses the same page.
  EXPECT_EQ(parsed.find("Controller0.Memory1.Handler"), std::string::npos) << parsed;
}

// Runs the whole path in a separate host process, without the local database or the responder of
// the other tests.
TEST_F(EditTargDlgTest, HostShowsTheEditorByProgIdAndLeavesTheFileAsItWas) {
  const std::string cfg = WriteCfg(kTwoControllers);
  const std::string shot = dir_ + "/edit-target.png";
  krvtest::ProgramRun run =
      krvtest::RunProgramIn({KRV_BIN_DIR "/krvhost", "-t", cfg, "show", "edit-target", "--shot", shot}, dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(shot));
  // Showing the editor and closing it again must not touch a byte, not even to write defaults.
  EXPECT_EQ(ReadAll(cfg), kTwoControllers);
  // A configuration that is not there: nothing is shown.
  run = krvtest::RunProgramIn({KRV_BIN_DIR "/krvhost", "-t", dir_ + "/none.cfg", "show", "edit-target", "--shot", shot},
                              dir_);
  // The picture of the first run still exists under the same name, so the exit code and the
  // message tell that nothing was shown.
  EXPECT_EQ(run.code, 4) << run.err;
  EXPECT_NE(run.err.find("krvhost: show: edit-target was not shown\n"), std::string::npos) << run.err;
}

}  // namespace
