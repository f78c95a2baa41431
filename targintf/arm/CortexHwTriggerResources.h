// The trigger resources of a Cortex core as the target interface uses them: the user's trigger
// setup, the hardware debug configuration that allocates the comparators (and lists the setup as
// one of its users), the cross-trigger manager, and the resource user of the multi-core
// synchronisation ("MultiCoreSyncResUser").
//
//   auto triggers = std::make_unique<CCortexHwTriggerResources>(TRUE, info);  // a Cortex-M core
//   triggers->ResolveTriggerSymbols(debugServer);
//   triggers->ApplyTriggerSetup();
//   triggers->GetRegisterImage(image);     // the port writes it
#pragma once

#include <map>
#include <memory>

#include "targintf/arm/CortexTriggerResources.h"
#include "targintf/arm/CrossTrigger.h"
#include "targintf/arm/HwDebugCfg.h"
#include "targintf/arm/TriggerSetup.h"

class CCortexHwTriggerResources : public CCortexTriggerResources {
 public:
  // cortexM: FPB and DWT (the Vargul block by the information's processor type), else the
  // Cortex-A/R register pairs by the information's counts.
  CCortexHwTriggerResources(BOOL cortexM, CInfo& info);
  ~CCortexHwTriggerResources() override;

  BOOL LoadTriggerSetup(CZEBStorageWrapper& workspace, CZEBDiagHelper* diag) override;
  void ResetTriggerSetup() override;
  BOOL ResolveTriggerSymbols(IZEBDebugServer* symbols) override;
  BOOL ApplyTriggerSetup() override;
  void ReleaseTriggerResources() override { m_pSetup->ReleaseAll(); }
  void ReleaseAllUsers() override { m_pConfig->ReleaseAllUsers(); }
  BOOL GetRegisterImage(DWORD image[kCortexTriggerImageWords]) override { return m_pConfig->GetRegisterImage(image); }
  BOOL UpdateCrossTriggers(CArmjtagPort* port, BOOL enable) override;
  void ResetCrossTriggers() override { m_crossTriggers.Reset(); }
  BOOL IsHaltSyncSet() override { return m_crossTriggers.IsHaltSyncSet(&m_syncUser); }
  CHwDebugCfg* HwDebugCfg() override { return m_pConfig.get(); }

  // The 32-bit handles the breakpoint interfaces hand out for the configuration's users: never 0.
  ULONG AddHandle(CResourceUser* user);
  CResourceUser* FindHandle(ULONG handle) const;
  // The user of the handle, forgotten here; null when none.
  CResourceUser* TakeHandle(ULONG handle);

  CHwDebugCfg& Config() { return *m_pConfig; }
  CTriggerSetup& Setup() { return *m_pSetup; }
  CCortexCrossTriggerManager& CrossTriggers() { return m_crossTriggers; }
  CResourceUser& SyncUser() { return m_syncUser; }
  BOOL IsCortexM() const { return m_bCortexM; }

 private:
  BOOL m_bCortexM;
  CInfo& m_info;
  // The configuration lists the setup: it goes first.
  std::unique_ptr<CTriggerSetup> m_pSetup;
  std::unique_ptr<CHwDebugCfg> m_pConfig;
  CCortexCrossTriggerManager m_crossTriggers;
  CResourceUser m_syncUser;
  std::map<ULONG, CResourceUser*> m_handles;
  ULONG m_nextHandle = 1;
};
