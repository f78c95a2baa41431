/*
 * Forwards plain C++ calls to a COM trigger configuration object and turns failing HRESULTs into
 * framework exceptions. Create or Attach puts a DIZEBPravCfg reference in m_pDispatch; the other
 * three interfaces are queried from it when a member first needs them and are then kept until
 * Destroy. A forwarding member fetches its interface through Cfg, Family, LogSource or Dispatch,
 * which raise when it is missing, and passes the answer through PravChecked. Out words, strings
 * and VARIANT_BOOLs are then reshaped into return values. The dispatch table serves callers by
 * name or id, while the wrapper itself calls the interface methods directly.
 */
#include "targintf/common/ZircelPravCfgWrapper.h"

#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBWrapperSupport.h"
#include "platform/com/Bstr.h"
#include "platform/com/Runtime.h"

using ZEBWrapper::CInBstr;

// The names and ids here are what late-bound callers see, so they must stay stable even where the
// C++ method is called differently: "IsTargetFeatureSet", id 14, runs DispatchQuery14. Ids 10, 13
// and 18 have no entry.
KRV_DISPATCH_TABLE(DIZEBPravCfg) {
  using D = DIZEBPravCfg;
  // A function-local static is built on the first request and then shared, so the returned
  // reference stays valid after the call.
  static const platform::DispatchTable table{platform::DispMethod("SetDefaults", 7, &D::DispSetDefaults),
                                             platform::DispMethod("LoadFromFile", 8, &D::LoadFromFile),
                                             platform::DispMethod("SaveToFile", 9, &D::SaveToFile),
                                             platform::DispMethod("Clone", 11, &D::Clone),
                                             platform::DispGet("Text", 12, &D::DispatchGetText),
                                             platform::DispMethod("IsTargetFeatureSet", 14, &D::DispatchQuery14),
                                             platform::DispMethod("Apply", 15, &D::Apply),
                                             platform::DispMethod("GetValue", 16, &D::GetValue),
                                             platform::DispMethod("SetValue", 17, &D::SetValue),
                                             platform::DispMethod("GetValueCount", 19, &D::GetValueCount),
                                             platform::DispMethod("GetValueName", 20, &D::GetValueName)};
  return table;
}

namespace {

// A negative HRESULT as the framework exception; success codes come back.
HRESULT PravChecked(HRESULT hr) {
  if (FAILED(hr)) ThrowZEBException(hr, nullptr, nullptr);
  return hr;
}

template <class I>
I* PravNeeded(I* pointer) {
  // Turns a missing interface into an exception before the caller can dereference null.
  if (!pointer) ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
  return pointer;
}

// Fills cache at most once. A failed query leaves it null, so the next use asks the object again
// instead of remembering the refusal.
template <class I>
void PravQuery(DIZEBPravCfg* dispatch, I*& cache) {
  if (!dispatch || cache) return;
  I* queried = nullptr;
  // The reference that QueryInterface adds passes to the cache and is given back by PravRelease in
  // Destroy.
  if (SUCCEEDED(dispatch->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(&queried)))) cache = queried;
}

// Takes the pointer by reference so that the member itself becomes null. Repeated calls, such as
// Destroy followed by the destructor, then release nothing twice.
template <class I>
void PravRelease(I*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

}  // namespace

// secondGeneration is tested first, so core16 counts only when it is FALSE: (TRUE, TRUE) and
// (FALSE, TRUE) pick the same ProgID.
BOOL CZircelPravCfgWrapper::Create(BOOL core16, BOOL secondGeneration) {
  const char* progId = secondGeneration ? "KRV.Zircel2PravCfg.4.5"
                       : core16         ? "KRV.Zircel16PravCfg.4.5"
                                        : "KRV.ZircelPravCfg.4.5";
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(platform::Bstr(progId).Get(), &clsid))) return FALSE;
  // Comes after the ProgID lookup so that an unknown name leaves the held object in place. From
  // here on a failed creation leaves the wrapper empty.
  Destroy();
  DIZEBPravCfg* created = nullptr;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<DIZEBPravCfg>(),
                                      reinterpret_cast<void**>(&created));
  if (FAILED(hr)) return FALSE;
  m_pDispatch = created;
  // A success code other than S_OK keeps the new object yet answers FALSE, so IsValid can be TRUE
  // after a FALSE here.
  return hr == S_OK;
}

