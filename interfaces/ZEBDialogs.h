// The dialog objects of the utility component: the message box, the local storage file creator
// and the configuration file dialog. Window handles that cross an automation interface are
// passed as the handle's value (0: no parent window).
#pragma once

#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBFileDlg.h"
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
