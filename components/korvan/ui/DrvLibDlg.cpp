/*
 * Lists the library drivers that fit the module and returns the path of the chosen one in
 * m_strSelection. ListDrivers picks the query, and the library answers by calling AddDriver for
 * the entries, which fills the list box and, in step with it, m_paths and m_infos. The line number
 * is the index into both vectors, so the list box must keep the order of arrival; a sorted one
 * would show the details and return the path of another driver.
 */
#include "components/korvan/ui/DrvLibDlg.h"

#include "components/korvan/res/resource.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "platform/core/Text.h"
#include "platform/ui/Controls.h"

namespace {
constexpr DWORD kDrvLibHelpContext = 3600;
}  // namespace

BEGIN_MESSAGE_MAP(CDrvLibDlg, CDialog)
  ON_LBN_SELCHANGE(IDC_DRV_LIST, &CDrvLibDlg::OnSelChange)
  ON_BN_CLICKED(IDC_DRV_DEFAULT, &CDrvLibDlg::OnDefault)
  ON_BN_CLICKED(IDC_HELP_BUTTON, &CDrvLibDlg::OnHelp)
  ON_MESSAGE(WM_HELP, &CDrvLibDlg::OnHelpInfo)
END_MESSAGE_MAP()

CDrvLibDlg::CDrvLibDlg(CDrvLibHandler& library, CWnd* parent) : CDialog(IDD, parent), m_library(library) {}

void CDrvLibDlg::AddDriver(const char* title, const char* entryPath, const DrvLibEntryInfo& info) {
  CWnd* list = GetDlgItem(IDC_DRV_LIST);
  if (!list) return;
  const LRESULT line = ::SendMessage(list->m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title ? title : ""));
  // A refused line must add nothing to the vectors, or all later indexes would be off by one.
  if (line < 0) return;
  m_paths.emplace_back(entryPath ? entryPath : "");
  m_infos.push_back(info);
  if (platform::EqualsNoCase(m_paths.back(), m_strSelection)) m_nPrevious = static_cast<int>(line);
}

BOOL CDrvLibDlg::ListDrivers() {
  try {
    if (!m_bOnChip)
      return m_library.ListExternEntries(*this, m_nBusMode, m_strExtType.c_str(), m_strMcuFamily.c_str()) ? TRUE
                                                                                                          : FALSE;
    if (m_strDefEntry.empty())
      return m_library.ListInternEntries(*this, m_strMcuFamily.c_str(), m_strMcuType.c_str(), m_strMemDevName.c_str())
                 ? TRUE
                 : FALSE;
    // The device key of the default entry: its path without the entry's own name.
    const size_t dot = m_strDefEntry.find_last_of('.');
    // A default entry "a.b.c" gives the key "a.b"; one without a dot is used whole.
    const std::string key = dot == std::string::npos ? m_strDefEntry : m_strDefEntry.substr(0, dot);
    return m_library.ListInternEntriesOf(*this, key.c_str()) ? TRUE : FALSE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CDrvLibDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CWnd* list = GetDlgItem(IDC_DRV_LIST)) ::SendMessage(list->m_hWnd, LB_RESETCONTENT, 0, 0);
  m_paths.clear();
  m_infos.clear();
  // Stays -1 unless AddDriver meets the path given on opening; LB_SETCURSEL with -1 then clears
  // the selection and ShowDetails the fields.
  m_nPrevious = -1;
  if (!ListDrivers()) {
    KorvanMessageBox("Error reading FLASH Driver Library !", MB_OK | MB_ICONERROR);
    // DoModal then returns IDCANCEL, and m_strSelection is still the entry given on opening.
    EndDialog(IDCANCEL);
    return TRUE;
  }
  if (CWnd* list = GetDlgItem(IDC_DRV_LIST))
    ::SendMessage(list->m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(m_nPrevious), 0);
  ShowDetails(m_nPrevious);
  return TRUE;
}

void CDrvLibDlg::ShowDetails(int index) {
  if (index < 0 || index >= static_cast<int>(m_infos.size())) {
    for (int id : {IDC_DRV_VERSION, IDC_DRV_START, IDC_TRBUF_START, IDC_TRBUF_SIZE, IDC_DRV_CRC_CAP, IDC_DRV_NOTE})
      SetDlgItemText(id, "");
    return;
  }
  const DrvLibEntryInfo& info = m_infos[static_cast<size_t>(index)];
  // An entry value of 0xFFFFFFFF yields to the server's: with a fallback of 0x2000 it shows as
  // 0x00002000, while an entry value of 0x400 shows as 0x00000400.
  const auto placement = [](ULONG value, ULONG fallback) {
    return platform::Format("0x%08X", value == 0xFFFFFFFFu ? fallback : value);
  };
  SetDlgItemText(IDC_DRV_VERSION, info.version.c_str());
  SetDlgItemText(IDC_DRV_START, placement(info.drvStart, m_nDefDrvStart).c_str());
  SetDlgItemText(IDC_TRBUF_START, placement(info.trBufStart, m_nDefTrBufStart).c_str());
  SetDlgItemText(IDC_TRBUF_SIZE, placement(info.trBufSize, m_nDefTrBufSize).c_str());
  SetDlgItemText(IDC_DRV_CRC_CAP, info.crcCap ? "yes" : "no");
  SetDlgItemText(IDC_DRV_NOTE, info.note.c_str());
}

void CDrvLibDlg::OnSelChange() {
  CWnd* list = GetDlgItem(IDC_DRV_LIST);
  // LB_GETCURSEL gives -1 with nothing selected, which blanks the details.
  ShowDetails(list ? static_cast<int>(::SendMessage(list->m_hWnd, LB_GETCURSEL, 0, 0)) : -1);
}

// Only moves the selection; m_strSelection changes with OK. A default entry missing from the list
// leaves the selection as it is. LB_SETCURSEL sends no LBN_SELCHANGE, so the details are refreshed
// here.
void CDrvLibDlg::OnDefault() {
  for (size_t i = 0; i < m_paths.size(); ++i) {
    if (!platform::EqualsNoCase(m_paths[i], m_strDefEntry)) continue;
    if (CWnd* list = GetDlgItem(IDC_DRV_LIST)) ::SendMessage(list->m_hWnd, LB_SETCURSEL, i, 0);
    ShowDetails(static_cast<int>(i));
    return;
  }
}

void CDrvLibDlg::OnOK() {
  CWnd* list = GetDlgItem(IDC_DRV_LIST);
  const int line = list ? static_cast<int>(::SendMessage(list->m_hWnd, LB_GETCURSEL, 0, 0)) : -1;
  if (line < 0 || line >= static_cast<int>(m_paths.size())) {
    KorvanMessageBox("You have to select a FLASH Driver !", MB_OK | MB_ICONERROR);
    return;
  }
  m_strSelection = m_paths[static_cast<size_t>(line)];
  EndDialog(IDOK);
}

void CDrvLibDlg::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, kDrvLibHelpContext); }
