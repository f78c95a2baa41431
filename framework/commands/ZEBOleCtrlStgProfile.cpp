/*
 * Finds or creates the sub storage where a control class keeps its settings and opens the base
 * class's profile on it. CreateProfile first closes any open profile, then goes from the host
 * through its debug server, main frame and desktop to the frame's storage, builds a name from
 * frame and ProgID, and opens that child node. Closing commits first, and the destructor closes as
 * well.
 */
#include "framework/commands/ZEBOleCtrlStgProfile.h"

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Runtime.h"

CZEBOleCtrlStgProfile::CZEBOleCtrlStgProfile(IUnknown* host, const GUID* clsid) {
  if (host && clsid) CreateProfile(host, clsid);
}

CZEBOleCtrlStgProfile::~CZEBOleCtrlStgProfile() {
  try {
    CloseProfile();
  } catch (const CZEBException&) {
    // The settings could not be saved; nothing more to do while going.
  }
}

void CZEBOleCtrlStgProfile::CloseProfile() {
  if (!IsValid()) return;
  Commit();
  Close();
}

IStorage* CZEBOleCtrlStgProfile::GetMainFrameStg(IUnknown* host, std::string& frameName) {
  frameName.clear();
  if (!host) return nullptr;
  platform::ComPtr<IZEBDebugServer> server;
  const HRESULT hr = host->QueryInterface(platform::IidOf<IZEBDebugServer>(), reinterpret_cast<void**>(&server));
  if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !server)) return nullptr;
  if (FAILED(hr)) throw platform::ComException(hr, "the host object cannot be asked for its debug server");
  platform::ComPtr<IUnknown> frame;
  if (FAILED(server->GetMainFrame(&frame)) || !frame) return nullptr;
  // The name is optional: if the frame gives none, frameName stays empty and the search for the
  // storage goes on.
  if (const auto named = platform::QueryInterface<IZEBNamedFrame>(frame.Get())) {
    platform::Bstr name;
    if (SUCCEEDED(named->GetFrameName(1, &name))) frameName = name.Utf8();
  }
  const auto withHost = platform::QueryInterface<IZEBFrameWithHost>(frame.Get());
  platform::ComPtr<IUnknown> hostObject;
  if (!withHost || FAILED(withHost->GetHostObject(&hostObject)) || !hostObject) return nullptr;
  const auto desktop = platform::QueryInterface<IZEBDesktop>(hostObject.Get());
  platform::ComPtr<IUnknown> storageObject;
  if (!desktop || FAILED(desktop->GetMainFrameStorage(&storageObject)) || !storageObject) return nullptr;
  // Detach leaves the reference to the caller; CreateProfile takes it over with Attach, adding
  // none.
  return platform::QueryInterface<IStorage>(storageObject.Get()).Detach();
}

BOOL CZEBOleCtrlStgProfile::CreateProfile(IUnknown* host, const GUID* clsid) {
  // This stands outside the try below, so an exception raised while saving the former profile
  // reaches the caller.
  CloseProfile();
  m_bNewProfile = FALSE;
  std::string frameName;
  platform::ComPtr<IStorage> frameStorage;
  frameStorage.Attach(GetMainFrameStg(host, frameName));
  if (!frameStorage || !clsid) return FALSE;
  LPOLESTR progIdText = nullptr;
  if (FAILED(ProgIDFromCLSID(*clsid, &progIdText)) || !progIdText) return FALSE;
  const std::string progId = platform::Bstr(progIdText).Utf8();
  CoTaskMemFree(progIdText);
  // Made from scratch on every call, so that a second call names the same sub storage.
  const size_t dot = progId.find('.');
  // Frame "Main" and ProgID "KRV.OLEPropSheet.4.5" give "Main.KRV". A ProgID without a full stop
  // is used alone, without the frame name.
  m_strProfileName = dot == std::string::npos ? progId : frameName + "." + progId.substr(0, dot);

  // The main frame's storage as a framework storage node.
  platform::ComPtr<DIZEBStorage> root;
  try {
    CZEBStorageHandlerWrapper handler;
    if (!handler.Create() || !handler.AttachStg(frameStorage.Get(), 0, 0, &root) || !root) return FALSE;
  } catch (const CZEBException&) {
    return FALSE;
  }
  // The name is one key, full stops included.
  CZEBLegacyStorageWrapper parent(root.Get());
  CZEBLegacyStorageWrapper child;
  if (child.OpenExisting(m_strProfileName.c_str(), parent, FALSE)) return Open(child.GetUnknown()) ? TRUE : FALSE;
  if (!child.Open(m_strProfileName.c_str(), parent, FALSE) || !Open(child.GetUnknown())) return FALSE;
  // Set only when the new sub storage is open as the profile. Earlier returns leave it FALSE, so
  // SavedProfileExist tells something only after a TRUE result.
  m_bNewProfile = TRUE;
  return TRUE;
}
