// The erase, info, protection and software protection dialogs and the protection and driver
// pages (in a test sheet) over scripted module objects, offscreen through the test responder.
#include <gtest/gtest.h>

#include <fstream>

#include "components/korvan/engine/DrvLibHandler.h"
#include "components/korvan/engine/FlashModSettings.h"
#include "components/korvan/engine/FlashSector.h"
#include "components/korvan/engine/StdFlashMod.h"
#include "components/korvan/res/resource.h"
#include "components/korvan/tests/ScriptedKorvanObjects.h"
#include "components/korvan/ui/DriverPage.h"
#include "components/korvan/ui/DrvLibDlg.h"
#include "components/korvan/ui/EraseDlg.h"
#include "components/korvan/ui/FlashInfoDlg.h"
#include "components/korvan/ui/KorvanUi.h"
#include "components/korvan/ui/ProtPage.h"
#include "components/korvan/ui/ProtectionDlg.h"
#include "components/korvan/ui/SWProtDlg.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "platform/com/ComPtr.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/HtmlHelp.h"
#include "platform/win/TestAnswers.h"
#include "sim/gen/DatWriter.h"
#include "platform/registry/Registry.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/TempDir.h"

using platform::ComPtr;
using platform::Variant;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

// F1 pressed in the dialog of an installation with its help folder: the help topics it opened.
std::vector<DWORD_PTR> HelpOnF1(Responder& r) {
  // Has to exist before the key is written, so that the entry lands in the test's own registry and
  // goes with it.
  ComponentRegistry registry;
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The registry's folder doubles as the installation's folder. The size passed is one more than
  // the length because REG_SZ data includes the closing zero.
  const std::string& folder = registry.Path();
  RegSetValueEx(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()), static_cast<DWORD>(folder.size() + 1));
  RegCloseKey(key);
  // Catches the help requests while the key is pressed, so it must be in place before F1. The
  // topic number is in each request's data.
  platform::ScopedHelpAnswer help;
  r.Key(VK_F1);
  std::vector<DWORD_PTR> topics;
  for (const auto& request : help.Requests()) topics.push_back(request.data);
  return topics;
}

// A module over real sector objects: each sector 0x8000 bytes from 0x00000000 with its parameter
// (protection area, -2 locks) and its marks.
class CAreaFlashMod : public CFakeFlashMod {
 public:
  // Public so that tests can set protection and selection marks on the real sectors and read them
  // back. The position in the vector is the sector number.
  std::vector<ComPtr<CoFlashSector>> sectors;
  // Sector i starts at i * 0x8000, with the same address passed twice to the range; three
  // parameters thus cover 0x00000000 to 0x00017FFF. Sectors are added to those already there, so
  // call it once for each object.
  void Make(const std::vector<LONG>& parameters) {
    for (size_t i = 0; i < parameters.size(); ++i) {
      ComPtr<CoFlashSector> sector;
      platform::CreateInstance(&sector);
      sector->SetParameter(parameters[i]);
      ComPtr<CoFlashRange> range;
      platform::CreateInstance(&range);
      const ULONG start = static_cast<ULONG>(i) * 0x8000;
      range->SetOnChip(0x8000, start, start);
      sector->AddRange(range.Get());
      sectors.push_back(sector);
    }
  }
  HRESULT get_NumOfSectors(LONG* count) override {
    *count = static_cast<LONG>(sectors.size());
    return S_OK;
  }
  HRESULT get_Sector(LONG index, IDispatch** sector) override {
    // E_INVALIDARG is the one result that CFlashModWrapper::Sector takes as the end, so a walk
    // over the sectors depends on this exact code for an index out of range.
    if (index < 0 || index >= static_cast<LONG>(sectors.size())) return E_INVALIDARG;
    return sectors[static_cast<size_t>(index)]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(sector));
  }
  // A copy of the marks in sector order, so that a test can compare the whole module at once and
  // also notice marks on sectors the dialog did not list.
  std::vector<bool> Selected() const {
    std::vector<bool> marks;
    for (const auto& s : sectors) marks.push_back(s->IsSelected() != FALSE);
    return marks;
  }
};

// Reads what the list control shows, not what the dialog holds, from the first row to the last.
// Column 0 is the item itself. Texts of more than 63 characters would be cut.
std::vector<std::string> ListColumn(HWND list, int subItem) {
  std::vector<std::string> texts;
  const int rows = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    char text[64] = {};
    LVITEM item{};
    item.iSubItem = subItem;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    texts.push_back(text);
  }
  return texts;
}

std::string SelectedLine(HWND list) {
  const LRESULT line = SendMessage(list, LB_GETCURSEL, 0, 0);
  // LB_GETCURSEL answers a negative number when no line is selected; that becomes an empty string
  // here. LB_GETTEXT takes no buffer size, so a line may have at most 255 characters.
  if (line < 0) return {};
  char text[256] = {};
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text));
  return text;
}

