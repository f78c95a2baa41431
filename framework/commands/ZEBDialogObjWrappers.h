// Thin clients of dialog objects and debug-server objects: the symbol browser service of a debug
// server, the target context a debug server creates, the GUI item settings dialog and the OLE
// property sheet of the utility component. None of them raises: failures come back as results
// (0, null, -1, 0xFFFFFFFF or an HRESULT). Copies hold a reference of their own.
//
//   CZEBSymbolBrowserWrapper browser(debugServer, mode, parent);
//   if (browser.DoModal()) label = browser.GetLabel();
//
//   CZEBOlePropSheetWrapper sheet;
//   sheet.Init(host, storage);
//   sheet.SetCaption("Options");
//   sheet.Show(parent, nullptr, object);
#pragma once

#include <string>

#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBDialogs.h"
#include "platform/com/ComPtr.h"

class CStorage;
class CZEBStorageWrapper;
class CZEBLegacyStorageWrapper;

class CZEBSymbolBrowserWrapper {
 public:
  CZEBSymbolBrowserWrapper() = default;
  CZEBSymbolBrowserWrapper(IUnknown* site, tagSYMBOLBROWSERMODE mode, HWND parent);
  CZEBSymbolBrowserWrapper(const CZEBSymbolBrowserWrapper&) = default;
  CZEBSymbolBrowserWrapper& operator=(const CZEBSymbolBrowserWrapper&) = default;
  virtual ~CZEBSymbolBrowserWrapper() = default;

  // The browser service of site's service provider; sets the mode and, when parent is a
  // window, the parent. 1 when the service was had.
  int BaseInit(IUnknown* site, tagSYMBOLBROWSERMODE mode, HWND parent);

  int Mode(tagSYMBOLBROWSERMODE mode);
  int InitialValues(VARIANT first, VARIANT second);
  // 0 without a browser or when parent is not a window (the browser is not called).
  int ParentWindow(HWND parent);
  int PutMessageID(long id);
  HWND GetDialogWindow();
  long GetAddress();
  long GetParameter();
  // The browser's label, kept until the next call or the wrapper's end; empty on failure.
  const char* GetLabel();
  int DoModal() { return DoModalHResult() == S_OK ? 1 : 0; }
  // E_FAIL without a browser.
  long DoModalHResult();

  int IsValid() const { return m_browser ? 1 : 0; }
  void Release() { m_browser.Reset(); }

 private:
  platform::ComPtr<IZEBSymbolBrowser> m_browser;
  std::string m_label;
};

class CZEBTargetContextObjWrapper : public platform::ComPtr<IZEBTargetContext> {
 public:
  CZEBTargetContextObjWrapper() = default;
  explicit CZEBTargetContextObjWrapper(IUnknown* debugServer);
  CZEBTargetContextObjWrapper(const CZEBTargetContextObjWrapper&) = default;
  CZEBTargetContextObjWrapper& operator=(const CZEBTargetContextObjWrapper&) = default;
  virtual ~CZEBTargetContextObjWrapper() = default;

  // 1 when a context is held afterwards: the debug server makes it on its command.
  int CreateContextObj(IUnknown* debugServer);
  int CheckCreateContextObj(IUnknown* debugServer) { return IsContextValid() ? 1 : CreateContextObj(debugServer); }
  // Closes the held context and lets it go.
  void ReleaseContextObj();

  int IsContextValid() const { return Get() ? 1 : 0; }
  int GetIP(unsigned long& ip);
  int SetIP(unsigned long ip);
  int GetRegAccessHandle(const char16_t* name, unsigned long& handle);
  int GetRegAccessHandle(const char* name, unsigned long& handle);
  int GetContextRegViaHandle(unsigned long handle, unsigned char* data);
  int SetContextRegViaHandle(unsigned long handle, unsigned char* data);
  // E_FAIL without a context or data. A name the context does not know is a success with
  // *found 0 and data untouched.
  HRESULT GetContextRegister(const char16_t* name, unsigned char* data, int* found) {
    return ContextRegister(name, data, found, false);
  }
  HRESULT SetContextRegister(const char16_t* name, unsigned char* data, int* found) {
    return ContextRegister(name, data, found, true);
  }

