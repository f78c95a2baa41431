/*
 * Turns the dispatch interfaces of a target interface and of its controller database into C++
 * methods with plain types. A typical method wraps one COM call in a lambda and hands it to a
 * helper inherited from ZEBWrapperBase, chosen by the shape of the answer: text, number, flag or
 * success. Indexes, addresses and text keys often go out as variants, so one COM method can serve
 * several overloads. Block transfers use a second interface, queried on first use, which has to be
 * dropped whenever the wrapper changes its object. Macros generate the repetitive members, and a
 * closing function recognises a database storage by its signature.
 */
#include "framework/header/ZEBTargetWrappers.h"

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBArmTrace.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Text.h"

using platform::Bstr;
using platform::Variant;
using ZEBWrapper::CInBstr;
using ZEBWrapper::NumberVariant;

namespace {

// The variant of a text address or key (a symbol, an expression, a name).
Variant TextKey(const char* text) { return ZEBWrapper::TextVariant(text, false); }

}  // namespace

// ---------------------------------------------------------------- CZEBTargIntfWrapper2

CZEBTargIntfWrapper2& CZEBTargIntfWrapper2::operator=(const CZEBTargIntfWrapper2& other) {
  // m_pTargIntf belongs to the object held so far. Kept across the assignment, it would let
  // WriteBlock and ReadBlock go on reaching the old object while the dispatch calls go to the new
  // one. Assigning a wrapper to itself changes nothing and keeps the cached interface.
  if (this != &other) {
    ZEBWrapper::ReleaseAndClear(m_pTargIntf);
    ZEBWrapperBase::operator=(other);
  }
  return *this;
}

// The cached interface holds a reference of its own, so detaching the base alone would keep the
// object alive and leave Direct() with a pointer to it.
void CZEBTargIntfWrapper2::Detach() {
  ZEBWrapper::ReleaseAndClear(m_pTargIntf);
  ZEBWrapperBase::Detach();
}

void CZEBTargIntfWrapper2::GetVersionText(std::string& text) const {
  S(text, [](DIZEBTargIntf* p, BSTR* out) { return p->GetVersionText(out); });
}
void CZEBTargIntfWrapper2::GetCompSetup(IUnknown** setup) const {
  V([&](DIZEBTargIntf* p) { return p->GetCompSetup(setup); });
}
void CZEBTargIntfWrapper2::GetCompInfo(IUnknown** info) const {
  V([&](DIZEBTargIntf* p) { return p->GetCompInfo(info); });
}
// Both overloads end in one COM method whose option is a variant: the C++ type of the argument
// alone decides whether the target interface receives a number or a text.
BOOL CZEBTargIntfWrapper2::Connect(LONG option) const {
  return VB([&](DIZEBTargIntf* p, VARIANT_BOOL* done) { return p->Connect(NumberVariant(option), done); });
}
BOOL CZEBTargIntfWrapper2::Connect(const char* option) const {
  return VB([&](DIZEBTargIntf* p, VARIANT_BOOL* done) { return p->Connect(TextKey(option), done); });
}
void CZEBTargIntfWrapper2::Disconnect() const {
  V([](DIZEBTargIntf* p) { return p->Disconnect(Variant()); });
}
BOOL CZEBTargIntfWrapper2::IsConnected() const {
  return VB([](DIZEBTargIntf* p, VARIANT_BOOL* out) { return p->IsConnected(out); });
}
BOOL CZEBTargIntfWrapper2::ResetTarget() const {
  return VB([](DIZEBTargIntf* p, VARIANT_BOOL* out) { return p->ResetTarget(out); });
}

