// A component library for the data utility wrapper tests: the fake flag array, checksum, CAN
// calculator and array maker, registered under the class names the utilities root object
// knows them by (the fake root object makes registered classes by their ProgID).
#include "framework/base/tests/FakeDataUtils.h"

namespace {

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_FakeFlagArray,
     .progId = "ZEB.FlagArray",
     .description = "Fake flag array",
     .create = platform::CreatorOf<fakes::CFakeFlagArray>},
    {.clsid = CLSID_FakeCheckSum,
     .progId = "ZEB.CheckSum",
     .description = "Fake checksum",
     .create = platform::CreatorOf<fakes::CFakeCheckSum>},
    {.clsid = CLSID_FakeCanCalc,
     .progId = "ZEB.CanCalc",
     .description = "Fake CAN calculator",
     .create = platform::CreatorOf<fakes::CFakeCanCalc>},
    {.clsid = CLSID_FakeArrayMaker,
     .progId = "ZEB.ArrayMaker",
     .description = "Fake array maker",
     .create = platform::CreatorOf<fakes::CFakeArrayMaker>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
