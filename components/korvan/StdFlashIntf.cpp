/*
 * Carries out the flash interface's operations on a target interface component held through COM,
 * and turns its HRESULTs into the answers or exceptions callers get. The wrapper owns one
 * reference to the component, references to the parts queried from it, and three helper objects
 * that the component calls back. Creating a target runs attach, an optional advise and the attach
 * hook; Init and Connect are separate calls after that. The forwards reach the component through
 * accessors that throw while the pointer is null. The checksum flags are refreshed on connecting
 * and on taking over a core object.
 */
#include "components/korvan/StdFlashIntf.h"

#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBWrapperSupport.h"
#include "interfaces/ZEBMemoryMap.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Variant.h"
#include "platform/core/Text.h"

#include <vector>

using ZEBWrapper::Check;

namespace {

// The reference count of the wrapper's helper objects: they live as long as the wrapper.
template <class I, ULONG kCount>
class CFixedObject : public I {
 public:
  virtual ~CFixedObject() = default;
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // No AddRef goes with the pointer handed out, because the count is fixed and the wrapper's
    // destructor deletes the object. The component must therefore not use it after the wrapper is
    // gone.
    if (iid == IID_IUnknown || iid == platform::IidOf<I>()) {
      *object = static_cast<I*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Neither call changes anything, so surplus Release calls can't destroy the object. With kCount
  // 1 the pair answers 1 and 0, with kCount 2 it answers 2 and 1.
  ULONG AddRef() override { return kCount; }
  ULONG Release() override { return kCount - 1; }
};

// The accessors rely on this not returning: they would go on to hand out a null pointer.
void Throw(HRESULT hr = E_UNEXPECTED) { ThrowZEBException(hr, nullptr, nullptr); }

template <class T>
void ReleaseHeld(T*& p) {
  if (p) {
    // The member is cleared before the Release, so a call that comes back into the wrapper
    // meanwhile finds null and not a pointer that is on its way out.
    T* held = p;
    p = nullptr;
    held->Release();
  }
}

}  // namespace

// The target interface events: the first tells that a target was attached, the second that it
// is released; the others are heard and ignored.
class CKorvanTargIntfWrapper::CEventSink : public CFixedObject<_IZEBTargIntfEvents, 1> {
 public:
  explicit CEventSink(CKorvanTargIntfWrapper& owner) : m_owner(owner) {}
  HRESULT OnConnected() override {
    // The handler is looked up at each event: one set after Advise is still heard, and after it is
    // cleared the event is simply accepted.
    if (m_owner.m_handler) m_owner.m_handler->OnTargetAttached();
    return S_OK;
  }
  HRESULT OnDisconnecting() override {
    if (m_owner.m_handler) m_owner.m_handler->OnTargetReleased();
    return S_OK;
  }
  HRESULT OnTargetStateChanged() override { return S_OK; }
  HRESULT OnTargetHalted() override { return S_OK; }
  HRESULT OnCommDevNotification() override { return S_OK; }
  HRESULT OnTargetReset() override { return S_OK; }

