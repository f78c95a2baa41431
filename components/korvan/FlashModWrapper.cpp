/*
 * Wraps the COM interfaces of a flash module and of its sectors, ranges and sections in C++
 * classes. A module wrapper hands out sector and section wrappers, a sector wrapper hands out
 * ranges and sections, and a range wrapper sections; each holds its own interface pointer from
 * Attach to Detach. Results take several routes: getters go through Value, lookups through Found,
 * jobs through Done, other calls through Check, and some methods return the HRESULT itself. The
 * module wrapper is also an event sink that either posts the module's events to a window or calls
 * its own handlers directly.
 */
#include "components/korvan/FlashModWrapper.h"

#include "components/korvan/KorvanWrapperRules.h"
#include "platform/win/Window.h"

using KorvanWrap::Check;
using KorvanWrap::Done;
using KorvanWrap::Found;
using KorvanWrap::Value;
using ZEBWrapper::CInBstr;
using ZEBWrapper::Held;
using platform::Variant;

namespace {

// Releases what was held and queries the object for I; FALSE for null or without I.
template <class I>
BOOL QueryInto(I*& held, IUnknown* object) {
  // The old interface goes first, so a failed attach leaves the wrapper empty instead of still
  // bound to the previous object.
  ZEBWrapper::ReleaseAndClear(held);
  if (!object) return FALSE;
  I* queried = nullptr;
  // The null test covers an object that reports success without delivering a pointer.
  if (FAILED(object->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(&queried))) || !queried)
    return FALSE;
  // QueryInterface has already added the reference that held now owns. The reference behind object
  // stays with the caller.
  held = queried;
  return TRUE;
}

}  // namespace

// =============================================================================================
// CKorvanSectionWrapper

BOOL CKorvanSectionWrapper::Attach(IUnknown* object) { return QueryInto(m_pSection, object); }
void CKorvanSectionWrapper::Detach() { ZEBWrapper::ReleaseAndClear(m_pSection); }

// The getters of these classes share one form: a lambda passes Value's variable as the out
// parameter of the COM call, and Value turns the outcome into the return value.
LONG CKorvanSectionWrapper::SectionStart() {
  return Value<LONG>([&](LONG* v) { return Held(m_pSection)->get_SectionStart(v); });
}
LONG CKorvanSectionWrapper::SectionSize() {
  return Value<LONG>([&](LONG* v) { return Held(m_pSection)->get_SectionSize(v); });
}
LONG CKorvanSectionWrapper::SectionHasData() {
  return Value<LONG>([&](LONG* v) { return Held(m_pSection)->get_SectionHasData(v); });
}
LONG CKorvanSectionWrapper::SectionSelected() {
  return Value<LONG>([&](LONG* v) { return Held(m_pSection)->get_SectionSelected(v); });
}
LONG CKorvanSectionWrapper::SectionCRC(LONG startValue) {
  return Value<LONG>([&](LONG* v) { return Held(m_pSection)->SectionCRC(startValue, v); });
}
// The setters of the section and sector wrappers return the HRESULT unjudged, so testing it is up
// to the caller.
HRESULT CKorvanSectionWrapper::SetSectionSelected(LONG selected) {
  return Held(m_pSection)->put_SectionSelected(selected);
}

// =============================================================================================
// CFlashRangeWrapper

BOOL CFlashRangeWrapper::Attach(IUnknown* object) { return QueryInto(m_pRange, object); }
void CFlashRangeWrapper::Detach() { ZEBWrapper::ReleaseAndClear(m_pRange); }

