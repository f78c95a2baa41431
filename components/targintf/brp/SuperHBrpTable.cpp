/*
 * Builds SuperH contexts through the shared context helpers, both clones and newly created ones.
 */
#include "components/targintf/brp/SuperHBrpTable.h"

// ---- CoSuperHCtxObject ----

HRESULT CoSuperHCtxObject::CreateClone(IZEBSuperHContext** clone) { return CreateContextClone<CoSuperHCtxObject>(clone); }

HRESULT CreateSuperHContext(CoSuperHCtxObject** context) { return CreateContextObject(context); }
