// The framework's file selection dialog object "KRV.FileDlg.4.5" (made through the utilities root
// object): a file list with descriptions read from a signature entry of each file, the recently
// chosen files and browsed folders, and buttons for new, copied, edited and removed files, whose
// presses it reports through _DZEBFileDlgEvents for its client to handle.
#pragma once

#include "platform/com/Com.h"
#include "platform/core/WindowTypes.h"

struct DIZEBFileDlg : IDispatch {
  virtual HRESULT put_FileName(BSTR name) = 0;
  virtual HRESULT get_FileName(BSTR* name) = 0;
  virtual HRESULT put_Title(BSTR title) = 0;
  virtual HRESULT put_BrowseMode(LONG mode) = 0;
  virtual HRESULT get_BrowseMode(LONG* mode) = 0;
  virtual HRESULT put_FilePattern(BSTR pattern) = 0;
  virtual HRESULT get_RecentFileCount(LONG* count) = 0;
  virtual HRESULT get_RecentFile(LONG index, BSTR* path) = 0;
  virtual HRESULT ClearRecentFiles() = 0;
  virtual HRESULT AddRecentFile(BSTR path) = 0;
  virtual HRESULT get_BrowsedFolderCount(LONG* count) = 0;
  virtual HRESULT get_BrowsedFolder(LONG index, BSTR* folder) = 0;
  virtual HRESULT ClearBrowsedFolders() = 0;
  virtual HRESULT AddBrowsedFolder(BSTR folder) = 0;
  virtual HRESULT put_DescriptionsAvailable(VARIANT_BOOL available) = 0;
  virtual HRESULT put_ShowDescriptions(VARIANT_BOOL show) = 0;
  virtual HRESULT get_ShowDescriptions(VARIANT_BOOL* show) = 0;
  virtual HRESULT put_NewEnabled(VARIANT_BOOL enabled) = 0;
  virtual HRESULT put_CopyEnabled(VARIANT_BOOL enabled) = 0;
  virtual HRESULT put_EditEnabled(VARIANT_BOOL enabled) = 0;
  virtual HRESULT put_RemoveEnabled(VARIANT_BOOL enabled) = 0;
  virtual HRESULT put_NewFileTitle(BSTR title) = 0;
  virtual HRESULT put_FileFilter(BSTR filter) = 0;
  virtual HRESULT put_DefaultExtension(BSTR extension) = 0;
  // chosen: VARIANT_TRUE when the user chose a file (get_FileName), VARIANT_FALSE when cancelled.
  virtual HRESULT ShowModal(HWND parent, VARIANT_BOOL* chosen) = 0;
  virtual HRESULT put_SignatureSection(BSTR section) = 0;
  virtual HRESULT put_SignatureEntry(BSTR entry) = 0;
  virtual HRESULT put_SignatureValue(BSTR value) = 0;
  virtual HRESULT put_StartInCurrentFolder(VARIANT_BOOL on) = 0;
};
KRV_INTERFACE_IID(DIZEBFileDlg, "82497DB2-E762-4FFC-84E6-698AB5A243ED")

// The dialog's events, fired as IDispatch::Invoke with these identifiers: 1 help (context, VT_I4);
// 2 new file (name, out path as VT_BSTR | VT_BYREF); 3 copy (new name, source); 4 edit (name);
// 5 delete (name); 6 new from a default configuration (name, out path). The sink answers S_OK
// when it handled the event, S_FALSE when not.
KRV_DEFINE_GUID(DIID__DZEBFileDlgEvents, "B2157F92-CFE0-423C-9A43-2F8005A84587");
