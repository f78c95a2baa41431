// The OLE side of command targets: interface lookup, reference counts and aggregation, the
// dispatch and connection parts, class factories, the dispatch driver, OLE fonts and the
// property records of controls.
#include "platform/ui/Ole.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Runtime.h"
#include "platform/storage/Storage.h"
#include "platform/ui/CommonControls.h"

namespace {

// IDispatch over the object's dispatch maps.
struct OleDispatchPart : IDispatch {
  // A plain back pointer that holds no reference. The part shares its object's count, so a counted
  // pointer here would keep that count from reaching zero.
  CCmdTarget* owner = nullptr;
  // Identity and counts go through the External methods, so a caller holding this dispatch of an
  // aggregated object still sees the outer object as the one COM identity.
  HRESULT QueryInterface(REFIID iid, void** object) override { return owner->ExternalQueryInterface(&iid, object); }
  ULONG AddRef() override { return owner->ExternalAddRef(); }
  ULONG Release() override { return owner->ExternalRelease(); }
  // Zero tells callers that there is no type information, so they must find members through
  // GetIDsOfNames.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    const AFX_DISPMAP* map = owner->GetDispatchMap();
    if (map == nullptr) return DISP_E_UNKNOWNNAME;
    return AfxDispatchTableOf(map).GetIDsOfNames(iid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override {
    const AFX_DISPMAP* map = owner->GetDispatchMap();
    if (map == nullptr) return DISP_E_MEMBERNOTFOUND;
    // A null params is replaced by an empty argument block, so the table gets a valid pointer even
    // for a call without arguments.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return AfxDispatchTableOf(map).Invoke(owner, id, iid, flags, params ? params : &none, result, excepInfo, argErr);
  }
};

// The non-delegating IUnknown an aggregating object holds.
struct OleInnerUnknown : IUnknown {
  // Not counted either: the inner unknown is a member of the object's own parts and goes when they
  // go.
  CCmdTarget* owner = nullptr;
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // IUnknown has to be answered with this very object. The general lookup would return an
    // interface whose counts go to the outer object, and the outer would then hold a reference to
    // itself instead of to the inner object.
    if (iid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(this);
      owner->InternalAddRef();
      return S_OK;
    }
    // The other interfaces come from the object's own lookup. Counts on the dispatch and
    // connection parts go to the outer object, as aggregation requires.
    return owner->InternalQueryInterface(&iid, object);
  }
  // Counts here go straight to m_dwRef, past any outer unknown. This is the outer object's hold on
  // the aggregated one, and its last release ends the object.
  ULONG AddRef() override { return owner->InternalAddRef(); }
  ULONG Release() override { return owner->InternalRelease(); }
};

// The connection point container over the connection maps.
struct OleConnectionPart : platform::ConnectionPointContainerImpl {
  CCmdTarget* owner = nullptr;
  // Each point is allocated separately, so a raw pointer handed out by AfxGetConnectionPoint stays
  // valid when the vector grows.
  std::vector<std::unique_ptr<platform::DispEventSource>> points;
  HRESULT QueryInterface(REFIID iid, void** object) override { return owner->ExternalQueryInterface(&iid, object); }
  ULONG AddRef() override { return owner->ExternalAddRef(); }
  ULONG Release() override { return owner->ExternalRelease(); }
};

}  // namespace

// Built on first need by OlePartsOf. The inner unknown exists as soon as the parts do, while
// dispatch and connections stay null until EnableAutomation or EnableConnections is called, and
// the lookups test for that.
struct AfxOleParts {
  OleInnerUnknown inner;
  std::unique_ptr<OleDispatchPart> dispatch;
  std::unique_ptr<OleConnectionPart> connections;
};

namespace {

// Reached through the afxFreeOleParts pointer, so code that frees the parts needs no knowledge of
// their type. Deleting them also destroys the dispatch part and the connection points.
void FreeCmdTargetOleParts(AfxOleParts* parts) { delete parts; }

AfxOleParts* OlePartsOf(CCmdTarget* target) {
  if (target->m_pOleParts == nullptr) {
    // The free function is registered before the first allocation, so whenever parts exist there
    // is a way to free them. Setting it again for later objects stores the same value.
    afxFreeOleParts = &FreeCmdTargetOleParts;
    target->m_pOleParts = new AfxOleParts;
    target->m_pOleParts->inner.owner = target;
  }
  return target->m_pOleParts;
}

// Half of the largest LONG, 1073741823, leaves equal room both ways: references taken during
// teardown do not overflow the count, and those given back do not bring it to zero a second time.
constexpr LONG kOleTearDownRefs = std::numeric_limits<LONG>::max() / 2;

}  // namespace

// ---- CCmdTarget ----

void CCmdTarget::EnableAutomation() {
  AfxOleParts* parts = OlePartsOf(this);
  // A repeated call keeps the existing part, because callers may already hold pointers to it.
  if (!parts->dispatch) {
    parts->dispatch = std::make_unique<OleDispatchPart>();
    parts->dispatch->owner = this;
  }
}

void CCmdTarget::EnableConnections() {
  AfxOleParts* parts = OlePartsOf(this);
  // Without this return a second call would replace the container and destroy points that sinks
  // may be connected to. AfxAddConnectionPoint relies on it, since it calls this method each time.
  if (parts->connections) return;
  parts->connections = std::make_unique<OleConnectionPart>();
  parts->connections->owner = this;
  // The walk runs from the most derived map to the base maps, so a derived class's points come
  // first in the list and win in lookups by interface id.
  for (const AFX_CONNECTIONMAP* map = GetConnectionMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const IID* iid : map->iids) {
      auto point = std::make_unique<platform::DispEventSource>(parts->connections.get(), *iid);
      parts->connections->points.push_back(std::move(point));
    }
  }
}

// A pure lookup: it creates nothing and returns null when connections were not enabled. The
// pointer is borrowed from the container, and of several points with the same id the first one is
// returned.
platform::DispEventSource* AfxGetConnectionPoint(CCmdTarget* target, REFIID iid) {
  if (target == nullptr || target->m_pOleParts == nullptr || !target->m_pOleParts->connections) return nullptr;
  for (auto& point : target->m_pOleParts->connections->points)
    if (point->EventIid() == iid) return point.get();
  return nullptr;
}

platform::DispEventSource* AfxAddConnectionPoint(CCmdTarget* target, REFIID iid) {
  if (target == nullptr) return nullptr;
  // Enabling first puts the points of the connection maps into the list before the added one. If a
  // map already names this id, a later lookup by id finds the map's point and not the new one.
  target->EnableConnections();
  OleConnectionPart* part = target->m_pOleParts->connections.get();
  auto point = std::make_unique<platform::DispEventSource>(part, iid);
  part->points.push_back(std::move(point));
  // The container owns the point and the caller gets a borrowed pointer. Later additions may move
  // the unique_ptr but not the point itself.
  return part->points.back().get();
}