BOOL CZircelPravCfgWrapper::Attach(IUnknown* object) {
  if (!object) return FALSE;
  object->AddRef();  // the object may be the one held
  // Without the extra reference taken above, this could release the last one and destroy object
  // before it is queried.
  Destroy();
  DIZEBPravCfg* queried = nullptr;
  const HRESULT hr = object->QueryInterface(platform::IidOf<DIZEBPravCfg>(), reinterpret_cast<void**>(&queried));
  // Gives back only the temporary reference; the one from a successful query stays with the
  // wrapper.
  object->Release();
  if (FAILED(hr)) return FALSE;
  m_pDispatch = queried;
  return hr == S_OK;
}

void CZircelPravCfgWrapper::Destroy() {
  PravRelease(m_pDispatch);
  PravRelease(m_pCfg);
  PravRelease(m_pFamily);
  PravRelease(m_pLogSource);
}

// The two queries are independent: a missing family interface does not keep Cfg from working, and
// the other way round.
void CZircelPravCfgWrapper::QueryCfgInterfaces() {
  PravQuery(m_pDispatch, m_pCfg);
  PravQuery(m_pDispatch, m_pFamily);
}

void CZircelPravCfgWrapper::QueryLogSource() { PravQuery(m_pDispatch, m_pLogSource); }

// The returned pointer is borrowed. The wrapper keeps the reference, so callers must not release
// it or use it after Destroy, Create or Attach.
IZEBPravCfg* CZircelPravCfgWrapper::Cfg() {
  QueryCfgInterfaces();
  return PravNeeded(m_pCfg);
}

IZircelPravCfg* CZircelPravCfgWrapper::Family() {
  QueryCfgInterfaces();
  return PravNeeded(m_pFamily);
}

IZEBLogSource* CZircelPravCfgWrapper::LogSource() {
  QueryLogSource();
  return PravNeeded(m_pLogSource);
}

// Nothing is queried here, because m_pDispatch is set by Create and Attach alone; null means that
// no object is held.
DIZEBPravCfg* CZircelPravCfgWrapper::Dispatch() { return PravNeeded(m_pDispatch); }

// ---------------------------------------------------------------- IZEBPravCfg

HRESULT CZircelPravCfgWrapper::SetDefaults() { return PravChecked(Cfg()->SetDefaults()); }

HRESULT CZircelPravCfgWrapper::Load(DIZEBStorage* storage) { return PravChecked(Cfg()->Load(storage)); }

void CZircelPravCfgWrapper::Save(DIZEBStorage* storage) { PravChecked(Cfg()->Save(storage)); }

DWORD CZircelPravCfgWrapper::ShowDialog(HWND parent) {
  IZEBPravCfg* cfg = Cfg();
  // Starts at 0 so that a successful call that stores nothing still gives a defined result.
  ULONG confirmed = 0;
  PravChecked(cfg->ShowDialog(parent, &confirmed));
  return confirmed;
}

// Failure arrives as an exception and not as a special handle value. S_OK and S_FALSE both return
// the handle that the object stored.
DWORD CZircelPravCfgWrapper::SetCodeBreakpoint(DWORD address) {
  IZEBPravCfg* cfg = Cfg();
  ULONG handle = 0;
  PravChecked(cfg->SetCodeBreakpoint(address, &handle));
  return handle;
}

void CZircelPravCfgWrapper::PravCfgOp8(DWORD value) { PravChecked(Cfg()->PravCfgOp8(value)); }

// Three outcomes: S_OK gives TRUE, S_FALSE gives FALSE, and a failing HRESULT raises.
BOOL CZircelPravCfgWrapper::PravCfgOp9(DWORD value) { return PravChecked(Cfg()->PravCfgOp9(value)) == S_OK; }

DWORD CZircelPravCfgWrapper::SetDataBreakpoint(DWORD address, DWORD address2, DWORD access) {
  IZEBPravCfg* cfg = Cfg();
  ULONG handle = 0;
  PravChecked(cfg->SetDataBreakpoint(address, address2, access, &handle));
  return handle;
}

