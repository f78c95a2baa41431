// The test communication devices' module: registered in a test's private registry.
#include "components/targintf/tests/TestCommDev.h"
#include "platform/com/Module.h"

namespace {

// Ties each CLSID and its versioned ProgID, both taken from the header, to the function that
// creates the object; the version-independent names are spelled out here. The refusing and the
// init-failing device are classes of their own, so a test picks the failure it wants by the class
// it creates and needs no switch on a shared object. "Both" lets COM create the object in the
// caller's own apartment, without a proxy.
const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_TestCommDev,
     .progId = kTestCommDevProgId,
     .versionIndependentProgId = "KRV.TestCommDev",
     .description = "Test communication device",
     .create = &CreateTestCommDev,
     .threadingModel = "Both"},
    {.clsid = CLSID_TestCommDevRefusing,
     .progId = kRefusingCommDevProgId,
     .versionIndependentProgId = "KRV.TestCommDevRefusing",
     .description = "Test communication device refusing its setup",
     .create = &CreateRefusingTestCommDev,
     .threadingModel = "Both"},
    {.clsid = CLSID_TestCommDevInitFailing,
     .progId = kInitFailingCommDevProgId,
     .versionIndependentProgId = "KRV.TestCommDevInitFailing",
     .description = "Test communication device failing its initialisation",
     .create = &CreateInitFailingTestCommDev,
     .threadingModel = "Both"},
    {.clsid = CLSID_TestCommDevInfo,
     .progId = kCommDevInfoProgId,
     .versionIndependentProgId = "KRV.CommDevInfo",
     .description = "Test communication device information",
     .create = &CreateTestCommDevInfo,
     .threadingModel = "Both"},
    {.clsid = CLSID_TestCommDevManager,
     .progId = kCommDevManagerProgId,
     .versionIndependentProgId = "KRV.CommDevManager",
     .description = "Test communication device manager",
     .create = &CreateTestCommDevManager,
     .threadingModel = "Both"}};

}  // namespace

// Takes the table by name, so the array has to stand above this line.
KRV_COMPONENT_MODULE(kClasses)
