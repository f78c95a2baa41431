// The new-target wizard, worked as a user would through the dialog layer's responder (offscreen),
// over a types file written for the cases and, for the start page, a targets library of two
// default configurations. Every answer must be in the new configuration when the wizard ends.
#include <gtest/gtest.h>
#include <unistd.h>


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "components/targbase/CoreInfo.h"
#include "components/targbase/EditorPages.h"
#include "components/targbase/InfoStgChain.h"
#include "components/targbase/McuInfo.h"
#include "components/targbase/NewTargetDlg.h"
#include "components/targbase/Targbase.h"
#include "components/targbase/TargetSelection.h"
#include "components/targbase/res/resource.h"
#include "components/targbase/tests/TargbaseFixture.h"
#include "components/targintf/tests/TestFamily.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ProgramRun.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;
using sim::dat::Node;

namespace {

// Drives the wizard from a callback while its modal loop runs, then checks the return code, the
// database object and the file it wrote. The fixture installs a types tree, starts a local
// database and answers message boxes; RunWizard starts the flow and hands the open dialog to a
// script. Scripts store what they see in local variables, because the controls are gone once the
// flow returns, and most expectations follow after it. The cases for core pages also host a single
// page over a loaded configuration, without the flow.
std::string WizardTypes() {
  // A null protocols argument leaves the entry out altogether instead of writing an empty one.
  // NOPROT and BRAVE get their cores without a protocol this way.
  auto core = [](const char* family, const char* type, const char* protocols) {
    std::vector<Node> entries{Node::String("Family", family), Node::String("Type", type)};
    if (protocols) entries.push_back(Node::String("Protocols", protocols));
    return Node::Key("Core", std::move(entries));
  };
  // Builds a fresh vector for each call, because the type helper below appends its own entries to
  // the result and then moves it into the node.
  auto clocks = [] {
    return std::vector<Node>{Node::Long("IntClockMin", 1000), Node::Long("IntClockMax", 50000),
                             Node::Long("ExtClockMin", 1000), Node::Long("ExtClockMax", 50000)};
  };
  auto type = [&](const char* name, std::vector<Node> entries) {
    std::vector<Node> all = clocks();
    all.push_back(Node::String("Masters", "Core"));
    for (Node& n : entries) all.push_back(std::move(n));
    return Node::Key(name, std::move(all));
  };
  // CanSetup is written only for a true setup and is absent otherwise. The step-by-step case rests
  // on this difference: Jtag has the entry and holds Next back until a setup has run, Swd lacks it
  // and lets Next through.
  auto protocol = [](const char* name, const char* description, bool setup) {
    std::vector<Node> entries{Node::String("TargIntf", "KRV.StorageHandler"), Node::String("Description", description)};
    if (setup) entries.push_back(Node::Long("CanSetup", 1));
    return Node::Key(name, std::move(entries));
  };
  // FLASH spells its handler "Korvan" and BOOT "korvan", and both must appear on the finish page,
  // so the match may not depend on case. BOOT has no description and is listed by its key name.
  // RAM has no handler and is not listed, which leaves NOPROT, with RAM alone, nothing to offer.
  return sim::dat::File({
      Node::String("Signature", "ZEB_TYPES_1.0"),
      Node::String("Version", "2.5.0"),
      Node::Key("Protocols",
                {protocol("JTAG", "Jtag", true), protocol("SWD", "Swd", false),
                 Node::Key("FAM", {Node::String("TargIntf", "KRV.TestTargIntfFamily"),
                                   Node::String("Description", "Family link"), Node::Long("CanSetup", 1)})}),
      Node::Key("Handler", {Node::Key("Korvan", {Node::String("Description", "Flash programming")})}),
      Node::Key(
          "Types",
          {Node::Key(
               "ARM",
               {Node::String("Description", "Arm family"),
                type("CMSIM",
                     {Node::String("MemDevs", "FLASH,BOOT,RAM"), Node::String("Steps", "A0,B1"),
                      core("CORTEX", "CORTEXM3", "JTAG,SWD,FAM"),
                      Node::Key("FLASH",
                                {Node::Long("Range0Size", 0x1000), Node::Long("Range0Start0", 0),
                                 Node::String("Handler", "Korvan"), Node::String("Description", "Program flash")}),
                      Node::Key("BOOT", {Node::Long("Range0Size", 0x100), Node::Long("Range0Start0", 0x10000),
                                         Node::String("Handler", "korvan")}),
                      Node::Key("RAM", {Node::Long("Range0Size", 0x100), Node::Long("Range0Start0", 0x20000000)})}),
                type("NOPROT",
                     {Node::String("MemDevs", "RAM"), core("CORTEX", "CORTEXM3", nullptr),
                      Node::Key("RAM", {Node::Long("Range0Size", 0x100), Node::Long("Range0Start0", 0x20000000)})})}),
           Node::Key("OTHER",
                     {Node::String("Description", "Other family"), type("BRAVE", {core("Bravel", "B16", nullptr)})})}),
      Node::Key("Cores", {Node::Key("CORTEX", {Node::Long("WordSize", 32), Node::Key("CORTEXM3", {})}),
                          Node::Key("Bravel", {Node::Long("WordSize", 16), Node::Key("B16", {})})}),
  });
}

// The wizard's buttons that are shown and enabled, as "back next finish".
std::string WizardButtons(HWND sheet) {
  // A button that is absent, hidden or disabled is left out, so an empty result means none of the
  // three can be used. The fixed order makes the result comparable as plain text, such as "back
  // next".
  std::string out;
  for (auto [id, name] : {std::pair{ID_WIZBACK, "back"}, {ID_WIZNEXT, "next"}, {ID_WIZFINISH, "finish"}}) {
    HWND button = GetDlgItem(sheet, id);
    if (button && IsWindowVisible(button) && IsWindowEnabled(button))
      out += out.empty() ? name : std::string(" ") + name;
  }
  return out;
}

// FromHandlePermanent finds only windows that already have a C++ object and creates no temporary
// wrapper, so a foreign handle gives null. The cast gives null as well for a window that is not a
// property sheet.
CPropertySheet* WizardSheet(HWND sheet) { return dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(sheet)); }