ULONG CFlashRangeWrapper::Size() { return Value<ULONG>([&](ULONG* v) { return Held(m_pRange)->Size(v); }); }
ULONG CFlashRangeWrapper::StartAddr() {
  return Value<ULONG>([&](ULONG* v) { return Held(m_pRange)->StartAddr(v); });
}
ULONG CFlashRangeWrapper::TargetAddr() {
  return Value<ULONG>([&](ULONG* v) { return Held(m_pRange)->TargetAddr(v); });
}
LONG CFlashRangeWrapper::NumOfSections() {
  return Value<LONG>([&](LONG* v) { return Held(m_pRange)->NumOfSections(v); });
}
BOOL CFlashRangeWrapper::Section(LONG index, CKorvanSectionWrapper& section) {
  // Null at the start, so that a call which fails without writing its out parameter does not leave
  // a stray pointer for AttachFound.
  IDispatch* object = nullptr;
  const HRESULT hr = Held(m_pRange)->Section(index, &object);
  // Done before the HRESULT is judged, so the caller's wrapper is handed the outcome of this
  // lookup in either case and should not be expected to keep its earlier object.
  KorvanWrap::AttachFound(section, object);
  return Found(hr);
}
// fillOnly is passed through unchanged, and the caller has to test the returned HRESULT.
HRESULT CFlashRangeWrapper::RemoveSections(LONG fillOnly) { return Held(m_pRange)->RemoveSections(fillOnly); }

// =============================================================================================
// CFlashSectorWrapper

BOOL CFlashSectorWrapper::Attach(IUnknown* object) { return QueryInto(m_pSector, object); }
void CFlashSectorWrapper::Detach() { ZEBWrapper::ReleaseAndClear(m_pSector); }

// Builds one getter for each property. Member is given separately because some interface methods
// carry a get_ prefix and others do not, and Preset is the extra argument for Value.
#define KRV_SECTOR_VALUE(Type, Name, Member, Preset) \
  Type CFlashSectorWrapper::Name() { return Value<Type>([&](Type* v) { return Held(m_pSector)->Member(v); }, Preset); }
// The preset is 0 except for EmptyState and Parameter, which use -1. For EmptyState that is the
// value the flash jobs set for a sector whose state is unknown, while 0 would claim it was tested
// and found not erased.
KRV_SECTOR_VALUE(LONG, NumOfRanges, NumOfRanges, 0)
KRV_SECTOR_VALUE(LONG, IsProtected, IsProtected, 0)
KRV_SECTOR_VALUE(LONG, NumOfSections, NumOfSections, 0)
KRV_SECTOR_VALUE(LONG, Selected, get_Selected, 0)
KRV_SECTOR_VALUE(LONG, EmptyState, get_EmptyState, -1)
KRV_SECTOR_VALUE(LONG, Protected, get_Protected, 0)
KRV_SECTOR_VALUE(LONG, Unlocked, get_Unlocked, 0)
KRV_SECTOR_VALUE(LONG, SWProtection, get_SWProtection, 0)
KRV_SECTOR_VALUE(LONG, Locked, get_Locked, 0)
KRV_SECTOR_VALUE(LONG, Parameter, get_Parameter, -1)
#undef KRV_SECTOR_VALUE

ULONG CFlashSectorWrapper::RangeSize(LONG index) {
  return Value<ULONG>([&](ULONG* v) { return Held(m_pSector)->RangeSize(index, v); });
}
ULONG CFlashSectorWrapper::RangeStartAddr(LONG index) {
  return Value<ULONG>([&](ULONG* v) { return Held(m_pSector)->RangeStartAddr(index, v); });
}
ULONG CFlashSectorWrapper::RangeTargetAddr(LONG index) {
  return Value<ULONG>([&](ULONG* v) { return Held(m_pSector)->RangeTargetAddr(index, v); });
}
BOOL CFlashSectorWrapper::Range(LONG index, CFlashRangeWrapper& range) {
  // The same steps as in CFlashRangeWrapper::Section: null pointer, call, attach, then judge the
  // HRESULT.
  IDispatch* object = nullptr;
  const HRESULT hr = Held(m_pSector)->Range(index, &object);
  KorvanWrap::AttachFound(range, object);
  return Found(hr);
}
BOOL CFlashSectorWrapper::Section(LONG index, CKorvanSectionWrapper& section) {
  IDispatch* object = nullptr;
  const HRESULT hr = Held(m_pSector)->Section(index, &object);
  KorvanWrap::AttachFound(section, object);
  return Found(hr);
}
HRESULT CFlashSectorWrapper::SetSelected(LONG selected) { return Held(m_pSector)->put_Selected(selected); }
HRESULT CFlashSectorWrapper::SetSWProtection(LONG marked) { return Held(m_pSector)->put_SWProtection(marked); }
HRESULT CFlashSectorWrapper::RemoveSections(LONG fillOnly) { return Held(m_pSector)->RemoveSections(fillOnly); }

