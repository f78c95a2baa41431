/*
 * Shows the administration tool's scan results as coloured report lists, one view for each kind of
 * record. The shared base view makes the columns once and answers each document update by calling
 * the view's Fill. Fill scans only if the document's list is not loaded yet, clears the control,
 * and passes itself to ForEach so that each record comes back as a row. The scan results live in
 * the document, not in the view, so a refill can reuse them. Green marks a good state, red a bad
 * one and yellow one to look at.
 */
#include "tools/admin/AdminViews.h"

#include "platform/core/Text.h"
#include "platform/win/HtmlHelp.h"
#include "tools/admin/ZEBAdministratorDoc.h"
#include "tools/admin/res/resource.h"

namespace {

constexpr COLORREF kViewBlack = RGB(0, 0, 0);
constexpr COLORREF kViewWhite = RGB(255, 255, 255);
constexpr COLORREF kViewGrey = RGB(100, 100, 100);
constexpr COLORREF kViewGreen = RGB(0, 255, 0);
constexpr COLORREF kViewRed = RGB(255, 0, 0);
constexpr COLORREF kViewYellow = RGB(255, 255, 0);

// Formats three parts of the file version. The revision is left out here; the installed modules
// list shows it in its Build column.
std::string ViewFileVersion(const CInfoItemBase& record) {
  std::string text;
  record.m_fileVersion.Format(text, "%u.%u.%u");
  return text;
}

std::string ViewProductVersion(const CInfoItemBase& record) {
  std::string text;
  record.m_productVersion.Format(text, "%u.%u");
  return text;
}

std::string ViewHeading(const char* heading) { return platform::Format("-------------- %s --------------", heading); }

}  // namespace

// Without an application object or a help file path, an empty file name is passed on, never a null
// pointer.
void AdminShowHelp(HWND caller, DWORD context) {
  const CWinApp* app = AfxGetApp();
  ::HtmlHelp(caller, app && app->m_pszHelpFilePath ? app->m_pszHelpFilePath : "", HH_HELP_CONTEXT, context);
}

// ---- The base ----

BEGIN_MESSAGE_MAP(CAdminListView, MfcExt::CStyledListView)
ON_COMMAND(ID_HELP, &CAdminListView::OnHelp)
END_MESSAGE_MAP()

CZEBAdministratorDoc* CAdminListView::GetAdminDoc() const { return dynamic_cast<CZEBAdministratorDoc*>(GetDocument()); }

