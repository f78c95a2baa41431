// What InitComponent creates for a Cortex-M or Cortex-A/R core unless a test hands in its own:
// the core's trigger setup, hardware debug configuration, cross-trigger manager and sync
// resource user (CCortexHwTriggerResources).
#include <memory>

#include "targintf/arm/CortexContextPort.h"
#include "targintf/arm/CortexHwTriggerResources.h"

std::unique_ptr<CCortexTriggerResources> CreateCortexCoreTriggers(const CortexCoreKind& kind, CInfo& info) {
  return std::make_unique<CCortexHwTriggerResources>(kind.IsM(), info);
}
