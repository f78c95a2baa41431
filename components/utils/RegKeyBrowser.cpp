/*
 * Reads the registered components below a registry key and lets the user choose one, giving back
 * its ProgID. Browse builds the key and runs CCompBrowser; DoModal then either hands the rows to
 * an installed hook or opens the real dialog, which loads them in OnInitDialog. Both ways fill
 * m_result, which counts only after IDOK.
 */
#include "components/utils/RegKeyBrowser.h"

#include <atomic>

#include "components/utils/Guard.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "platform/ui/Afx.h"

namespace krvutils {
namespace {

// Atomic, so the hook may be swapped on one thread while another opens a browser; DoModal loads it
// once and tests and calls that same copy.
std::atomic<CompBrowserDialog> g_dialog{nullptr};
constexpr int kCompBrowserList = 204;

}  // namespace

CompBrowserDialog SetCompBrowserDialog(CompBrowserDialog dialog) { return g_dialog.exchange(dialog); }

bool CCompBrowser::LoadRows(std::vector<CompBrowserRow>& rows) const {
  rows.clear();
  Win32Ext::CRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, 1)) return false;
  char name[256] = {};
  key.BeginKeyEnum();
  // Passing 255 of the 256 bytes leaves the final zero in place as a terminator.
  while (key.GetNextKey(name, sizeof name - 1)) {
    Win32Ext::CRegKey component;
    std::string progId, display;
    if (!component.Open(key, name, 0, 1) || !component.QueryValue("ProgID", progId) || progId.empty()) continue;
    if (!component.QueryValue(nullptr, display) || display.empty()) display = name;
    rows.push_back(CompBrowserRow{display, progId});
  }
  return true;
}

INT_PTR CCompBrowser::DoModal() {
  if (const CompBrowserDialog dialog = g_dialog.load()) {
    std::vector<CompBrowserRow> rows;
    size_t chosen = 0;
    // The index is checked even after the hook reports success: with no rows, chosen stays 0, 0 >=
    // 0 holds, and the result is IDCANCEL.
    if (!LoadRows(rows) || !dialog(m_caption, rows, chosen) || chosen >= rows.size()) return IDCANCEL;
    m_result = rows[chosen].progId;
    return IDOK;
  }
  return CDialog::DoModal();
}

BEGIN_MESSAGE_MAP(CCompBrowser, CDialog)
  ON_LBN_SELCHANGE(kCompBrowserList, &CCompBrowser::OnSelChangeList)
END_MESSAGE_MAP()

BOOL CCompBrowser::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_caption.empty()) SetWindowText(m_caption.c_str());
  std::vector<CompBrowserRow> rows;
  m_progIds.clear();
  if (!LoadRows(rows)) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  // The list is not sorted: entry i names m_progIds[i].
  for (const auto& row : rows) {
    m_progIds.push_back(row.progId);
    ::SendDlgItemMessage(m_hWnd, kCompBrowserList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.display.c_str()));
  }
  // Nothing is selected yet, so LB_GETCURSEL gives -1 and OK starts disabled.
  OnSelChangeList();
  return TRUE;
}

void CCompBrowser::OnSelChangeList() {
  const auto selected = static_cast<int>(::SendDlgItemMessage(m_hWnd, kCompBrowserList, LB_GETCURSEL, 0, 0));
  CWnd* ok = GetDlgItem(IDOK);
  if (selected >= 0 && static_cast<size_t>(selected) < m_progIds.size()) {
    m_result = m_progIds[static_cast<size_t>(selected)];
    ok->EnableWindow(TRUE);
    GotoDlgCtrl(ok);
  } else {
    // Focus moves away before OK is disabled, since a disabled button that keeps the focus would
    // leave the keyboard dead.
    GotoDlgCtrl(GetDlgItem(IDCANCEL));
    ok->EnableWindow(FALSE);
  }
}

HRESULT CCoZEBRegKeyBrowser::Browse(BSTR subKey, BSTR caption, BSTR text, LONG, BSTR* progId) {
  if (!subKey) return E_INVALIDARG;
  if (!progId) return E_POINTER;
  return GuardUnexpected([&] {
    CCompBrowser dialog;
    // The subkey text follows the suite's key directly: it brings its own leading backslash.
    dialog.m_key = std::string(kZEBRegistryKey) + platform::BstrToUtf8(subKey);
    if (caption) dialog.m_caption = platform::BstrToUtf8(caption);
    if (text) dialog.m_text = platform::BstrToUtf8(text);
    // Covers the -1 of a dialog that could not be shown as well as Cancel; progId is then not
    // written.
    if (dialog.DoModal() != IDOK) return S_FALSE;
    return platform::Bstr(dialog.m_result).CopyTo(progId);
  });
}

}  // namespace krvutils