// Gives null until EnableAutomation has run. With addRef false the pointer is borrowed and must
// not be released; with true the reference is counted on the outer object when there is one.
LPDISPATCH CCmdTarget::GetIDispatch(BOOL addRef) {
  if (m_pOleParts == nullptr || !m_pOleParts->dispatch) return nullptr;
  IDispatch* dispatch = m_pOleParts->dispatch.get();
  if (addRef) dispatch->AddRef();
  return dispatch;
}

CCmdTarget* CCmdTarget::FromIDispatch(LPDISPATCH dispatch) {
  // Only a dispatch part of this library knows its object.
  auto* part = dynamic_cast<OleDispatchPart*>(dispatch);
  // A null pointer and a foreign implementation both give null here. The returned object gets no
  // additional reference.
  return part != nullptr ? part->owner : nullptr;
}

// Searches the interface maps from derived to base, then the parts, then the hook, and returns the
// pointer without a reference. A request for IUnknown takes the first hit, whatever its id. COM
// identity rests on that hit staying the same, so the parts should be enabled before the object is
// handed out.
LPUNKNOWN CCmdTarget::GetInterface(const void* iidPointer) {
  const IID& iid = *static_cast<const IID*>(iidPointer);
  const bool identity = iid == IID_IUnknown;
  for (const AFX_INTERFACEMAP* map = GetInterfaceMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    // An offset of -1 ends a map. Entries with a null id describe aggregates and are passed over
    // here; InternalQueryInterface handles them in its own second walk.
    for (const AFX_INTERFACEMAP_ENTRY* e = map->pEntry; e != nullptr && e->nOffset != static_cast<size_t>(-1); ++e) {
      if (e->piid == nullptr) continue;
      // The offset counts bytes from the start of the object to the interface within it. With
      // nOffset 24, the interface lies 24 bytes after this.
      if (identity || *e->piid == iid) return reinterpret_cast<IUnknown*>(reinterpret_cast<BYTE*>(this) + e->nOffset);
    }
  }
  if (m_pOleParts != nullptr) {
    // An object whose maps list no interface still needs an identity, so the dispatch part serves
    // as its IUnknown, or failing that the connection part.
    if (m_pOleParts->dispatch && (identity || iid == IID_IDispatch)) return m_pOleParts->dispatch.get();
    if (m_pOleParts->connections && (identity || iid == IID_IConnectionPointContainer))
      return m_pOleParts->connections.get();
  }
  // The hook comes last, so it can add interfaces but cannot replace one that the maps or parts
  // already answer.
  return GetInterfaceHook(iidPointer);
}

LPUNKNOWN CCmdTarget::GetControllingUnknown() {
  // An aggregated object has no identity of its own towards the outside, so the outer unknown
  // stands for it. Neither path adds a reference.
  if (m_pOuterUnknown != nullptr) return m_pOuterUnknown;
  return GetInterface(&IID_IUnknown);
}

// Creates the parts if needed, so aggregation works for an object that never enabled automation.
// The address stays the same for as long as the parts live.
LPUNKNOWN CCmdTarget::GetInnerUnknown() { return &OlePartsOf(this)->inner; }

HRESULT CCmdTarget::InternalQueryInterface(const void* iidPointer, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The object's own interfaces go before those of its aggregates. The reference is taken through
  // the interface found, so it lands where that interface's later Release will take it back.
  if (IUnknown* p = GetInterface(iidPointer)) {
    p->AddRef();
    *object = p;
    return S_OK;
  }
  // The aggregates of the maps.
  const IID& iid = *static_cast<const IID*>(iidPointer);
  for (const AFX_INTERFACEMAP* map = GetInterfaceMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_INTERFACEMAP_ENTRY* e = map->pEntry; e != nullptr && e->nOffset != static_cast<size_t>(-1); ++e) {
      if (e->piid != nullptr) continue;
      // For an aggregate entry the offset leads to a member that holds an IUnknown pointer, not to
      // an interface, hence the additional dereference. The member is null while the aggregate has
      // not been created.
      IUnknown* inner = *reinterpret_cast<IUnknown**>(reinterpret_cast<BYTE*>(this) + e->nOffset);
      // The aggregate's QueryInterface adds the caller's reference itself. After a refusal the out
      // pointer is cleared again, whatever the aggregate wrote there, and the search goes on.
      if (inner != nullptr && SUCCEEDED(inner->QueryInterface(iid, object))) return S_OK;
      *object = nullptr;
    }
  }
  return E_NOINTERFACE;
}

ULONG CCmdTarget::InternalAddRef() { return static_cast<ULONG>(++m_dwRef); }

ULONG CCmdTarget::InternalRelease() {
  // The new count is kept in a local, so the caller is told 0 and not the teardown value. It also
  // means nothing is read from the object after OnFinalRelease, which may have deleted it.
  const LONG n = --m_dwRef;
  if (n == 0) {
    m_dwRef = kOleTearDownRefs;  // references taken and given back while it goes do not end it twice
    OnFinalRelease();
  }
  return static_cast<ULONG>(n);
}

HRESULT CCmdTarget::ExternalQueryInterface(const void* iid, LPVOID* object) {
  // The outer object may come back for an interface it lacks, but it does so through the inner
  // unknown, which calls InternalQueryInterface directly. That is why the two do not call each
  // other without end.
  if (m_pOuterUnknown != nullptr) return m_pOuterUnknown->QueryInterface(*static_cast<const IID*>(iid), object);
  return InternalQueryInterface(iid, object);
}

// While an outer unknown is set, its count is the one that moves and m_dwRef stays as it is.
ULONG CCmdTarget::ExternalAddRef() { return m_pOuterUnknown != nullptr ? m_pOuterUnknown->AddRef() : InternalAddRef(); }

ULONG CCmdTarget::ExternalRelease() {
  return m_pOuterUnknown != nullptr ? m_pOuterUnknown->Release() : InternalRelease();
}

// ---- Dispatch maps ----

const platform::DispatchTable& AfxDispatchTableOf(const AFX_DISPMAP* map) {
  // One lock covers both the search and the building, so two threads asking for the same new map
  // do not build it twice.
  static std::mutex mutex;
  // Tables are keyed by the address of the map and kept until the program ends. Callers may
  // therefore keep the returned reference after the lock is released.
  static std::map<const AFX_DISPMAP*, std::unique_ptr<platform::DispatchTable>> tables;
  std::lock_guard lock(mutex);
  auto& slot = tables[map];
  if (!slot) {
    std::vector<platform::DispatchEntry> entries;
    LONG level = 0;
    // Entries of the derived class are placed before those of its bases, and level counts how many
    // steps up the chain a map lies.
    for (const AFX_DISPMAP* m = map; m != nullptr; m = m->pfnGetBaseMap ? m->pfnGetBaseMap() : nullptr, ++level) {
      for (size_t i = 0; i < m->items.size(); ++i) {
        for (platform::DispatchEntry e : m->items[i].entries) {
          // An entry without a fixed id gets one from its place: the level in the high word and
          // the item's position, counted from 1, in the low word. The third item of the direct
          // base map gets (1 << 16) | 3, or 0x00010003. All entries of one item share the id.
          // Reordering items changes these ids, so clients should look them up by name.
          if (e.id == DISPID_UNKNOWN) e.id = static_cast<DISPID>((level << 16) | static_cast<LONG>(i + 1));
          entries.push_back(std::move(e));
        }
      }
    }
    slot = std::make_unique<platform::DispatchTable>(std::move(entries));
  }
  return *slot;
}