 private:
  CKorvanTargIntfWrapper& m_owner;
};

class CKorvanTargIntfWrapper::CComponentSink : public CFixedObject<_IZEBComponentEvents, 1> {
 public:
  HRESULT OnInit() override { return S_OK; }
  HRESULT OnCleanup() override { return S_OK; }
  HRESULT OnBeginCmdSequence() override { return S_OK; }
  HRESULT OnEndCmdSequence() override { return S_OK; }
  HRESULT OnTestZEBComponent() override { return S_OK; }
};

// The monitor extension's client: its reference count answers 2, it does nothing.
class CKorvanTargIntfWrapper::CMonExtClient : public CFixedObject<IZEBMonExtClient, 2> {};

// The cookies start at the not-connected value because Advise and Unadvise read them to decide
// whether a connection exists. The event sink only stores the reference to the wrapper here, so
// passing it during construction does no harm.
CKorvanTargIntfWrapper::CKorvanTargIntfWrapper()
    : m_eventSink(new CEventSink(*this)),
      m_componentSink(new CComponentSink()),
      m_client(new CMonExtClient()),
      m_eventCookie(platform::kCookieNotConnected),
      m_componentCookie(platform::kCookieNotConnected) {}

CKorvanTargIntfWrapper::~CKorvanTargIntfWrapper() {
  try {
    // This comes before the deletes, since the component may hold pointers to the sinks and the
    // client until they are unadvised and unregistered. A framework exception is caught because
    // one that leaves a destructor ends the program.
    Release();
  } catch (const CZEBException&) {
  }
  delete m_eventSink;
  delete m_componentSink;
  delete m_client;
}

// The pointer is borrowed, without a reference of its own, and lasts only until the next Attach or
// Release.
IZEBTargIntf* CKorvanTargIntfWrapper::Required() const {
  if (!m_targIntf) Throw();
  return m_targIntf;
}

IZEBHandleMemoryFilter* CKorvanTargIntfWrapper::Filter() const {
  if (!m_filter) Throw();
  return m_filter;
}

IZEBHandleMonExt2* CKorvanTargIntfWrapper::MonExt() const {
  if (!m_monExt) Throw();
  return m_monExt;
}

IZEBOstrelxTargIntf* CKorvanTargIntfWrapper::Primary() const {
  platform::ComPtr<IZEBOstrelxTargIntf> primary;
  if (FAILED(Required()->QueryInterface(platform::IidOf<IZEBOstrelxTargIntf>(), reinterpret_cast<void**>(&primary))) ||
      !primary)
    Throw();
  // The object holds the interface as long as the wrapper holds the target interface.
  return primary.Get();
}

void CKorvanTargIntfWrapper::Attach(IUnknown* object) {
  // The old interface goes before the argument is checked, so a null object both drops what was
  // held and throws.
  Release();
  if (!object) Throw(E_POINTER);
  Check(object->QueryInterface(platform::IidOf<IZEBTargIntf>(), reinterpret_cast<void**>(&m_targIntf)));
}

// Unlike AttachHook, this registers no client: m_clientRegistered stays false, and a later detach
// won't unregister one. Failed queries don't throw; a missing part shows only in the answer, and a
// missing arbitration interface doesn't count.
bool CKorvanTargIntfWrapper::TakeParts(IUnknown* targetInterface) {
  DetachHook();
  if (!targetInterface) return false;
  targetInterface->QueryInterface(platform::IidOf<IZEBHandleMonExt2>(), reinterpret_cast<void**>(&m_monExt));
  targetInterface->QueryInterface(platform::IidOf<IZEBHandleMemoryFilter>(), reinterpret_cast<void**>(&m_filter));
  targetInterface->QueryInterface(platform::IidOf<IZEBDebugArbitration>(), reinterpret_cast<void**>(&m_arbitration));
  return m_monExt && m_filter;
}

void CKorvanTargIntfWrapper::AttachHook() {
  IZEBTargIntf* held = Required();
  Check(held->QueryInterface(platform::IidOf<IZEBHandleMemoryFilter>(), reinterpret_cast<void**>(&m_filter)));
  Check(held->QueryInterface(platform::IidOf<IZEBHandleMonExt2>(), reinterpret_cast<void**>(&m_monExt)));
  Check(m_monExt->SetMonExtClient(m_client));
  // Set only once the registration has succeeded, so that DetachHook never unregisters a client
  // the component refused.
  m_clientRegistered = true;
  ReleaseHeld(m_arbitration);
  // The result isn't checked because this interface is optional. Without it ArbitrationNeeded and
  // LockArbitration answer FALSE and UnlockArbitration does nothing.
  held->QueryInterface(platform::IidOf<IZEBDebugArbitration>(), reinterpret_cast<void**>(&m_arbitration));
}

void CKorvanTargIntfWrapper::DetachHook() {
  ReleaseHeld(m_arbitration);
  // The client must be unregistered while the monitor extension is still held. A second detach
  // finds null pointers and a cleared flag, and does nothing.
  if (m_monExt && m_clientRegistered) m_monExt->ReleaseMonExtClient();
  m_clientRegistered = false;
  ReleaseHeld(m_monExt);
  ReleaseHeld(m_filter);
}

void CKorvanTargIntfWrapper::Advise() {
  IZEBTargIntf* held = Required();
  // A failed connection of the component events is let pass, as their sink does nothing with them.
  // The target events below must connect or this throws, since the handler learns of attach and
  // release only through them.
  if (m_componentCookie == platform::kCookieNotConnected)
    platform::Advise(held, m_componentSink, platform::IidOf<_IZEBComponentEvents>(), &m_componentCookie);
  if (m_eventCookie == platform::kCookieNotConnected)
    Check(platform::Advise(held, m_eventSink, platform::IidOf<_IZEBTargIntfEvents>(), &m_eventCookie));
}

void CKorvanTargIntfWrapper::Unadvise() {
  if (!m_targIntf) return;
  if (m_componentCookie != platform::kCookieNotConnected)
    platform::Unadvise(m_targIntf, platform::IidOf<_IZEBComponentEvents>(), &m_componentCookie);
  if (m_eventCookie != platform::kCookieNotConnected)
    platform::Unadvise(m_targIntf, platform::IidOf<_IZEBTargIntfEvents>(), &m_eventCookie);
}

void CKorvanTargIntfWrapper::Release() {
  // The order matters: Unadvise needs the component pointer and returns early without it, and the
  // component itself goes last, after its parts.
  Unadvise();
  DetachHook();
  ReleaseHeld(m_targIntf);
}

// ---- CStdFlashIntf ----

BOOL CStdFlashIntf::Attach(CoKorvan* owner) { return CFlashIntf::Attach(owner); }

BOOL CStdFlashIntf::Detach() {
  // Cleared first, so that events arriving while the base class detaches no longer reach the
  // handler.
  m_wrapper.SetEventHandler(nullptr);
  return CFlashIntf::Detach();
}

BOOL CStdFlashIntf::IsConnected() {
  LONG state = 0;
  Check(m_wrapper.Required()->GetConnectionState(nullptr, &state));
  // The state goes out as it came, so test it for nonzero and don't compare it with TRUE.
  return state;
}

BOOL CStdFlashIntf::GetTargetState(BYTE* state) {
  ULONG value = 0;
  // A failing test is answered with FALSE and not thrown, though a missing target interface still
  // throws. Only the low byte of the state is passed on: 0x102 would arrive as 0x02.
  if (m_wrapper.Required()->TestConnection(&value) != S_OK) return FALSE;
  if (state) *state = static_cast<BYTE>(value);
  return TRUE;
}

HRESULT CStdFlashIntf::GetTargetInterfaceRef(IUnknown** targetInterface) {
  if (!targetInterface) return E_POINTER;
  *targetInterface = m_wrapper.TargIntf();
  // Having no target is an ordinary answer here, not an exception. On S_OK the caller owns a
  // reference and must release it.
  if (!*targetInterface) return E_FAIL;
  (*targetInterface)->AddRef();
  return S_OK;
}

void CStdFlashIntf::AttachTargetInterface(IUnknown* targetInterface) {
  // No parts are taken on this path, so operations on memory filters and the monitor extension
  // throw until AttachHook or TakeParts has run.
  m_wrapper.Attach(targetInterface);
  m_wrapper.Advise();
}

// The host's core object hands out the object that carries the core's target interface; the
// target interface and its parts are taken from it, replacing what was held.
BOOL CStdFlashIntf::AttachCoreObject(IUnknown* core) {
  platform::ComPtr<IZEBCoreTargIntfAccess> access;
  platform::ComPtr<IUnknown> object;
  if (!core || FAILED(core->QueryInterface(platform::IidOf<IZEBCoreTargIntfAccess>(), reinterpret_cast<void**>(&access))) ||
      !access || FAILED(access->GetTargIntfObject(&object)) || !object)
    return FALSE;
  platform::ComPtr<IZEBTargIntf> targIntf;
  if (FAILED(object->QueryInterface(platform::IidOf<IZEBTargIntf>(), reinterpret_cast<void**>(&targIntf))) || !targIntf)
    return FALSE;
  // Up to here a failure leaves the wrapper as it was. From here on the old interface is gone, and
  // FALSE means the new one is held without both required parts. The local pointer keeps the new
  // interface alive while Attach releases the old one.
  m_wrapper.Attach(targIntf.Get());
  if (!m_wrapper.TakeParts(object.Get())) return FALSE;
  try {
    RefreshChecksumCaps();
  } catch (const CZEBException&) {
  }
  return TRUE;
}

void CStdFlashIntf::CreateTargetInterface(REFCLSID clsid, BOOL advise) {
  platform::ComPtr<IZEBTargIntf> created;
  Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<IZEBTargIntf>(),
                                   reinterpret_cast<void**>(&created)));
  // The wrapper takes its own reference in Attach; the one from the creation ends with this
  // method.
  AttachTargetComponent(created.Get(), advise);
}

