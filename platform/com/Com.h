// The component runtime in one include.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Enumerator.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Interface.h"
#include "platform/com/Object.h"
#include "platform/com/ObjectSafety.h"
#include "platform/com/OleInterfaces.h"
#include "platform/com/StdInterfaces.h"
#include "platform/com/Variant.h"
#include "platform/com/Module.h"
#include "platform/com/Runtime.h"
