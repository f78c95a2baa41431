// "KRV.FileDlg.4.5": lets a user choose a configuration file from the recently used files or
// from browsed folders, narrowed by a file mask, a check entry and an additional filter kept in
// the folder's "filter.ini". The object knows files only by their paths: creating, copying,
// editing and removing are the client's work, asked for through the object's events.
//
// DoModal shows the sheet of FileDlgSheet.h, whose pages use the public members below; a hook
// installed with SetFileDlgSheet shows a sheet of its own in its place.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/utils/CfgFileDesc.h"
#include "framework/base/profile/IniProfile.h"
#include "interfaces/ZEBDialogs.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"
#include "platform/com/ObjectSafety.h"

namespace krvutils {

class CoZEBFileDlg;

// What the sheet is built with.
struct FileDlgSheetRequest {
  HWND parent = nullptr;
  std::string title;
  bool hasLastUsedPage = false;  // page 0 when present, then the browse page
  int startPage = 0;
  bool browseFromCurrentDir = false;
};
// How it ended: accepted (OK) or not, and the page that was active when it closed.
struct FileDlgSheetResult {
  bool accepted = false;
  int activePage = 0;
};
using FileDlgSheet = std::function<FileDlgSheetResult(CoZEBFileDlg& dlg, const FileDlgSheetRequest& request)>;
// Installs the sheet (empty: none) and returns the one installed before.
FileDlgSheet SetFileDlgSheet(FileDlgSheet sheet);

class CoZEBFileDlg : public platform::ObjectRoot,
                     public platform::DispatchImpl<DIZEBFileDlg>,
                     public platform::ObjectSafetyImpl<CoZEBFileDlg, 0>,
                     public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CoZEBFileDlg)
    COM_INTERFACE_ENTRY(DIZEBFileDlg)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IObjectSafety)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  CoZEBFileDlg();
  ~CoZEBFileDlg();

  HRESULT put_FileName(BSTR name) override { return PutText(m_fileName, name); }
  HRESULT get_FileName(BSTR* name) override;
  HRESULT put_Title(BSTR title) override { return PutText(m_title, title); }
  HRESULT put_HelpButton(LONG value) override { return PutLong(m_helpButton, value); }
  HRESULT put_BrowseMode(LONG value) override { return PutLong(m_browseMode, value); }
  HRESULT get_BrowseMode(LONG* value) override { return GetLong(m_browseMode, value); }
  HRESULT put_FileMask(BSTR mask) override { return PutText(m_fileMask, mask); }
  HRESULT get_LastUsedCount(LONG* count) override { return Count(m_lastUsed, count); }
  HRESULT get_LastUsed(LONG index, BSTR* path) override { return At(m_lastUsed, index, path); }
  HRESULT ClearLastUsed() override;
  HRESULT AddLastUsed(BSTR path) override;
  HRESULT get_FolderCount(LONG* count) override { return Count(m_folders, count); }
  HRESULT get_Folder(LONG index, BSTR* folder) override { return At(m_folders, index, folder); }
  HRESULT ClearFolders() override;
  HRESULT AddFolder(BSTR folder) override;
  HRESULT put_IniFiles(LONG value) override;
  HRESULT put_DescriptionSection(BSTR section) override { return PutName(m_descriptionSection, section); }
  HRESULT put_DescriptionKey(BSTR key) override { return PutName(m_descriptionKey, key); }
  HRESULT put_ShowDescriptions(LONG value) override { return PutLong(m_showDescriptions, value); }
  HRESULT get_ShowDescriptions(LONG* value) override { return GetLong(m_showDescriptions, value); }
  HRESULT put_AllowNew(LONG value) override { return PutLong(m_allowNew, value); }
  HRESULT put_AllowCopy(LONG value) override { return PutLong(m_allowCopy, value); }
  HRESULT put_AllowEdit(LONG value) override { return PutLong(m_allowEdit, value); }
  HRESULT put_AllowRemove(LONG value) override { return PutLong(m_allowRemove, value); }
  HRESULT put_CopyTitle(BSTR title) override { return PutText(m_copyTitle, title); }
  HRESULT put_CopyFilter(BSTR filter) override { return PutText(m_copyFilter, filter); }
  HRESULT put_CopyDefExt(BSTR extension) override { return PutText(m_copyDefExt, extension); }
  HRESULT DoModal(LONGLONG parent, LONG* result) override;
  HRESULT put_CheckSection(BSTR section) override { return PutText(m_checkSection, section); }
  HRESULT put_CheckKey(BSTR key) override { return PutText(m_checkKey, key); }
  HRESULT put_CheckValue(BSTR value) override { return PutText(m_checkValue, value); }
  HRESULT put_BrowseFromCurrentDir(LONG value) override { return PutLong(m_browseFromCurrentDir, value); }

  // For the pages.
  // toFront: the path goes first and every other entry equal to it (case ignored) leaves;
  // otherwise it is appended unless such an entry is there.
  void AddLastUsed(const std::string& path, bool toFront);
  // Reads the additional filters of the folder's "filter.ini" (up to the first number whose
  // name or rule is missing; names repeated in other case are skipped) and its selection. A
  // folder without the file leaves nothing to write back.
  void LoadFilters(const std::string& folder);
  // Makes filter index the active one; false (and none active) for an index outside the list.
  bool SelectFilter(int index);
  // No additional filter is active any more.
  void DropFilter();
  // The file passes the active filter (also when there is none or its record cannot be read).
  bool MatchesFilter(const std::string& path) const;
  // The file passes the check entry: its value begins with CheckValue, case ignored.
  bool CheckFile(const std::string& path) const;
  // The file's description entry; false (text untouched) unless IniFiles is 1 and it exists.
  bool ReadDescription(const std::string& path, std::string& text) const;

  // The events; S_OK when the client did the action. The out texts get what the client set.
  HRESULT FireOnHelp(LONG page);
  HRESULT FireOnNewFile(const std::string& folder, std::string& newFile);
  HRESULT FireOnCopyFile(const std::string& newFile, const std::string& source);
  HRESULT FireOnEditFile(const std::string& file);
  HRESULT FireOnRemoveFile(const std::string& file);
  HRESULT FireOnDefaultFile(const std::string& folder, std::string& newFile);

  std::string m_fileName;
  std::string m_title;
  LONG m_helpButton = 0;
  LONG m_browseMode = 0;
  std::string m_fileMask;
  std::vector<std::string> m_lastUsed;
  std::vector<std::string> m_folders;
  LONG m_iniFiles = 0;
  std::string m_descriptionSection = "Main";
  std::string m_descriptionKey = "Description";
  LONG m_showDescriptions = 0;
  LONG m_allowNew = 0, m_allowCopy = 0, m_allowEdit = 0, m_allowRemove = 0;
  std::string m_copyTitle, m_copyFilter, m_copyDefExt;
  std::string m_checkSection, m_checkKey, m_checkValue;
  LONG m_browseFromCurrentDir = 0;
  std::vector<std::string> m_filterNames;
  std::vector<std::string> m_filterRules;
  LONG m_selectedFilter = -1;

 private:
  HRESULT PutText(std::string& field, BSTR text);
  HRESULT PutName(std::string& field, BSTR text);
  static HRESULT PutLong(LONG& field, LONG value) {
    field = value;
    return S_OK;
  }
  static HRESULT GetLong(LONG field, LONG* value) {
    if (!value) return E_POINTER;
    *value = field;
    return S_OK;
  }
  static HRESULT Count(const std::vector<std::string>& list, LONG* count);
  static HRESULT At(const std::vector<std::string>& list, LONG index, BSTR* text);
  void AddFilter(const std::string& name, const std::string& rule);
  // Invokes event id on every sink; outText (when not null) is the by-reference text argument.
  HRESULT Fire(DISPID id, std::vector<platform::Variant> args, std::string* outText);

  std::unique_ptr<CCfgFilePropMap> m_activeFilter;
  Profile::CIniProfile m_filterFile;
  bool m_filterFileBound = false;
  platform::ConnectionPoint m_events{this, DIID__DZEBFileDlgEvents};
};

}  // namespace krvutils
