/*
 * Links in the probe slot factory that yields probeless slots.
 */
#include "zan/server/ZsSelNoProbe.h"

// The index is ignored; the caller owns each new object.
std::unique_ptr<CZsSel> zan_create_probe_slot(int) { return std::make_unique<CZsSelNoProbe>(); }
