// A window of the window host that includes another of the flash module's windows than the job
// dialog it compiles in, and the module's engine: the include-graph check must refuse both, and
// let the module's wrapper pass.
#include "components/korvan/KorvanWrapper.h"
#include "components/korvan/ui/AboutBox.h"
#include "components/korvan/engine/FlashMod.h"
