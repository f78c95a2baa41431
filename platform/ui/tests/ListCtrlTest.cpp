// Image lists from the module's bitmaps and the list view in report mode: a list shaped like
// the flash server's sector list (four columns, 13 x 13 state images, 1,000 rows), its
// notifications in the host platform's order, sorting, hit tests and screenshots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Text.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "platform/ui/tests/res/resource.h"

using platform::ui::DialogItem;
using platform::ui::Responder;

namespace {

// Upper-case digits without prefix or padding, so 0 gives "0" and 4 gives "4"; the expected log
// strings rely on that form. The image list tests also pass this function's address to
// ModuleFromAddress to get the module that holds their bitmaps and icons.
std::string Hex(UINT v) { return platform::Format("%X", v); }

// A dialog with the sector list; it writes down every notification the list sends.
class SectorDialog : public CDialog {
 public:
  // The style bits are kept until OnInitDialog, because the list control does not exist yet while
  // the dialog object is built.
  explicit SectorDialog(DWORD listStyle = 0) : CDialog(IDD_SERVER), m_listStyle(listStyle) {}
  CListCtrl m_list;
  CImageList m_states;
  std::vector<std::string> log;
  // A non-zero value makes OnChanging veto state changes of the rows.
  LRESULT refuseChanging = 0;
  // Read once in OnInitDialog, so a test has to set it before Create or DoModal.
  int rows = 1000;

  // The base call has to come first: it runs DoDataExchange, which ties m_list to the control of
  // the template. Before that m_list has no window to take styles, columns or rows.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // As the flash server's window: 13 x 13 state images, black as the mask colour.
    m_states.Create(13, 13, ILC_COLOR24 | ILC_MASK, 4, 4);
    // The order of the bitmaps fixes their meaning: IDB_STATE1 becomes image 0, which a row shows
    // for state index 1, since state index 0 stands for no image.
    for (UINT id : {IDB_STATE1, IDB_STATE2, IDB_STATE3, IDB_STATE4}) {
      CBitmap bitmap;
      EXPECT_TRUE(bitmap.LoadBitmap(id));
      // The image list copies the pixels, so the bitmap may go at the end of each pass.
      m_states.Add(&bitmap, RGB(0, 0, 0));
    }
    m_list.ModifyStyle(0, m_listStyle);
    m_list.InsertColumn(0, "Index", LVCFMT_LEFT, 42);
    m_list.InsertColumn(1, "Start", LVCFMT_LEFT, 85);
    m_list.InsertColumn(2, "End", LVCFMT_LEFT, 85);
    m_list.InsertColumn(3, "Size", LVCFMT_LEFT, 36);
    // SetExtendedStyle replaces the whole set, so the current bits are read and kept. The full-row
    // style also decides hit tests: with it a point in a sub-item counts as its row.
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
    m_list.SetImageList(&m_states, LVSIL_STATE);
    // One row per 4 KB sector. Row 7 reads "7", "0x00007000", "0x00007FFF" and "4K".
    for (int i = 0; i < rows; ++i) {
      const int row = m_list.InsertItem(i, platform::Format("%i", i).c_str());
      m_list.SetItemText(row, 1, platform::Format("0x%08X", i * 0x1000).c_str());
      m_list.SetItemText(row, 2, platform::Format("0x%08X", i * 0x1000 + 0xFFF).c_str());
      m_list.SetItemText(row, 3, "4K");
      // The original index stays with the row as its item data; the sort callback compares this
      // value, not the text.
      m_list.SetItemData(row, static_cast<DWORD_PTR>(i));
      // The remainder runs from 0 to 4, where 0 shows no image and 1 to 4 pick the four bitmaps.
      // Row 7 gets 7 % 5 = 2, the second bitmap.
      m_list.SetItemState(row, INDEXTOSTATEIMAGEMASK(static_cast<UINT>(i % 5)), LVIS_STATEIMAGEMASK);
    }
    // Entries from the filling are dropped, so a test's log starts with its own first action.
    log.clear();
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_SECTORS, m_list); }

  // The veto is given for state changes alone; a change of text or item data passes even while
  // refuseChanging is set.
  void OnChanging(NMHDR* header, LRESULT* result) {
    auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
    if (nm->uChanged & LVIF_STATE) *result = refuseChanging;
  }
  void OnChanged(NMHDR* header, LRESULT*) {
    auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
    // The exclusive or keeps just the changes in selection or focus. A state image going from
    // 0x1000 to 0x2000 differs in 0x3000, which misses both bits, so it is not logged. The low two
    // bits are focus (1) and selection (2): "0>3" means the row gained both at once.
    if ((nm->uChanged & LVIF_STATE) && ((nm->uOldState ^ nm->uNewState) & (LVIS_SELECTED | LVIS_FOCUSED)))
      log.push_back("changed " + std::to_string(nm->iItem) + " " + Hex(nm->uOldState & 3) + ">" + Hex(nm->uNewState & 3));
  }
  void OnClick(NMHDR* header, LRESULT*) {
    log.push_back("click " + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem) + "." +
                  std::to_string(reinterpret_cast<NMITEMACTIVATE*>(header)->iSubItem));
  }
  void OnDoubleClick(NMHDR* header, LRESULT*) {
    log.push_back("dblclk " + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem));
  }
  // Receives the item data of two rows and puts the larger first. It compares instead of
  // subtracting, because a difference of two LPARAM values may not fit the int result.
  static int CALLBACK_Descending(LPARAM a, LPARAM b, LPARAM) { return a > b ? -1 : a < b ? 1 : 0; }
  // The clicked column is logged but does not affect the order: any column sorts by item data,
  // descending, and a second click gives the same order again.
  void OnColumn(NMHDR* header, LRESULT*) {
    log.push_back("column " + std::to_string(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem));
    m_list.SortItems(&CALLBACK_Descending, 0);
  }

 private:
  DWORD m_listStyle;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SectorDialog, CDialog)
  ON_NOTIFY(LVN_ITEMCHANGING, IDC_SECTORS, &SectorDialog::OnChanging)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_SECTORS, &SectorDialog::OnChanged)
  ON_NOTIFY(NM_CLICK, IDC_SECTORS, &SectorDialog::OnClick)
  ON_NOTIFY(NM_DBLCLK, IDC_SECTORS, &SectorDialog::OnDoubleClick)
  ON_NOTIFY(LVN_COLUMNCLICK, IDC_SECTORS, &SectorDialog::OnColumn)
