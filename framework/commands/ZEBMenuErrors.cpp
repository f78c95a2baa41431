/*
 * Raises the class library's invalid-argument exception through one plain function call.
 */
#include "framework/commands/ZEBMenuErrors.h"

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"

void ThrowZEBMenuInvalidArgument() { throw CInvalidArgException(); }