// The caption of the page shown.
std::string WizardPage(HWND sheet) {
  CPropertySheet* wizard = WizardSheet(sheet);
  // Without a sheet or an active page the caption reads as empty, so a wrong handle shows up as a
  // failed comparison and not as a crash.
  CPropertyPage* page = wizard ? wizard->GetActivePage() : nullptr;
  return page ? page->GetTitle() : "";
}

// The code picks the relation to the item: first child, next sibling or root. TVGN_ROOT ignores
// the item, so callers pass null with it.
HTREEITEM WizardTreeNext(HWND tree, HTREEITEM item, UINT code) {
  return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}
std::string WizardTreeText(HWND tree, HTREEITEM item) {
  // The control copies the label in here, cut to cchTextMax with its terminator. The zero fill
  // keeps the result an empty string if the message fails.
  char text[128] = {};
  TVITEM tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = sizeof text;
  SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

std::vector<std::string> ListBoxLines(HWND list) {
  std::vector<std::string> lines;
  // LB_GETCOUNT reports an error as a negative number, and the signed count then skips the loop
  // and gives an empty list.
  const int count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[256] = {};
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    lines.push_back(text);
  }
  return lines;
}

// The message box answerer and the taken_ index are members, so one record of boxes runs through a
// whole test, even across two wizard runs, and Messages hands out each text once.
class NewTargetDlgTest : public TargbaseFixture {
 protected:
  void SetUp() override {
    // The order counts: dir_ is used below and comes from the base fixture, and the types are in
    // place before the local database starts.
    TargbaseFixture::SetUp();
    UseTypes(WizardTypes());
    StartLocal();
    // Only a path; nothing is created here. A file found there after a run was written by the
    // wizard or, in the cancel case, by the test beforehand.
    target_ = dir_ + "/new.cfg";
  }
  void TearDown() override {
    SetNewTargetWizard(nullptr);
    TargbaseFixture::TearDown();
  }