END_MESSAGE_MAP()

using Log = std::vector<std::string>;

TEST(ImageLists, BitmapsAreCutIntoImagesAndTheMaskColourIsTransparent) {
  HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&Hex));
  CBitmap strip;
  ASSERT_TRUE(strip.LoadBitmap(self, IDB_STRIP));  // 8 bits with a palette of three colours
  BITMAP info{};
  // GetBitmap returns the number of bytes it filled in, hence the comparison with the size of the
  // structure.
  ASSERT_EQ(strip.GetBitmap(&info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 32);
  EXPECT_EQ(info.bmHeight, 16);

  CImageList masked;
  // The images are 16 wide and the strip 32, which makes two. The checks below read 0 for a
  // transparent pixel and the colour with a full top byte for an opaque one.
  ASSERT_TRUE(masked.Create(self, IDB_STRIP, 16, 1, RGB(255, 255, 255)));
  ASSERT_EQ(masked.GetImageCount(), 2);
  EXPECT_EQ(ImageList_GetPixel(masked, 0, 1, 1), 0u);                          // white: transparent
  EXPECT_EQ(ImageList_GetPixel(masked, 0, 0, 0), 0xFF000000u | RGB(128, 0, 128));  // top row is the top
  EXPECT_EQ(ImageList_GetPixel(masked, 1, 0, 0), 0xFF000000u | RGB(0, 128, 128));  // the second image
  EXPECT_EQ(ImageList_GetPixel(masked, 1, 8, 8), 0xFF000000u | RGB(0, 128, 128));

  // Without ILC_MASK the mask colour is drawn as it is; CLR_DEFAULT takes the top left pixel.
  CImageList plain, byCorner, byBitmap;
  ASSERT_TRUE(plain.Create(16, 16, ILC_COLOR24, 2, 2));
  // Add returns the index of the first image it made, so the result is 0 although the strip adds
  // two.
  EXPECT_EQ(plain.Add(&strip, RGB(255, 255, 255)), 0);
  EXPECT_EQ(ImageList_GetPixel(plain, 0, 1, 1), 0xFF000000u | RGB(255, 255, 255));
  ASSERT_TRUE(byCorner.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 2));
  EXPECT_EQ(byCorner.Add(&strip, CLR_DEFAULT), 0);
  // The corner pixel is RGB(128, 0, 128), so that colour is now transparent and white, transparent
  // in the first list, is opaque.
  EXPECT_EQ(ImageList_GetPixel(byCorner, 0, 0, 0), 0u);
  EXPECT_EQ(ImageList_GetPixel(byCorner, 0, 1, 1), 0xFF000000u | RGB(255, 255, 255));
  // A mask bitmap: its white pixels are transparent.
  CBitmap mask;
  ASSERT_TRUE(mask.LoadBitmap(self, IDB_STRIPMASK));
  ASSERT_TRUE(byBitmap.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 2));
  EXPECT_EQ(byBitmap.Add(&strip, &mask), 0);
  EXPECT_EQ(ImageList_GetPixel(byBitmap, 0, 0, 0), 0u);
  EXPECT_EQ(ImageList_GetPixel(byBitmap, 1, 8, 8), 0xFF000000u | RGB(0, 128, 128));
  EXPECT_EQ(byBitmap.GetImageCount(), 2);
  EXPECT_TRUE(byBitmap.Remove(0));
  // Removing image 0 moves the later ones down: this is the pixel read above as image 1.
  EXPECT_EQ(ImageList_GetPixel(byBitmap, 0, 8, 8), 0xFF000000u | RGB(0, 128, 128));
}

