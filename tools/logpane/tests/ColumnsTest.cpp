// The columns of the log view: cell texts, the table's store and load under a settings node,
// and the setup dialog worked through the dialog layer's responder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/OutsideTool.h"
#include "tools/logpane/ColumnInfo.h"
#include "tools/logpane/res/resource.h"
#include "tools/logpane/tests/LogpaneFixture.h"

namespace {

using platform::ComPtr;

// Checks the column table twice over: directly, through formatting, hit testing, storing and
// loading, and then inside a live control whose setup dialog edits the same columns. The direct
// tests need no window, while those that call RunSetup must call OpenWindow first, because the
// dialog is reached through the control created there. Settings flow from a table into keys below
// a given node and back again. One test follows them into a compound file that a separate process
// reads.
class ColumnsTest : public LogpaneFixture {
 protected:
  // The setup dialog through the control's interface; `respond` works its page, then OK.
  BOOL RunSetup(const std::function<void(platform::ui::Responder&)>& respond) {
    ComPtr<IZEBSetupDialog> setup;
    EXPECT_EQ(control_.GetControlUnknown()->QueryInterface(IID_PPV_ARGS(&setup)), S_OK);
    // The responder has to exist before ShowSetupDialog is called, since that call returns only
    // when the dialog has closed. OK is clicked after `respond`, so the page edits are in place
    // when the dialog is accepted.
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      EXPECT_EQ(r.Caption(), "Command and Log Window Setup");
      respond(r);
      r.Item(IDOK).Click();
    });
    BOOL accepted = FALSE;
    const HRESULT hr = setup->ShowSetupDialog(host_.m_hWnd, &accepted);
    // The return value and the out parameter must agree: S_OK goes with an accepted dialog,
    // S_FALSE with one that was not.
    EXPECT_EQ(hr, accepted ? S_OK : S_FALSE);
    return accepted;
  }
};

TEST(LogpaneColumns, CellTextsOfTheFiveColumns) {
  CColumnTable table;
  table.Rebuild();
  ZEBLogEntry entry{};
  entry.kind = 3;
  entry.text = "the text";
  entry.source = "the source";
  SYSTEMTIME local{};
  local.wHour = 7;
  local.wMinute = 5;
  local.wSecond = 9;
  local.wMilliseconds = 42;
  std::string cells[5];
  // The index column prints the number passed in, not a field of the entry. The time is padded to
  // a fixed shape, so 7, 5, 9 and 42 become 07:05:09.042.
  for (int i = 0; i < 5; ++i) table.VisibleAt(i)->Format(entry, 1234, local, cells[i]);
  EXPECT_EQ(cells[0], "1234");
  EXPECT_EQ(cells[1], "User");
  EXPECT_EQ(cells[2], "07:05:09.042");
  EXPECT_EQ(cells[3], "the source");
  EXPECT_EQ(cells[4], "the text");
  entry.kind = 7;
  // The cell still holds "User" from the loop, so an empty result shows that Format clears the
  // string for a kind without a name.
  table.VisibleAt(1)->Format(entry, 0, local, cells[1]);
  EXPECT_EQ(cells[1], "");
  // Hit test over the default widths 50, 100, 100, 150, 1000.
  EXPECT_EQ(table.HitTest(50), 0);
  // A column's right edge belongs to it. The widths add up to edges at 50, 150, 250, 400 and 1400,
  // so 50 is still column 0 and 51 is column 1, 400 is column 3 and 401 is column 4, and 1401 lies
  // beyond them all.
  EXPECT_EQ(table.HitTest(51), 1);
  EXPECT_EQ(table.HitTest(400), 3);
  EXPECT_EQ(table.HitTest(401), 4);
  EXPECT_EQ(table.HitTest(1401), -1);
}

TEST_F(ColumnsTest, StoredUnderTheirKeysAndAMissingKeyLeavesItsColumn) {
  const std::string path = dir_ + "/columns.xml";
  CZEBStorageHandlerWrapper handler;
  ASSERT_TRUE(handler.Create());
  CZEBStorageWrapper root;
  ASSERT_TRUE(handler.CreateFile(ZEBStorageXml, path.c_str(), root));
  CColumnTable stored;
  // Both changes differ from the defaults (width 150, visible), so finding them again cannot be
  // the work of a fresh table.
  stored.At(3)->m_width = 77;
  stored.At(4)->m_visible = FALSE;
  stored.Store(root);
  CZEBStorageWrapper src;
  ASSERT_TRUE(root.OpenKey("Src", FALSE, src));
  EXPECT_EQ(src.ReadLong("Width", 0), 77u);
  EXPECT_TRUE(root.RemoveKey("Msg"));

  CColumnTable loaded;
  // The target is set apart from the stored state before loading. Column 0 must turn visible again
  // because its key says so, while column 4 must keep its width of 5 because its key is gone.
  loaded.At(4)->m_width = 5;
  loaded.At(0)->m_visible = FALSE;
  loaded.Load(root);
  EXPECT_EQ(loaded.At(3)->m_width, 77);
  EXPECT_TRUE(loaded.At(0)->m_visible);
  EXPECT_EQ(loaded.At(4)->m_width, 5);  // no "Msg": unchanged
  // The stored table had this column hidden, so staying visible shows that nothing of the removed
  // key came through.
  EXPECT_TRUE(loaded.At(4)->m_visible);
}