// The single-value writes below all end here and differ in the address form, the mask and the
// width. The value goes out through ULONG, so a LONG of -1 is sent as 0xFFFFFFFF and not as a
// negative number.
BOOL CZEBTargIntfWrapper2::Write(const VARIANT& address, LONG value, const VARIANT& width) const {
  return VB([&](DIZEBTargIntf* p, VARIANT_BOOL* done) {
    return p->WriteMem(address, NumberVariant(static_cast<ULONG>(value)), width, done);
  });
}
BOOL CZEBTargIntfWrapper2::WriteMem(ULONG address, LONG value) const {
  return Write(NumberVariant(address), value, Variant());
}
BOOL CZEBTargIntfWrapper2::WriteMem(const char* address, LONG value) const {
  return Write(TextKey(address), value, Variant());
}
// The mask drops what does not fit: 0x1234 is written as 0x34. Without it the full value would be
// sent along with the width code of a byte.
BOOL CZEBTargIntfWrapper2::WriteByte(ULONG address, ULONG value) const {
  return Write(NumberVariant(address), static_cast<LONG>(value & 0xFF), NumberVariant(1));
}
BOOL CZEBTargIntfWrapper2::WriteWord(ULONG address, ULONG value) const {
  return Write(NumberVariant(address), static_cast<LONG>(value & 0xFFFF), NumberVariant(2));
}
// The width argument is a code and not a byte count: 1 is a byte, 2 a word and 3 a double word, so
// a 4 here would not follow that scheme.
BOOL CZEBTargIntfWrapper2::WriteDword(ULONG address, ULONG value) const {
  return Write(NumberVariant(address), static_cast<LONG>(value), NumberVariant(3));
}

// Each use makes a pair of overloads: one returns the value, the other returns success and puts
// the value in its second argument. The address and width parameters are expressions pasted into
// the lambdas, where address is the parameter of the generated method, so that name has to stay.
// Type is the width of the result: for ReadByte the cast keeps the low 8 bits.
#define KRV_READ_FORMS(Name, Type, addressVariant, AddressType, widthVariant)                              \
  Type CZEBTargIntfWrapper2::Name(AddressType address) const {                                            \
    return static_cast<Type>(VNStrict(                                                                    \
        [&](DIZEBTargIntf* p, VARIANT* out) { return p->ReadMem(addressVariant, widthVariant, out); }));  \
  }                                                                                                       \
  BOOL CZEBTargIntfWrapper2::Name(AddressType address, Type& value) const {                               \
    return VNTry(value,                                                                                   \
                 [&](DIZEBTargIntf* p, VARIANT* out) { return p->ReadMem(addressVariant, widthVariant, out); }); \
  }
// Five uses give ten methods. Only ReadMem takes a text address, and it leaves the width empty as
// WriteMem does; the sized reads send the same codes 1 to 3 as the sized writes.
KRV_READ_FORMS(ReadMem, DWORD, NumberVariant(address), ULONG, Variant())
KRV_READ_FORMS(ReadMem, DWORD, TextKey(address), const char*, Variant())
KRV_READ_FORMS(ReadByte, BYTE, NumberVariant(address), ULONG, NumberVariant(1))
KRV_READ_FORMS(ReadWord, WORD, NumberVariant(address), ULONG, NumberVariant(2))
KRV_READ_FORMS(ReadDword, DWORD, NumberVariant(address), ULONG, NumberVariant(3))
#undef KRV_READ_FORMS

BOOL CZEBTargIntfWrapper2::WriteArray(ULONG address, IUnknown* array) const {
  return VB([&](DIZEBTargIntf* p, VARIANT_BOOL* done) { return p->WriteArray(NumberVariant(address), array, done); });
}
BOOL CZEBTargIntfWrapper2::ReadArray(ULONG address, IUnknown* array) const {
  return VB([&](DIZEBTargIntf* p, VARIANT_BOOL* done) { return p->ReadArray(NumberVariant(address), array, done); });
}
// The third COM argument has no counterpart in this method and goes out as an empty variant;
// ReadSections does the same with its second.
BOOL CZEBTargIntfWrapper2::WriteSections(IUnknown* sectionList, LONG mode) const {
  return VB([&](DIZEBTargIntf* p, VARIANT_BOOL* done) { return p->WriteSections(sectionList, mode, Variant(), done); });
}
BOOL CZEBTargIntfWrapper2::ReadSections(IUnknown* sectionList) const {
  return VB([&](DIZEBTargIntf* p, VARIANT_BOOL* done) { return p->ReadSections(sectionList, Variant(), done); });
}
DWORD CZEBTargIntfWrapper2::GetUserAppPC() const {
  return VN([](DIZEBTargIntf* p, VARIANT* out) { return p->GetUserAppPC(out); });
}
BOOL CZEBTargIntfWrapper2::StartUserApp(ULONG address) const {
  return VB([&](DIZEBTargIntf* p, VARIANT_BOOL* done) { return p->StartUserApp(NumberVariant(address), done); });
}
BOOL CZEBTargIntfWrapper2::BreakUserApp() const {
  return VB([](DIZEBTargIntf* p, VARIANT_BOOL* done) { return p->BreakUserApp(Variant(), done); });
}
BOOL CZEBTargIntfWrapper2::IsUserAppRunning() const {
  return VB([](DIZEBTargIntf* p, VARIANT_BOOL* out) { return p->IsUserAppRunning(out); });
}
void CZEBTargIntfWrapper2::GetCommDev(IUnknown** device) const {
  V([&](DIZEBTargIntf* p) { return p->GetCommDev(device); });
}

