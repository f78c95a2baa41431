// zirctarg2: the second-generation core target interface's module, with the co-processor's target
// interface, the level-1 trigger configuration of its cores and the debug-system view server.
#include "framework/base/wrappers/ComponentModule.h"
#include "targintf/zircel2/PravCfg2.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"
#include "targintf/zircel2/ZrPvxTargIntf.h"
#include "targintf/zircel2/Zr2TargIntfView.h"

namespace {

KRV_DEFINE_GUID(LIBID_ZrCoreTargIntf, "7B4C8CAF-58EB-4A33-9256-BD52917CB2F7");

const platform::ClassEntry kClasses[] = {{.clsid = CLSID_ZrCoreTargIntf,
                                          .progId = kZrCoreTargIntfProgId,
                                          .versionIndependentProgId = "KRV.Zr2CoreTargIntf",
                                          .description = kZrCoreTargIntfDescription,
                                          .create = platform::CreatorOf<CoZrCoreTargIntf>,
                                          .threadingModel = "Both",
                                          .typeLib = &LIBID_ZrCoreTargIntf},
                                         Zr2PVXTargIntfClassEntry(), Zircel2PravCfgClassEntry(),
                                         Zr2TargIntfViewClassEntry()};

}  // namespace

KRV_COMPONENT_MODULE_WITH_APP(kClasses)