TEST(ImageLists, BrokenOrMissingBitmapsAndStaleHandlesAreRefused) {
  HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&Hex));
  // A palette that the stored bitmap claims but does not hold; a bitmap that is not there.
  EXPECT_EQ(LoadBitmap(self, MAKEINTRESOURCE(IDB_BROKEN)), nullptr);
  EXPECT_EQ(LoadBitmap(self, MAKEINTRESOURCE(999)), nullptr);
  CImageList list;
  // Creating a list from a bitmap fails as a whole when the bitmap cannot be loaded.
  EXPECT_FALSE(list.Create(self, 999, 16, 1, CLR_NONE));
  HIMAGELIST gone = ImageList_Create(8, 8, ILC_COLOR, 1, 1);
  ASSERT_TRUE(ImageList_Destroy(gone));
  // The old handle value is used again on purpose: a destroyed list has to answer FALSE and a
  // count of 0.
  EXPECT_FALSE(ImageList_Destroy(gone));
  EXPECT_EQ(ImageList_GetImageCount(gone), 0);
  EXPECT_EQ(ImageList_Create(0, 8, ILC_COLOR, 1, 1), nullptr);
  HBITMAP bitmap = LoadBitmap(self, MAKEINTRESOURCE(IDB_STATE1));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap));
}

TEST(ImageLists, IconsOfTheModuleAndTheStandardOnesAreScaledToTheList) {
  HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&Hex));
  CImageList list;
  ASSERT_TRUE(list.Create(32, 32, ILC_COLOR32 | ILC_MASK, 2, 2));
  HICON red = LoadIcon(self, MAKEINTRESOURCE(IDI_RED));
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(list.Add(red), 0);
  // The icon's centre is opaque red and its corner transparent, so the icon's own mask is carried
  // over into the list.
  EXPECT_EQ(ImageList_GetPixel(list, 0, 16, 16), 0xFF000000u | RGB(255, 0, 0));
  EXPECT_EQ(ImageList_GetPixel(list, 0, 0, 0), 0u);
  for (LPCSTR id : {IDI_ERROR, IDI_WARNING, IDI_INFORMATION, IDI_QUESTION, IDI_APPLICATION}) {
    HICON standard = LoadIcon(nullptr, id);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(LoadIcon(nullptr, id), standard);  // shared
    // Index 0 belongs to the red icon, so a standard one lands at 1 or later; with five of them
    // the count below is 6.
    EXPECT_GE(list.Add(standard), 1);
  }
  EXPECT_EQ(list.GetImageCount(), 6);
  EXPECT_TRUE(DestroyIcon(red));
  EXPECT_FALSE(DestroyIcon(red));
  EXPECT_EQ(LoadIcon(self, MAKEINTRESOURCE(999)), nullptr);
}

