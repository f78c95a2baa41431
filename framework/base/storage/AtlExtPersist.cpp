/*
 * Copies automation properties between an object and a storage node, driven by a dispatch table.
 * Both entry points attach to the node and the object, then walk the list from Properties; a
 * property is first read from the object, because the type of its current value decides how it is
 * stored or fetched. Storage reads and writes run through Guard, which turns a framework exception
 * into E_FAIL. There is no rollback: when a walk stops early, properties already handled keep
 * their new values.
 */
#include "framework/base/storage/AtlExtPersist.h"

#include <vector>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/Log.h"

namespace AtlExt {

namespace {

// The table's properties that can be read and written, in table order.
std::vector<const platform::DispatchEntry*> Properties(const platform::DispatchTable& map) {
  std::vector<const platform::DispatchEntry*> properties;
  for (const auto& entry : map.Entries()) {
    // An entry counts by its Get half, so a get/put pair is listed once; the put half is looked up
    // under the same id, and a read-only property is left out. The name is needed as the storage
    // key.
    if (entry.kind != platform::DispKind::Get || entry.name.empty()) continue;
    if (map.Find(entry.id, DISPATCH_PROPERTYPUT)) properties.push_back(&entry);
  }
  return properties;
}

HRESULT ReadProperty(IDispatch* object, DISPID id, platform::Variant& value) {
  std::vector<platform::Variant> none;
  value.Clear();
  return platform::InvokeDispatch(object, id, DISPATCH_PROPERTYGET, none, &value);
}

// The value is moved into the argument list, so the caller must not use it afterwards.
HRESULT PutProperty(IDispatch* object, DISPID id, platform::Variant& value) {
  std::vector<platform::Variant> args;
  args.push_back(std::move(value));
  return platform::InvokeDispatch(object, id, DISPATCH_PROPERTYPUT, args, nullptr);
}

// The stored value for the property's type into value; S_FALSE when it is missing or the type
// is not stored.
HRESULT ReadStored(CZEBStorageWrapper& node, const char* name, platform::Variant& value) {
  ULONG number = 0;
  // value comes in holding the property's current value: its vt picks the case, and in the numeric
  // cases just the data is replaced while vt stays.
  switch (value.vt) {
    case VT_I1:
    case VT_UI1:
      if (!node.ReadLong(name, number, 0)) return S_FALSE;
      // The low bits suit both signs: -1 saved from a VT_I1 is 0xFFFFFFFF, cut here to 0xFF, which
      // read as cVal is -1 again.
      value.bVal = static_cast<BYTE>(number);
      return S_OK;
    case VT_I2:
    case VT_UI2:
      if (!node.ReadLong(name, number, 0)) return S_FALSE;
      value.uiVal = static_cast<USHORT>(number);
      return S_OK;
    case VT_I4:
    case VT_UI4:
      if (!node.ReadLong(name, number, 0)) return S_FALSE;
      value.ulVal = number;
      return S_OK;
    case VT_R4:
    case VT_R8: {
      double d = 0;
      if (!node.ReadDouble(name, d, 0)) return S_FALSE;
      if (value.vt == VT_R4)
        value.fltVal = static_cast<FLOAT>(d);
      else
        value.dblVal = d;
      return S_OK;
    }
    case VT_BSTR:
    case VT_LPSTR: {
      std::string text;
      if (!node.ReadString(name, text)) return S_FALSE;
      // The whole variant is replaced, since a string value owns its memory and cannot just be
      // overwritten through the union like a number.
      value = platform::Variant(text);
      return S_OK;
    }
    case VT_BOOL: {
      int flag = 0;
      if (!node.ReadFlag(name, flag, 0)) return S_FALSE;
      value.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    default:
      return S_FALSE;
  }
}

// Writes the value by its type; S_FALSE for a type that is not stored, E_FAIL when not written.
HRESULT WriteStored(CZEBStorageWrapper& node, const char* name, const platform::Variant& value) {
  BOOL written;
  switch (value.vt) {
    case VT_I1:
      // Widened through LONG to keep the sign: -2 becomes 0xFFFFFFFE, while an unsigned 254 in the
      // next case becomes 0x000000FE.
      written = node.WriteLong(name, static_cast<ULONG>(static_cast<LONG>(value.cVal)), FALSE, 0);
      break;
    case VT_UI1:
      written = node.WriteLong(name, value.bVal, FALSE, 0);
      break;
    case VT_I2:
      written = node.WriteLong(name, static_cast<ULONG>(static_cast<LONG>(value.iVal)), FALSE, 0);
      break;
    case VT_UI2:
      written = node.WriteLong(name, value.uiVal, FALSE, 0);
      break;
    case VT_I4:
    case VT_UI4:
      written = node.WriteLong(name, value.ulVal, FALSE, 0);
      break;
    case VT_R4:
      written = node.WriteDouble(name, value.fltVal);
      break;
    case VT_R8:
      written = node.WriteDouble(name, value.dblVal);
      break;
    case VT_BSTR:
      written = node.WriteString(name, platform::BstrToUtf8(value.bstrVal).c_str());
      break;
    case VT_BOOL:
      written = node.WriteFlag(name, value.boolVal != VARIANT_FALSE);
      break;
    default:
      Log(0, "variant type not supported");
      return S_FALSE;
  }
  return written ? S_OK : E_FAIL;
}

// The node and the object's dispatch interface; FALSE when either cannot be had.
bool Attach(IUnknown* storage, REFIID dispatchIid, IUnknown* unknown, CZEBStorageWrapper& node,
            platform::ComPtr<IDispatch>& object) {
  if (!unknown || !node.Create(storage)) return false;
  // A call that succeeds but leaves a null pointer counts as a failure too.
  return SUCCEEDED(unknown->QueryInterface(dispatchIid, reinterpret_cast<void**>(&object))) && object;
}

// The storage call; a raised framework exception is a failure.
template <class F>
HRESULT Guard(F&& call) {
  try {
    return call();
  } catch (const CZEBException&) {
    return E_FAIL;
  }
}

}  // namespace

HRESULT IPersistStorage_Load(IUnknown* storage, const platform::DispatchTable& map, REFIID dispatchIid,
                             IUnknown* unknown) {
  CZEBStorageWrapper node;
  platform::ComPtr<IDispatch> object;
  if (!Attach(storage, dispatchIid, unknown, node, object)) return E_FAIL;
  HRESULT result = S_OK;
  for (const platform::DispatchEntry* property : Properties(map)) {
    platform::Variant value;
    if (FAILED(ReadProperty(object.Get(), property->id, value))) {
      Log(0, "could not determine type");
      continue;
    }
    const HRESULT hr = Guard([&] { return ReadStored(node, property->name.c_str(), value); });
    if (FAILED(hr)) return E_FAIL;
    // S_FALSE is a success code to FAILED, so it needs its own test; once set, result stays
    // S_FALSE even when later properties load.
    if (hr == S_FALSE) {
      result = S_FALSE;
      continue;
    }
    if (FAILED(PutProperty(object.Get(), property->id, value))) return E_FAIL;
  }
  return result;
}

HRESULT IPersistStorage_Save(IUnknown* storage, BOOL, const platform::DispatchTable& map, REFIID dispatchIid,
                             IUnknown* unknown) {
  CZEBStorageWrapper node;
  platform::ComPtr<IDispatch> object;
  if (!Attach(storage, dispatchIid, unknown, node, object)) return E_FAIL;
  HRESULT result = S_OK;
  for (const platform::DispatchEntry* property : Properties(map)) {
    platform::Variant value;
    // Unlike in loading, a property that cannot be read ends the walk; those already written stay
    // in the node.
    if (FAILED(ReadProperty(object.Get(), property->id, value))) return E_FAIL;
    const HRESULT hr = Guard([&] { return WriteStored(node, property->name.c_str(), value); });
    if (FAILED(hr)) return E_FAIL;
    if (hr == S_FALSE) result = S_FALSE;
  }
  return result;
}

}  // namespace AtlExt