void CStdFlashIntf::AttachTargetComponent(IUnknown* component, BOOL advise) {
  if (!component) ThrowZEBException(E_POINTER, nullptr, nullptr);
  // A component already held isn't attached again: Attach releases first, which could drop the
  // last reference to the very object passed in.
  if (static_cast<IUnknown*>(m_wrapper.TargIntf()) != component) m_wrapper.Attach(component);
  if (advise) m_wrapper.Advise();
  m_wrapper.AttachHook();
}

void CStdFlashIntf::SetErrorInfoSink(IZEBErrorInfoSink* sink) { Check(m_wrapper.Required()->SetErrorInfoSink(sink)); }

void CStdFlashIntf::SetLogLevel(DWORD level, IZEBLogSink* sink) { Check(m_wrapper.Required()->SetLogLevel(level, sink)); }

// The core description is the binding's first setup source; the second is the server's workspace
// when it was given one, else empty; the host stays empty.
BOOL CStdFlashIntf::InitTarget(IUnknown* coreDescription, IUnknown* workspace) {
  // The VARIANTs only borrow the caller's pointers. No reference is added, so they must not be
  // cleared with VariantClear, which would release one too many.
  VARIANT setup1, setup2;
  VariantInit(&setup1);
  VariantInit(&setup2);
  if (coreDescription) {
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = coreDescription;
  }
  if (workspace) {
    setup2.vt = VT_UNKNOWN;
    setup2.punkVal = workspace;
  }
  return m_wrapper.Required()->Init(setup1, setup2, nullptr) == S_OK;
}

