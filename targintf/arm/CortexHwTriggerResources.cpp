#include "targintf/arm/CortexHwTriggerResources.h"

#include <memory>

#include "interfaces/ZEBDebugServer.h"
#include "targintf/arm/ArmjtagPort.h"
#include "targintf/arm/CortexContextPort.h"
#include "targintf/arm/Setup.h"

CCortexHwTriggerResources::CCortexHwTriggerResources(BOOL cortexM, CInfo& info)
    : m_bCortexM(cortexM),
      m_info(info),
      m_pSetup(CreateTriggerSetup(cortexM, &info)),
      m_pConfig(CreateHwDebugCfg(cortexM, &info)) {
  m_pConfig->AddUser(m_pSetup.get());
  m_crossTriggers.Init(&info);
  m_syncUser.SetName("MultiCoreSyncResUser");
}

CCortexHwTriggerResources::~CCortexHwTriggerResources() {
  m_syncUser.ReleaseAll();
  m_pConfig->Clear();
}

BOOL CCortexHwTriggerResources::LoadTriggerSetup(CZEBStorageWrapper& workspace, CZEBDiagHelper* diag) {
  return m_pSetup->Load(workspace, diag);
}

void CCortexHwTriggerResources::ResetTriggerSetup() {
  m_pSetup->ReleaseAll();
  std::unique_ptr<CTriggerSetup> defaults(CreateTriggerSetup(m_bCortexM, &m_info));
  m_pSetup->CopyFrom(*defaults);
}

BOOL CCortexHwTriggerResources::ResolveTriggerSymbols(IZEBDebugServer* symbols) {
  // Without a symbol service numbers still resolve; a symbol stays unresolved and is never armed,
  // which is no failure to report at every start.
  const BOOL resolved = m_pSetup->ResolveSymbols(symbols);
  return symbols ? resolved : TRUE;
}

BOOL CCortexHwTriggerResources::ApplyTriggerSetup() { return m_pConfig->ApplyTriggerSetup(*m_pSetup); }

BOOL CCortexHwTriggerResources::UpdateCrossTriggers(CArmjtagPort* port, BOOL enable) {
  return m_crossTriggers.Update(port, enable);
}

ULONG CCortexHwTriggerResources::AddHandle(CResourceUser* user) {
  while (m_nextHandle == 0 || m_handles.count(m_nextHandle)) ++m_nextHandle;
  m_handles[m_nextHandle] = user;
  return m_nextHandle++;
}

CResourceUser* CCortexHwTriggerResources::FindHandle(ULONG handle) const {
  auto it = m_handles.find(handle);
  // A user the configuration no longer lists is no breakpoint of it.
  return it != m_handles.end() && m_pConfig->FindUserByHandle(it->second) ? it->second : nullptr;
}

CResourceUser* CCortexHwTriggerResources::TakeHandle(ULONG handle) {
  CResourceUser* user = FindHandle(handle);
  m_handles.erase(handle);
  return user;
}

// What InitComponent creates for a Cortex-M or Cortex-A/R core unless a test hands in its own.
std::unique_ptr<CCortexTriggerResources> CreateCortexCoreTriggers(const CortexCoreKind& kind, CInfo& info) {
  return std::make_unique<CCortexHwTriggerResources>(kind.IsM(), info);
}