  // Runs the new-target flow for target_ (mode as the selection dialog gives it); `script` works
  // the wizard; message boxes are answered OK and kept.
  HRESULT RunWizard(const std::function<void(Responder&)>& script, int mode = 0) {
    // The responder is installed for the length of this call. The caption check keeps the script
    // off other dialogs that may open meanwhile, which would not have the controls it looks for.
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption() == "New Target Wizard") script(r);
    });
    // The flow gets a copy of the path, so target_ keeps the value the expectations compare with,
    // whatever happens to the argument.
    std::string path = target_;
    return NewConfiguration(*local_, path, nullptr, mode);
  }
  // Waits for the buttons the page posts.
  static bool Buttons(Responder& r, const std::string& expected) {
    // Compares the whole set of usable buttons, not a single one, and gives up with false after
    // three seconds. Scripts also use it to be sure that a new page has settled before they work
    // on it.
    return r.WaitUntil([&] { return WizardButtons(r.Dialog()) == expected; }, 3000);
  }
  static void Next(Responder& r) { r.Item(ID_WIZNEXT).Click(); }
  static void Back(Responder& r) { r.Item(ID_WIZBACK).Click(); }
  // The texts of the message boxes shown so far, and forgets them.
  std::vector<std::string> Messages() {
    // taken_ counts the requests already handed out, so a call returns just the boxes shown since
    // the last one. A call whose result is dropped serves to discard older texts.
    std::vector<std::string> out;
    const auto requests = boxes_.Requests();
    for (size_t i = taken_; i < requests.size(); ++i) out.push_back(requests[i].text);
    taken_ = requests.size();
    return out;
  }
  // The new configuration as configparser reads it: "section.key=value" lines.
  std::string Parsed(const std::string& path) {
    // By default configparser lowers key names, expands percent signs and rejects repeated
    // sections or keys; these settings turn that off, so the file's own spelling is compared.
    // Reading with a foreign parser also shows that the file is a plain ini file and not just one
    // that its own writer understands.
    const std::string script =
        "import configparser,sys\n"
        "c=configparser.ConfigParser(strict=False,interpolation=None)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1])\n"
        "for s in c.sections():\n"
        "  for k,v in c.items(s): print(s+'.'+k+'='+v)\n";
    const std::string file = dir_ + "/read-wizard.py";
    std::ofstream(file) << script;
    std::string out;
    // The command runs through the shell, so popen succeeds even when the interpreter is missing.
    // The result is then simply empty, the same as for a file that can't be read.
    FILE* pipe = popen(("/usr/bin/python3 " + file + " " + path).c_str(), "r");
    if (!pipe) return out;
    // A line longer than 255 characters arrives in several pieces, and appending them joins it
    // again.
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
  }
  // Writes a targets library of two default configurations.
  void WriteTargetsLibrary() {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // wizard opens it. In the first description "#" parts the lines: "First board#Two
    // chips##hidden" is shown as two lines, and the part after the double sign stays out of the
    // list.
    std::ofstream(install_ + "/Targets.dat", std::ios::binary) << sim::dat::File({
        Node::String("Signature", "ZEB_TARGETS_1.0"),
        Node::Key("Files",
                  {Node::Key("ArchA",
                             {Node::Key("FirstBoard", {Node::Binary("Text",
                                                                    "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\n"
                                                                    "Description=First board\r\n"),
                                                       Node::String("Description", "First board#Two chips##hidden")}),
                              Node::Key("SecondBoard", {Node::Binary("Text",
                                                                     "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\n"
                                                                     "Description=Second board\r\n"),
                                                        Node::String("Description", "Second board")})})}),
    });
  }

  platform::ScopedMessageBoxAnswer boxes_{IDOK};
  size_t taken_ = 0;
  std::string target_;
};

