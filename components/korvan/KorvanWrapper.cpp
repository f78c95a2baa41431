/*
 * Gives C++ callers typed access to the flash server and to its dialog component, and turns the
 * server's events into window messages or virtual calls. CKorvanWrapper works with two interfaces
 * of one object: the direct one from Component() and the automation one, which OnCreate queries,
 * OnDestroy releases and Server() hands out. Its methods are grouped by how they report a failure,
 * so moving one to another group changes what its callers must handle. CKorvanUiWrapper holds a
 * single interface pointer; without one its calls do nothing and answer FALSE, 0 or null.
 */
#include "components/korvan/KorvanWrapper.h"

#include "components/korvan/KorvanWrapperRules.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "platform/com/Runtime.h"
#include "platform/win/Window.h"

using KorvanWrap::Check;
using KorvanWrap::Done;
using KorvanWrap::Found;
using KorvanWrap::Value;
using ZEBWrapper::CInBstr;
using ZEBWrapper::Held;
using platform::Variant;

// =============================================================================================
// CKorvanWrapper

const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CKorvanWrapper>) {
  // Maps each event's name and dispatch number to its handler. The table is a function static,
  // built on the first call and shared by all wrappers, so it may hold only member pointers and no
  // state of one object.
  static const platform::DispatchTable table{
      platform::DispMethod("TargetAttached", KorvanEventTargetAttached, &CKorvanWrapper::EventTargetAttached),
      platform::DispMethod("TargetReleased", KorvanEventTargetReleased, &CKorvanWrapper::EventTargetReleased),
      platform::DispMethod("ActionText", KorvanEventActionText, &CKorvanWrapper::EventActionText),
      platform::DispMethod("Progress", KorvanEventProgress, &CKorvanWrapper::EventProgress),
      platform::DispMethod("FlashModName", KorvanEventFlashMod, &CKorvanWrapper::EventFlashModName),
      platform::DispMethod("InfoText", KorvanEventInfoText, &CKorvanWrapper::EventInfoText)};
  return table;
}

// The sink base is told which event interface it stands for.
CKorvanWrapper::CKorvanWrapper() : CKorvanEventSink<CKorvanWrapper>(DIID__DZEBKorvanEvents) {}

// The base's destructor can no longer reach the overrides: the server's events end here.
CKorvanWrapper::~CKorvanWrapper() { Destroy(); }

void CKorvanWrapper::AdviseEvents() {
  // The base's events are advised first and, in UnadviseEvents, released last.
  CZEBComponentWrapper<CKorvanWrapper, IZEBKorvan>::AdviseEvents();
  if (m_bEventsAdvised) return;
  Check(AdviseSink(Component()));
  // Reached only when Check did not raise, so a failed advise leaves the flag clear and can be
  // tried again.
  m_bEventsAdvised = TRUE;
}

void CKorvanWrapper::UnadviseEvents() {
  if (m_bEventsAdvised) {
    // Cleared before the sink is released, so a nested or repeated call does not release it twice.
    m_bEventsAdvised = FALSE;
    UnadviseSink(m_pI);
  }
  CZEBComponentWrapper<CKorvanWrapper, IZEBKorvan>::UnadviseEvents();
}

void CKorvanWrapper::OnCreate() {
  // Drops the interface of an earlier object first. If the query below fails, the wrapper then
  // holds no pointer rather than an outdated one.
  ZEBWrapper::ReleaseAndClear(m_pKorvan);
  DIZEBKorvan* queried = nullptr;
  Check(Component()->QueryInterface(IID_DIZEBKorvan, reinterpret_cast<void**>(&queried)));
  // The member takes over the reference from QueryInterface and keeps it until OnDestroy.
  m_pKorvan = queried;
}

void CKorvanWrapper::OnDestroy() { ZEBWrapper::ReleaseAndClear(m_pKorvan); }

