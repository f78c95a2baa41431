/*
 * Gives typed access to the descriptions of memory devices, controllers and cores, and attaches
 * storages to their private configurations. The entry methods fetch the held interface, convert
 * the name with CNameBstr and pass the result through Check or a query helper, so a missing key
 * shows as an answer of 0. The two private storage classes at the end share AttachPrivateConfig,
 * which walks from a debug server to its core, and from there to the controller if asked, and
 * reports each failed step as 0.
 */
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"

#include <cstring>

#include "interfaces/ZEBDebugServer.h"

using ZEBWrapper::Check;
using ZEBWrapper::CNameBstr;
using ZEBWrapper::Held;

namespace ZEBWrapper {

namespace {

// The longest name an automation string can carry, terminator included.
constexpr size_t kMaxNameChars = 0x3FFFFFFF;

}  // namespace

// A null name raises here, unlike in the OLECHAR constructor, which passes it on. The length is
// counted in bytes before conversion, with the terminator: a name of 0x3FFFFFFE bytes just fits,
// one of 0x3FFFFFFF is refused.
CNameBstr::CNameBstr(const char* name) {
  if (!name || std::strlen(name) + 1 > kMaxNameChars) ThrowZEBException(E_OUTOFMEMORY, nullptr, nullptr);
  m_bstr = platform::AllocBstr(name);
  if (!m_bstr) ThrowZEBException(E_OUTOFMEMORY, nullptr, nullptr);
}

CNameBstr::CNameBstr(const OLECHAR* name) {
  if (!name) return;  // the entry answers a null name itself
  m_bstr = SysAllocString(name);
  if (!m_bstr) ThrowZEBException(E_OUTOFMEMORY, nullptr, nullptr);
}

}  // namespace ZEBWrapper

// ---- CZEBQueryEntryWrapper ----

IZEBQueryEntry* CZEBQueryEntryWrapper::Entry() const { return Held(GetQueryEntry()); }

int CZEBQueryEntryWrapper::QueryStringEntry(const char* name, std::string& value) {
  // Fetched before the call, since the order of evaluation among call arguments is not fixed; the
  // other entry methods follow the same pattern. The temporary CNameBstr lives until the end of
  // the full statement, so the name stays valid throughout the call.
  IZEBQueryEntry* entry = Entry();
  return ZEBWrapper::QueryString(entry, CNameBstr(name), value);
}

int CZEBQueryEntryWrapper::QueryStringEntry(const OLECHAR* name, std::string& value) {
  IZEBQueryEntry* entry = Entry();
  return ZEBWrapper::QueryString(entry, CNameBstr(name), value);
}

int CZEBQueryEntryWrapper::QueryNumEntry(const char* name, ULONG defaultValue, ULONG& value) {
  IZEBQueryEntry* entry = Entry();
  return ZEBWrapper::QueryNum(entry, CNameBstr(name), defaultValue, value);
}

int CZEBQueryEntryWrapper::QueryNumEntry(const OLECHAR* name, ULONG defaultValue, ULONG& value) {
  IZEBQueryEntry* entry = Entry();
  return ZEBWrapper::QueryNum(entry, CNameBstr(name), defaultValue, value);
}

int CZEBQueryEntryWrapper::AccPrivateInfo(const char* name, DIZEBStorage** storage) {
  IZEBQueryEntry* entry = Entry();
  return Check(entry->AccPrivateInfo(CNameBstr(name), storage)) == S_OK;
}

int CZEBQueryEntryWrapper::AccPrivateInfo(const OLECHAR* name, DIZEBStorage** storage) {
  IZEBQueryEntry* entry = Entry();
  return Check(entry->AccPrivateInfo(CNameBstr(name), storage)) == S_OK;
}

int CZEBQueryEntryWrapper::AccPrivateConfig(const char* name, DIZEBStorage** storage) {
  IZEBQueryEntry* entry = Entry();
  return Check(entry->AccPrivateConfig(CNameBstr(name), storage)) == S_OK;
}

int CZEBQueryEntryWrapper::AccPrivateConfig(const OLECHAR* name, DIZEBStorage** storage) {
  IZEBQueryEntry* entry = Entry();
  return Check(entry->AccPrivateConfig(CNameBstr(name), storage)) == S_OK;
}

void CZEBQueryEntryWrapper::RemovePrivateConfig(const char* name) {
  IZEBQueryEntry* entry = Entry();
  Check(entry->RemovePrivateConfig(CNameBstr(name)));
}

void CZEBQueryEntryWrapper::RemovePrivateConfig(const OLECHAR* name) {
  IZEBQueryEntry* entry = Entry();
  Check(entry->RemovePrivateConfig(CNameBstr(name)));
}

// ---- CZEBMemDevInfoWrapper ----

CZEBMemDevInfoWrapper& CZEBMemDevInfoWrapper::operator=(IZEBMemDevInfo* device) {
  if (device) device->AddRef();  // the device may be the one held
  Destroy();
  // Takes over the reference added above; a null device just leaves the wrapper empty.
  m_pEntry = device;
  return *this;
}

tagZEBExtBusMode CZEBMemDevInfoWrapper::GetExtBusMode() {
  tagZEBExtBusMode mode{};
  Check(Held(m_pEntry)->GetExtBusMode(&mode));
  return mode;
}

ULONG CZEBMemDevInfoWrapper::GetRangeSize(ULONG range) {
  ULONG size = 0;
  Check(Held(m_pEntry)->GetRangeSize(range, &size));
  return size;
}

int CZEBMemDevInfoWrapper::GetRangeStart(ULONG range, ULONG variant, ULONG& start) {
  return IsOk(&IZEBMemDevInfo::GetRangeStart, range, variant, &start);
}

