#include "framework/commands/ZEBMenuErrors.h"

#include "framework/base/ZEBLegacyStorageWrapper.h"

void ThrowZEBMenuInvalidArgument() { throw CInvalidArgException(); }