// For the methods that need a server. The safe getters use ServerIfAny and test for null instead.
DIZEBKorvan* CKorvanWrapper::Server() const { return Held(m_pKorvan); }

// TRUE means that a window is set, not that the message arrived. FALSE tells the event handler to
// call the override itself, on the thread that delivered the event. Each event thus takes one of
// the two ways, never both.
BOOL CKorvanWrapper::Post(UINT message, WPARAM wParam) {
  HWND window = m_hWnd;
  if (!window) return FALSE;
  PostMessage(window, message, wParam, 0);  // a failed post is ignored
  return TRUE;
}

HRESULT CKorvanWrapper::EventTargetAttached() {
  if (!Post(KorvanEventMessage::TargetAttached, 0)) OnTargetAttached();
  return S_OK;
}

HRESULT CKorvanWrapper::EventTargetReleased() {
  if (!Post(KorvanEventMessage::TargetReleased, 0)) OnTargetReleased();
  return S_OK;
}

// The posted messages carry no text, so it is kept in a member under the lock. A later event of
// the same kind overwrites it, so a window that falls behind finds the newest text, not one text
// per message. The returned copy lets the direct call to the override run without the lock.
std::string CKorvanWrapper::KeepText(std::string& kept, BSTR text) {
  std::string value = text ? platform::BstrToUtf8(text) : std::string();
  std::lock_guard<std::mutex> lock(m_textLock);
  kept = value;
  return value;
}

HRESULT CKorvanWrapper::EventActionText(BSTR text) {
  const std::string value = KeepText(m_strActionText, text);
  if (!Post(KorvanEventMessage::ActionText, 0)) OnActionText(value);
  return S_OK;
}

HRESULT CKorvanWrapper::EventProgress(LONG percent) {
  // The number fits into the message itself and needs no kept member. A negative value is
  // sign-extended by the cast and comes back unchanged when cast to LONG again.
  if (!Post(KorvanEventMessage::Progress, static_cast<WPARAM>(percent))) OnProgress(percent);
  return S_OK;
}

HRESULT CKorvanWrapper::EventFlashModName(BSTR text) {
  const std::string value = KeepText(m_strFlashModName, text);
  if (!Post(KorvanEventMessage::FlashModName, 0)) OnFlashModName(value);
  return S_OK;
}

HRESULT CKorvanWrapper::EventInfoText(BSTR text) {
  const std::string value = KeepText(m_strInfoText, text);
  if (!Post(KorvanEventMessage::InfoText, 0)) OnInfoText(value);
  return S_OK;
}

// ---- raise on failure ----

void CKorvanWrapper::NotImplemented(LONG argument) { Check(Server()->NotImplemented(argument)); }
void CKorvanWrapper::Init(const char* configFile) { Check(Server()->Init(CInBstr(configFile))); }

LONG CKorvanWrapper::ConnectTarget() {
  // Starts at 1, so a call that succeeds without writing the argument returns 1.
  LONG connected = 1;
  Check(Server()->ConnectTarget(&connected));
  return connected;
}

void CKorvanWrapper::DisconnectTarget() { Check(Server()->DisconnectTarget()); }
void CKorvanWrapper::SaveFileDefault(const char* fileName) { Check(Server()->SaveFileDefault(CInBstr(fileName))); }

BOOL CKorvanWrapper::AddFileSections(LONG selectedOnly) {
  VARIANT_BOOL added = VARIANT_FALSE;
  Check(Server()->AddFileSections(selectedOnly, &added));
  // Every nonzero answer counts as added.
  return added != VARIANT_FALSE;
}

LONG CKorvanWrapper::CalcFileSectionsCheckSum(LONG selectedOnly, LONG startValue) {
  LONG checksum = 0;
  Check(Server()->CalcFileSectionsCheckSum(selectedOnly, startValue, &checksum));
  return checksum;
}