TEST(ListView, TheSectorListFillsAndNotifiesInTheHostOrder) {
  SectorDialog dialog(LVS_SINGLESEL);
  std::vector<Log> seen;
  // Set near the end of the callback. A failed ASSERT in there leaves just the lambda, so the test
  // body checks this flag before it indexes into seen.
  bool ok = false;
  platform::ui::ScopedResponder responder([&](Responder& r) {
    DialogItem list = r.Item(IDC_SECTORS);
    CListCtrl& lc = dialog.m_list;
    ASSERT_EQ(lc.GetItemCount(), 1000);
    // 999 is 0x3E7, and times 0x1000 that is 0x3E7000.
    EXPECT_EQ(lc.GetItemText(999, 1), "0x003E7000");
    EXPECT_EQ(lc.GetItemState(7, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    r.Shot("sector-list");

    // A click selects and focuses; NM_CLICK follows the change.
    ASSERT_TRUE(list.ClickItem(5, 2));
    seen.push_back(dialog.log);
    dialog.log.clear();
    // Another row: the old one loses its states first.
    ASSERT_TRUE(list.ClickItem(7));
    seen.push_back(dialog.log);
    dialog.log.clear();
    // A double click: the first click, then NM_DBLCLK and no further click.
    ASSERT_TRUE(list.DoubleClickItem(7));
    seen.push_back(dialog.log);
    dialog.log.clear();
    EXPECT_EQ(lc.GetNextItem(-1, LVNI_SELECTED), 7);
    EXPECT_EQ(lc.GetSelectedCount(), 1u);
    EXPECT_EQ(lc.GetItemData(7), 7u);

    // The header's click sorts through the callback; the selection stays with its row.
    ASSERT_TRUE(list.ClickColumn(2));
    seen.push_back(dialog.log);
    dialog.log.clear();
    EXPECT_EQ(lc.GetItemText(0, 0), "999");
    EXPECT_EQ(lc.GetItemText(999, 0), "0");
    // Descending order puts the row with data 7 at 999 - 7 = 992, and the selection has moved
    // along with it.
    EXPECT_EQ(lc.GetNextItem(-1, LVNI_SELECTED), 992);
    EXPECT_TRUE(lc.EnsureVisible(992, FALSE));
    // Row 992 scrolled into view at the bottom of a page leaves the top row above 900, as a page
    // holds far fewer than 90 rows.
    EXPECT_GT(lc.GetTopIndex(), 900);
    r.Shot("sector-list-sorted");
    ok = true;
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ASSERT_TRUE(ok);
  ASSERT_EQ(seen.size(), 4u);
  // Selection and focus arrive in one change, 0>3, and the click reports column 2.
  EXPECT_EQ(seen[0], (Log{"changed 5 0>3", "click 5.2"}));
  EXPECT_EQ(seen[1], (Log{"changed 5 3>0", "changed 7 0>3", "click 7.0"}));
  // Row 7 already had both states, so the double click brings no "changed" entry.
  EXPECT_EQ(seen[2], (Log{"click 7.0", "dblclk 7"}));
  EXPECT_EQ(seen[3], (Log{"column 2"}));
}

TEST(ListView, TheProgramsSelectionIsToldAndARefusalKeepsTheState) {
  SectorDialog dialog(LVS_SINGLESEL);
  // Set before Create, because OnInitDialog fills the list during that call.
  dialog.rows = 20;
  ASSERT_TRUE(dialog.Create(IDD_SERVER));
  CListCtrl& lc = dialog.m_list;
  // One selection at a time: selecting row 3 takes it from row 1, each change told.
  lc.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  lc.SetItemState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // Row 1 loses its selection first (3>1), then its focus (1>0), and row 3 gains both in one step.
  // A user's click differs: there the old row loses both at once, 3>0.
  EXPECT_EQ(dialog.log, (Log{"changed 1 0>3", "changed 1 3>1", "changed 1 1>0", "changed 3 0>3"}));
  EXPECT_EQ(lc.GetSelectedCount(), 1u);
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_FOCUSED), 3);
  // The parent refuses: nothing changes and no LVN_ITEMCHANGED comes; a user's click is undone.
  dialog.log.clear();
  dialog.refuseChanging = TRUE;
  lc.SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);
  ASSERT_TRUE(DialogItem(lc.m_hWnd).ClickItem(6));
  // NM_CLICK is sent even though the change was refused; a click entry therefore does not prove
  // that the selection moved.
  EXPECT_EQ(dialog.log, (Log{"click 6.0"}));
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_SELECTED), 3);
  EXPECT_EQ(lc.GetSelectedCount(), 1u);
  dialog.DestroyWindow();
}