// The flag keeps a repeated initial update from inserting the columns a second time. They are made
// before the base class call because MFC's initial update leads to OnUpdate, and Fill needs the
// columns to put its texts in.
void CAdminListView::OnInitialUpdate() {
  if (!m_bColumnsMade) {
    m_bColumnsMade = true;
    m_ListCtrl.SetExtendedStyle(m_ListCtrl.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    int count = 0;
    const Column* columns = Columns(count);
    for (int i = 0; i < count; ++i) m_ListCtrl.InsertColumn(i, columns[i].heading, LVCFMT_LEFT, columns[i].width);
  }
  CStyledListView::OnInitialUpdate();
}

// The update hints are ignored: every update refills the whole list. Nothing happens while the
// view has no administrator document or the list control has no window.
void CAdminListView::OnUpdate(CView*, LPARAM, CCmdTarget*) {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  if (doc == nullptr || m_ListCtrl.GetSafeHwnd() == nullptr) return;
  Fill(*doc);
}

// Sets both colours, then a cell style that names both as in use. The style matters as much as the
// colours: rows that colour only their name text set LIS_TEXTCOLOR alone.
void CAdminListView::ColourCell(int item, int subItem, COLORREF text, COLORREF back) {
  m_ListCtrl.SetItemTextColor(item, subItem, text, FALSE);
  m_ListCtrl.SetItemBkColor(item, subItem, back, FALSE);
  m_ListCtrl.SetItemStyle(item, subItem, MfcExt::LIS_TEXTCOLOR | MfcExt::LIS_BKCOLOR, FALSE);
}

void CAdminListView::OnHelp() { AdminShowHelp(m_hWnd, HelpContext()); }

namespace {
// Picks the cell colours for a version status, for example white on red for vsOlder. For a status
// not listed, text and back are left untouched and coloured is false, so callers must test it
// before using them.
void ViewVersionColours(int status, COLORREF& text, COLORREF& back, bool& coloured) {
  coloured = true;
  switch (status) {
    case vsMatch:
      text = kViewBlack, back = kViewGreen;
      break;
    case vsOlder:
      text = kViewWhite, back = kViewRed;
      break;
    case vsNewer:
      text = kViewBlack, back = kViewYellow;
      break;
    default:
      coloured = false;
      break;
  }
}
}  // namespace

// ---- Installed modules ----

IMPLEMENT_DYNCREATE(CInstModsView, MfcExt::CStyledListView)
BEGIN_MESSAGE_MAP(CInstModsView, CAdminListView)
ON_NOTIFY(NM_RCLICK, 100, &CInstModsView::OnRightClick)
END_MESSAGE_MAP()

const CAdminListView::Column* CInstModsView::Columns(int& count) const {
  // The position in this table is the subitem number used in ListInstMod, for example 3 for File
  // and 6 for Reg. Moving or inserting a column means changing those numbers too.
  static const Column kColumns[] = {{"#", 30},    {"Module", 100}, {"Description", 250}, {"File", 50},    {"Build", 50},
                                    {"Prod", 50}, {"Reg", 50},     {"Special", 100},     {"Private", 100}};
  count = static_cast<int>(std::size(kColumns));
  return kColumns;
}

// A scan runs only when the document holds no loaded list, so later updates redraw the same
// results. The wait cursor lasts just for the scan, as its scope ends with the block.
void CInstModsView::Fill(CZEBAdministratorDoc& doc) {
  if (!doc.m_instMods.IsLoaded()) {
    CWaitCursor wait;
    doc.m_instMods.Scan(doc.m_strLocation, doc.m_bFilter);
  }
  // The old rows go first; otherwise each update would add the records again.
  m_ListCtrl.DeleteAllItems();
  doc.m_instMods.ForEach(*this);
}

void CInstModsView::ListInstMod(int index, CInstMod& record) {
  // The number serves as the wanted position and as the text of the first column. The cells are
  // then addressed by the position that InsertItem returns, which is negative when no row was
  // made.
  const int item = m_ListCtrl.InsertItem(index, platform::Format("%d", index).c_str());
  if (item < 0) return;
  // A group record is only a heading: its title goes in the Description column and the other cells
  // stay empty.
  if (record.GetKind() == mkGroup) {
    m_ListCtrl.SetItemText(item, 2, ViewHeading(record.GetName()).c_str());
    return;
  }
  m_ListCtrl.SetItemText(item, 1, record.GetName());
  m_ListCtrl.SetItemTextColor(item, 1, record.GetNameColour() ? kViewBlack : kViewGrey, FALSE);
  m_ListCtrl.SetItemStyle(item, 1, MfcExt::LIS_TEXTCOLOR, FALSE);
  m_ListCtrl.SetItemText(item, 2, record.m_bPresent ? record.m_strDescription.c_str() : "---");
  // File
  if (!record.m_bPresent) {
    // A missing file counts as an error only if the module is not optional: "---" without colour
    // for an optional one, "missing" on red for a required one.
    if (record.GetOptional()) {
      m_ListCtrl.SetItemText(item, 3, "---");
    } else {
      m_ListCtrl.SetItemText(item, 3, "missing");
      ColourCell(item, 3, kViewWhite, kViewRed);
    }
  } else if (record.GetKind() == mkTargetLibrary || record.GetKind() == mkTypeLibrary) {
    // For these two kinds the cell tells only that the file is there; no version is shown or
    // compared in this column.
    m_ListCtrl.SetItemText(item, 3, "present");
    ColourCell(item, 3, kViewBlack, kViewGreen);
  } else {
    m_ListCtrl.SetItemText(item, 3, ViewFileVersion(record).c_str());
    COLORREF text = 0, back = 0;
    bool coloured = false;
    ViewVersionColours(record.m_versionStatus, text, back, coloured);
    if (coloured) ColourCell(item, 3, text, back);
  }
  // A revision of 0 leaves the Build cell empty instead of showing "0".
  const unsigned build = static_cast<unsigned>(record.m_fileVersion.GetRevision());
  if (record.m_bPresent && build != 0) m_ListCtrl.SetItemText(item, 4, platform::Format("%u", build).c_str());
  // A target library that is present gets no text here, while a type library does show its product
  // version.
  if (!record.m_bPresent)
    m_ListCtrl.SetItemText(item, 5, "---");
  else if (record.GetKind() != mkTargetLibrary)
    m_ListCtrl.SetItemText(item, 5, ViewProductVersion(record).c_str());
  // Any other status leaves the cell empty, which differs from the "---" of rsUnknown.
  switch (record.m_regStatus) {
    case rsNotHere:
      m_ListCtrl.SetItemText(item, 6, "no");
      ColourCell(item, 6, kViewWhite, kViewRed);
      break;
    case rsHere:
      m_ListCtrl.SetItemText(item, 6, "yes");
      ColourCell(item, 6, kViewBlack, kViewGreen);
      break;
    case rsUnknown:
      m_ListCtrl.SetItemText(item, 6, "---");
      break;
    default:
      break;
  }
  if (!record.m_strSpecialBuild.empty()) m_ListCtrl.SetItemText(item, 7, record.m_strSpecialBuild.c_str());
  if (!record.m_strPrivateBuild.empty()) m_ListCtrl.SetItemText(item, 8, record.m_strPrivateBuild.c_str());
}

void CInstModsView::OnRightClick(NMHDR*, LRESULT* result) {
  *result = 0;
  CMenu menu;
  if (!menu.LoadMenu(IDR_REG_POPUP)) return;
  // The submenu belongs to the loaded menu, which must stay in scope until TrackPopupMenu returns.
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  POINT at{};
  ::GetCursorPos(&at);
  // The chosen command goes to the main window, or to this view when there is none.
  CWnd* owner = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, owner ? owner : this);
}