// =============================================================================================
// CFlashModWrapper

const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CFlashModWrapper>) {
  // Ties the dispatch ids of the three events to the methods that receive them. The table is a
  // function static, built on the first call and kept afterwards, so returning a reference is
  // valid. The function's parameter carries no data and serves only to select this overload by
  // class.
  static const platform::DispatchTable table{
      platform::DispMethod("ActionText", FlashModEventActionText, &CFlashModWrapper::EventActionText),
      platform::DispMethod("Progress", FlashModEventProgress, &CFlashModWrapper::EventProgress),
      platform::DispMethod("InfoText", FlashModEventInfoText, &CFlashModWrapper::EventInfoText)};
  return table;
}

CFlashModWrapper::CFlashModWrapper() : CKorvanEventSink<CFlashModWrapper>(DIID__DZEBFlashModEvents) {}

// Ends the event connection before the object goes away; a module still advised would call into a
// destroyed sink.
CFlashModWrapper::~CFlashModWrapper() { Detach(); }

void CFlashModWrapper::Attach(IUnknown* object, BOOL advise) {
  // Drops the previous module together with its event connection, so one wrapper can be attached
  // repeatedly.
  Detach();
  DIZEBFlashMod* queried = nullptr;
  // The pointer is received in a local and stored only once Check has passed, so a raised failure
  // leaves the wrapper detached.
  Check(Held(object)->QueryInterface(IID_DIZEBFlashMod, reinterpret_cast<void**>(&queried)));
  m_pFlashMod = queried;
  // Has to come after the assignment above, since Advise reaches the module through m_pFlashMod.
  if (advise) Advise();
}

void CFlashModWrapper::Detach() {
  // The order matters: UnadviseSink still needs the module pointer that the next line releases.
  Unadvise();
  ZEBWrapper::ReleaseAndClear(m_pFlashMod);
}

void CFlashModWrapper::Advise() {
  // A second call does nothing, so the sink is not connected twice and would not receive each
  // event twice.
  if (m_bEventsAdvised) return;
  Check(AdviseSink(Module()));
  // Set only after Check has passed, so that a failed connection is not taken down later by
  // Unadvise.
  m_bEventsAdvised = TRUE;
}

void CFlashModWrapper::Unadvise() {
  if (!m_bEventsAdvised) return;
  // Cleared before the call, so a repeated Unadvise returns at once. The outcome of UnadviseSink
  // is not checked, because this also runs from the destructor, where a raise must not escape.
  m_bEventsAdvised = FALSE;
  UnadviseSink(m_pFlashMod);
}

DIZEBFlashMod* CFlashModWrapper::Module() const { return Held(m_pFlashMod); }

void CFlashModWrapper::SetText(std::string& kept, BSTR text) {
  // The conversion is done before the lock is taken, so the lock covers just the move. A null BSTR
  // becomes an empty string.
  std::string value = text ? platform::BstrToUtf8(text) : std::string();
  std::lock_guard<std::mutex> lock(m_textLock);
  kept = std::move(value);
}

// The text is kept only when it is posted; the handler gets the event's own string.
HRESULT CFlashModWrapper::EventActionText(BSTR text) {
  // The handle is copied once, so the test and the PostMessage below use the same window even if
  // the member changes in between.
  if (HWND window = m_hWnd) {
    // Stored before the message is posted, so the text is there when the window handles it. Only
    // the latest text is kept: if two events arrive before the window gets to the first message,
    // both messages find the second text.
    SetText(m_strActionText, text);
    PostMessage(window, KorvanEventMessage::ActionText, 0, 0);
    return S_OK;
  }
  OnActionText(text);
  return S_OK;
}

HRESULT CFlashModWrapper::EventProgress(LONG percent) {
  if (HWND window = m_hWnd) {
    // The percentage travels in the message itself, so unlike the texts each posted value arrives
    // on its own and needs no lock.
    PostMessage(window, KorvanEventMessage::Progress, static_cast<WPARAM>(percent), 0);
    return S_OK;
  }
  OnProgress(percent);
  return S_OK;
}

