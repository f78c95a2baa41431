// The shell's folder chooser: the record that describes the dialog, with the host platform's
// names and values, and Win32Ext::CSHFolderBrowser over it. The dialog itself is shown by the
// user-interface layer through a hook it installs (SetSHFolderDialog); without one there is no
// display, and every browse answers as cancelled.
#pragma once

#include <string>

#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

// The dialog's callback: (dialog window, message, message argument, callback data).
using BFFCALLBACK = int (*)(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
// Sent to the callback once the dialog is up.
inline constexpr UINT BFFM_INITIALIZED = 1;
// Sent by the callback to the dialog: wParam 1, lParam a UTF-16 folder path to open expanded.
inline constexpr UINT BFFM_SETEXPANDED = WM_USER + 106;

struct BROWSEINFOA {
  HWND hwndOwner;
  const void* pidlRoot;  // the item the dialog starts from; null: the whole name space
  LPSTR pszDisplayName;  // receives the chosen item's display name (MAX_PATH characters)
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;  // handed to lpfn
  int iImage;
};

namespace Win32Ext {

// How the folder dialog is shown; the user-interface layer (or a test) installs both functions.
// `browse` shows the dialog for the record; when the record has a callback, it calls it with the
// dialog window and BFFM_INITIALIZED once the dialog is up. It returns true with the chosen
// folder's path, false when the user cancelled or the chosen item has no file-system path.
// `send` delivers a message that the callback sends to the dialog window, as SendMessage does.
struct SHFolderDialog {
  bool (*browse)(const BROWSEINFOA& info, std::string& path) = nullptr;
  LRESULT (*send)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
};

// Installs the dialog and returns the one installed before. An empty one (the default) means no
// display: every browse answers as cancelled.
SHFolderDialog SetSHFolderDialog(const SHFolderDialog& dialog);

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
