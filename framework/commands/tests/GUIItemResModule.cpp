// A module whose resources GUI items read as data; its code marks the process when it runs,
// which reading its resources must never do.
#include <stdlib.h>

__attribute__((constructor)) static void MarkLoaded() { setenv("KRV_GUIITEM_MODULE_RAN", "1", 1); }