HRESULT CFlashModWrapper::EventInfoText(BSTR text) {
  if (HWND window = m_hWnd) {
    // Info texts have their own string, so an action text arriving in between does not replace
    // them.
    SetText(m_strInfoText, text);
    PostMessage(window, KorvanEventMessage::InfoText, 0, 0);
    return S_OK;
  }
  OnInfoText(text);
  return S_OK;
}

// ---- strings and settings ----

std::string CFlashModWrapper::Name() {
  platform::Bstr text;
  Check(Module()->get_Name(&text));
  return KorvanWrap::Utf8(text);
}

std::string CFlashModWrapper::Description() {
  platform::Bstr text;
  Check(Module()->get_Description(&text));
  return KorvanWrap::Utf8(text);
}

LONG CFlashModWrapper::Enabled() { return Value<LONG>([&](LONG* v) { return Module()->get_Enabled(v); }); }
// Any nonzero BOOL is passed on as 1.
void CFlashModWrapper::SetEnabled(BOOL enabled) { Check(Module()->put_Enabled(enabled ? 1 : 0)); }

BOOL CFlashModWrapper::GetConfigParam(const char* name, LONG& value) {
  // Parameters read as numbers use VT_BOOL here, while GetInternalValue below asks with VT_I2. The
  // string overloads pass no type.
  return KorvanWrap::GetParam([&](VARIANT* v) { return Module()->get_ConfigParam(CInBstr(name), v); }, VT_BOOL, value);
}

BOOL CFlashModWrapper::GetConfigParam(const char* name, std::string& value) {
  return KorvanWrap::GetParam([&](VARIANT* v) { return Module()->get_ConfigParam(CInBstr(name), v); }, value);
}

void CFlashModWrapper::PutConfigParam(const char* name, LONG value) {
  // Both temporaries live until the end of the full expression, so the name and the value stay
  // valid throughout the COM call.
  Check(Module()->put_ConfigParam(CInBstr(name), KorvanWrap::ParamValue(value)));
}

void CFlashModWrapper::PutConfigParam(const char* name, const char* value) {
  Check(Module()->put_ConfigParam(CInBstr(name), KorvanWrap::ParamValue(value)));
}

BOOL CFlashModWrapper::GetInternalValue(const char* name, LONG& value) {
  return KorvanWrap::GetParam([&](VARIANT* v) { return Module()->get_InternalValue(CInBstr(name), v); }, VT_I2, value);
}

BOOL CFlashModWrapper::GetInternalValue(const char* name, std::string& value) {
  return KorvanWrap::GetParam([&](VARIANT* v) { return Module()->get_InternalValue(CInBstr(name), v); }, value);
}

// ---- lookups ----

BOOL CFlashModWrapper::Sector(LONG index, CFlashSectorWrapper& sector) {
  IDispatch* object = nullptr;
  // Module() is called anew for each access instead of being cached by callers, so the calls
  // follow a later Attach to another module.
  const HRESULT hr = Module()->get_Sector(index, &object);
  KorvanWrap::AttachFound(sector, object);
  return Found(hr);
}

BOOL CFlashModWrapper::Section(LONG index, CKorvanSectionWrapper& section) {
  IDispatch* object = nullptr;
  const HRESULT hr = Module()->get_Section(index, &object);
  KorvanWrap::AttachFound(section, object);
  return Found(hr);
}

BOOL CFlashModWrapper::Unimplemented3(LONG argument, LONG& value) {
  // Preset so that the caller reads 0, and not an old value, when the call fails without writing.
  value = 0;
  return Found(Module()->get_Unimplemented3(argument, &value));
}

HRESULT CFlashModWrapper::Unimplemented1(LONG argument) { return Module()->Unimplemented1(argument); }
HRESULT CFlashModWrapper::ClearLoadedData(LONG flag) { return Module()->ClearLoadedData(flag); }

// ---- values ----

#define KRV_MOD_VALUE(Name, Member) \
  LONG CFlashModWrapper::Name() { return Value<LONG>([&](LONG* v) { return Module()->Member(v); }); }