void CKorvanWrapper::AddFileSection(ULONG start, ULONG size, CKorvanSectionWrapper* section) {
  IDispatch* object = nullptr;
  // Addresses and sizes travel as signed 32-bit values with their bits unchanged: 0x80000000 is
  // sent as -2147483648. Without a section wrapper no out pointer is passed, so there is no
  // returned object to look after.
  const HRESULT hr = Server()->AddFileSection(Variant(static_cast<int32_t>(start)), Variant(static_cast<int32_t>(size)),
                                              section ? &object : nullptr);
  // Comes before Check, because an exception raised there would otherwise leave the returned
  // object without an owner.
  if (section) KorvanWrap::AttachFound(*section, object);
  Check(hr);
}

void CKorvanWrapper::ReadFileSections(LONG ignoreMapping) { Check(Server()->ReadFileSections(ignoreMapping)); }
void CKorvanWrapper::RemoveLoadedSections(LONG selectedOnly) { Check(Server()->RemoveLoadedSections(selectedOnly)); }
void CKorvanWrapper::SetErrorInfoSink(IUnknown* sink) { Check(Server()->SetErrorInfoSink(sink)); }
void CKorvanWrapper::SetLogSink(IUnknown* sink, LONG level) { Check(Server()->SetLogSink(sink, level)); }

void CKorvanWrapper::OpenFile(const char* fileName, BOOL load, ULONG offset, BOOL negativeOffset) {
  // CKorvanProgFile::ParseOffset sets its negative flag only for a double, so a negative offset
  // has to be sent as one: 0x1000 goes out as -4096.0 and is read back as 0x1000 with the flag
  // set. A positive offset goes as a 32-bit integer whose bits are read unsigned, so 0x90000000
  // survives as well.
  const Variant offsetValue = negativeOffset ? Variant(-static_cast<double>(offset))
                                             : Variant(static_cast<int32_t>(offset));
  Check(Server()->OpenFile(CInBstr(fileName), load ? 1 : 0, offsetValue));
}

void CKorvanWrapper::SaveFile(const char* fileName, const char* format) {
  // By CKorvanProgFile::ParseFormat, "sre" and "bin" select their formats and any other text gives
  // Intel hex.
  Check(Server()->SaveFile(CInBstr(fileName), ZEBWrapper::TextVariant(format, false)));
}

BOOL CKorvanWrapper::LoadBinaryFile(const char* fileName, ULONG address, BOOL overwrite) {
  VARIANT_BOOL loaded = VARIANT_FALSE;
  Check(Server()->LoadBinaryFile(CInBstr(fileName), Variant(static_cast<int32_t>(address)),
                                 platform::ToVariantBool(overwrite != FALSE), &loaded));
  // Only VARIANT_TRUE, which is -1, counts as loaded; another nonzero value gives FALSE.
  return loaded == VARIANT_TRUE;
}

BOOL CKorvanWrapper::AddLoadedSectors(ULONG start, ULONG size, BOOL skipBadSectors) {
  VARIANT_BOOL added = VARIANT_FALSE;
  Check(Server()->AddSectorSections(Variant(static_cast<int32_t>(start)), Variant(static_cast<int32_t>(size)),
                                    platform::ToVariantBool(skipBadSectors != FALSE), &added));
  return added == VARIANT_TRUE;
}

// ---- jobs ----

void CKorvanWrapper::EraseChip() { Done(Server()->EraseChip()); }
// The job methods go through Done rather than Check. The server can answer a cancelled job with
// S_FALSE, which is a success code that a plain failure test would let pass.
void CKorvanWrapper::EraseSelectedSectors() { Done(Server()->EraseSelectedSectors()); }
void CKorvanWrapper::ProgramSections() { Done(Server()->ProgramSections()); }

LONG CKorvanWrapper::VerifySections(const char* logFile) {
  LONG differences = 0;
  // An empty name is treated like a null one; the server turns a null name into an empty path.
  CInBstr log(logFile && *logFile ? logFile : nullptr);
  Done(Server()->VerifySections(log, &differences));
  return differences;
}

