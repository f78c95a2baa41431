// The server's main window, its user-interface object and its dialog command handler over
// scripted server, module and user-interface objects, offscreen through the test responder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "components/korvan/KorvanDlgHandler.h"
#include "components/korvan/engine/FlashSector.h"
#include "components/korvan/res/resource.h"
#include "components/korvan/tests/ScriptedKorvanObjects.h"
#include "components/korvan/ui/KorvanAddinDlg.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "components/korvan/ui/KorvanUi.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/header/ComponentResources.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/tests/RegistryFixture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/HostGuiFakes.h"

using platform::ComPtr;
using platform::Variant;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

// Version numbers that a test can set through the server fake. The defaults 1.28.6 are what the
// verify log head shows. The text getters return E_NOTIMPL and leave their out pointers untouched.
class CMainVersionInfo : public platform::ObjectRoot, public IZEBVersionInfo {
 public:
  BEGIN_COM_MAP(CMainVersionInfo)
    COM_INTERFACE_ENTRY(IZEBVersionInfo)
  END_COM_MAP()
  ULONG major = 1, minor = 28, revision = 6, build = 3;
  HRESULT Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT Description(BSTR*) override { return E_NOTIMPL; }
  HRESULT MJRelease(ULONG* v) override { return *v = major, S_OK; }
  HRESULT MNRelease(ULONG* v) override { return *v = minor, S_OK; }
  HRESULT Revision(ULONG* v) override { return *v = revision, S_OK; }
  HRESULT Build(ULONG* v) override { return *v = build, S_OK; }
  HRESULT IsDebug(BOOL* v) override { return *v = FALSE, S_OK; }
  HRESULT ModulePath(BSTR*) override { return E_NOTIMPL; }
};

// A module of sectors given as their range counts, from 0x08000000 in ranges of 0x2000 bytes.
class CMainFlashMod : public CFakeFlashMod {
 public:
  std::vector<ComPtr<CoFlashSector>> sectors;
  // The same range objects the sectors hold, in address order, so what Load puts into them is seen
  // through the sectors as well.
  std::vector<ComPtr<CoFlashRange>> ranges;
  // The address runs on from one sector to the next. With {1, 2, 1}, sector 0 starts at
  // 0x08000000, sector 1 has ranges at 0x08002000 and 0x08004000, and sector 2 starts at
  // 0x08006000.
  void Make(const std::vector<int>& rangeCounts) {
    ULONG address = 0x08000000;
    for (int count : rangeCounts) {
      ComPtr<CoFlashSector> sector;
      platform::CreateInstance(&sector);
      for (int r = 0; r < count; ++r, address += 0x2000) {
        ComPtr<CoFlashRange> range;
        platform::CreateInstance(&range);
        range->SetOnChip(0x2000, address, address);
        range->SetBurstAndFill(0x10, 0xFF);
        sector->AddRange(range.Get());
        ranges.push_back(range);
      }
      sectors.push_back(sector);
    }
    outs["get_Name"] = Variant("FLASH0");
    outs["get_Description"] = Variant("64 KiB on chip");
    outs["get_Enabled"] = Variant(1);
    outs["get_IsReady"] = Variant(1);
    // With all of these answered by 1, the module's capabilities give the window no ground to
    // disable a button, which leaves the loaded data and the selection to decide.
    for (const char* can : {"get_CanProgram", "get_CanVerify", "get_CanEraseChip", "get_FamilyCapability2",
                            "get_FamilyCapability4", "get_CanProtectChip"})
      outs[can] = Variant(1);
  }
  // Loads bytes into the range that holds the address.
  void Load(ULONG address, ULONG length) {
    std::vector<BYTE> data(length, 0x5A);
    ULONG taken = 0;
    for (auto& range : ranges)
      if (range->ContainsDataAddress(address)) range->Load(address, length, data.data(), TRUE, &taken);
    // Counts calls, not bytes: each Load stands for one section in get_NumOfSections, whatever the
    // ranges took.
    ++loaded;
  }
  HRESULT get_NumOfSectors(LONG* count) override { return *count = static_cast<LONG>(sectors.size()), S_OK; }
  HRESULT get_Sector(LONG index, IDispatch** sector) override {
    // The index is checked while still signed, so a negative one is refused before the cast to
    // size_t.
    if (index < 0 || index >= static_cast<LONG>(sectors.size())) return E_INVALIDARG;
    // QueryInterface adds the reference that the caller has to release.
    return sectors[static_cast<size_t>(index)]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(sector));
  }
  HRESULT get_NumOfSections(LONG* count) override {
    Called("get_NumOfSections", {});
    return *count = loaded, S_OK;
  }
  // With gate set the verify job runs until it is cancelled.
  HRESULT VerifySections(BSTR logFile, LONG* differences) override {
    // Without gate the base fake answers from its scripted tables, which is how a test sets the
    // number of differences.
    if (!gate) return CFakeFlashMod::VerifySections(logFile, differences);
    // Set before the loop so that a test can wait for the job to be under way before it clicks
    // Cancel.
    running = true;
    while (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // S_FALSE marks a job that was cancelled, as opposed to one that failed. The count of
    // differences is left unwritten.
    return S_FALSE;
  }
  // Nothing sets cancelled back, so after one Cancel a later gated job on the same module ends at
  // once.
  HRESULT Cancel() override { return cancelled = true, S_OK; }
  // Atomic because the job's loop and the test's responder may use them from different threads.
  std::atomic<bool> gate{false}, running{false}, cancelled{false};
  HRESULT ClearLoadedData(LONG flag) override {
    // Flag 0 drops the section count; another value is just recorded. The bytes in the ranges stay
    // either way.
    if (!flag) loaded = 0;
    return Called("ClearLoadedData", {Arg(flag)});
  }
  LONG loaded = 0;
};