void CZircelPravCfgWrapper::PravCfgOp11(DWORD value) { PravChecked(Cfg()->PravCfgOp11(value)); }

BOOL CZircelPravCfgWrapper::PravCfgOp12(DWORD value) { return PravChecked(Cfg()->PravCfgOp12(value)) == S_OK; }

DWORD CZircelPravCfgWrapper::SetTtfTrigger(DWORD address, DWORD eventMask) {
  IZEBPravCfg* cfg = Cfg();
  ULONG handle = 0;
  PravChecked(cfg->SetTtfTrigger(address, eventMask, &handle));
  return handle;
}

void CZircelPravCfgWrapper::PravCfgOp14(DWORD value) { PravChecked(Cfg()->PravCfgOp14(value)); }

// ---------------------------------------------------------------- IZircelPravCfg

namespace {

// An out word of a family member.
template <class F>
DWORD PravWord(IZircelPravCfg* family, F&& call) {
  // Family() is evaluated as an argument before this body runs, so a missing interface has already
  // raised and family is not null.
  ULONG value = 0;
  PravChecked(call(family, &value));
  return value;
}

}  // namespace

void CZircelPravCfgWrapper::Init(const char* name, IUnknown* serviceProvider, IUnknown* owner, DIZEBStorage* storage) {
  IZircelPravCfg* family = Family();
  // The converted string is a temporary that lives until the end of this statement, so it is valid
  // only during the call.
  PravChecked(family->Init(CInBstr(name), serviceProvider, owner, storage));
}

HRESULT CZircelPravCfgWrapper::ReleaseTarget() { return PravChecked(Family()->ReleaseTarget()); }

HRESULT CZircelPravCfgWrapper::SetRegsBaseAddr(DWORD address) {
  return PravChecked(Family()->SetRegsBaseAddr(address));
}

DWORD CZircelPravCfgWrapper::PrepareTriggerSetup() {
  return PravWord(Family(), [](IZircelPravCfg* f, ULONG* v) { return f->PrepareTriggerSetup(v); });
}

DWORD CZircelPravCfgWrapper::IsTriggerImagePending() {
  return PravWord(Family(), [](IZircelPravCfg* f, ULONG* v) { return f->IsTriggerImagePending(v); });
}

// The caller's buffer goes straight to the object with no size, so it must be large enough for the
// whole image of that generation.
void CZircelPravCfgWrapper::GetTriggerImage(DWORD* image) { PravChecked(Family()->GetTriggerImage(image)); }

DWORD CZircelPravCfgWrapper::GetCfgState() {
  return PravWord(Family(), [](IZircelPravCfg* f, ULONG* v) { return f->GetCfgState(v); });
}

DWORD CZircelPravCfgWrapper::GetNumCodeTriggers() {
  return PravWord(Family(), [](IZircelPravCfg* f, ULONG* v) { return f->GetNumCodeTriggers(v); });
}

DWORD CZircelPravCfgWrapper::SetTraceTriggerAddr(DWORD unit, DWORD index, DWORD enable, DWORD address) {
  // Capturing by reference is fine because PravWord runs the lambda before it returns.
  return PravWord(Family(),
                  [&](IZircelPravCfg* f, ULONG* v) { return f->SetTraceTriggerAddr(unit, index, enable, address, v); });
}

DWORD CZircelPravCfgWrapper::GetFreeTriggerCount() {
  return PravWord(Family(), [](IZircelPravCfg* f, ULONG* v) { return f->GetFreeTriggerCount(v); });
}

DWORD CZircelPravCfgWrapper::CanSetBreakpoint() {
  return PravWord(Family(), [](IZircelPravCfg* f, ULONG* v) { return f->CanSetBreakpoint(v); });
}

DWORD CZircelPravCfgWrapper::GetCfgFlag15() {
  return PravWord(Family(), [](IZircelPravCfg* f, ULONG* v) { return f->GetCfgFlag15(v); });
}

void CZircelPravCfgWrapper::CfgOp16(ULONG_PTR value) { PravChecked(Family()->CfgOp16(value)); }

void CZircelPravCfgWrapper::SetReserveMode(DWORD mode) { PravChecked(Family()->SetReserveMode(mode)); }

