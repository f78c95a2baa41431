// CoSyncSigSetup: the five sync signal masks of a multi-core target (start set, start clear,
// break set, break clear, pause), a supported flag the family sets when its target has sync
// signals, and a modified flag that tells the family to apply the masks again. What the masks do
// on the target is the family's business.
//
// The target interface creates one at binding and loads it (LoadSyncSigSetup), hands the family
// its flags and masks (SetSyncSigSupported, GetSyncSigMasks), shows the setup dialog on a client's
// request (ShowSyncSigSetup) and stores it with the workspace settings (StoreSyncSigSetup).
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "interfaces/ZEBSyncSig.h"
#include "platform/com/Com.h"

class CZEBStorageWrapper;
class CZEBComponentFrame;

class CoSyncSigSetup : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBSyncSigSetup> {
 public:
  BEGIN_COM_MAP(CoSyncSigSetup)
    COM_INTERFACE_ENTRY(DIZEBSyncSigSetup)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // The key of the workspace and of the target profile that holds the masks.
  static constexpr const char* kKeyName = "SyncSigSetup";
  // The entry names of the masks, in block order.
  static constexpr const char* kEntryNames[kSyncSigMaskCount] = {"OnStartSetSig", "OnStartClrSig", "OnBreakSetSig",
                                                                  "OnBreakClrSig", "PauseOnSigMask"};

  // DIZEBSyncSigSetup
  HRESULT get_Supported(VARIANT_BOOL* supported) override;
  HRESULT Reset() override;
  HRESULT get_OnStartSetSig(ULONG* mask) override { return GetMask(0, mask); }
  HRESULT put_OnStartSetSig(ULONG mask) override { return PutMask(0, mask); }
  HRESULT get_OnStartClrSig(ULONG* mask) override { return GetMask(1, mask); }
  HRESULT put_OnStartClrSig(ULONG mask) override { return PutMask(1, mask); }
  HRESULT get_OnBreakSetSig(ULONG* mask) override { return GetMask(2, mask); }
  HRESULT put_OnBreakSetSig(ULONG mask) override { return PutMask(2, mask); }
  HRESULT get_OnBreakClrSig(ULONG* mask) override { return GetMask(3, mask); }
  HRESULT put_OnBreakClrSig(ULONG mask) override { return PutMask(3, mask); }
  HRESULT get_PauseOnSigMask(ULONG* mask) override { return GetMask(4, mask); }
  HRESULT put_PauseOnSigMask(ULONG mask) override { return PutMask(4, mask); }

  // ---- the target interface's operations ----
  BOOL LockSetup() {
    Lock();
    return TRUE;
  }
  void UnlockSetup() { Unlock(); }
  // All masks 0 and modified set; the caller holds the lock.
  void ResetMasks();
  // Copies the masks into the block; the modified flag as it was, cleared when clear is set.
  BOOL GetMasks(ULONG* masks, BOOL clear);
  void SetMasks(const ULONG* masks, BOOL modified);
  // Reads the five entries (default 0) into the masks and marks them modified; FALSE when a read
  // fails (the masks read so far keep their values, modified keeps its own).
  BOOL LoadSetup(CZEBStorageWrapper& storage);
  // FALSE when a write fails.
  BOOL StoreSetup(CZEBStorageWrapper& storage);
  BOOL IsSupported();
  void SetSupported(BOOL supported);
  // Marks the masks to be applied again (after a reset of the target).
  void SetModified();

 private:
  HRESULT GetMask(int index, ULONG* mask);
  HRESULT PutMask(int index, ULONG mask);

  ULONG m_masks[kSyncSigMaskCount] = {};
  BOOL m_bSupported = FALSE;
  BOOL m_bModified = FALSE;
};

// The sync signal setup dialog's data: the title prefix and the five masks, shown as "0x%08X"
// and taken back with the framework's number parser. DoModal shows the window on template 201 of
// the module (SyncSigSetupDlg.cpp); -1 when it cannot be shown.
class CSyncSigSetupDlg {
 public:
  // The edit fields of the masks, in block order.
  static constexpr int kFirstMaskField = 204;

  CSyncSigSetupDlg(const std::string& titlePrefix, HWND parent) : m_strTitlePrefix(titlePrefix), m_hParent(parent) {}
  virtual ~CSyncSigSetupDlg() = default;

  virtual INT_PTR DoModal();

  // "%s - %s" of the prefix and the template's caption.
  std::string Title(const char* caption) const;
  // The field texts of the masks.
  void ExchangeOut(std::string (&fields)[kSyncSigMaskCount]) const;
  // Takes the masks from the field texts; FALSE with the id of the first field that does not
  // parse (the masks stay as they were).
  BOOL ExchangeIn(const std::string (&fields)[kSyncSigMaskCount], int* badField);

  std::string m_strTitlePrefix;
  HWND m_hParent;
  ULONG m_masks[kSyncSigMaskCount] = {};
};

// Binding: with a valid workspace, loads the masks from its key "SyncSigSetup", or, when it has
// none, from the target profile's key of that name. FALSE when nothing was loaded.
BOOL LoadSyncSigSetup(CoSyncSigSetup& setup, CZEBStorageWrapper& workspace, CZEBStorageWrapper& profile);
// Storing the settings: only a supported setup, into the workspace's key (created when missing).
BOOL StoreSyncSigSetup(CoSyncSigSetup* setup, CZEBStorageWrapper& workspace);
// ITargIntfSyncSigSetup of the target interface over its setup object (null when it has none).
HRESULT SetSyncSigSupported(CoSyncSigSetup* setup, ULONG supported);
HRESULT GetSyncSigMasks(CoSyncSigSetup* setup, ULONG* masks, BOOL clear);
// IZEBSyncSigSetupDlg of the target interface: frame is the target interface (its call lock with
// the init requirement guards the copies); run shows the dialog (default: DoModal).
HRESULT IsSyncSigSetupAvailable(CZEBComponentFrame& frame, CoSyncSigSetup* setup);
HRESULT ShowSyncSigSetup(CZEBComponentFrame& frame, CoSyncSigSetup* setup, const std::string& titlePrefix,
                         HWND parent, BOOL* changed,
                         const std::function<INT_PTR(CSyncSigSetupDlg&)>& run = nullptr);