// Runs through all four pages, trying Next too early on the first three, going back, and changing
// the family halfway. The message texts are compared as one ordered list, so a refusal that is
// missing, added or out of turn fails the case.
TEST_F(NewTargetDlgTest, StepByStepAnswersAreWrittenAsTheyAreGiven) {
  std::map<std::string, std::string> seen;
  std::vector<std::string> messages;
  // Start values that no expectation accepts, so a script that never ran or stopped early can't
  // pass by accident.
  size_t mcusAfterFamilyChange = 9, mcusAfterTypeChange = 9, mcusAfterBackNext = 9;
  int pagesAfterFamilyChange = 0, pagesAtMaster = 0;
  const HRESULT hr = RunWizard([&](Responder& r) {
    HWND sheet = r.Dialog();
    EXPECT_TRUE(Buttons(r, "next")) << WizardButtons(sheet);
    seen["first"] = WizardPage(sheet);
    r.Shot("wizard-target");
    // The click must be refused and the page must stay, or the controls used in the next lines
    // would not be found. The same pattern returns for the type, the step and the channel setup.
    Next(r);  // no family: 207
    r.Item(IDC_TE_DESCRIPTION).SetText("Wizard board");
    r.Item(IDC_MCU_FAMILY).Select("Arm family");
    Next(r);
    seen["controller"] =
        WizardPage(sheet) + "|" + r.Item(IDC_NODE_NAME).Text() + "|" + r.Item(IDC_NEW_MCU_FAMILY).Text();
    EXPECT_TRUE(Buttons(r, "back next"));
    Next(r);  // no type: 208
    r.Item(IDC_MCU_TYPE).Select("CMSIM");
    seen["steps"] = std::to_string(SendMessage(r.Item(IDC_MCU_STEP).Hwnd(), CB_GETCOUNT, 0, 0));
    Next(r);  // no step: 218
    r.Item(IDC_MCU_STEP).Select("B1");
    r.Shot("wizard-controller");
    Next(r);
    seen["master"] = WizardPage(sheet) + "|" + r.Item(IDC_NODE_NAME).Text();
    pagesAtMaster = WizardSheet(sheet)->GetPageCount();

    // Back and Next again: the controller stays the only one.
    Back(r);
    Next(r);
    mcusAfterBackNext = local_->GetMcuCount();

    // Another family takes the later pages away; the controller goes with the next type choice.
    Back(r);
    Back(r);
    r.Item(IDC_MCU_FAMILY).Select("Other family");
    // The sheet falls from four pages to the target page alone, while the controller is still
    // counted in the database. Pages and controllers are thus dropped at different moments, and
    // the two values are recorded separately to show it.
    pagesAfterFamilyChange = WizardSheet(sheet)->GetPageCount();
    mcusAfterFamilyChange = local_->GetMcuCount();
    r.Item(IDC_MCU_FAMILY).Select("Arm family");
    Next(r);
    r.Item(IDC_MCU_TYPE).Select("CMSIM");
    // Zero at this point: the old controller went with the type choice and the new one has not
    // been made yet. The step has to be chosen once more before Next can go on.
    mcusAfterTypeChange = local_->GetMcuCount();
    r.Item(IDC_MCU_STEP).Select("B1");
    Next(r);

    // The master core: a protocol that needs its setup first, then one that does not.
    EXPECT_TRUE(Buttons(r, "back next"));
    seen["setup-before"] = r.Item(IDC_CORE_SETUP).IsEnabled() ? "on" : "off";
    r.Item(IDC_CORE_PROTOCOL).Select("Jtag");
    seen["setup-jtag"] = r.Item(IDC_CORE_SETUP).IsEnabled() ? "on" : "off";
    r.Shot("wizard-master");
    Next(r);  // 212
    // Back and here again: the protocol chosen before still waits for its setup.
    Back(r);
    Next(r);
    // Expected off, although the Next below is still refused with the same text. The page keeps
    // the demand for a setup across Back and Next without enabling the button by itself, which is
    // why the message list ends with two equal entries.
    seen["setup-again"] = r.Item(IDC_CORE_SETUP).IsEnabled() ? "on" : "off";
    Next(r);  // 212
    r.Item(IDC_CORE_PROTOCOL).Select("Swd");
    // The script has not clicked this box, so a check mark here was set by the page itself.
    seen["debug"] = r.Item(IDC_ENABLE).IsChecked() ? "on" : "off";
    Next(r);

    // The finish page: the two devices the flash add-in handles, both on and so checked; the
    // first is taken out.
    seen["finish"] = WizardPage(sheet);
    EXPECT_TRUE(Buttons(r, "back finish"));
    const HWND list = r.Item(IDC_MCU_MEMLIST).Hwnd();
    seen["devices"] = ListBoxLines(list)[0] + "," + ListBoxLines(list)[1];
    seen["question"] = r.Item(IDC_NEW_KORVAN_TEXT).IsVisible() ? "shown" : "hidden";
    // Read before the click, so that "checks" holds three digits: the first device before, the
    // first after, the second after. "101" means that the first was on and went off while its
    // neighbour stayed on.
    const int before = static_cast<int>(SendMessage(list, LBX_GETCHECK, 0, 0));
    EXPECT_TRUE(r.Item(IDC_MCU_MEMLIST).ClickItemCheckBox(0));
    seen["checks"] = std::to_string(before) + std::to_string(SendMessage(list, LBX_GETCHECK, 0, 0)) +
                     std::to_string(SendMessage(list, LBX_GETCHECK, 1, 0));
    r.Shot("wizard-finish");
    // Taken before Finish, so the list covers the pages only and not a box that finishing might
    // bring up.
    messages = Messages();
    r.Item(ID_WIZFINISH).Click();
  });
  ASSERT_EQ(hr, S_OK) << LastError();
  EXPECT_EQ(seen["first"], "New Target");
  EXPECT_EQ(seen["controller"], "New Target Controller|Controller0|ARM");
  EXPECT_EQ(seen["steps"], "4");  // "(please select)", A0, B1, "(other)"
  EXPECT_EQ(seen["master"], "New Target Master Core|Core");
  EXPECT_EQ(pagesAtMaster, 4);  // target, controller, master core, finish
  EXPECT_EQ(mcusAfterBackNext, 1u);
  EXPECT_EQ(pagesAfterFamilyChange, 1);
  EXPECT_EQ(mcusAfterFamilyChange, 1u);
  EXPECT_EQ(mcusAfterTypeChange, 0u);
  EXPECT_EQ(seen["setup-before"], "off");
  EXPECT_EQ(seen["setup-jtag"], "on");
  EXPECT_EQ(seen["setup-again"], "off");
  EXPECT_EQ(seen["debug"], "on");
  EXPECT_EQ(seen["finish"], "New Target Finish");
  EXPECT_EQ(seen["devices"], "Program flash,BOOT");
  EXPECT_EQ(seen["question"], "shown");
  EXPECT_EQ(seen["checks"], "101");
  EXPECT_EQ(messages, (std::vector<std::string>{"Select a Family first!", "Select a derivative first!",
                                                "Select Step first!", "Set up the communication channel first !",
                                                "Set up the communication channel first !"}));

  const std::string parsed = Parsed(target_);
  // Without python3 the parsed text is empty and the searches below would fail for the wrong
  // reason, so this check has to stand before them.
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  // The pages show descriptions but the file holds key names: "Arm family" is stored as ARM and
  // "Swd" as SWD. Each search includes the line end, so that "Enabled=1" can't match a longer
  // value.
  for (const char* line : {"Main.Description=Wizard board", "Main.MCUs=Controller0", "Controller0.Family=ARM",
                           "Controller0.Type=CMSIM", "Controller0.Step=B1", "Controller0.Enabled=1",
                           "Controller0.Core.Protocol=SWD", "Controller0.Core.Enabled=1", "Controller0.BOOT.Enabled=1",
                           "Controller0.BOOT.EnableKorvanByDefault=1", "Controller0.Core.LoadedAddOn.ZEBKorvan=1"})
    EXPECT_NE(parsed.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << parsed;
  // The device whose box was cleared has no such entry at all, not one with the value 0.
  EXPECT_EQ(parsed.find("Controller0.FLASH.EnableKorvanByDefault"), std::string::npos) << parsed;
}

// NOPROT has no Steps, no Protocols and no device with a handler, so one run covers three empty
// cases: no step is demanded, debugging can't be switched on, and the finish page has no question.
TEST_F(NewTargetDlgTest, CoreWithoutProtocolIsNotDebuggedAndFinishAsksNothing) {
  std::vector<std::string> messages;
  std::string box, question;
  const HRESULT hr = RunWizard([&](Responder& r) {
    r.Item(IDC_MCU_FAMILY).Select("Arm family");
    Next(r);
    r.Item(IDC_MCU_TYPE).Select("NOPROT");
    Next(r);  // no steps: none asked for
    EXPECT_TRUE(Buttons(r, "back next"));
    box = r.Item(IDC_ENABLE).IsChecked() ? "checked" : "clear";
    // The box must not take the click: it reads clear before and after, and a message gives the
    // reason.
    r.Item(IDC_ENABLE).Click();
    box += r.Item(IDC_ENABLE).IsChecked() ? ",checked" : ",clear";
    box += r.Item(IDC_CORE_PROTOCOL).IsEnabled() ? ",protocols" : ",no protocols";
    // Collected before Next, so the single text expected below belongs to the click on the box.
    messages = Messages();
    Next(r);
    EXPECT_TRUE(Buttons(r, "back finish"));
    // Either control being visible counts as asked, so "none" proves that the text and the list
    // are both hidden.
    question = r.Item(IDC_NEW_KORVAN_TEXT).IsVisible() || r.Item(IDC_MCU_MEMLIST).IsVisible() ? "asked" : "none";
    r.Item(ID_WIZFINISH).Click();
  });
  ASSERT_EQ(hr, S_OK) << LastError();
  EXPECT_EQ(box, "clear,clear,no protocols");
  ASSERT_EQ(messages.size(), 1u);
  // Compares just the first 39 characters, up to the blank after "installed"; the rest of the text
  // is left open.
  EXPECT_EQ(messages[0].substr(0, 39), "There is no target interface installed ");
  EXPECT_EQ(question, "none");
  const std::string parsed = Parsed(target_);
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  EXPECT_NE(parsed.find("Controller0.Type=NOPROT\n"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("Controller0.Core.Enabled=0\n"), std::string::npos) << parsed;
  EXPECT_EQ(parsed.find("LoadedAddOn"), std::string::npos) << parsed;
}

// The target file exists beforehand, so cancelling must keep its old content and not merely avoid
// creating a file. File names and bytes are both compared, so a leftover temporary file in the
// folder fails the case too.
TEST_F(NewTargetDlgTest, CancelLeavesTheFolderAsItWas) {
  const std::string old = "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nDescription=Precious\r\n";
  WriteCfg(old, "new.cfg");
  auto listing = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadAll(entry.path().string());
    return files;
  };
  const auto before = listing();
  const HRESULT hr = RunWizard([&](Responder& r) {
    r.Item(IDC_TE_DESCRIPTION).SetText("Never kept");
    r.Item(IDC_MCU_FAMILY).Select("Arm family");
    Next(r);
    r.Item(IDC_MCU_TYPE).Select("CMSIM");
    r.Item(IDC_MCU_STEP).Select("A0");
    Next(r);
    // Cancelled on the master core page, after the target and controller pages have been accepted,
    // so there are answers to throw away.
    r.Item(IDCANCEL).Click();
  });
  // S_FALSE is a success code, so a check with SUCCEEDED could not tell a cancelled wizard from a
  // finished one.
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(local_->IsInfoFileLoaded(), S_FALSE);
}

TEST_F(NewTargetDlgTest, StartPageOffersTheTargetsLibrary) {
  // Has to be written before the wizard opens: with a library the start page comes first, while
  // the step-by-step case, which has none, begins on the target page.
  WriteTargetsLibrary();
  std::map<std::string, std::string> seen;
  // Step by step (mode 0): the tree is off and Next leads to the target page.
  HRESULT hr = RunWizard([&](Responder& r) {
    EXPECT_TRUE(Buttons(r, "next")) << WizardButtons(r.Dialog());
    seen["page0"] = WizardPage(r.Dialog());
    seen["radio0"] = r.Item(IDC_NEW_STEP_BY_STEP).IsChecked() ? "303" : "304";
    seen["tree0"] = r.Item(IDC_NEW_TREE).IsEnabled() ? "on" : "off";
    Next(r);
    EXPECT_TRUE(Buttons(r, "back next"));
    seen["next0"] = WizardPage(r.Dialog());
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(seen["page0"], "Create or use default");
  EXPECT_EQ(seen["radio0"], "303");
  EXPECT_EQ(seen["tree0"], "off");
  EXPECT_EQ(seen["next0"], "New Target");

  // A default configuration (mode 1): the library's files; the chosen one is copied.
  hr = RunWizard(
      [&](Responder& r) {
        HWND tree = r.Item(IDC_NEW_TREE).Hwnd();
        // Finish takes Next's place (flags 10, then 6), disabled until a file is chosen.
        EXPECT_TRUE(Buttons(r, "")) << WizardButtons(r.Dialog());
        HTREEITEM folder = WizardTreeNext(tree, nullptr, TVGN_ROOT);
        seen["folder"] = WizardTreeText(tree, folder);
        // Expanded before its children are read, so the case holds even if a folder is filled only
        // when it opens.
        SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(folder));
        HTREEITEM first = WizardTreeNext(tree, folder, TVGN_CHILD);
        HTREEITEM second = WizardTreeNext(tree, first, TVGN_NEXT);
        seen["files"] = WizardTreeText(tree, first) + "," + WizardTreeText(tree, second);
        EXPECT_TRUE(platform::ui::ClickTreeItem(tree, first));
        EXPECT_TRUE(Buttons(r, "finish")) << WizardButtons(r.Dialog());
        const auto lines = ListBoxLines(r.Item(IDC_NEW_LINES).Hwnd());
        seen["lines"] = lines.size() == 2 ? lines[0] + "|" + lines[1] : std::to_string(lines.size());
        r.Shot("wizard-start");
        // Changes the choice after the first file's lines were read. The copy must then hold
        // "Second board", which shows that Finish follows the last selection.
        EXPECT_TRUE(platform::ui::ClickTreeItem(tree, second));
        r.Item(ID_WIZFINISH).Click();
      },
      1);
  ASSERT_EQ(hr, S_OK) << LastError();
  EXPECT_EQ(seen["folder"], "ArchA");
  EXPECT_EQ(seen["files"], "First board,Second board");
  EXPECT_EQ(seen["lines"], "First board|Two chips");
  // The 62 characters are the whole library text, 8 + 28 + 26 with the line ends. Whatever may
  // follow in the file is not compared.
  EXPECT_EQ(ReadAll(target_).substr(0, 62), "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nDescription=Second board\r\n");
  EXPECT_EQ(local_->GetConfigPath(), target_);
}

// The targets library the build generates beside a simulated board offers the board's
// configuration: a user who chooses it on the start page (clicks on the choice, the tree's entry
// and Finish) gets a copy of it.
TEST_F(NewTargetDlgTest, TheGeneratedBoardsConfigurationIsOfferedAsADefault) {
  // This overload throws if the source is missing or the destination already exists, so a build
  // without the generated library fails right here and not later on a missing start page.
  std::filesystem::copy_file(std::string(KRV_BIN_DIR) + "/../share/Targets.dat", install_ + "/Targets.dat");
  std::string offered;
  const HRESULT hr = RunWizard([&](Responder& r) {
    EXPECT_TRUE(Buttons(r, "next")) << WizardButtons(r.Dialog());
    // A failed ASSERT returns from the enclosing function, which is this lambda and not the test,
    // so the lambda has to return void. The test then goes on to its own check of hr.
    ASSERT_TRUE(platform::ui::UserClick(r.Item(IDC_NEW_USE_DEFAULT).Hwnd(), POINT{6, 6}));
    EXPECT_TRUE(Buttons(r, "")) << WizardButtons(r.Dialog());
    HWND tree = r.Item(IDC_NEW_TREE).Hwnd();
    HTREEITEM folder = WizardTreeNext(tree, nullptr, TVGN_ROOT);
    SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(folder));
    HTREEITEM board = WizardTreeNext(tree, folder, TVGN_CHILD);
    offered = WizardTreeText(tree, folder) + "/" + WizardTreeText(tree, board);
    // TVM_GETITEMRECT expects the item handle in the first bytes of the rectangle it fills, so the
    // handle is stored there before the call. With TRUE it returns the text part only, so a point
    // 4 pixels from the left edge, at half height, lies on the label. It fails for an item under a
    // closed folder, hence the expansion above.
    RECT item{};
    *reinterpret_cast<HTREEITEM*>(&item) = board;
    ASSERT_TRUE(SendMessage(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item)));
    ASSERT_TRUE(platform::ui::UserClick(tree, POINT{item.left + 4, (item.top + item.bottom) / 2}));
    EXPECT_TRUE(Buttons(r, "finish")) << WizardButtons(r.Dialog());
    ASSERT_TRUE(platform::ui::UserClick(r.Item(ID_WIZFINISH).Hwnd(), POINT{6, 6}));
  });
  ASSERT_EQ(hr, S_OK) << LastError();
  EXPECT_EQ(offered, "Simulated boards/Simulated board cm-sim");
  EXPECT_NE(ReadAll(target_).find("TargIntf=KRV.ArmjtagIntf"), std::string::npos) << ReadAll(target_);
}