HRESULT afx::DispCallFailed() {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type. The
    // function must therefore be called from inside a catch block; without a current exception, a
    // bare throw ends the program.
    throw;
  } catch (const COleDispatchException& e) {
    // A dispatch exception may carry a code that is not a failure. E_FAIL is used then, since
    // reporting the call as successful would hide the error.
    return platform::ReportError(FAILED(e.m_scError) ? e.m_scError : E_FAIL, e.m_strSource, e.m_strDescription);
  } catch (const COleException& e) {
    return platform::ReportError(e.m_sc, "", "");
  } catch (...) {
    return platform::HResultFromCurrentException();
  }
}

// ---- Exceptions ----

SCODE COleException::Process(const std::exception* e) {
  // The casts also accept a null pointer, which matches neither type and ends as E_UNEXPECTED.
  if (auto* ole = dynamic_cast<const COleException*>(e)) return ole->m_sc;
  if (auto* dispatch = dynamic_cast<const COleDispatchException*>(e))
    return FAILED(dispatch->m_scError) ? dispatch->m_scError : DISP_E_EXCEPTION;
  return E_UNEXPECTED;
}

void AfxThrowOleException(SCODE sc) { throw COleException(sc); }

void AfxThrowOleDispatchException(WORD code, LPCSTR description, UINT helpId) {
  // The exception's constructor takes the help id before the code, the reverse of this function's
  // order.
  throw COleDispatchException(description ? description : "", helpId, code);
}

// ---- Class factories ----

HRESULT AfxOleCreateObject(CCmdTarget* (*create)(), IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // An outer object must ask for IUnknown, because it has to receive the inner unknown to control
  // the lifetime. Any other interface would delegate its counts back to the outer object.
  if (outer != nullptr && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  CCmdTarget* target = nullptr;
  try {
    target = create();
  } catch (...) {
    // A C++ exception must not leave through a COM call, so it is turned into an HRESULT here.
    return platform::HResultFromCurrentException();
  }
  if (target == nullptr) return E_OUTOFMEMORY;
  // The outer pointer is stored without a reference. The outer object owns this one, and counting
  // it back would form a cycle that neither side could end.
  if (outer != nullptr) {
    // The creator's reference becomes the outer object's hold on the inner unknown.
    target->m_pOuterUnknown = outer;
    *object = target->GetInnerUnknown();
    return S_OK;
  }
  // The new object comes with the creator's reference. A successful query raises the count from 1
  // to 2 and the release brings it back to 1, which belongs to the caller. After a failed query
  // the same release drops it to 0 and ends the object.
  const HRESULT hr = target->InternalQueryInterface(&iid, object);
  target->InternalRelease();
  return hr;
}

HRESULT COleObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) const {
  return AfxOleCreateObject(m_pfnCreate, outer, iid, object);
}

// ---- The dispatch driver ----

COleDispatchDriver::COleDispatchDriver(const COleDispatchDriver& other)
    : m_lpDispatch(other.m_lpDispatch), m_bAutoRelease(TRUE) {
  // The copy takes a reference of its own and will release it, even if the source driver merely
  // borrows its pointer.
  if (m_lpDispatch != nullptr) m_lpDispatch->AddRef();
}

COleDispatchDriver& COleDispatchDriver::operator=(const COleDispatchDriver& other) {
  if (this != &other) {
    // The new reference is taken before the old one is released. Both drivers may refer to the
    // same object, and releasing first could destroy it before it is counted again.
    if (other.m_lpDispatch != nullptr) other.m_lpDispatch->AddRef();
    ReleaseDispatch();
    m_lpDispatch = other.m_lpDispatch;
    m_bAutoRelease = TRUE;
  }
  return *this;
}

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* error) {
  // The old dispatch is let go before the new object is created, so after a failure the driver is
  // empty and does not still point to the former object.
  ReleaseDispatch();
  IDispatch* dispatch = nullptr;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) {
    if (error != nullptr) error->m_sc = hr;
    return FALSE;
  }
  // CoCreateInstance already returned a counted pointer. Attaching takes that reference over
  // without another AddRef, and TRUE makes the driver release it later.
  AttachDispatch(dispatch, TRUE);
  return TRUE;
}

BOOL COleDispatchDriver::CreateDispatch(LPCSTR progId, COleException* error) {
  CLSID clsid{};
  const HRESULT hr = CLSIDFromProgID(platform::Bstr(progId ? progId : ""), &clsid);
  // When the program id cannot be resolved, the dispatch held so far stays attached, because it is
  // released later, in the overload that takes a class id.
  if (FAILED(hr)) {
    if (error != nullptr) error->m_sc = hr;
    return FALSE;
  }
  return CreateDispatch(clsid, error);
}

// No reference is added. With autoRelease the driver takes over the caller's reference; without it
// the pointer is borrowed and the caller must keep the object alive.
void COleDispatchDriver::AttachDispatch(LPDISPATCH dispatch, BOOL autoRelease) {
  ReleaseDispatch();
  m_lpDispatch = dispatch;
  m_bAutoRelease = autoRelease;
}

// The reference passes to the caller, who has to release it if the driver would have done so. The
// driver is left empty.
LPDISPATCH COleDispatchDriver::DetachDispatch() {
  LPDISPATCH dispatch = m_lpDispatch;
  m_lpDispatch = nullptr;
  return dispatch;
}

void COleDispatchDriver::ReleaseDispatch() {
  if (m_lpDispatch != nullptr && m_bAutoRelease) m_lpDispatch->Release();
  // The pointer is cleared for borrowed objects too, so a second call does nothing.
  m_lpDispatch = nullptr;
}