TEST_F(ColumnsTest, SettingsGoIntoTheHostsCompoundStorageUnderLogWin) {
  OpenWindow();
  const std::string path = dir_ + "/workspace.stg";
  ComPtr<IStorage> storage;
  ASSERT_EQ(StgCreateDocfile(platform::Utf8ToUtf16(path).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                             0, &storage),
            S_OK);
  ComPtr<IUnknown> server;
  ASSERT_EQ(utils_->QueryInterface(IID_PPV_ARGS(&server)), S_OK);
  EXPECT_EQ(viewSrv_->Init(server.Get(), storage.Get()), S_FALSE);
  EXPECT_EQ(viewSrv_->StoreSettings(), S_OK);
  viewSrv_->Cleanup();
  ASSERT_EQ(storage->Commit(0), S_OK);
  // The file was opened for exclusive use, so the last reference here must go before another
  // process can read it.
  storage = nullptr;
  KRV_NEED_TOOL(std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") == 0, "olefile (python3-olefile)");
  // The script joins each storage path with slashes and exits with 0 only if both keys are found
  // below LogWin. Otherwise it prints the names it saw and exits with 1, as print returns None and
  // `or 1` supplies the code.
  const std::string script =
      "/usr/bin/python3 -c \"import olefile,sys; f=olefile.OleFileIO(sys.argv[1]); "
      "names=['/'.join(e) for e in f.listdir(streams=True, storages=True)]; "
      "sys.exit(0 if any('LogWin/Src' in n for n in names) and any('LogWin/Msg' in n for n in names) "
      "else (print(names) or 1))\" " +
      path;
  EXPECT_EQ(std::system(script.c_str()), 0);
}

TEST_F(ColumnsTest, AllBoxesClearedGiveNoColumnsAndDefaultsRestoreTheWidths) {
  OpenWindow();
  Log(2, "s", "one");
  Log(2, "s", "two");
  ASSERT_TRUE(PumpUntil([&] { return Rows() == 2; }));
  EXPECT_TRUE(RunSetup([](platform::ui::Responder& r) {
    for (int id : {IDC_COL_INDEX, IDC_COL_TYPE, IDC_COL_TIME, IDC_COL_SRC, IDC_COL_MSG}) {
      EXPECT_TRUE(r.Item(id).IsChecked()) << id;
      r.Item(id).Check(false);
    }
  }));
  Pump();
  EXPECT_EQ(Columns(), 0);
  // The row count does not depend on the columns: two entries stay in the list although no cell
  // can be shown.
  EXPECT_EQ(Rows(), 2);

  // A width the user dragged, read back at the next right click, is undone by Defaults.
  EXPECT_TRUE(RunSetup([](platform::ui::Responder& r) { r.Item(IDC_COL_INDEX).Check(true); }));
  Pump();
  // This changes the list control only. The column table learns of the 80 at the right click that
  // follows, which is why a menu is opened and dismissed before the next setup.
  SendMessage(view_, LVM_SETCOLUMNWIDTH, 0, 80);
  {
    platform::ui::ScopedMenuAnswer dismiss(0u);
    ASSERT_TRUE(platform::ui::UserClick(view_, POINT{10, 40}, true));
    Pump();
    EXPECT_EQ(dismiss.Calls(), 1);
  }
  EXPECT_TRUE(RunSetup([](platform::ui::Responder& r) {
    EXPECT_TRUE(r.Item(IDC_COL_INDEX).IsChecked());
    EXPECT_FALSE(r.Item(IDC_COL_MSG).IsChecked());
    // Defaults ticks the boxes on the page at once, before OK is clicked.
    r.Item(IDC_COL_DEFAULTS).Click();
    EXPECT_TRUE(r.Item(IDC_COL_MSG).IsChecked());
    r.Shot("logpane-setup");
  }));
  Pump();
  ASSERT_EQ(Columns(), 5);
  // The time column's default is as wide as "00:00:00.000" needs in the list's font, 100 at least.
  const int widths[] = {50, 100, 100, 150, 1000};
  for (int i = 0; i < 5; ++i)
    if (i != 2) EXPECT_EQ(ColumnWidth(i), widths[i]) << i;
  const int text =
      static_cast<int>(SendMessage(view_, LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>("00:00:00.000")));
  // The text needs 12 pixels of room beside it. A text of 95 asks for 107, while one of 80 would
  // ask for 92 and so falls back to 100.
  EXPECT_GE(ColumnWidth(2), std::max(100, text + 12));
}

}  // namespace