LONG CKorvanWrapper::CalcSectionsCheckSum(LONG onTarget) {
  LONG checksum = 0;
  // The server does not use its second argument. It starts at 0 itself and feeds each module's
  // checksum into the next module's calculation.
  Done(Server()->CalcSectionsCheckSum(onTarget, 0, &checksum));
  return checksum;
}

// ---- values ----

LONG CKorvanWrapper::GetChecksumMode() {
  return Value<LONG>([&](LONG* v) { return Server()->GetChecksumMode(v); });
}
LONG CKorvanWrapper::GetNumOfFlashMods() {
  return Value<LONG>([&](LONG* v) { return Server()->GetNumOfFlashMods(v); });
}
LONG CKorvanWrapper::IsTargetConnected(LONG check) {
  return Value<LONG>([&](LONG* v) { return Server()->IsTargetConnected(check, v); });
}
LONG CKorvanWrapper::GetNumOfFileSections() {
  return Value<LONG>([&](LONG* v) { return Server()->GetNumOfFileSections(v); });
}

// ---- the server's HRESULT ----

HRESULT CKorvanWrapper::PutChecksumMode(LONG mode) { return Server()->PutChecksumMode(mode); }
HRESULT CKorvanWrapper::SelectAllFileSections() { return Server()->SelectAllFileSections(); }
HRESULT CKorvanWrapper::UnselectAllFileSections() { return Server()->UnselectAllFileSections(); }
HRESULT CKorvanWrapper::RemoveFileSections(LONG selectedOnly) { return Server()->RemoveFileSections(selectedOnly); }
// The server's Cancel takes no lock, so it gets through while a job started on another thread is
// still running.
HRESULT CKorvanWrapper::Cancel() { return Server()->Cancel(); }

// ---- lookups ----

BOOL CKorvanWrapper::FlashModLookup(const VARIANT& selector, CFlashModWrapper& module) {
  IDispatch* object = nullptr;
  const HRESULT hr = Server()->GetFlashMod(selector, &object);
  platform::ComPtr<IDispatch> held;
  // Takes over the returned reference without adding one, and gives it up when the function ends,
  // also if Found raises.
  held.Attach(object);
  if (held) {
    module.Attach(held.Get(), FALSE);
  } else {
    // A lookup without a result empties the wrapper, so the caller does not go on working with the
    // module it held before.
    module.Detach();
  }
  return Found(hr);
}

BOOL CKorvanWrapper::GetFlashMod(LONG index, CFlashModWrapper& module) {
  // Both overloads use the same server call; the type of the VARIANT, number or text, tells the
  // server what kind of selector it gets.
  return FlashModLookup(Variant(static_cast<int32_t>(index)), module);
}

BOOL CKorvanWrapper::GetFlashMod(const char* name, CFlashModWrapper& module) {
  return FlashModLookup(ZEBWrapper::TextVariant(name, false), module);
}

BOOL CKorvanWrapper::GetFileSection(LONG index, CKorvanSectionWrapper& section) {
  IDispatch* object = nullptr;
  const HRESULT hr = Server()->GetFileSection(index, &object);
  KorvanWrap::AttachFound(section, object);
  return Found(hr);
}

// ---- configuration parameters ----

BOOL CKorvanWrapper::GetConfigParam(const char* name, LONG& value) {
  // The server answers its own option words as booleans. "SCRIPTISRUNNING" is answered without the
  // server's lock and can be asked during a job.
  return KorvanWrap::GetParam([&](VARIANT* v) { return Server()->GetConfigParam(CInBstr(name), v); }, VT_BOOL, value);
}

BOOL CKorvanWrapper::GetConfigParam(const char* name, std::string& value) {
  return KorvanWrap::GetParam([&](VARIANT* v) { return Server()->GetConfigParam(CInBstr(name), v); }, value);
}

