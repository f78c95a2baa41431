// A component library for the wrapper tests: the fake component, and a stand-in utilities root
// object for the data-utility wrapper tests only: it hands class names on to the fake data
// utilities registered under those ProgIDs, where the real root object (krvutils, which the other
// tests use) makes its own. Both registered by ProgID like the real components.
#include "framework/base/tests/FakeComponents.h"

namespace {

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_FakeComponent,
     .progId = kFakeComponentProgId,
     .versionIndependentProgId = "KRV.FakeComponent",
     .description = "KRV Fake Component Class",
     .create = platform::CreatorOf<fakes::CFakeComponent>},
    {.clsid = CLSID_FakeUtilities,
     .progId = "KRV.Utilities.4.5",
     .description = "KRV Utilities Class",
     .create = platform::CreatorOf<fakes::CFakeUtilities>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
