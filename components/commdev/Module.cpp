// krvcommdevsim.so: the stand-in of the communication devices "ZEB.UBQ3CommDev.4.5" and
// "ZEB.UBQCommDev.4.5".
#include "platform/com/Module.h"
#include "components/commdev/CommDevStandIn.h"

namespace {

// The same device also answers to the "UBQ" row's ProgID, the device of the monitor target
// interface's communication-device port type 2.
const platform::ClassEntry kClasses[] = {{.clsid = CLSID_CommDevStandIn,
                                          .progId = kCommDevStandInProgId,
                                          .versionIndependentProgId = "ZEB.UBQ3CommDev",
                                          .description = "UBQ3 Communication Device",
                                          .create = &CreateCommDevStandIn,
                                          .threadingModel = "Both"},
                                         {.clsid = CLSID_CommDevStandInUbq,
                                          .progId = kCommDevStandInUbqProgId,
                                          .versionIndependentProgId = "ZEB.UBQCommDev",
                                          .description = "UBQ Communication Device",
                                          .create = &CreateCommDevStandIn,
                                          .threadingModel = "Both"}};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
