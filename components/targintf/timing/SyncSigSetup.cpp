/*
 * Keeps a set of signal masks that automation clients, a dialog and the stored workspace can
 * change, and hands them to the target interface together with a flag that tells whether they
 * changed. The setup object guards the masks and its two flags with its own lock. The free
 * functions at the end connect it to storage and to the component frame, whose call lock they take
 * around the dialog's access. The dialog works on a copy, which is written back only after OK.
 */
#include "components/targintf/timing/SyncSigSetup.h"

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/header/ZEBComponentImpl.h"
#include "platform/core/Text.h"
#include "platform/win/CommonDialogs.h"

// Built once, on the first call, and shared by all objects of the class. The get and put entries
// of a property carry the same id, so both must be changed together.
KRV_DISPATCH_TABLE(DIZEBSyncSigSetup) {
  using D = DIZEBSyncSigSetup;
  static const platform::DispatchTable table{
      platform::DispGet("Supported", 1, &D::get_Supported),
      platform::DispMethod("Reset", 2, &D::Reset),
      platform::DispGet("OnStartSetSig", 3, &D::get_OnStartSetSig),
      platform::DispPut("OnStartSetSig", 3, &D::put_OnStartSetSig),
      platform::DispGet("OnStartClrSig", 4, &D::get_OnStartClrSig),
      platform::DispPut("OnStartClrSig", 4, &D::put_OnStartClrSig),
      platform::DispGet("OnBreakSetSig", 5, &D::get_OnBreakSetSig),
      platform::DispPut("OnBreakSetSig", 5, &D::put_OnBreakSetSig),
      platform::DispGet("OnBreakClrSig", 6, &D::get_OnBreakClrSig),
      platform::DispPut("OnBreakClrSig", 6, &D::put_OnBreakClrSig),
      platform::DispGet("PauseOnSigMask", 7, &D::get_PauseOnSigMask),
      platform::DispPut("PauseOnSigMask", 7, &D::put_PauseOnSigMask)};
  return table;
}

// ---------------------------------------------------------------- CoSyncSigSetup

HRESULT CoSyncSigSetup::get_Supported(VARIANT_BOOL* supported) {
  if (!supported) return E_POINTER;
  auto lock = LockObject();
  *supported = m_bSupported ? VARIANT_TRUE : VARIANT_FALSE;
  // The answer is given twice: S_FALSE goes with VARIANT_FALSE and is not a failure.
  return m_bSupported ? S_OK : S_FALSE;
}

HRESULT CoSyncSigSetup::Reset() {
  auto lock = LockObject();
  ResetMasks();
  return S_OK;
}

// The index is not checked here; it must lie between 0 and kSyncSigMaskCount - 1.
HRESULT CoSyncSigSetup::GetMask(int index, ULONG* mask) {
  if (!mask) return E_POINTER;
  auto lock = LockObject();
  *mask = m_masks[index];
  return S_OK;
}

HRESULT CoSyncSigSetup::PutMask(int index, ULONG mask) {
  auto lock = LockObject();
  // Writing the value that is already there does not raise the modified flag, so a client that
  // repeats a put causes no new change report.
  if (m_masks[index] != mask) {
    m_masks[index] = mask;
    m_bModified = TRUE;
  }
  return S_OK;
}

// Takes no lock of its own; Reset holds it around the call. The flag is raised even if the masks
// were 0 already.
void CoSyncSigSetup::ResetMasks() {
  for (ULONG& mask : m_masks) mask = 0;
  m_bModified = TRUE;
}

// Fills masks, which needs room for kSyncSigMaskCount entries, and returns whether they were
// modified. Copying and clearing happen under one lock, so a put from another thread falls either
// into this copy or into the next report.
BOOL CoSyncSigSetup::GetMasks(ULONG* masks, BOOL clear) {
  auto lock = LockObject();
  for (int i = 0; i < kSyncSigMaskCount; ++i) masks[i] = m_masks[i];
  const BOOL modified = m_bModified;
  if (clear) m_bModified = FALSE;
  return modified;
}

// The flag is replaced, not merged: passing FALSE also drops a change that has not been reported
// yet.
void CoSyncSigSetup::SetMasks(const ULONG* masks, BOOL modified) {
  auto lock = LockObject();
  for (int i = 0; i < kSyncSigMaskCount; ++i) m_masks[i] = masks[i];
  m_bModified = modified;
}

BOOL CoSyncSigSetup::LoadSetup(CZEBStorageWrapper& storage) {
  auto lock = LockObject();
  try {
    // An entry that is not stored is read with the default 0, which leaves that mask empty.
    for (int i = 0; i < kSyncSigMaskCount; ++i) m_masks[i] = storage.ReadLong(kEntryNames[i], 0);
  } catch (const CZEBException&) {
    return FALSE;
  }
  // Loaded masks count as a change, so the next GetMasks call reports them.
  m_bModified = TRUE;
  return TRUE;
}

