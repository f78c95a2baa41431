#include "components/korvan/ui/FlashInfoDlg.h"

#include <sys/stat.h>
#include <cstdio>

#include "components/korvan/res/resource.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DC.h"

namespace {
constexpr DWORD kFlashInfoHelpContext = 1800;
// The longest piece of a readme line the area takes at once; the rest follows on the next line.
constexpr size_t kReadmeLinePiece = 254;

bool InfoFileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
}  // namespace

BEGIN_MESSAGE_MAP(CFlashInfoDlg, CDialog)
  ON_BN_CLICKED(IDC_INFO_README_BUTTON, &CFlashInfoDlg::OnReadme)
  ON_BN_CLICKED(IDC_HELP_BUTTON, &CFlashInfoDlg::OnHelp)
  ON_MESSAGE(WM_HELP, &CFlashInfoDlg::OnHelpInfo)
END_MESSAGE_MAP()

CFlashInfoDlg::CFlashInfoDlg(CWnd* parent) : CDialog(IDD, parent) {}

std::string CFlashInfoDlg::FindReadme(const std::string& driverPath) {
  if (driverPath.empty()) return {};
  const size_t slash = driverPath.find_last_of('/');
  const size_t dot = driverPath.find_last_of('.');
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? driverPath.substr(0, dot) : driverPath;
  if (InfoFileExists(stem + ".txt")) return stem + ".txt";
  const std::string folder = slash == std::string::npos ? std::string() : driverPath.substr(0, slash + 1);
  if (InfoFileExists(folder + "readme.txt")) return folder + "readme.txt";
  return {};
}

BOOL CFlashInfoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_INFO_TYPE, m_strType.c_str());
  SetDlgItemText(IDC_INFO_LOCATION, m_strLocation.c_str());
  SetDlgItemText(IDC_INFO_BURST, m_strBurstSize.c_str());
  SetDlgItemText(IDC_INFO_FILL, m_strFillPattern.c_str());
  SetDlgItemText(IDC_INFO_VERSION, m_strVersion.c_str());
  SetDlgItemText(IDC_INFO_PATH, m_strPath.c_str());
  if (CWnd* button = GetDlgItem(IDC_INFO_README_BUTTON)) button->EnableWindow(!m_strReadmePath.empty());
  // Collapsed, the dialog ends above the readme area.
  RECT window{}, area{};
  GetWindowRect(&window);
  if (CWnd* readme = GetDlgItem(IDC_INFO_README)) readme->GetWindowRect(&area);
  m_nExpandedHeight = window.bottom - window.top;
  m_nCollapsedHeight = area.top > window.top ? area.top - window.top : m_nExpandedHeight;
  SetHeight(m_nCollapsedHeight);
  Centre();
  return TRUE;
}

// Over the owner when there is one, else on the screen's work area.
void CFlashInfoDlg::Centre() {
  RECT window{}, around{};
  GetWindowRect(&window);
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  if (owner && ::IsWindowVisible(owner)) {
    ::GetWindowRect(owner, &around);
  } else if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &around, 0)) {
    return;
  }
  const int width = window.right - window.left, height = window.bottom - window.top;
  const int x = around.left + ((around.right - around.left) - width) / 2;
  const int y = around.top + ((around.bottom - around.top) - height) / 2;
  SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CFlashInfoDlg::SetHeight(int height) {
  RECT window{};
  GetWindowRect(&window);
  SetWindowPos(nullptr, 0, 0, window.right - window.left, height, SWP_NOMOVE | SWP_NOZORDER);
}

void CFlashInfoDlg::OnReadme() {
  m_bExpanded = !m_bExpanded;
  SetDlgItemText(IDC_INFO_README_BUTTON, m_bExpanded ? "Readme <<" : "Readme >>");
  if (m_bExpanded) {
    if (!m_bReadmeLoaded) {
      m_bReadmeLoaded = TRUE;
      LoadReadme();
    }
    if (CWnd* readme = GetDlgItem(IDC_INFO_README)) ::SendMessage(readme->m_hWnd, EM_SETSEL, 0, 0);
  }
  SetHeight(m_bExpanded ? m_nExpandedHeight : m_nCollapsedHeight);
}

void CFlashInfoDlg::Append(const std::string& text) {
  CWnd* readme = GetDlgItem(IDC_INFO_README);
  if (!readme) return;
  const LRESULT length = ::SendMessage(readme->m_hWnd, WM_GETTEXTLENGTH, 0, 0);
  ::SendMessage(readme->m_hWnd, EM_SETSEL, static_cast<WPARAM>(length), length);
  ::SendMessage(readme->m_hWnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  ::SendMessage(readme->m_hWnd, EM_SCROLLCARET, 0, 0);
}

// The path, then the file line by line; a line longer than the area takes at once continues on
// the next line. Reading ends at the end of the file or at the first read error.
void CFlashInfoDlg::LoadReadme() {
  Append(m_strReadmePath.substr(0, 255) + "  ...\r\n\r\n");
  FILE* file = std::fopen(m_strReadmePath.c_str(), "r");
  if (!file) {
    Append("File not found !");
    return;
  }
  std::string text;
  char line[kReadmeLinePiece + 1];
  bool cut = false;  // the piece before filled the buffer without ending its line
  while (std::fgets(line, sizeof line, file)) {
    std::string piece(line);
    const bool ended = !piece.empty() && piece.back() == '\n';
    while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.pop_back();
    // The end of a line that filled the piece before exactly adds no empty line.
    if (!(cut && ended && piece.empty())) text += piece + "\r\n";
    cut = !ended && piece.size() == kReadmeLinePiece;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  Append(text);
  if (failed) Append("Read File failed !");
}

void CFlashInfoDlg::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, kFlashInfoHelpContext); }
