/*
 * Creates and clones Arm7 contexts by handing both jobs to shared templates.
 */
#include "components/targintf/brp/Arm7CtxObject.h"

HRESULT CoArm7CtxObject::CreateClone(IZEBArm7Context** clone) { return CreateContextClone<CoArm7CtxObject>(clone); }

HRESULT CreateArm7Context(CoArm7CtxObject** context) { return CreateContextObject(context); }