 private:
  HRESULT ContextRegister(const char16_t* name, unsigned char* data, int* found, bool write);
};

class CZEBGUIItemUserDialogWrapper : public platform::ComPtr<IZEBGUIItemUserSettingsDlg> {
 public:
  // Makes the dialog object through the utilities root object; empty when it cannot be had.
  CZEBGUIItemUserDialogWrapper();
  CZEBGUIItemUserDialogWrapper(const CZEBGUIItemUserDialogWrapper&) = default;
  CZEBGUIItemUserDialogWrapper& operator=(const CZEBGUIItemUserDialogWrapper&) = default;
  virtual ~CZEBGUIItemUserDialogWrapper() = default;

  static constexpr const char* kProgId = "ZEB GUI User Settings Dialog.4.5";

  // Each does nothing without the dialog object.
  void SetUserUserItemObj(IUnknown* item);
  // The item with a reference for the caller; null without one.
  IUnknown* GetUserItemObj();
  void SetDebuggerEnabled(int enabled);
  void SetHelpfilePath(const char* path);
  void SetHelpContextId(unsigned int id);
  // The dialog's result; -1 without the dialog object or when it fails to show.
  long ShowGUIItemUserSettingsDlg(HWND parent, const char* text);
  int IsValid() const { return Get() ? 1 : 0; }
};

class CZEBOlePropSheetWrapper {
 public:
  CZEBOlePropSheetWrapper() = default;
  CZEBOlePropSheetWrapper(const CZEBOlePropSheetWrapper&) = default;
  CZEBOlePropSheetWrapper& operator=(const CZEBOlePropSheetWrapper&) = default;
  virtual ~CZEBOlePropSheetWrapper();

  static constexpr const char* kProgId = "KRV.OLEPropSheet.4.5";

  // Makes the sheet through the utilities root object; 1 when one is held.
  int Create();
  // Every member below makes the sheet on first use. E_NOINTERFACE without a sheet.
  HRESULT Init(IUnknown* host, IUnknown* storage);
  // Does not make a sheet; forgets the host object.
  HRESULT Cleanup();
  int SetStoragePointer(IUnknown* storage);
  int SetStoragePointer(CStorage* storage);
  int SetStoragePointer(CZEBStorageWrapper& storage);
  int SetStoragePointer(CZEBLegacyStorageWrapper& storage);
  int SetObjects(unsigned long count, IUnknown** objects);
  int SetPages(unsigned long count, GUID* pageClsids);
  int SetWizardMode(int wizard);
  int SetEnhancedModePPID(const GUID& page);
  int SetSelectedNode(const char* node);
  // The calling module's BITMAP resource, as the base64 text of its BMP file image.
  int SetWizardBitmap(unsigned int resourceId);
  void SetCaption(const std::string& caption) { m_caption = caption; }
  void SetCaption(const char* caption) { m_caption = caption ? caption : ""; }
  void SetCaption(unsigned int stringId);
  const std::string& GetCaption() const { return m_caption; }
  // The sheet's result; 0xFFFFFFFF without a sheet or when it fails to show. A non-null
  // caption replaces the kept one.
  unsigned long Show(HWND parent, const char* caption, IUnknown* object);
  HWND GetParentWindow() const { return m_parent; }
  int IsValid() const { return m_sheet ? 1 : 0; }

 protected:
  int CheckValidObj() { return m_sheet ? 1 : Create(); }

 private:
  int SetStoragePointerInternal(IUnknown* storage);
  // Hands object to the sheet unless the sheet already has its objects and pages.
  void PrepareObjParameter(IUnknown* object);
  int SetWizardBitmap(HMODULE module, unsigned int resourceId);

  platform::ComPtr<IZEBOlePropSheet> m_sheet;
  std::string m_caption;
  HWND m_parent = nullptr;
  IUnknown* m_host = nullptr;  // not owned
};