// These pass no preset to Value, unlike the sector getters, so they share its default.
KRV_MOD_VALUE(IsReady, get_IsReady)
KRV_MOD_VALUE(NumOfSectors, get_NumOfSectors)
KRV_MOD_VALUE(Unimplemented2, get_Unimplemented2)
KRV_MOD_VALUE(NumOfSections, get_NumOfSections)
KRV_MOD_VALUE(ChipProtectionActive, get_ChipProtectionActive)
KRV_MOD_VALUE(CanEraseChip, get_CanEraseChip)
KRV_MOD_VALUE(CanEraseSector, get_CanEraseSector)
KRV_MOD_VALUE(ReservedCapability, get_ReservedCapability)
KRV_MOD_VALUE(CanProgram, get_CanProgram)
KRV_MOD_VALUE(CanRead, get_CanRead)
KRV_MOD_VALUE(CanVerify, get_CanVerify)
KRV_MOD_VALUE(CanCalcCheckSum, get_CanCalcCheckSum)
KRV_MOD_VALUE(CanEmptyTest, get_CanEmptyTest)
KRV_MOD_VALUE(CanProtectChip, get_CanProtectChip)
KRV_MOD_VALUE(CanProtectSector, get_CanProtectSector)
KRV_MOD_VALUE(FamilyCapability2, get_FamilyCapability2)
KRV_MOD_VALUE(FamilyCapability3, get_FamilyCapability3)
KRV_MOD_VALUE(FamilyCapability4, get_FamilyCapability4)
#undef KRV_MOD_VALUE

// ---- jobs ----

void CFlashModWrapper::EraseChip() { Done(Module()->EraseChip()); }
// The jobs hand their HRESULT to Done, whereas the answers and settings further down use Check. A
// new job should keep to the same split.
void CFlashModWrapper::EraseSector(LONG index) { Done(Module()->EraseSector(index)); }
void CFlashModWrapper::EraseSelectedSectors() { Done(Module()->EraseSelectedSectors()); }
void CFlashModWrapper::Unimplemented4(LONG argument) { Done(Module()->Unimplemented4(argument)); }
void CFlashModWrapper::Unimplemented5() { Done(Module()->Unimplemented5()); }
void CFlashModWrapper::ProgramSections() { Done(Module()->ProgramSections()); }

LONG CFlashModWrapper::VerifySections(const char* logFile) {
  LONG differences = 0;
  // An empty file name is treated like a null one, so the module sees a single form of "no log".
  // The string is a named variable because it has to outlive the call in the next statement.
  CInBstr log(logFile && *logFile ? logFile : nullptr);
  Done(Module()->VerifySections(log, &differences));
  return differences;
}

LONG CFlashModWrapper::CalcSectionsCheckSum(LONG onTarget, LONG startValue) {
  LONG checksum = 0;
  // The out value is read only after Done has dealt with the HRESULT, and it stays 0 if the module
  // does not write it.
  Done(Module()->CalcSectionsCheckSum(onTarget, startValue, &checksum));
  return checksum;
}

LONG CFlashModWrapper::CalcCheckSum(LONG startValue) {
  LONG checksum = 0;
  Done(Module()->CalcCheckSum(startValue, &checksum));
  return checksum;
}

void CFlashModWrapper::Unimplemented6() { Done(Module()->Unimplemented6()); }
void CFlashModWrapper::Unimplemented7() { Done(Module()->Unimplemented7()); }
void CFlashModWrapper::Unimplemented8(LONG argument) { Done(Module()->Unimplemented8(argument)); }
void CFlashModWrapper::Unimplemented9() { Done(Module()->Unimplemented9()); }
void CFlashModWrapper::ProtectChip() { Done(Module()->ProtectChip()); }
void CFlashModWrapper::ProtectSector(LONG index) { Done(Module()->ProtectSector(index)); }
void CFlashModWrapper::ProtectSelectedSectors() { Done(Module()->ProtectSelectedSectors()); }

// ---- answers ----

LONG CFlashModWrapper::EmptyTestChip() {
  // The answer comes through the out parameter and the HRESULT goes to Check. A module that
  // succeeds without writing the value yields 0.
  LONG empty = 0;
  Check(Module()->EmptyTestChip(&empty));
  return empty;
}