// Stops at the first entry that cannot be written. The modified flag is left alone, since it
// serves the reader of the masks and not the storage.
BOOL CoSyncSigSetup::StoreSetup(CZEBStorageWrapper& storage) {
  auto lock = LockObject();
  try {
    for (int i = 0; i < kSyncSigMaskCount; ++i)
      if (!storage.WriteLong(kEntryNames[i], m_masks[i], FALSE, 0)) return FALSE;
  } catch (const CZEBException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CoSyncSigSetup::IsSupported() {
  auto lock = LockObject();
  return m_bSupported;
}

void CoSyncSigSetup::SetSupported(BOOL supported) {
  auto lock = LockObject();
  m_bSupported = supported;
}

void CoSyncSigSetup::SetModified() {
  auto lock = LockObject();
  m_bModified = TRUE;
}

// ---------------------------------------------------------------- CSyncSigSetupDlg

std::string CSyncSigSetupDlg::Title(const char* caption) const {
  return platform::Format("%s - %s", m_strTitlePrefix.c_str(), caption ? caption : "");
}

void CSyncSigSetupDlg::ExchangeOut(std::string (&fields)[kSyncSigMaskCount]) const {
  for (int i = 0; i < kSyncSigMaskCount; ++i) fields[i] = platform::Format("0x%08X", m_masks[i]);
}

// Parses all fields into a local array first, so one bad entry leaves every mask as it was. On
// failure badField, if given, receives the control id: the third field gives kFirstMaskField + 2.
BOOL CSyncSigSetupDlg::ExchangeIn(const std::string (&fields)[kSyncSigMaskCount], int* badField) {
  ULONG masks[kSyncSigMaskCount];
  for (int i = 0; i < kSyncSigMaskCount; ++i) {
    LONG value = 0;
    if (!StrVal(fields[i].c_str(), &value, NumTypeDetect)) {
      if (badField) *badField = kFirstMaskField + i;
      return FALSE;
    }
    masks[i] = static_cast<ULONG>(value);
  }
  for (int i = 0; i < kSyncSigMaskCount; ++i) m_masks[i] = masks[i];
  return TRUE;
}

// ---------------------------------------------------------------- the target interface's side

BOOL LoadSyncSigSetup(CoSyncSigSetup& setup, CZEBStorageWrapper& workspace, CZEBStorageWrapper& profile) {
  if (!workspace.IsValid()) return FALSE;
  try {
    CZEBStorageWrapper key;
    // The workspace goes before the profile. The profile is used only when the workspace has no
    // such key; a workspace key that fails to load is not replaced by the profile's.
    if (workspace.OpenKey(CoSyncSigSetup::kKeyName, FALSE, key)) return setup.LoadSetup(key);
    if (profile.IsValid() && profile.OpenKey(CoSyncSigSetup::kKeyName, FALSE, key)) return setup.LoadSetup(key);
  } catch (const CZEBException&) {
  }
  return FALSE;
}

BOOL StoreSyncSigSetup(CoSyncSigSetup* setup, CZEBStorageWrapper& workspace) {
  // A setup that is not supported is never written, so whatever the workspace already holds stays
  // untouched.
  if (!workspace.IsValid() || !setup || !setup->IsSupported()) return FALSE;
  try {
    CZEBStorageWrapper key;
    if (!workspace.OpenKey(CoSyncSigSetup::kKeyName, TRUE, key)) return FALSE;
    return setup->StoreSetup(key);
  } catch (const CZEBException&) {
    return FALSE;
  }
}

HRESULT SetSyncSigSupported(CoSyncSigSetup* setup, ULONG supported) {
  // Without a setup object there is nothing to record, and the call still answers S_OK.
  if (setup) setup->SetSupported(supported != 0);
  return S_OK;
}

HRESULT GetSyncSigMasks(CoSyncSigSetup* setup, ULONG* masks, BOOL clear) {
  if (!setup) return S_FALSE;
  if (!masks) return E_POINTER;
  // S_FALSE means unmodified here, but the masks have been filled in all the same. Without a setup
  // object the S_FALSE above leaves them unwritten.
  return setup->GetMasks(masks, clear) ? S_OK : S_FALSE;
}

HRESULT IsSyncSigSetupAvailable(CZEBComponentFrame& frame, CoSyncSigSetup* setup) {
  if (!frame.EnterCallLock(TRUE)) return S_FALSE;
  const bool available = setup && setup->IsSupported();
  frame.LeaveCallLock();
  return available ? S_OK : S_FALSE;
}

HRESULT ShowSyncSigSetup(CZEBComponentFrame& frame, CoSyncSigSetup* setup, const std::string& titlePrefix,
                         HWND parent, BOOL* changed, const std::function<INT_PTR(CSyncSigSetupDlg&)>& run) {
  if (changed) *changed = FALSE;
  try {
    CSyncSigSetupDlg dialog(titlePrefix, parent);
    if (!frame.EnterCallLock(TRUE)) return S_FALSE;
    const bool shown = setup && setup->IsSupported();
    // The dialog gets a copy, taken without clearing the modified flag, so a change still waiting
    // for the target interface is not lost by opening the dialog.
    if (shown) setup->GetMasks(dialog.m_masks, FALSE);
    // The call lock is released before the dialog runs, so it is not held for as long as the user
    // keeps the dialog open.
    frame.LeaveCallLock();
    if (!shown) return S_FALSE;
    // A caller can pass run to answer in place of the modal dialog; it may edit the masks in the
    // dialog object it receives.
    const INT_PTR answer = run ? run(dialog) : dialog.DoModal();
    if (answer != IDOK) return S_FALSE;
    if (frame.EnterCallLock(TRUE)) {
      // OK marks the masks as modified even if the user left every field as it was.
      setup->SetMasks(dialog.m_masks, TRUE);
      frame.LeaveCallLock();
    }
    if (changed) *changed = TRUE;
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
