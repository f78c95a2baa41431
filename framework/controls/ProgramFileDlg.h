// A file dialog that remembers the last accepted file per purpose, in a component's settings
// storage or in the suite's registry key (HKEY_CURRENT_USER "Software\Quendra\Korvan4\4.5",
// subkey "RecentlySelectedFiles", a value named by the purpose). CZEBFileDialog is the
// platform's open or save dialog it runs; derived classes hook the dialog's events and the
// test of a chosen file.
#pragma once

#include <string>

#include "framework/base/ZEBLegacyStorageWrapper.h"
#include "platform/win/CommonDialogs.h"

class CProgramFileDlg;

// The platform's open or save dialog with the program file dialog it reports to.
class CZEBFileDialog {
 public:
  // filter: pairs of description and pattern, each followed by "|", ended by one more "|".
  CZEBFileDialog(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags, const char* filter,
                 HWND parent);
  void SetOuterDlg(CProgramFileDlg* outer) { m_outer = outer; }

  std::string m_title;          // empty: the dialog's own caption
  std::string m_initialFolder;
  DWORD m_filterIndex = 1;      // 1-based; the chosen type after the dialog
  std::string m_defaultExtension;
  std::string m_fileNameBox;    // the text of the file name box while the dialog is up
  // IDOK with the chosen path, IDCANCEL when cancelled.
  INT_PTR DoModal();
  const std::string& GetPathName() const { return m_path; }

  // Called when the user picks another file type (0-based position): the outer dialog's hook.
  void OnTypeChange();

 private:
  BOOL m_open;
  std::string m_fileName;
  DWORD m_flags;
  std::string m_filter;
  HWND m_parent;
  std::string m_path;
  CProgramFileDlg* m_outer = nullptr;
};

class CProgramFileDlg {
 public:
  CProgramFileDlg() = default;
  CProgramFileDlg(const CProgramFileDlg&) = delete;
  CProgramFileDlg& operator=(const CProgramFileDlg&) = delete;
  ~CProgramFileDlg();

  // Reads the remembered path of valueName (from storage's entry, else the registry) into the
  // file path and its extension into the last extension; unless noTest, TestFile decides
  // whether it is accepted. When it is not and mustExist and noTest are set, the last-file-
  // exists flag records whether it opens. A non-empty path is split into folder and file name.
  // TRUE when a path is known.
  BOOL ReadLastUsedFromStorage(IUnknown* storage, const char* valueName, int length, BOOL noTest, BOOL mustExist);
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
  // Writes the file path under the value name into the attached store, else the registry.
  void StoreRecentlyUsed();
  // Splits a non-empty path into full path, folder (with its final separator) and file name.
  void CreateFullPathAndPieces(const std::string& path);
  static bool FileOpens(const std::string& path);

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

// The folder of the suite's recently selected files in the registry, below HKEY_CURRENT_USER.
inline constexpr const char* kRecentlySelectedFilesKey = "Software\\Quendra\\Korvan4\\4.5\\RecentlySelectedFiles";
