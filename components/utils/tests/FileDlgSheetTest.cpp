// The configuration file dialog's sheet driven offscreen over a temporary folder of configuration
// files (descriptions in their "Main" sections, the additional filters in a filter.ini written by
// Python's configparser): pages, the filter box, descriptions, the hint, the folder box, the
// buttons reaching a recording event client, the tool tip, resizing and the page left last.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "components/utils/FileDlgSheet.h"
#include "components/utils/tests/HandlerFixture.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::ui::DialogItem;
using FileSheetDriver = platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

constexpr int kSheetFolder = 206, kSheetFilter = 301, kSheetDescriptions = 215, kSheetList = 208, kSheetDefault = 230,
              kSheetNew = 209, kSheetCopy = 210, kSheetEdit = 211, kSheetRemove = 212;

// An event client that records every event and answers with `refuse` (S_OK: done); New and
// Default set the out text to `created` when it is not empty.
class FileSheetClient : public platform::ObjectRoot, public platform::NoTypeInfo<IDispatch> {
 public:
  BEGIN_COM_MAP(FileSheetClient)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY_IID(DIID__DZEBFileDlgEvents, IDispatch)
  END_COM_MAP()
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    std::string line = std::to_string(id);
    for (UINT i = params->cArgs; i-- > 0;) {
      const VARIANT& v = params->rgvarg[i];
      if (v.vt == VT_BSTR) line += " " + platform::BstrToUtf8(v.bstrVal);
      if (v.vt == VT_I4) line += " " + std::to_string(v.lVal);
    }
    heard.push_back(line);
    if ((id == 2 || id == 6) && !created.empty())
      *params->rgvarg[0].pbstrVal = SysAllocString(platform::Utf8ToUtf16(created).c_str());
    if (refuse != S_OK) {
      result->vt = VT_ERROR;
      result->scode = refuse;
    }
    return S_OK;
  }
  std::vector<std::string> heard;
  std::string created;
  HRESULT refuse = S_OK;
};

std::vector<std::string> FileSheetItems(HWND list) {
  std::vector<std::string> items;
  const int count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[256] = {};
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

std::string FileSheetComboText(HWND combo) {
  const LRESULT selected = SendMessage(combo, CB_GETCURSEL, 0, 0);
  char text[512] = {};
  if (selected >= 0) SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text));
  return text;
}

krvutils::CFileDlgPage* FileSheetPageOf(FileSheetDriver& r) {
  return dynamic_cast<krvutils::CFileDlgPage*>(CWnd::FromHandlePermanent(GetParent(r.Item(kSheetList).Hwnd())));
}

// Lets the pages handle what they posted themselves (their refresh).
void FileSheetSettle(FileSheetDriver& r) {
  int turns = 0;
  r.WaitUntil([&] { return ++turns > 3; }, 2000);
}

class FileDlgSheetTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    folder_ = temp_.Path() + "/cfg/";
    std::filesystem::create_directories(folder_);
    Write("Alpha.cfg", "[Main]\nDescription=Alpha board\nDescription1=second line\nBoard=Eval1\n");
    Write("Beta.cfg", "[Main]\nDescription=Beta board\nBoard=Other\n");
    Write("notes.txt", "not listed");
    ASSERT_EQ(platform::CreateInstance(&dlg_), S_OK);
    dlg_->m_fileMask = "*.cfg";
    dlg_->m_iniFiles = 1;
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(folder_ + name) << text; }
  // One filter "Eval" (Board=Eval1) in the folder's filter.ini, none selected.
  bool WriteFilterFile() {
    const std::string write =
        "import configparser,sys\nc=configparser.ConfigParser()\nc.optionxform=str\n"
        "c['Main']={'SelectedFilter':'-1','FilterName0':'Eval','FilterRule0':'Board=Eval1'}\n"
        "c.write(open(sys.argv[1],'w'))\n";
    return CommandOutput("/usr/bin/python3 -c \"" + write + "\" " + folder_ + "filter.ini").empty();
  }
  LONG Run(const std::function<void(FileSheetDriver&)>& respond) {
    ScopedResponder responder(respond);
    LONG result = -1;
    EXPECT_EQ(dlg_->DoModal(0, &result), S_OK);
    EXPECT_EQ(responder.Calls(), 1);
    return result;
  }
  ComPtr<FileSheetClient> Client() {
    ComPtr<FileSheetClient> client;
    EXPECT_EQ(platform::CreateInstance(&client), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(platform::Advise(dlg_->GetUnknown(), client->GetUnknown(), DIID__DZEBFileDlgEvents, &cookie), S_OK);
    return client;
  }

  std::string folder_;
  ComPtr<krvutils::CoZEBFileDlg> dlg_;
};

