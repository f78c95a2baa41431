// A window of the window host that includes another of the flash module's windows than the job
// dialog it compiles in: the include-graph check must refuse it, and let the module's wrapper pass.
#include "components/korvan/KorvanWrapper.h"
#include "components/korvan/ui/AboutBox.h"
