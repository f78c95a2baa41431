// "ZEB.GUIObject.4.5": a GUI item as a COM object (its texts, categories, bitmap and
// accelerator, with whether each entry may exist and whether the user wants it), plus what the
// registration of the view server behind it says. Command handlers fill one per command from
// the view-server registration and from resources and hand it to the host; items in storages
// exchange their values with it. It may be aggregated.
#pragma once

#include "framework/commands/StgGUIItem.h"
#include "framework/commands/ZebViewSrvInfoObj.h"
#include "interfaces/ZEBGUIObject.h"
#include "platform/com/Object.h"

namespace krvutils {

// The interface's AutoCompleteGUIEntry under another name, so that it and the item's virtual
// AutoCompleteGUIEntry (same signature, other result) can both be implemented.
class CGUIObjInterface : public IZEBGUIObject {
 public:
  HRESULT AutoCompleteGUIEntry() final { return AutoCompleteEntry(); }

 protected:
  virtual HRESULT AutoCompleteEntry() = 0;
};

class CGUIObj : public platform::ObjectRoot,
                public CGUIObjInterface,
                public CStgGUIItemBase,
                public CZebViewSrvInfoObj {
 public:
  BEGIN_COM_MAP(CGUIObj)
    COM_INTERFACE_ENTRY(IZEBGUIObject)
  END_COM_MAP()

  CGUIObj() = default;
  ~CGUIObj() override;
  void FinalRelease();

  HRESULT SetTitle(BSTR text) override;
  HRESULT GetTitle(BSTR* text) override;
  HRESULT SetMenuString(BSTR text) override;
  HRESULT GetMenuString(BSTR* text) override;
  HRESULT SetTooltipString(BSTR text) override;
  HRESULT GetTooltipString(BSTR* text) override;
  HRESULT SetMessageString(BSTR text) override;
  HRESULT GetMessageString(BSTR* text) override;
  HRESULT SetMenuCat(ULONG category) override;
  HRESULT GetMenuCat(ULONG* category) override;
  HRESULT SetToolbarCat(ULONG category) override;
  HRESULT GetToolbarCat(ULONG* category) override;
  HRESULT SetBitmapBase64(BSTR text) override;
  HRESULT GetBitmapBase64(BSTR* text) override;
  HRESULT SetAcceleratorString(BSTR text) override;
  HRESULT GetAcceleratorString(BSTR* text) override;
  HRESULT IsValidTBEntry(BOOL* valid) override;
  HRESULT IsValidMenuEntry(BOOL* valid) override;
  HRESULT IsValidAccel(BOOL* valid) override;
  HRESULT SetAccel(tagZEBACCEL accel) override;
  HRESULT GetAccel(tagZEBACCEL* accel) override;
  HRESULT SetViewSrvInfoValid(BOOL valid) override;
  HRESULT GetViewSrvInfoValid(BOOL* valid) override;
  HRESULT SetMultiInst(LONG value) override;
  HRESULT GetMultiInst(LONG* value) override;
  HRESULT SetOpenDirect(LONG value) override;
  HRESULT GetOpenDirect(LONG* value) override;
  HRESULT SetServerKind(LONG kind) override;
  HRESULT GetServerKind(LONG* kind) override;
  HRESULT GetPreferedFrame(LONG* frame) override;
  HRESULT SetPreferedFrame(LONG frame) override;
  HRESULT GetIcon(ULONG* index, BSTR* path) override;
  HRESULT GetServerCLSID(GUID* clsid) override;
  HRESULT GetServerKey(BSTR* name) override;
  HRESULT GetUserType(BSTR* text) override;
  HRESULT GetToolFrameViewServer(BSTR* name) override;
  HRESULT GetToolFrameName(BSTR* name) override;
  HRESULT ReadBMFromStg(BSTR name, IStorage* storage) override;
  HRESULT WriteBMToStg(BSTR name, IStorage* storage) override;
  HRESULT ReadFromStorage(IUnknown* node) override;
  HRESULT WriteToStorage(IUnknown* node) override;
  HRESULT InitFromViewSrvRegistry(BSTR name) override;
  HRESULT LoadFromResource(ULONG id, HMODULE module) override;
  HRESULT SetOwner(IUnknown* owner) override;
  HRESULT GetOwner(IUnknown** owner) override;
  HRESULT SetDebugMode(BOOL on) override;
  HRESULT IsDebugMode(BOOL* on) override;
  HRESULT SetScriptItem(BOOL on) override;
  HRESULT IsScriptItem(BOOL* on) override;
  HRESULT SetMenuEntryEnabled(BOOL on) override;
  HRESULT GetMenuEntryEnabled(BOOL* on) override;
  HRESULT SetToolbarEntryEnabled(BOOL on) override;
  HRESULT GetToolbarEntryEnabled(BOOL* on) override;
  HRESULT SetMenuEntryAvailable(BOOL on) override;
  HRESULT GetMenuEntryAvailable(BOOL* on) override;
  HRESULT SetToolbarEntryAvailable(BOOL on) override;
  HRESULT GetToolbarEntryAvailable(BOOL* on) override;

 protected:
  HRESULT AutoCompleteEntry() override;

  // The view-server registration's description goes into the item.
  void OnMenuString(const char* text) override { CStgGUIItemBase::SetMenuString(text); }
  void OnTooltipString(const char* text) override { CStgGUIItemBase::SetTooltipString(text); }
  void OnMessageString(const char* text) override { CStgGUIItemBase::SetMessageString(text); }
  BOOL OnToolboxBitmapModule(const char* path) override { return CreateTMModInst(path); }
  void OnToolboxBitmapIndex(ULONG index) override;
  BOOL OnHotkeyModule(const char* path) override { return CreateAccelModInst(path); }
  void OnHotkeyIndex(ULONG index) override;
  void OnMenuCat(ULONG category) override { CStgGUIItemBase::SetMenuCat(category); }
  void OnToolbarCat(ULONG category) override { CStgGUIItemBase::SetToolbarCat(category); }

 private:
  // A view-server value for a getter: E_INVALIDARG while the information is not valid.
  HRESULT ViewServerText(const std::string& value, BSTR* text);
  HRESULT ViewServerValue(LONG value, LONG* out);

  IUnknown* m_pOwner = nullptr;  // one reference held
  BOOL m_bMenuEntryEnabled = TRUE;
  BOOL m_bToolbarEntryEnabled = TRUE;
  BOOL m_bMenuEntryAvailable = TRUE;
  BOOL m_bToolbarEntryAvailable = TRUE;
  // The module LoadFromResource reads from while it runs: where an item without resource modules
  // of its own finds its bitmap and accelerator.
  HMODULE m_hResourceModule = nullptr;
};

}  // namespace krvutils