// A server of scripted modules, version and workspace. What it doesn't override falls to
// CFakeKorvan, with its tables of results and out values.
class CMainFakeKorvan : public CFakeKorvan {
 public:
  ULONG major = 1, minor = 28, revision = 6;
  std::vector<ComPtr<CMainFlashMod>> modules;
  CZEBStorageWrapper workspace;
  // Kept without a reference: it may be used while the object that handed the sink over still
  // holds it, and it becomes null when that object detaches.
  IUnknown* sink = nullptr;
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) override {
    // The caller owns the string. Either out pointer may be null, and then that part is left out.
    if (text) *text = SysAllocString(u"version");
    ComPtr<CMainVersionInfo> version;
    platform::CreateInstance(&version);
    version->major = major, version->minor = minor, version->revision = revision;
    if (info) version->QueryInterface(IID_PPV_ARGS(info));
    return S_OK;
  }
  HRESULT GetNumOfFlashMods(LONG* count) override { return *count = static_cast<LONG>(modules.size()), S_OK; }
  HRESULT GetFlashMod(VARIANT selector, IDispatch** module) override {
    // Just a VT_I4 selector is understood. Any other type becomes -1 and ends in E_INVALIDARG,
    // though the call is recorded first.
    const LONG index = selector.vt == VT_I4 ? selector.lVal : -1;
    Called("GetFlashMod", {Arg(selector)});
    if (index < 0 || index >= static_cast<LONG>(modules.size())) return E_INVALIDARG;
    return modules[static_cast<size_t>(index)]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(module));
  }
  HRESULT GetWorkspace(DIZEBStorage** storage) override {
    // There is no workspace until UseWorkspace has opened one, so tests that skip it run the
    // window against a failing GetWorkspace.
    if (!workspace.IsValid()) return E_FAIL;
    // The wrapper keeps its own reference, so the caller needs a further one to release.
    workspace.GetUnknown()->AddRef();
    *storage = workspace.GetUnknown();
    return S_OK;
  }
  HRESULT SetErrorInfoSink(IUnknown* given) override {
    sink = given;
    return Called("SetErrorInfoSink", {Arg(given)});
  }
  HRESULT ShowAbout(HWND) override { return Called("ShowAbout", {}); }
};

// The main window with the test's own user-interface object (or none) and error sink choice.
class CTestAddinDlg : public CKorvanAddinDlg {
 public:
  // ui may be null and sink false, each to make one of the two creation steps fail. The ui pointer
  // isn't counted, so the test must keep its object alive as long as the window.
  CTestAddinDlg(IUnknown* server, CFakeKorvanUi* ui, bool sink = true)
      : CKorvanAddinDlg(server, nullptr), m_pFakeUi(ui), m_bSink(sink) {}

 protected:
  // With m_bSink false, Create isn't even called and the window sees the step fail.
  BOOL CreateErrorSink(CZEBErrorInfoSinkWrapper& sink) override { return m_bSink && sink.Create(); }
  BOOL CreateUserInterface(CKorvanUiWrapper& ui) override { return m_pFakeUi && ui.Attach(m_pFakeUi->GetUnknown()); }

 private:
  CFakeKorvanUi* m_pFakeUi;
  bool m_bSink;
};

// Reads one column of the list from top to bottom. It has to run while the window is open, so
// tests call it from the responder and compare the result after DoModal.
std::vector<std::string> MainColumn(HWND list, int subItem) {
  std::vector<std::string> texts;
  const int rows = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    // Cleared for each row, so a row without text gives an empty string and not the text of the
    // row before. Text beyond 63 characters would be cut.
    char text[64] = {};
    LVITEM item{};
    item.iSubItem = subItem;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(list, LVM_GETITEMTEXT, row, reinterpret_cast<LPARAM>(&item));
    texts.push_back(text);
  }
  return texts;
}

int MainStateImage(HWND list, int row) {
  // The state image index is kept in bits 12 to 15 of the item state: 0x5000 shifted right by 12
  // is image 5. 0 means no image.
  return static_cast<int>((SendMessage(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) >> 12);
}

void MainSelectRows(HWND list, const std::vector<int>& rows) {
  LVITEM none{};
  none.stateMask = LVIS_SELECTED;
  // Index -1 addresses all items at once. With the selected bit in the mask and clear in the
  // state, this drops the old selection before the given rows are set.
  SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  for (int row : rows) {
    LVITEM item{};
    item.state = item.stateMask = LVIS_SELECTED;
    SendMessage(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
  }
}

// Common ground for all tests here: a server with one module of three sectors and a fake
// user-interface object, both fresh for each test.
class KorvanMainWindowTest : public RegistryFixture {
 protected:
  void SetUp() override {
    // The base fixture must come first because registering the library needs the registry it
    // prepares.
    RegistryFixture::SetUp();
    ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvutils.so"), nullptr) << registry_.error;
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&ui_), S_OK);
    ComPtr<CMainFlashMod> module;
    ASSERT_EQ(platform::CreateInstance(&module), S_OK);
    module->Make({1, 2, 1});
    server_->modules.push_back(module);
  }
  // The server's workspace as an ini file of the test, with "Frontend" entries written first.
  void UseWorkspace(const std::vector<std::pair<const char*, const char*>>& frontend) {
    // The file is written afresh, so a second call in one test starts from the new entries alone
    // and replaces the workspace the server had.
    std::string text = "[Frontend]\n";
    for (const auto& [name, value] : frontend) text += std::string(name) + "=" + value + "\n";
    WriteFile("workspace.ini", text);
    CZEBStorageHandlerWrapper handler;
    ASSERT_TRUE(handler.Create());
    // The server keeps the opened storage, while the handler itself lives just for this call.
    ASSERT_TRUE(handler.OpenFile(ZEBStorageIni, (temp_ / "workspace.ini").c_str(), FALSE, FALSE, server_->workspace));
  }
  CMainFlashMod& Module() { return *server_->modules[0].Get(); }

  ComPtr<CMainFakeKorvan> server_;
  ComPtr<CFakeKorvanUi> ui_;
};