TEST_F(FileDlgSheetTest, BrowsePageFiltersDescribesResizesAndADoubleClickChooses) {
  KRV_NEED_TOOL(HavePython(), "python3");
  ASSERT_TRUE(WriteFilterFile());
  dlg_->m_folders = {folder_};
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  const LONG result = Run([&](FileSheetDriver& r) {
    FileSheetSettle(r);
    EXPECT_EQ(r.Caption(), "Select File");
    EXPECT_EQ(SendMessage(r.Item(AFX_IDC_TAB_CONTROL).Hwnd(), TCM_GETITEMCOUNT, 0, 0), 1) << "no recently used page";
    EXPECT_FALSE(r.Item(IDHELP).IsVisible());
    EXPECT_FALSE(r.Item(ID_APPLY_NOW).Exists());
    EXPECT_EQ(GetWindowLong(r.Dialog(), GWL_STYLE) & WS_SYSMENU, 0);
    HWND list = r.Item(kSheetList).Hwnd();
    EXPECT_EQ(FileSheetItems(list), (std::vector<std::string>{"Alpha.cfg", "Beta.cfg"}));
    EXPECT_EQ(FileSheetComboText(r.Item(kSheetFolder).Hwnd()), folder_);
    EXPECT_EQ(FileSheetComboText(r.Item(kSheetFilter).Hwnd()), "(none)");
    r.Shot("file-dialog-browse");

    r.Item(kSheetFilter).Select("Eval");
    EXPECT_EQ(FileSheetItems(list), (std::vector<std::string>{"Alpha.cfg"}));
    r.Item(kSheetFilter).Select("(none)");
    r.Item(kSheetDescriptions).Click();
    EXPECT_EQ(FileSheetItems(list), (std::vector<std::string>{"Alpha board", "Beta board"}));
    EXPECT_EQ(dlg_->m_showDescriptions, 1);

    // The tip over an item: the file name with the full description below.
    const int height = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    krvutils::CFileDlgPage* page = FileSheetPageOf(r);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(platform::ui::MouseHover(list, POINT{10, height + height / 2}));
    ASSERT_TRUE(r.WaitUntil([&] { return platform::ui::ShownToolTip() != nullptr; }, 3000));
    EXPECT_EQ(platform::ui::ShownToolTip(), page->GetToolTip()->m_hWnd);
    EXPECT_EQ(DialogItem(platform::ui::ShownToolTip()).Text(), "Beta.cfg");
    EXPECT_EQ(page->GetToolTip()->GetDescription(), "Beta board");
    r.Shot("file-dialog-tooltip");

    // Taller by 90: the list takes it all.
    RECT before{}, sheet{};
    GetWindowRect(list, &before);
    GetWindowRect(r.Dialog(), &sheet);
    ASSERT_TRUE(platform::ui::ResizeWindow(r.Dialog(), sheet.right - sheet.left, sheet.bottom - sheet.top + 90));
    FileSheetSettle(r);
    RECT after{};
    GetWindowRect(list, &after);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 90);
    EXPECT_EQ(after.top, before.top);

    EXPECT_TRUE(r.Item(kSheetList).DoubleClickItem(0));
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dlg_->m_fileName, folder_ + "Alpha.cfg");
  EXPECT_EQ(dlg_->m_lastUsed, (std::vector<std::string>{folder_ + "Alpha.cfg"}));
  EXPECT_EQ(dlg_->m_browseMode, 1);
  EXPECT_TRUE(boxes.Requests().empty()) << "a folder with files shows no hint";
}

