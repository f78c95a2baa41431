// krvtarg: the generic target interface's module. The target manager, the module's second
// class, joins with the target manager.
#include "components/targintf/ZEBTargIntf.h"
#include "platform/com/Module.h"

namespace {

KRV_DEFINE_GUID(LIBID_ZEBTargIntf, "7B4C8CAF-58EB-4A33-9256-BD52917CB2F7");

const platform::ClassEntry kClasses[] = {{.clsid = CLSID_CoZEBTargIntf,
                                          .progId = "KRV.TargIntf.4.5",
                                          .versionIndependentProgId = "KRV.TargIntf",
                                          .description = "Basic KRV Target Interface",
                                          .create = platform::CreatorOf<CoZEBTargIntf>,
                                          .threadingModel = "Both",
                                          .typeLib = &LIBID_ZEBTargIntf}};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