void CKorvanWrapper::PutConfigParam(const char* name, LONG value) {
  // For one of the server's own option words any nonzero number is stored as 1, so reading it back
  // does not return the number written.
  Check(Server()->PutConfigParam(CInBstr(name), KorvanWrap::ParamValue(value)));
}

void CKorvanWrapper::PutConfigParam(const char* name, const char* value) {
  // The server's own option words accept only a boolean or a 32-bit integer. Text is therefore
  // useful for the parameters that the server passes on to the target interface.
  Check(Server()->PutConfigParam(CInBstr(name), KorvanWrap::ParamValue(value)));
}

// ---- safe getters ----

namespace {

// Returns 0 without a server, and also when the call fails without writing the value. The HRESULT
// is dropped, so a caller cannot tell these cases from a true answer of 0.
template <class F>
LONG Safe(DIZEBKorvan* server, F&& call) {
  LONG value = 0;
  if (server) call(server, &value);
  return value;
}

}  // namespace

// The name is used for the wrapper's method and for the server's method alike, so a getter fits
// this macro only if both are called the same.
#define KRV_SAFE_GETTER(Name)                                                                   \
  LONG CKorvanWrapper::Name() {                                                                 \
    return Safe(ServerIfAny(), [](DIZEBKorvan* s, LONG* v) { return s->Name(v); });             \
  }
KRV_SAFE_GETTER(AnyFlashModCanEraseChip)
KRV_SAFE_GETTER(AnyFlashModCanEraseSector)
KRV_SAFE_GETTER(AnyFlashModCanProgram)
KRV_SAFE_GETTER(AnyFlashModCanVerify)
KRV_SAFE_GETTER(GetFlashIntfCap3)
KRV_SAFE_GETTER(AnyFlashModCanCalcCheckSum)
KRV_SAFE_GETTER(GetFlashIntfCap20)
#undef KRV_SAFE_GETTER

LONG CKorvanWrapper::ShowTargetSetupStandalone(HWND parent) {
  // A missing server or a failed call shows up as 0 here too, as with the getters above.
  return Safe(ServerIfAny(), [&](DIZEBKorvan* s, LONG* v) {
    return s->ShowTargetSetupStandalone(KorvanWrap::WindowValue(parent), v);
  });
}

BOOL CKorvanWrapper::GetTargetCompInfo(IUnknown** info) {
  DIZEBKorvan* server = ServerIfAny();
  // Only S_OK counts as success. Without a server info is not written, so the caller should set it
  // to null beforehand.
  return server && server->GetTargetCompInfo(info) == S_OK;
}

BOOL CKorvanWrapper::GetFlashModByAddr(ULONG address, CFlashModWrapper& module) {
  DIZEBKorvan* server = ServerIfAny();
  if (!server) return FALSE;
  IDispatch* object = nullptr;
  const HRESULT hr = server->GetFlashModByAddr(address, &object);
  platform::ComPtr<IDispatch> held;
  // Done before the result is tested, so that an object returned along with a code other than S_OK
  // is still released.
  held.Attach(object);
  // Here a failed lookup leaves the caller's module wrapper as it was, while FlashModLookup
  // detaches it.
  if (hr != S_OK) return FALSE;
  if (held) {
    module.Attach(held.Get(), FALSE);
  } else {
    module.Detach();
  }
  return TRUE;
}

// ---- the direct interface ----

void CKorvanWrapper::GetTargIntf(IUnknown** targetInterface) { Check(Component()->GetTargIntf(targetInterface)); }
BOOL CKorvanWrapper::GetWorkspace(DIZEBStorage** storage) { return Component()->GetWorkspace(storage) == S_OK; }

HWND CKorvanWrapper::GetParentWindow() {
  // The result of the call is not looked at; a call that writes nothing gives a null window.
  HWND parent = nullptr;
  Component()->GetParentWindow(&parent);
  return parent;
}