TEST_F(NewTargetDlgTest, HostShowsTheWizardAndCreatesNothingWhenItIsCancelled) {
  const std::string shot = dir_ + "/new-target.png";
  krvtest::ProgramRun run =
      krvtest::RunProgramIn({KRV_BIN_DIR "/krvhost", "show", "new-target", target_, "--shot", shot}, dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(shot));
  EXPECT_FALSE(std::filesystem::exists(target_));
  // The same command without the file to create: a usage error ends with code 2 and names the
  // argument that is lacking.
  run = krvtest::RunProgramIn({KRV_BIN_DIR "/krvhost", "show", "new-target", "--shot", "/dev/null"}, dir_);
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("krvhost: show: new-target takes the FILE to create\n"), std::string::npos) << run.err;
}

// A core page of the editor alone in a stacked dialog.
class CorePageHostDlg : public MfcExt::TStackedDialog {
 public:
  explicit CorePageHostDlg(MfcExt::TStackedPage& page)
      : TStackedDialog(IDC_EDIT_PLACEHOLDER, IDD_EDIT_TARG, nullptr), m_page(page) {}
  BOOL OnInitDialog() override {
    TStackedDialog::OnInitDialog();
    // The order counts: the base sets the dialog up first, then the page is added, and only then
    // is there a first page to activate.
    AddPage(&m_page);
    ActivateFirstPage();
    return TRUE;
  }