// Turns C variable arguments into variants, guided by a list of type bytes that ends with 0. The
// list {VT_I2, VT_R8, 0} takes one int and one double and gives two variants in that order. A null
// list means no arguments.
std::vector<platform::Variant> AfxArgsFromList(const BYTE* paramInfo, va_list args) {
  std::vector<platform::Variant> out;
  for (const BYTE* p = paramInfo; p != nullptr && *p != 0; ++p) {
    switch (*p) {
      case VT_I2:
        // Types smaller than int arrive promoted to int, so they must be taken from args as int
        // and narrowed afterwards. The same holds for VT_BOOL and VT_UI1.
        out.emplace_back(static_cast<int16_t>(va_arg(args, int)));
        break;
      case VT_I4:
        out.emplace_back(static_cast<int32_t>(va_arg(args, int)));
        break;
      case VT_R4:
        // A float passed through an ellipsis arrives as a double, and reading it as a float would
        // be undefined.
        out.emplace_back(static_cast<float>(va_arg(args, double)));
        break;
      case VT_R8:
        out.emplace_back(va_arg(args, double));
        break;
      case VT_BSTR:
        out.emplace_back(va_arg(args, const char*));
        break;
      case VT_DISPATCH:
        out.emplace_back(va_arg(args, IDispatch*));
        break;
      case VT_ERROR: {
        platform::Variant v;
        v.vt = VT_ERROR;
        v.scode = static_cast<SCODE>(va_arg(args, int));
        out.push_back(std::move(v));
        break;
      }
      case VT_BOOL:
        out.emplace_back(va_arg(args, int) != 0);
        break;
      case VT_VARIANT: {
        const VARIANT* v = va_arg(args, const VARIANT*);
        // A null pointer stands for a default variant, so the argument keeps its place in the
        // list.
        out.push_back(v != nullptr ? platform::Variant(*v) : platform::Variant());
        break;
      }
      case VT_UNKNOWN:
        out.emplace_back(va_arg(args, IUnknown*));
        break;
      case VT_UI1:
        out.emplace_back(static_cast<uint8_t>(va_arg(args, int)));
        break;
      default:
        // An unlisted type takes nothing from args but still adds an empty value, so the number of
        // variants equals the number of type bytes.
        out.emplace_back();
        break;
    }
  }
  return out;
}

namespace {

// Stores a result by its VT_ type into the caller's variable.
void StoreDriverResult(platform::Variant& value, VARTYPE vtRet, void* result) {
  // With no type or no variable to fill, the result is dropped and value keeps ownership of
  // whatever it holds.
  if (vtRet == VT_EMPTY || result == nullptr) return;
  if (vtRet == VT_VARIANT) {
    // The variant passes to the caller unconverted, who then has to clear it.
    value.Detach(static_cast<VARIANT*>(result));
    return;
  }
  const VARTYPE natural = vtRet;
  // Converting in place makes the union member read below the valid one. A server that answers a
  // VT_I4 request with a short still yields a proper lVal.
  HRESULT hr = value.ChangeType(natural);
  if (FAILED(hr)) AfxThrowOleException(hr);
  switch (vtRet) {
    case VT_I2:
      *static_cast<short*>(result) = value.iVal;
      break;
    case VT_I4:
      *static_cast<LONG*>(result) = value.lVal;
      break;
    case VT_UI4:
      *static_cast<ULONG*>(result) = value.ulVal;
      break;
    case VT_R4:
      *static_cast<float*>(result) = value.fltVal;
      break;
    case VT_R8:
      *static_cast<double*>(result) = value.dblVal;
      break;
    // Automation's true is -1, while BOOL uses 1, so the value is compared and not copied.
    case VT_BOOL:
      *static_cast<BOOL*>(result) = value.boolVal != VARIANT_FALSE;
      break;
    case VT_UI1:
      *static_cast<BYTE*>(result) = value.bVal;
      break;
    // For VT_BSTR the caller's variable must be a std::string and not a BSTR; nothing is left for
    // the caller to free.
    case VT_BSTR:
      *static_cast<std::string*>(result) = value.ToUtf8();
      break;
    case VT_DISPATCH:
      *static_cast<IDispatch**>(result) = value.pdispVal;
      value.vt = VT_EMPTY;  // the reference goes to the caller
      break;
    case VT_UNKNOWN:
      *static_cast<IUnknown**>(result) = value.punkVal;
      value.vt = VT_EMPTY;
      break;
    default:
      // A type that converts but has no case above is refused, since the size of the caller's
      // variable is not known.
      AfxThrowOleException(DISP_E_TYPEMISMATCH);
  }
}

// Makes the call for all driver methods and turns each failure into an exception, so callers get
// no HRESULT to check.
void InvokeDispatchChecked(IDispatch* dispatch, DISPID id, WORD flags, VARTYPE vtRet, void* result,
                           std::vector<platform::Variant>& args) {
  if (dispatch == nullptr) AfxThrowOleException(E_POINTER);
  std::vector<VARIANTARG> reversed(args.size());
  // IDispatch expects arguments last to first. With three arguments a, b, c, slot 2 gets a, slot 1
  // gets b and slot 0 gets c. The slots are plain VARIANTARGs that share the strings and pointers
  // of args, so args must outlive the call.
  for (size_t i = 0; i < args.size(); ++i) reversed[args.size() - 1 - i] = args[i];
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // A property assignment has to name its new value with DISPID_PROPERTYPUT. Named arguments come
  // first in the array, and after the reversal slot 0 holds the last argument, which is the new
  // value.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  platform::Variant value;
  EXCEPINFO info{};
  UINT argErr = 0;
  const HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                      vtRet == VT_EMPTY ? nullptr : &value, &info, &argErr);
  if (hr == DISP_E_EXCEPTION) {
    // The texts are copied into the exception before the strings are freed below. By the rules of
    // Invoke the caller owns the strings in EXCEPINFO.
    COleDispatchException e(info.bstrDescription ? platform::BstrToUtf8(info.bstrDescription) : "", info.dwHelpContext,
                            info.wCode);
    // Servers may fill in wCode and leave scode at 0. DISP_E_EXCEPTION then keeps the exception
    // from carrying a success code.
    e.m_scError = info.scode != 0 ? info.scode : DISP_E_EXCEPTION;
    if (info.bstrSource) e.m_strSource = platform::BstrToUtf8(info.bstrSource);
    if (info.bstrHelpFile) e.m_strHelpFile = platform::BstrToUtf8(info.bstrHelpFile);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    throw e;
  }
  if (FAILED(hr)) AfxThrowOleException(hr);
  StoreDriverResult(value, vtRet, result);
}

}  // namespace

void COleDispatchDriver::InvokeHelperV(DISPID id, WORD flags, VARTYPE vtRet, void* result, const BYTE* paramInfo,
                                       va_list args) {
  // The arguments are used up by this conversion. Afterwards args has no defined position, and the
  // function that started it has to end it.
  std::vector<platform::Variant> list = AfxArgsFromList(paramInfo, args);
  InvokeDispatchChecked(m_lpDispatch, id, flags, vtRet, result, list);
}

