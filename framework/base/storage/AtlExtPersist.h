// Loading and saving a component's automation properties in a framework storage node. The
// property table is the dispatch table of the component's dual interface: every property that
// can be both read and written is persisted, under its name, by its current type:
//   VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4  a long (the low bits of it for the short types)
//   VT_R4, VT_R8                                  a double
//   VT_BSTR (and VT_LPSTR when loading)           a string
//   VT_BOOL                                       a flag
//
//   HRESULT CThing::Load(IUnknown* node) { return AtlExt::IPersistStorage_Load<IThing>(node, GetUnknown()); }
#pragma once

#include "platform/com/Dispatch.h"

namespace AtlExt {

// storage is a storage node (DIZEBStorage); unknown is the object that answers dispatchIid.
// S_OK when every property was loaded; S_FALSE when a value was missing or a property had a type
// not listed (those properties are left as they are, the others load); E_FAIL when the object
// does not answer the interface, the storage is no node or a property cannot be put back (the
// walk ends there). A property whose value cannot be read is skipped with the log line "could
// not determine type".
HRESULT IPersistStorage_Load(IUnknown* storage, const platform::DispatchTable& map, REFIID dispatchIid,
                             IUnknown* unknown);
// S_OK when every property was written; S_FALSE when a property had a type not listed (it is
// skipped with the log line "variant type not supported" and the others are written); E_FAIL
// when the object does not answer the interface, the storage is no node, or a property cannot
// be read or written (the walk ends there). clearDirty is not used.
HRESULT IPersistStorage_Save(IUnknown* storage, BOOL clearDirty, const platform::DispatchTable& map,
                             REFIID dispatchIid, IUnknown* unknown);

// The same over the table and IID of the dual interface I.
template <class I>
HRESULT IPersistStorage_Load(IUnknown* storage, IUnknown* unknown) {
  return IPersistStorage_Load(storage, platform::DispatchTableOf<I>(), platform::IidOf<I>(), unknown);
}
template <class I>
HRESULT IPersistStorage_Save(IUnknown* storage, BOOL clearDirty, IUnknown* unknown) {
  return IPersistStorage_Save(storage, clearDirty, platform::DispatchTableOf<I>(), platform::IidOf<I>(), unknown);
}

}  // namespace AtlExt