 private:
  // Only a reference, so the page has to outlive the dialog; the cases declare the page before the
  // dialog for that reason.
  MfcExt::TStackedPage& m_page;
};

// The database makes no slave cores from its types, so the test makes one beside the controller's
// master core, described by the controller's type, for the editor's slave page and the wizard's.
TEST_F(NewTargetDlgTest, SlaveCorePagesOfTheEditorAndTheWizard) {
  const std::string cfg = WriteCfg(
      "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nMCUs=Controller0\r\n[Controller0]\r\nFamily=ARM\r\nType=CMSIM\r\n"
      "Step=B1\r\n[Controller0.Core]\r\nProtocol=SWD\r\n[Controller0.Slave]\r\nMaster=Core\r\n",
      "slave.cfg");
  ASSERT_EQ(local_->LoadConfiguration(cfg.c_str(), false), S_OK) << LastError();
  // Edit mode goes on before the pages and SetEnabled change the cores, and off again as the last
  // step of the case.
  local_->SetEditMode(true);
  CoZEBMcuInfo* mcu = local_->GetMcuAt(0);
  ASSERT_NE(mcu, nullptr);
  // Described by the controller's type, which names the masters.
  CInfoStgChain& description = mcu->TypeDescription();
  CZEBStorageWrapper key;
  ASSERT_TRUE(mcu->ConfigKey().OpenKey("Slave", TRUE, key));
  platform::ComPtr<CoZEBCoreInfo> slave;
  ASSERT_EQ(platform::CreateInstance(&slave), S_OK);
  ASSERT_TRUE(slave->Init(local_.Get(), mcu, description, key, false, "Slave", "CORTEX", "CORTEXM3")) << LastError();

  // The editor's page.
  std::string masters, name;
  CSlavePage editorPage;
  editorPage.SetCore(local_.Get(), slave.Get());
  CorePageHostDlg editor(editorPage);
  {
    ScopedResponder responder([&](Responder& r) {
      masters = r.Item(IDC_CORE_MASTER).Text();
      name = r.Item(IDC_NODE_NAME).Text();
      r.Shot("editor-slave");
      r.Item(IDCANCEL).Click();
    });
    editor.DoModal();
  }
  EXPECT_EQ(masters, "Core");
  EXPECT_EQ(name, "Slave");

  // The wizard's page: debugging refused while the master is off (the database's message), then
  // switched on through the box.
  CoZEBCoreInfo* master = mcu->GetCore(0);
  ASSERT_NE(master, nullptr);
  // The result is dropped on purpose: it discards earlier boxes, so the texts collected below come
  // from the wizard's page alone.
  Messages();
  std::vector<std::string> messages;
  CNewTargetDlg wizard(IDS_NEW_TARGET_WIZARD, nullptr);
  // NewConfiguration is not used here, so the case hands the database to the dialog itself, before
  // the page is built on it.
  wizard.m_pTarget = local_.Get();
  CNewSlave wizardPage(&wizard, slave.Get());
  // The page at the front makes way for the slave page, which can then be shown without answering
  // the pages that would come before it.
  wizard.RemovePage(0);
  wizard.AddPage(&wizardPage);
  std::string box;
  {
    ScopedResponder responder([&](Responder& r) {
      EXPECT_TRUE(Buttons(r, "back next"));
      box = r.Item(IDC_ENABLE).IsChecked() ? "on" : "off";
      r.Item(IDC_ENABLE).Click();
      box += r.Item(IDC_ENABLE).IsChecked() ? ",on" : ",off";
      messages = Messages();
      // The master is switched on directly in the database while the page is open. The next click
      // succeeds only if the page goes by the master's present state and not by one remembered
      // from its start.
      EXPECT_TRUE(master->SetEnabled(true)) << LastError();
      r.Item(IDC_ENABLE).Click();
      box += r.Item(IDC_ENABLE).IsChecked() ? ",on" : ",off";
      EXPECT_TRUE(Messages().empty());
      r.Shot("wizard-slave");
      r.Item(IDCANCEL).Click();
    });
    wizard.DoModal();
  }
  EXPECT_EQ(box, "off,off,on");
  EXPECT_EQ(messages, std::vector<std::string>{"Selected master must be enabled!"});
  EXPECT_TRUE(slave->Enabled());
  // The test called Init itself, so it also ends the core itself, while the database is still in
  // edit mode.
  slave->Deinit();
  local_->SetEditMode(false);
}

