// The menu commands of the core and co-processor target interfaces (zirctarg2, zirctarg): each
// object owns a GUI item list, a command class over its class identifier with a menu-items
// container that holds its command handlers and the view servers registered for the class.
//
// Core (CZrCoreTargIntfGuiItemList): the dialog handler with commands 3 (trigger set-up,
// IZEBHandleDebugEvents), 4 (traps, IZEBHandleTargetExceptions; enabled while halted), 9
// (peripheral suspend, IZEBHandlePeripheralSuspend) and 6 (the generic setup dialog,
// IZEBTargIntfSetupDlg), and the view handler with command 1, the view server
// "Zr2TargIntfView". Commands 9 and 1 need IZrCoreTargIntf 3 to answer 0, which the core never
// does: they show disabled.
// Co-processor (CZrPvxTargIntfGuiItemList): the dialog handler with command 8, "Invoke PVX
// Channel" through the channel dialog and IZEBZrPVXTargIntf 4.
//
// A handler takes no arguments (E_FAIL) and reaches its object through the server unknown the
// object hands the list (SetOwnSrvUnk, not counted).
#pragma once

#include "framework/commands/BasicOleTarCmdClass.h"
#include "framework/commands/BasicOleTarCmdHndl.h"
#include "framework/commands/BasicOleTarCmdObjContainerImpl.h"

// The command group of the core's handlers.
KRV_DEFINE_GUID(CMDGROUP_ZrCoreTargIntf, "B5B2F2A7-009A-4881-A07C-475DE308F147");
// The co-processor's: its class identifier.
KRV_DEFINE_GUID(CMDGROUP_ZrPvxTargIntf, "0047CBCF-01FB-4373-8306-A23FB2778F64");

// Command ids.
enum : ULONG {
  kZrCmdViewServer = 1,
  kZrCmdDebugEvents = 3,
  kZrCmdTraps = 4,
  kZrCmdTargetSetup = 6,
  kZrCmdInvokeChannel = 8,
  kZrCmdSuspend = 9,
};

// The menu-items container of the target interfaces: the framework's, which also reads the view
// servers registered for the class (HKLM "Software\Quendra\Korvan4\4.5\View Server\{class}").
class CZrTargIntfGuiItemListCOMContainer : public CZebBasicOleTarCmdObjContainerImpl<> {
 public:
  // FALSE when the class's key is missing (the list then stays as it was).
  BOOL ReadOwnViewServers(const GUID& clsid);
  BOOL ReadViewServers(const GUID& clsid) { return ReadOwnViewServers(clsid); }
};
using CZrCoreTargIntfGuiItemListCOMContainer = CZrTargIntfGuiItemListCOMContainer;
using CZrPvxTargIntfGuiItemListCOMContainer = CZrTargIntfGuiItemListCOMContainer;

// The handlers' base: the target interface object they serve (the own server, not counted).
class CZrTargIntfCmdHndl : public CBasicOleTarCmdHndl {
 public:
  void SetOwnSrvUnk(IUnknown* server) override {
    m_pServer = server;
    CBasicOleTarCmdHndl::SetOwnSrvUnk(server);
  }
  IUnknown* Server() const { return m_pServer; }

 private:
  IUnknown* m_pServer = nullptr;
};

class CZrCoreTargIntfDlgHandler : public CZrTargIntfCmdHndl {
 public:
  CZrCoreTargIntfDlgHandler() { InitObjMap(0); }

  HRESULT OnDebugEvents(CVariantArray& in, CVariantArray& out);
  HRESULT OnTraps(CVariantArray& in, CVariantArray& out);
  HRESULT OnSuspend(CVariantArray& in, CVariantArray& out);
  HRESULT OnTargetSetup(CVariantArray& in, CVariantArray& out);

  BOOL EnableMenuItemId(DWORD id, int& found) override;
  const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
  const GUID* GetOleCmdTarGroupId() override { return &CMDGROUP_ZrCoreTargIntf; }
  static const tagOleCommandTargetHandlerEntry kMap[];
};

class CZrCoreTargIntfViewHandler : public CZrTargIntfCmdHndl {
 public:
  CZrCoreTargIntfViewHandler() { InitObjMap(0); }

  BOOL EnableMenuItemId(DWORD id, int& found) override;
  const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
  const GUID* GetOleCmdTarGroupId() override { return &CMDGROUP_ZrCoreTargIntf; }
  static const tagOleCommandTargetHandlerEntry kMap[];
};

class CZrPvxTargIntfDlgHandler : public CZrTargIntfCmdHndl {
 public:
  CZrPvxTargIntfDlgHandler() { InitObjMap(0); }

  HRESULT InvokeChannel(CVariantArray& in, CVariantArray& out);

  // Every item enabled; the handler's own is 8.
  BOOL EnableMenuItemId(DWORD id, int& found) override {
    found = 1;
    return id == kZrCmdInvokeChannel;
  }
  // The GUI storage keeps the channel history.
  BOOL AddGUIItems(IUnknown* frame, IUnknown* storage) override;
  BOOL RemoveGUIItems() override;
  const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
  const GUID* GetOleCmdTarGroupId() override { return &CMDGROUP_ZrPvxTargIntf; }
  static const tagOleCommandTargetHandlerEntry kMap[];

 private:
  platform::ComPtr<IStorage> m_pStorage;
};

// The GUI item list of a core object (the class identifier of its generation).
class CZrCoreTargIntfGuiItemList : public CBasicOleTarCmdClass {
 public:
  explicit CZrCoreTargIntfGuiItemList(const GUID& clsid);
  CZrTargIntfGuiItemListCOMContainer* Container() const { return m_pContainer.Get(); }

 private:
  platform::ComPtr<CZrTargIntfGuiItemListCOMContainer> m_pContainer;
};

// The GUI item list of a co-processor object.
class CZrPvxTargIntfGuiItemList : public CBasicOleTarCmdClass {
 public:
  explicit CZrPvxTargIntfGuiItemList(const GUID& clsid);
  CZrTargIntfGuiItemListCOMContainer* Container() const { return m_pContainer.Get(); }

 private:
  platform::ComPtr<CZrTargIntfGuiItemListCOMContainer> m_pContainer;
};
