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

// VT_I8 and VT_UI8 give their 64 bits; otherwise as GetDwordFromVariant with the upper half 0.
BOOL GetDword64FromVariant(const VARIANT& variant, ULONGLONG& value);

// The variant converted to a text (a copy is converted with VARIANT_NOVALUEPROP): the
// conversion's result; on success text is a new string the caller frees, else null.
HRESULT GetBstrFromVariant(const VARIANT& variant, BSTR& text);

// The text of a variant by its type: VT_EMPTY a null string; VT_I1, VT_I2 and VT_I4 "%i";
// VT_BSTR a copy; VT_BOOL "true" for -1 and "false" otherwise; VT_UI1, VT_UI2 and VT_UI4 "0x%x"
// with hex, else "%u"; VT_UI8 the same in 64 bits. FALSE for any other type (VT_I8 too) or a
// null out; the caller frees the string.
BOOL GetBstrFromVariant(const VARIANT& variant, BSTR* text, BOOL hex);

// The smallest variant that holds the value: VT_I2 up to 32767, VT_R8 from 0x80000000 (the
// unsigned value), else VT_I4. The variant's previous content is overwritten, not freed.
void GetVariantFromDword(DWORD value, VARIANT& variant);

}  // namespace AtlExt
