/*
 * Keeps the sinks connected to an object's event interfaces and delivers events to them. A
 * container finds its points by event IID; each point holds its sinks in numbered slots guarded by
 * its own mutex and passes its reference counting on to the container. Firing goes through
 * ForEachSink, which DispEventSource uses to turn an argument list into Invoke calls. The free
 * functions Advise and Unadvise do the lookup and the connection in one step, and
 * CreateDispatchSink makes a sink out of a plain function.
 */
#include "platform/com/ConnectionPoint.h"

#include "platform/com/Dispatch.h"
#include "platform/com/Enumerator.h"
#include "platform/com/ErrorInfo.h"

namespace platform {

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (!points) return E_POINTER;
  std::vector<IConnectionPoint*> list(points_.begin(), points_.end());
  return CreateEnumerator<IEnumConnectionPoints>(list, static_cast<IConnectionPointContainer*>(this), points);
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  for (ConnectionPoint* p : points_) {
    if (p->EventIid() == iid) {
      *point = p;
      // This raises the container's count, so holding a point keeps the whole object alive.
      p->AddRef();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

ConnectionPoint::ConnectionPoint(ConnectionPointContainerImpl* container, REFIID eventIid)
    : container_(container), iid_(eventIid) {
  // The container stores a bare pointer and has no way to remove it, so a point must live as long
  // as its container, as a member does.
  container->AddConnectionPoint(this);
}

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // A point answers for itself alone: the container's interfaces are reached through
  // GetConnectionPointContainer, not from here.
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = container_;
  container_->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  ComPtr<IUnknown> events;
  // The pointer stored is the one the sink returns for iid_, which is what lets the fire functions
  // cast it back to the event interface. The query runs before the lock is taken, so the sink's
  // code does not run under mutex_.
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&events))) || !events)
    return CONNECT_E_CANNOTCONNECT;
  std::lock_guard lock(mutex_);
  // The first empty slot is taken: with slots A, empty, C the new sink goes into slot 1 and gets
  // cookie 2.
  size_t slot = 0;
  while (slot < sinks_.size() && sinks_[slot]) ++slot;
  // The limit keeps slot + 1 within a DWORD, so a cookie cannot wrap to 0, which Unadvise rejects.
  if (slot >= 0xFFFFFFF0u) return CONNECT_E_ADVISELIMIT;
  if (slot == sinks_.size())
    sinks_.push_back(std::move(events));
  else
    sinks_[slot] = std::move(events);
  *cookie = static_cast<DWORD>(slot + 1);
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  ComPtr<IUnknown> gone;  // released after the lock is left: the sink may call back
  {
    std::lock_guard lock(mutex_);
    if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
    // Slots are emptied in place because erasing one would shift the cookies after it; only empty
    // slots at the end are trimmed. From A, B, C, removing B leaves three slots, and then removing
    // C leaves one.
    gone = std::move(sinks_[cookie - 1]);
    while (!sinks_.empty() && !sinks_.back()) sinks_.pop_back();
  }
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (!connections) return E_POINTER;
  std::vector<CONNECTDATA> list;
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < sinks_.size(); ++i)
      if (sinks_[i]) list.push_back(CONNECTDATA{sinks_[i].Get(), static_cast<DWORD>(i + 1)});
    // The enumerator takes its own references while the lock still holds the sinks.
    return CreateEnumerator<IEnumConnections>(list, static_cast<IConnectionPoint*>(this), connections);
  }
}

size_t ConnectionPoint::SinkCount() {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& s : sinks_) n += s ? 1 : 0;
  return n;
}

size_t ConnectionPoint::ForEachSink(const std::function<void(IUnknown* sink)>& fn) {
  size_t called = 0;
  // The size is read again on each pass because a sink may change the list during its call. A sink
  // added in a later slot is still reached by this fire; one put into an earlier slot is not. The
  // local reference keeps a sink alive if it is disconnected while being called.
  for (size_t i = 0;; ++i) {
    ComPtr<IUnknown> sink;
    {
      std::lock_guard lock(mutex_);
      if (i >= sinks_.size()) break;
      sink = sinks_[i];
    }
    if (!sink) continue;
    try {
      fn(sink.Get());
    } catch (...) {
      // A sink's failure does not stop the others.
    }
    // A sink that threw is counted too.
    ++called;
  }
  return called;
}

