// The test family's module: registered in a test's private registry beside krvtarg.
#include "components/targintf/tests/TestFamily.h"
#include "platform/com/Module.h"

namespace {

const platform::ClassEntry kClasses[] = {{.clsid = CLSID_TestTargIntfFamily,
                                          .progId = kTestFamilyProgId,
                                          .versionIndependentProgId = "KRV.TestTargIntfFamily",
                                          .description = "Test target interface family",
                                          .create = &CreateTestFamily,
                                          .threadingModel = "Both"}};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
