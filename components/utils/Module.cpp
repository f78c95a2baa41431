// krvutils: the class table and the four entry points of the component library.
#include "components/utils/StorageHandler.h"
#include "platform/com/Module.h"

namespace {

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_CoZEBStorageHandler,
     .progId = "KRV.StorageHandler.4.5",
     .versionIndependentProgId = "KRV.StorageHandler",
     .description = "KRV StorageHandler Class",
     .create = platform::CreatorOf<krvutils::CCoZEBStorageHandler>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
