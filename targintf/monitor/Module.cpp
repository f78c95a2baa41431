// skiffif: the serial monitor target interface's module.
#include "framework/base/wrappers/ComponentModule.h"
#include "targintf/monitor/SkiffTargIntf.h"

namespace {

const platform::ClassEntry kClasses[] = {{.clsid = CLSID_ZEBSkiffTargIntf,
                                          .progId = kSkiffTargIntfProgId,
                                          // "KRV.SkiffTargIntf" is known, but no key is written for it.
                                          .versionIndependentProgId = nullptr,
                                          .description = kSkiffTargIntfDescription,
                                          .create = platform::CreatorOf<CoSkiffTargIntf>,
                                          .threadingModel = "Both",
                                          .typeLib = &LIBID_ZEBSkiffTargIntf}};

}  // namespace

KRV_COMPONENT_MODULE_WITH_APP(kClasses)