void CStdFlashIntf::CleanupTarget() { Check(m_wrapper.Required()->Cleanup()); }

void CStdFlashIntf::RefreshChecksumCaps() {
  // Both flags are cleared first and set only after both queries, so an exception from either
  // query leaves both off, even if the first capability was present.
  SetChecksumFlags(FALSE, FALSE);
  LONG value = 0;
  const BOOL checksum16 = QueryTargetValue(kCapChecksum16, &value) && value != 0;
  value = 0;
  const BOOL checksum32 = QueryTargetValue(kCapChecksum32, &value) && value != 0;
  SetChecksumFlags(checksum16, checksum32);
}

// Success is the HRESULT's; the answer is the state the target interface reports.
LONG CStdFlashIntf::Connect() {
  try {
    ULONG state = 0;
    const HRESULT hr = m_wrapper.Required()->Connect(1, &state);
    try {
      // Asked after every connect attempt that returns, even a failed one. An exception here
      // doesn't change the answer, which depends on hr and state alone.
      RefreshChecksumCaps();
    } catch (const CZEBException&) {
    }
    if (FAILED(hr)) return 0;
    // 0 is the failure answer, so a successful connect that reports state 0 answers 1, while state
    // 3 answers 3.
    return state ? static_cast<LONG>(state) : 1;
  } catch (const CZEBException&) {
    return 0;
  }
}

void CStdFlashIntf::Disconnect() {
  // Done first, so that it also happens when the disconnect throws.
  ClearChecksum16();
  Check(m_wrapper.Required()->Disconnect(0));
}

LONG CStdFlashIntf::GetConnectionState() {
  ULONG state = 0;
  platform::Bstr text;
  Check(m_wrapper.Primary()->GetTargetState(&text, &state));
  return static_cast<LONG>(state);
}

