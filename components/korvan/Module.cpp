// korvan.so, the flash programming server's library: its entry points and class table. The
// engine's objects (flash modules, sectors, ranges) are not registered: only the server creates
// them.
#include "framework/base/wrappers/ComponentModule.h"
#include "components/korvan/Korvan.h"
#include "components/korvan/ui/KorvanUi.h"

namespace {

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_CoKorvan,
     .progId = "KRV.Korvan.4.5",
     .versionIndependentProgId = "KRV.Korvan",
     .description = CoKorvan::kDescription,
     .create = platform::CreatorOf<CoKorvan>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
    {.clsid = CLSID_CoZEBKorvanUi,
     .progId = CoZEBKorvanUi::kProgId,
     .versionIndependentProgId = "KRV.KorvanUi",
     .description = CoZEBKorvanUi::kDescription,
     .create = platform::CreatorOf<CoZEBKorvanUi>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
};

// The server, its command handler, the modules and the 8-bit interface show their windows through
// hooks once the library is loaded.
const bool kDialogHooksInstalled = (InstallKorvanDialogHooks(), true);

}  // namespace

KRV_COMPONENT_MODULE_WITH_APP(kClasses)
