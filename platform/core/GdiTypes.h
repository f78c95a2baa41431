// The drawing records that settings and storages keep (RECT, LOGFONT) have one home with the
// window records: WindowTypes.h.
#pragma once

#include "platform/core/WindowTypes.h"