// Works in two steps: the getter named by the member pointer hands out a plain IUnknown, which is
// then asked for iid. No helper of the base stands in between, so the wrapper has to be checked
// here before m_pInterface is used. The HRESULTs do not go through CheckResult: a target interface
// without the feature simply answers FALSE.
BOOL CZEBTargIntfWrapper2::QueryObject(HRESULT (DIZEBTargIntf::*get)(IUnknown**), REFIID iid, void** object) const {
  CheckValid();
  if (!object) return FALSE;
  *object = nullptr;
  // Holds the intermediate reference and releases it on every way out. The pointer left in object
  // has its own reference from QueryInterface, which the caller must release.
  platform::ComPtr<IUnknown> handed;
  if (FAILED((m_pInterface->*get)(&handed)) || !handed) return FALSE;
  return SUCCEEDED(handed->QueryInterface(iid, object)) && *object ? TRUE : FALSE;
}
BOOL CZEBTargIntfWrapper2::GetPravCfg(void** object) const {
  return QueryObject(&DIZEBTargIntf::GetPravCfg, IID_ZEBTargIntfPravCfg, object);
}
BOOL CZEBTargIntfWrapper2::GetSuspendCfg(void** object) const {
  return QueryObject(&DIZEBTargIntf::GetSuspendCfg, IID_ZEBTargIntfSuspendCfg, object);
}

// The BOOL tells whether the out argument can be used; by COM's rules the reference on the object
// handed out then belongs to the caller. The other object getters below follow the same pattern.
BOOL CZEBTargIntfWrapper2::GetMemMapHandler(IDispatch** handler) const {
  return B([&](DIZEBTargIntf* p) { return p->GetMemMapHandler(handler); });
}
BOOL CZEBTargIntfWrapper2::GetCoreInfo(IDispatch** core) const {
  return B([&](DIZEBTargIntf* p) { return p->GetCoreInfo(core); });
}
BOOL CZEBTargIntfWrapper2::GetName(std::string& name) const {
  return SBo(name, [](DIZEBTargIntf* p, BSTR* out) { return p->GetName(out); });
}
BOOL CZEBTargIntfWrapper2::GetUserStreamHandler(IDispatch** handler) const {
  return B([&](DIZEBTargIntf* p) { return p->GetUserStreamHandler(handler); });
}
BOOL CZEBTargIntfWrapper2::IsRunning() const {
  return VB([](DIZEBTargIntf* p, VARIANT_BOOL* out) { return p->IsRunning(out); });
}
BOOL CZEBTargIntfWrapper2::GetTimeMeasurement(IDispatch** object) const {
  return B([&](DIZEBTargIntf* p) { return p->GetTimeMeasurement(object); });
}
BOOL CZEBTargIntfWrapper2::GetSyncSigSetup(IDispatch** object) const {
  return B([&](DIZEBTargIntf* p) { return p->GetSyncSigSetup(object); });
}
BOOL CZEBTargIntfWrapper2::GetStatistics(IDispatch** object) const {
  return B([&](DIZEBTargIntf* p) { return p->GetStatistics(object); });
}
BOOL CZEBTargIntfWrapper2::GetCore(IDispatch** core) const {
  return B([&](DIZEBTargIntf* p) { return p->GetCore(core); });
}
BOOL CZEBTargIntfWrapper2::CanStepToAddress() const {
  return VB([](DIZEBTargIntf* p, VARIANT_BOOL* out) { return p->CanStepToAddress(out); });
}
BOOL CZEBTargIntfWrapper2::SingleStep(ULONG address) const {
  return VB([&](DIZEBTargIntf* p, VARIANT_BOOL* done) { return p->SingleStep(NumberVariant(address), done); });
}
BOOL CZEBTargIntfWrapper2::GetDebugSystem(IUnknown** object) const {
  return B([&](DIZEBTargIntf* p) { return p->GetDebugSystem(object); });
}

