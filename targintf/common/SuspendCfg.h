// The peripheral suspend configuration a target interface owns: one CoSuspendItem per peripheral
// (name, address of its suspend control register, handling, locked flag) in a CoSuspendCfg that
// loads and saves the handling under a storage key and asks its owner's CSuspendHandler to write
// the settings to the target. Hosts and scripts reach both through DIZEBSuspendCfg and
// DIZEBSuspendItem.
//
//   CoSuspendCfg* cfg = nullptr;
//   if (CoSuspendCfg::CreateSuspendCfg(&cfg)) {
//     cfg->Init(&handler, 7000);
//     cfg->SetItemAddress("ASC0", 0xF0000A10);
//     cfg->Load(suspendKey);             // raises CZEBException for a failing storage
//     ...
//     cfg->Clear();                      // drops the items' references to the configuration
//     cfg->Release();
//   }
//
// The items hold a counted reference to their configuration until Clear.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZEBSuspendCfg.h"
#include "platform/com/Com.h"

class CZEBStorageWrapper;
class CoSuspendCfg;

// Implemented by the owner of a configuration.
class CSuspendHandler {
 public:
  virtual BOOL CanApply(CoSuspendCfg& cfg) = 0;
  virtual BOOL Apply(CoSuspendCfg& cfg) = 0;

 protected:
  ~CSuspendHandler() = default;
};

class CoSuspendItem : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBSuspendItem> {
 public:
  enum : LONG { kLeave = -1, kDontSuspend = 0, kSuspend = 1 };

  BEGIN_COM_MAP(CoSuspendItem)
  COM_INTERFACE_ENTRY(DIZEBSuspendItem)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // Takes a counted reference on the owner; the address starts at 0.
  void Init(const char* name, CoSuspendCfg* owner);
  // Lets go of the owner and empties name and address.
  void Clear();

  std::string GetName();
  DWORD GetAddress();
  void SetAddress(DWORD address);
  LONG GetHandling();
  // Ignored for a locked item; stored as -1, 0 or 1 by its sign.
  void SetHandling(LONG handling);
  BOOL IsLocked();
  void SetLocked(BOOL locked);

  HRESULT get_Name(BSTR* name) override;
  HRESULT get_Handling(LONG* handling) override;
  HRESULT put_Handling(LONG handling) override;
  HRESULT get_Locked(VARIANT_BOOL* locked) override;
  HRESULT get_Address(VARIANT* address) override;

 private:
  CoSuspendCfg* m_pOwner = nullptr;
  std::string m_strName;
  DWORD m_dwAddress = 0;
  LONG m_nHandling = kLeave;
  BOOL m_bLocked = FALSE;
};

class CoSuspendCfg : public platform::ObjectRoot,
                     public platform::DispatchImpl<DIZEBSuspendCfg>,
                     public IZEBSuspendCfg {
 public:
  BEGIN_COM_MAP(CoSuspendCfg)
  COM_INTERFACE_ENTRY(DIZEBSuspendCfg)
  COM_INTERFACE_ENTRY2(IDispatch, DIZEBSuspendCfg)
  COM_INTERFACE_ENTRY(IZEBSuspendCfg)
  END_COM_MAP()

  // The editing dialog: TRUE when it closed with OK. Filled by the component's windows.
  using DialogRunner = BOOL (*)(HWND parent, CoSuspendCfg& cfg);
  static void SetDialogRunner(DialogRunner runner);

  // A new configuration with one reference; FALSE when it cannot be made.
  static BOOL CreateSuspendCfg(CoSuspendCfg** cfg);
  BOOL Init(CSuspendHandler* handler, DWORD helpContext);
  DWORD GetHelpContext();
  // A new item for a name not present yet; FALSE for a name already present (that item stays).
  BOOL SetItemAddress(const char* name, DWORD address);
  int GetItemCount();
  CoSuspendItem* GetItem(int index);
  CoSuspendItem* FindItem(const char* name);
  // The handling of every item from (to) its entry under the storage node; raise CZEBException
  // when the node fails. An old "Enable" 0 is turned into per-item "leave unchanged" entries.
  BOOL Load(CZEBStorageWrapper& node);
  BOOL Save(CZEBStorageWrapper& node);
  // Clears and releases every item and forgets the handler.
  void Clear();

  // DIZEBSuspendCfg
  HRESULT get_Hello(BSTR* text) override;
  HRESULT get_Count(LONG* count) override;
  HRESULT get_Item(VARIANT key, DIZEBSuspendItem** item) override;
  HRESULT CanApply(VARIANT_BOOL* can) override;
  HRESULT Apply(VARIANT_BOOL* applied) override;
  // IZEBSuspendCfg
  HRESULT ShowDialog(HWND parent, BOOL* shown) override;
  HRESULT Load(IUnknown* storage) override;
  HRESULT Save(IUnknown* storage) override;

 private:
  HRESULT CallHandler(BOOL (CSuspendHandler::*operation)(CoSuspendCfg&), VARIANT_BOOL* answer);
  HRESULT WithStorage(IUnknown* storage, BOOL (CoSuspendCfg::*operation)(CZEBStorageWrapper&));

  CSuspendHandler* m_pHandler = nullptr;
  std::vector<platform::ComPtr<CoSuspendItem>> m_items;
  DWORD m_dwHelpContext = 0;
};
