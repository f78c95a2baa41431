// A file dialog that remembers the last accepted file per purpose, in a component's settings
// storage or in the suite's registry key (HKEY_CURRENT_USER "Software\Quendra\Korvan4\4.5",
// subkey "RecentlySelectedFiles", a value named by the purpose). CZEBFileDialog is the
// platform's open or save dialog it runs; derived classes hook the dialog's events and the
// test of a chosen file.
#pragma once

#include <string>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "platform/core/Module.h"
#include "platform/win/CommonDialogs.h"

class CProgramFileDlg;

// The platform's open or save dialog with the program file dialog it reports to: the dialog's
// explorer hook hands its events to the bound program file dialog.
class CZEBFileDialog {
 public:
  // filter: pairs of description and pattern, each followed by "|", ended by one more "|".
  // structSize: the record size the platform is given (0: the full record).
  CZEBFileDialog(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags, const char* filter,
                 HWND parent, DWORD structSize = 0);
  virtual ~CZEBFileDialog() = default;
  CZEBFileDialog(const CZEBFileDialog&) = delete;
  CZEBFileDialog& operator=(const CZEBFileDialog&) = delete;
  void SetOuterDlg(CProgramFileDlg* outer) { m_outer = outer; }

  std::string m_title;          // empty: the dialog's own caption
  std::string m_initialFolder;
  DWORD m_filterIndex = 1;      // 1-based; the chosen type after the dialog
  std::string m_defaultExtension;
  std::string m_fileNameBox;    // the text of the file name box while the dialog is up
  // IDOK with the chosen path, IDCANCEL when cancelled.
  INT_PTR DoModal();
  const std::string& GetPathName() const { return m_path; }
  const std::string& GetFileName() const { return m_fileName; }
  DWORD GetFlags() const { return m_flags; }
  HWND GetParentWindow() const { return m_parent; }
  // The dialog's window while it is up (CDM_* messages, the file name box edt1), else null.
  HWND GetDialogWindow() const { return m_dialog; }

  // The dialog's events. OnFileNameOK: the bound dialog's answer (non-zero keeps the dialog
  // open), unbound 0. The others: the outer dialog's hook.
  virtual int OnFileNameOK();
  virtual void OnInitDone();
  virtual void OnFileNameChange();
  virtual void OnFolderChange();
  // The user picked another file type (m_filterIndex is the new one).
  virtual void OnTypeChange();

 private:
  static UINT_PTR HookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

  BOOL m_open;
  std::string m_fileName;
  DWORD m_flags;
  std::string m_filter;
  HWND m_parent;
  DWORD m_structSize;
  std::string m_path;
  CProgramFileDlg* m_outer = nullptr;
  HWND m_dialog = nullptr;
};

class CProgramFileDlg {
 public:
  CProgramFileDlg() = default;
  // Reads the remembered file (ReadLastUsedFromStorage); when it is not accepted, prepares the
  // dialog (OpenFileDlg) with the string resources of the calling module. defaultFileId
  // 0xFFFFFFFF: none.
  CProgramFileDlg(IUnknown* storage, UINT filterId, UINT defExtId, UINT titleId, const char* valueName, HWND parent,
                  UINT defaultFileId, BOOL alwaysAsk, const char* titleSuffix, BOOL mustExist);
  // A copy takes every field but the file dialog, which only its own OpenFileDlg makes.
  CProgramFileDlg(const CProgramFileDlg& other);
  CProgramFileDlg& operator=(const CProgramFileDlg& other);
  ~CProgramFileDlg();

  // Reads the remembered path of valueName (from storage's entry, whose default is the string
  // defaultFileId of the calling module, else the registry) into the file path and its extension
  // into the last extension; unless alwaysAsk, TestFile decides whether it is accepted. When it
  // is not and mustExist and alwaysAsk are set, the last-file-exists flag records whether it
  // opens. A non-empty path is split into folder and file name. TRUE when a path is known.
  BOOL ReadLastUsedFromStorage(IUnknown* storage, const char* valueName, UINT defaultFileId, BOOL alwaysAsk,
                               BOOL mustExist);
  // The same for a path the caller keeps itself.
  BOOL ProcessExternalPesistance(const char* path, BOOL alwaysAsk, BOOL mustExist);
  // Prepares the file dialog when nothing is accepted and none exists yet: filter, default
  // extension and title as string ids of the calling module or as texts; the parent is the given
  // window, else the active, else the foreground window; the folder the remembered one, else
  // the installation folder. TRUE when a file dialog exists.
  BOOL OpenFileDlg(UINT filterId, UINT defExtId, UINT titleId, HWND parent, const char* titleSuffix, DWORD flags);
  BOOL OpenFileDlg(const char* filter, const char* defExt, const char* title, HWND parent, const char* titleSuffix,
                   DWORD flags);
  // Runs the dialog and hands out the accepted path.
  BOOL AskForFile(std::string& path);
  const std::string& LastFileExtension() const { return m_strLastExt; }

  virtual BOOL TestFile(const char* path);
  virtual int OnFileNameOK() { return 0; }
  virtual void OnInitDone() {}
  virtual void OnFileNameChange() {}
  virtual void OnFolderChange() {}
  virtual void OnTypeChange() {}
  // Runs the file dialog; on OK tests the chosen path and remembers an accepted one.
  virtual BOOL DoModalAndSave();

 protected:
  void ReadLastUsedStorage(IUnknown* storage, const char* valueName, UINT defaultFileId, HMODULE module);
  void CloseStorage();
  // Steps 2-5 of reading the remembered file, for the path in m_strFilePath.
  BOOL ProcessLastUsed(BOOL alwaysAsk);
  BOOL OpenFileDlgFrom(HMODULE module, UINT filterId, UINT defExtId, UINT titleId, HWND parent,
                       const char* titleSuffix, DWORD flags);
  // Writes the file path under the value name into the attached store, else the registry.
  void StoreRecentlyUsed();
  // Splits a non-empty path into full path, folder (with its final separator) and file name.
  void CreateFullPathAndPieces(const std::string& path);
  static bool FileOpens(const std::string& path);
  void CopyFrom(const CProgramFileDlg& other);

  CZEBFileDialog* m_pFileDlg = nullptr;  // owned
  std::string m_strFileName;
  std::string m_strFolder;
  std::string m_strLastExt;
  std::string m_strFilter;
  std::string m_strDefExt;
  std::string m_strTitle;
  std::string m_strFilePath;
  std::string m_strValueName;
  CZEBLegacyStorageWrapper m_storage;
  BOOL m_bAccepted = FALSE;
  BOOL m_bMustExist = FALSE;
  BOOL m_bLastFileExists = FALSE;
};

// No default-file string.
inline constexpr UINT kNoDefaultFileId = 0xFFFFFFFF;

// The folder of the suite's recently selected files in the registry, below HKEY_CURRENT_USER.
inline constexpr const char* kRecentlySelectedFilesKey = "Software\\Quendra\\Korvan4\\4.5\\RecentlySelectedFiles";
