/*
 * The automation type of the setting's present value selects how its entry is read or written, so
 * both directions begin by fetching that value from the setup object. Loading then replaces the
 * fetched value with the node's entry and passes it back through SetValue; saving passes it to the
 * matching write call of the node. A value that was fetched is cleared on each path out.
 */
#include "framework/base/storage/PersistZebStorage.h"

#include "framework/base/system/Log.h"

namespace {

// The setting's current value; FALSE when it cannot be read.
bool CurrentValue(DIZEBCompSetup* setup, BSTR name, VARIANT& value) {
  // Runs before any test, so the value may be cleared even when setup is null or GetValue fails,
  // as the save path does.
  VariantInit(&value);
  return setup && SUCCEEDED(setup->GetValue(name, &value));
}

}  // namespace

HRESULT IPersistZebStorage_Load(DIZEBStorage* storage, DIZEBCompSetup* setup, BSTR name) {
  VARIANT value;
  if (!CurrentValue(setup, name, value)) {
    Log(0, "could not determine type");
    return E_FAIL;
  }
  if (!storage) {
    VariantClear(&value);
    return E_FAIL;
  }
  HRESULT hr = S_OK;
  LONG number = 0;
  switch (value.vt) {
    case VT_I2:
    case VT_UI2:
      hr = storage->ReadLong(name, 0, &number);
      // Keeps the low 16 bits, which serve both types: -2 becomes 0xFFFE, read as -2 through iVal
      // and as 65534 through uiVal.
      value.uiVal = static_cast<USHORT>(number);
      break;
    case VT_I4:
    case VT_UI4:
      hr = storage->ReadLong(name, 0, &number);
      value.lVal = number;
      break;
    case VT_I1:
    case VT_UI1:
      hr = storage->ReadLong(name, 0, &number);
      value.bVal = static_cast<BYTE>(number);
      break;
    case VT_R4: {
      DOUBLE d = 0;
      hr = storage->ReadDouble(name, 0, &d);
      value.fltVal = static_cast<FLOAT>(d);
      break;
    }
    case VT_R8: {
      DOUBLE d = value.dblVal;
      hr = storage->ReadDouble(name, value.dblVal, &d);
      value.dblVal = d;
      break;
    }
    case VT_BSTR:
    case VT_LPSTR: {
      BSTR text = nullptr;
      hr = storage->ReadString(name, &text);
      if (hr == S_OK) {
        // The fetched text is released before its pointer is overwritten. The value then owns the
        // new text, and the VariantClear at the end frees it.
        VariantClear(&value);
        value.vt = VT_BSTR;
        value.bstrVal = text;
      } else {
        SysFreeString(text);
      }
      break;
    }
    case VT_BOOL: {
      LONG flag = 0;
      hr = storage->ReadFlag(name, 0, &flag);
      value.boolVal = static_cast<VARIANT_BOOL>(flag);
      break;
    }
    default:
      VariantClear(&value);
      value.vt = VT_EMPTY;
      return E_FAIL;
  }
  // S_FALSE is a success code, so SUCCEEDED would let a missing entry through and put 0 into the
  // setting.
  if (hr != S_OK) {
    VariantClear(&value);
    return hr;
  }
  VARIANT_BOOL done = VARIANT_FALSE;
  hr = setup->SetValue(name, value, &done);
  VariantClear(&value);
  return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT IPersistZebStorage_Save(DIZEBStorage* storage, DIZEBCompSetup* setup, BSTR name) {
  VARIANT value;
  if (!CurrentValue(setup, name, value) || !storage) {
    VariantClear(&value);
    return E_FAIL;
  }
  HRESULT hr;
  switch (value.vt) {
    case VT_I2:
    case VT_UI2:
      // iVal is signed: an unsigned 40000 (0x9C40) goes out as -25536, and loading recovers 40000
      // from its low 16 bits.
      hr = storage->WriteLong(name, static_cast<LONG>(value.iVal), TRUE, 4);
      break;
    case VT_I4:
    case VT_UI4:
      hr = storage->WriteLong(name, value.lVal, TRUE, 8);
      break;
    case VT_I1:
    case VT_UI1:
      hr = storage->WriteLong(name, static_cast<LONG>(value.bVal), TRUE, 2);
      break;
    case VT_R4:
      hr = storage->WriteDouble(name, static_cast<DOUBLE>(value.fltVal));
      break;
    case VT_R8:
      hr = storage->WriteDouble(name, value.dblVal);
      break;
    case VT_BSTR:
      hr = storage->WriteString(name, value.bstrVal);
      break;
    case VT_BOOL:
      hr = storage->WriteFlag(name, static_cast<LONG>(value.boolVal), 0);
      break;
    default:
      Log(0, "variant type not supported");
      hr = E_FAIL;
      break;
  }
  VariantClear(&value);
  return hr;
}
