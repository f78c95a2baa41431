// The client side of the framework's component contract: a wrapper over one interface I of a
// component (an interface that starts with the operations of IZEBComponent). It creates the
// component by ProgID, CLSID text or CLSID, or attaches to an object; forwards the component
// operations with 8-bit texts; raises CZEBException on every failure; and is itself the sink
// of the component's events. W is the derived wrapper class.
//
// The life of a component through its wrapper: Create (optionally advising the events), Init,
// any calls and command-sequence brackets, Cleanup, then Destroy or the destructor, which
// unadvise and release.
#pragma once

#include <string>

#include "framework/base/comext/AtlExtSimpleUnknown.h"
#include "framework/base/comext/ZEBWrapperSupport.h"
#include "interfaces/ZEBComponent.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Runtime.h"

namespace ZEBWrapper {

// Creates an object of the class named by a ProgID or, failing that, by a CLSID text; raises
// the framework exception with the look-up's HRESULT when the text names neither.
CLSID ClassFromText(const char* progIdOrClsid);

// Calls component->Init with the two setup sources built from texts and objects: a text gives a
// VT_BSTR variant, else an object a VT_UNKNOWN | VT_BYREF variant whose pointer field holds the
// object itself (no reference taken), else the source is empty. Returns the HRESULT of Init;
// raises E_OUTOFMEMORY when a text cannot be allocated.
HRESULT InitComponent(IZEBComponent* component, const char* source1, const char* source2, IUnknown* object1,
                      IUnknown* object2, IUnknown* host);

// Connects sink to object's point for _IZEBComponentEvents; raises on failure.
DWORD AdviseComponentEvents(IUnknown* object, IUnknown* sink);

}  // namespace ZEBWrapper

template <class W, class I>
class CZEBComponentWrapper : public AtlExt::CSimpleIUnknownImpl<_IZEBComponentEvents> {
 public:
  CZEBComponentWrapper() = default;
  // A copy holds its own reference on the component. It does not take over the connection:
  // the component calls the sink of the original, and only the original may end it.
  CZEBComponentWrapper(const CZEBComponentWrapper& other) : m_pI(other.m_pI) {
    if (m_pI) m_pI->AddRef();
  }
  CZEBComponentWrapper& operator=(const CZEBComponentWrapper& other) {
    if (this != &other && m_pI != other.m_pI) {
      I* held = other.m_pI;
      if (held) held->AddRef();
      Destroy();
      m_pI = held;
    }
    return *this;
  }
  virtual ~CZEBComponentWrapper() { Destroy(); }

  // ---- events of the component; derived wrappers override what they want to hear ----
  HRESULT OnInit() override { return S_OK; }
  HRESULT OnCleanup() override { return S_OK; }
  HRESULT OnBeginCmdSequence() override { return S_OK; }
  HRESULT OnEndCmdSequence() override { return S_OK; }
  HRESULT OnTestZEBComponent() override { return S_OK; }