size_t DispEventSource::FireArgs(DISPID id, std::vector<Variant>& args) {
  HRESULT last = S_OK;
  return InvokeAll(id, args, last);
}

HRESULT DispEventSource::FireArgsResult(DISPID id, std::vector<Variant>& args) {
  HRESULT last = S_OK;
  InvokeAll(id, args, last);
  return last;
}

size_t DispEventSource::InvokeAll(DISPID id, std::vector<Variant>& args, HRESULT& last) {
  // DISPPARAMS wants the last argument first, so (a, b, c) is passed as c, b, a. The sinks are all
  // given this same array.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  return ForEachSink([&](IUnknown* sink) {
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // The cast relies on the event IID naming a dispatch interface. Sinks get null for the result,
    // exception and argument error pointers and must accept that.
    const HRESULT hr = static_cast<IDispatch*>(sink)->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                                              &params, nullptr, nullptr, nullptr);
    // An exception thrown by a sink is caught in ForEachSink and does not reach last.
    if (FAILED(hr)) last = hr;
  });
}

namespace {
HRESULT FindPoint(IUnknown* container, REFIID iid, IConnectionPoint** point) {
  if (!container) return E_INVALIDARG;
  auto cpc = QueryInterface<IConnectionPointContainer>(container);
  // An object without connection points gives the same error as one that lacks this event
  // interface.
  if (!cpc) return CONNECT_E_NOCONNECTION;
  return cpc->FindConnectionPoint(iid, point);
}
}  // namespace

HRESULT Advise(IUnknown* container, IUnknown* sink, REFIID iid, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = kCookieNotConnected;
  ComPtr<IConnectionPoint> point;
  HRESULT hr = FindPoint(container, iid, &point);
  if (FAILED(hr)) return hr;
  // A separate variable is used because ConnectionPoint::Advise writes 0 on failure, which would
  // overwrite kCookieNotConnected.
  DWORD c = 0;
  hr = point->Advise(sink, &c);
  if (SUCCEEDED(hr)) *cookie = c;
  return hr;
}

HRESULT Unadvise(IUnknown* container, REFIID iid, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  ComPtr<IConnectionPoint> point;
  HRESULT hr = FindPoint(container, iid, &point);
  if (FAILED(hr)) return hr;
  hr = point->Unadvise(*cookie);
  // On failure the caller's cookie is kept.
  if (SUCCEEDED(hr)) *cookie = kCookieNotConnected;
  return hr;
}

namespace {

class FunctionSink : public ObjectRoot, public NoTypeInfo<IDispatch> {
 public:
  FunctionSink(REFIID iid, std::function<HRESULT(DISPID, DISPPARAMS*)> handler)
      : iid_(iid), handler_(std::move(handler)) {}

  // The second entry answers the IID given at run time; without it ConnectionPoint::Advise would
  // refuse this sink with CONNECT_E_CANNOTCONNECT.
  BEGIN_COM_MAP(FunctionSink)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_IID(iid_, IDispatch)
  END_COM_MAP()

  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Only the DISPID and the arguments reach the handler; the result pointer is left untouched.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    return Guarded([&] { return handler_(id, params); });
  }

 private:
  IID iid_;
  std::function<HRESULT(DISPID, DISPPARAMS*)> handler_;
};

}  // namespace

HRESULT CreateDispatchSink(REFIID eventIid, std::function<HRESULT(DISPID id, DISPPARAMS* params)> handler,
                           IDispatch** sink) {
  return Creator<FunctionSink>::CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(sink), eventIid,
                                               std::move(handler));
}

}  // namespace platform
