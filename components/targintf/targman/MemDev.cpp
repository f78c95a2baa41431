/*
 * Holds one memory device's enabled flag, which starts from the description, may be replaced by
 * the workspace entry and can be switched by clients. Init must run first; it also ties the device
 * to a dummy when the controller has one. PutEnabled changes the flag under the manager's lock and
 * then the device's own, and fires its events outside both. Cleanup clears the owner pointers,
 * after which IsValid is false and PutEnabled changes nothing.
 */
#include "components/targintf/targman/MemDev.h"

#include "components/targintf/targman/Mcu.h"
#include "components/targintf/targman/TargetManager.h"
#include "framework/base/storage/ZEBStorageWrapper.h"

using targman::BoolOut;
using targman::GiveObject;
using targman::GiveText;
using targman::Guarded;

KRV_DISPATCH_TABLE(DIZEBMemDev) {
  using D = DIZEBMemDev;
  // Enabled is listed twice under 6 because a property's get and put share one DISPID.
  static const platform::DispatchTable table{
      platform::DispGet("IsValid", 1, &D::IsValid),       platform::DispGet("Mcu", 2, &D::GetMcu),
      platform::DispGet("Name", 3, &D::GetName),          platform::DispGet("FullName", 4, &D::GetFullName),
      platform::DispGet("Info", 5, &D::GetInfo),          platform::DispGet("Enabled", 6, &D::GetEnabled),
      platform::DispPut("Enabled", 6, &D::PutEnabled),    platform::DispGet("IsOnChip", 7, &D::IsOnChip),
      platform::DispGet("HasDummy", 8, &D::HasDummy),     platform::DispGet("DummyMemDev", 9, &D::GetDummyMemDev)};
  return table;
}

BOOL CoMemDev::Init(CoTargetManager* manager, CoMcu* mcu, IUnknown* description) {
  m_pManager = manager;
  m_pDiag = manager ? &manager->Diag() : nullptr;
  m_pMcu = mcu;
  try {
    if (!description || !m_info.Create(description)) return FALSE;
    m_info.GetName(m_strName);
    m_bEnabled = m_info.IsEnabled() ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
  // The dummy is optional: a throw while attaching drops it, and Init still returns TRUE.
  if (CZEBDummyMcuWrapper* dummyMcu = mcu ? mcu->DummyMcu() : nullptr) {
    try {
      targman::AttachDummy(
          m_dummy, [&](IDispatch** out) { return dummyMcu->CustomInterface()->GetDummyMemDev(out); }, m_pDiag,
          [&](IZEBDummyMemDev* dummy) { return dummy->Attach(Dispatch()); });
    } catch (...) {
      m_dummy.ReleaseDispatch();
    }
  }
  return TRUE;
}

void CoMemDev::Cleanup() {
  // Fired before the lock and before anything is torn down, so handlers can still read the device.
  // A repeated call finds a null manager and stays silent.
  if (m_pManager) m_events.Fire(kOnCleanup);
  auto lock = LockObject();
  try {
    if (m_dummy.IsValid()) {
      m_dummy.CallIgnoringFailure([](IZEBDummyMemDev* dummy) { return dummy->Detach(); });
      m_dummy.ReleaseDispatch();
    }
    m_info.Destroy();
    m_strName.clear();
  } catch (...) {
  }
  m_pMcu = nullptr;
  m_pManager = nullptr;
  m_pDiag = nullptr;
}

void CoMemDev::LoadEntry(CZEBStorageWrapper& key) {
  // The current flag is handed over as the default value. A change made by loading fires no event.
  m_bEnabled = key.ReadFlag("Enabled", m_bEnabled ? 1 : 0) ? TRUE : FALSE;
}

BOOL CoMemDev::SaveEntry(CZEBStorageWrapper& key) {
  return key.WriteString("Name", m_strName.c_str()) && key.WriteFlag("Enabled", m_bEnabled ? 1 : 0);
}

HRESULT CoMemDev::IsValid(VARIANT_BOOL* valid) { return BoolOut(valid, m_pManager != nullptr); }

HRESULT CoMemDev::GetMcu(IDispatch** mcu) { return targman::GiveOwner(m_pMcu, mcu); }

HRESULT CoMemDev::GetName(BSTR* name) { return GiveText(m_strName, name); }

HRESULT CoMemDev::GetFullName(BSTR* name) { return CoMcu::GiveChildFullName(m_pMcu, m_strName, name); }

HRESULT CoMemDev::GetInfo(IDispatch** info) { return targman::GiveObject(static_cast<IUnknown*>(m_info), info); }

HRESULT CoMemDev::GetEnabled(VARIANT_BOOL* enabled) { return BoolOut(enabled, m_bEnabled != FALSE); }

HRESULT CoMemDev::PutEnabled(VARIANT_BOOL enabled) {
  // Only VARIANT_TRUE is on; only VARIANT_FALSE announces the disabling.
  const bool on = enabled == VARIANT_TRUE;
  // Goes out before the change, so handlers still read the device as enabled. This look at
  // m_bEnabled is made without the locks; the test under them decides.
  if (m_bEnabled && enabled == VARIANT_FALSE) m_events.Fire(kOnDisabling);
  CoTargetManager* manager = m_pManager;
  if (!manager) return S_FALSE;
  HRESULT hr = S_FALSE;
  {
    auto managerLock = manager->LockObject();
    auto lock = LockObject();
    // Cleanup may have run while this call waited for the locks, so the pointer is read again.
    if (!m_pManager) return S_FALSE;
    // S_OK means the flag changed, S_FALSE that it already had the wanted state. VARIANT_TRUE is
    // -1, so a plain 1 leaves on false and switches an enabled device off without kOnDisabling.
    if (m_bEnabled && !on) {
      m_bEnabled = FALSE;
      hr = S_OK;
    } else if (!m_bEnabled && on) {
      m_bEnabled = TRUE;
      hr = S_OK;
    }
  }
  // The locks are released by now, so a handler can call back into the manager or wait for another
  // thread without blocking others.
  if (hr == S_OK && on) m_events.Fire(kOnEnabled);
  return hr;
}

HRESULT CoMemDev::IsOnChip(VARIANT_BOOL* onChip) {
  // Without a description the call fails, but a non-null out value is still set to VARIANT_FALSE.
  if (!m_info.IsValid()) {
    if (onChip) *onChip = VARIANT_FALSE;
    return E_FAIL;
  }
  return Guarded([&] { return BoolOut(onChip, m_info.IsOnChip() != 0); });
}

HRESULT CoMemDev::HasDummy(VARIANT_BOOL* has) {
  if (!has) return E_POINTER;
  return BoolOut(has, m_dummy.IsValid() != FALSE);
}

HRESULT CoMemDev::GetDummyMemDev(IDispatch** dummy) {
  if (!dummy) return E_POINTER;
  *dummy = nullptr;
  DIZEBDummyMemDev* held = m_dummy.GetInterface();
  return held ? GiveObject(held, dummy) : S_FALSE;
}