void CKorvanWrapper::StartAfterDownload() { Check(Component()->StartAfterDownload()); }
void CKorvanWrapper::Test_IZEBKorvan() { Check(Component()->Test_IZEBKorvan()); }

BOOL CKorvanWrapper::GetErrorInfoSink(IZEBErrorInfoSink** sink) {
  // Cleared first, so the caller finds null on the early returns below.
  if (sink) *sink = nullptr;
  if (!m_pI) return FALSE;
  platform::ComPtr<IZEBErrorInfoSource> source;
  // The sink is reached through a separate source interface. An object that does not offer it
  // gives FALSE and raises nothing.
  if (FAILED(m_pI->QueryInterface(IID_PPV_ARGS(&source))) || !source) return FALSE;
  return source->GetErrorInfoSink(sink) == S_OK;
}

// =============================================================================================
// CKorvanUiWrapper

BOOL CKorvanUiWrapper::Create() {
  // The old component goes first, so a failed creation leaves the wrapper empty rather than
  // attached to the previous one.
  Detach();
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(platform::Utf8ToUtf16(kProgId).c_str(), &clsid))) return FALSE;
  DIZEBKorvanUi* created = nullptr;
  // The pointer goes to a local variable and reaches m_pUi only when the call succeeded and the
  // pointer is set.
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_DIZEBKorvanUi,
                              reinterpret_cast<void**>(&created))) ||
      !created)
    return FALSE;
  m_pUi = created;
  return TRUE;
}

BOOL CKorvanUiWrapper::Attach(IUnknown* object) {
  // Runs before the new object is queried and may release the last reference to the old one. A
  // caller that passes the component already attached must hold a reference of its own.
  Detach();
  if (!object) return FALSE;
  DIZEBKorvanUi* queried = nullptr;
  if (FAILED(object->QueryInterface(IID_DIZEBKorvanUi, reinterpret_cast<void**>(&queried))) || !queried)
    return FALSE;
  // The reference from QueryInterface belongs to the wrapper until Detach; the caller's own
  // reference is not used up.
  m_pUi = queried;
  return TRUE;
}

void CKorvanUiWrapper::Detach() {
  if (!m_pUi) return;
  // Breaks the component's link to the server before the release, because others may still hold
  // the component and keep it alive with that link.
  m_pUi->put_ServerObject(nullptr);
  ZEBWrapper::ReleaseAndClear(m_pUi);
}

namespace {

// A negative number is sent as an empty VARIANT, that is, without a module number; 0 and above go
// as a 32-bit integer.
Variant ModuleVariant(LONG module) { return module < 0 ? Variant() : Variant(static_cast<int32_t>(module)); }

}  // namespace

// Convert is an expression over the parameter, which therefore has to keep the name value. The
// setters drop the HRESULT, so a refused value goes unnoticed by the caller.
#define KRV_UI_PUT(Name, Member, Type, Convert) \
  void CKorvanUiWrapper::Name(Type value) {     \
    if (m_pUi) m_pUi->Member(Convert);          \
  }
KRV_UI_PUT(SetServerObject, put_ServerObject, IDispatch*, value)
KRV_UI_PUT(SetParentWindow, put_ParentWindow, HWND, KorvanWrap::WindowValue(value))
KRV_UI_PUT(SetStartImmediately, put_StartImmediately, LONG, value)
KRV_UI_PUT(SetCloseWhenDone, put_CloseWhenDone, LONG, value)
KRV_UI_PUT(SetShowErrors, put_ShowErrors, LONG, value)
KRV_UI_PUT(SetShowTime, put_ShowTime, LONG, value)
KRV_UI_PUT(SetCloseOnError, put_CloseOnError, LONG, value)
#undef KRV_UI_PUT

#define KRV_UI_GET(Name, Member)      \
  LONG CKorvanUiWrapper::Name() {     \
    LONG value = 0;                   \
    if (m_pUi) m_pUi->Member(&value); \
    return value;                     \
  }
