// targbase: the class table and the four entry points of the target information database.
// The target selection control joins the table with the GUI.
#include "components/targbase/Targbase.h"
#include "interfaces/ZEBLib.h"
#include "platform/com/Module.h"

namespace {

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_CoZEBTargbase,
     .progId = "KRV.Targbase.4.5",
     .versionIndependentProgId = "KRV.Targbase",
     .description = CoZEBTargbase::kDescription,
     .create = platform::CreatorOf<CoZEBTargbase>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
