// targbase: the class table and the four entry points of the target information database.
// The target selection control's row writes its control keys as well.
#include "components/targbase/SelCtrl.h"
#include "components/targbase/Targbase.h"
#include "interfaces/ZEBLib.h"
#include "framework/base/wrappers/ComponentModule.h"

namespace {

// The selection control's keys beside the standard ones.
const platform::RegistryExtra kSelCtrlKeys[] = {
    {"Control", nullptr, ""},
    {"Insertable", nullptr, ""},
    {"MiscStatus", nullptr, "0"},
    {"MiscStatus\\1", nullptr, "131473"},
    {"ToolboxBitmap32", nullptr, "%MODULE%, 102"},  // bitmap 102 of this module
};

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_CoZEBTargbase,
     .progId = "KRV.Targbase.4.5",
     .versionIndependentProgId = "KRV.Targbase",
     .description = CoZEBTargbase::kDescription,
     .create = platform::CreatorOf<CoZEBTargbase>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
    {.clsid = CLSID_TargetInfoSelCtrl,
     .progId = kTargetInfoSelCtrlProgId,
     .description = CTargetInfoSelCtrl::kDescription,
     .create = platform::CreatorOf<CTargetInfoSelCtrl>,
     .threadingModel = "Apartment",
     .typeLib = &LIBID_TargetInfoSelCtrlLib,
     .extraKeys = kSelCtrlKeys},
};

}  // namespace

KRV_COMPONENT_MODULE_WITH_APP(kClasses)