TEST(ListView, SeveralRowsAreSelectedWithControlAndShift) {
  SectorDialog dialog;
  dialog.rows = 30;
  ASSERT_TRUE(dialog.Create(IDD_SERVER));
  CListCtrl& lc = dialog.m_list;
  DialogItem list(lc.m_hWnd);
  ASSERT_TRUE(list.ClickItem(2));
  // The control click adds row 4 and makes it the start of the next span. The shift click on 6
  // then selects 4 to 6 and drops row 2.
  ASSERT_TRUE(list.ClickItem(4, 0, LVKF_CONTROL));
  ASSERT_TRUE(list.ClickItem(6, 0, LVKF_SHIFT));
  std::vector<int> selected;
  // GetNextItem looks behind the given index, so -1 starts at row 0 and each hit is the next
  // starting point; -1 as the result ends the loop.
  for (int i = lc.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = lc.GetNextItem(i, LVNI_SELECTED)) selected.push_back(i);
  EXPECT_EQ(selected, (std::vector<int>{4, 5, 6}));  // the shift click spans from the last click
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_FOCUSED), 6);
  // The program selects every row at once; LVIS_FOCUSED is not given to all.
  lc.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(lc.GetSelectedCount(), 30u);
  lc.SetItemState(-1, 0, LVIS_SELECTED);
  EXPECT_EQ(lc.GetSelectedCount(), 0u);
  // The mask named LVIS_SELECTED alone, so clearing the selection left the focus where the shift
  // click had put it.
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_FOCUSED), 6);
  dialog.DestroyWindow();
}

// A window that keeps the list's item and column notifications.
class ListHost : public CWnd {
 public:
  std::vector<std::string> log;
  // The answer to LVN_DELETEALLITEMS. Zero asks for an LVN_DELETEITEM per row; non-zero tells the
  // list to leave those out.
  LRESULT deleteAllAnswer = 0;
  void OnInsert(NMHDR* h, LRESULT*) { log.push_back("insert " + std::to_string(reinterpret_cast<NMLISTVIEW*>(h)->iItem)); }
  // The row's item data comes in lParam, which lets an owner release what it attached to the row.
  void OnDelete(NMHDR* h, LRESULT*) {
    log.push_back("delete " + std::to_string(reinterpret_cast<NMLISTVIEW*>(h)->iItem) + " data " +
                  std::to_string(reinterpret_cast<NMLISTVIEW*>(h)->lParam));
  }
  void OnDeleteAll(NMHDR*, LRESULT* result) {
    log.push_back("delete all");
    *result = deleteAllAnswer;
  }
  void OnChanged(NMHDR* h, LRESULT*) {
    log.push_back("changed " + std::to_string(reinterpret_cast<NMLISTVIEW*>(h)->iItem) + " mask " +
                  Hex(reinterpret_cast<NMLISTVIEW*>(h)->uChanged));
  }
  DECLARE_MESSAGE_MAP()
};

// 7 is the control id the test gives its list; a list with another id would not reach these
// handlers.
BEGIN_MESSAGE_MAP(ListHost, CWnd)
  ON_NOTIFY(LVN_INSERTITEM, 7, &ListHost::OnInsert)
  ON_NOTIFY(LVN_DELETEITEM, 7, &ListHost::OnDelete)
  ON_NOTIFY(LVN_DELETEALLITEMS, 7, &ListHost::OnDeleteAll)
  ON_NOTIFY(LVN_ITEMCHANGED, 7, &ListHost::OnChanged)
END_MESSAGE_MAP()