// ---- Registered components ----

IMPLEMENT_DYNCREATE(CRegCompsView, MfcExt::CStyledListView)

const CAdminListView::Column* CRegCompsView::Columns(int& count) const {
  // ListRegComp addresses these columns by their position here, from 0 for the number to 5 for the
  // VI Reg result.
  static const Column kColumns[] = {{"#", 30},    {"Component", 300}, {"File", 50},
                                    {"Prod", 50}, {"Server", 300},    {"VI Reg", 50}};
  count = static_cast<int>(std::size(kColumns));
  return kColumns;
}

void CRegCompsView::Fill(CZEBAdministratorDoc& doc) {
  if (!doc.m_regComps.IsLoaded()) {
    CWaitCursor wait;
    doc.m_regComps.Scan(doc.m_strLocation, doc.m_bFilter);
  }
  m_ListCtrl.DeleteAllItems();
  doc.m_regComps.ForEach(*this);
}

void CRegCompsView::ListRegComp(int index, CRegComp& record) {
  const int item = m_ListCtrl.InsertItem(index, platform::Format("%d", index).c_str());
  if (item < 0) return;
  if (record.GetKind() == mkGroup) {
    m_ListCtrl.SetItemText(item, 1, ViewHeading(record.GetName()).c_str());
    return;
  }
  // Type libraries are named by their description, other components by their ProgID, or an empty
  // text when that is null.
  const bool typeLibrary = record.GetKind() == mkTypeLibrary;
  m_ListCtrl.SetItemText(
      item, 1, typeLibrary ? record.m_strDescription.c_str() : (record.GetProgId() ? record.GetProgId() : ""));
  // A component that is not registered keeps just its number and name, so the remaining cells are
  // reached only for the other states.
  if (record.m_regStatus == rsNotHere) return;
  if (!typeLibrary) {
    m_ListCtrl.SetItemText(item, 2, ViewFileVersion(record).c_str());
    COLORREF text = 0, back = 0;
    bool coloured = false;
    ViewVersionColours(record.m_versionStatus, text, back, coloured);
    if (coloured) ColourCell(item, 2, text, back);
  }
  m_ListCtrl.SetItemText(item, 3, ViewProductVersion(record).c_str());
  m_ListCtrl.SetItemText(item, 4, record.m_strPath.c_str());
  // The colour tells whether the server was found at the location, not whether its version fits;
  // that is the File cell's colour.
  if (record.m_bAtLocation)
    ColourCell(item, 4, kViewBlack, kViewGreen);
  else
    ColourCell(item, 4, kViewWhite, kViewRed);
  // The cell stays empty when no check was made, so an empty cell does not mean a failed one.
  if (record.m_bViCheck) {
    m_ListCtrl.SetItemText(item, 5, record.m_bViPassed ? "ok" : "wrong");
    if (record.m_bViPassed)
      ColourCell(item, 5, kViewBlack, kViewGreen);
    else
      ColourCell(item, 5, kViewWhite, kViewRed);
  }
}

