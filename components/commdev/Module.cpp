// krvcommdevsim.so: the stand-in of the communication device "ZEB.UBQ3CommDev.4.5".
#include "platform/com/Module.h"
#include "components/commdev/CommDevStandIn.h"

namespace {

const platform::ClassEntry kClasses[] = {{.clsid = CLSID_CommDevStandIn,
                                          .progId = kCommDevStandInProgId,
                                          .versionIndependentProgId = "ZEB.UBQ3CommDev",
                                          .description = "UBQ3 Communication Device",
                                          .create = &CreateCommDevStandIn,
                                          .threadingModel = "Both"}};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
