/*
 * Fills a folder dialog's record and passes it to whichever dialog functions are installed
 * process-wide. A browse calls the installed `browse`, which may call back into
 * BrowseCallbackProc, and that uses the installed `send` to open the initial folder.
 */
#include "framework/base/SHFolderBrowser.h"

#include <mutex>

#include "platform/core/Text.h"

namespace Win32Ext {

namespace {

std::mutex g_dialogLock;
SHFolderDialog g_dialog;

// Returns a copy so that the hooks run with the lock released; the callback calls this again
// during a browse and would deadlock on a held mutex.
SHFolderDialog Dialog() {
  std::lock_guard<std::mutex> lock(g_dialogLock);
  return g_dialog;
}

}  // namespace

SHFolderDialog SetSHFolderDialog(const SHFolderDialog& dialog) {
  std::lock_guard<std::mutex> lock(g_dialogLock);
  const SHFolderDialog previous = g_dialog;
  g_dialog = dialog;
  return previous;
}

CSHFolderBrowser::CSHFolderBrowser(const char* title, HWND owner) {
  m_info.hwndOwner = owner;
  m_info.pidlRoot = nullptr;
  m_info.pszDisplayName = m_displayName;
  // Only the pointer is kept, so the title must outlive the browses.
  m_info.lpszTitle = title;
  m_info.ulFlags = 0;
  m_info.lpfn = nullptr;
  m_info.lParam = 0;
  m_info.iImage = 0;
}

char* CSHFolderBrowser::BrowseForFolder() {
  const SHFolderDialog dialog = Dialog();
  m_path.clear();
  // Success with an empty path counts as cancelled.
  if (dialog.browse == nullptr || !dialog.browse(m_info, m_path) || m_path.empty()) return nullptr;
  return m_path.data();
}

char* CSHFolderBrowser::BrowseForFolderExt(const char* initialFolder) {
  if (initialFolder != nullptr) {
    m_initialFolder = initialFolder;
    m_info.ulFlags |= BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    m_info.lpfn = &CSHFolderBrowser::BrowseCallbackProc;
    // Taken after the assignment, which may move the string's buffer.
    m_info.lParam = reinterpret_cast<LPARAM>(m_initialFolder.c_str());
  }
  return BrowseForFolder();
}

int CSHFolderBrowser::BrowseCallbackProc(HWND hwnd, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data != 0) {
    const std::u16string folder = platform::Utf8ToUtf16(reinterpret_cast<const char*>(data));
    const SHFolderDialog dialog = Dialog();
    if (dialog.send != nullptr) dialog.send(hwnd, BFFM_SETEXPANDED, 1, reinterpret_cast<LPARAM>(folder.c_str()));
  }
  return 0;
}

}  // namespace Win32Ext