// ---- System modules ----

IMPLEMENT_DYNCREATE(CSysModsView, MfcExt::CStyledListView)

const CAdminListView::Column* CSysModsView::Columns(int& count) const {
  static const Column kColumns[] = {{"#", 30},     {"Module", 100}, {"Description", 300},
                                    {"File", 100}, {"Prod", 100},   {"Path", 350}};
  count = static_cast<int>(std::size(kColumns));
  return kColumns;
}

// Unlike the module and component scans, this one takes the filter but no location, so the list
// does not depend on the document's location.
void CSysModsView::Fill(CZEBAdministratorDoc& doc) {
  if (!doc.m_sysMods.IsLoaded()) {
    CWaitCursor wait;
    doc.m_sysMods.Scan(doc.m_bFilter);
  }
  m_ListCtrl.DeleteAllItems();
  doc.m_sysMods.ForEach(*this);
}

void CSysModsView::ListSysMod(int index, CSysMod& record) {
  const int item = m_ListCtrl.InsertItem(index, platform::Format("%d", index).c_str());
  if (item < 0) return;
  m_ListCtrl.SetItemText(item, 1, record.GetName());
  m_ListCtrl.SetItemTextColor(item, 1, record.GetNameColour() ? kViewBlack : kViewGrey, FALSE);
  m_ListCtrl.SetItemStyle(item, 1, MfcExt::LIS_TEXTCOLOR, FALSE);
  m_ListCtrl.SetItemText(item, 2, record.m_bPresent ? record.m_strDescription.c_str() : "---");
  if (record.m_bPresent) {
    m_ListCtrl.SetItemText(item, 3, ViewFileVersion(record).c_str());
    COLORREF text = 0, back = 0;
    bool coloured = false;
    ViewVersionColours(record.m_versionStatus, text, back, coloured);
    if (coloured) ColourCell(item, 3, text, back);
    m_ListCtrl.SetItemText(item, 4, ViewProductVersion(record).c_str());
    m_ListCtrl.SetItemText(item, 5, record.m_strPath.c_str());
  } else {
    m_ListCtrl.SetItemText(item, 3, "---");
    m_ListCtrl.SetItemText(item, 4, "---");
    m_ListCtrl.SetItemText(item, 5, "---");
    // This replaces the black or grey name colour set above: an absent system module has its name
    // in white on red, whatever GetNameColour says.
    ColourCell(item, 1, kViewWhite, kViewRed);
  }
}

// ---- Path information ----

IMPLEMENT_DYNCREATE(CPathInfoView, MfcExt::CStyledListView)

const CAdminListView::Column* CPathInfoView::Columns(int& count) const {
  static const Column kColumns[] = {{"#", 30}, {"Name", 100}, {"Description", 300}, {"Path", 350}};
  count = static_cast<int>(std::size(kColumns));
  return kColumns;
}

// This scan takes neither location nor filter, so changing those in the document has no effect on
// what it is asked for.
void CPathInfoView::Fill(CZEBAdministratorDoc& doc) {
  if (!doc.m_pathInfo.IsLoaded()) {
    CWaitCursor wait;
    doc.m_pathInfo.Scan();
  }
  m_ListCtrl.DeleteAllItems();
  doc.m_pathInfo.ForEach(*this);
}

void CPathInfoView::ListPathInfo(int index, CPathInfo& record) {
  const int item = m_ListCtrl.InsertItem(index, platform::Format("%d", index).c_str());
  // A record without an entry still keeps its numbered row, but there is no name or description to
  // read, so the other cells stay empty.
  if (item < 0 || record.m_pEntry == nullptr) return;
  m_ListCtrl.SetItemText(item, 1, record.m_pEntry->name);
  m_ListCtrl.SetItemText(item, 2, record.m_pEntry->description);
  m_ListCtrl.SetItemText(item, 3, record.m_strPath.c_str());
  // The name cell carries the result: yellow when the path is empty, green when one is set. Green
  // does not tell whether the folder exists, as only the text is tested here.
  ColourCell(item, 1, kViewBlack, record.m_strPath.empty() ? kViewYellow : kViewGreen);
}