TEST_F(KorvanMainWindowTest, VersionGateDisablesEveryModuleControlBelow1_17_0) {
  struct Case {
    ULONG major, minor, revision;
    bool passes;
  };
  // The parts are compared in order: 1.16.9 fails on its minor number although revision 9 is above
  // 0, and 2.0.0 passes on its major number although minor 0 is below 17.
  for (const Case& c : {Case{1, 16, 9, false}, Case{1, 17, 0, true}, Case{2, 0, 0, true}}) {
    SCOPED_TRACE(platform::Format("%lu.%lu.%lu", c.major, c.minor, c.revision));
    server_->major = c.major, server_->minor = c.minor, server_->revision = c.revision;
    platform::ScopedMessageBoxAnswer boxes(IDOK);
    bool listFilled = false, programEnabled = false, enableBox = false;
    // The responder works on the open dialog. Its findings go into locals because the controls are
    // gone once DoModal has returned, and the checks follow there.
    ScopedResponder responder([&](Responder& r) {
      // Waits until the caption is neither empty nor "ZEB Korvan", so the controls are not read
      // too early.
      r.WaitUntil([&] { return !r.Caption().empty() && r.Caption() != "ZEB Korvan"; });
      listFilled = SendMessage(r.Item(IDC_FLASHMOD_LIST).Hwnd(), CB_GETCOUNT, 0, 0) > 0;
      programEnabled = r.Item(IDC_MAIN_PROGRAM).IsEnabled();
      enableBox = r.Item(IDC_FLASHMOD_ENABLE).IsEnabled();
      if (!c.passes) r.Shot("korvan-main-without-server");
      r.Item(IDC_MAIN_EXIT).Click();
    });
    // With no section loaded, leaving the window raises no question, so any box seen must come
    // from the version check.
    Module().loaded = 0;
    CTestAddinDlg window(server_->GetUnknown(), ui_.Get());
    EXPECT_EQ(window.DoModal(), IDOK);
    const auto requests = boxes.Requests();
    if (c.passes) {
      EXPECT_TRUE(requests.empty());
    } else {
      // Asserted, not expected, because the next check reads the first request.
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].text,
                "Wrong version of ZEB Korvan Server found !\nVersion 1.17.0 required\nVersion 1.16.9 found");
    }
    EXPECT_EQ(listFilled, c.passes);
    EXPECT_EQ(programEnabled, false);  // nothing loaded, or no server
    EXPECT_EQ(enableBox, c.passes);
  }
}

// Sets up one sector for each state image, loads two sections into sector 1, then checks the rows,
// the images and how the two section buttons follow the selection.
TEST_F(KorvanMainWindowTest, SectorRowsStateImagesAndTheSectionButtons) {
  Module().sectors[0]->SetParameter(-2);      // locked
  Module().sectors[1]->SetHWProtected(TRUE);  // protected and unlocked
  Module().sectors[1]->SetUnlocked(TRUE);
  Module().sectors[2]->SetSWProtected(TRUE);
  Module().Load(0x08002000, 0x100);  // sector 1, range a
  Module().Load(0x08004100, 0x80);   // sector 1, range b
  std::vector<std::string> index, start, end, size;
  std::vector<int> images;
  bool removeSelTwo = false, editTwo = true, removeSelOne = false, editOne = false, program = false;
  bool dragIcon = false;
  ScopedResponder responder([&](Responder& r) {
    HWND list = r.Item(IDC_MAIN_SECTOR_LIST).Hwnd();
    // The list is filled after the window appears; reading before that would give empty columns.
    r.WaitUntil([&] { return SendMessage(list, LVM_GETITEMCOUNT, 0, 0) > 0; });
    index = MainColumn(list, 0), start = MainColumn(list, 1), end = MainColumn(list, 2), size = MainColumn(list, 3);
    for (int row = 0; row < static_cast<int>(index.size()); ++row) images.push_back(MainStateImage(list, row));
    program = r.Item(IDC_MAIN_PROGRAM).IsEnabled();
    dragIcon = SendMessage(r.Dialog(), WM_QUERYDRAGICON, 0, 0) != 0;
    r.Shot("korvan-main");
    // Rows 2 and 4 are the two section rows, each below the range that holds it.
    MainSelectRows(list, {2, 4});
    r.Item(IDC_MAIN_SECTOR_LIST).ClickItem(4, 0, MK_CONTROL);
    // The Ctrl+click may change the selection, so it is set again, and the click notice is then
    // sent by hand to let the window judge exactly these two rows.
    MainSelectRows(list, {2, 4});
    SendMessage(r.Dialog(), WM_NOTIFY, IDC_MAIN_SECTOR_LIST, [&] {
      // Static because the lambda returns the header's address, which must still be valid when
      // SendMessage passes it on.
      static NMHDR header;
      header = NMHDR{list, IDC_MAIN_SECTOR_LIST, NM_CLICK};
      return reinterpret_cast<LPARAM>(&header);
    }());
    removeSelTwo = r.Item(IDC_REMOVE_SELECTED).IsEnabled(), editTwo = r.Item(IDC_EDIT_SECTION).IsEnabled();
    // The same steps with a single section row, the case in which editing is allowed.
    MainSelectRows(list, {2});
    SendMessage(r.Dialog(), WM_NOTIFY, IDC_MAIN_SECTOR_LIST, [&] {
      static NMHDR header;
      header = NMHDR{list, IDC_MAIN_SECTOR_LIST, NM_CLICK};
      return reinterpret_cast<LPARAM>(&header);
    }());
    removeSelOne = r.Item(IDC_REMOVE_SELECTED).IsEnabled(), editOne = r.Item(IDC_EDIT_SECTION).IsEnabled();
    r.Item(IDC_MAIN_PROGRAM).Click();
    r.Item(IDC_MAIN_EXIT).Click();
  });
  CTestAddinDlg window(server_->GetUnknown(), ui_.Get());
  EXPECT_EQ(window.DoModal(), IDOK);
  // Six rows: a sector with one range has its number and a blank, one with two ranges gets a row
  // for each with letters a and b, and a loaded section adds a row with an empty index.
  EXPECT_EQ(index, (std::vector<std::string>{"0 ", "1a", "", "1b", "", "2 "}));
  // Section addresses are indented by four blanks. The second section starts at 0x08004100, within
  // range b, and not at the range's start.
  EXPECT_EQ(start, (std::vector<std::string>{"0x08000000", "0x08002000", "    0x08002000", "0x08004000",
                                             "    0x08004100", "0x08006000"}));
  // 0x100 bytes from 0x08002000 end at 0x080020FF; the end column is inclusive.
  EXPECT_EQ(end[2], "    0x080020FF");
  EXPECT_EQ(size[0], "8K");
  // Row 0 is the locked sector with image 5. Both ranges of the protected but unlocked sector 1
  // have image 4, the software-protected sector 2 has image 2, and section rows have none.
  EXPECT_EQ(images, (std::vector<int>{5, 4, 0, 4, 0, 2}));
  EXPECT_TRUE(program);
  EXPECT_TRUE(dragIcon);  // the minimised window's icon
  EXPECT_TRUE(removeSelTwo);
  // Removing works on several sections at once, editing on exactly one.
  EXPECT_FALSE(editTwo);
  EXPECT_TRUE(removeSelOne);
  EXPECT_TRUE(editOne);
  // The window passes the index of the chosen module as a number, not its name.
  EXPECT_EQ(ui_->CallsOf("ExecProgramSections"), (std::vector<std::string>{"ExecProgramSections(I4:0)"}));
  EXPECT_EQ(ui_->CallsOf("put_CloseWhenDone").back(), "put_CloseWhenDone(0)");
}

