// krvtarg: the generic target interface and the target manager.
#include "framework/base/wrappers/ComponentModule.h"
#include "components/targintf/ZEBTargIntfObject.h"
#include "components/targintf/targman/TargetManager.h"

namespace {

// Stands ahead of the class table because both entries store the address of this GUID, so the two
// classes point at one and the same type library.
KRV_DEFINE_GUID(LIBID_ZEBTargIntf, "7B4C8CAF-58EB-4A33-9256-BD52917CB2F7");

// Each entry joins a class id and its program ids to the creator of that class. The "Both"
// threading model lets COM create the object directly in the caller's apartment, single- or
// multithreaded.
const platform::ClassEntry kClasses[] = {{.clsid = CLSID_CoZEBTargIntf,
                                          .progId = "KRV.TargIntf.4.5",
                                          .versionIndependentProgId = "KRV.TargIntf",
                                          .description = "Basic KRV Target Interface",
                                          .create = platform::CreatorOf<CoZEBTargIntf>,
                                          .threadingModel = "Both",
                                          .typeLib = &LIBID_ZEBTargIntf},
                                         {.clsid = CLSID_ZEBTargetManager,
                                          .progId = "KRV.TargetManager.4.5",
                                          .versionIndependentProgId = "KRV.TargetManager",
                                          .description = "KRV Target Manager",
                                          .create = platform::CreatorOf<CoTargetManager>,
                                          .threadingModel = "Both",
                                          .typeLib = &LIBID_ZEBTargIntf}};

}  // namespace

// Hands the table to the module code; a class can be created through this module only if it has an
// entry there.
KRV_COMPONENT_MODULE_WITH_APP(kClasses)