void CZEBMemDevInfoWrapper::GetMcuInfo(IZEBMcuInfo** mcu) { Check(Held(m_pEntry)->GetMcuInfo(mcu)); }

// ---- CZEBMcuInfoWrapper ----

void CZEBMcuInfoWrapper::GetTargbase(IZEBTargbase** targbase) { Check(Held(m_pEntry)->GetTargbase(targbase)); }

// ---- CZEBCoreInfoWrapper ----

void CZEBCoreInfoWrapper::GetVisibleName(std::string& name, int full) {
  platform::Bstr value;
  Check(Held(m_pEntry)->GetVisibleName(full, &value));
  // Without a text the name is emptied, in contrast to GetRegNameFromAddr, which keeps the old
  // one.
  name = value.Get() ? value.Utf8() : std::string();
}

void CZEBCoreInfoWrapper::GetMcuInfo(IZEBMcuInfo** mcu) { Check(Held(m_pEntry)->GetMcuInfo(mcu)); }

void CZEBCoreInfoWrapper::GetControllerInfo(IUnknown** info) { Check(Held(m_pEntry)->GetControllerInfo(info)); }

int CZEBCoreInfoWrapper::GetRegAddrFromName(const char* name, ULONG& address) {
  IZEBCoreInfo* core = Held(m_pEntry);
  return Check(core->GetRegAddrFromName(CNameBstr(name), &address)) == S_OK;
}

int CZEBCoreInfoWrapper::GetRegNameFromAddr(ULONG address, std::string& name) {
  platform::Bstr value;
  HRESULT hr = Check(Held(m_pEntry)->GetRegNameFromAddr(address, &value));
  // Depends on the text and not on hr: a result other than S_OK that Check returns can still
  // change name although the answer is 0.
  if (value.Get()) name = value.Utf8();
  return hr == S_OK;
}

// ---- private configurations of the debug server's core and controller ----

namespace {

// The description of the debug server's current core; null when it has none.
platform::ComPtr<IZEBCoreInfo> CoreOfDebugServer(IZEBDebugServer* server) {
  platform::ComPtr<IUnknown> coreObject;
  platform::ComPtr<IZEBCoreInfo> core;
  if (SUCCEEDED(server->GetCoreObject(&coreObject)) && coreObject) core = coreObject.As<IZEBCoreInfo>();
  return core;
}

// Attaches storage to the private configuration name of the core (or of its controller) that
// object describes. A controller's storage is also found through a host desktop's current
// debug server. Never raises.
int AttachPrivateConfig(CZEBStorageWrapper& storage, const std::string& name, IUnknown* object, bool controller) {
  // Emptied first, so that each early return below leaves the storage unattached and not on its
  // former configuration.
  storage.Destroy();
  if (!object) return 0;
  platform::Bstr key(name);
  // A name that could not be converted ends the attempt here instead of raising.
  if (!key.Get()) return 0;
  platform::ComPtr<IZEBDebugServer> server;
  if (FAILED(object->QueryInterface(IID_PPV_ARGS(&server)))) {
    // Not a debug server: a host desktop leads to its current one.
    platform::ComPtr<IZEBDesktop> desktop;
    platform::ComPtr<IUnknown> current;
    // The order matters, as each test uses what the one before it obtained, and the last one also
    // sets server for the steps below. A core storage stops at the first test, so it accepts only
    // an object that is itself a debug server.
    if (!controller || FAILED(object->QueryInterface(IID_PPV_ARGS(&desktop))) ||
        FAILED(desktop->GetDebugServer(0, &current)) || !current || !(server = current.As<IZEBDebugServer>()))
      return 0;
  }
  platform::ComPtr<IZEBCoreInfo> core = CoreOfDebugServer(server.Get());
  if (!core) return 0;
  HRESULT hr;
  if (controller) {
    platform::ComPtr<IZEBMcuInfo> mcu;
    hr = core->GetMcuInfo(&mcu);
    // Results are compared directly and not given to Check, which keeps this path free of
    // exceptions from it; a success code other than S_OK counts as no controller.
    if (hr != S_OK || !mcu) return 0;
    hr = mcu->AccPrivateConfig(key, storage);
  } else {
    hr = core->AccPrivateConfig(key, storage);
  }
  // Drops whatever a call without S_OK may have stored. The IsValid test that follows covers the
  // opposite case, S_OK with no storage delivered.
  if (hr != S_OK) storage.Destroy();
  return storage.IsValid() ? 1 : 0;
}

}  // namespace

// A null object only records the name, and CreateStorage can attach later. The constructor
// discards the result of CreateStorage, so the caller has to ask IsValid whether the storage was
// found.
CZEBPrivMcuInfoStorage::CZEBPrivMcuInfoStorage(const char* name, IUnknown* object) : m_strName(name ? name : "") {
  if (object) CreateStorage(object);
}

// Can be called again with another object: the former storage is released first, even if the new
// attempt then fails. Passing true selects the controller's configuration and admits a host
// desktop as the object.
int CZEBPrivMcuInfoStorage::CreateStorage(IUnknown* object) { return AttachPrivateConfig(*this, m_strName, object, true); }

CZEBPrivCoreInfoStorage::CZEBPrivCoreInfoStorage(const char* name, IUnknown* object) : m_strName(name ? name : "") {
  if (object) CreateStorage(object);
}

// Passing false selects the core's own configuration, so a host desktop gives 0 here.
int CZEBPrivCoreInfoStorage::CreateStorage(IUnknown* object) {
  return AttachPrivateConfig(*this, m_strName, object, false);
}