TEST_F(KorvanMainWindowTest, ExitAsksToKeepSectionsAndNoRemovesThemAtDestroy) {
  UseWorkspace({});
  Module().Load(0x08000000, 0x40);
  // No to the question means the sections are dropped. The answer must take effect at the module
  // and in the workspace, and both are checked below.
  platform::ScopedMessageBoxAnswer boxes(IDNO);
  ScopedResponder responder([&](Responder& r) {
    r.WaitUntil([&] { return SendMessage(r.Item(IDC_MAIN_SECTOR_LIST).Hwnd(), LVM_GETITEMCOUNT, 0, 0) > 0; });
    r.Item(IDC_MAIN_EXIT).Click();
  });
  CTestAddinDlg window(server_->GetUnknown(), ui_.Get());
  EXPECT_EQ(window.DoModal(), IDOK);
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].text, "Do you want to keep sections for later program/verify operation ?");
  EXPECT_EQ(Module().CallsOf("ClearLoadedData"), (std::vector<std::string>{"ClearLoadedData(0)"}));
  EXPECT_EQ(Module().loaded, 0);
  // The server still holds the workspace open here, so the value has reached the file without the
  // storage being released.
  std::string written = ReadFile("workspace.ini");
  EXPECT_NE(written.find("StoreLoadedSections=0"), std::string::npos) << written;
}

TEST_F(KorvanMainWindowTest, VerifyOnExitWithDifferencesAsksAndNoKeepsTheWindow) {
  UseWorkspace({{"VerifyOnExit", "1"}, {"StoreLoadedSections", "1"}});
  Module().Load(0x08000000, 0x40);
  // The out value is the number of differences. Anything found makes the exit ask before it
  // closes.
  Module().outs["VerifySections"] = Variant(3);
  int answers = 0;
  // The first question is answered No and the second Yes, so the first exit click has to leave the
  // window open and the second has to close it.
  platform::ScopedMessageBoxAnswer boxes(
      [&](const platform::MessageBoxRequest&) { return ++answers == 1 ? IDNO : IDYES; });
  bool openAfterNo = false;
  ScopedResponder responder([&](Responder& r) {
    r.WaitUntil([&] { return SendMessage(r.Item(IDC_MAIN_SECTOR_LIST).Hwnd(), LVM_GETITEMCOUNT, 0, 0) > 0; });
    r.Item(IDC_MAIN_EXIT).Click();
    // Taken between the two clicks, the one moment that tells a refused exit from a finished one.
    openAfterNo = r.IsOpen();
    r.Item(IDC_MAIN_EXIT).Click();
  });
  CTestAddinDlg window(server_->GetUnknown(), ui_.Get());
  EXPECT_EQ(window.DoModal(), IDOK);
  EXPECT_TRUE(openAfterNo);
  // The second exit verifies and asks again; the earlier answer isn't remembered.
  ASSERT_EQ(boxes.Requests().size(), 2u);
  EXPECT_EQ(
      boxes.Requests()[0].text,
      "Differences between FLASH buffers and target memory found !\nDo you really want to quit without programming ?");
  // The verify on exit gets no log file, unlike the one started by the button.
  EXPECT_EQ(Module().CallsOf("VerifySections").front(), "VerifySections(null)");
  // StoreLoadedSections set and no job: the sections stay.
  EXPECT_TRUE(Module().CallsOf("ClearLoadedData").empty());
}

