// The configuration file dialog object "KRV.FileDlg.4.5" (registered; also made through the
// utilities root object). The window handle crosses the interface as the handle's value (0: no
// parent window).
#pragma once

#include "interfaces/ZEBLib.h"
#include "platform/com/Automation.h"
#include "platform/com/Dispatch.h"

// Lets a user choose a configuration file from recently used files and
// browsed folders.
struct DIZEBFileDlg : IDispatch {
  virtual HRESULT put_FileName(BSTR name) = 0;
  virtual HRESULT get_FileName(BSTR* name) = 0;
  virtual HRESULT put_Title(BSTR title) = 0;
  virtual HRESULT put_HelpButton(LONG value) = 0;
  virtual HRESULT put_BrowseMode(LONG value) = 0;
  virtual HRESULT get_BrowseMode(LONG* value) = 0;
  virtual HRESULT put_FileMask(BSTR mask) = 0;
  virtual HRESULT get_LastUsedCount(LONG* count) = 0;
  virtual HRESULT get_LastUsed(LONG index, BSTR* path) = 0;
  virtual HRESULT ClearLastUsed() = 0;
  virtual HRESULT AddLastUsed(BSTR path) = 0;
  virtual HRESULT get_FolderCount(LONG* count) = 0;
  virtual HRESULT get_Folder(LONG index, BSTR* folder) = 0;
  virtual HRESULT ClearFolders() = 0;
  virtual HRESULT AddFolder(BSTR folder) = 0;
  virtual HRESULT put_IniFiles(LONG value) = 0;
  virtual HRESULT put_DescriptionSection(BSTR section) = 0;
  virtual HRESULT put_DescriptionKey(BSTR key) = 0;
  virtual HRESULT put_ShowDescriptions(LONG value) = 0;
  virtual HRESULT get_ShowDescriptions(LONG* value) = 0;
  virtual HRESULT put_AllowNew(LONG value) = 0;
  virtual HRESULT put_AllowCopy(LONG value) = 0;
  virtual HRESULT put_AllowEdit(LONG value) = 0;
  virtual HRESULT put_AllowRemove(LONG value) = 0;
  virtual HRESULT put_CopyTitle(BSTR title) = 0;
  virtual HRESULT put_CopyFilter(BSTR filter) = 0;
  virtual HRESULT put_CopyDefExt(BSTR extension) = 0;
  // *result: 1 for OK, 0 for Cancel.
  virtual HRESULT DoModal(LONGLONG parent, LONG* result) = 0;
  virtual HRESULT put_CheckSection(BSTR section) = 0;
  virtual HRESULT put_CheckKey(BSTR key) = 0;
  virtual HRESULT put_CheckValue(BSTR value) = 0;
  virtual HRESULT put_BrowseFromCurrentDir(LONG value) = 0;
};
KRV_INTERFACE_IID(DIZEBFileDlg, "82497DB2-E762-4FFC-84E6-698AB5A243ED")
KRV_DISPATCH_TABLE(DIZEBFileDlg);
KRV_DEFINE_GUID(CLSID_CoZEBFileDlg, "32B00AAA-8988-4AA1-BDBF-6CDB07405289");
// Its events (a dispatch interface): 1 OnHelp(LONG page), 2 OnNewFile(BSTR folder, BSTR* file),
// 3 OnCopyFile(BSTR newFile, BSTR source), 4 OnEditFile(BSTR file), 5 OnRemoveFile(BSTR file),
// 6 OnDefaultFile(BSTR folder, BSTR* file). A sink reports "not done" by a negative number in
// the result.
KRV_DEFINE_GUID(DIID__DZEBFileDlgEvents, "B2157F92-CFE0-423C-9A43-2F8005A84587");