// A pointer once obtained stays in m_pTargIntf until Detach or an assignment clears it, so a
// series of block transfers does not query each time. This method and the two block transfers are
// not const because they may fill that cache.
IZEBTargIntf* CZEBTargIntfWrapper2::Direct() { return QueryOnFirstUse(m_pTargIntf); }
// Only S_OK is TRUE; S_FALSE, a success to SUCCEEDED, comes back as FALSE. The buffer's length is
// not passed separately, so data must cover all that count asks for in the given mode. The same
// holds for the room ReadBlock needs.
BOOL CZEBTargIntfWrapper2::WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) {
  return CheckResult(Direct()->WriteBlock(mode, start, count, data, progress)) == S_OK;
}
BOOL CZEBTargIntfWrapper2::ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  return CheckResult(Direct()->ReadBlock(mode, start, count, data, flags)) == S_OK;
}

// The dialog is a further interface of the same object, queried for each call and released when
// the local pointer goes out of scope. A failure that CheckResult lets through ends in 0, which is
// also a value the dialog itself may return, so 0 alone does not tell the two apart.
LONG CZEBTargIntfWrapper2::ShowSetupDlg(HWND parent) const {
  CheckValid();
  platform::ComPtr<IZEBTargIntfSetupDlg> dialog;
  if (FAILED(CheckResult(m_pInterface->QueryInterface(IID_IZEBTargIntfSetupDlg, reinterpret_cast<void**>(&dialog)))))
    return 0;
  LONG result = 0;
  return FAILED(CheckResult(dialog->ShowSetupDlg(parent, 1, 0, &result))) ? 0 : result;
}
// Takes the same course as ShowSetupDlg over another interface. The answer starts at 0, so a
// dialog that succeeds without writing it reports no change.
LONG CZEBTargIntfWrapper2::ShowTriggerDlg(HWND parent) const {
  CheckValid();
  platform::ComPtr<IZEBTargIntfTriggerDlg> dialog;
  if (FAILED(CheckResult(
          m_pInterface->QueryInterface(IID_IZEBTargIntfTriggerDlg, reinterpret_cast<void**>(&dialog)))))
    return 0;
  LONG changed = 0;
  return FAILED(CheckResult(dialog->ShowTriggerDialog(parent, &changed))) ? 0 : changed;
}

// ---------------------------------------------------------------- CZEBCoreInfoWrapper2

CZEBCoreInfoWrapper2& CZEBCoreInfoWrapper2::operator=(const CZEBCoreInfoWrapper2& other) {
  // The second interface goes before the base takes over the other object, for the same reason as
  // in CZEBTargIntfWrapper2: it would still point to the former one.
  if (this != &other) {
    ZEBWrapper::ReleaseAndClear(m_pSecond);
    ZEBWrapperBase::operator=(other);
  }
  return *this;
}

void CZEBCoreInfoWrapper2::Detach() {
  ZEBWrapper::ReleaseAndClear(m_pSecond);
  ZEBWrapperBase::Detach();
}

// In this macro family Name serves twice, as the method of the wrapper and as the COM method
// called on p, so the macros fit only members whose two names agree. Others, such as GetVersion
// over get_Version, are written out by hand. The letters after KRV_ follow the base helper used,
// and S fills a text without returning an answer.
#define KRV_S(Class, DI, Name) \
  void Class::Name(std::string& text) const { S(text, [](DI* p, BSTR* out) { return p->Name(out); }); }
#define KRV_SB(Class, DI, Name) \
  BOOL Class::Name(std::string& text) const { return SB(text, [](DI* p, BSTR* out) { return p->Name(out); }); }
// Type is both the out parameter of the COM method and the return type, so it has to be exactly
// the type the interface declares: a ULONG* does not convert to a LONG*.
#define KRV_N(Class, DI, Type, Name) \
  Type Class::Name() const { return N<Type>([](DI* p, Type* out) { return p->Name(out); }); }
// In spite of the name the argument type is open: SetEnabled uses LONG, while SetIntClock and
// RemoveRange use ULONG.
#define KRV_B_LONG(Class, DI, Name, Type) \
  BOOL Class::Name(Type value) const { return B([&](DI* p) { return p->Name(value); }); }