TEST_F(KorvanMainWindowTest, VerifyProtocolHeadAndTheDefaultProtocolFile) {
  const std::string protocol = (temp_ / "prot.txt");
  UseWorkspace({{"VerifyProt", "1"}, {"VerifyProtFile", protocol.c_str()}});
  Module().Load(0x08000000, 0x40);
  std::string generalFile;
  ScopedResponder responder([&](Responder& r) {
    // A responder is called for each dialog that opens, so the caption decides whether this call
    // serves the settings dialog or the main window.
    if (r.Caption() == "ZEB Korvan General Settings") {
      generalFile = r.Item(IDC_VERIFY_PROT_FILE).Text();
      r.Item(IDCANCEL).Click();
      return;
    }
    r.WaitUntil([&] { return r.Item(IDC_MAIN_VERIFY).IsEnabled(); });
    r.Item(IDC_MAIN_VERIFY).Click();
    r.Item(IDC_MAIN_EXIT).Click();
  });
  {
    CTestAddinDlg window(server_->GetUnknown(), ui_.Get());
    EXPECT_EQ(window.DoModal(), IDOK);
  }
  // The file name set in the workspace is handed on with the module's index.
  EXPECT_EQ(ui_->CallsOf("ExecVerifySections"),
            (std::vector<std::string>{"ExecVerifySections(I4:0,BSTR:" + protocol + ")"}));
  // Binary mode keeps the \r\n pairs as written, and the pattern below asks for them.
  std::ifstream file(protocol, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string dashes(58, '-');
  // regex_match must cover the whole file. The fake user-interface object writes no results, so
  // the file holds nothing but the head that the window itself wrote, with the fake server's
  // version in it.
  EXPECT_TRUE(
      std::regex_match(text.str(), std::regex(dashes +
                                              "\r\n\r\n  ZEB Korvan Server V1\\.28\\.6 - Verify Log\r\n\r\n"
                                              "    created: \\d\\d/\\d\\d/\\d\\d, \\d\\d:\\d\\d:\\d\\d\r\n\r\n" +
                                              dashes + "\r\n\r\n")))
      << text.str();

  // An empty file name in the settings reads back as verify.txt.
  UseWorkspace({{"VerifyProtFile", ""}});
  // The responder waits for the Program button, which stays disabled as long as no section is
  // loaded.
  Module().Load(0x08000000, 0x40);
  ScopedResponder general([&](Responder& r) {
    if (r.Caption() == "ZEB Korvan General Settings") {
      generalFile = r.Item(IDC_VERIFY_PROT_FILE).Text();
      r.Shot("korvan-main-general");
      r.Item(IDCANCEL).Click();
      return;
    }
    r.WaitUntil([&] { return r.Item(IDC_MAIN_PROGRAM).IsEnabled(); });
    // Opens the settings dialog, which the caption branch above reads and cancels. After that the
    // main window can be left.
    r.Item(IDC_MAIN_GENERAL).Click();
    r.Item(IDC_MAIN_EXIT).Click();
  });
  platform::ScopedMessageBoxAnswer boxes(IDYES);
  CTestAddinDlg window(server_->GetUnknown(), ui_.Get());
  EXPECT_EQ(window.DoModal(), IDOK);
  EXPECT_EQ(generalFile, "verify.txt");
}

TEST_F(KorvanMainWindowTest, NoErrorSinkOrNoUserInterfaceEndsWithCancel) {
  struct Case {
    bool sink, ui;
    std::vector<std::string> texts;
  };
  // With both objects missing, two messages appear in this order, so a failed sink doesn't keep
  // the window from trying the user interface.
  const Case cases[] = {
      {false, true, {"Can't create ErrorInfoSink !"}},
      {true, false, {"Can't create Korvan user interface !"}},
      {false, false, {"Can't create ErrorInfoSink !", "Can't create Korvan user interface !"}},
  };
  // Does nothing: the window has to end by itself with IDCANCEL, without a click.
  ScopedResponder responder([](Responder&) {});
  for (const Case& c : cases) {
    platform::ScopedMessageBoxAnswer boxes(IDOK);
    CTestAddinDlg window(server_->GetUnknown(), c.ui ? ui_.Get() : nullptr, c.sink);
    EXPECT_EQ(window.DoModal(), IDCANCEL);
    std::vector<std::string> texts;
    for (const auto& request : boxes.Requests()) texts.push_back(request.text);
    EXPECT_EQ(texts, c.texts);
  }
}

// ---- the user-interface object ----

class KorvanUiTest : public KorvanMainWindowTest {
 protected:
  // object_ is the real user-interface object under test here. The inherited ui_ remains the fake
  // one.
  void SetUp() override {
    KorvanMainWindowTest::SetUp();
    ASSERT_EQ(platform::CreateInstance(&object_), S_OK);
  }
  ComPtr<CoZEBKorvanUi> object_;
};

TEST_F(KorvanUiTest, DefaultsAndAttachRules) {
  struct Case {
    // A pointer to the getter lets one loop check every property.
    HRESULT (DIZEBKorvanUi::*get)(LONG*);
    LONG value;
  };
  for (const Case& c : {Case{&DIZEBKorvanUi::get_StartImmediately, 1}, Case{&DIZEBKorvanUi::get_CloseWhenDone, 0},
                        Case{&DIZEBKorvanUi::get_ShowErrors, 1}, Case{&DIZEBKorvanUi::get_ShowTime, 0},
                        Case{&DIZEBKorvanUi::get_AllowCancel, 1}, Case{&DIZEBKorvanUi::get_CloseOnError, 0},
                        Case{&DIZEBKorvanUi::get_ParentWindow, 0}}) {
    // -1 is none of the defaults, so a getter that returned S_OK without writing would be noticed.
    LONG value = -1;
    EXPECT_EQ((object_.Get()->*c.get)(&value), S_OK);
    EXPECT_EQ(value, c.value);
  }
  // Before a server is attached, both a job and the question whether it was cancelled are refused.
  EXPECT_EQ(object_->ExecProgramSections(Variant()), E_FAIL);
  EXPECT_EQ(platform::TakeErrorInfo().description, "No korvan object attached !");
  LONG cancelled = 0;
  EXPECT_EQ(object_->get_Cancelled(&cancelled), E_FAIL);

  ComPtr<IUnknown> aggregated;
  ComPtr<IUnknown> outer;
  ASSERT_EQ(platform::CreateInstance(&ui_), S_OK);
  // Any valid outer object will do to ask for aggregation, which the class refuses.
  EXPECT_EQ(platform::Creator<CoZEBKorvanUi>::CreateInstance(ui_->GetUnknown(), IID_IUnknown,
                                                             reinterpret_cast<void**>(&aggregated)),
            CLASS_E_NOAGGREGATION);

  ASSERT_EQ(object_->put_ServerObject(static_cast<DIZEBKorvan*>(server_.Get())), S_OK);
  EXPECT_NE(server_->sink, nullptr);  // a new sink handed to the server
  // The one module is named FLASH0 and has index 0. An unknown name and an index out of range each
  // have their own message.
  EXPECT_EQ(object_->ExecProgramSections(Variant("FLASH9")), E_FAIL);
  EXPECT_EQ(platform::TakeErrorInfo().description, "Unknown FlashMod name !");
  EXPECT_EQ(object_->ExecProgramSections(Variant(7)), E_FAIL);
  EXPECT_EQ(platform::TakeErrorInfo().description, "Invalid FlashMod index !");
  ASSERT_EQ(object_->put_ServerObject(nullptr), S_OK);
  // Detaching takes the sink back from the server, which would otherwise keep a pointer to it.
  EXPECT_EQ(server_->CallsOf("SetErrorInfoSink").back(), "SetErrorInfoSink(null)");
}

TEST_F(KorvanUiTest, JobsForAllModulesOneModuleCancelAndErrorsHandedToTheCaller) {
  ASSERT_EQ(object_->put_ServerObject(static_cast<DIZEBKorvan*>(server_.Get())), S_OK);
  // Both set so that the job dialog closes by itself after success and after failure. The
  // responders can then simply wait for its end.
  object_->put_CloseWhenDone(1);
  object_->put_CloseOnError(1);
  {
    ScopedResponder responder([&](Responder& r) { r.WaitUntil([&] { return !r.IsOpen(); }); });
    // "ALL" runs the server's own ProgramSections. A module name runs the module's, and "flash0"
    // finds FLASH0, so case doesn't matter.
    EXPECT_EQ(object_->ExecProgramSections(Variant("ALL")), S_OK);
    EXPECT_EQ(server_->CallsOf("ProgramSections").size(), 1u);
    EXPECT_EQ(object_->ExecProgramSections(Variant("flash0")), S_OK);
    EXPECT_EQ(Module().CallsOf("ProgramSections").size(), 1u);
  }
  // A failing job with ShowErrors clear: the sink's last error is the caller's error info.
  Module().results["ProgramSections"] = E_FAIL;
  object_->put_ShowErrors(0);
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(u"Programming failed"));
  ComPtr<IErrorInfo> error;
  create->QueryInterface(IID_PPV_ARGS(&error));
  ComPtr<IZEBErrorInfoSink> sink;
  ASSERT_NE(server_->sink, nullptr);
  // This is the sink that object_ gave to the server, so an error pushed here takes the path a
  // server's error would.
  server_->sink->QueryInterface(IID_PPV_ARGS(&sink));
  {
    ScopedResponder responder([&](Responder& r) {
      // Pushed while the job dialog is open, so that the error belongs to this job when the
      // failure is handed to the caller.
      sink->PushErrorInfo(error.Get());
      r.WaitUntil([&] { return !r.IsOpen(); });
    });
    EXPECT_EQ(object_->ExecProgramSections(Variant(0)), E_FAIL);
  }
  EXPECT_EQ(platform::TakeErrorInfo().description, "Programming failed");
  // A job cancelled by the user: S_FALSE and Cancelled 1.
  Module().gate = true;
  {
    ScopedResponder responder([&](Responder& r) {
      // Cancel is clicked once the job is known to run; earlier, the click could meet a job that
      // hasn't started.
      r.WaitUntil([&] { return Module().running.load(); });
      r.Item(IDCANCEL).Click();
      r.WaitUntil([&] { return !r.IsOpen(); });
    });
    // The second argument is a number and not a file name, and the job runs all the same.
    EXPECT_EQ(object_->ExecVerifySections(Variant(0), Variant(5)), S_FALSE);
  }
  LONG cancelled = 0;
  EXPECT_EQ(object_->get_Cancelled(&cancelled), S_OK);
  EXPECT_EQ(cancelled, 1);
}

