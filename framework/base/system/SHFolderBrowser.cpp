/*
 * Shows the shell's folder dialog and turns the picked item into a path, using one BROWSEINFOA
 * record that is kept between browses. The constructor fills the record, BrowseForFolderExt adds a
 * start folder, and both browse calls share the same conversion. The record points into the
 * object's own buffers, so it depends on the object staying in place.
 */
#include "framework/base/system/SHFolderBrowser.h"

#include "platform/core/Text.h"
#include "platform/win/Window.h"

namespace Win32Ext {

CSHFolderBrowser::CSHFolderBrowser(const char* title, HWND owner) {
  m_info.hwndOwner = owner;
  m_info.pidlRoot = nullptr;
  m_info.pszDisplayName = m_displayName;
  m_info.lpszTitle = title;
  m_info.ulFlags = 0;
  m_info.lpfn = nullptr;
  m_info.lParam = 0;
  m_info.iImage = 0;
}

char* CSHFolderBrowser::BrowseForFolder() {
  m_path.clear();
  PIDLIST_ABSOLUTE item = SHBrowseForFolder(&m_info);
  if (item == nullptr) return nullptr;
  // The path comes back whole, however long: the buffer grows until it fits.
  std::string path(MAX_PATH, '\0');
  bool found = false;
  for (; path.size() <= (1u << 20); path.resize(path.size() * 2)) {
    if ((found = SHGetPathFromIDListEx(item, path.data(), static_cast<DWORD>(path.size()), 0) != FALSE)) break;
  }
  // The item list is released before the early returns, so a failed conversion does not leak it.
  ILFree(item);
  if (!found) return nullptr;
  m_path = path.c_str();
  if (m_path.empty()) return nullptr;
  return m_path.data();
}

char* CSHFolderBrowser::BrowseForFolderExt(const char* initialFolder) {
  if (initialFolder != nullptr) {
    // The copy comes before its pointer is stored, as assigning can move the text, and before
    // m_path is cleared, so a path returned by an earlier browse may be passed in.
    m_initialFolder = initialFolder;
    m_info.ulFlags |= BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    m_info.lpfn = &CSHFolderBrowser::BrowseCallbackProc;
    m_info.lParam = reinterpret_cast<LPARAM>(m_initialFolder.c_str());
  }
  return BrowseForFolder();
}

int CSHFolderBrowser::BrowseCallbackProc(HWND hwnd, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data != 0) {
    const std::u16string folder = platform::Utf8ToUtf16(reinterpret_cast<const char*>(data));
    SendMessage(hwnd, BFFM_SETEXPANDED, 1, reinterpret_cast<LPARAM>(folder.c_str()));
  }
  return 0;
}

}  // namespace Win32Ext