  // ---- creation and attachment ----
  // By ProgID, else by CLSID text.
  void Create(const char* progIdOrClsid, int advise) { Create(ZEBWrapper::ClassFromText(progIdOrClsid), advise); }
  void Create(const GUID& clsid, int advise) {
    Destroy();
    I* created = nullptr;
    ZEBWrapper::Check(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<I>(), reinterpret_cast<void**>(&created)));
    m_pI = created;
    Attached(advise);
  }
  // Attaches to object; the pointer already held is neither released nor asked again.
  void Create(IUnknown* object, int advise) {
    if (!object) ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
    if (object != static_cast<IUnknown*>(m_pI)) {
      Destroy();
      I* queried = nullptr;
      ZEBWrapper::Check(object->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(&queried)));
      m_pI = queried;
    }
    Attached(advise);
  }
  // Unadvises and releases; the wrapper is empty afterwards.
  void Destroy() {
    OnDestroy();
    UnadviseEvents();
    if (I* held = m_pI) {
      m_pI = nullptr;
      held->Release();
    }
  }

  int IsValid() const { return m_pI != nullptr; }
  explicit operator int() const { return IsValid(); }
  I* GetUnknown() const { return m_pI; }
  operator I*() const { return m_pI; }
  // For a call that deposits a new interface into the wrapper: empties it first. Neither
  // OnCreate nor an advise follow.
  I** operator&() {
    Destroy();
    return &m_pI;
  }
  explicit operator I**() { return operator&(); }

  // ---- events ----
  // Connects the wrapper to the component's events unless it is connected already.
  virtual void AdviseEvents() {
    if (m_dwCookie != 0) return;
    m_dwCookie = ZEBWrapper::AdviseComponentEvents(ZEBWrapper::Held(m_pI), static_cast<_IZEBComponentEvents*>(this));
  }
  virtual void UnadviseEvents() {
    if (m_dwCookie == 0) return;
    DWORD cookie = m_dwCookie;
    m_dwCookie = 0;
    if (m_pI) platform::Unadvise(m_pI, platform::IidOf<_IZEBComponentEvents>(), &cookie);
  }

  // ---- the component operations ----
  // The name, and the description when asked for; a null text leaves the string unchanged.
  void GetName(std::string& name, std::string* description = nullptr) {
    platform::Bstr nameText, descriptionText;
    ZEBWrapper::Check(Component()->GetName(description ? &descriptionText : nullptr, &nameText));
    ZEBWrapper::AssignIfNotNull(nameText, name);
    if (description) ZEBWrapper::AssignIfNotNull(descriptionText, *description);
  }
  void GetVersion(std::string& text, IZEBVersionInfo** info) {
    platform::Bstr versionText;
    ZEBWrapper::Check(Component()->GetVersion(info, &versionText));
    ZEBWrapper::AssignIfNotNull(versionText, text);
  }
  void ShowAbout(HWND parent) { ZEBWrapper::Check(Component()->ShowAbout(parent)); }
  void SetLogLevel(ULONG level, IZEBLogSink* sink) { ZEBWrapper::Check(Component()->SetLogLevel(level, sink)); }
  void SetErrorInfoSink(IZEBErrorInfoSink* sink) { ZEBWrapper::Check(Component()->SetErrorInfoSink(sink)); }
  int ShowSetup(HWND parent) {
    LONG result = 0;
    ZEBWrapper::Check(Component()->ShowSetup(parent, &result));
    return result;
  }
  // 1 when the component answered S_OK, 0 for another success code.
  int QueryCapabilities(ULONG count, ULONG* ids, ULONG* values) {
    return ZEBWrapper::Check(Component()->QueryCapabilities(count, ids, values)) == S_OK;
  }
  int QueryCapability(ULONG id, ULONG& value) { return QueryCapabilities(1, &id, &value); }
  // Each setup source is the text when not null, else the object when not null, else empty.
  int Init(const char* source1, const char* source2, IUnknown* object1, IUnknown* object2, IUnknown* host) {
    return ZEBWrapper::Check(ZEBWrapper::InitComponent(Component(), source1, source2, object1, object2, host)) == S_OK;
  }
  void Cleanup() { ZEBWrapper::Check(Component()->Cleanup()); }
  int IsInitialized() { return ZEBWrapper::Check(Component()->IsInitialized()) == S_OK; }
  void RestoreSettings() { ZEBWrapper::Check(Component()->RestoreSettings()); }
  void StoreSettings() { ZEBWrapper::Check(Component()->StoreSettings()); }
  void BeginCmdSequence() { ZEBWrapper::Check(Component()->BeginCmdSequence()); }
  void EndCmdSequence() { ZEBWrapper::Check(Component()->EndCmdSequence()); }
  void ShowDiagSetup(HWND parent) { ZEBWrapper::Check(Component()->ShowDiagSetup(parent)); }
  void Test_IZEBComponent() { ZEBWrapper::Check(Component()->Test_IZEBComponent()); }

 protected:
  // Called after every successful creation or attachment: a derived wrapper fetches further
  // interfaces of the object here.
  virtual void OnCreate() {}
  // Called first in Destroy: a derived wrapper releases its further interfaces here.
  virtual void OnDestroy() {}

  I* Component() const { return ZEBWrapper::Held(m_pI); }

  I* m_pI = nullptr;
  DWORD m_dwCookie = 0;  // 0 while the events are not advised

 private:
  void Attached(int advise) {
    if (advise) AdviseEvents();
    OnCreate();
  }
};