// The CInBstr temporary lasts until the end of the full expression, that is until the COM call has
// returned; the callee has to copy a text it wants to keep.
#define KRV_B_TEXT(Class, DI, Name) \
  BOOL Class::Name(const char* text) const { return B([&](DI* p) { return p->Name(CInBstr(text)); }); }
#define KRV_B_NONE(Class, DI, Name) \
  BOOL Class::Name() const { return B([](DI* p) { return p->Name(); }); }
#define KRV_V_LONG(Class, DI, Name) \
  void Class::Name(LONG value) const { V([&](DI* p) { return p->Name(value); }); }
// The keyed queries and writes every entry object has.
#define KRV_ENTRY_MEMBERS(Class, DI)                                                                  \
  BOOL Class::QueryStringEntry(const char* name, std::string& value) const {                         \
    return SB(value, [&](DI* p, BSTR* out) { return p->QueryStringEntry(CInBstr(name), out); });     \
  }                                                                                                   \
  ULONG Class::QueryNumEntry(const char* name, ULONG defaultValue) const {                           \
    return N<ULONG>([&](DI* p, ULONG* out) { return p->QueryNumEntry(CInBstr(name), defaultValue, out); }); \
  }                                                                                                   \
  BOOL Class::WriteStringEntry(const char* name, const char* value) const {                          \
    return B([&](DI* p) { return p->WriteStringEntry(CInBstr(name), CInBstr(value)); });             \
  }                                                                                                   \
  BOOL Class::WriteNumEntry(const char* name, ULONG value) const {                                   \
    return B([&](DI* p) { return p->WriteNumEntry(CInBstr(name), value); });                         \
  }

// One use defines one method, except KRV_ENTRY_MEMBERS, which defines four: a query and a write
// for strings and the same for numbers. The number query hands its default value to the object,
// while the string query has none and reports through its BOOL.
KRV_S(CZEBCoreInfoWrapper2, DIZEBCoreInfo, GetName)
KRV_S(CZEBCoreInfoWrapper2, DIZEBCoreInfo, GetType)
KRV_S(CZEBCoreInfoWrapper2, DIZEBCoreInfo, GetFamily)
KRV_S(CZEBCoreInfoWrapper2, DIZEBCoreInfo, GetDescription)
KRV_N(CZEBCoreInfoWrapper2, DIZEBCoreInfo, LONG, IsEnabled)
KRV_B_LONG(CZEBCoreInfoWrapper2, DIZEBCoreInfo, SetEnabled, LONG)
KRV_N(CZEBCoreInfoWrapper2, DIZEBCoreInfo, ULONG, GetWordSize)
KRV_SB(CZEBCoreInfoWrapper2, DIZEBCoreInfo, GetProtName)
KRV_B_TEXT(CZEBCoreInfoWrapper2, DIZEBCoreInfo, SetProtocol)
KRV_SB(CZEBCoreInfoWrapper2, DIZEBCoreInfo, GetProtDescription)
KRV_N(CZEBCoreInfoWrapper2, DIZEBCoreInfo, LONG, IsMasterCore)
KRV_N(CZEBCoreInfoWrapper2, DIZEBCoreInfo, ULONG, GetNumOfSlaves)
KRV_ENTRY_MEMBERS(CZEBCoreInfoWrapper2, DIZEBCoreInfo)
KRV_B_TEXT(CZEBCoreInfoWrapper2, DIZEBCoreInfo, AddSlave)
KRV_B_TEXT(CZEBCoreInfoWrapper2, DIZEBCoreInfo, RemoveSlave)
KRV_SB(CZEBCoreInfoWrapper2, DIZEBCoreInfo, GetVisibleType)
KRV_SB(CZEBCoreInfoWrapper2, DIZEBCoreInfo, GetCpuDbName)
KRV_N(CZEBCoreInfoWrapper2, DIZEBCoreInfo, ULONG, GetCpuDbRegCount)