TEST(ListView, ItemsSubItemsColumnsAndTheirNotifications) {
  ListHost host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, 0));
  CListCtrl lc;
  ASSERT_TRUE(lc.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 400, 300}, &host, 7));
  EXPECT_EQ(lc.InsertColumn(0, "Name", LVCFMT_LEFT, 100), 0);
  EXPECT_EQ(lc.InsertColumn(5, "Value", LVCFMT_RIGHT, 80), 1);  // past the end: appended
  EXPECT_EQ(lc.InsertItem(0, "b"), 0);
  EXPECT_EQ(lc.InsertItem(0, "a"), 0);
  // An index past the end appends. The rows are now "a", "b", "c", since inserting "a" at 0 pushed
  // "b" to row 1; the indices below rely on this.
  EXPECT_EQ(lc.InsertItem(99, "c"), 2);
  EXPECT_TRUE(lc.SetItemText(1, 1, "two"));
  EXPECT_FALSE(lc.SetItemText(3, 0, "none"));
  EXPECT_TRUE(lc.SetItemData(2, 33));
  EXPECT_EQ(lc.GetItemText(1, 0), "b");
  EXPECT_EQ(lc.GetItemText(1, 1), "two");
  EXPECT_EQ(lc.GetItemText(0, 1), "");
  // A sub-item keeps its own image.
  EXPECT_TRUE(lc.SetItem(1, 1, LVIF_IMAGE, nullptr, 3, 0, 0, 0));
  LVITEM image{};
  image.mask = LVIF_IMAGE;
  image.iItem = 1;
  image.iSubItem = 1;
  ASSERT_TRUE(lc.GetItem(&image));
  EXPECT_EQ(image.iImage, 3);
  // The main item of the same row still has image 0, so the image was set for the one cell.
  image.iSubItem = 0;
  ASSERT_TRUE(lc.GetItem(&image));
  EXPECT_EQ(image.iImage, 0);
  // A text longer than the caller's buffer is cut whole characters short.
  char small[4];
  lc.SetItemText(0, 1, "\xC3\xA4\xC3\xB6x");
  // The text takes 2 + 2 + 1 bytes, and a buffer of 4 holds 3 besides the terminator. The second
  // character would need byte 4, so it is left out whole and the result is 2 bytes.
  EXPECT_EQ(lc.GetItemText(0, 1, small, sizeof small), 2);
  EXPECT_STREQ(small, "\xC3\xA4");
  LVFINDINFO find{};
  find.flags = LVFI_PARAM;
  find.lParam = 33;
  EXPECT_EQ(lc.FindItem(&find), 2);
  find.flags = LVFI_STRING;
  // The search ignores case: "B" finds "b" in row 1.
  find.psz = "B";
  EXPECT_EQ(lc.FindItem(&find), 1);
  LVCOLUMN column{};
  char heading[16];
  column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
  column.pszText = heading;
  // The caller supplies the buffer and its size; GetColumn copies the heading into it.
  column.cchTextMax = sizeof heading;
  ASSERT_TRUE(lc.GetColumn(1, &column));
  EXPECT_STREQ(heading, "Value");
  EXPECT_EQ(column.fmt, LVCFMT_RIGHT);
  EXPECT_EQ(column.cx, 80);
  // Header tracking: a dragged divider gives the column its width; the program's width holds.
  EXPECT_TRUE(DialogItem(lc.m_hWnd).DragColumn(0, 140));
  EXPECT_EQ(lc.GetColumnWidth(0), 140);
  // The width is fitted to the cell texts; "two" needs less than the 80 the column was created
  // with.
  lc.SetColumnWidth(1, LVSCW_AUTOSIZE);
  EXPECT_GT(lc.GetColumnWidth(1), 0);
  EXPECT_LT(lc.GetColumnWidth(1), 80);

  host.log.clear();
  EXPECT_TRUE(lc.DeleteItem(2));
  // Rows 0 and 1 are left, so index 2 no longer exists and no second notification is sent.
  EXPECT_FALSE(lc.DeleteItem(2));
  lc.SetItemData(0, 5);
  host.deleteAllAnswer = 0;
  EXPECT_TRUE(lc.DeleteAllItems());
  // Setting item data counts as a change with mask 4 (LVIF_PARAM). "delete all" comes before the
  // single rows, and row 1, which was given no data, reports 0.
  EXPECT_EQ(host.log, (Log{"delete 2 data 33", "changed 0 mask 4", "delete all", "delete 0 data 5", "delete 1 data 0"}));
  EXPECT_EQ(lc.GetItemCount(), 0);
  host.DestroyWindow();
  // Destroying the parent destroys the child list too and clears the handle in its wrapper.
  EXPECT_EQ(lc.m_hWnd, nullptr);
}

