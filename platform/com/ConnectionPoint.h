// Connection points for custom and dispatch event interfaces.
//
//   class CThing : public platform::ObjectRoot, public IThing,
//                  public platform::ConnectionPointContainerImpl {
//    public:
//     BEGIN_COM_MAP(CThing)
//       COM_INTERFACE_ENTRY(IThing)
//       COM_INTERFACE_ENTRY(IConnectionPointContainer)
//     END_COM_MAP()
//     platform::EventSource<IThingEvents> events_{this};              // custom interface
//     platform::DispEventSource dispEvents_{this, DIID__ThingEvents};  // dispinterface
//     void Done() {
//       events_.Fire([&](IThingEvents* s) { return s->OnDone(42); });
//       dispEvents_.Fire(1, LONG{42}, "text");                        // DISPID 1, two arguments
//     }
//   };
//
// A fire takes each sink under the object's point lock and calls it outside the lock, so a sink
// may advise or unadvise (itself or another) while it is being called; a sink that fails does
// not stop the others. Cookies are the slot index plus one.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "platform/com/StdInterfaces.h"
#include "platform/com/Variant.h"

namespace platform {

// The cookie an event sink keeps while it is not connected.
inline constexpr DWORD kCookieNotConnected = 0xFEFEFEFE;

class ConnectionPoint;

// IConnectionPointContainer over the connection points that are members of the object.
class ConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  // Called by each point's constructor.
  void AddConnectionPoint(ConnectionPoint* point) { points_.push_back(point); }

 private:
  std::vector<ConnectionPoint*> points_;
};

// One connection point; its reference count is the container's.
class ConnectionPoint : public IConnectionPoint {
 public:
  ConnectionPoint(ConnectionPointContainerImpl* container, REFIID eventIid);
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;
  virtual ~ConnectionPoint() = default;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return container_->AddRef(); }
  ULONG Release() override { return container_->Release(); }

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** connections) override;

  REFIID EventIid() const { return iid_; }
  size_t SinkCount();
  // Calls fn with each connected sink (the event interface, as IUnknown*). Returns the number
  // of sinks called.
  size_t ForEachSink(const std::function<void(IUnknown* sink)>& fn);

 private:
  ConnectionPointContainerImpl* container_;
  IID iid_;
  std::mutex mutex_;
  std::vector<ComPtr<IUnknown>> sinks_;  // slot i has cookie i + 1; empty slots are reused
};

// A point for the custom event interface I.
template <class I>
class EventSource : public ConnectionPoint {
 public:
  explicit EventSource(ConnectionPointContainerImpl* container) : ConnectionPoint(container, IidOf<I>()) {}
  // fn(I* sink) returns the sink's HRESULT, which is ignored.
  template <class F>
  size_t Fire(F&& fn) {
    return ForEachSink([&](IUnknown* sink) { (void)fn(static_cast<I*>(sink)); });
  }
};

// A point for a dispatch event interface: events are IDispatch::Invoke calls by DISPID.
class DispEventSource : public ConnectionPoint {
 public:
  DispEventSource(ConnectionPointContainerImpl* container, REFIID eventIid) : ConnectionPoint(container, eventIid) {}
  // Invokes DISPID id (DISPATCH_METHOD) on every sink with the arguments, first argument first.
  template <class... A>
  size_t Fire(DISPID id, A&&... args) {
    std::vector<Variant> list;
    (list.emplace_back(std::forward<A>(args)), ...);
    return FireArgs(id, list);
  }
  size_t FireArgs(DISPID id, std::vector<Variant>& args);
  // The same, answering S_OK or the last failure of a sink (the others are still called).
  template <class... A>
  HRESULT FireResult(DISPID id, A&&... args) {
    std::vector<Variant> list;
    (list.emplace_back(std::forward<A>(args)), ...);
    return FireArgsResult(id, list);
  }
  HRESULT FireArgsResult(DISPID id, std::vector<Variant>& args);

 private:
  size_t InvokeAll(DISPID id, std::vector<Variant>& args, HRESULT& last);
};

// Connects a sink to the container's point for iid (the AtlAdvise pattern). On failure the
// cookie is kCookieNotConnected.
HRESULT Advise(IUnknown* container, IUnknown* sink, REFIID iid, DWORD* cookie);
// Disconnects; the cookie becomes kCookieNotConnected.
HRESULT Unadvise(IUnknown* container, REFIID iid, DWORD* cookie);

// A dispatch sink whose events go to a function (for hosts and tests): it answers IUnknown,
// IDispatch and eventIid.
HRESULT CreateDispatchSink(REFIID eventIid, std::function<HRESULT(DISPID id, DISPPARAMS* params)> handler,
                           IDispatch** sink);

}  // namespace platform
