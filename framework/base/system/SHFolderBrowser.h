// Win32Ext::CSHFolderBrowser over the shell's folder chooser (SHBrowseForFolder of the window
// layer, which shows the dialog, answers a test's ScopedFileAnswer, or answers cancelled when
// there is no display).
#pragma once

#include <string>

#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"
#include "platform/win/CommonDialogs.h"

namespace Win32Ext {

class CSHFolderBrowser {
 public:
  explicit CSHFolderBrowser(const char* title = nullptr, HWND owner = nullptr);
  CSHFolderBrowser(const CSHFolderBrowser&) = delete;
  CSHFolderBrowser& operator=(const CSHFolderBrowser&) = delete;

  // Shows the dialog. The chosen folder's path, or null when the user cancels or the chosen item
  // has no file-system path; the text stays the object's until the next browse. A path of any
  // length comes back whole.
  char* BrowseForFolder();
  // The same, opening at `initialFolder` (when not null) expanded: the flags get
  // BIF_NEWDIALOGSTYLE and BIF_EDITBOX, the callback becomes BrowseCallbackProc and its data the
  // folder (the object keeps its own copy); these settings stay for later browses.
  char* BrowseForFolderExt(const char* initialFolder);

  // On BFFM_INITIALIZED with a folder text in `data`, sends BFFM_SETEXPANDED with wParam 1 and
  // the folder as UTF-16 to the dialog, so that it opens there. Always 0.
  static int BrowseCallbackProc(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

  const BROWSEINFOA& GetBrowseInfo() const { return m_info; }

 private:
  BROWSEINFOA m_info;
  char m_displayName[MAX_PATH] = {};
  std::string m_initialFolder;
  std::string m_path;
};

}  // namespace Win32Ext
