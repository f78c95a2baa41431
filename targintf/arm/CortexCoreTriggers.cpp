// The trigger resources of a Cortex core over the hardware debug configuration, the trigger
// setup and the cross-trigger manager: what InitComponent creates unless a test hands in its own.
#include <memory>

#include "framework/base/ZEBStorageWrapper.h"
#include "interfaces/ZEBDebugServer.h"
#include "targintf/arm/CortexTargIntf.h"
#include "targintf/arm/CrossTrigger.h"
#include "targintf/arm/HwDebugCfg.h"
#include "targintf/arm/TargetPort.h"
#include "targintf/arm/TriggerSetup.h"

namespace {

class CCortexCoreTriggers : public CCortexTriggerResources {
 public:
  CCortexCoreTriggers(const CortexCoreKind& kind, CInfo& info) {
    if (kind.IsM()) {
      m_pSetup = std::make_unique<CCortexM3TriggerSetup>();
      if (info.IsSecurityModuleCore())
        m_pConfig = std::make_unique<CCortexVGLHwDebugCfg>();
      else
        m_pConfig = std::make_unique<CCortexM3HwDebugCfg>();
    } else {
      const DWORD bcr = info.m_numOfBcr.GetItemValue(), wcr = info.m_numOfWcr.GetItemValue();
      const DWORD mask = info.m_contextMask.GetItemValue();
      m_pSetup = std::make_unique<CCortexA8TriggerSetup>(bcr, mask, wcr);
      m_pConfig = std::make_unique<CCortexA8HwDebugCfg>(bcr, mask, wcr);
    }
    m_pConfig->SetInfo(&info);
    m_crossTriggers.Init(&info);
  }
  ~CCortexCoreTriggers() override {
    m_crossTriggers.ReleaseAll();
    // The configuration lists the setup without owning it: it goes first.
    m_pConfig.reset();
  }

  BOOL LoadTriggerSetup(CZEBStorageWrapper& workspace, CZEBDiagHelper* diag) override {
    const BOOL loaded = m_pSetup->Load(workspace, diag);
    AddUser();
    return loaded;
  }
  void ResetTriggerSetup() override { AddUser(); }
  BOOL ResolveTriggerSymbols(IZEBDebugServer* symbols) override {
    // Without a symbol service there is nothing to resolve against; entries with a text stay
    // unresolved and are never armed.
    return symbols ? m_pSetup->ResolveSymbols(symbols) : TRUE;
  }
  BOOL ApplyTriggerSetup() override { return m_pConfig->ApplyTriggerSetup(*m_pSetup); }
  void ReleaseTriggerResources() override { m_pSetup->ReleaseAll(); }
  void ReleaseAllUsers() override { m_pConfig->ReleaseAllUsers(); }
  BOOL GetRegisterImage(DWORD image[kCortexTriggerImageWords]) override { return m_pConfig->GetRegisterImage(image); }
  BOOL UpdateCrossTriggers(CArmjtagPort* port, BOOL enable) override {
    return m_crossTriggers.Update(port, enable);
  }
  void ResetCrossTriggers() override { m_crossTriggers.Reset(); }
  BOOL IsHaltSyncSet() override { return FALSE; }
  CHwDebugCfg* HwDebugCfg() override { return m_pConfig.get(); }

 private:
  void AddUser() {
    if (!m_bUser) m_pConfig->AddUser(m_pSetup.get());
    m_bUser = TRUE;
  }

  std::unique_ptr<CTriggerSetup> m_pSetup;
  std::unique_ptr<CHwDebugCfg> m_pConfig;
  CCortexCrossTriggerManager m_crossTriggers;
  BOOL m_bUser = FALSE;
};

}  // namespace

std::unique_ptr<CCortexTriggerResources> CreateCortexCoreTriggers(const CortexCoreKind& kind, CInfo& info) {
  return std::make_unique<CCortexCoreTriggers>(kind, info);
}