// ---- the command handler and the GUI item list ----

// A handler whose main window and user-interface object are the test's.
class CTestDlgHandler : public CKorvanDlgHandler {
 public:
  // Static because the handler is made by CreateInstance, which leaves no way to pass the test's
  // objects in. They outlast a single test, so the fixture sets and clears them.
  static inline CFakeKorvanUi* ui = nullptr;
  static inline int windows = 0;
  static inline bool throwOnce = false;
  static inline std::function<void()> whileOpen;

 protected:
  CKorvanAddinDlg* CreateMainWindow(IUnknown* server, CWnd*) override {
    if (throwOnce) {
      // Cleared before the throw, so the next attempt succeeds. The window count isn't raised for
      // a failed attempt.
      throwOnce = false;
      throw std::runtime_error("no window");
    }
    ++windows;
    return new CTestAddinDlg(server, ui);
  }
  BOOL CreateUserInterface(CKorvanUiWrapper& wrapper) override { return ui && wrapper.Attach(ui->GetUnknown()); }
};

class KorvanDlgHandlerTest : public KorvanMainWindowTest {
 protected:
  void SetUp() override {
    KorvanMainWindowTest::SetUp();
    ASSERT_EQ(platform::CreateInstance(&handler_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&state_), S_OK);
    // The handler works on two objects: the server that owns the modules and the view server whose
    // connection state decides whether commands are accepted.
    handler_->SetOwnSrvUnk(server_->GetUnknown());
    handler_->SetOwnViewSrvUnk(state_->GetUnknown());
    state_->connected = TRUE;
    CTestDlgHandler::ui = ui_.Get();
    CTestDlgHandler::windows = 0;
  }
  // The pointer isn't counted, so it must not remain set after the test's object is released.
  void TearDown() override { CTestDlgHandler::ui = nullptr; }
  HRESULT Exec(DWORD id, VARIANT* in = nullptr) { return handler_->Exec(&CLSID_CoKorvan, id, 0, in, nullptr); }
  ComPtr<CBasicOleTarCmdHndlIntfImpl<CTestDlgHandler>> handler_;
  ComPtr<hostfakes::CFakeTargetState> state_;
};