// "Setup" of the master core pages runs the protocol's target interface setup (the test family
// behind the generic object) with the page as the owner of its dialog.
TEST_F(NewTargetDlgTest, MasterSetupRunsTheFamilySetupOwnedByThePage) {
  ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvtarg.so"), nullptr) << registry_.error;
  ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestfamily.so"), nullptr) << registry_.error;
  // A path is loaded once per process, so the block reached through this handle is the one the
  // family fills while its setup runs.
  HMODULE family = LoadLibrary(KRV_TEST_BIN_DIR "/krvtargtestfamily.so");
  auto shared = reinterpret_cast<CTestFamilyShared* (*)()>(GetProcAddress(family, "KrvTestFamilyShared"));
  ASSERT_NE(shared, nullptr);
  // Returns a copy made under the lock, so the expectations compare a list that can't change while
  // they read it.
  auto owners = [&] {
    std::lock_guard<std::mutex> guard(shared()->lock);
    return shared()->setupOwners;
  };

  // The editor's master page over a core that uses the family's protocol.
  const std::string cfg = WriteCfg(
      "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nMCUs=Controller0\r\n[Controller0]\r\nFamily=ARM\r\nType=CMSIM\r\n"
      "Step=B1\r\n[Controller0.Core]\r\nProtocol=FAM\r\n",
      "family.cfg");
  ASSERT_EQ(local_->LoadConfiguration(cfg.c_str(), false), S_OK) << LastError();
  local_->SetEditMode(true);
  CMasterPage editorPage;
  editorPage.SetCore(local_.Get(), local_->GetMcuAt(0)->GetCore(0));
  CorePageHostDlg editor(editorPage);
  HWND editorOwner = nullptr;
  {
    ScopedResponder responder([&](Responder& r) {
      // The button's parent is the page window. It is read while the dialog is open; later only
      // the handle's value is compared, when the window itself is gone.
      editorOwner = GetParent(r.Item(IDC_CORE_SETUP).Hwnd());
      r.Item(IDC_CORE_SETUP).Click();
      r.Item(IDCANCEL).Click();
    });
    editor.DoModal();
  }
  ASSERT_NE(editorOwner, nullptr);
  EXPECT_EQ(owners(), std::vector<HWND>{editorOwner});
  // The wizard below works on the same database object, so edit mode is ended and the
  // configuration closed first.
  local_->SetEditMode(false);
  local_->CloseConfiguration();

  // The wizard's: Next asks for the setup first; after it the core is switched on.
  HWND wizardOwner = nullptr;
  std::vector<std::string> messages;
  const HRESULT hr = RunWizard([&](Responder& r) {
    r.Item(IDC_MCU_FAMILY).Select("Arm family");
    Next(r);
    r.Item(IDC_MCU_TYPE).Select("CMSIM");
    r.Item(IDC_MCU_STEP).Select("A0");
    Next(r);
    r.Item(IDC_CORE_PROTOCOL).Select("Family link");
    Next(r);
    wizardOwner = GetParent(r.Item(IDC_CORE_SETUP).Hwnd());
    r.Item(IDC_CORE_SETUP).Click();
    // The same click that was refused before the setup must now pass, so one message is expected
    // and not two.
    Next(r);
    messages = Messages();
    EXPECT_TRUE(Buttons(r, "back finish"));
    r.Item(ID_WIZFINISH).Click();
  });
  ASSERT_EQ(hr, S_OK) << LastError();
  EXPECT_EQ(messages, std::vector<std::string>{"Set up the communication channel first !"});
  ASSERT_NE(wizardOwner, nullptr);
  // The family's list is not cleared between the two runs, so the editor's page stays first and
  // the wizard's is appended. Exactly two entries show that each click on the button ran the setup
  // once.
  EXPECT_EQ(owners(), (std::vector<HWND>{editorOwner, wizardOwner}));
  const std::string parsed = Parsed(target_);
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  EXPECT_NE(parsed.find("Controller0.Core.Protocol=FAM\n"), std::string::npos) << parsed;
  // The script never touches the debug box, so this value was set by the wizard without a click on
  // it.
  EXPECT_NE(parsed.find("Controller0.Core.Enabled=1\n"), std::string::npos) << parsed;
}

}  // namespace
