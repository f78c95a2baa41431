// The list view export: a report list of a test dialog written through the utility component's
// storage file dialog (handed out by a fake of the host's factory) and read back by xmllint.
#include "framework/controls/ZEBListCtrlViewExport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/controls/tests/res/resource.h"
#include "interfaces/ZEBDialogs.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/Bstr.h"
#include "platform/com/Object.h"
#include "platform/core/Text.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ComPtr;

// The host's factory: the utility component's storage file dialog object.
class ExportStgFactory : public platform::ObjectRoot, public IZEBLocalSettingsStorageFactory {
 public:
  BEGIN_COM_MAP(ExportStgFactory)
  COM_INTERFACE_ENTRY(IZEBLocalSettingsStorageFactory)
  END_COM_MAP()

  HRESULT CreateLocalSettingsStorage(BSTR, BSTR, IUnknown** object) override {
    *object = ZEBWrapper::CreateUtilityObject("ZEB.LocalStgFileCreator.4.5");
    // A failed creation leaves a null pointer, which is reported as an error so that S_OK always
    // comes with an object.
    return *object != nullptr ? S_OK : E_FAIL;
  }
};

const tagLocalStgFileDialogFilterEntryLPSZ kExportTypes[] = {{ZEBStorageXml, "XML files"}};
const tagLocalStgFileDialogStructLPSZ kExportDialog{"Export", "List", nullptr, 0, 1, kExportTypes};

// The fixture holds a shown dialog whose list has three columns and five rows, the factory handed
// to the exporter, and a directory for the files written.
class ListViewExport : public RegisteredComponents {
 protected:
  void SetUp() override {
    // The utility component is registered first, because the factory creates its object by name
    // when a test opens the dialog.
    Register(KRV_BIN_DIR "/krvutils.so");
    ASSERT_EQ(platform::CreateInstance(&factory_), S_OK);
    ASSERT_TRUE(dialog_.Create(IDD_LVX));
    dialog_.ShowWindow(SW_SHOW);
    ASSERT_TRUE(list_.SubclassDlgItem(IDC_LVX_LIST, &dialog_));
    const char* columns[] = {"Register", "Value", "Bits"};
    for (int c = 0; c < 3; ++c) list_.InsertColumn(c, columns[c], LVCFMT_LEFT, 60);
    // The texts follow from the row number, so the file can be checked by calculation: row 3 holds
    // "R3", 3 * 0x11 as "0x00000033", and "32" because 3 is odd.
    for (int r = 0; r < 5; ++r) {
      list_.InsertItem(r, ("R" + std::to_string(r)).c_str());
      list_.SetItemText(r, 1, platform::Format("0x%08X", r * 0x11).c_str());
      list_.SetItemText(r, 2, r % 2 ? "32" : "16");
    }
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no window to destroy.
    if (IsWindow(dialog_.m_hWnd)) dialog_.DestroyWindow();
  }
  // The error output is merged into the result, so a failing xmllint shows its message in the
  // comparison. The path is put in single quotes for the shell and must not contain any itself.
  static std::string Xpath(const std::string& file, const std::string& path) {
    return CommandOutput("xmllint --xpath '" + path + "' " + file + " 2>&1");
  }

  ComPtr<ExportStgFactory> factory_;
  CDialog dialog_{IDD_LVX};
  CListCtrl list_;
  TempDir files_;
};