BOOL CStdFlashIntf::ShowTargetSetup(HWND parent) {
  LONG result = 0;
  platform::ComPtr<IZEBTargIntfSetupDlg> setup;
  if (SUCCEEDED(m_wrapper.Required()->QueryInterface(platform::IidOf<IZEBTargIntfSetupDlg>(),
                                                     reinterpret_cast<void**>(&setup))) &&
      setup) {
    // ShowSetup is the fallback for a missing dialog interface only. When the dialog interface
    // exists but fails, the failure throws.
    Check(setup->ShowSetupDlg(parent, 1, 1, &result));
  } else {
    Check(m_wrapper.Required()->ShowSetup(parent, &result));
  }
  return result;
}

BOOL CStdFlashIntf::WriteValue(DWORD access, ULONG address, ULONG value, DWORD flags) {
  // Check throws on a failure code, so FALSE here, as in the similar forwards below, means a
  // success code other than S_OK.
  return Check(m_wrapper.Required()->WriteMem(access, address, value, flags)) == S_OK;
}

BOOL CStdFlashIntf::ReadValue(DWORD access, ULONG address, ULONG* value) {
  return Check(m_wrapper.Required()->ReadMem(access, address, value)) == S_OK;
}

BOOL CStdFlashIntf::WriteMemory(DWORD access, ULONG address, ULONG length, const BYTE* data) {
  return Check(m_wrapper.Required()->WriteBlock(access, address, length, data, nullptr)) == S_OK;
}

// Only a whole read is a read: a partial one is remembered and fails, so that bytes never read
// are never taken for target data.
BOOL CStdFlashIntf::ReadMemory(DWORD access, ULONG address, ULONG length, BYTE* buffer, DWORD /*flags*/) {
  const HRESULT hr = Check(m_wrapper.Required()->ReadBlock(access, address, length, buffer, nullptr));
  // kPartialRead has its top bit clear, which makes it a success code that Check lets through;
  // only the comparison with S_OK turns it into FALSE. A read that throws leaves the mark of the
  // read before.
  m_wrapper.m_partialRead = hr == kPartialRead;
  return hr == S_OK;
}

BOOL CStdFlashIntf::Checksum(DWORD mode, ULONG address, ULONG length, ULONG* checksum) {
  return Check(m_wrapper.Primary()->CalcTargetCRC(mode, address, length, checksum)) == S_OK;
}

ULONG CStdFlashIntf::InstallMemoryFilter(ULONG level, ULONG count, const FlashMemRange* ranges, DWORD kind,
                                         DWORD flags, IZEBMemoryAccessFilter* handler) {
  // The ranges are copied into the component's own structure, and the table lives only for this
  // call. The id returned is the handle for naming and removing the filter; 0 means none was
  // installed.
  std::vector<tagZEBMemRange> table(count);
  for (ULONG i = 0; i < count; ++i) table[i] = {ranges[i].start, ranges[i].size};
  ULONG id = 0;
  if (Check(m_wrapper.Filter()->InstallFilter(level, count, table.data(), kind, flags, handler, &id)) != S_OK)
    return 0;
  return id;
}

void CStdFlashIntf::SetMemoryFilterName(ULONG handle, const char* name) {
  platform::Bstr text(name ? name : "");
  Check(m_wrapper.Filter()->SetFilterName(handle, text.Get()));
}

void CStdFlashIntf::RemoveMemoryFilter(ULONG handle) { Check(m_wrapper.Filter()->RemoveFilter(handle)); }

void CStdFlashIntf::BeginCmdSequence() { Check(m_wrapper.Required()->BeginCmdSequence()); }
void CStdFlashIntf::EndCmdSequence() { Check(m_wrapper.Required()->EndCmdSequence()); }

BOOL CStdFlashIntf::QueryTargetValue(ULONG id, LONG* value) {
  ULONG answer = 0;
  // The query is for a list of one identifier. On FALSE the caller's value stays untouched, so
  // callers set it beforehand; a null value just asks whether the target answers.
  if (Check(m_wrapper.Required()->QueryCapabilities(1, &id, &answer)) != S_OK) return FALSE;
  if (value) *value = static_cast<LONG>(answer);
  return TRUE;
}

void CStdFlashIntf::LoadMonitorExtension(ULONG address) { Check(m_wrapper.MonExt()->MonExtCommand(address)); }
void CStdFlashIntf::UnloadMonitorExtension() { Check(m_wrapper.MonExt()->MonExtCommandEnd()); }

