/*
 * Walks the object tree of the target manager: from a core to its controller, target and manager,
 * and on to the communication devices. Each step asks the held interface for the next object and
 * either attaches it to the caller's wrapper or returns it as a counted pointer. S_OK alone counts
 * as an object found; other success codes give FALSE or null. Failures mostly go through
 * CheckResult or the m_bThrow flag, while GetCore and GetDeviceName handle some outcomes
 * themselves.
 */
#include "components/targintf/wrappers/TargetManagerWrappers.h"

#include "interfaces/ZEBTargIntf.h"

namespace {

// Attaches wrapper to an object handed out through an IDispatch out-parameter.
template <class W>
BOOL AttachTo(W& wrapper, const platform::ComPtr<IDispatch>& object) {
  // A null object leaves the wrapper untouched, so it keeps whatever it was attached to. FALSE
  // attaches without subscribing to events.
  return object ? wrapper.AttachAndAdvise(object.Get(), FALSE) : FALSE;
}

// Fetches an object through call. A failure raises when throwing is set and gives null otherwise;
// S_FALSE gives null in both cases, even if the call filled in an object.
template <class DI, class F>
platform::ComPtr<IDispatch> GetObject(const DI* held, F&& call, bool throwing) {
  platform::ComPtr<IDispatch> object;
  const HRESULT hr = call(&object);
  if (throwing && FAILED(hr)) ThrowZEBException(hr, nullptr, nullptr);
  (void)held;
  return hr == S_OK ? object : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- core

BOOL CZEBCoreWrapper::IsConnected() const { return VB([](DIZEBCore* p, VARIANT_BOOL* v) { return p->IsConnected(v); }); }
BOOL CZEBCoreWrapper::IsEnabled() const { return VB([](DIZEBCore* p, VARIANT_BOOL* v) { return p->GetEnabled(v); }); }
BOOL CZEBCoreWrapper::IsMaster() const { return VB([](DIZEBCore* p, VARIANT_BOOL* v) { return p->IsMaster(v); }); }

void CZEBCoreWrapper::GetMcu(CZEBMcuWrapper& mcu) const {
  // Must come first, as the call below goes straight through m_pInterface.
  CheckValid();
  platform::ComPtr<IDispatch> object;
  CheckResult(m_pInterface->GetMcu(&object));
  // The result is dropped, so a caller learns whether there was a controller only from the state
  // of mcu.
  AttachTo(mcu, object);
}

void CZEBCoreWrapper::GetName(std::string& name) const { S(name, [](DIZEBCore* p, BSTR* t) { return p->GetName(t); }); }

BOOL CZEBCoreWrapper::GetMaster(CZEBCoreWrapper& master) const {
  CheckValid();
  platform::ComPtr<IDispatch> object;
  // A success code other than S_OK means there is no master to hand out, and master is not
  // touched.
  if (CheckResult(m_pInterface->GetMaster(&object)) != S_OK) return FALSE;
  return AttachTo(master, object);
}

platform::ComPtr<IDispatch> CZEBCoreWrapper::GetTargIntf() const {
  CheckValid();
  platform::ComPtr<IDispatch> object;
  if (CheckResult(m_pInterface->GetTargIntf(&object)) != S_OK || !object) return nullptr;
  return object;
}

platform::ComPtr<IUnknown> CZEBCoreWrapper::GetInitHelper() {
  platform::ComPtr<IUnknown> helper;
  // Uses the core's custom interface, not the dispatch one; m_pCore is filled by the first call
  // that needs it and then reused by the waits below.
  CheckResult(QueryOnFirstUse(m_pCore)->GetInitHelper(&helper));
  return helper;
}

HRESULT CZEBCoreWrapper::WaitForMaster(ULONG timeout) {
  // The status is handed back, so the caller can tell S_OK from other success codes.
  return CheckResult(QueryOnFirstUse(m_pCore)->WaitForMaster(timeout));
}
HRESULT CZEBCoreWrapper::WaitForSlavesDisconnected(ULONG timeout) {
  return CheckResult(QueryOnFirstUse(m_pCore)->WaitForSlavesDisconnected(timeout));
}
HRESULT CZEBCoreWrapper::WaitForMasterReset(ULONG timeout) {
  return CheckResult(QueryOnFirstUse(m_pCore)->WaitForMasterReset(timeout));
}

BOOL CMyCoreWrapper::AttachAndAdvise(IUnknown* core, BOOL advise) {
  // Reset before anything can fail, so a failed attach does not leave the flags of the previous
  // core.
  m_bManaged = m_bMonitored = FALSE;
  if (!CZEBCoreWrapper::AttachAndAdvise(core, advise)) return FALSE;
  if (FAILED(m_pInterface->QueryInterface(IID_PPV_ARGS(&m_pManaged))) || !m_pManaged) {
    m_pManaged = nullptr;
    return FALSE;
  }
  // Both flags are read once here and kept; a change in the core shows only after attaching again.
  // S_FALSE and failures alike count as no.
  m_bManaged = m_pManaged->IsManaged() == S_OK;
  m_bMonitored = m_pManaged->IsMonitored() == S_OK;
  return TRUE;
}

void CMyCoreWrapper::ReleaseDispatch() {
  m_bManaged = m_bMonitored = FALSE;
  CZEBCoreWrapper::ReleaseDispatch();
}

void CMyCoreWrapper::ReleaseCustom() {
  // The pointer added by this class goes first, then the base class releases its own.
  ZEBWrapper::ReleaseAndClear(m_pManaged);
  CZEBCoreWrapper::ReleaseCustom();
}

// ---------------------------------------------------------------- controller, target, manager

void CZEBMcuWrapper::GetTarget(CZEBTargetWrapper& target) const {
  CheckValid();
  platform::ComPtr<IDispatch> object;
  CheckResult(m_pInterface->GetTarget(&object));
  AttachTo(target, object);
}

platform::ComPtr<IDispatch> CZEBMcuWrapper::GetMcuInfo() const {
  CheckValid();
  return GetObject(m_pInterface, [&](IDispatch** o) { return m_pInterface->GetInfo(o); }, m_bThrow);
}

BOOL CZEBMcuWrapper::GetCore(const char* name, CZEBCoreWrapper& core) const {
  CheckValid();
  // A null name is looked up as the empty string.
  platform::Variant key(name ? name : "");
  platform::ComPtr<IDispatch> object;
  // Compared directly, without CheckResult, so a failed lookup returns FALSE and does not raise,
  // even with m_bThrow set.
  if (m_pInterface->GetCore(key, &object) != S_OK) return FALSE;
  return AttachTo(core, object);
}

platform::ComPtr<IDispatch> CZEBTargetWrapper::GetMcu(LONG index) const {
  CheckValid();
  // The cast fixes the key as a 32-bit integer, whatever width LONG has on the platform.
  platform::Variant key(static_cast<int32_t>(index));
  return GetObject(m_pInterface, [&](IDispatch** o) { return m_pInterface->GetMcu(key, o); }, m_bThrow);
}

platform::ComPtr<IDispatch> CZEBTargetWrapper::GetTargetManager() const {
  CheckValid();
  return GetObject(m_pInterface, [&](IDispatch** o) { return m_pInterface->GetTargetManager(o); }, m_bThrow);
}

platform::ComPtr<IDispatch> CZEBTargetManagerWrapper::GetCommDevManager() const {
  CheckValid();
  return GetObject(m_pInterface, [&](IDispatch** o) { return m_pInterface->GetCommDevManager(o); }, m_bThrow);
}

// ---------------------------------------------------------------- comm-device manager and information

BOOL CZEBCommDevManagerWrapper::Initialize(BOOL full) const {
  return VB([&](DIZEBCommDevManager* p, VARIANT_BOOL* ok) {
    // TRUE is 1 but VARIANT_TRUE is -1, so the flag is translated and not passed through.
    return p->Initialize(full ? VARIANT_TRUE : VARIANT_FALSE, ok);
  });
}

BOOL CZEBCommDevManagerWrapper::GetCommDevInfo(CZEBCommDevInfoWrapper& info) const {
  CheckValid();
  const platform::ComPtr<IDispatch> object =
      GetObject(m_pInterface, [&](IDispatch** o) { return m_pInterface->GetCommDevInfo(o); }, m_bThrow);
  // A null object, from S_FALSE or from a failure with m_bThrow off, ends here as FALSE.
  return AttachTo(info, object);
}

platform::ComPtr<IUnknown> CZEBCommDevManagerWrapper::GetCommDev(const VARIANT& key) const {
  CheckValid();
  platform::ComPtr<IUnknown> device;
  if (CheckResult(m_pInterface->GetCommDev(key, &device)) != S_OK) return nullptr;
  return device;
}

std::string CZEBCommDevManagerWrapper::SelectCommDev(HWND owner, const char* current, LONG flags) const {
  VARIANT window{};
  window.vt = VT_I8;
  // The handle travels as a 64-bit integer on every platform. intptr_t is signed, so a 32-bit
  // handle 0x80000000 arrives as 0xFFFFFFFF80000000, and truncating it gives the handle back.
  window.llVal = static_cast<int64_t>(reinterpret_cast<intptr_t>(owner));
  std::string chosen;
  // Must outlive the call below, because the lambda captures it by reference.
  const ZEBWrapper::CInBstr text(current);
  S(chosen, [&](DIZEBCommDevManager* p, BSTR* out) { return p->SelectCommDev(window, text, flags, out); });
  return chosen;
}

BOOL CZEBCommDevManagerWrapper::CheckCommDev(const char* name) const {
  const ZEBWrapper::CInBstr text(name);
  return VB([&](DIZEBCommDevManager* p, VARIANT_BOOL* ok) { return p->CheckCommDev(text, ok); });
}

std::string CZEBCommDevManagerWrapper::GetDisplayName(const char* name) const {
  const ZEBWrapper::CInBstr text(name);
  std::string display;
  S(display, [&](DIZEBCommDevManager* p, BSTR* out) { return p->GetDisplayName(text, out); });
  return display;
}

IZEBCommDevManager* CZEBCommDevManagerWrapper::Custom() { return QueryOnFirstUse(m_pCustom); }

BOOL CZEBCommDevManagerWrapper::RegisterClient(BOOL flag, IUnknown* client, DWORD& cookie) {
  // On TRUE, cookie identifies the registration; the caller keeps it for UnregisterClient.
  return CheckResult(Custom()->RegisterClient(flag ? 1 : 0, client, &cookie)) == S_OK;
}

void CZEBCommDevManagerWrapper::UnregisterClient(DWORD cookie) { CheckResult(Custom()->UnregisterClient(cookie)); }

void CZEBCommDevInfoWrapper::Initialize(BOOL full) const {
  V([&](DIZEBCommDevInfo* p) { return p->Initialize(full ? VARIANT_TRUE : VARIANT_FALSE); });
}
void CZEBCommDevInfoWrapper::Uninitialize() const {
  V([](DIZEBCommDevInfo* p) { return p->Uninitialize(); });
}
void CZEBCommDevInfoWrapper::Refresh() const {
  V([](DIZEBCommDevInfo* p) { return p->Refresh(); });
}

BOOL CZEBCommDevInfoWrapper::GetEntryText(LONG index, std::string& text) const {
  CheckValid();
  platform::Variant key(static_cast<int32_t>(index));
  platform::Bstr held;  // freed on every path, the throwing one too
  if (CheckResult(m_pInterface->GetEntryText(key, &held)) != S_OK) return FALSE;
  // Written only after S_OK, so on FALSE or an exception the caller's text keeps its old value.
  text = held.Utf8();
  return TRUE;
}
BOOL CZEBCommDevInfoWrapper::GetEntryName(LONG index, std::string& name) const {
  CheckValid();
  platform::Variant key(static_cast<int32_t>(index));
  platform::Bstr held;
  if (CheckResult(m_pInterface->GetEntryName(key, &held)) != S_OK) return FALSE;
  name = held.Utf8();
  return TRUE;
}

std::string CZEBCommDevInfoWrapper::GetDeviceName(LONG index, LONG kind) const {
  CheckValid();
  platform::Variant key(static_cast<int32_t>(index));
  platform::ComPtr<IDispatch> entry;
  // With no usable entry there is no name to return, so this raises E_FAIL whatever m_bThrow says,
  // also when the call itself succeeded with S_FALSE.
  if (CheckResult(m_pInterface->GetDevice(key, kind, &entry)) != S_OK || !entry)
    ThrowZEBException(E_FAIL, nullptr, nullptr);
  platform::ComPtr<DIZEBCommDevDeviceInfo> device;
  ZEBWrapper::Check(entry->QueryInterface(IID_PPV_ARGS(&device)));
  platform::Bstr name;
  ZEBWrapper::Check(device->GetName(&name));
  // A device may succeed with a null BSTR, which becomes an empty string.
  return name.Get() ? name.Utf8() : std::string();
}