bool RowChecked(HWND list, int row) {
  // A list view keeps the check box as a state image number from bit 12 up: 1 is unticked, 2 is
  // ticked. 0x2000 gives 2 - 1 = 1, so true; 0x1000 gives 0, and a row without an image gives -1,
  // both false.
  return ((SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
}

// Joins a scripted module with real sectors to the wrapper the dialogs take. Each test calls Make
// itself, because the sector layout is part of what it checks.
class ModuleDialogTest : public ::testing::Test {
 protected:
  void Make(const std::vector<LONG>& parameters) {
    ASSERT_EQ(platform::CreateInstance(&fake_), S_OK);
    fake_->Make(parameters);
    // Attached without events; the dialogs are checked through the calls they make and the marks
    // they leave.
    module.Attach(fake_->GetUnknown(), FALSE);
  }
  // Declared before the wrapper, so the wrapper is destroyed first and lets go of the module while
  // this pointer still holds it.
  ComPtr<CAreaFlashMod> fake_;
  CFlashModWrapper module;
};

// ---- erase dialog ----

TEST_F(ModuleDialogTest, EraseDialogWithoutAnyEraseDisablesBothRadiosAndTheList) {
  Make({0, 0, 0});
  // Sector count and sectors come from the real objects; the abilities are scripted through the
  // out values.
  fake_->outs["get_IsReady"] = Variant(1);
  fake_->outs["get_CanEraseChip"] = Variant(0);
  fake_->outs["get_CanEraseSector"] = Variant(0);
  CEraseDlg dialog(module);
  // DoModal does not return until the dialog ends, so the steps have to be handed over beforehand.
  // Each responder must end its dialog, here with Cancel.
  ScopedResponder responder([&](Responder& r) {
    EXPECT_FALSE(r.Item(IDC_ERASE_WHOLE).IsEnabled());
    EXPECT_FALSE(r.Item(IDC_ERASE_SELECTED).IsEnabled());
    EXPECT_FALSE(r.Item(IDC_SECTOR_LIST).IsEnabled());
    EXPECT_FALSE(r.Item(IDC_SELECT_ALL).IsEnabled());
    EXPECT_EQ(HelpOnF1(r), std::vector<DWORD_PTR>{1400});
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(ModuleDialogTest, EraseDialogListsWritableSectorsAndStartMarksTheTickedOnes) {
  // Each sector stands for one rule. 0 and 5 are plain, 1 has software protection, 2 hardware
  // protection, 3 is locked by its parameter -2, and 4 is protected but unlocked. That leaves 0, 4
  // and 5 for the list.
  Make({0, 0, 0, -2, 0, 0});
  fake_->sectors[1]->SetSWProtected(TRUE);
  fake_->sectors[2]->SetHWProtected(TRUE);  // protected, not unlocked
  fake_->sectors[4]->SetHWProtected(TRUE);
  fake_->sectors[4]->SetUnlocked(TRUE);
  // Marked although it is not listed: after OK this mark has to be gone, or the job would also
  // take a sector the user never saw.
  fake_->sectors[3]->SetSelected(TRUE);
  fake_->outs["get_IsReady"] = Variant(1);
  fake_->outs["get_CanEraseChip"] = Variant(0);  // chip erase alone would not be enough for the list
  fake_->outs["get_CanEraseSector"] = Variant(1);
  CEraseDlg dialog(module);
  ScopedResponder responder([&](Responder& r) {
    HWND list = r.Item(IDC_SECTOR_LIST).Hwnd();
    EXPECT_EQ(ListColumn(list, 0), (std::vector<std::string>{"0", "4", "5"}));
    // Row 1 is sector 4, so it starts at 4 * 0x8000 = 0x20000 and ends one byte before sector 5,
    // at 0x27FFF.
    EXPECT_EQ(ListColumn(list, 1)[1], "0x00020000");
    EXPECT_EQ(ListColumn(list, 2)[1], "0x00027FFF");
    // The whole erase is the choice at the start even though chip erase is scripted as 0; the list
    // stays disabled until the other radio is chosen.
    EXPECT_TRUE(r.Item(IDC_ERASE_WHOLE).IsChecked());
    EXPECT_FALSE(r.Item(IDC_SECTOR_LIST).IsEnabled());
    r.Item(IDC_ERASE_SELECTED).Click();
    EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).IsEnabled());
    r.Item(IDC_SELECT_ALL).Click();
    EXPECT_EQ(r.Item(IDC_SELECT_ALL).Text(), "Unselect All");
    // The button moves the focus on to OK, so Enter then starts the erase instead of changing the
    // ticks back.
    EXPECT_TRUE(r.Item(IDOK).HasFocus());
    r.Item(IDC_SELECT_ALL).Click();
    EXPECT_EQ(r.Item(IDC_SELECT_ALL).Text(), "Select All");
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(RowChecked(list, row));
    // Rows and sector numbers differ: rows 1 and 2 are sectors 4 and 5, and those are the marks
    // expected after OK.
    EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(1));
    EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(2));
    r.Shot("erase");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(dialog.m_bEraseChip);
  EXPECT_EQ(fake_->Selected(), (std::vector<bool>{false, false, false, false, true, true}));
}

// ---- info dialog ----

TEST(FlashInfoDlgTest, ExternalModuleNotReadyShowsQuestionMarks) {
  CStdFlashMod module;
  CFlashInfoDlg dialog;
  // The module fills the dialog's members without a target and before the dialog is open, so the
  // texts can be checked without a window.
  module.FillInfo(dialog);
  EXPECT_EQ(dialog.m_strType, "?, 1x8 Bit Memory Chip");
  EXPECT_EQ(dialog.m_strLocation, "00000000h");
  EXPECT_EQ(dialog.m_strBurstSize, "?");
  EXPECT_EQ(dialog.m_strFillPattern, "?");
  EXPECT_EQ(dialog.m_strReadmePath, "");
  EXPECT_STREQ(CStdFlashMod::BusModeText(7), "2x16 Bit Memory Chips (8 bit mode)");
  // 9 gets the text that the unset module above shows behind its question mark.
  EXPECT_STREQ(CStdFlashMod::BusModeText(9), "1x8 Bit Memory Chip");
  ScopedResponder responder([&](Responder& r) {
    EXPECT_EQ(r.Item(IDC_INFO_BURST).Text(), "?");
    // The readme path is empty here, and that alone decides about the button.
    EXPECT_FALSE(r.Item(IDC_INFO_README_BUTTON).IsEnabled());
    EXPECT_EQ(HelpOnF1(r), std::vector<DWORD_PTR>{1800});
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

// The standard module's windows through the hooks korvan.so installs: without them there is no
// display (the sheet answers as cancelled, no dialog opens); with them the module's own dialog
// and sheet open over it.
TEST(StdFlashModWindowsTest, InfoDialogAndSetupSheetOnlyThroughTheHooks) {
  // The hooks are process-wide, so the earlier ones are kept and put back at the end; otherwise
  // the result of other tests would depend on the order they run in.
  const StdFlashModSetupHook setupBefore = SetStdFlashModSetupHook(nullptr);
  const StdFlashModInfoHook infoBefore = SetStdFlashModInfoHook(nullptr);
  CStdFlashMod module;
  // No responder is active during these two calls, so a window opened by mistake would have nobody
  // to close it.
  EXPECT_FALSE(module.ShowSetup(nullptr, FALSE));
  module.ShowInfo(nullptr);
  InstallKorvanDialogHooks();
  std::string burst;
  {
    // Kept in a block of its own, so that this responder is gone before the one for the sheet is
    // made.
    ScopedResponder responder([&](Responder& r) {
      burst = r.Item(IDC_INFO_BURST).Text();
      r.Item(IDOK).Click();
    });
    module.ShowInfo(nullptr);
  }
  EXPECT_EQ(burst, "?");
  int sheets = 0;
  {
    ScopedResponder responder([&](Responder& r) {
      ++sheets;
      r.Item(IDCANCEL).Click();
    });
    // A cancelled sheet and a missing hook give the same FALSE. The count of sheets below tells
    // the two apart.
    EXPECT_FALSE(module.ShowSetup(nullptr, FALSE));
  }
  EXPECT_EQ(sheets, 1);
  SetStdFlashModSetupHook(setupBefore);
  SetStdFlashModInfoHook(infoBefore);
  // InstallKorvanDialogHooks sets this hook as well. Its earlier value was not kept, so it is
  // simply cleared.
  SetSWProtDialogHook(nullptr);
}

TEST(FlashInfoDlgTest, ReadmeBesideTheDriverExpandsOnceWithBoundedLines) {
  TempDir dir;
  const std::string driver = dir.File("flashdrv.dat");
  std::ofstream(driver) << "x";
  // The driver exists but no text file does yet, so there is nothing to offer. The files are then
  // added one by one to show the order of the search.
  EXPECT_EQ(CFlashInfoDlg::FindReadme(driver), "");
  std::ofstream(dir.File("readme.txt")) << "folder readme\n";
  EXPECT_EQ(CFlashInfoDlg::FindReadme(driver), dir.File("readme.txt"));
  // Longer than one display line may be: 300 characters are split into 254 and 46.
  const std::string longLine(300, 'a');
  // The file mixes the cases the reader has to handle: a line ending in CR LF, an overlong one,
  // one of exactly 254 characters that must not leave an empty line behind, and a last line
  // without an end. Its name is the driver's own, which goes before readme.txt.
  std::ofstream(dir.File("flashdrv.txt")) << "first line\r\n" << longLine << "\n" << std::string(254, 'b') << "\nlast";
  CFlashInfoDlg dialog;
  dialog.m_strPath = driver;
  dialog.m_strReadmePath = CFlashInfoDlg::FindReadme(driver);
  ASSERT_EQ(dialog.m_strReadmePath, dir.File("flashdrv.txt"));
  std::string readme, after;
  int collapsed = 0, expanded = 0, again = 0;
  // The height of the whole window, because showing the readme makes the dialog itself larger.
  const auto height = [](HWND w) {
    RECT rect{};
    GetWindowRect(w, &rect);
    return static_cast<int>(rect.bottom - rect.top);
  };
  ScopedResponder responder([&](Responder& r) {
    collapsed = height(r.Dialog());
    EXPECT_TRUE(r.Item(IDC_INFO_README_BUTTON).IsEnabled());
    r.Item(IDC_INFO_README_BUTTON).Click();
    EXPECT_EQ(r.Item(IDC_INFO_README_BUTTON).Text(), "Readme <<");
    expanded = height(r.Dialog());
    readme = r.Item(IDC_INFO_README).Text();
    r.Shot("flash-info");
    r.Item(IDC_INFO_README_BUTTON).Click();
    EXPECT_EQ(r.Item(IDC_INFO_README_BUTTON).Text(), "Readme >>");
    again = height(r.Dialog());
    // Opened a second time: if the file were read again and added to the edit, the text would hold
    // its lines twice.
    r.Item(IDC_INFO_README_BUTTON).Click();
    after = r.Item(IDC_INFO_README).Text();
    r.Item(IDOK).Click();
  });
  dialog.DoModal();
  EXPECT_LT(collapsed, expanded);
  EXPECT_EQ(again, collapsed);
  // The text starts with the file's path, followed by dots and an empty line. Each line gets CR
  // LF, even the last one, which has no end in the file.
  const std::string expected = dir.File("flashdrv.txt") + "  ...\r\n\r\nfirst line\r\n" + std::string(254, 'a') +
                               "\r\n" + std::string(46, 'a') + "\r\n" + std::string(254, 'b') + "\r\nlast\r\n";
  // The edit may keep its lines with LF alone.
  auto plain = [](std::string text) {
    // Applied to both sides, so only the line breaks are made alike; the split of the long line is
    // still compared.
    std::erase(text, '\r');
    return text;
  };
  EXPECT_EQ(plain(readme), plain(expected));
  EXPECT_EQ(plain(after), plain(expected));  // loaded once
}

// ---- protection dialog ----

// An error sink that records what it is asked to show.
class CRecordingErrorSink : public platform::ObjectRoot, public IZEBErrorInfoSink, public DIZEBErrorInfoSink {
 public:
  BEGIN_COM_MAP(CRecordingErrorSink)
  COM_INTERFACE_ENTRY(IZEBErrorInfoSink)
  COM_INTERFACE_ENTRY(DIZEBErrorInfoSink)
  END_COM_MAP()
  std::vector<std::string> shown;
  int clears = 0;
  HRESULT PushErrorInfo(IErrorInfo*) override { return S_OK; }
  // The comma expression sets the out pointer to null before it answers S_FALSE, so a caller never
  // reads an old pointer. The other three getters do the same, which makes the sink look empty.
  HRESULT GetFirstErrorInfo(BOOL, IErrorInfo** info) override { return *info = nullptr, S_FALSE; }
  HRESULT GetNextErrorInfo(IErrorInfo** info) override { return *info = nullptr, S_FALSE; }
  HRESULT GetLastErrorInfo(BOOL, IErrorInfo** info) override { return *info = nullptr, S_FALSE; }
  HRESULT GetPrevErrorInfo(IErrorInfo** info) override { return *info = nullptr, S_FALSE; }
  HRESULT Clear() override { return ++clears, S_OK; }
  HRESULT GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  // The dialogs reach the sink through its interface methods, so the automation lookup can stay
  // without an implementation.
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT ShowMessages(LONGLONG, BSTR message, BSTR caption) override {
    // Text and caption are joined into one line for the comparison. Returning at once means that
    // no window waits for an answer.
    shown.push_back(platform::BstrToUtf8(message) + " | " + platform::BstrToUtf8(caption));
    return S_OK;
  }
};

// Adds the error sink that the protection dialog needs. sink_ is the recording object the tests
// read, sink the wrapper around it that the dialog gets.
class ProtectionDlgTest : public ModuleDialogTest {
 protected:
  void SetUp() override {
    // The areas of the simulated board's second description: 0, 0, 1, then 0 up to the end.
    Make({0, 0, 1, 0, 0, 0, 0, 0});
    ASSERT_EQ(platform::CreateInstance(&sink_), S_OK);
    ASSERT_TRUE(sink.Attach(sink_->GetUnknown()));
  }
  ComPtr<CRecordingErrorSink> sink_;
  CZEBErrorInfoSinkWrapper sink;
};

TEST_F(ProtectionDlgTest, AreaRowsAndInstallOverTheTickedArea) {
  // One protected sector is enough to have the whole row of its area ticked when the dialog opens.
  fake_->sectors[0]->SetHWProtected(TRUE);
  // 0 selects the button texts without BMI; the two removal tests script 1 and get the longer
  // ones.
  fake_->outs["get_InternalValue"] = Variant(int16_t{0});
  fake_->outs["get_ProtectionInstalled"] = Variant(0);
  // MB_YESNO is the value 4, a bit that the icon flags 0x10 and 0x30 do not contain, so the test
  // finds questions whatever icon they carry.
  platform::ScopedMessageBoxAnswer boxes(
      [](const platform::MessageBoxRequest& request) { return request.type & MB_YESNO ? IDYES : IDOK; });
  CProtectionDlg dialog(module, sink);
  ScopedResponder responder([&](Responder& r) {
    HWND list = r.Item(IDC_AREA_LIST).Hwnd();
    // Only neighbouring sectors with the same area share a row. 0, 0, 1, 0, 0, 0, 0, 0 thus gives
    // three rows, and area 0 appears twice.
    EXPECT_EQ(ListColumn(list, 0), (std::vector<std::string>{"0", "1", "0"}));
    EXPECT_EQ(ListColumn(list, 3), (std::vector<std::string>{"0 - 1", "2", "3 - 7"}));
    // Rows begin at sectors 0, 2 and 3: 2 * 0x8000 = 0x10000 and 3 * 0x8000 = 0x18000. The last
    // row ends with sector 7, at 8 * 0x8000 - 1 = 0x3FFFF.
    EXPECT_EQ(ListColumn(list, 1), (std::vector<std::string>{"0x00000000", "0x00010000", "0x00018000"}));
    EXPECT_EQ(ListColumn(list, 2), (std::vector<std::string>{"0x0000FFFF", "0x00017FFF", "0x0003FFFF"}));
    EXPECT_TRUE(RowChecked(list, 0));
    EXPECT_FALSE(r.Item(IDC_REMOVE_PROT).IsEnabled());
    EXPECT_EQ(r.Item(IDC_INSTALL_PROT).Text(), "Install new Protection");
    EXPECT_TRUE(r.Item(IDC_INSTALL_PROT).IsChecked());
    EXPECT_EQ(HelpOnF1(r), std::vector<DWORD_PTR>{1500});
    r.Shot("protection");
    EXPECT_TRUE(r.Item(IDC_AREA_LIST).ClickItemCheckBox(0));  // area 0 off
    // Row 1 covers sector 2 alone, so after OK that is the only mark; sector 0 loses its tick
    // although it is still protected.
    EXPECT_TRUE(r.Item(IDC_AREA_LIST).ClickItemCheckBox(1));
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(dialog.m_bDone);
  EXPECT_EQ(fake_->CallsOf("InstallProtection"), (std::vector<std::string>{"InstallProtection(0,1)"}));
  EXPECT_EQ(fake_->Selected(), (std::vector<bool>{false, false, true, false, false, false, false, false}));
  // The question comes before the operation and the result after it, so there are exactly two
  // boxes, in this order.
  ASSERT_EQ(boxes.Requests().size(), 2u);
  EXPECT_EQ(boxes.Requests()[0].text,
            "NOTE: Activating protection may prevent any further FLASH operation !\nDo you want to continue ?");
  EXPECT_EQ(boxes.Requests()[1].text,
            "Protection operation successful\nYou have to reset/reconnect the target to see changed protection "
            "settings");
  EXPECT_TRUE(boxes.Requests()[1].type & MB_ICONWARNING);
}

TEST_F(ProtectionDlgTest, RemovalThatFailsShowsBothMessagesAndNoKeepsTheDialog) {
  fake_->outs["get_InternalValue"] = Variant(int16_t{1});  // BMI supported
  fake_->outs["get_ProtectionInstalled"] = Variant(1);
  fake_->results["RemoveProtection"] = E_FAIL;
  // Captured by reference, so the steps below can change the answer from No to Yes while the same
  // dialog stays open.
  int answer = IDNO;
  platform::ScopedMessageBoxAnswer boxes(
      [&](const platform::MessageBoxRequest& request) { return request.type & MB_YESNO ? answer : IDOK; });
  CProtectionDlg dialog(module, sink);
  ScopedResponder responder([&](Responder& r) {
    EXPECT_EQ(r.Item(IDC_REMOVE_PROT).Text(), "Remove all Protection and BMI configuration");
    EXPECT_EQ(r.Item(IDC_INSTALL_PROT).Text(), "Change current Protection and BMI configuration");
    r.Item(IDC_REMOVE_PROT).Click();
    // Removal concerns the whole module, so the choice of areas and the global option no longer
    // apply.
    EXPECT_FALSE(r.Item(IDC_AREA_LIST).IsEnabled());
    EXPECT_FALSE(r.Item(IDC_GLOBAL_PROT).IsEnabled());
    r.Item(IDOK).Click();  // No
    EXPECT_TRUE(r.IsOpen());
    // The question has to be answered before the module is called; after No there must be no trace
    // of a call.
    EXPECT_TRUE(fake_->CallsOf("RemoveProtection").empty());
    answer = IDYES;
    // Changed behind the open dialog. The row stays unticked at first, which proves that the later
    // tick comes from reading the sectors again after the failed removal.
    fake_->sectors[2]->SetHWProtected(TRUE);
    EXPECT_FALSE(RowChecked(r.Item(IDC_AREA_LIST).Hwnd(), 1));
    r.Item(IDOK).Click();
    EXPECT_TRUE(r.IsOpen());
    EXPECT_TRUE(RowChecked(r.Item(IDC_AREA_LIST).Hwnd(), 1));  // the list filled again
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_FALSE(dialog.m_bDone);
  // Two clicks on OK but one call, as the first ended at the question.
  EXPECT_EQ(fake_->CallsOf("RemoveProtection").size(), 1u);
  EXPECT_EQ(sink_->shown, (std::vector<std::string>{"Remove protection failed ! | ZEB Korvan"}));
  // Cleared once although OK was pressed twice; the refused question did not touch the sink.
  EXPECT_EQ(sink_->clears, 1);
  // The question answered No, the question answered Yes, then the failure message.
  ASSERT_EQ(boxes.Requests().size(), 3u);
  EXPECT_EQ(boxes.Requests()[2].text, "Protection operation failed !");
  EXPECT_TRUE(boxes.Requests()[2].type & MB_ICONERROR);
}

TEST_F(ProtectionDlgTest, RemovalThatSucceedsTellsToReconnectAndClosesTheDialog) {
  fake_->outs["get_InternalValue"] = Variant(int16_t{1});  // BMI supported
  fake_->outs["get_ProtectionInstalled"] = Variant(1);
  platform::ScopedMessageBoxAnswer boxes(
      [](const platform::MessageBoxRequest& request) { return request.type & MB_YESNO ? IDYES : IDOK; });
  CProtectionDlg dialog(module, sink);
  ScopedResponder responder([&](Responder& r) {
    r.Item(IDC_REMOVE_PROT).Click();
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(dialog.m_bDone);
  // Which radio is chosen decides the job: one removal and no installation. With success nothing
  // goes to the error sink either.
  EXPECT_EQ(fake_->CallsOf("RemoveProtection").size(), 1u);
  EXPECT_TRUE(fake_->CallsOf("InstallProtection").empty());
  EXPECT_TRUE(sink_->shown.empty());
  ASSERT_EQ(boxes.Requests().size(), 2u);
  EXPECT_EQ(boxes.Requests()[1].text,
            "Protection operation successful\nYou have to reset/reconnect the target to see changed protection "
            "settings");
  EXPECT_TRUE(boxes.Requests()[1].type & MB_ICONWARNING);
}

// ---- software protection dialog ----

TEST_F(ModuleDialogTest, SoftwareProtectionOkWritesEveryRowAndCancelNothing) {
  Make({0, 0, 0});
  fake_->sectors[0]->SetSWProtected(TRUE);
  // Plain pointers without references of their own. fake_ holds the sectors for the whole test, so
  // they stay valid in both rounds.
  std::vector<CoFlashSector*> table{fake_->sectors[0].Get(), fake_->sectors[1].Get(), fake_->sectors[2].Get()};
  InstallKorvanDialogHooks();
  // Cancel comes first on purpose: it must leave the sectors as they were, and the round with OK
  // relies on finding sector 0 still protected.
  for (bool ok : {false, true}) {
    ScopedResponder responder([&](Responder& r) {
      HWND list = r.Item(IDC_SECTOR_LIST).Hwnd();
      EXPECT_EQ(ListColumn(list, 2)[2], "0x00017FFF");
      EXPECT_TRUE(RowChecked(list, 0));
      // The ticks of rows 0 and 2 are turned round, so OK has to write both directions, off for
      // sector 0 and on for sector 2.
      EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(0));
      EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(2));
      if (ok) r.Shot("sw-protection");
      r.Item(ok ? IDOK : IDCANCEL).Click();
    });
    EXPECT_EQ(ShowKorvanSWProtDialog(nullptr, table), ok ? TRUE : FALSE);
    // The dialog writes to the sectors directly, so the result is read from them and not from
    // recorded calls.
    EXPECT_EQ(fake_->sectors[0]->IsSWProtected(), ok ? FALSE : TRUE);
    EXPECT_EQ(fake_->sectors[2]->IsSWProtected(), ok ? TRUE : FALSE);
  }
  SetSWProtDialogHook(nullptr);
}

// ---- protection pages ----

// Runs a page alone in a sheet; respond drives it; the sheet's result.
INT_PTR RunPage(CPropertyPage& page, const std::function<void(Responder&)>& respond) {
  // The sheet gets a pointer to the caller's page. Both page and responder have to live until
  // DoModal returns, which they do here.
  CPropertySheet sheet("Setup");
  sheet.AddPage(&page);
  ScopedResponder responder(respond);
  return sheet.DoModal();
}

TEST(ProtPageTest, CheckShowsThePasswordFormsAndRefusesOthers) {
  struct Case {
    // The size is in bits and is shared out over the words: 64 over 2 gives 32 bits or eight hex
    // digits, 64 over 4 gives 16 bits or four.
    ULONG size, words;
    const char* text;
    const char* shown;  // null: refused with 37160
  };
  // With enough numbers between commas each fills a word and a fifth is dropped. Numbers between
  // blanks are bytes, low byte first: 1 2 becomes 0x0201, the rest 0. Three numbers for four words
  // count as plain text: '1' is 0x31 and ',' is 0x2C, so the first word is 0x2C31. Text is filled
  // up with blanks, 0x20, and quotes are left out. A byte above 0x7F is refused.
  const Case cases[] = {
      {64, 2, "1,2", "PW0=0x00000001, PW1=0x00000002"},
      {64, 4, "1,2,3,4,5", "PW0=0x0001, PW1=0x0002, PW2=0x0003, PW3=0x0004"},
      {64, 4, "1 2 3", "PW0=0x0201, PW1=0x0003, PW2=0x0000, PW3=0x0000"},
      {64, 4, "1,2,3", "PW0=0x2C31, PW1=0x2C32, PW2=0x2033, PW3=0x2020"},
      {64, 2, "\"", "PW0=0x20202020, PW1=0x20202020"},
      {64, 2, "\"ab\"", "PW0=0x20206261, PW1=0x20202020"},
      {64, 2, "a\x80", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CFlashModSettings settings;
    CProtPage page;
    // The page reads from and writes to this object through the pointer, so the settings must
    // outlive the sheet.
    page.m_pSettings = &settings;
    page.m_nPasswordSize = c.size;
    page.m_nPasswordParts = c.words;
    platform::ScopedMessageBoxAnswer boxes([](const platform::MessageBoxRequest&) { return IDOK; });
    std::string shown;
    RunPage(page, [&](Responder& r) {
      EXPECT_NE(r.Item(IDC_PASSWORD).Text(), "");  // the all-zero words of an empty password
      r.Item(IDC_PASSWORD).SetText(c.text);
      EXPECT_EQ(r.Item(IDC_PASSWORD_RESULT).Text(), "");  // emptied on every change
      r.Item(IDC_PASSWORD_CHECK).Click();
      shown = r.Item(IDC_PASSWORD_RESULT).Text();
      // OK checks the password again by itself; a format that Check refuses must not get into the
      // settings either.
      r.Item(IDOK).Click();
      if (!c.shown) {
        EXPECT_TRUE(r.IsOpen());  // the page keeps the sheet open
        // Without this the sheet would stay open and DoModal would not return.
        r.Item(IDCANCEL).Click();
      }
    });
    EXPECT_EQ(shown, c.shown ? c.shown : "");
    if (c.shown) {
      EXPECT_TRUE(boxes.Requests().empty());
      // The settings keep the text as it was typed, not the words worked out from it, so the same
      // form comes back the next time.
      EXPECT_EQ(settings.password, c.text);
    } else {
      // At least one and not exactly one, because both the Check button and OK may complain about
      // the same text.
      ASSERT_GE(boxes.Requests().size(), 1u);
      EXPECT_EQ(boxes.Requests()[0].text, "Invalid password format !");
      EXPECT_EQ(settings.password, "");
    }
  }
}

TEST(ProtPageTest, EmptyPasswordDropsSavePasswordAndNoPasswordDisablesItsControls) {
  CFlashModSettings settings;
  settings.password = "1,2";
  settings.savePassword = 1;
  CProtPage page;
  page.m_pSettings = &settings;
  page.m_nPasswordSize = 64;
  page.m_nPasswordParts = 2;
  EXPECT_EQ(RunPage(page,
                    [&](Responder& r) {
                      // The stored password is worked out when the page opens, without a click on
                      // Check.
                      EXPECT_EQ(r.Item(IDC_PASSWORD_RESULT).Text(), "PW0=0x00000001, PW1=0x00000002");
                      EXPECT_TRUE(r.Item(IDC_SAVE_PASSWORD).IsChecked());
                      // m_bBmi was left unset, so the BMI part is disabled while the password part
                      // works.
                      EXPECT_FALSE(r.Item(IDC_INSTALL_BMI).IsEnabled());
                      // The save box is still ticked and is not touched. OK must drop the flag all
                      // the same, since there is no password left to save.
                      r.Item(IDC_PASSWORD).SetText("");
                      r.Shot("prot-page");
                      r.Item(IDOK).Click();
                    }),
            IDOK);
  EXPECT_EQ(settings.password, "");
  EXPECT_EQ(settings.savePassword, 0);

  // Size and number of words keep their first values here, which the page takes as a module
  // without password protection.
  CProtPage none;
  none.m_pSettings = &settings;
  RunPage(none, [&](Responder& r) {
    for (int id : {IDC_PASSWORD_LABEL, IDC_PASSWORD, IDC_PASSWORD_RESULT, IDC_SAVE_PASSWORD, IDC_DISABLE_PROT})
      EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
    // Empty here, while a page with a password size shows the all-zero words for an empty
    // password.
    EXPECT_EQ(r.Item(IDC_PASSWORD).Text(), "");
    r.Item(IDCANCEL).Click();
  });
}

TEST(ProtPageTest, BmiFromTheTargetAndTheLimitsOfBothPages) {
  for (bool sarn : {false, true}) {
    SCOPED_TRACE(sarn ? "SarnA" : "standard");
    CFlashModSettings settings;
    // With no stored value the page takes the one read from the target, m_nTargetBmi, and finds
    // its entry in the list.
    settings.bmiCfg = CFlashModSettings::kNotSet;
    CProtPage standard;
    CSarnAProtPage sarnA;
    // The reference lets one body run both pages; what differs between them comes from the derived
    // class.
    CProtPage& page = sarn ? sarnA : standard;
    page.m_pSettings = &settings;
    page.m_bBmi = TRUE;
    page.m_nTargetBmi = sarn ? 0xF8C3 : 0x62;
    platform::ScopedMessageBoxAnswer boxes([](const platform::MessageBoxRequest&) { return IDOK; });
    const INT_PTR result = RunPage(page, [&](Responder& r) {
      EXPECT_TRUE(r.Item(IDC_INSTALL_BMI).IsChecked());
      EXPECT_EQ(r.Item(IDC_BMI_VALUE).Text(), sarn ? "0xF8C3" : "0x62");
      EXPECT_EQ(r.Item(IDC_BMI_LIST).Text(), sarn ? "User Mode (Debug) SWD0 (SWDIO=P0.14, SWDCLK=P0.15)"
                                                  : "JTAG (TCK=P2.9, TMS=P5.4, TDI=P5.2, TDO=P10.12)");
      EXPECT_FALSE(r.Item(IDC_BMI_VALUE).IsEnabled());  // a table entry is chosen
      EXPECT_EQ(r.Item(IDC_BMI_BLS).IsEnabled(), !sarn);
      EXPECT_FALSE(sarn && r.Item(IDC_BMI_BLS).IsChecked());
      r.Item(IDC_BMI_LIST).Select("User defined configuration");
      EXPECT_TRUE(r.Item(IDC_BMI_VALUE).IsEnabled());
      // This value separates the two pages: the standard page refuses 0x100 and keeps the sheet
      // open, the other one accepts and saves it.
      r.Item(IDC_BMI_VALUE).SetText("0x100");
      r.Item(IDOK).Click();
      if (!sarn) {
        EXPECT_TRUE(r.IsOpen());
        EXPECT_TRUE(r.Item(IDC_BMI_VALUE).HasFocus());
        r.Shot("prot-page-bmi");
        r.Item(IDC_BMI_LIST).Select("ASC Bootstrap Loader, no debug");
        // Choosing an entry of the table writes its value into the field and so replaces the
        // refused 0x100; no further message follows.
        EXPECT_EQ(r.Item(IDC_BMI_VALUE).Text(), "0x01");
        r.Item(IDC_INSTALL_BMI).Check(false);
        EXPECT_FALSE(r.Item(IDC_BMI_LIST).IsEnabled());
        // Ticked again before OK, so that the chosen value is saved; the list was only disabled in
        // between.
        r.Item(IDC_INSTALL_BMI).Check(true);
        r.Item(IDOK).Click();
      } else {
        r.Shot("sarna-prot-page");
      }
    });
    EXPECT_EQ(result, IDOK);
    if (sarn) {
      EXPECT_TRUE(boxes.Requests().empty());
      EXPECT_EQ(settings.bmiCfg, 0x100u);
      EXPECT_EQ(settings.bmiBls, 0);
    } else {
      // Exactly one message, from the refused value; the second OK went through.
      ASSERT_EQ(boxes.Requests().size(), 1u);
      EXPECT_EQ(boxes.Requests()[0].text, "Invalid BMI configuration !");
      EXPECT_EQ(settings.bmiCfg, 0x01u);
    }
  }
}

// ---- driver page and driver browser ----

TEST(DriverPageTest, FilterIndexByExtension) {
  // Only the end of the file name counts, in either case of letters. /d.dat/drv has its dot in the
  // folder, so it gets 3 like any other file, and so does an empty path.
  for (const auto& [path, index] : std::vector<std::pair<std::string, DWORD>>{{"/d/drv.dat", 1},
                                                                              {"/d/drv.DAT", 1},
                                                                              {"/d/drv.hex", 2},
                                                                              {"/d/drv.h86", 2},
                                                                              {"/d/drv.bin", 3},
                                                                              {"/d.dat/drv", 3},
                                                                              {"", 3}})
    EXPECT_EQ(CDriverPage::FilterIndexOf(path), index) << path;
}

TEST(DriverPageTest, SavesTheLibraryDefaultAndDefaultPlacementAndKeepsAnUnreadableAddress) {
  CFlashModSettings settings;
  settings.useExtDriverFile = 1;
  settings.driver = "/drivers/flash.hex";
  // Only the driver start is set; the buffer fields keep their unset values and are shown as
  // (default).
  settings.drvStart = 0x20000000;
  CDriverPage page;
  page.m_pSettings = &settings;
  platform::ScopedMessageBoxAnswer boxes([](const platform::MessageBoxRequest&) { return IDOK; });
  // Answers the file dialog with this path, so the Browse button works without a window of its
  // own.
  platform::ScopedFileAnswer files(std::vector<std::string>{"/drivers/other.dat"});
  EXPECT_EQ(RunPage(page,
                    [&](Responder& r) {
                      EXPECT_TRUE(r.Item(IDC_USE_DRIVER_FILE).IsChecked());
                      EXPECT_EQ(r.Item(IDC_DRV_FILE).Text(), "/drivers/flash.hex");
                      EXPECT_EQ(r.Item(IDC_DRV_START).Text(), "0x20000000");
                      EXPECT_EQ(r.Item(IDC_TRBUF_SIZE).Text(), "(default)");
                      EXPECT_FALSE(r.Item(IDC_DRV_BROWSE).IsEnabled());
                      EXPECT_FALSE(r.Item(IDC_TRY_READ_CFI).IsEnabled());
                      r.Item(IDC_DRV_FILE_BROWSE).Click();
                      EXPECT_EQ(r.Item(IDC_DRV_FILE).Text(), "/drivers/other.dat");
                      // Changes the source from the file to the library: the enabled buttons swap,
                      // and the file chosen just before no longer counts.
                      r.Item(IDC_USE_LIB_DRIVER).Click();
                      EXPECT_EQ(r.Item(IDC_DRV_TITLE).Text(), "(default)");
                      EXPECT_TRUE(r.Item(IDC_DRV_BROWSE).IsEnabled());
                      EXPECT_FALSE(r.Item(IDC_DRV_FILE_BROWSE).IsEnabled());
                      // The word for the default is read without regard to case, and is saved as
                      // 0xFFFFFFFF like a field that was never set.
                      r.Item(IDC_TRBUF_SIZE).SetText("(DEFAULT)");
                      r.Item(IDC_TRBUF_START).SetText("0x1000");
                      // Not a number and not the default word. The sheet has to stay open with the
                      // focus in this field, and nothing is guessed.
                      r.Item(IDC_DRV_START).SetText("zz");
                      r.Item(IDOK).Click();
                      EXPECT_TRUE(r.IsOpen());
                      EXPECT_TRUE(r.Item(IDC_DRV_START).HasFocus());
                      // Puts the default back into the field, which is then accepted in place of
                      // the unreadable text.
                      r.Item(IDC_DRV_START_DEF).Click();
                      r.Shot("driver-page");
                      r.Item(IDOK).Click();
                    }),
            IDOK);
  ASSERT_EQ(files.Requests().size(), 1u);
  // 2 comes from the file shown at that moment, flash.hex, and not from the file then chosen.
  EXPECT_EQ(files.Requests()[0].filterIndex, 2);
  EXPECT_EQ(files.Requests()[0].defaultExtension, "dat");
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].text, "Invalid driver start address !");
  EXPECT_EQ(settings.useExtDriverFile, 0);
  // The library's default driver is saved as an empty name; neither the old nor the newly chosen
  // path remains.
  EXPECT_EQ(settings.driver, "");
  // The start was 0x20000000 before; the Default button turned it into 0xFFFFFFFF, the value that
  // stands for no placement of its own.
  EXPECT_EQ(settings.drvStart, 0xFFFFFFFFu);
  EXPECT_EQ(settings.trBufStart, 0x1000u);
  EXPECT_EQ(settings.trBufSize, 0xFFFFFFFFu);
}

// The library is read through the registered storage handler.
class DrvLibDlgTest : public IniStorageHandlerTest {
 protected:
  void SetUp() override {
    // The base class comes first: it provides files_ and the registered handler that Open needs.
    IniStorageHandlerTest::SetUp();
    using sim::dat::Node;
    // Builds one driver entry. Its buffer start is 0xFFFFFFFF, so the dialog has to fill it in
    // from the server; the buffer size differs from entry to entry.
    const auto entry = [](const char* name, const char* title, uint32_t trBufSize) {
      return Node::Key(
          name, {Node::String("Title", title), Node::String("Version", "2.0"), Node::Long("DrvStart", 0x20000000),
                 Node::Long("TrBufStart", 0xFFFFFFFFu), Node::Long("TrBufSize", trBufSize), Node::Long("CRCCap", 1),
                 Node::String("Note", "simulated")});
    };
    // The nesting gives the dotted names used in the tests: Intern, CMSIM, FLASH, Def becomes
    // Intern.CMSIM.FLASH.Def. Def brings its own buffer size, 0x800, while Fast has none.
    const std::vector<Node> root = {
        Node::String("Signature", CDrvLibHandler::kSignature), Node::String("Version", "1.2"),
        Node::Key("Intern", {Node::Key("CMSIM", {Node::Key("FLASH", {entry("Def", "Default driver", 0x800),
                                                                     entry("Fast", "Fast driver", 0xFFFFFFFFu)})})})};
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the next line opens it.
    std::ofstream(files_.File("FlashDrv_KRV.dat"), std::ios::binary) << sim::dat::File(root);
    ASSERT_TRUE(library_.Open(files_.File("FlashDrv_KRV.dat").c_str()));
  }
  void TearDown() override {
    // Closed before the base class takes its part down, in the reverse order of SetUp.
    library_.Close();
    IniStorageHandlerTest::TearDown();
  }
  CDrvLibHandler library_;
};

TEST_F(DrvLibDlgTest, DetailsShowServerDefaultsAndDefaultSelectsTheDefaultEntry) {
  // The second round gives the server no size either, to show what is displayed when neither side
  // knows one.
  for (ULONG serverSize : {0x400u, 0xFFFFFFFFu}) {
    CDrvLibDlg dialog(library_);
    dialog.m_strMcuFamily = "CMSIM";
    dialog.m_strMcuType = "CMSIM";
    dialog.m_strMemDevName = "FLASH";
    dialog.m_strDefEntry = "Intern.CMSIM.FLASH.Def";
    dialog.m_strSelection = "Intern.CMSIM.FLASH.Fast";
    dialog.m_nDefTrBufStart = 0x20001000;
    dialog.m_nDefTrBufSize = serverSize;
    platform::ScopedMessageBoxAnswer boxes([](const platform::MessageBoxRequest&) { return IDOK; });
    ScopedResponder responder([&](Responder& r) {
      EXPECT_EQ(SelectedLine(r.Item(IDC_DRV_LIST).Hwnd()), "Fast driver");
      // Fast has no buffer size of its own, so the server's is shown: 0x400 in the first round,
      // the bare 0xFFFFFFFF in the second.
      EXPECT_EQ(r.Item(IDC_TRBUF_SIZE).Text(), serverSize == 0x400u ? "0x00000400" : "0xFFFFFFFF");
      EXPECT_EQ(r.Item(IDC_TRBUF_START).Text(), "0x20001000");
      // The entry's own start address, which needs nothing from the server.
      EXPECT_EQ(r.Item(IDC_DRV_START).Text(), "0x20000000");
      EXPECT_EQ(r.Item(IDC_DRV_CRC_CAP).Text(), "yes");
      EXPECT_EQ(r.Item(IDC_DRV_NOTE).Text(), "simulated");
      EXPECT_EQ(HelpOnF1(r), std::vector<DWORD_PTR>{3600});
      r.Shot("driver-browser");
      // -1 takes the selection away, a state in which OK has nothing to return and must refuse
      // with the message.
      SendMessage(r.Item(IDC_DRV_LIST).Hwnd(), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      r.Item(IDOK).Click();
      EXPECT_TRUE(r.IsOpen());
      // The hidden Default button, as the keyboard would press it.
      SendMessage(r.Dialog(), WM_COMMAND, MAKEWPARAM(IDC_DRV_DEFAULT, BN_CLICKED),
                  reinterpret_cast<LPARAM>(r.Item(IDC_DRV_DEFAULT).Hwnd()));
      EXPECT_EQ(SelectedLine(r.Item(IDC_DRV_LIST).Hwnd()), "Default driver");
      // Def has its own size, so 0x800 is shown in both rounds, whatever the server offers.
      EXPECT_EQ(r.Item(IDC_TRBUF_SIZE).Text(), "0x00000800");
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The selection is returned as the dotted name and not as the title in the list; it replaces
    // the Fast entry given at the start.
    EXPECT_EQ(dialog.m_strSelection, "Intern.CMSIM.FLASH.Def");
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "You have to select a FLASH Driver !");
  }
}

TEST_F(DrvLibDlgTest, AListingFailureEndsWithCancelAndTheMessage) {
  // This handler was never opened, so listing its entries fails; the opened library_ of the
  // fixture is not used.
  CDrvLibHandler closed;
  CDrvLibDlg dialog(closed);
  dialog.m_strMcuFamily = "CMSIM";
  dialog.m_strMcuType = "CMSIM";
  dialog.m_strMemDevName = "FLASH";
  platform::ScopedMessageBoxAnswer boxes([](const platform::MessageBoxRequest&) { return IDOK; });
  // Would press OK if the dialog stayed up. IDCANCEL below therefore comes from the dialog ending
  // itself.
  ScopedResponder responder([&](Responder& r) { r.Item(IDOK).Click(); });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].text, "Error reading FLASH Driver Library !");
}

}  // namespace