void CZEBCoreInfoWrapper2::GetMcuInfo(IDispatch** mcu) const {
  V([&](DIZEBCoreInfo* p) { return p->GetMcuInfo(mcu); });
}
BOOL CZEBCoreInfoWrapper2::GetMasterInfo(IDispatch** master) const {
  return B([&](DIZEBCoreInfo* p) { return p->GetMasterInfo(master); });
}
BOOL CZEBCoreInfoWrapper2::GetVisibleName(LONG full, std::string& text) const {
  return SB(text, [&](DIZEBCoreInfo* p, BSTR* out) { return p->GetVisibleName(full, out); });
}
BOOL CZEBCoreInfoWrapper2::GetControllerInfo(IDispatch** info) const {
  return B([&](DIZEBCoreInfo* p) { return p->GetControllerInfo(info); });
}
// Goes from a register name to its address, and GetRegNameFromAddr goes back. Both take an input
// besides the out parameter, for which the getter macros have no place.
ULONG CZEBCoreInfoWrapper2::GetRegAddrFromName(const char* name) const {
  return N<ULONG>([&](DIZEBCoreInfo* p, ULONG* out) { return p->GetRegAddrFromName(CInBstr(name), out); });
}
BOOL CZEBCoreInfoWrapper2::GetRegNameFromAddr(ULONG address, std::string& name) const {
  return SB(name, [&](DIZEBCoreInfo* p, BSTR* out) { return p->GetRegNameFromAddr(address, out); });
}
BOOL CZEBCoreInfoWrapper2::Reserved37(const char* key, LONG value) const {
  return B([&](DIZEBCoreInfo* p) { return p->Reserved37(TextKey(key), value); });
}

// ---------------------------------------------------------------- CZEBTargbaseWrapper2

KRV_B_NONE(CZEBTargbaseWrapper2, DIZEBTargbase, Init)
KRV_B_TEXT(CZEBTargbaseWrapper2, DIZEBTargbase, LoadFile)
KRV_ENTRY_MEMBERS(CZEBTargbaseWrapper2, DIZEBTargbase)

void CZEBTargbaseWrapper2::GetVersion(std::string& text) const {
  S(text, [](DIZEBTargbase* p, BSTR* out) { return p->get_Version(out); });
}
BOOL CZEBTargbaseWrapper2::GetFilePath(std::string& path) const {
  return SB(path, [](DIZEBTargbase* p, BSTR* out) { return p->get_FilePath(out); });
}
BOOL CZEBTargbaseWrapper2::GetDescription(std::string& text) const {
  return SB(text, [](DIZEBTargbase* p, BSTR* out) { return p->get_Description(out); });
}
BOOL CZEBTargbaseWrapper2::SetDescription(const char* text) const {
  return B([&](DIZEBTargbase* p) { return p->put_Description(CInBstr(text)); });
}
ULONG CZEBTargbaseWrapper2::GetNumOfMcus() const {
  return N<ULONG>([](DIZEBTargbase* p, ULONG* out) { return p->get_NumOfMcus(out); });
}

void CZEBTargbaseWrapper2::Cleanup() const {
  V([](DIZEBTargbase* p) { return p->Cleanup(); });
}
// The flag is widened from VARIANT_BOOL to LONG, and VARIANT_TRUE is -1. Test the result against 0
// and not against 1 or TRUE; the same goes for IsEditMode.
LONG CZEBTargbaseWrapper2::IsLoaded() const {
  return N<VARIANT_BOOL>([](DIZEBTargbase* p, VARIANT_BOOL* out) { return p->get_IsLoaded(out); });
}
LONG CZEBTargbaseWrapper2::IsEditMode() const {
  return N<VARIANT_BOOL>([](DIZEBTargbase* p, VARIANT_BOOL* out) { return p->get_EditMode(out); });
}
BOOL CZEBTargbaseWrapper2::OpenFile(const char* path, LONG create) const {
  return B([&](DIZEBTargbase* p) { return p->OpenFile(CInBstr(path), create); });
}
void CZEBTargbaseWrapper2::CloseFile() const {
  V([](DIZEBTargbase* p) { return p->CloseFile(); });
}
BOOL CZEBTargbaseWrapper2::AddMcu(const char* name, const char* family, const char* type, IDispatch** mcu) const {
  return B([&](DIZEBTargbase* p) { return p->AddMcu(CInBstr(name), CInBstr(family), CInBstr(type), mcu); });
}
// The COM method takes a variant key, and this overload sends a position while the one below sends
// a name: GetMcu(2, ...) asks for number 2, GetMcu("2", ...) for the text. CZEBMcuInfoWrapper2
// reaches its cores and memory devices in the same way.
BOOL CZEBTargbaseWrapper2::GetMcu(ULONG index, DIZEBMcuInfo** mcu) const {
  return B([&](DIZEBTargbase* p) { return p->get_Mcu(NumberVariant(index), mcu); });
}
BOOL CZEBTargbaseWrapper2::GetMcu(const char* name, DIZEBMcuInfo** mcu) const {
  return B([&](DIZEBTargbase* p) { return p->get_Mcu(TextKey(name), mcu); });
}

