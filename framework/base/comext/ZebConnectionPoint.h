// The framework's connection point for a dispatch event interface: FireToAll invokes one member
// on every connected sink in order.
//
//   class CThing : public platform::ObjectRoot, public platform::ConnectionPointContainerImpl, ... {
//     ZebConnectionPointImpl<CThing, &DIID__ThingEvents> m_events{this};
//     void Changed(ULONG kind) {
//       VARIANT arg; arg.vt = VT_UI4; arg.ulVal = kind;
//       DISPPARAMS params{&arg, nullptr, 1, 0};
//       m_events.FireToAll(1, &params, nullptr);
//     }
//   };
#pragma once

#include "platform/com/ConnectionPoint.h"

template <class T, const IID* piid>
class ZebConnectionPointImpl : public platform::ConnectionPoint {
 public:
  explicit ZebConnectionPointImpl(platform::ConnectionPointContainerImpl* container)
      : platform::ConnectionPoint(container, *piid) {}

  // Calls Invoke(dispid, DISPATCH_METHOD) on every sink. When result is given and a sink leaves
  // an error or a text in it, the remaining sinks are not called.
  HRESULT FireToAll(DISPID dispid, DISPPARAMS* params, VARIANT* result) {
    bool stop = false;
    ForEachSink([&](IUnknown* sink) {
      if (stop) return;
      static_cast<IDispatch*>(sink)->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, result,
                                            nullptr, nullptr);
      if (result && ((result->vt == VT_ERROR && result->scode != 0) || (result->vt == VT_BSTR && result->bstrVal)))
        stop = true;
    });
    return S_OK;
  }
  // The number of connected sinks.
  size_t GetNoOfSinks() { return SinkCount(); }
};
