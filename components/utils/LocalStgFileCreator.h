// "ZEB.LocalStgFileCreator.4.5": lets a component choose, create and open its storage files
// (workspaces, settings) through a file dialog, and stamps every file it creates with a "Header"
// key: the product name and version, the creation time, a comment and the identifier of the
// file's kind. Opening checks that header against the accepted identifiers and the minimum
// product version. The file dialog is the platform's open or save dialog (test answers, the
// presenter of the user-interface layer, or cancelled without a display).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/storage/RootZEBStorage.h"
#include "framework/commands/DesktopWindow.h"
#include "framework/controls/ProgramFileDlg.h"
#include "framework/controls/VersInfo.h"
#include "interfaces/ZEBDialogs.h"
#include "platform/com/Object.h"

namespace krvutils {

// One file type of the dialog.
struct CLocalStorageSelectFilter {
  LONG m_storageType = 0;  // 0 for a legacy type
  LONG m_legacyType = 5;   // 5: none
  std::string m_ext;       // lower case; "*" for all files
  std::string m_pattern;   // lower case
  std::string m_filterLine;  // "description (pattern)|pattern|"

  // "description", "description|ext" or "description|pattern|ext".
  static CLocalStorageSelectFilter Parse(LONG storageType, LONG legacyType, const std::string& text);
};

// Whether a header's dotted version is not older than the minimum (major in bits 24-31, minor
// in 16-23, third part in 8-15; 0: no check).
bool VersionAccepted(const std::string& version, ULONG minimum);

class CZEBLocalStgFileCreator;

// One run of the file dialog for the creator, in a mode: 0 create new, 1 open existing, 2 save
// as, 3 save.
class CZEBLocalStgFileDialog : public CProgramFileDlg {
 public:
  CZEBLocalStgFileDialog(CZEBLocalStgFileCreator& creator, int mode);

  // The filter text with the remembered type first; the position map.
  void BuildFilter();
  BOOL CreateFileDialog(HWND parent);
  BOOL TestFile(const char* path) override;
  // The dialog's file type changed (m_pFileDlg->m_filterIndex): its extension becomes the
  // default extension and replaces the one of the name in the name box.
  void OnTypeChange() override;
  BOOL DoModalAndSave() override;
  void StoreRecentlyUsed() { CProgramFileDlg::StoreRecentlyUsed(); }

  const std::string& FilterText() const { return m_strFilter; }
  const std::string& DefaultExtension() const { return m_strDefExt; }
  const std::string& ChosenPath() const { return m_strFilePath; }
  void SetChosenPath(const std::string& path) { m_strFilePath = path; }
  BOOL Accepted() const { return m_bAccepted; }
  CZEBFileDialog* FileDialog() const { return m_pFileDlg; }

  LONG m_storageType = 5;
  LONG m_legacyType = 5;

 private:
  bool OpenAndCheckStorage(const std::string& path, CRootZEBStorage& storage);
  void ApplyLastStoragePath();

  CZEBLocalStgFileCreator& m_creator;
  int m_mode;
  std::map<int, size_t> m_positions;  // dialog position (0-based) to filter entry
  CZEBLegacyStorageWrapper m_recentKey;
  std::unique_ptr<CZebDlgParentWindow> m_parentWindow;  // the file dialog's parent
};

class CZEBLocalStgFileCreator : public platform::ObjectRoot, public IZEBLocalSettingsStorage {
 public:
  BEGIN_COM_MAP(CZEBLocalStgFileCreator)
    COM_INTERFACE_ENTRY(IZEBLocalSettingsStorage)
  END_COM_MAP()

  CZEBLocalStgFileCreator();

  HRESULT Initialize(IUnknown* owner, IUnknown* settings) override;
  HRESULT GetTitle(BSTR* title) override { return GetText(m_title, title); }
  HRESULT SetTitle(BSTR title) override { return SetText(m_title, title); }
  HRESULT GetComment(BSTR* comment) override { return GetText(m_comment, comment); }
  HRESULT SetComment(BSTR comment) override { return SetText(m_comment, comment); }
  HRESULT GetMinimumVersion(ULONG* version) override;
  HRESULT SetMinimumVersion(ULONG version) override;
  HRESULT GetStorageIdentifier(BSTR* identifier) override;
  HRESULT SetStorageIdentifier(BSTR identifiers) override;
  HRESULT GetLastStoragePath(BSTR* path) override { return GetText(m_lastStoragePath, path); }
  HRESULT SetLastStoragePath(BSTR path) override { return SetText(m_lastStoragePath, path); }
  HRESULT AddStorageTypeString(LONG storageType, BSTR filter) override;
  HRESULT ShowFileDialog(LONG mode, HWND parent, IStorage** storage) override;
  HRESULT ShowFileDialogPath(LONG mode, HWND parent, LONG* storageType, BSTR* path) override;
  HRESULT CreateObject(BSTR path, LONG storageType, LONG create, LONG readOnly, IStorage** storage) override;
  HRESULT AddLegacyTypeString(LONG legacyType, BSTR filter) override;
  HRESULT GetXSLForm(BSTR* form) override { return GetText(m_xslForm, form); }
  HRESULT SetXSLForm(BSTR form) override { return SetText(m_xslForm, form); }
  HRESULT GetRecentlyUsedPath(BSTR* path) override;
  HRESULT SetRecentlyUsedPath(BSTR path) override;
  HRESULT GetSelectedFilterIndex(LONG* index) override;
  HRESULT SetSelectedFilterIndex(LONG index) override;

  // For the dialog.
  std::string StorageIdentifier() const;
  LONG GetStorageTypeFromExt(const std::string& path) const;
  LONG GetLegacyTypeFromExt(const std::string& path) const;
  bool CheckStorageHeader(CZEBLegacyStorageWrapper& storage);
  bool WriteStorageHeader(CZEBLegacyStorageWrapper& storage);
  // Whether the storage has a "Header" key.
  static bool HasHeader(CZEBLegacyStorageWrapper& storage);

  IUnknown* m_owner = nullptr;  // not held
  CZEBLegacyStorageWrapper m_settings;
  std::string m_title, m_comment, m_matchedIdentifier, m_lastStoragePath, m_xslForm, m_recentlyUsedPath;
  std::vector<std::string> m_identifiers;
  std::vector<CLocalStorageSelectFilter> m_filters;
  ULONG m_minimumVersion = 0;
  CZEBVersInfo m_versionInfo;
  LONG m_selectedFilterIndex = -1;

 private:
  static HRESULT GetText(const std::string& field, BSTR* text);
  static HRESULT SetText(std::string& field, BSTR text);
  // Runs the dialog; true with the dialog's chosen path and storage type when accepted.
  bool RunDialog(CZEBLocalStgFileDialog& dialog, HWND parent, std::string& path);
};

}  // namespace krvutils
