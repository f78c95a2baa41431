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

// The kind of a file of the storage file dialog that is no storage file (5: none).
enum tagLegacyStorageType : LONG { ZEBLegacyStorageNone = 5 };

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

// "ZEB GUI User Settings Dialog.4.5": the dialog in which the user edits the GUI item settings
// of a user item object.
struct IZEBGUIItemUserSettingsDlg : IUnknown {
  // Keeps the argument's IZEBGUIObject (none when it has none).
  virtual HRESULT SetUserUserItemObj(IUnknown* item) = 0;
  virtual HRESULT GetUserItemObj(IUnknown** item) = 0;
  virtual HRESULT SetDebuggerEnabled(BOOL enabled) = 0;
  virtual HRESULT SetHelpfilePath(BSTR path) = 0;
  virtual HRESULT SetHelpContextId(ULONG id) = 0;
  // E_NOINTERFACE without a GUI object; *result (when given) is the dialog's result.
  virtual HRESULT ShowGUIItemUserSettingsDlg(HWND parent, BSTR caption, LONG* result) = 0;
};
KRV_INTERFACE_IID(IZEBGUIItemUserSettingsDlg, "DBB65AB7-48C1-48DA-BC45-1E1E764A8519")
KRV_DEFINE_GUID(CLSID_CoZEBGUIItemUserDefDlg, "A993A963-07EB-4B5F-8F62-D57C047EFF70");

// "KRV.OLEPropSheet.4.5": a property sheet over the property pages of objects, optionally a
// wizard with a bitmap (a BMP file image as base64 text).
struct IZEBOlePropSheet : IUnknown {
  virtual HRESULT Init(IUnknown* host, IUnknown* storage) = 0;
  virtual HRESULT Cleanup() = 0;
  virtual HRESULT SetStoragePointer(IUnknown* storage) = 0;
  virtual HRESULT SetObject(IUnknown* object) = 0;
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT SetPages(ULONG count, GUID* pageClsids) = 0;
  virtual HRESULT GetObjectCount(LONG* count) = 0;
  virtual HRESULT GetPageCount(LONG* count) = 0;
  virtual HRESULT SetWizardMode(BOOL wizard) = 0;
  virtual HRESULT SetEnhancedModePPID(REFGUID page) = 0;
  virtual HRESULT SetWizardBitmap(BSTR base64) = 0;
  virtual HRESULT SetSelectedNode(BSTR node) = 0;
  // *result is the sheet's result (-1: not shown); S_OK for IDOK and IDYES, else S_FALSE.
  virtual HRESULT Show(HWND parent, BSTR caption, LONG* result) = 0;
};
KRV_INTERFACE_IID(IZEBOlePropSheet, "D050CA83-54D7-4F69-B22A-7DDAD3E3B614")
KRV_DEFINE_GUID(CLSID_CoZEBOLEPropSheet, "E3B42136-85F2-41EE-A4BB-F1263A9BB215");

// "KRV.CommonDialog.4.5": the open-file and save-file dialogs for scripts. Filter is the
// bar-separated form ("Hex files (*.hex)|*.hex|All files (*.*)|*.*||").
struct DIZEBCommonDialog : IDispatch {
  virtual HRESULT get_FileName(BSTR* name) = 0;
  virtual HRESULT put_FileName(BSTR name) = 0;
  virtual HRESULT get_Title(BSTR* title) = 0;
  virtual HRESULT put_Title(BSTR title) = 0;
  virtual HRESULT get_Filter(BSTR* filter) = 0;
  virtual HRESULT put_Filter(BSTR filter) = 0;
  virtual HRESULT get_DefaultExtension(BSTR* extension) = 0;
  virtual HRESULT put_DefaultExtension(BSTR extension) = 0;
  virtual HRESULT get_InitialDirectory(BSTR* folder) = 0;
  virtual HRESULT put_InitialDirectory(BSTR folder) = 0;
  virtual HRESULT get_FailOnCancel(LONG* fail) = 0;
  virtual HRESULT put_FailOnCancel(LONG fail) = 0;
  virtual HRESULT get_Number(LONG* number) = 0;
  virtual HRESULT put_Number(LONG number) = 0;
  // S_OK with FileName set; on cancel E_FAIL (FailOnCancel non-zero) or S_FALSE.
  virtual HRESULT ShowOpen() = 0;
  virtual HRESULT ShowSave() = 0;
};
KRV_INTERFACE_IID(DIZEBCommonDialog, "9915FC57-86F7-44B1-867E-A9208DF54429")
KRV_DISPATCH_TABLE(DIZEBCommonDialog);
KRV_DEFINE_GUID(CLSID_CoZEBCommonDialog, "80D4C604-1A50-482B-80A1-3E0A4F4F1DDF");

// The caller's object behind "&Change ..." and "&View ..." of the connection failure box.
struct IZEBCantConnectSetupCallback : IUnknown {
  // Opens the caller's target interface setup; its result is not used.
  virtual HRESULT ShowSetup(HWND parent) = 0;
  // Non-zero when the report may be shown.
  virtual LONG MayShowReport(HWND parent) = 0;
};

// "KRV.CantConnectBox.4.5": the dialog "Can't establish Connection to Target".
struct IZEBCantConnectBox : IUnknown {
  virtual HRESULT SetBeep(LONG beep) = 0;
  virtual HRESULT GetBeep(LONG* beep) = 0;
  virtual HRESULT SetPeriodicRetry(LONG retry) = 0;
  virtual HRESULT GetPeriodicRetry(LONG* retry) = 0;
  // Seconds, at most 10; 0 also switches the periodic retry off.
  virtual HRESULT SetRetryInterval(ULONG seconds) = 0;
  virtual HRESULT GetRetryInterval(LONG* seconds) = 0;
  virtual HRESULT SetErrorSource(IZEBErrorInfoSink* sink) = 0;
  virtual HRESULT SetTargetInterface(IUnknown* targetInterface) = 0;
  // *result: 1 retry, 2 ignore (or cancel), 3 exit.
  virtual HRESULT ShowDialog(HWND parent, LONG* result) = 0;
  virtual HRESULT SetNoExit(LONG noExit) = 0;
  virtual HRESULT GetNoExit(LONG* noExit) = 0;
};
KRV_INTERFACE_IID(IZEBCantConnectBox, "34239F89-BAE5-4D2C-835A-12E4AA57AB8E")

struct IZEBCantConnectBox2 : IUnknown {
  virtual HRESULT SetSetupCallback(IZEBCantConnectSetupCallback* callback) = 0;
};
KRV_INTERFACE_IID(IZEBCantConnectBox2, "94699E4A-03A6-4D89-8499-1B0B777CDB4B")
KRV_DEFINE_GUID(CLSID_CoZEBCantConnectBox, "CEDD353B-09A1-4B5B-9104-D9F2F318B927");