TEST_F(KorvanDlgHandlerTest, OpenMainWindowOnceRefusalsAndANewWindowAfterAFailure) {
  // Starts as a failure, so S_OK below can come just from the second command.
  HRESULT again = E_FAIL;
  ScopedResponder responder([&](Responder& r) {
    if (r.Caption() != "Quendra - FLASH/OTP Programming Tool")
      r.WaitUntil([&] { return r.Caption() == "Quendra - FLASH/OTP Programming Tool"; });
    // Sent while the first window is still open. It succeeds, but the count of 1 below shows that
    // no second window was made.
    again = Exec(kKorvanCmdOpenMainWindow);
    r.Item(IDC_MAIN_EXIT).Click();
  });
  platform::ScopedMessageBoxAnswer boxes(IDNO);
  EXPECT_EQ(Exec(kKorvanCmdOpenMainWindow), S_OK);
  EXPECT_EQ(again, S_OK);
  EXPECT_EQ(CTestDlgHandler::windows, 1);

  CTestDlgHandler::throwOnce = true;
  // The exception stops at the handler and becomes E_UNEXPECTED. The next command must open a
  // window, so the failure leaves no trace of a window being open.
  EXPECT_EQ(Exec(kKorvanCmdOpenMainWindow), E_UNEXPECTED);
  EXPECT_EQ(Exec(kKorvanCmdOpenMainWindow), S_OK);
  EXPECT_EQ(CTestDlgHandler::windows, 2);

  // An array with one element, passed as the command's argument, which the open command refuses.
  SAFEARRAY* list = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  LONG first = 0;
  Variant one(1);
  SafeArrayPutElement(list, &first, static_cast<VARIANT*>(&one));
  Variant argument;
  argument.vt = VT_ARRAY | VT_VARIANT;
  argument.parray = list;
  EXPECT_EQ(Exec(kKorvanCmdOpenMainWindow, &argument), E_FAIL);
  // Without a connection to the target, all three commands are refused.
  state_->connected = FALSE;
  for (DWORD id : {kKorvanCmdOpenMainWindow, kKorvanCmdProgramAll, kKorvanCmdStartAfterDownload})
    EXPECT_EQ(Exec(id), E_FAIL) << id;
  // Connected again, so the next refusal can be due just to the missing view server.
  state_->connected = TRUE;
  handler_->SetOwnViewSrvUnk(nullptr);
  EXPECT_EQ(Exec(kKorvanCmdOpenMainWindow), E_FAIL);
  // Still the count from before: none of the refused commands opened a window.
  EXPECT_EQ(CTestDlgHandler::windows, 2);
}

TEST_F(KorvanDlgHandlerTest, ProgramAllAndStartAfterDownload) {
  server_->outs["GetConfigParam"] = Variant(1);
  EXPECT_EQ(Exec(kKorvanCmdProgramAll), S_OK);
  // The command passes an empty selector where the main window passes a module index, and it has
  // the job dialog close when done.
  EXPECT_EQ(ui_->CallsOf("ExecProgramSections"), (std::vector<std::string>{"ExecProgramSections(EMPTY)"}));
  EXPECT_EQ(ui_->CallsOf("put_CloseWhenDone"), (std::vector<std::string>{"put_CloseWhenDone(1)"}));
  // rfind with position 0 tests for a prefix; the argument that follows is a pointer whose value
  // changes from run to run.
  EXPECT_EQ(ui_->CallsOf("put_ServerObject").front().rfind("put_ServerObject(", 0), 0u);
  CTestDlgHandler::ui = nullptr;  // no user-interface object: nothing runs
  EXPECT_EQ(Exec(kKorvanCmdProgramAll), S_OK);
  // The second command returns S_OK, yet the count stays at 1 because there was no object to run
  // the job.
  EXPECT_EQ(ui_->CallsOf("ExecProgramSections").size(), 1u);

  EXPECT_EQ(Exec(kKorvanCmdStartAfterDownload), S_OK);
  EXPECT_EQ(server_->CallsOf("StartAfterDownload").size(), 1u);
  server_->results["StartAfterDownload"] = E_FAIL;
  // The server's own error code isn't passed on; the handler turns it into E_UNEXPECTED.
  EXPECT_EQ(Exec(kKorvanCmdStartAfterDownload), E_UNEXPECTED);
}

