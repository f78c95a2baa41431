// The class of the creation tests' component library (CmdTestModule.so) and a library without
// the class entry (CmdTestNoEntryModule.so).
#pragma once

#include "platform/com/Com.h"

KRV_DEFINE_GUID(CLSID_CmdTestWidget, "0B7E4C3A-91D2-4E58-A6F1-3C2D8E9B7A41");