LONG CFlashModWrapper::EmptyTestSector(LONG index) {
  LONG empty = 0;
  Check(Module()->EmptyTestSector(index, &empty));
  return empty;
}

LONG CFlashModWrapper::EmptyTestSelectedSectors() {
  LONG empty = 0;
  Check(Module()->EmptyTestSelectedSectors(&empty));
  return empty;
}

BOOL CFlashModWrapper::InstallProtection(LONG globalProtection, LONG areas) {
  // Only an exact S_OK gives TRUE. Another success code, such as S_FALSE, passes Check without a
  // raise but is answered as FALSE.
  return Check(Module()->InstallProtection(globalProtection, areas)) == S_OK;
}

// ---- raise on failure ----

void CFlashModWrapper::RemoveProtection() { Check(Module()->RemoveProtection()); }
void CFlashModWrapper::DisableProtection() { Check(Module()->DisableProtection()); }

LONG CFlashModWrapper::ProtectionInstalled() {
  LONG value = 0;
  Check(Module()->get_ProtectionInstalled(&value));
  return value;
}

LONG CFlashModWrapper::ReadProtectionInstalled() {
  LONG value = 0;
  Check(Module()->get_ReadProtectionInstalled(&value));
  return value;
}

LONG CFlashModWrapper::ReadProtectionDisabled() {
  LONG value = 0;
  Check(Module()->get_ReadProtectionDisabled(&value));
  return value;
}

void CFlashModWrapper::Cancel() { Check(Module()->Cancel()); }

LONG CFlashModWrapper::ShowSetup(HWND parent) {
  // Starts at 0, so the caller sees no change reported unless the module writes the value.
  LONG changed = 0;
  Check(Module()->ShowSetup(KorvanWrap::WindowValue(parent), &changed));
  return changed;
}

void CFlashModWrapper::Unimplemented10(LONG argument) { Check(Module()->Unimplemented10(argument)); }
void CFlashModWrapper::ShowInfo(HWND parent) { Check(Module()->ShowInfo(KorvanWrap::WindowValue(parent))); }

LONG CFlashModWrapper::ShowSWProtection(HWND parent) {
  LONG changed = 0;
  Check(Module()->ShowSWProtection(KorvanWrap::WindowValue(parent), &changed));
  return changed;
}

void CFlashModWrapper::FamilyCommand(LONG argument) { Check(Module()->FamilyCommand(argument)); }

LONG CFlashModWrapper::ShowSetupEx(HWND parent, LONG start) {
  LONG changed = 0;
  Check(Module()->ShowSetupEx(KorvanWrap::WindowValue(parent), start, &changed));
  return changed;
}

namespace {

DWORD SectorBound(HRESULT hr, const Variant& answer) {
  // A failed call and an empty answer both become 0, so the caller cannot tell them from a bound
  // that really is address 0.
  if (FAILED(hr) || answer.vt == VT_EMPTY) return 0;
  // Taken directly, because an unsigned address from 0x80000000 up does not fit the signed type
  // used below.
  if (answer.vt == VT_UI4) return answer.ulVal;
  // Converted on a copy since the answer is const. A signed value keeps its bits in the cast:
  // -1610612736 becomes 0xA0000000. A type that cannot be converted gives 0.
  Variant number(answer);
  return SUCCEEDED(number.ChangeType(VT_I4)) ? static_cast<DWORD>(number.lVal) : 0;
}

}  // namespace

DWORD CFlashModWrapper::GetSectorRangeStart(LONG index) {
  Variant answer;
  // The HRESULT goes to SectorBound and not to Check, so a failing lookup is answered with 0
  // instead of a raise. The cast gives the Variant a fixed 32-bit index type.
  const HRESULT hr = Module()->GetSectorRangeStart(Variant(static_cast<int32_t>(index)), &answer);
  return SectorBound(hr, answer);
}

DWORD CFlashModWrapper::GetSectorRangeEnd(LONG index) {
  Variant answer;
  const HRESULT hr = Module()->GetSectorRangeEnd(Variant(static_cast<int32_t>(index)), &answer);
  return SectorBound(hr, answer);
}