KRV_UI_GET(GetStartImmediately, get_StartImmediately)
KRV_UI_GET(GetCloseWhenDone, get_CloseWhenDone)
KRV_UI_GET(GetShowErrors, get_ShowErrors)
KRV_UI_GET(GetShowTime, get_ShowTime)
KRV_UI_GET(GetCloseOnError, get_CloseOnError)
KRV_UI_GET(GetCancelled, get_Cancelled)
KRV_UI_GET(GetResultCount, get_ResultCount)
KRV_UI_GET(GetElapsedTime, get_ElapsedTime)
#undef KRV_UI_GET

HWND CKorvanUiWrapper::GetParentWindow() {
  LONG value = 0;
  if (!m_pUi || FAILED(m_pUi->get_ParentWindow(&value))) return nullptr;
  // The handle arrives as a 32-bit number and is widened with its sign before it becomes a
  // pointer: on a 64-bit platform 0xFFFF0010 turns into 0xFFFFFFFFFFFF0010.
  return reinterpret_cast<HWND>(static_cast<intptr_t>(value));
}

BOOL CKorvanUiWrapper::GetServerObject(IDispatch** server) { return m_pUi && m_pUi->get_ServerObject(server) == S_OK; }

// TRUE means exactly S_OK. Other success codes such as S_FALSE give FALSE, as do a failure and a
// missing component, so FALSE alone does not say what happened.
#define KRV_UI_JOB(Name, Member) \
  BOOL CKorvanUiWrapper::Name(LONG module) { return m_pUi && m_pUi->Member(ModuleVariant(module)) == S_OK; }
KRV_UI_JOB(ExecEraseChip, ExecEraseChip)
KRV_UI_JOB(ExecEraseSelectedSectors, ExecEraseSelectedSectors)
KRV_UI_JOB(ExecProgramSections, ExecProgramSections)
KRV_UI_JOB(ExecCalcCheckSum, ExecCalcCheckSum)
KRV_UI_JOB(ExecProtectChip, ExecProtectChip)
KRV_UI_JOB(ExecProtectSelectedSectors, ExecProtectSelectedSectors)
KRV_UI_JOB(ProtectionDialog, ProtectionDialog)
#undef KRV_UI_JOB

BOOL CKorvanUiWrapper::ExecVerifySections(LONG module, const char* protocolFile) {
  return m_pUi && m_pUi->ExecVerifySections(ModuleVariant(module), ZEBWrapper::TextVariant(protocolFile, false)) == S_OK;
}

BOOL CKorvanUiWrapper::ExecCalcSectionsCheckSum(LONG onTarget, LONG module) {
  return m_pUi && m_pUi->ExecCalcSectionsCheckSum(onTarget, ModuleVariant(module)) == S_OK;
}

BOOL CKorvanUiWrapper::ExecReadFileSections(LONG ignoreMapping) {
  return m_pUi && m_pUi->ExecReadFileSections(ignoreMapping) == S_OK;
}

void CKorvanUiWrapper::AboutServer() {
  if (m_pUi) m_pUi->AboutServer();
}

void CKorvanUiWrapper::EraseDialog(LONG module) {
  if (m_pUi) m_pUi->EraseDialog(ModuleVariant(module));
}

void CKorvanUiWrapper::Reserved1(LONG a, LONG b, LONG c) {
  // Starts as null so that the release below is skipped when there is no component or it returns
  // nothing. A returned object is released at once, and the caller never sees it.
  IUnknown* object = nullptr;
  if (m_pUi) m_pUi->Reserved1(&object, a, b, c);
  if (object) object->Release();
}

void CKorvanUiWrapper::Reserved2(LONG a, LONG b, LONG c, LONG d) {
  if (m_pUi) m_pUi->Reserved2(a, b, c, d);
}
