// Loading and storing one named setting of a component setup object in a storage node; the
// setting's automation type decides the entry type:
//   VT_I1, VT_UI1  a number, hexadecimal with 2 digits (the byte zero-extended)
//   VT_I2, VT_UI2  a number, hexadecimal with 4 digits (sign-extended to 32 bits)
//   VT_I4, VT_UI4  a number, hexadecimal with 8 digits
//   VT_R4, VT_R8   a double;  VT_BSTR a text (VT_LPSTR is read as a text, not stored);
//   VT_BOOL        a flag
// They call the node directly and never raise.
#pragma once

#include "interfaces/ZEBCompSetup.h"
#include "interfaces/ZEBStorage.h"

// S_OK when the setting was read and set; the node's answer (S_FALSE for a missing entry) when
// it was not read, the setting then unchanged; E_FAIL for a type that is not handled or a
// setting that cannot be read or set.
HRESULT IPersistZebStorage_Load(DIZEBStorage* storage, DIZEBCompSetup* setup, BSTR name);
// The node's answer to the write (S_FALSE for a read-only node); E_FAIL for a setting that
// cannot be read or a type that is not handled.
HRESULT IPersistZebStorage_Save(DIZEBStorage* storage, DIZEBCompSetup* setup, BSTR name);
