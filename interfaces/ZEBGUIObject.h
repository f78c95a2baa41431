// The GUI object: how a component's menu and toolbar command is shown (title, menu and toolbar
// entries, texts, bitmap, accelerator), exchanged between the host, the framework's GUI items and
// the GUI entry filter.
#pragma once

#include "platform/com/Com.h"
#include "platform/core/Module.h"
#include "platform/storage/Storage.h"

// The framework's accelerator record for interfaces, passed by value: the same content and
// order as ACCEL (flags FVIRTKEY/FSHIFT/FCONTROL/FALT, key, command).
struct tagZEBACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};

// "ZEB.GUIObject.4.5" of the utility component. Texts are UTF-8 inside the object; an out text
// is a new string the caller frees. Every out pointer that is null gives E_POINTER. Categories
// are indexes of the category list, 0xFFFFFFFF for none. The view-server getters (multi-instance
// to tool frame name) answer E_INVALIDARG until the view-server information is valid, which a
// view-server setter or InitFromViewSrvRegistry makes it.
struct IZEBGUIObject : IUnknown {
  virtual HRESULT SetTitle(BSTR text) = 0;
  virtual HRESULT GetTitle(BSTR* text) = 0;
  virtual HRESULT SetMenuString(BSTR text) = 0;
  virtual HRESULT GetMenuString(BSTR* text) = 0;
  virtual HRESULT SetTooltipString(BSTR text) = 0;
  virtual HRESULT GetTooltipString(BSTR* text) = 0;
  virtual HRESULT SetMessageString(BSTR text) = 0;
  virtual HRESULT GetMessageString(BSTR* text) = 0;
  virtual HRESULT SetMenuCat(ULONG category) = 0;
  virtual HRESULT GetMenuCat(ULONG* category) = 0;
  virtual HRESULT SetToolbarCat(ULONG category) = 0;
  virtual HRESULT GetToolbarCat(ULONG* category) = 0;
  // The bitmap as the base64 text of its BMP file image; E_OUTOFMEMORY when it does not decode,
  // or (Get) when there is no image.
  virtual HRESULT SetBitmapBase64(BSTR text) = 0;
  virtual HRESULT GetBitmapBase64(BSTR* text) = 0;
  // The accelerator as mixed-case key names ("Ctrl+Shift+F5"); E_INVALIDARG when the key part
  // names no key (nothing assigned then) or (Get) when none is assigned.
  virtual HRESULT SetAcceleratorString(BSTR text) = 0;
  virtual HRESULT GetAcceleratorString(BSTR* text) = 0;
  // Whether the entry is available, enabled and complete; whether an accelerator is assigned.
  virtual HRESULT IsValidTBEntry(BOOL* valid) = 0;
  virtual HRESULT IsValidMenuEntry(BOOL* valid) = 0;
  virtual HRESULT IsValidAccel(BOOL* valid) = 0;
  virtual HRESULT SetAccel(tagZEBACCEL accel) = 0;
  // E_INVALIDARG when no accelerator is assigned.
  virtual HRESULT GetAccel(tagZEBACCEL* accel) = 0;
  virtual HRESULT SetViewSrvInfoValid(BOOL valid) = 0;
  virtual HRESULT GetViewSrvInfoValid(BOOL* valid) = 0;
  virtual HRESULT SetMultiInst(LONG value) = 0;
  virtual HRESULT GetMultiInst(LONG* value) = 0;
  virtual HRESULT SetOpenDirect(LONG value) = 0;
  virtual HRESULT GetOpenDirect(LONG* value) = 0;
  // 1 control, 2 document object, 3 framework view server.
  virtual HRESULT SetServerKind(LONG kind) = 0;
  virtual HRESULT GetServerKind(LONG* kind) = 0;
  virtual HRESULT GetPreferedFrame(LONG* frame) = 0;
  virtual HRESULT SetPreferedFrame(LONG frame) = 0;
  virtual HRESULT GetIcon(ULONG* index, BSTR* path) = 0;
  virtual HRESULT GetServerCLSID(GUID* clsid) = 0;
  virtual HRESULT GetServerKey(BSTR* name) = 0;
  virtual HRESULT GetUserType(BSTR* text) = 0;
  virtual HRESULT GetToolFrameViewServer(BSTR* name) = 0;
  virtual HRESULT GetToolFrameName(BSTR* name) = 0;
  // The bitmap stream of that name ("ToolbarBitmap" for an empty name); E_FAIL on failure.
  virtual HRESULT ReadBMFromStg(BSTR name, IStorage* storage) = 0;
  virtual HRESULT WriteBMToStg(BSTR name, IStorage* storage) = 0;
  // The item in a storage node with "MultiInstanceFlag", "LoadImmediateFlag" and "FrameType";
  // E_FAIL when the node holds no item (read) or nothing was written.
  virtual HRESULT ReadFromStorage(IUnknown* node) = 0;
  virtual HRESULT WriteToStorage(IUnknown* node) = 0;
  // Fills the object from the registration of the named view server; E_FAIL when it cannot.
  virtual HRESULT InitFromViewSrvRegistry(BSTR name) = 0;
  // Texts ("menu\nstatus\ntooltip"), accelerator and bitmap of that resource id of the module.
  virtual HRESULT LoadFromResource(ULONG id, HMODULE module) = 0;
  // The owner is held with a reference; null clears it.
  virtual HRESULT SetOwner(IUnknown* owner) = 0;
  virtual HRESULT GetOwner(IUnknown** owner) = 0;
  virtual HRESULT SetDebugMode(BOOL on) = 0;
  virtual HRESULT IsDebugMode(BOOL* on) = 0;
  // Fills the empty texts from the title.
  virtual HRESULT AutoCompleteGUIEntry() = 0;
  virtual HRESULT SetScriptItem(BOOL on) = 0;
  virtual HRESULT IsScriptItem(BOOL* on) = 0;
  virtual HRESULT SetMenuEntryEnabled(BOOL on) = 0;
  virtual HRESULT GetMenuEntryEnabled(BOOL* on) = 0;
  virtual HRESULT SetToolbarEntryEnabled(BOOL on) = 0;
  virtual HRESULT GetToolbarEntryEnabled(BOOL* on) = 0;
  virtual HRESULT SetMenuEntryAvailable(BOOL on) = 0;
  virtual HRESULT GetMenuEntryAvailable(BOOL* on) = 0;
  virtual HRESULT SetToolbarEntryAvailable(BOOL on) = 0;
  virtual HRESULT GetToolbarEntryAvailable(BOOL* on) = 0;
};
KRV_INTERFACE_IID(IZEBGUIObject, "D1FFCBE7-95E6-42E6-AD97-E1001EF219FF")
KRV_DEFINE_GUID(CLSID_GUIObj, "EF38D09C-49A7-46A7-8EC4-EE5A9570107C");