TEST_F(FileDlgSheetTest, PagesHintOnceFoldersAndThePageLeftLast) {
  const std::string empty = temp_.Path() + "/empty/", other = temp_.Path() + "/other/";
  std::filesystem::create_directories(empty);
  std::filesystem::create_directories(other);
  std::ofstream(other + "Gamma.cfg") << "[Main]\nDescription=Gamma\n";
  dlg_->m_folders = {empty, temp_.Path() + "/gone\\", folder_};
  dlg_->m_lastUsed = {folder_ + "Beta.cfg", temp_.Path() + "/missing.cfg"};
  dlg_->m_browseMode = 0;
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  LONG result = Run([&](FileSheetDriver& r) {
    FileSheetSettle(r);
    HWND tab = r.Item(AFX_IDC_TAB_CONTROL).Hwnd();
    EXPECT_EQ(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    // The recently used page leaves the missing file out; Copy follows AllowCopy there.
    EXPECT_EQ(FileSheetItems(r.Item(kSheetList).Hwnd()), (std::vector<std::string>{folder_ + "Beta.cfg"}));
    EXPECT_FALSE(r.Item(kSheetCopy).IsEnabled());
    r.Shot("file-dialog-last-used");
    // The browse page opens on the first folder, which is empty: the hint, once across switches.
    ASSERT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1));
    FileSheetSettle(r);
    EXPECT_EQ(FileSheetComboText(r.Item(kSheetFolder).Hwnd()), empty);
    EXPECT_EQ(boxes.Requests().size(), 1u);
    // OK without a file: refused with the error box, the sheet stays.
    r.Item(IDOK).Click();
    FileSheetSettle(r);
    EXPECT_TRUE(r.IsOpen());
    ASSERT_EQ(boxes.Requests().size(), 2u);
    EXPECT_EQ(boxes.Requests()[1].text, "Invalid file selection !");
    EXPECT_EQ(boxes.Requests()[1].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    ASSERT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(0));
    FileSheetSettle(r);
    ASSERT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1));
    FileSheetSettle(r);
    EXPECT_EQ(FileSheetComboText(r.Item(kSheetFolder).Hwnd()), empty);
    EXPECT_EQ(SendMessage(r.Item(kSheetFolder).Hwnd(), CB_GETCOUNT, 0, 0), 2) << "the gone folder is not offered";
    // With AllowCopy 0 a selected file still enables Copy on the browse page.
    r.Item(kSheetFolder).Select(folder_);
    EXPECT_EQ(FileSheetItems(r.Item(kSheetList).Hwnd()), (std::vector<std::string>{"Alpha.cfg", "Beta.cfg"}));
    EXPECT_FALSE(r.Item(kSheetCopy).IsEnabled());
    r.Item(kSheetList).Select("Beta.cfg");
    EXPECT_TRUE(r.Item(kSheetCopy).IsEnabled());
    r.Key(VK_ESCAPE);
  });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(boxes.Requests().size(), 2u) << "the hint once, the refused OK";
  EXPECT_EQ(boxes.Requests()[0].caption, "Hint");
  EXPECT_EQ(boxes.Requests()[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_NE(boxes.Requests()[0].text.find("files.\nPress 'New'"), std::string::npos);
  // The lists as the pages were left, though the sheet was cancelled: the current folder first,
  // the gone folder and the missing file dropped.
  EXPECT_EQ(dlg_->m_folders, (std::vector<std::string>{empty, folder_}));
  EXPECT_EQ(dlg_->m_lastUsed, (std::vector<std::string>{folder_ + "Beta.cfg"}));
  EXPECT_EQ(dlg_->m_browseMode, 1);

  // A file in another folder opens the browse page there, and the folder joins the box; Cancel
  // on the recently used page makes that the next start page.
  dlg_->m_fileName = other + "Gamma.cfg";
  result = Run([&](FileSheetDriver& r) {
    FileSheetSettle(r);
    EXPECT_EQ(FileSheetComboText(r.Item(kSheetFolder).Hwnd()), other);
    EXPECT_EQ(SendMessage(r.Item(kSheetFolder).Hwnd(), CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(FileSheetItems(r.Item(kSheetList).Hwnd()), (std::vector<std::string>{"Gamma.cfg"}));
    ASSERT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(0));
    FileSheetSettle(r);
    r.Key(VK_ESCAPE);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dlg_->m_browseMode, 0);
}

TEST_F(FileDlgSheetTest, ButtonsReachTheClientAndARefusalChangesNothing) {
  dlg_->m_folders = {folder_};
  dlg_->m_allowNew = 1;
  dlg_->m_copyTitle = "Copy configuration";
  dlg_->m_copyFilter = "Configurations (*.cfg)|*.cfg||";
  dlg_->m_copyDefExt = "cfg";
  ComPtr<FileSheetClient> client = Client();
  dlg_->m_helpButton = 1;
  const std::string copy = folder_ + "Copy.cfg", other = temp_.Path() + "/other";
  std::filesystem::create_directories(other);
  std::ofstream(other + "/Gamma.cfg") << "[Main]\n";
  platform::ScopedFileAnswer saveAs([&](const platform::FileRequest& request) {
    platform::FileAnswer answer;
    answer.paths = {request.kind == platform::FileRequest::kFolder ? other : copy};
    return answer;
  });
  platform::ScopedMessageBoxAnswer boxes(IDYES);
  const LONG result = Run([&](FileSheetDriver& r) {
    FileSheetSettle(r);
    HWND list = r.Item(kSheetList).Hwnd();
    // Refused: nothing moves.
    client->refuse = E_ABORT;
    r.Item(kSheetList).Select("Beta.cfg");
    for (int button : {kSheetDefault, kSheetNew, kSheetEdit, kSheetRemove}) r.Item(button).Click();
    FileSheetSettle(r);
    EXPECT_EQ(dlg_->m_fileName, "");
    EXPECT_EQ(FileSheetItems(list).size(), 2u);
    EXPECT_EQ(client->heard.size(), 4u);
    client->heard.clear();
    client->refuse = S_OK;

    // Done: New names the file it made, which the list then selects.
    Write("New.cfg", "[Main]\nDescription=New\n");
    client->created = folder_ + "New.cfg";
    r.Item(kSheetNew).Click();
    FileSheetSettle(r);
    EXPECT_EQ(dlg_->m_fileName, folder_ + "New.cfg");
    std::string selected;
    ASSERT_TRUE(FileSheetPageOf(r)->GetSelectedFile(selected));
    EXPECT_EQ(selected, folder_ + "New.cfg");
    std::ofstream(copy) << "[Main]\n";
    r.Item(kSheetCopy).Click();
    r.Item(kSheetEdit).Click();
    // Remove keeps the current folder though FileName lies elsewhere.
    dlg_->m_fileName = temp_.Path() + "/elsewhere/X.cfg";
    r.Item(kSheetList).Select("Beta.cfg");
    r.Item(kSheetRemove).Click();
    FileSheetSettle(r);
    EXPECT_EQ(FileSheetComboText(r.Item(kSheetFolder).Hwnd()), folder_);
    client->created.clear();
    r.Item(kSheetDefault).Click();
    FileSheetSettle(r);
    EXPECT_EQ(dlg_->m_fileName, folder_) << "no file named: the folder";
    // The folder browser: the chosen folder becomes the current one and joins the box.
    r.Item(207).Click();
    FileSheetSettle(r);
    EXPECT_EQ(FileSheetComboText(r.Item(kSheetFolder).Hwnd()), other + "/");
    EXPECT_EQ(FileSheetItems(r.Item(kSheetList).Hwnd()), (std::vector<std::string>{"Gamma.cfg"}));
    r.Item(IDHELP).Click();
    r.Key(VK_ESCAPE);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(client->heard, (std::vector<std::string>{"2 " + folder_, "3 " + copy + " " + folder_ + "New.cfg",
                                                     "4 " + copy, "5 " + folder_ + "Beta.cfg", "6 " + folder_, "1 1"}));
  ASSERT_EQ(saveAs.Requests().size(), 2u);
  EXPECT_EQ(saveAs.Requests()[1].title, "Select folder to browse");
  EXPECT_EQ(saveAs.Requests()[1].initialFolder, folder_) << "the folder box's selection";
  EXPECT_EQ(saveAs.Requests()[0].title, "Copy configuration");
  EXPECT_EQ(saveAs.Requests()[0].flags & 0x806, 0x806u);
  EXPECT_EQ(saveAs.Requests()[0].initialFolder, folder_);
  ASSERT_EQ(boxes.Requests().size(), 2u);
  EXPECT_EQ(boxes.Requests()[1].text, "Are you sure you want to remove the file from disk ?");
  EXPECT_EQ(boxes.Requests()[1].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
}

}  // namespace
