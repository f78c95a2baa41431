// What the Cortex target interface asks of a core's trigger resources: the trigger setup (loaded
// from the workspace, its symbols resolved through the host's symbol service), the hardware
// debug configuration that allocates the comparators to the setup and to the breakpoints and
// turns them into the register image the port writes, and the cross-trigger registers.
// InitComponent creates them with CreateCortexCoreTriggers, or with the factory a test sets
// (SetCortexTriggerResourcesFactory); a core type that is neither Cortex-M nor Cortex-A/R has none
// and leaves these steps out.
#pragma once

#include <memory>

#include "platform/core/Types.h"

class CArmjtagPort;
class CHwDebugCfg;
class CInfo;
struct CortexCoreKind;
class CZEBDiagHelper;
class CZEBStorageWrapper;
struct IZEBDebugServer;

// Words of the register image: FP_REMAP, six FP_COMP, two literal comparators, then DWT_COMP,
// DWT_MASK and DWT_FUNCTION of four comparators, and the Cortex-A/R pairs behind them.
inline constexpr int kCortexTriggerImageWords = 69;

class CCortexTriggerResources {
 public:
  virtual ~CCortexTriggerResources() = default;

  // The trigger setup: loaded from the workspace (FALSE when that fails), or its defaults.
  virtual BOOL LoadTriggerSetup(CZEBStorageWrapper& workspace, CZEBDiagHelper* diag) = 0;
  virtual void ResetTriggerSetup() = 0;
  // Resolves the setup's address texts; FALSE when one could not be resolved.
  virtual BOOL ResolveTriggerSymbols(IZEBDebugServer* symbols) = 0;
  // Allocates comparators for the setup; FALSE when they do not suffice.
  virtual BOOL ApplyTriggerSetup() = 0;
  // Frees what the trigger setup holds.
  virtual void ReleaseTriggerResources() = 0;
  // Frees what every user of the comparators holds.
  virtual void ReleaseAllUsers() = 0;
  // The register image of all comparators.
  virtual BOOL GetRegisterImage(DWORD image[kCortexTriggerImageWords]) = 0;

  // The cross-trigger registers (nothing to do without a cross-trigger interface).
  virtual BOOL UpdateCrossTriggers(CArmjtagPort*, BOOL /*enable*/) { return TRUE; }
  virtual void ResetCrossTriggers() {}
  virtual BOOL IsHaltSyncSet() { return FALSE; }

  // The hardware debug configuration behind these resources (hardware breakpoints and
  // watchpoints are its users); null when there is none.
  virtual CHwDebugCfg* HwDebugCfg() { return nullptr; }
};

// The resources of a Cortex-M or Cortex-A/R core: its trigger setup, hardware debug
// configuration and cross-trigger manager.
std::unique_ptr<CCortexTriggerResources> CreateCortexCoreTriggers(const CortexCoreKind& kind, CInfo& info);
