// The server's command handler and its GUI item list. CKorvanDlgHandler puts the entry that opens
// the main window into the host's GUI frame and answers the server's commands: 1 opens the main
// window (at most one per handler), 3 programs every module in the job dialog, 4 runs the
// server's after-download step. The commands are enabled while the view server's target state
// says the target is connected. CKorvanGuiItemList is the server's command target over the
// framework's container, filled from the menu item class table (the handler's creator only).
#pragma once

#include "components/korvan/KorvanWrapper.h"
#include "framework/commands/BasicOleTarCmdClass.h"
#include "framework/commands/BasicOleTarCmdHndlIntfImpl.h"
#include "framework/commands/BasicOleTarCmdObjContainerImpl.h"

class CDialog;
class CWnd;

// The server's command numbers on its command group (the server's CLSID).
enum KorvanCommand : DWORD {
  kKorvanCmdOpenMainWindow = 1,
  kKorvanCmdProgramAll = 3,
  kKorvanCmdStartAfterDownload = 4,
};

class CKorvanDlgHandler : public CBasicOleTarCmdHndl {
 public:
  CKorvanDlgHandler();
  ~CKorvanDlgHandler() override;

  HRESULT OnOpenMainWindow(CVariantArray& in, CVariantArray& out);
  HRESULT OnProgramAll(CVariantArray& in, CVariantArray& out);
  HRESULT OnStartAfterDownload(CVariantArray& in, CVariantArray& out);

  // 0 without a view server; else its target state's IsTargetConnected (0 without that face).
  BOOL EnableMenuItem() override;
  void SetOwnSrvUnk(IUnknown* server) override;
  void SetOwnViewSrvUnk(IUnknown* server) override;
  const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
  const GUID* GetOleCmdTarGroupId() override;

  BOOL IsMainWindowOpen() const { return m_pMainWindow != nullptr; }

  static const tagOleCommandTargetHandlerEntry kMap[];

 protected:
  // The main window (through the main window hook) and the user-interface object of the commands
  // (tests hand in their own).
  virtual CDialog* CreateMainWindow(IUnknown* server, CWnd* parent);
  virtual BOOL CreateUserInterface(CKorvanUiWrapper& ui) { return ui.Create(); }

 private:
  IUnknown* m_pServer = nullptr;
  IUnknown* m_pViewServer = nullptr;
  CDialog* m_pMainWindow = nullptr;
};

// How the main window is made for a server: a new modal dialog that the handler runs and deletes,
// or null when there is none. The user-interface layer installs it (InstallKorvanDialogHooks);
// without it there is no display and command 1 opens nothing. Returns the hook installed before.
using KorvanMainWindowHook = CDialog* (*)(IUnknown* server, CWnd* parent);
KorvanMainWindowHook SetKorvanMainWindowHook(KorvanMainWindowHook hook);

// The COM face of the handler; its creator tells the handler its own COM object.
class CKorvanDlgHandlerObject : public CBasicOleTarCmdHndlIntfImpl<CKorvanDlgHandler> {
 public:
  HRESULT FinalConstruct() {
    Handler().SetOwnComObjUnk(GetUnknown());
    return S_OK;
  }
  static HRESULT CreateInstance(REFIID iid, void** out);
};

using CKorvanGuiItemListCOMContainer = CZebBasicOleTarCmdObjContainerImpl<>;
// A creator of the menu item class table.
using KorvanMenuItemCreator = HRESULT (*)(REFIID iid, void** out);

class CKorvanGuiItemList : public CBasicOleTarCmdClass {
 public:
  CKorvanGuiItemList();
  // Each command is asked of the menu items until one answers; OLECMDERR_E_UNKNOWNGROUP when a
  // command stays unsupported (the others keep their flags).
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD commands[], OLECMDTEXT* text) override;

  static const KorvanMenuItemCreator kMenuItemClasses[];
};
