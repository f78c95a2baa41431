// Numbers out of and into automation variants, as the components exchange addresses and values
// with automation clients.
#pragma once

#include "platform/com/Automation.h"

namespace AtlExt {

// TRUE for VT_I2, VT_I4 and VT_BOOL, with flag = (value != 0); FALSE (flag untouched) for any
// other type.
BOOL GetBoolFromVariant(const VARIANT& variant, int& flag);

// TRUE for the integer and double types: VT_I2 and VT_UI2 give their 16 bits zero-extended;
// VT_I4, VT_UI4, VT_I8 and VT_UI8 their low 32 bits; VT_R8 is truncated toward zero and its low
// 32 bits taken. FALSE (value untouched) for any other type.
BOOL GetDwordFromVariant(const VARIANT& variant, DWORD& value);

// The smallest variant that holds the value: VT_I2 up to 32767, VT_R8 from 0x80000000 (the
// unsigned value), else VT_I4. The variant's previous content is overwritten, not freed.
void GetVariantFromDword(DWORD value, VARIANT& variant);

}  // namespace AtlExt