// ---------------------------------------------------------------- CZEBMcuInfoWrapper2

KRV_S(CZEBMcuInfoWrapper2, DIZEBMcuInfo, GetName)
KRV_S(CZEBMcuInfoWrapper2, DIZEBMcuInfo, GetType)
KRV_SB(CZEBMcuInfoWrapper2, DIZEBMcuInfo, GetStep)
KRV_B_TEXT(CZEBMcuInfoWrapper2, DIZEBMcuInfo, Reserved10)
KRV_S(CZEBMcuInfoWrapper2, DIZEBMcuInfo, GetFamily)
KRV_S(CZEBMcuInfoWrapper2, DIZEBMcuInfo, GetDescription)
KRV_B_TEXT(CZEBMcuInfoWrapper2, DIZEBMcuInfo, Reserved13)
KRV_N(CZEBMcuInfoWrapper2, DIZEBMcuInfo, LONG, IsEnabled)
KRV_B_LONG(CZEBMcuInfoWrapper2, DIZEBMcuInfo, SetEnabled, LONG)
KRV_N(CZEBMcuInfoWrapper2, DIZEBMcuInfo, ULONG, GetIntClock)
KRV_B_LONG(CZEBMcuInfoWrapper2, DIZEBMcuInfo, SetIntClock, ULONG)
KRV_N(CZEBMcuInfoWrapper2, DIZEBMcuInfo, ULONG, GetExtClock)
KRV_V_LONG(CZEBMcuInfoWrapper2, DIZEBMcuInfo, Reserved19)
KRV_N(CZEBMcuInfoWrapper2, DIZEBMcuInfo, ULONG, GetHighestAddr)
KRV_N(CZEBMcuInfoWrapper2, DIZEBMcuInfo, ULONG, GetNumOfCores)
KRV_N(CZEBMcuInfoWrapper2, DIZEBMcuInfo, ULONG, GetNumOfMemDevs)
KRV_V_LONG(CZEBMcuInfoWrapper2, DIZEBMcuInfo, Reserved30)
KRV_B_NONE(CZEBMcuInfoWrapper2, DIZEBMcuInfo, Remove)
KRV_ENTRY_MEMBERS(CZEBMcuInfoWrapper2, DIZEBMcuInfo)

BOOL CZEBMcuInfoWrapper2::AddMemDev(const char* name, IDispatch** device) const {
  return B([&](DIZEBMcuInfo* p) { return p->AddMemDev(CInBstr(name), device); });
}
BOOL CZEBMcuInfoWrapper2::GetCoreInfoEx(ULONG index, DIZEBCoreInfo** core) const {
  return B([&](DIZEBMcuInfo* p) { return p->GetCoreInfoEx(NumberVariant(index), core); });
}
BOOL CZEBMcuInfoWrapper2::GetCoreInfoEx(const char* name, DIZEBCoreInfo** core) const {
  return B([&](DIZEBMcuInfo* p) { return p->GetCoreInfoEx(TextKey(name), core); });
}
BOOL CZEBMcuInfoWrapper2::GetMemDevInfoEx(ULONG index, DIZEBMemDevInfo** device) const {
  return B([&](DIZEBMcuInfo* p) { return p->GetMemDevInfoEx(NumberVariant(index), device); });
}
BOOL CZEBMcuInfoWrapper2::GetMemDevInfoEx(const char* name, DIZEBMemDevInfo** device) const {
  return B([&](DIZEBMcuInfo* p) { return p->GetMemDevInfoEx(TextKey(name), device); });
}

// ---------------------------------------------------------------- CZEBMemDevInfoWrapper2

KRV_S(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, GetName)
KRV_S(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, GetDescription)
KRV_B_TEXT(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, SetDescription)
KRV_N(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, LONG, IsEnabled)
KRV_B_LONG(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, SetEnabled, LONG)
KRV_N(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, LONG, IsOnChip)
KRV_N(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, ULONG, GetNumOfMapVars)
KRV_N(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, ULONG, Reserved15)
KRV_N(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, ULONG, GetNumOfRanges)
KRV_B_LONG(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, RemoveRange, ULONG)
KRV_SB(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, QueryHandler)
KRV_B_NONE(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo, Remove)
KRV_ENTRY_MEMBERS(CZEBMemDevInfoWrapper2, DIZEBMemDevInfo)

