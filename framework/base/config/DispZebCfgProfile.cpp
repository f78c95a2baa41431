/*
 * Routes script access by key and section to one of two held profiles, the main one and the
 * debugger's. SetCfgProfUnkPtr must run first, since without a main profile reads and writes end
 * in E_NOINTERFACE unless a debugger profile takes them. Each access then passes through
 * GetProfileObj, which picks the target, while saving and loading run over both profiles.
 */
#include "framework/base/config/DispZebCfgProfile.h"

#include "framework/base/config/ZebConfigDirector.h"
#include "interfaces/ZEBDebugServer.h"

KRV_DISPATCH_TABLE(DIZEBCfgProfile) {
  // Both ConfigParam entries carry id 1 because an automation property has one id for reading and
  // writing.
  static const platform::DispatchTable table{
      platform::DispGet("ConfigParam", 1, &DIZEBCfgProfile::get_ConfigParam),
      platform::DispPut("ConfigParam", 1, &DIZEBCfgProfile::put_ConfigParam),
      platform::DispGet("DefaultParam", 2, &DIZEBCfgProfile::get_DefaultParam),
      platform::DispMethod("Save", 3, &DIZEBCfgProfile::Save),
      platform::DispMethod("Load", 4, &DIZEBCfgProfile::Load)};
  return table;
}

namespace {
platform::ComPtr<IZebCfgProfile> ProfileOf(IUnknown* object) {
  platform::ComPtr<IZebCfgProfile> profile;
  if (object && FAILED(object->QueryInterface(IID_PPV_ARGS(&profile)))) profile.Reset();
  return profile;
}
}  // namespace

void CDispZebCfgProfile::SetCfgProfUnkPtr(IUnknown* object, int serverValuesToDebugger) {
  // Both profiles are dropped first, so a second call with null or an unsuitable object leaves
  // nothing of the previous one behind.
  m_pMain.Reset();
  m_pDebugger.Reset();
  m_bServerValuesToDebugger = 0;
  if (!object) return;
  platform::ComPtr<IZEBDebugServer> server;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&server))) && server) {
    platform::ComPtr<IUnknown> service;
    if (SUCCEEDED(server->GetServiceObject(&service)) && service) {
      m_pMain = ProfileOf(service.Get());
      m_pDebugger = ProfileOf(server.Get());
      m_bServerValuesToDebugger = serverValuesToDebugger;
    }
    return;
  }
  m_pMain = ProfileOf(object);
  CheckForDebuggerProfileObj();
}

void CDispZebCfgProfile::CheckForDebuggerProfileObj() {
  // A profile already found is kept, so GetProfileObj can repeat the search on each debug-server
  // value until one turns up.
  if (m_pDebugger || !m_pMain) return;
  platform::ComPtr<IZEBHostCollection> collection;
  LONG count = 0;
  platform::ComPtr<IUnknown> item, object;
  platform::ComPtr<IZEBHostCollectionItem> entry;
  // Each step needs the pointer from the step before, so the chain stops at the first failure.
  // Only item 0 of the collection is considered.
  if (SUCCEEDED(m_pMain->QueryInterface(IID_PPV_ARGS(&collection))) && collection &&
      SUCCEEDED(collection->GetCount(&count)) && count > 0 && SUCCEEDED(collection->GetItem(0, &item)) && item &&
      SUCCEEDED(item->QueryInterface(IID_PPV_ARGS(&entry))) && entry && SUCCEEDED(entry->GetObject(&object)) &&
      object)
    m_pDebugger = ProfileOf(object.Get());
}

platform::ComPtr<IZebCfgProfile>& CDispZebCfgProfile::GetProfileObj(BSTR key, BSTR section) {
  CZebConfigDirector director(section, key);
  const int serverValue = director.IsValid() ? director.IsDebugServerValue() : m_bServerValuesToDebugger;
  if (serverValue) {
    CheckForDebuggerProfileObj();
    if (m_pDebugger) return m_pDebugger;
  }
  // A debug-server value also ends here when no debugger profile exists. The returned reference
  // can hold null, which is why callers test it.
  return m_pMain;
}

HRESULT CDispZebCfgProfile::get_ConfigParam(BSTR key, BSTR section, VARIANT* value) {
  auto& profile = GetProfileObj(key, section);
  return profile ? profile->get_EntryValueKey(section, key, nullptr, value) : E_NOINTERFACE;
}

HRESULT CDispZebCfgProfile::put_ConfigParam(BSTR key, BSTR section, VARIANT value) {
  auto& profile = GetProfileObj(key, section);
  if (!profile) return E_NOINTERFACE;
  const HRESULT hr = profile->put_EntryValueKey(section, key, nullptr, &value);
  if (FAILED(hr)) return hr;
  return m_pMain ? m_pMain->SaveProfile() : E_NOINTERFACE;
}

HRESULT CDispZebCfgProfile::get_DefaultParam(BSTR key, BSTR section, VARIANT* value) {
  auto& profile = GetProfileObj(key, section);
  // Same call as in get_ConfigParam, but the result goes into the third argument, the default,
  // instead of the fourth, the current value.
  return profile ? profile->get_EntryValueKey(section, key, value, nullptr) : E_NOINTERFACE;
}

HRESULT CDispZebCfgProfile::BothProfiles(HRESULT (IZebCfgProfile::*member)()) {
  HRESULT hr = m_pMain ? (m_pMain.Get()->*member)() : E_NOINTERFACE;
  if (m_pDebugger) hr = (m_pDebugger.Get()->*member)();
  return hr;
}

HRESULT CDispZebCfgProfile::Save() { return BothProfiles(&IZebCfgProfile::SaveProfile); }

HRESULT CDispZebCfgProfile::Load() { return BothProfiles(&IZebCfgProfile::LoadProfile); }
