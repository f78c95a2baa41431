// A module with resources whose code marks the process when it runs: opened as data, it must
// leave no mark.
#include <stdlib.h>

__attribute__((constructor)) static void MarkLoaded() { setenv("KRV_RES_DATA_MODULE_RAN", "1", 1); }
