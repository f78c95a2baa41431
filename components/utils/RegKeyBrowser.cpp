#include "components/utils/RegKeyBrowser.h"

#include <atomic>

#include "components/utils/Guard.h"
#include "framework/base/InstallPaths.h"
#include "framework/base/RegKey.h"

namespace krvutils {
namespace {

std::atomic<CompBrowserDialog> g_dialog{nullptr};

}  // namespace

CompBrowserDialog SetCompBrowserDialog(CompBrowserDialog dialog) { return g_dialog.exchange(dialog); }

bool CCompBrowser::LoadRows(std::vector<CompBrowserRow>& rows) const {
  rows.clear();
  Win32Ext::CRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, 1)) return false;
  char name[256] = {};
  key.BeginKeyEnum();
  while (key.GetNextKey(name, sizeof name - 1)) {
    Win32Ext::CRegKey component;
    std::string progId, display;
    if (!component.Open(key, name, 0, 1) || !component.QueryValue("ProgID", progId) || progId.empty()) continue;
    if (!component.QueryValue(nullptr, display) || display.empty()) display = name;
    rows.push_back(CompBrowserRow{display, progId});
  }
  return true;
}

bool CCompBrowser::DoModal() {
  std::vector<CompBrowserRow> rows;
  if (!LoadRows(rows)) return false;
  const CompBrowserDialog dialog = g_dialog.load();
  size_t chosen = 0;
  if (!dialog || !dialog(m_caption, rows, chosen) || chosen >= rows.size()) return false;
  m_result = rows[chosen].progId;
  return true;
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
    if (!dialog.DoModal()) return S_FALSE;
    return platform::Bstr(dialog.m_result).CopyTo(progId);
  });
}

}  // namespace krvutils
