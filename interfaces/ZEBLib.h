// The type library identity that the suite's automation interfaces belong to.
#pragma once

#include "platform/com/Com.h"

KRV_DEFINE_GUID(LIBID_ZEBLib, "7B4C8CAF-58EB-4A33-9256-BD52917CB2F7");