TEST_F(KorvanDlgHandlerTest, GuiItemListMenuEntryAndQueryStatus) {
  CKorvanGuiItemList list;
  list.SetOwnSrvUnk(server_->GetUnknown());
  list.SetOwnViewSrvUnk(state_->GetUnknown());
  ComPtr<hostfakes::CRecordingGuiFrame> frame;
  ASSERT_EQ(platform::CreateInstance(&frame), S_OK);
  EXPECT_TRUE(list.InitGuiFrame(frame->GetUnknown(), nullptr));
  const auto inserted = frame->Of("InsertMenuItem");
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0].category, 6);
  EXPECT_EQ(inserted[0].stringId, IDS_CMD_OPEN_MAIN);
  const std::string texts = KorvanDialogText(ZEBHeader::ComponentModule(), IDS_CMD_OPEN_MAIN);
  // One string resource with three parts, separated by line breaks.
  EXPECT_EQ(texts, "FLASH Programming ...\nOpen FLASH programming  interface\nProgram Flash ");
  EXPECT_TRUE(list.CleanupGuiFrame());

  OLECMD commands[2] = {{kKorvanCmdOpenMainWindow, 0}, {99, 0}};
  // An unknown command in the list makes the whole call fail, but the known one before it still
  // gets its flags. With two known commands the result is S_OK.
  EXPECT_EQ(list.QueryStatus(&CLSID_CoKorvan, 2, commands, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  EXPECT_EQ(commands[0].cmdf, static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED));
  EXPECT_FALSE(commands[1].cmdf & OLECMDF_SUPPORTED);
  OLECMD both[2] = {{kKorvanCmdProgramAll, 0}, {kKorvanCmdStartAfterDownload, 0}};
  EXPECT_EQ(list.QueryStatus(&CLSID_CoKorvan, 2, both, nullptr), S_OK);
  EXPECT_EQ(list.QueryStatus(&CLSID_CoKorvan, 1, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(list.Exec(&CLSID_CoKorvan, 99, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
}

TEST_F(KorvanDlgHandlerTest, ViewServersOfTheComponentFromTheRegistry) {
  const std::string base = "Software\\Quendra\\Korvan4\\4.5\\View Server";
  const std::string component = base + "\\{FC481F8C-BD04-4C95-8FB5-3AA82DF1BAB2}";
  // An ASSERT in here leaves the lambda and not the test. It would mark the test as failed, and
  // the lines after the call would still run.
  auto dword = [](const std::string& path, const char* name, DWORD value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
  };
  // One view server in the registry. -2 leaves a value out altogether, because -1 is itself a
  // value under test.
  struct Server {
    const char* name;
    const char* clsid;
    const char* ownClsid;                      // the CLSID of the view server's own key
    int viewCat, multiInst, multipleUse, net;  // -2: missing
  };
  // Listed and Minus have MultiInst 1 and Net has NetViewServer 1, which gets them into the list.
  // NoMultiInst and NotNet have neither, and OtherClsid is passed over because its own key names a
  // different CLSID.
  const Server servers[] = {
      {"Listed", "{11111111-0000-0000-0000-000000000001}", "{11111111-0000-0000-0000-000000000001}", 3, 1, 1, -2},
      {"NoMultiInst", "{11111111-0000-0000-0000-000000000002}", "{11111111-0000-0000-0000-000000000002}", 7, -2, -2,
       -2},
      {"Net", "{11111111-0000-0000-0000-000000000003}", "{11111111-0000-0000-0000-000000000003}", -2, -2, -2, 1},
      {"NotNet", "{11111111-0000-0000-0000-000000000004}", "{11111111-0000-0000-0000-000000000004}", -2, -2, -2, 0},
      {"Minus", "{11111111-0000-0000-0000-000000000005}", "{11111111-0000-0000-0000-000000000005}", -1, 1, -2, -2},
      {"OtherClsid", "{11111111-0000-0000-0000-000000000006}", "{11111111-0000-0000-0000-000000000099}", 9, 1, 0, -2},
  };
  for (const Server& s : servers) {
    // The two keys point at each other: the component's subkey is a CLSID that holds the name, and
    // the key of that name holds the CLSID.
    SetString(HKEY_LOCAL_MACHINE, (component + "\\" + s.clsid).c_str(), "", s.name);
    SetString(HKEY_LOCAL_MACHINE, (base + "\\" + s.name).c_str(), "", s.ownClsid);
    const std::string key = base + "\\" + s.name;
    if (s.viewCat != -2) dword(key, "ViewCat", static_cast<DWORD>(s.viewCat));
    if (s.multiInst != -2) dword(key, "MultiInst", static_cast<DWORD>(s.multiInst));
    if (s.multipleUse != -2) dword(key, "MultipleUse", static_cast<DWORD>(s.multipleUse));
    if (s.net != -2) dword(key, "NetViewServer", static_cast<DWORD>(s.net));
  }
  // Its name isn't a CLSID, so it must be skipped; otherwise Listed would turn up twice.
  SetString(HKEY_LOCAL_MACHINE, (component + "\\not a clsid").c_str(), "", "Listed");
  ComPtr<CKorvanGuiItemListCOMContainer> container;
  ASSERT_EQ(platform::CreateInstance(&container), S_OK);
  ASSERT_TRUE(container->InitWithClsid(CLSID_CoKorvan));
  std::vector<std::string> names;
  for (int i = 0; i < container->ViewServers().GetSize(); ++i)
    names.push_back(container->ViewServers().GetAt(i) + "=" + std::to_string(container->ViewServers().GetNumberAt(i)));
  // Sorted because the order in which the registry lists its keys isn't part of the test.
  std::sort(names.begin(), names.end());
  // The number is 1 for Listed, whose MultipleUse is 1, and 0 for Minus, where that value is
  // missing. Net gets 1 with nothing but NetViewServer set.
  EXPECT_EQ(names, (std::vector<std::string>{"Listed=1", "Minus=0", "Net=1"}));
  // 7 comes from NoMultiInst, which counts here although it isn't in the list. The 9 of OtherClsid
  // doesn't count, since that server was passed over.
  EXPECT_EQ(container->HighestViewCategory(), 7);
  EXPECT_FALSE(container->InitWithClsid(CLSID_CoZEBKorvanUi));  // no key: nothing read
}

}  // namespace