ULONG CZEBMemDevInfoWrapper2::GetRangeSize(ULONG range) const {
  // A size depends on the range alone, whereas GetRangeStart and SetRangeStart also take a
  // variant: one range can have a different start for each variant but has a single size.
  return N<ULONG>([&](DIZEBMemDevInfo* p, ULONG* out) { return p->GetRangeSize(range, out); });
}
BOOL CZEBMemDevInfoWrapper2::SetRangeSize(ULONG range, ULONG size) const {
  return B([&](DIZEBMemDevInfo* p) { return p->SetRangeSize(range, size); });
}
ULONG CZEBMemDevInfoWrapper2::GetRangeStart(ULONG range, ULONG variant) const {
  return N<ULONG>([&](DIZEBMemDevInfo* p, ULONG* out) { return p->GetRangeStart(range, variant, out); });
}
BOOL CZEBMemDevInfoWrapper2::SetRangeStart(ULONG range, ULONG variant, ULONG start) const {
  return B([&](DIZEBMemDevInfo* p) { return p->SetRangeStart(range, variant, start); });
}
BOOL CZEBMemDevInfoWrapper2::AddRange(ULONG start, ULONG size) const {
  return B([&](DIZEBMemDevInfo* p) { return p->AddRange(start, size); });
}
void CZEBMemDevInfoWrapper2::GetMcuInfo(IDispatch** mcu) const {
  V([&](DIZEBMemDevInfo* p) { return p->GetMcuInfo(mcu); });
}

// ---------------------------------------------------------------- CZEBRegInfoWrapper2

KRV_S(CZEBRegInfoWrapper2, DIZEBRegInfo, GetName)
KRV_N(CZEBRegInfoWrapper2, DIZEBRegInfo, ULONG, GetWidth)
KRV_N(CZEBRegInfoWrapper2, DIZEBRegInfo, ULONG, GetFieldCount)

DWORD CZEBRegInfoWrapper2::GetAddress() const {
  // The COM method answers with a VARIANT and not a ULONG, so KRV_N does not fit; VN makes a DWORD
  // of it, as it does for GetResetValue and for GetUserAppPC of the target interface.
  return VN([](DIZEBRegInfo* p, VARIANT* out) { return p->GetAddress(out); });
}
DWORD CZEBRegInfoWrapper2::GetResetValue() const {
  return VN([](DIZEBRegInfo* p, VARIANT* out) { return p->GetResetValue(out); });
}
#define KRV_VB(Class, DI, Name) \
  BOOL Class::Name() const { return VB([](DI* p, VARIANT_BOOL* out) { return p->Name(out); }); }
KRV_VB(CZEBRegInfoWrapper2, DIZEBRegInfo, IsReadOnly)
KRV_VB(CZEBRegInfoWrapper2, DIZEBRegInfo, IsWriteOnly)
KRV_VB(CZEBRegInfoWrapper2, DIZEBRegInfo, IsVolatile)
KRV_VB(CZEBRegInfoWrapper2, DIZEBRegInfo, IsProtected)
#undef KRV_VB
#undef KRV_S
#undef KRV_SB
#undef KRV_N
#undef KRV_B_LONG
#undef KRV_B_TEXT
#undef KRV_B_NONE
#undef KRV_V_LONG
#undef KRV_ENTRY_MEMBERS

// ---------------------------------------------------------------- storage signature

BOOL IsTargbaseStorage(CZEBStorageWrapper& storage) {
  // A CZEBException raised while the storage is opened or read counts as a no, so a caller can put
  // the question to a storage of unknown content. Exceptions of other types still leave the
  // function.
  try {
    // The signature is looked up in the root, so a storage deep inside the file gets the same
    // answer as its top level.
    CZEBStorageWrapper root;
    if (!storage.GetRoot(root) || !root.IsValid()) return FALSE;
    std::string signature;
    // A root without this entry is an ordinary no. The comparison that follows is exact: a
    // signature ending in 1.1, or one in lower case, gives FALSE.
    if (!root.ReadString("Signature", signature)) return FALSE;
    // Only the database's own setup storage carries exactly this signature.
    return signature == "ZEB_TARGBASE_1.0" ? TRUE : FALSE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}
