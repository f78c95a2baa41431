// The dialog objects of the utility component: the message box, the local storage file creator
// and the configuration file dialog. Window handles that cross an automation interface are
// passed as the handle's value (0: no parent window).
#pragma once

#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBLib.h"
#include "platform/com/Automation.h"
#include "platform/com/Dispatch.h"
#include "platform/core/WindowTypes.h"

// "KRV.MsgBox.4.5": the suite's own message box with a details box.
struct IZEBMsgBox : IUnknown {
  // E_INVALIDARG for null.
  virtual HRESULT SetCaption(BSTR caption) = 0;
  // Null detaches. The box fills its details from the sink when Show gets none.
  virtual HRESULT AttachErrorInfoSink(IZEBErrorInfoSink* sink) = 0;
  // *result is the button (IDOK, IDNO, ...); S_OK for IDOK and IDYES, else S_FALSE.
  virtual HRESULT Show(HWND parent, BSTR text, BSTR details, ULONG type, LONG* result) = 0;
};
KRV_INTERFACE_IID(IZEBMsgBox, "25050877-C8D2-11D3-9E2B-00105AAF26D3")
KRV_DEFINE_GUID(CLSID_CoZEBMsgBox, "D0D3C2D3-98CE-44E8-AB6A-7370A3C5D8C6");
KRV_DEFINE_GUID(CLSID_CoZEBErrorInfoSink, "7FDB99E2-6D75-4368-B07F-DBB9C2911F22");

// "ZEB.LocalStgFileCreator.4.5": chooses, creates and opens the suite's storage files, each
// stamped with a "Header" key.
struct IZEBLocalSettingsStorage : IUnknown {
  virtual HRESULT Initialize(IUnknown* owner, IUnknown* settings) = 0;
  virtual HRESULT GetTitle(BSTR* title) = 0;
  virtual HRESULT SetTitle(BSTR title) = 0;
  virtual HRESULT GetComment(BSTR* comment) = 0;
  virtual HRESULT SetComment(BSTR comment) = 0;
  virtual HRESULT GetMinimumVersion(ULONG* version) = 0;
  virtual HRESULT SetMinimumVersion(ULONG version) = 0;
  virtual HRESULT GetStorageIdentifier(BSTR* identifier) = 0;
  virtual HRESULT SetStorageIdentifier(BSTR identifiers) = 0;
  virtual HRESULT GetLastStoragePath(BSTR* path) = 0;
  virtual HRESULT SetLastStoragePath(BSTR path) = 0;
  virtual HRESULT AddStorageTypeString(LONG storageType, BSTR filter) = 0;
  // Modes: 0 create new, 1 open existing, 2 save as, 3 save.
  virtual HRESULT ShowFileDialog(LONG mode, HWND parent, IStorage** storage) = 0;
  virtual HRESULT ShowFileDialogPath(LONG mode, HWND parent, LONG* storageType, BSTR* path) = 0;
  virtual HRESULT CreateObject(BSTR path, LONG storageType, LONG create, LONG readOnly, IStorage** storage) = 0;
  virtual HRESULT AddLegacyTypeString(LONG legacyType, BSTR filter) = 0;
  virtual HRESULT GetXSLForm(BSTR* form) = 0;
  virtual HRESULT SetXSLForm(BSTR form) = 0;
  virtual HRESULT GetRecentlyUsedPath(BSTR* path) = 0;
  virtual HRESULT SetRecentlyUsedPath(BSTR path) = 0;
  virtual HRESULT GetSelectedFilterIndex(LONG* index) = 0;
  virtual HRESULT SetSelectedFilterIndex(LONG index) = 0;
};
KRV_INTERFACE_IID(IZEBLocalSettingsStorage, "4F4F2154-1F89-4D32-BE51-CB71BB01BF7D")

// "KRV.FileDlg.4.5": lets a user choose a configuration file from recently used files and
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
