// A component library for the client wrapper tests: the fake trigger configuration registered
// under the second generation's ProgID (the others stay unregistered).
#include "targintf/common/tests/FakePravCfg.h"

namespace {

const platform::ClassEntry kClasses[] = {
    {.clsid = fakes::CLSID_FakePravCfg,
     .progId = fakes::kFakePravCfgProgId,
     .versionIndependentProgId = "KRV.Zircel2PravCfg",
     .description = "KRV Fake Trigger Configuration Class",
     .create = platform::CreatorOf<fakes::CFakePravCfg>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
