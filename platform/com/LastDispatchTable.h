// What the conformance test learns of an object it holds only through IDispatch.
#pragma once

#include "platform/com/Dispatch.h"

namespace platform {

// The dispatch table the calling thread's last GetIDsOfNames looked in (nullptr when none since
// the last call), cleared by the call: ask an object for any name, then read its member names.
const DispatchTable* TakeLastConsultedDispatchTable();

}  // namespace platform