TEST(ListView, HitTestsAndRectanglesFollowTheRows) {
  SectorDialog dialog;
  dialog.rows = 50;
  ASSERT_TRUE(dialog.Create(IDD_SERVER));
  CListCtrl& lc = dialog.m_list;
  RECT first{}, row{}, label{}, icon{}, cell{};
  ASSERT_TRUE(lc.GetItemRect(0, &first, LVIR_BOUNDS));
  ASSERT_TRUE(lc.GetItemRect(3, &row, LVIR_BOUNDS));
  ASSERT_TRUE(lc.GetItemRect(3, &icon, LVIR_ICON));
  ASSERT_TRUE(lc.GetItemRect(3, &label, LVIR_LABEL));
  ASSERT_TRUE(lc.GetSubItemRect(3, 2, LVIR_BOUNDS, cell));
  EXPECT_EQ(icon.right - icon.left, 13);  // the state image
  EXPECT_EQ(label.left, icon.right);
  EXPECT_EQ(cell.right - cell.left, 85);
  EXPECT_GT(first.top, 0);  // under the header
  // Rows have equal height and no gaps: row 3 starts three row heights below row 0.
  EXPECT_EQ(row.top, first.top + 3 * (first.bottom - first.top));

  // Item and flags are checked together, because Win32 gives LVHT_ABOVE and LVHT_ONITEMSTATEICON
  // the same value; just the item index tells the two apart.
  struct Case {
    POINT at;
    int item;
    UINT flags;
  };
  // A height inside row 3, so in the first three cases the horizontal position alone decides the
  // flag.
  const LONG middle = (row.top + row.bottom) / 2;
  const Case cases[] = {
      {{icon.left + 5, middle}, 3, LVHT_ONITEMSTATEICON},
      {{label.left + 5, middle}, 3, LVHT_ONITEMLABEL},
      {{cell.left + 5, middle}, 3, LVHT_ONITEMLABEL},  // full-row selection: sub-items hit the row
      {{5, -5}, -1, LVHT_ABOVE},
      {{5, first.top - 3}, -1, LVHT_NOWHERE},  // on the header
  };
  for (const Case& c : cases) {
    UINT flags = 0;
    EXPECT_EQ(lc.HitTest(c.at, &flags), c.item) << c.at.x << "," << c.at.y;
    EXPECT_EQ(flags, c.flags) << c.at.x << "," << c.at.y;
  }
  LVHITTESTINFO info{};
  info.pt = POINT{cell.left + 5, middle};
  EXPECT_EQ(lc.SubItemHitTest(&info), 3);
  EXPECT_EQ(info.iSubItem, 2);
  // Without full-row selection a sub-item is not the item.
  lc.SetExtendedStyle(0);
  UINT flags = 0;
  EXPECT_EQ(lc.HitTest(POINT{cell.left + 5, middle}, &flags), -1);
  EXPECT_EQ(flags, LVHT_NOWHERE);
  // Below the last row.
  lc.DeleteAllItems();
  // With a single row left, a point 40 below the old row 3 lies in empty space.
  lc.InsertItem(0, "only");
  EXPECT_EQ(lc.HitTest(POINT{10, row.bottom + 40}, &flags), -1);
  EXPECT_EQ(flags, LVHT_NOWHERE);
  dialog.DestroyWindow();
}

