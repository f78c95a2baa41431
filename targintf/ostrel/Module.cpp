// ostreltarg: the 16-bit family's target interface module.
#include "framework/base/wrappers/ComponentModule.h"
#include "targintf/ostrel/OstrelV2PravCfg.h"
#include "targintf/ostrel/OstrelV2TargIntf.h"

namespace {

KRV_DEFINE_GUID(LIBID_OstrelV2TargIntf, "7B4C8CAF-58EB-4A33-9256-BD52917CB2F7");

// One entry per COM class; the second comes ready-made from its own helper. "Both" lets COM create
// the object directly in a single-threaded or a multithreaded apartment, so the class has to stand
// calls from several threads. typeLib holds the address of the LIBID above, not a copy.
const platform::ClassEntry kClasses[] = {{.clsid = CLSID_ZEBOstrelV2TargIntf,
                                          .progId = kOstrelV2TargIntfProgId,
                                          // The registry script writes no version-independent key.
                                          .versionIndependentProgId = nullptr,
                                          .description = kOstrelV2TargIntfDescription,
                                          .create = platform::CreatorOf<CoOstrelV2TargIntf>,
                                          .threadingModel = "Both",
                                          .typeLib = &LIBID_OstrelV2TargIntf},
                                         OstrelV2PravCfgClassEntry()};

}  // namespace

KRV_COMPONENT_MODULE_WITH_APP(kClasses)
