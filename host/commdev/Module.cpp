// krvcommdev.so: krvhost's comm-device manager, registered with the suite's other modules.
#include "platform/com/Module.h"
#include "host/commdev/CommDevManager.h"

namespace {

// An entry ties the class id and both ProgIDs to the function that makes the object. With "Both"
// it may live in either kind of apartment, so the manager's client table has to be locked.
const platform::ClassEntry kClasses[] = {{.clsid = CLSID_HostCommDevManager,
                                          .progId = kCommDevManagerProgId,
                                          .versionIndependentProgId = "KRV.CommDevManager",
                                          .description = "Communication device manager",
                                          .create = &CreateHostCommDevManager,
                                          .threadingModel = "Both"}};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