// A list with check boxes: every change of the state image is written down.
class CheckListDialog : public CDialog {
 public:
  CheckListDialog() : CDialog(IDD_SERVER) {}
  CListCtrl m_list;
  std::vector<std::string> log;
  LRESULT refuseChanging = 0;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_list.InsertColumn(0, "Sector", LVCFMT_LEFT, 80);
    m_list.InsertItem(0, "before");  // a row from before the check boxes: unchecked too
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_CHECKBOXES);
    m_list.InsertItem(1, "plain");
    // State index 2 is the ticked box and 1 the empty one, so this row starts out checked.
    m_list.InsertItem(LVIF_TEXT | LVIF_STATE, 2, "ticked", INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK, 0, 0);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_SECTORS, m_list); }
  // Logs changes of the state image alone. The shift by 12 turns the state bits into the image
  // index: 0x1000 to 0x2000 becomes "1>2", an empty box being ticked. Selection and focus changes
  // are filtered out.
  void Note(const char* what, NMHDR* header) {
    auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
    if ((nm->uChanged & LVIF_STATE) && ((nm->uOldState ^ nm->uNewState) & LVIS_STATEIMAGEMASK))
      log.push_back(std::string(what) + " " + std::to_string(nm->iItem) + " " + Hex(nm->uOldState >> 12) + ">" +
                    Hex(nm->uNewState >> 12));
  }
  // Unlike SectorDialog, this sets the answer for any kind of change, so while refuseChanging is
  // set a selection is vetoed too.
  void OnChanging(NMHDR* header, LRESULT* result) {
    Note("changing", header);
    *result = refuseChanging;
  }
  void OnChanged(NMHDR* header, LRESULT*) { Note("changed", header); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CheckListDialog, CDialog)
  ON_NOTIFY(LVN_ITEMCHANGING, IDC_SECTORS, &CheckListDialog::OnChanging)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_SECTORS, &CheckListDialog::OnChanged)
END_MESSAGE_MAP()

TEST(ListView, CheckBoxesTurnOverByClickSpaceAndProgram) {
  CheckListDialog dialog;
  platform::ui::ScopedResponder responder([&](Responder& r) {
    HWND list = r.Item(IDC_SECTORS).Hwnd();
    EXPECT_FALSE(dialog.m_list.GetCheck(0));
    EXPECT_FALSE(dialog.m_list.GetCheck(1));
    EXPECT_TRUE(dialog.m_list.GetCheck(2));
    EXPECT_NE(dialog.m_list.GetImageList(LVSIL_STATE), nullptr);  // the layer's own boxes
    r.Shot("list-check-boxes");

    EXPECT_TRUE(r.Item(IDC_SECTORS).ClickItemCheckBox(1));
    EXPECT_TRUE(ListView_GetCheckState(list, 1));
    // The log was not cleared before, so this also shows that filling the list and switching on
    // the boxes logged no change.
    EXPECT_EQ(dialog.log, (Log{"changing 1 1>2", "changed 1 1>2"}));

    dialog.log.clear();
    dialog.refuseChanging = 1;
    EXPECT_TRUE(r.Item(IDC_SECTORS).ClickItemCheckBox(2));
    EXPECT_TRUE(dialog.m_list.GetCheck(2));  // refused
    // The attempt to untick is announced, but no "changed" follows the veto.
    EXPECT_EQ(dialog.log, (Log{"changing 2 2>1"}));
    // Has to be reset, or the space key below would be refused as well.
    dialog.refuseChanging = 0;

    // Space turns over the focused row; a click on the label only selects.
    dialog.log.clear();
    // The click gives row 0 the focus that the space key acts on. It leaves no log entry, as the
    // box stays as it was.
    EXPECT_TRUE(r.Item(IDC_SECTORS).ClickItem(0));
    EXPECT_FALSE(dialog.m_list.GetCheck(0));
    EXPECT_TRUE(platform::ui::KeyStroke(list, VK_SPACE));
    EXPECT_TRUE(dialog.m_list.GetCheck(0));
    EXPECT_EQ(dialog.log, (Log{"changing 0 1>2", "changed 0 1>2"}));

    ListView_SetCheckState(list, 0, FALSE);
    EXPECT_FALSE(dialog.m_list.GetCheck(0));
    EXPECT_TRUE(dialog.m_list.SetCheck(1, FALSE));
    // SetCheck and the ListView macros work on the same state: what one writes, the other reads
    // back.
    EXPECT_FALSE(ListView_GetCheckState(list, 1));
    r.Item(IDOK).Click();
  });
  dialog.DoModal();
}

}  // namespace