TEST_F(ListViewExport, WritesTheListAndSavesOnClose) {
  const std::string path = files_.File("registers.xml");
  {
    CZEBListCtrlViewExportDlg exporter(factory_.Get(), kExportDialog);
    ASSERT_TRUE(exporter.IsValid());
    // Nothing without a storage: no row, no value.
    EXPECT_FALSE(exporter.NewRow());
    EXPECT_FALSE(exporter.WriteValue("x", 0));
    // GetColumn writes each heading into this buffer through column.pszText, and cchTextMax bounds
    // what it writes.
    char name[64];
    LVCOLUMN column{};
    column.mask = LVCF_TEXT;
    column.pszText = name;
    column.cchTextMax = sizeof(name);
    int columns = 0;
    // The loop ends when GetColumn fails for the first index without a column, which leaves the
    // number of columns in the counter. The headings have to be added before the first row, and
    // they become the element names that the XPath checks look for.
    for (; list_.GetColumn(columns, &column); ++columns) ASSERT_TRUE(exporter.AddColHeaderName(name));
    ASSERT_EQ(columns, 3);
    // The answer has to be in place before the dialog is opened, as it supplies the path that a
    // user would pick.
    platform::ScopedFileAnswer answer({path});
    ASSERT_TRUE(exporter.OpenSaveDialog(&dialog_));
    ASSERT_TRUE(exporter.IsStorageOpened());
    for (int r = 0; r < list_.GetItemCount(); ++r) {
      ASSERT_TRUE(exporter.NewRow());
      for (int c = 0; c < 3; ++c) {
        const std::string text = list_.GetItemText(r, c);
        // The value column as wide text.
        const BOOL written =
            c == 1 ? exporter.WriteValue(platform::Utf8ToUtf16(text).c_str(), c) : exporter.WriteValue(text.c_str(), c);
        EXPECT_TRUE(written);
      }
      EXPECT_FALSE(exporter.WriteValue("out", 3));  // the column count itself
      EXPECT_FALSE(exporter.WriteValue("out", -1));
    }
    // Once rows have been written the set of columns is closed.
    EXPECT_FALSE(exporter.AddColHeaderName("Late"));
    platform::ui::ShotWindow(dialog_, "list_view_export");
    // With an export under way this ends it and closes the storage as well; the next test shows
    // the case without one.
    exporter.CloseCurrentObj();
    EXPECT_FALSE(exporter.IsStorageOpened());
  }
  // The tool is asked for only here, so the checks on the exporter itself do not depend on it.
  KRV_NEED_TOOL(HaveXmllint(), "xmllint (libxml2-utils)");
  EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
  EXPECT_EQ(Xpath(path, "count(//List_View/ViewItem)"), "5\n") << CommandOutput("cat " + path);
  // XPath counts from 1, so ViewItem[4] is row 3 and ViewItem[5] is row 4, whose even number gives
  // "16".
  EXPECT_EQ(Xpath(path, "string(//List_View/ViewItem[4]/Register)"), "R3\n");
  EXPECT_EQ(Xpath(path, "string(//List_View/ViewItem[4]/Value)"), "0x00000033\n");
  EXPECT_EQ(Xpath(path, "string(//List_View/ViewItem[5]/Bits)"), "16\n");
}

TEST_F(ListViewExport, NoRowsNoSaveAndDefaultColumns) {
  const std::string path = files_.File("empty.xml");
  {
    CZEBListCtrlViewExportDlg exporter(factory_.Get(), kExportDialog);
    platform::ScopedFileAnswer answer({path});
    ASSERT_TRUE(exporter.OpenSaveDialog(nullptr));
    EXPECT_FALSE(exporter.NewRow());  // no column names
    EXPECT_TRUE(exporter.AddColHeaderName("Name"));
    exporter.CloseCurrentObj();  // no export object: the names go, the storage stays
    // The heading "Name" was dropped by the close, so a row is refused again for want of columns.
    EXPECT_FALSE(exporter.NewRow());
  }
  // A plain condition is used here so that the part on default columns below still runs when the
  // tool is not there.
  if (krvtest::UseTool(HaveXmllint(), "xmllint (libxml2-utils)")) {
    EXPECT_EQ(Xpath(path, "count(//List_View)"), "0\n") << CommandOutput("cat " + path);
  }

  // Without column names the table has "Name" and "Value".
  CXMLStorageWrapper storage;
  CZEBLocalStgFileDialogWrapper files(factory_.Get(), kExportDialog);
  const std::string defaults = files_.File("defaults.xml");
  ASSERT_TRUE(files.CreateObject(defaults.c_str(), ZEBStorageXml, TRUE, FALSE, storage));
  {
    CZEBListCtrlViewExport table(storage);
    // -1 stands for no row yet; the first WriteValue makes one, and the value for column 1 then
    // goes into the same row, so the entry count stays 1.
    EXPECT_EQ(table.GetCurrentRow(), -1);
    EXPECT_TRUE(table.WriteValue("PC", 0));  // adds the first row
    EXPECT_TRUE(table.WriteValue("0x100", 1));
    EXPECT_FALSE(table.WriteValue("x", 2));
    EXPECT_EQ(table.GetEntryCount(), 1);
  }
  // The table is already gone at this point, and the storage is saved and closed before xmllint
  // reads the file.
  storage.FullSave();
  storage.Close();
  KRV_NEED_TOOL(HaveXmllint(), "xmllint (libxml2-utils)");
  EXPECT_EQ(Xpath(defaults, "string(//List_View/ViewItem/Name)"), "PC\n") << CommandOutput("cat " + defaults);
  EXPECT_EQ(Xpath(defaults, "string(//List_View/ViewItem/Value)"), "0x100\n");
}

}  // namespace