void COleDispatchDriver::InvokeHelper(DISPID id, WORD flags, VARTYPE vtRet, void* result, const BYTE* paramInfo, ...) {
  va_list args;
  va_start(args, paramInfo);
  // va_end must run in the function that called va_start, on the failing path too. The invocation
  // reports errors by throwing, so they are caught, the list is ended and the exception goes on.
  try {
    InvokeHelperV(id, flags, vtRet, result, paramInfo, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void COleDispatchDriver::GetProperty(DISPID id, VARTYPE vtProp, void* value) const {
  std::vector<platform::Variant> none;
  InvokeDispatchChecked(m_lpDispatch, id, DISPATCH_PROPERTYGET, vtProp, value, none);
}

void COleDispatchDriver::SetPropertyList(DISPID id, UINT vtProp, ...) {
  // A one-element type list lets the single value go through the same conversion as method
  // arguments. vtProp is a UINT and not a VARTYPE because va_start does not allow a last parameter
  // of a type that is promoted.
  const BYTE info[2] = {static_cast<BYTE>(vtProp), 0};
  va_list args;
  va_start(args, vtProp);
  std::vector<platform::Variant> list = AfxArgsFromList(info, args);
  va_end(args);
  // Object pointers are assigned by reference, which stores the object itself. A plain put would
  // ask the server to assign the object's value.
  const WORD flags = (vtProp == VT_DISPATCH || vtProp == VT_UNKNOWN) ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
  InvokeDispatchChecked(m_lpDispatch, id, flags, VT_EMPTY, nullptr, list);
}

// ---- OLE fonts ----

namespace {

// The name has id 0, which is DISPID_VALUE, so it is also the default property of the font.
constexpr DISPID kFontName = 0, kFontSize = 2, kFontBold = 3, kFontItalic = 4, kFontUnder = 5, kFontStrike = 6,
                 kFontWeight = 7, kFontCharset = 8;

// Holds the description of a font and makes the GDI font from it when get_hFont first asks. Each
// setter drops that font so the next request builds one from the new values. IFont and IFontDisp
// work on the same fields; Invoke writes through the put methods for that reason.
class LayerOleFont : public platform::ObjectRoot, public IFont, public IFontDisp {
 public:
  BEGIN_COM_MAP(LayerOleFont)
  COM_INTERFACE_ENTRY(IFont)
  COM_INTERFACE_ENTRY(IFontDisp)
  COM_INTERFACE_ENTRY2(IDispatch, IFontDisp)
  END_COM_MAP()

  ~LayerOleFont() { Drop(); }

  std::string m_name = "MS Shell Dlg";
  // CY is an integer scaled by 10000, so a size of 12 points is held as 120000.
  CY m_size{};
  SHORT m_weight = 400;
  SHORT m_charset = 0;
  BOOL m_italic = FALSE, m_underline = FALSE, m_strike = FALSE;

  HRESULT get_Name(BSTR* name) override { return name ? platform::Bstr(m_name).CopyTo(name) : E_POINTER; }
  HRESULT put_Name(BSTR name) override { return Set(m_name, platform::BstrToUtf8(name)); }
  HRESULT get_Size(CY* size) override { return Get(size, m_size); }
  HRESULT put_Size(CY size) override {
    m_size = size;
    Drop();
    return S_OK;
  }
  // Boldness is not stored but derived from the weight: 600 and above counts as bold.
  HRESULT get_Bold(BOOL* bold) override { return Get(bold, static_cast<BOOL>(m_weight >= 600)); }
  // Overwrites the weight with one of two values, so a weight of 500 becomes 400 when bold is set
  // to false.
  HRESULT put_Bold(BOOL bold) override { return Set(m_weight, static_cast<SHORT>(bold ? 700 : 400)); }
  HRESULT get_Italic(BOOL* v) override { return Get(v, m_italic); }
  // Any nonzero input becomes TRUE. IsEqual compares these fields directly, and 1 and -1 would
  // otherwise count as different.
  HRESULT put_Italic(BOOL v) override { return Set(m_italic, v ? TRUE : FALSE); }
  HRESULT get_Underline(BOOL* v) override { return Get(v, m_underline); }
  HRESULT put_Underline(BOOL v) override { return Set(m_underline, v ? TRUE : FALSE); }
  HRESULT get_Strikethrough(BOOL* v) override { return Get(v, m_strike); }
  HRESULT put_Strikethrough(BOOL v) override { return Set(m_strike, v ? TRUE : FALSE); }
  HRESULT get_Weight(SHORT* v) override { return Get(v, m_weight); }
  HRESULT put_Weight(SHORT v) override { return Set(m_weight, v); }
  HRESULT get_Charset(SHORT* v) override { return Get(v, m_charset); }
  HRESULT put_Charset(SHORT v) override { return Set(m_charset, v); }
  // The handle is cached and stays owned by this object. Callers must not delete it, and it
  // becomes invalid with the next setter or when the object ends.
  HRESULT get_hFont(HFONT* font) override {
    if (font == nullptr) return E_POINTER;
    if (m_font == nullptr) {
      // A negative height asks GDI for the height of the characters without the internal leading.
      // For 8 points, 80000 * 96 / 72 gives 106666, adding 5000 rounds to nearest, and the
      // division by 10000 gives 11, so the height is -11.
      LOGFONT lf{};
      // Points (in ten-thousandths) at 96 pixels to the inch, as a character height.
      lf.lfHeight = -static_cast<LONG>((m_size.int64 * 96 / 72 + 5000) / 10000);
      lf.lfWeight = m_weight;
      lf.lfItalic = static_cast<BYTE>(m_italic);
      lf.lfUnderline = static_cast<BYTE>(m_underline);
      lf.lfStrikeOut = static_cast<BYTE>(m_strike);
      lf.lfCharSet = static_cast<BYTE>(m_charset);
      // The structure was zeroed and one byte is left out of the copy, so a long name is cut but
      // still terminated.
      std::strncpy(lf.lfFaceName, m_name.c_str(), sizeof lf.lfFaceName - 1);
      // If creation fails, m_font stays null and the next call tries again.
      m_font = CreateFontIndirect(&lf);
    }
    *font = m_font;
    return m_font != nullptr ? S_OK : E_FAIL;
  }
  HRESULT Clone(IFont** clone) override {
    if (clone == nullptr) return E_POINTER;
    LayerOleFont* copy = nullptr;
    // The new object comes with one reference, which is handed to the caller as it is.
    HRESULT hr = platform::CreateInstance(&copy);
    if (FAILED(hr)) return hr;
    // The description is copied but not the font handle. Each object deletes its own handle, so a
    // shared one would be deleted twice.
    copy->m_name = m_name;
    copy->m_size = m_size;
    copy->m_weight = m_weight;
    copy->m_charset = m_charset;
    copy->m_italic = m_italic;
    copy->m_underline = m_underline;
    copy->m_strike = m_strike;
    *clone = copy;
    return S_OK;
  }
  HRESULT IsEqual(IFont* other) override {
    // A null pointer or another implementation of IFont counts as not equal, because its fields
    // cannot be read here.
    auto* font = dynamic_cast<LayerOleFont*>(other);
    if (font == nullptr) return S_FALSE;
    return font->m_name == m_name && font->m_size.int64 == m_size.int64 && font->m_weight == m_weight &&
                   font->m_charset == m_charset && font->m_italic == m_italic && font->m_underline == m_underline &&
                   font->m_strike == m_strike
               ? S_OK
               : S_FALSE;
  }
  // Accepted without effect, as get_hFont works with a fixed 96 pixels to the inch.
  HRESULT SetRatio(LONG, LONG) override { return S_OK; }
  HRESULT QueryTextMetrics(TEXTMETRICW*) override { return E_NOTIMPL; }
  // Handles are not counted. A font lives until a setter or the destructor drops it, whatever
  // callers report here and in ReleaseHfont.
  HRESULT AddRefHfont(HFONT) override { return S_OK; }
  HRESULT ReleaseHfont(HFONT) override { return S_OK; }
  HRESULT SetHdc(HDC) override { return S_OK; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Names are matched without regard to case. An unknown name gets DISPID_UNKNOWN and makes the
  // whole call fail, but the other names are still resolved, so the caller can see which one was
  // wrong.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static const std::pair<const char*, DISPID> known[] = {{"Name", kFontName},       {"Size", kFontSize},
                                                           {"Bold", kFontBold},       {"Italic", kFontItalic},
                                                           {"Underline", kFontUnder}, {"Strikethrough", kFontStrike},
                                                           {"Weight", kFontWeight},   {"Charset", kFontCharset}};
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      const std::string name = platform::BstrToUtf8(names[i]);
      for (const auto& [n, id] : known)
        if (strcasecmp(n, name.c_str()) == 0) ids[i] = id;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put) {
      // Each property takes exactly one value, found at rgvarg[0]. Whether it is named
      // DISPID_PROPERTYPUT is not checked.
      if (params == nullptr || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      platform::Variant v(params->rgvarg[0]);
      switch (id) {
        case kFontName:
          return put_Name(platform::Bstr(v.ToUtf8()));
        case kFontSize: {
          // Converting to currency applies the scale of m_size: a plain 12 arrives in put_Size as
          // 120000.
          HRESULT hr = v.ChangeType(VT_CY);
          return FAILED(hr) ? hr : put_Size(v.cyVal);
        }
        case kFontBold:
          return put_Bold(v.ToBool());
        case kFontItalic:
          return put_Italic(v.ToBool());
        case kFontUnder:
          return put_Underline(v.ToBool());
        case kFontStrike:
          return put_Strikethrough(v.ToBool());
        case kFontWeight:
          return put_Weight(static_cast<SHORT>(v.ToInt32()));
        case kFontCharset:
          return put_Charset(static_cast<SHORT>(v.ToInt32()));
        default:
          return DISP_E_MEMBERNOTFOUND;
      }
    }
    // Flags without a put bit are treated as a read, method calls included.
    platform::Variant v;
    switch (id) {
      case kFontName:
        v = platform::Variant(m_name);
        break;
      case kFontSize:
        // The currency value is tagged and set by hand, so the scaled integer goes out unchanged.
        v.vt = VT_CY;
        v.cyVal = m_size;
        break;
      case kFontBold:
        v = platform::Variant(m_weight >= 600);
        break;
      case kFontItalic:
        v = platform::Variant(m_italic != FALSE);
        break;
      case kFontUnder:
        v = platform::Variant(m_underline != FALSE);
        break;
      case kFontStrike:
        v = platform::Variant(m_strike != FALSE);
        break;
      case kFontWeight:
        v = platform::Variant(static_cast<int16_t>(m_weight));
        break;
      case kFontCharset:
        v = platform::Variant(static_cast<int16_t>(m_charset));
        break;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
    // Detach passes ownership of the value, such as the name's string, to the caller. An unknown
    // id has already failed by now, even without a result variable.
    return result ? v.Detach(result) : S_OK;
  }

 private:
  template <class T>
  static HRESULT Get(T* out, T value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }
  // T is deduced from both arguments, so the value must have exactly the field's type. That is why
  // put_Bold casts its constants to SHORT.
  template <class T>
  HRESULT Set(T& field, T value) {
    field = value;
    Drop();
    return S_OK;
  }
  // Clearing the handle after deleting it keeps it from being deleted twice and makes get_hFont
  // build a new one.
  void Drop() {
    if (m_font != nullptr) DeleteObject(m_font);
    m_font = nullptr;
  }
  HFONT m_font = nullptr;
};

}  // namespace

HRESULT OleCreateFontIndirect(LPFONTDESC desc, REFIID iid, LPVOID* font) {
  if (font == nullptr) return E_POINTER;
  *font = nullptr;
  if (desc == nullptr) return E_INVALIDARG;
  LayerOleFont* object = nullptr;
  HRESULT hr = platform::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  // Without a name in the description the default face set by the class remains.
  if (desc->lpstrName != nullptr) object->m_name = platform::BstrToUtf8(desc->lpstrName);
  object->m_size = desc->cySize;
  // A weight of 0 means "not given" and becomes the normal weight of 400.
  object->m_weight = desc->sWeight != 0 ? desc->sWeight : 400;
  object->m_charset = desc->sCharset;
  object->m_italic = desc->fItalic ? TRUE : FALSE;
  object->m_underline = desc->fUnderline ? TRUE : FALSE;
  object->m_strike = desc->fStrikethrough ? TRUE : FALSE;
  // The query adds the caller's reference and the release gives back the one from creation. If the
  // interface is not supported, that release destroys the font.
  hr = object->QueryInterface(iid, font);
  object->Release();
  return hr;
}

// ---- Property records ----

namespace {

// A short write counts as a failure even when the stream reports success, since a cut record could
// not be read back.
bool PropRecWriteBytes(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  return SUCCEEDED(stream->Write(data, size, &written)) && written == size;
}
// Writes the lowest byte first by shifting, so the stream does not depend on the machine's byte
// order. The 16-bit value 0x0102 becomes 02 01. Negative values are sign-extended by the cast and
// cut to their own size, so -2 becomes FE FF.
template <class T>
bool PropRecWriteLe(IStream* stream, T value) {
  BYTE bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<BYTE>(static_cast<uint64_t>(value) >> (8 * i));
  return PropRecWriteBytes(stream, bytes, sizeof(T));
}
bool PropRecReadBytes(IStream* stream, void* data, ULONG size) {
  ULONG read = 0;
  return SUCCEEDED(stream->Read(data, size, &read)) && read == size;
}
// The reverse of PropRecWriteLe: FE FF is gathered into 0xFFFE, and the cast to a signed 16-bit
// type restores -2. On a failed read the value is left unchanged.
template <class T>
bool PropRecReadLe(IStream* stream, T& value) {
  BYTE bytes[sizeof(T)];
  if (!PropRecReadBytes(stream, bytes, sizeof(T))) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  value = static_cast<T>(v);
  return true;
}
// Text is written as a four-byte length in bytes followed by the bytes, with no terminator, so it
// may contain zeros.
bool PropRecWriteText(IStream* stream, const std::string& text) {
  return PropRecWriteLe(stream, static_cast<uint32_t>(text.size())) &&
         PropRecWriteBytes(stream, text.data(), static_cast<ULONG>(text.size()));
}
bool PropRecReadText(IStream* stream, std::string& text) {
  uint32_t size = 0;
  // The length is checked before memory is taken for it. A damaged length above 16777216 bytes
  // fails here and does not lead to a huge allocation.
  if (!PropRecReadLe(stream, size) || size > (1u << 24)) return false;
  text.assign(size, '\0');
  return size == 0 || PropRecReadBytes(stream, text.data(), size);
}

constexpr uint32_t kPropRecordsMark = 0x50524B41;  // "AKRP": the records' own mark

}  // namespace

HRESULT AfxWritePropRecords(IStream* stream, const std::vector<AfxPropRecord>& records) {
  if (stream == nullptr) return E_POINTER;
  // The stream begins with the mark and the number of records. Each record follows as name,
  // two-byte type and value, the order AfxReadPropRecords expects.
  bool ok = PropRecWriteLe(stream, kPropRecordsMark) && PropRecWriteLe(stream, static_cast<uint32_t>(records.size()));
  for (const AfxPropRecord& r : records) {
    // The first failure stops the writing. What was written before it stays in the stream.
    if (!ok) break;
    platform::Variant v = r.value;
    switch (v.vt) {
      case VT_I2:
        // A record named "A" with the short 5 takes nine bytes: 01 00 00 00 41 for the name, 02 00
        // for VT_I2 and 05 00 for the value.
        ok = PropRecWriteText(stream, r.name) && PropRecWriteLe(stream, v.vt) && PropRecWriteLe(stream, v.iVal);
        break;
      case VT_I4:
        ok = PropRecWriteText(stream, r.name) && PropRecWriteLe(stream, v.vt) && PropRecWriteLe(stream, v.lVal);
        break;
      case VT_UI4:
        ok = PropRecWriteText(stream, r.name) && PropRecWriteLe(stream, v.vt) && PropRecWriteLe(stream, v.ulVal);
        break;
      case VT_UI1:
        ok = PropRecWriteText(stream, r.name) && PropRecWriteLe(stream, v.vt) && PropRecWriteLe(stream, v.bVal);
        break;
      case VT_BOOL:
        ok = PropRecWriteText(stream, r.name) && PropRecWriteLe(stream, v.vt) &&
             PropRecWriteLe(stream, static_cast<int16_t>(v.boolVal));
        break;
      case VT_R4: {
        uint32_t bits = 0;
        // The bit pattern is copied and not converted, so a floating-point value comes back
        // exactly. VT_R8 does the same with 64 bits.
        std::memcpy(&bits, &v.fltVal, sizeof bits);
        ok = PropRecWriteText(stream, r.name) && PropRecWriteLe(stream, v.vt) && PropRecWriteLe(stream, bits);
        break;
      }
      case VT_R8: {
        uint64_t bits = 0;
        std::memcpy(&bits, &v.dblVal, sizeof bits);
        ok = PropRecWriteText(stream, r.name) && PropRecWriteLe(stream, v.vt) && PropRecWriteLe(stream, bits);
        break;
      }
      default: {
        // Any other type is stored as its text and marked VT_BSTR. It reads back as a string, and
        // ExchangeProp converts it to the type asked for.
        const std::string text = v.ToUtf8();
        ok = PropRecWriteText(stream, r.name) && PropRecWriteLe(stream, static_cast<VARTYPE>(VT_BSTR)) &&
             PropRecWriteText(stream, text);
        break;
      }
    }
  }
  return ok ? S_OK : STG_E_WRITEFAULT;
}

HRESULT AfxReadPropRecords(IStream* stream, std::vector<AfxPropRecord>& records) {
  if (stream == nullptr) return E_POINTER;
  // The old content goes first. If reading fails later, the vector holds the records read up to
  // that point, so the result must be checked before they are used.
  records.clear();
  uint32_t mark = 0, count = 0;
  // The mark is compared before the count is read, so foreign data is refused before any of it is
  // taken as a number of records.
  if (!PropRecReadLe(stream, mark) || mark != kPropRecordsMark || !PropRecReadLe(stream, count)) return STG_E_READFAULT;
  for (uint32_t i = 0; i < count; ++i) {
    AfxPropRecord r;
    VARTYPE vt = VT_EMPTY;
    if (!PropRecReadText(stream, r.name) || !PropRecReadLe(stream, vt)) return STG_E_READFAULT;
    bool ok = true;
    switch (vt) {
      case VT_I2: {
        int16_t x = 0;
        ok = PropRecReadLe(stream, x);
        r.value = platform::Variant(x);
        break;
      }
      case VT_I4: {
        int32_t x = 0;
        ok = PropRecReadLe(stream, x);
        r.value = platform::Variant(x);
        break;
      }
      case VT_UI4: {
        uint32_t x = 0;
        ok = PropRecReadLe(stream, x);
        r.value = platform::Variant(x);
        break;
      }
      case VT_UI1: {
        uint8_t x = 0;
        ok = PropRecReadLe(stream, x);
        r.value = platform::Variant(x);
        break;
      }
      case VT_BOOL: {
        int16_t x = 0;
        ok = PropRecReadLe(stream, x);
        // Any nonzero value counts as true, not just the -1 of VARIANT_TRUE.
        r.value = platform::Variant(x != 0);
        break;
      }
      case VT_R4: {
        uint32_t bits = 0;
        float f = 0;
        ok = PropRecReadLe(stream, bits);
        std::memcpy(&f, &bits, sizeof f);
        r.value = platform::Variant(f);
        break;
      }
      case VT_R8: {
        uint64_t bits = 0;
        double d = 0;
        ok = PropRecReadLe(stream, bits);
        std::memcpy(&d, &bits, sizeof d);
        r.value = platform::Variant(d);
        break;
      }
      case VT_BSTR: {
        std::string text;
        ok = PropRecReadText(stream, text);
        r.value = platform::Variant(text);
        break;
      }
      default:
        // A record does not store the size of its value, so one of an unknown type cannot be
        // skipped and reading has to stop.
        return STG_E_READFAULT;
    }
    // One check serves all the cases above. A value that was cut short has been set from zeroed
    // storage, but its record is not added.
    if (!ok) return STG_E_READFAULT;
    records.push_back(std::move(r));
  }
  return S_OK;
}

// Moves one property between the caller's variable and the records, in the direction m_bLoading
// gives. The type decides how the two void pointers are cast, so it must match the variable
// exactly; VT_BSTR and VT_LPSTR both mean std::string. When loading, TRUE means that a stored
// value was used.
BOOL CRecordPropExchange::ExchangeProp(const char* name, VARTYPE type, void* value, const void* defaultValue) {
  if (name == nullptr || value == nullptr) return FALSE;
  // Names are compared without regard to case, for loading and saving alike.
  auto found = std::find_if(m_records.begin(), m_records.end(),
                            [&](const AfxPropRecord& r) { return strcasecmp(r.name.c_str(), name) == 0; });
  if (m_bLoading) {
    platform::Variant v;
    const bool have = found != m_records.end();
    // Works on a copy, so the conversion below leaves the stored record as it was.
    if (have) v = found->value;
    const VARTYPE want = type == VT_LPSTR ? static_cast<VARTYPE>(VT_BSTR) : type;
    // A stored value of another type is converted if possible: the text "12" requested as VT_I4
    // loads as 12. A missing record and a failed conversion are treated alike.
    if (!have || FAILED(v.ChangeType(want))) {
      // Without a default the caller's variable keeps its value.
      if (defaultValue == nullptr) return FALSE;
      switch (type) {
        case VT_I2:
          *static_cast<short*>(value) = *static_cast<const short*>(defaultValue);
          break;
        case VT_I4:
          *static_cast<LONG*>(value) = *static_cast<const LONG*>(defaultValue);
          break;
        case VT_UI4:
          *static_cast<ULONG*>(value) = *static_cast<const ULONG*>(defaultValue);
          break;
        case VT_R4:
          *static_cast<float*>(value) = *static_cast<const float*>(defaultValue);
          break;
        case VT_R8:
          *static_cast<double*>(value) = *static_cast<const double*>(defaultValue);
          break;
        case VT_BOOL:
          *static_cast<BOOL*>(value) = *static_cast<const BOOL*>(defaultValue);
          break;
        case VT_UI1:
          *static_cast<BYTE*>(value) = *static_cast<const BYTE*>(defaultValue);
          break;
        case VT_BSTR:
        case VT_LPSTR:
          *static_cast<std::string*>(value) = *static_cast<const std::string*>(defaultValue);
          break;
        default:
          break;
      }
      // FALSE although the default was filled in, so the caller can tell a default from a stored
      // value.
      return FALSE;
    }
    switch (type) {
      case VT_I2:
        *static_cast<short*>(value) = v.iVal;
        break;
      case VT_I4:
        *static_cast<LONG*>(value) = v.lVal;
        break;
      case VT_UI4:
        *static_cast<ULONG*>(value) = v.ulVal;
        break;
      case VT_R4:
        *static_cast<float*>(value) = v.fltVal;
        break;
      case VT_R8:
        *static_cast<double*>(value) = v.dblVal;
        break;
      case VT_BOOL:
        *static_cast<BOOL*>(value) = v.boolVal != VARIANT_FALSE;
        break;
      case VT_UI1:
        *static_cast<BYTE*>(value) = v.bVal;
        break;
      case VT_BSTR:
      case VT_LPSTR:
        *static_cast<std::string*>(value) = v.ToUtf8();
        break;
      // The conversion may succeed for a type that has no case here; the variable is then left
      // untouched.
      default:
        return FALSE;
    }
    return TRUE;
  }
  platform::Variant v;
  switch (type) {
    case VT_I2:
      v = platform::Variant(static_cast<int16_t>(*static_cast<short*>(value)));
      break;
    case VT_I4:
      v = platform::Variant(static_cast<int32_t>(*static_cast<LONG*>(value)));
      break;
    case VT_UI4:
      v = platform::Variant(static_cast<uint32_t>(*static_cast<ULONG*>(value)));
      break;
    case VT_R4:
      v = platform::Variant(*static_cast<float*>(value));
      break;
    case VT_R8:
      v = platform::Variant(*static_cast<double*>(value));
      break;
    case VT_BOOL:
      // BOOL is reduced to a bool first, so any nonzero value is saved as true.
      v = platform::Variant(*static_cast<BOOL*>(value) != FALSE);
      break;
    case VT_UI1:
      v = platform::Variant(static_cast<uint8_t>(*static_cast<BYTE*>(value)));
      break;
    case VT_BSTR:
    case VT_LPSTR:
      v = platform::Variant(*static_cast<std::string*>(value));
      break;
    default:
      return FALSE;
  }
  // Saving a name again replaces the value in place, so the record keeps its position and its
  // first spelling, and each name has one record.
  if (found != m_records.end())
    found->value = std::move(v);
  else
    m_records.push_back({name, std::move(v)});
  return TRUE;
}

// This and the PX functions below pair a C++ type with its VT_ tag, which keeps the casts in
// ExchangeProp correct. The default is passed by address, which is valid for the length of the
// call. px must not be null.
BOOL PX_Short(CPropExchange* px, const char* name, short& value, short defaultValue) {
  return px->ExchangeProp(name, VT_I2, &value, &defaultValue);
}
BOOL PX_Long(CPropExchange* px, const char* name, LONG& value, LONG defaultValue) {
  return px->ExchangeProp(name, VT_I4, &value, &defaultValue);
}
BOOL PX_ULong(CPropExchange* px, const char* name, ULONG& value, ULONG defaultValue) {
  return px->ExchangeProp(name, VT_UI4, &value, &defaultValue);
}
BOOL PX_Bool(CPropExchange* px, const char* name, BOOL& value, BOOL defaultValue) {
  return px->ExchangeProp(name, VT_BOOL, &value, &defaultValue);
}
BOOL PX_Double(CPropExchange* px, const char* name, double& value, double defaultValue) {
  return px->ExchangeProp(name, VT_R8, &value, &defaultValue);
}
BOOL PX_Float(CPropExchange* px, const char* name, float& value, float defaultValue) {
  return px->ExchangeProp(name, VT_R4, &value, &defaultValue);
}
BOOL PX_String(CPropExchange* px, const char* name, std::string& value, const std::string& defaultValue) {
  return px->ExchangeProp(name, VT_BSTR, &value, &defaultValue);
}
// A colour is stored as a plain unsigned 32-bit number with its high byte kept, so a system colour
// stays an index and is resolved later by OleTranslateColor.
BOOL PX_Color(CPropExchange* px, const char* name, OLE_COLOR& value, OLE_COLOR defaultValue) {
  return px->ExchangeProp(name, VT_UI4, &value, &defaultValue);
}

HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE, COLORREF* result) {
  COLORREF translated = colour & 0x00FFFFFFu;
  // The high byte tells the kind of colour. Kinds 0 to 2 keep their low 24 bits, so 0x02123456
  // gives 0x00123456; the palette parameter is not used.
  switch (colour >> 24) {
    case 0x00:
    case 0x01:
    case 0x02:
      break;
    case 0x80: {
      const int index = static_cast<int>(colour & 0xFFFFu);
      // A system colour has its index in the low word, and the byte above it must be 0. 0x80000005
      // asks for GetSysColor(5), while 0x80010005 and any index above 30 are refused.
      if (index > 30 || (colour & 0x00FF0000u)) return E_INVALIDARG;
      translated = GetSysColor(index);
      break;
    }
    default:
      return E_INVALIDARG;
  }
  // A null result lets a caller merely test whether a colour is valid. On failure the result is
  // not written.
  if (result) *result = translated;
  return S_OK;
}

namespace platform {
namespace {
// 0 means that no override is set. There is one value for the whole program, not one for each
// thread.
char g_decimalOverride = 0;
}  // namespace

char UserDecimalSeparator() {
  if (g_decimalOverride) return g_decimalOverride;
  const lconv* conv = std::localeconv();
  // Takes the first char of the C locale's separator and falls back to a point if the locale gives
  // none.
  return conv && conv->decimal_point && conv->decimal_point[0] ? conv->decimal_point[0] : '.';
}

// The former override is remembered, so these objects can be nested as long as they end in reverse
// order. A separator of 0 switches back to the locale's character for the scope.
ScopedDecimalSeparator::ScopedDecimalSeparator(char separator) : m_previous(g_decimalOverride) {
  g_decimalOverride = separator;
}
ScopedDecimalSeparator::~ScopedDecimalSeparator() { g_decimalOverride = m_previous; }

}  // namespace platform
