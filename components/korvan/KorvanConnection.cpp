// The server's flash interface and its target connection: choosing and creating the flash
// interface, the target interface of the host (embedded) or of the server's own (stand-alone),
// attaching and releasing the modules as the target comes and goes.
#include <strings.h>

#include "components/korvan/FlashModObject.h"
#include "components/korvan/Korvan.h"
#include "components/korvan/KorvanError.h"
#include "framework/base/ZEBException.h"

namespace {
constexpr DWORD kTraceLevel = 100;
}  // namespace

BOOL CoKorvan::CreateFlashIntf(const std::string& coreType) {
  // The 8-bit family's serial bootstrap loader interface is not part of this build.
  if (strcasecmp(coreType.c_str(), "Bravel") == 0) {
    Report(KE_LOAD_TARGINTF_FAILED, E_FAIL, "");
    return FALSE;
  }
  auto* intf = new CStdFlashIntf();
  if (!intf->Attach(this)) {
    intf->Detach();
    delete intf;
    return FALSE;
  }
  intf->SetEventHandler(this);
  m_flashIntf = intf;
  if (m_embedded) {
    // The host's target interface, taken from its current core.
    platform::ComPtr<IUnknown> core;
    IZEBDebugServer* server = DebugServer();
    if (!server || FAILED(server->GetCoreObject(&core)) || !core) return FALSE;
    try {
      if (!m_flashIntf->AttachCoreObject(core.Get())) return FALSE;
    } catch (const CZEBException&) {
      return FALSE;
    }
    m_ownTargIntf = FALSE;
    if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("Connect existing TargIntf");
    return TRUE;
  }
  if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("Create TargIntf");
  GUID clsid{};
  BOOL known = FALSE;
  try {
    known = m_core.IsValid() && m_core.GetTargIntfGuid(clsid);
  } catch (const CZEBException&) {
    known = FALSE;
  }
  if (!known) {
    Report(KE_QUERY_TARGINTF_FAILED, E_FAIL);
    return FALSE;
  }
  try {
    // Advised, so that the attach and release events reach the modules.
    m_flashIntf->CreateTargetInterface(clsid, TRUE);
    m_flashIntf->SetErrorInfoSink(m_diag.GetErrorInfoSink());
    m_flashIntf->SetLogLevel(m_diag.GetLevel(), m_diag.GetLogSink());
    if (!m_flashIntf->InitTarget(static_cast<IZEBCoreInfo*>(m_core))) ThrowZEBException(E_FAIL, nullptr, nullptr);
  } catch (const CZEBException&) {
    Report(KE_LOAD_TARGINTF_FAILED, E_FAIL, "");
    return FALSE;
  }
  m_ownTargIntf = TRUE;
  return TRUE;
}

IUnknown* CoKorvan::AttachTarget() {
  if (!m_flashIntf) return nullptr;
  IUnknown* targetInterface = m_flashIntf->GetTargetInterface();
  for (CoFlashMod* module : m_flashMods) {
    // A module that cannot attach after the connection dropped ends the walk.
    if (!module->AttachTarget(targetInterface) && !IsConnected(TRUE)) break;
  }
  if (IsConnected(FALSE)) FireTargetAttached();
  return m_embedded ? targetInterface : nullptr;
}

void CoKorvan::ReleaseTarget() {
  for (CoFlashMod* module : m_flashMods) module->ReleaseTarget();
  FireTargetReleased();
}

BOOL CoKorvan::IsConnected(BOOL check) {
  if (!m_flashIntf) return FALSE;
  try {
    if (!m_flashIntf->IsConnected()) return FALSE;
    if (!check) return TRUE;
    BYTE state = 0;
    return m_flashIntf->GetTargetState(&state) && state == 1;
  } catch (...) {
    return FALSE;
  }
}

LONG CoKorvan::IsAbmModeDetected() {
  try {
    return m_flashIntf ? m_flashIntf->IsAbmModeDetected() : 0;
  } catch (...) {
    return 0;
  }
}

HRESULT CoKorvan::ConnectTarget(LONG*) { return E_NOTIMPL; }
HRESULT CoKorvan::DisconnectTarget() { return E_NOTIMPL; }
HRESULT CoKorvan::IsTargetConnected(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CoKorvan::ShowTargetSetup(LONG) { return E_NOTIMPL; }
HRESULT CoKorvan::ShowTargetSetupStandalone(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CoKorvan::GetFlashIntfCap3(LONG*) { return E_NOTIMPL; }
HRESULT CoKorvan::GetFlashIntfCap20(LONG*) { return E_NOTIMPL; }
HRESULT CoKorvan::GetTargetCompInfo(IUnknown**) { return E_NOTIMPL; }
HRESULT CoKorvan::WriteMem(ULONG, VARIANT, LONG) { return E_NOTIMPL; }
HRESULT CoKorvan::ReadMem(ULONG, VARIANT*, LONG) { return E_NOTIMPL; }