DWORD CZircelPravCfgWrapper::GetReservedTriggerMask() {
  return PravWord(Family(), [](IZircelPravCfg* f, ULONG* v) { return f->GetReservedTriggerMask(v); });
}

BOOL CZircelPravCfgWrapper::SetReserveModeByName(const char* name) {
  IZircelPravCfg* family = Family();
  return PravChecked(family->SetReserveModeByName(CInBstr(name))) == S_OK;
}

HRESULT CZircelPravCfgWrapper::SetEventMask(DWORD mask) { return PravChecked(Family()->SetEventMask(mask)); }

DWORD CZircelPravCfgWrapper::GetEventMask() {
  return PravWord(Family(), [](IZircelPravCfg* f, ULONG* v) { return f->GetEventMask(v); });
}

HRESULT CZircelPravCfgWrapper::SetActiveEventMask(DWORD mask) {
  return PravChecked(Family()->SetActiveEventMask(mask));
}

DWORD CZircelPravCfgWrapper::GetActiveEventMask() {
  return PravWord(Family(), [](IZircelPravCfg* f, ULONG* v) { return f->GetActiveEventMask(v); });
}

DWORD CZircelPravCfgWrapper::GetCfgFlag24() {
  return PravWord(Family(), [](IZircelPravCfg* f, ULONG* v) { return f->GetCfgFlag24(v); });
}

void CZircelPravCfgWrapper::GetTriggerImage2(DWORD* image) { PravChecked(Family()->GetTriggerImage2(image)); }

void CZircelPravCfgWrapper::SetCoreName(const char* name) {
  IZircelPravCfg* family = Family();
  PravChecked(family->SetCoreName(CInBstr(name)));
}

// ---------------------------------------------------------------- IZEBLogSource

HRESULT CZircelPravCfgWrapper::SetLogSink(IZEBLogSink* sink) { return PravChecked(LogSource()->SetLogSink(sink)); }

void CZircelPravCfgWrapper::SetLogLevel(LONG level) { PravChecked(LogSource()->SetLogLevel(level)); }

// ---------------------------------------------------------------- DIZEBPravCfg

void CZircelPravCfgWrapper::DispatchOp10(IUnknown* object) {
  DIZEBPravCfg* dispatch = Dispatch();
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_UNKNOWN;
  value.punkVal = object;  // borrowed for the call
  // No VariantClear follows: it would release a reference on object that was never added here.
  PravChecked(dispatch->DispatchOp10(value));
}

// By the COM rule for out pointers, the caller owns the reference returned in copy and must
// release it.
void CZircelPravCfgWrapper::Clone(IDispatch** copy) { PravChecked(Dispatch()->Clone(copy)); }

std::string CZircelPravCfgWrapper::DispatchGetText() {
  DIZEBPravCfg* dispatch = Dispatch();
  platform::Bstr text;  // freed also when the call raises
  PravChecked(dispatch->DispatchGetText(&text));
  // A null BSTR stands for an empty string, so it is mapped to one before any conversion.
  return text.Get() ? text.Utf8() : std::string();
}

BOOL CZircelPravCfgWrapper::DispatchQuery13(const char* name) {
  DIZEBPravCfg* dispatch = Dispatch();
  VARIANT_BOOL answer = VARIANT_FALSE;
  PravChecked(dispatch->DispatchQuery13(CInBstr(name), &answer));
  // VARIANT_TRUE is -1, and the comparison is strict: an object that answers 1 counts as FALSE.
  return answer == VARIANT_TRUE;
}

BOOL CZircelPravCfgWrapper::DispatchQuery14() {
  DIZEBPravCfg* dispatch = Dispatch();
  VARIANT_BOOL answer = VARIANT_FALSE;
  PravChecked(dispatch->DispatchQuery14(&answer));
  return answer == VARIANT_TRUE;
}

// The result comes from the flag alone. An S_FALSE from the call is not a refusal as long as the
// flag says VARIANT_TRUE.
BOOL CZircelPravCfgWrapper::Apply() {
  DIZEBPravCfg* dispatch = Dispatch();
  VARIANT_BOOL applied = VARIANT_FALSE;
  PravChecked(dispatch->Apply(&applied));
  return applied == VARIANT_TRUE;
}