BOOL CStdFlashIntf::ExecuteMonitorExtension(ULONG start, ULONG count, BYTE* buffer, ULONG timeout, DWORD flags) {
  return Check(m_wrapper.MonExt()->ExecMonExt(start, count, buffer, timeout, flags)) == S_OK;
}

BOOL CStdFlashIntf::ExchangeMonitorData(ULONG count, BYTE* buffer, ULONG timeout, ULONG* answered) {
  ULONG got = 0;
  const BOOL done = Check(m_wrapper.MonExt()->GetMonExtResult(count, buffer, timeout, &got)) == S_OK;
  // The count goes out even when the answer is FALSE, but not when Check throws.
  if (answered) *answered = got;
  return done;
}

void CStdFlashIntf::GetTargetVersion(std::string& text) {
  platform::Bstr version;
  Check(m_wrapper.Required()->GetTargetVersion(&version));
  text = platform::BstrToUtf8(version.Get());
}

BOOL CStdFlashIntf::ArbitrationNeeded() {
  IZEBDebugArbitration* arbitration = m_wrapper.Arbitration();
  if (!arbitration) return FALSE;
  LONG needed = 0;
  Check(arbitration->IsArbitrationNeeded(&needed));
  return needed ? TRUE : FALSE;
}

BOOL CStdFlashIntf::LockArbitration() {
  IZEBDebugArbitration* arbitration = m_wrapper.Arbitration();
  // Anything but S_OK counts as not locked, and nothing is thrown. A target without arbitration
  // answers FALSE too, so ask ArbitrationNeeded first to tell the two apart.
  return arbitration && arbitration->Lock(1) == S_OK;
}

void CStdFlashIntf::UnlockArbitration() {
  if (IZEBDebugArbitration* arbitration = m_wrapper.Arbitration()) arbitration->Lock(0);
}

BOOL CStdFlashIntf::GetComponentInfo(IUnknown** info) {
  platform::ComPtr<DIZEBTargIntf> automation;
  if (FAILED(m_wrapper.Required()->QueryInterface(platform::IidOf<DIZEBTargIntf>(), reinterpret_cast<void**>(&automation))) ||
      !automation)
    return FALSE;
  // Detach hands the reference to the caller. With a null info the smart pointer releases it, and
  // the call only tells whether the interface exists.
  if (info) *info = automation.Detach();
  return TRUE;
}

LONG CStdFlashIntf::QueryExtensionValue() {
  try {
    platform::ComPtr<IZEBFlashReadyQuery> ready;
    if (FAILED(m_wrapper.Required()->QueryInterface(platform::IidOf<IZEBFlashReadyQuery>(),
                                                    reinterpret_cast<void**>(&ready))) ||
        !ready)
      return 0;
    LONG value = 0;
    // 0 stands for not ready, a failed call, a missing interface or no target held; callers can't
    // tell these apart.
    return SUCCEEDED(ready->IsReadyForFlash(&value)) ? value : 0;
  } catch (const CZEBException&) {
    return 0;
  }
}

// The component information's "AbmModeDetected"; 0 when anything fails.
LONG CStdFlashIntf::IsAbmModeDetected() {
  try {
    platform::ComPtr<DIZEBTargIntf> automation;
    if (FAILED(m_wrapper.Required()->QueryInterface(platform::IidOf<DIZEBTargIntf>(),
                                                    reinterpret_cast<void**>(&automation))) ||
        !automation)
      return 0;
    platform::ComPtr<IUnknown> info;
    platform::ComPtr<IDispatch> dispatch;
    if (FAILED(automation->GetCompInfo(&info)) || !info ||
        FAILED(info->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
      return 0;
    platform::Bstr name("AbmModeDetected");
    LPOLESTR names[] = {name.Get()};
    DISPID id = 0;
    // The property is found by name at run time, so a component that doesn't know the name gives 0
    // and no error.
    if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return 0;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    platform::Variant value, number;
    // The conversion accepts any type that can become a LONG. A VT_BOOL true becomes -1, so test
    // the answer for nonzero, not for 1.
    if (FAILED(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr)) ||
        FAILED(VariantChangeType(&number, &value, 0, VT_I4)))
      return 0;
    return number.lVal;
  } catch (const CZEBException&) {
    return 0;
  }
}
