/*
 * Holds the parts of the component wrapper that do not depend on its template arguments: finding a
 * class, packing the setup sources for Init and connecting the event sink.
 */
#include "framework/base/wrappers/ZEBComponentWrapper.h"

#include <cstring>

namespace ZEBWrapper {

CLSID ClassFromText(const char* progIdOrClsid) {
  const std::u16string text = platform::Utf8ToUtf16(progIdOrClsid ? progIdOrClsid : "");
  CLSID clsid{};
  if (SUCCEEDED(CLSIDFromProgID(text.c_str(), &clsid))) return clsid;
  // Only this second look-up raises, so for a text that is neither form the caller sees the
  // HRESULT of CLSIDFromString.
  Check(CLSIDFromString(text.c_str(), &clsid));
  return clsid;
}

namespace {

// One setup source of Init; clears itself, which frees a text and leaves an object alone.
platform::Variant SetupSource(const char* text, IUnknown* object) {
  if (text) return TextVariant(text, false);
  platform::Variant source;
  if (object) {
    source.vt = VT_UNKNOWN | VT_BYREF;
    // The object pointer itself is stored here, not the address of a pointer, so a component must
    // read the field that way.
    source.ppunkVal = reinterpret_cast<IUnknown**>(object);
  }
  return source;
}

}  // namespace

HRESULT InitComponent(IZEBComponent* component, const char* source1, const char* source2, IUnknown* object1,
                      IUnknown* object2, IUnknown* host) {
  platform::Variant setup1 = SetupSource(source1, object1);
  platform::Variant setup2 = SetupSource(source2, object2);
  return component->Init(setup1, setup2, host);
}

DWORD AdviseComponentEvents(IUnknown* object, IUnknown* sink) {
  DWORD cookie = 0;
  Check(platform::Advise(object, sink, platform::IidOf<_IZEBComponentEvents>(), &cookie));
  return cookie;
}

}  // namespace ZEBWrapper
