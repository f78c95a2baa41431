// armjtag: the Cortex target interface's module.
#include "framework/base/wrappers/ComponentModule.h"
#include "targintf/arm/CortexTargIntf.h"

namespace {

// The class table stores this GUID's address, so it has to live as long as the table.
KRV_DEFINE_GUID(LIBID_ZEBCortexTargIntf, "7B4C8CAF-58EB-4A33-9256-BD52917CB2F7");

// Binds the class identifier to its creator, names and type library. "Both" lets COM create the
// object directly in either kind of apartment.
const platform::ClassEntry kClasses[] = {{.clsid = CLSID_ZEBCortexTargIntf,
                                          .progId = kCortexTargIntfProgId,
                                          .versionIndependentProgId = "KRV.ArmjtagIntf",
                                          .description = kCortexTargIntfDescription,
                                          .create = platform::CreatorOf<CoCortexTargIntf>,
                                          .threadingModel = "Both",
                                          .typeLib = &LIBID_ZEBCortexTargIntf}};

}  // namespace

// Hands the class table to the component module.
KRV_COMPONENT_MODULE_WITH_APP(kClasses)
