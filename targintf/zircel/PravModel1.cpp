/*
 * Holds the trigger setup of a core and turns it into a block of register bytes. CPravEx keeps two
 * sets per trigger event: the user set, which files and callers fill, and the download set, which
 * PrepareDownload copies from it and the Allocate methods then change. Address texts are resolved
 * to numbers by EvaluateAddresses, and m_bAddressesEvaluated remembers whether that succeeded.
 * BuildRegisterImage starts from an empty block, puts in the values given by register name, and
 * has the CZrPRAV base merge the download set and the other events over them. PrepareDownload
 * therefore has to run before any placement, and BuildRegisterImage after the last one.
 */
#include "targintf/zircel/PravModel1.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "framework/base/profile/IniProfile.h"
#include "framework/base/profile/Profile.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/Log.h"
#include "framework/controls/Validator.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Bstr.h"
#include "platform/profile/PrivateProfile.h"

using PravL1TS = CZrPRAV::TriggerSetup;

// One row for each stored member: entry name, kind, the member with the number and, for an
// address, the member with its text and the entry that holds this text in the flat layout.
// Reading, writing and removal all loop over these rows, so a new row reaches all of them. The
// names are the file format; renaming one makes saved values unreadable.
const PravL1SetupField g_pravL1SetupFields[kPravL1SetupFields] = {
    {"DataAdr1", PravL1SetupField::kAddress, &PravL1TS::DataAdr1, &PravL1TS::sDataAdr1, "sDataAdr1"},
    {"DataAdr2", PravL1SetupField::kAddress, &PravL1TS::DataAdr2, &PravL1TS::sDataAdr2, "sDataAdr2"},
    {"bDataReadAdr1", PravL1SetupField::kFlag, &PravL1TS::bDataReadAdr1, nullptr, nullptr},
    {"bDataReadAdr2", PravL1SetupField::kFlag, &PravL1TS::bDataReadAdr2, nullptr, nullptr},
    {"bDataReadRange", PravL1SetupField::kFlag, &PravL1TS::bDataReadRange, nullptr, nullptr},
    {"bDataWriteAdr1", PravL1SetupField::kFlag, &PravL1TS::bDataWriteAdr1, nullptr, nullptr},
    {"bDataWriteAdr2", PravL1SetupField::kFlag, &PravL1TS::bDataWriteAdr2, nullptr, nullptr},
    {"bDataWriteRange", PravL1SetupField::kFlag, &PravL1TS::bDataWriteRange, nullptr, nullptr},
    {"CodeAdr1", PravL1SetupField::kAddress, &PravL1TS::CodeAdr1, &PravL1TS::sCodeAdr1, "sCodeAdr1"},
    {"CodeAdr2", PravL1SetupField::kAddress, &PravL1TS::CodeAdr2, &PravL1TS::sCodeAdr2, "sCodeAdr2"},
    {"bCodeAdr1", PravL1SetupField::kFlag, &PravL1TS::bCodeAdr1, nullptr, nullptr},
    {"bCodeAdr2", PravL1SetupField::kFlag, &PravL1TS::bCodeAdr2, nullptr, nullptr},
    {"bCodeRange", PravL1SetupField::kFlag, &PravL1TS::bCodeRange, nullptr, nullptr},
    {"Fct", PravL1SetupField::kNumber, &PravL1TS::Fct, nullptr, nullptr},
    {"DataRangeLocked", PravL1SetupField::kFlag, &PravL1TS::DataRangeLocked, nullptr, nullptr},
    {"CodeRangeLocked", PravL1SetupField::kFlag, &PravL1TS::CodeRangeLocked, nullptr, nullptr},
    {"CprReserved", PravL1SetupField::kFlag, &PravL1TS::CprReserved, nullptr, nullptr},
    {"DprReserved", PravL1SetupField::kFlag, &PravL1TS::DprReserved, nullptr, nullptr},
};

namespace {

// Register values by name: block offset, whether it is a mode byte.
struct PravL1RegisterField {
  // Compared with the names in m_registerValues as an exact, case-sensitive match.
  const char* name;
  int offset;
  // When set, only the low eight bits of the given value are stored, at the single byte of the
  // offset; otherwise four bytes are written.
  bool byte;
};

// The word registers of event 1 lie four bytes after those of event 0. The two mode rows reach
// event 0 only, since PutTrigger puts the mode of event n at the n-th byte.
constexpr PravL1RegisterField kPravL1Registers[] = {
    {"TR0EVT", PravL1::kTrEvt, false},          {"TR1EVT", PravL1::kTrEvt + 4, false},
    {"EXEVT", PravL1::kExEvt, false},           {"SWEVT", PravL1::kSwEvt, false},
    {"CREVT", PravL1::kCrEvt, false},           {"SBSRC0", PravL1::kSbSrc, false},
    {"DPR0_0L", PravL1::kDataLower, false},     {"DPR0_1L", PravL1::kDataLower + 4, false},
    {"DPR0_0U", PravL1::kDataUpper, false},     {"DPR0_1U", PravL1::kDataUpper + 4, false},
    {"DPM0", PravL1::kDataMode, true},          {"CPR0_0L", PravL1::kCodeLower, false},
    {"CPR0_1L", PravL1::kCodeLower + 4, false}, {"CPR0_0U", PravL1::kCodeUpper, false},
    {"CPR0_1U", PravL1::kCodeUpper + 4, false}, {"CPM0", PravL1::kCodeMode, true},
};

// The masks use the bit positions of SetReservedMask. 0x03020002 has bits 1, 17, 24 and 25 set,
// and bit 1, for instance, reserves trigger event 1. A mask of 0 clears the Reserved flags.
constexpr PravReservationProfile kPravL1Profiles[] = {{"clear", "don't reserve anything", 0},
                                                      {"pxroshr", "HighTec PXROS-HR support", 0x03020002}};

// Takes the pointer by reference and nulls it, so a second release, as in Attach followed by the
// destructor, does nothing.
template <class I>
void PravL1Release(I*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

// Returns a reference that the caller owns and has to release, or null when there is no provider,
// it offers no services, or the service is not found.
template <class I>
I* PravL1QueryService(IUnknown* provider, REFGUID service) {
  if (!provider) return nullptr;
  IServiceProvider* services = nullptr;
  if (FAILED(provider->QueryInterface(platform::IidOf<IServiceProvider>(), reinterpret_cast<void**>(&services))) ||
      !services)
    return nullptr;
  I* found = nullptr;
  if (FAILED(services->QueryService(service, platform::IidOf<I>(), reinterpret_cast<void**>(&found)))) found = nullptr;
  // Only the service provider is given back here; the interface that was found carries its own
  // reference.
  services->Release();
  return found;
}

// Builds the entry name of a record's member: "TR0EVT" and "Susp" give "TR0EVT.Susp".
std::string PravL1Entry(const std::string& record, const char* field) { return record + "." + field; }

std::string PravL1EventName(int event) { return "TR" + std::to_string(event) + "EVT"; }

// The format has to take exactly one int. Text beyond 63 characters is cut off.
std::string PravL1Format(const char* format, int value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Exchanges two bits of a word.
DWORD PravL1SwapBits(DWORD word, int a, int b) {
  // Both bits are read before either is cleared, otherwise one would be lost. Word 0x1 with bits 0
  // and 1 gives 0x2.
  const DWORD bitA = (word >> a) & 1;
  const DWORD bitB = (word >> b) & 1;
  word &= ~((1u << a) | (1u << b));
  return word | (bitA << b) | (bitB << a);
}

// Brings reversed bounds into order: the addresses, their texts, the address-1 and address-2
// flags and the Fct bits of the side change places.
void PravL1OrderRanges(PravL1TS& setup) {
  // Fct has one bit for each pair of a data and a code address: bits 0 and 1 belong to data
  // address 1, bits 2 and 3 to data address 2. Exchanging the data addresses thus exchanges the
  // two pairs, so 0x1 becomes 0x4. The range flags stay, as a range covers both bounds anyway.
  if (setup.DataAdr2 < setup.DataAdr1) {
    std::swap(setup.DataAdr1, setup.DataAdr2);
    std::swap(setup.sDataAdr1, setup.sDataAdr2);
    std::swap(setup.bDataReadAdr1, setup.bDataReadAdr2);
    std::swap(setup.bDataWriteAdr1, setup.bDataWriteAdr2);
    setup.Fct = (setup.Fct & ~0xFu) | ((setup.Fct & 0x3) << 2) | ((setup.Fct >> 2) & 0x3);
  }
  // On the code side bits 0 and 2 belong to address 1 and bits 1 and 3 to address 2, so
  // neighbouring bits change places: 0x1 becomes 0x2. Equal addresses are left alone.
  if (setup.CodeAdr2 < setup.CodeAdr1) {
    std::swap(setup.CodeAdr1, setup.CodeAdr2);
    std::swap(setup.sCodeAdr1, setup.sCodeAdr2);
    std::swap(setup.bCodeAdr1, setup.bCodeAdr2);
    setup.Fct = PravL1SwapBits(PravL1SwapBits(setup.Fct, 0, 1), 2, 3);
  }
}

// Tells whether any data comparator is switched on. Addresses and Reserved flags do not count.
bool PravL1DataFlags(const PravL1TS& s) {
  return s.bDataReadAdr1 || s.bDataReadAdr2 || s.bDataReadRange || s.bDataWriteAdr1 || s.bDataWriteAdr2 ||
         s.bDataWriteRange;
}

bool PravL1CodeFlags(const PravL1TS& s) { return s.bCodeAdr1 || s.bCodeAdr2 || s.bCodeRange; }

// Whether an ini file has the section (the ini storage opens any key, present or not).
bool PravL1IniHasSection(const char* path, const char* section) {
  std::string names(1 << 16, '\0');
  const DWORD n = GetPrivateProfileSectionNames(names.data(), static_cast<DWORD>(names.size()), path);
  // The names lie one after the other, each with its own terminator, and an empty name ends the
  // list. The comparison ignores case, as ini section names do.
  for (size_t pos = 0; pos < n && names[pos];) {
    const char* name = names.c_str() + pos;
    if (strcasecmp(name, section) == 0) return true;
    pos += std::strlen(name) + 1;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- CZrPRAV

DWORD CZrPRAV::RegisterBlock::Word(int offset) const {
  // The block is little-endian whatever the host is. Each byte is widened before the shift, so the
  // top byte does not run into the sign of an int. Offset + 3 has to lie inside Bytes.
  return static_cast<DWORD>(Bytes[offset]) | static_cast<DWORD>(Bytes[offset + 1]) << 8 |
         static_cast<DWORD>(Bytes[offset + 2]) << 16 | static_cast<DWORD>(Bytes[offset + 3]) << 24;
}

// The inverse of Word: the lowest byte goes to the lowest offset, so 0x12345678 is stored as 78 56
// 34 12.
void CZrPRAV::RegisterBlock::SetWord(int offset, DWORD value) {
  for (int i = 0; i < 4; ++i) Bytes[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

CZrPRAV::~CZrPRAV() { ReleaseMemory(); }

void CZrPRAV::ReleaseMemory() { PravL1Release(m_pMemory); }

// Bits 0 to 2 hold the action, bit 3 Bbm and bit 5 Susp. Action 3 with both flags gives 0x2B.
// Reserved is not part of the word; the Put methods test it and leave the register out.
DWORD CZrPRAV::EventWord(const EventAction& action) {
  return (action.Action & 7) | (action.Bbm ? 1u << 3 : 0) | (action.Susp ? 1u << 5 : 0);
}

// The flags of address 2 take the low two bits, those of address 1 the next two and the ranges
// bits 4 and 5, read before write each time. A read range with both read address flags gives 0x15.
BYTE CZrPRAV::DataModeByte(const TriggerSetup& s) {
  return static_cast<BYTE>((s.bDataReadAdr2 ? 0x01 : 0) | (s.bDataWriteAdr2 ? 0x02 : 0) | (s.bDataReadAdr1 ? 0x04 : 0) |
                           (s.bDataWriteAdr1 ? 0x08 : 0) | (s.bDataReadRange ? 0x10 : 0) |
                           (s.bDataWriteRange ? 0x20 : 0));
}

// Address 2 is bit 0, address 1 bit 3 and the range bit 5, so a range with both address flags
// gives 0x29.
BYTE CZrPRAV::CodeModeByte(const TriggerSetup& s) {
  return static_cast<BYTE>((s.bCodeAdr2 ? 0x01 : 0) | (s.bCodeAdr1 ? 0x08 : 0) | (s.bCodeRange ? 0x20 : 0));
}

// Priority 5, Tos 1 and Enable give 0x1405.
DWORD CZrPRAV::ServiceRequestWord(const ServiceRequest& request) {
  // The priority is kept to its field: a larger number would set the type and enable bits.
  return (request.Priority & 0xFF) | (request.Tos << 10) | (request.Enable ? 1u << 12 : 0);
}

// The first nonzero value wins. A register that holds 0 counts as free; a different later value,
// even 0, is logged and dropped, while an equal one passes silently. A maskBit of -1 leaves the
// mask word alone.
void CZrPRAV::Merge32(int offset, DWORD value, int maskBit, const std::string& name) {
  const DWORD held = m_block.Word(offset);
  if (held == 0) {
    m_block.SetWord(offset, value);
  } else if (held != value) {
    Log(1, "PravL1: Register %s already set", name.c_str());
  }
  // The test looks at what the register holds now, not at the value passed in, so a register
  // filled earlier by name gets its mask bit here as well.
  if (maskBit >= 0 && m_block.Word(offset) != 0)
    m_block.SetWord(PravL1::kMask, m_block.Word(PravL1::kMask) | 1u << maskBit);
}

// The same rule for a mode byte, except that maskBit has to be a real bit number, as there is no
// -1 case.
void CZrPRAV::Merge8(int offset, BYTE value, int maskBit, const std::string& name) {
  // A reference into the block, so the last test sees the byte that was just stored.
  BYTE& held = m_block.Bytes[offset];
  if (held == 0) {
    held = value;
  } else if (held != value) {
    Log(1, "PravL1: Register %s already set", name.c_str());
  }
  if (held != 0) m_block.SetWord(PravL1::kMask, m_block.Word(PravL1::kMask) | 1u << maskBit);
}

// Merges the parts of one event that are not reserved; data side, code side and event register are
// each left out by their own flag. An event number out of range changes nothing and still returns
// TRUE.
BOOL CZrPRAV::PutTrigger(int event, const EventAction& action, const TriggerSetup& given) {
  if (event < 0 || event >= PravL1::kEvents) return TRUE;
  // The bounds are put in order on a copy, so the caller's record keeps its order.
  TriggerSetup setup = given;
  PravL1OrderRanges(setup);
  if (!setup.DprReserved) {
    // The bounds pass -1 because the data side has one mask bit, which the mode byte below raises.
    // Addresses without any mode flag therefore do not mark the side as set.
    Merge32(PravL1::kDataLower + 4 * event, setup.DataAdr1, -1, PravL1Format("DPRL0_%i", event));
    Merge32(PravL1::kDataUpper + 4 * event, setup.DataAdr2, -1, PravL1Format("DPRU0_%i", event));
    Merge8(PravL1::kDataMode + event, DataModeByte(setup), PravL1::kBitData + event, PravL1Format("DPM0[%i]", event));
  }
  if (!setup.CprReserved) {
    Merge32(PravL1::kCodeLower + 4 * event, setup.CodeAdr1, -1, PravL1Format("CPRL0_%i", event));
    Merge32(PravL1::kCodeUpper + 4 * event, setup.CodeAdr2, -1, PravL1Format("CPRU0_%i", event));
    Merge8(PravL1::kCodeMode + event, CodeModeByte(setup), PravL1::kBitCode + event, PravL1Format("CPM0[%i]", event));
  }
  // The low four bits of Fct go to bits 8 to 11, and the mask bit is the event number itself. For
  // event 1 an event word of 0x2B with Fct 5 gives 0x52B and mask bit 1.
  if (!action.Reserved)
    Merge32(PravL1::kTrEvt + 4 * event, EventWord(action) | (setup.Fct & 0xF) << 8, event,
            PravL1Format("TR%iEVT", event));
  return TRUE;
}

// Nothing is decoded from the block: the arguments keep what the caller put in, and the result is
// TRUE. The other Get methods of this class act alike.
BOOL CZrPRAV::GetTrigger(int, EventAction&, TriggerSetup&) { return TRUE; }

// The index only appears in the log name; the value goes to the same register whatever it is.
BOOL CZrPRAV::PutServiceRequest(int index, const ServiceRequest& request) {
  if (!request.Reserved)
    Merge32(PravL1::kSbSrc, ServiceRequestWord(request), PravL1::kBitSbSrc, PravL1Format("SBSRC%i", index));
  return TRUE;
}

BOOL CZrPRAV::GetServiceRequest(int, ServiceRequest&) { return TRUE; }

BOOL CZrPRAV::PutExternalEvent(const EventAction& action) {
  if (!action.Reserved) Merge32(PravL1::kExEvt, EventWord(action), PravL1::kBitExEvt, "EXEVT");
  return TRUE;
}

BOOL CZrPRAV::GetExternalEvent(EventAction&) { return TRUE; }

BOOL CZrPRAV::PutSoftwareEvent(const EventAction& action) {
  if (!action.Reserved) Merge32(PravL1::kSwEvt, EventWord(action), PravL1::kBitSwEvt, "SWEVT");
  return TRUE;
}

BOOL CZrPRAV::GetSoftwareEvent(EventAction&) { return TRUE; }

BOOL CZrPRAV::PutCoreRegisterEvent(const EventAction& action) {
  if (!action.Reserved) Merge32(PravL1::kCrEvt, EventWord(action), PravL1::kBitCrEvt, "CREVT");
  return TRUE;
}

BOOL CZrPRAV::GetCoreRegisterEvent(EventAction&) { return TRUE; }

// Returns bits 8 to 12 of the word, a number from 0 to 31, or -1 without a memory interface or
// when the read gives anything but S_OK. A word of 0x1234 gives 0x12.
LONG CZrPRAV::ReadEventSource() {
  if (!m_pMemory) return -1;
  BYTE bytes[4] = {};
  if (m_pMemory->Read(m_dwRegisterBase + 0xFD00, 4, bytes) != S_OK) return -1;
  const DWORD word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<DWORD>(bytes[3]) << 24;
  return static_cast<LONG>((word >> 8) & 0x1F);
}

// ---------------------------------------------------------------- CPravEx

CPravEx::CPravEx() {
  SetDefaults();
  // Gives the download set the defaults too, so it matches the user set before the first
  // PrepareDownload.
  for (int n = 0; n < PravL1::kEvents; ++n) {
    m_dlAction[n] = m_userAction[n];
    m_dlSetup[n] = m_userSetup[n];
  }
}

// The memory interface is released after this, by the base destructor.
CPravEx::~CPravEx() {
  Disconnect();
  PravL1Release(m_pDebugServer);
  PravL1Release(m_pControllerInfo);
}

// Resets the user set, the other events and the trace presets. The download set keeps its content
// until PrepareDownload copies the user set again.
void CPravEx::SetDefaults() {
  for (int n = 0; n < PravL1::kEvents; ++n) {
    m_userAction[n] = EventAction{};
    m_userSetup[n] = TriggerSetup{};
  }
  m_crevt = EventAction{};
  m_exevt = EventAction{};
  // The same record is the fallback in ReadSetup and ReadFlatSetup, so a file without these
  // entries loads as the default. A change has to be made in all three places.
  m_swevt = EventAction{1, 1, PravL1::kActionHalt, 0};
  // The reservation of the service request outlives the reset; only its other members go back to
  // their defaults.
  const DWORD reserved = m_sbsrc.Reserved;
  m_sbsrc = ServiceRequest{};
  m_sbsrc.Reserved = reserved;
  for (int i = 0; i < 4; ++i) m_tracePresetAddress[i] = m_tracePresetEnabled[i] = 0;
}

// There is one service request, so any index but 0 is refused and changes nothing.
BOOL CPravEx::PutServiceRequest(int index, const ServiceRequest& request) {
  if (index != 0) return FALSE;
  m_sbsrc = request;
  return TRUE;
}

BOOL CPravEx::GetServiceRequest(int index, ServiceRequest& request) {
  if (index != 0) return FALSE;
  request = m_sbsrc;
  return TRUE;
}

// This and the other Put methods of the class only store in the model. Nothing reaches the
// register block until BuildRegisterImage runs.
BOOL CPravEx::PutExternalEvent(const EventAction& action) {
  m_exevt = action;
  return TRUE;
}

BOOL CPravEx::GetExternalEvent(EventAction& action) {
  action = m_exevt;
  return TRUE;
}

BOOL CPravEx::PutSoftwareEvent(const EventAction& action) {
  m_swevt = action;
  return TRUE;
}

BOOL CPravEx::GetSoftwareEvent(EventAction& action) {
  action = m_swevt;
  return TRUE;
}

BOOL CPravEx::PutCoreRegisterEvent(const EventAction& action) {
  m_crevt = action;
  return TRUE;
}

BOOL CPravEx::GetCoreRegisterEvent(EventAction& action) {
  action = m_crevt;
  return TRUE;
}

BOOL CPravEx::SetTriggerUnit(int event, const EventAction& action, const TriggerSetup& setup) {
  if (event < 0 || event >= PravL1::kEvents) return FALSE;
  m_userAction[event] = action;
  m_userSetup[event] = setup;
  // The new setup may carry texts whose numbers are not known yet, so the next download has to
  // resolve them.
  m_bAddressesEvaluated = false;
  return TRUE;
}

// Reads the user set, so triggers placed by the Allocate methods do not show here. On FALSE the
// arguments are unchanged.
BOOL CPravEx::GetTriggerUnit(int event, EventAction& action, TriggerSetup& setup) {
  if (event < 0 || event >= PravL1::kEvents) return FALSE;
  action = m_userAction[event];
  setup = m_userSetup[event];
  return TRUE;
}

// ---- storage

namespace {

// A missing entry takes its value from the defaults rather than keeping the old one. Reserved is
// the exception to the defaults passed in: it falls back to 0.
void PravL1ReadEvent(CZEBStorageWrapper& node, const std::string& name, CZrPRAV::EventAction& action,
                     const CZrPRAV::EventAction& defaults) {
  action.Susp = node.ReadFlag(PravL1Entry(name, "Susp").c_str(), defaults.Susp) ? 1 : 0;
  action.Bbm = node.ReadFlag(PravL1Entry(name, "Bbm").c_str(), defaults.Bbm) ? 1 : 0;
  action.Action = node.ReadLong(PravL1Entry(name, "Action").c_str(), defaults.Action);
  action.Reserved = node.ReadFlag(PravL1Entry(name, "Reserved").c_str(), 0) ? 1 : 0;
}

// Stops at the first write that fails; entries written before it stay in the node.
bool PravL1WriteEvent(CZEBStorageWrapper& node, const std::string& name, const CZrPRAV::EventAction& action) {
  return node.WriteFlag(PravL1Entry(name, "Susp").c_str(), action.Susp ? 1 : 0) &&
         node.WriteFlag(PravL1Entry(name, "Bbm").c_str(), action.Bbm ? 1 : 0) &&
         node.WriteLong(PravL1Entry(name, "Action").c_str(), action.Action, 0, 0) &&
         node.WriteFlag(PravL1Entry(name, "Reserved").c_str(), action.Reserved ? 1 : 0);
}

// The same entries and fallbacks as PravL1ReadEvent, read from a section of a profile instead of a
// storage node.
void PravL1ReadFlatEvent(Profile::CProfile& profile, const char* section, const std::string& name,
                         CZrPRAV::EventAction& action, const CZrPRAV::EventAction& defaults) {
  action.Susp = profile.ReadFlag(section, PravL1Entry(name, "Susp").c_str(), static_cast<int>(defaults.Susp)) ? 1 : 0;
  action.Bbm = profile.ReadFlag(section, PravL1Entry(name, "Bbm").c_str(), static_cast<int>(defaults.Bbm)) ? 1 : 0;
  action.Action = static_cast<DWORD>(
      profile.ReadLong(section, PravL1Entry(name, "Action").c_str(), static_cast<LONG>(defaults.Action)));
  action.Reserved = profile.ReadFlag(section, PravL1Entry(name, "Reserved").c_str(), 0) ? 1 : 0;
}

// These lists serve RemoveFlatEntries and have to match the names that the readers above and the
// service request code spell out.
const char* const kPravL1EventFields[] = {"Susp", "Bbm", "Action", "Reserved"};
const char* const kPravL1ServiceFields[] = {"Enable", "Priority", "Tos", "Reserved"};

}  // namespace

// An invalid node leaves the model untouched. Otherwise every member of the table is replaced,
// with 0 or an empty text where the entry is missing.
BOOL CPravEx::ReadSetup(CZEBStorageWrapper& node) {
  if (!node.IsValid()) return FALSE;
  for (int n = 0; n < PravL1::kEvents; ++n) {
    const std::string event = PravL1EventName(n);
    PravL1ReadEvent(node, event, m_userAction[n], EventAction{});
    TriggerSetup& setup = m_userSetup[n];
    for (const PravL1SetupField& field : g_pravL1SetupFields) {
      const std::string entry = PravL1Entry(event, field.name);
      if (field.kind == PravL1SetupField::kAddress) {
        std::string text;
        // An address has one entry for either a text or a number. A text wins, and the number then
        // keeps its old value until EvaluateAddresses resolves the text; without a text the same
        // entry is read as a number.
        if (!node.ReadString(entry.c_str(), text, "")) text.clear();
        setup.*field.text = text;
        if (text.empty()) setup.*field.number = node.ReadLong(entry.c_str(), 0);
      } else if (field.kind == PravL1SetupField::kNumber) {
        setup.*field.number = node.ReadLong(entry.c_str(), 0);
      } else {
        setup.*field.number = node.ReadFlag(entry.c_str(), 0) ? 1 : 0;
      }
    }
  }
  PravL1ReadEvent(node, "EXEVT", m_exevt, EventAction{});
  PravL1ReadEvent(node, "SWEVT", m_swevt, EventAction{1, 1, PravL1::kActionHalt, 0});
  PravL1ReadEvent(node, "CREVT", m_crevt, EventAction{});
  m_sbsrc.Enable = node.ReadFlag("SBSRC.Enable", 0) ? 1 : 0;
  m_sbsrc.Priority = node.ReadLong("SBSRC.Priority", 0);
  m_sbsrc.Tos = node.ReadLong("SBSRC.Tos", 0);
  m_sbsrc.Reserved = node.ReadFlag("SBSRC.Reserved", 0) ? 1 : 0;
  // A missing entry reads as 0xFFFFFFFF, which is -1 as a signed number, so the active set stays
  // as it was.
  const LONG usage = static_cast<LONG>(node.ReadLong("PrsUsage", 0xFFFFFFFFu));
  if (usage >= 0) SetActivePrs(static_cast<DWORD>(usage));
  m_bAddressesEvaluated = false;
  return TRUE;
}

// Writes the layout that ReadSetup reads. On FALSE the entries written up to then remain in the
// node, so the caller has to discard it, as SaveFile does by not calling Save.
BOOL CPravEx::WriteSetup(CZEBStorageWrapper& node) {
  if (!node.IsValid()) return FALSE;
  for (int n = 0; n < PravL1::kEvents; ++n) {
    const std::string event = PravL1EventName(n);
    if (!PravL1WriteEvent(node, event, m_userAction[n])) return FALSE;
    const TriggerSetup& setup = m_userSetup[n];
    for (const PravL1SetupField& field : g_pravL1SetupFields) {
      const std::string entry = PravL1Entry(event, field.name);
      if (field.kind == PravL1SetupField::kAddress) {
        const std::string& text = setup.*field.text;
        // The number is written only when there is no text, because both share one entry and the
        // text has to be evaluated afresh after loading.
        if (text.empty()) {
          if (!node.WriteLong(entry.c_str(), setup.*field.number, 1, 0)) return FALSE;
        } else {
          node.WriteString(entry.c_str(), text.c_str());
        }
      } else if (field.kind == PravL1SetupField::kNumber) {
        if (!node.WriteLong(entry.c_str(), setup.*field.number, 0, 0)) return FALSE;
      } else if (!node.WriteFlag(entry.c_str(), setup.*field.number ? 1 : 0)) {
        return FALSE;
      }
    }
  }
  if (!PravL1WriteEvent(node, "EXEVT", m_exevt) || !PravL1WriteEvent(node, "SWEVT", m_swevt) ||
      !PravL1WriteEvent(node, "CREVT", m_crevt))
    return FALSE;
  return node.WriteFlag("SBSRC.Enable", m_sbsrc.Enable ? 1 : 0) &&
         node.WriteLong("SBSRC.Priority", m_sbsrc.Priority, 0, 0) && node.WriteLong("SBSRC.Tos", m_sbsrc.Tos, 0, 0) &&
         node.WriteFlag("SBSRC.Reserved", m_sbsrc.Reserved ? 1 : 0) && node.WriteLong("PrsUsage", m_dwActivePrs, 0, 0);
}

// In the flat layout an address has two entries, one for the number and one for the text, and both
// are read.
BOOL CPravEx::ReadFlatSetup(Profile::CProfile& profile, const char* section) {
  for (int n = 0; n < PravL1::kEvents; ++n) {
    const std::string event = PravL1EventName(n);
    PravL1ReadFlatEvent(profile, section, event, m_userAction[n], EventAction{});
    TriggerSetup& setup = m_userSetup[n];
    for (const PravL1SetupField& field : g_pravL1SetupFields) {
      const std::string entry = PravL1Entry(event, field.name);
      if (field.kind == PravL1SetupField::kAddress) {
        setup.*field.number = profile.ReadDword(section, entry.c_str(), 0);
        std::string text;
        // A missing text entry gives "0x0", not an empty text, so EvaluateAddresses still has
        // something to resolve when the comparator is in use.
        profile.ReadString(section, PravL1Entry(event, field.flatText).c_str(), "0x0", text, 256);
        setup.*field.text = text;
      } else if (field.kind == PravL1SetupField::kNumber) {
        setup.*field.number = static_cast<DWORD>(profile.ReadLong(section, entry.c_str(), 0));
      } else {
        setup.*field.number = profile.ReadFlag(section, entry.c_str(), 0) ? 1 : 0;
      }
    }
  }
  PravL1ReadFlatEvent(profile, section, "EXEVT", m_exevt, EventAction{});
  PravL1ReadFlatEvent(profile, section, "SWEVT", m_swevt, EventAction{1, 1, PravL1::kActionHalt, 0});
  PravL1ReadFlatEvent(profile, section, "CREVT", m_crevt, EventAction{});
  m_sbsrc.Enable = profile.ReadFlag(section, "SBSRC.Enable", 0) ? 1 : 0;
  m_sbsrc.Priority = static_cast<DWORD>(profile.ReadLong(section, "SBSRC.Priority", 0));
  m_sbsrc.Tos = static_cast<DWORD>(profile.ReadLong(section, "SBSRC.Tos", 0));
  m_sbsrc.Reserved = profile.ReadFlag(section, "SBSRC.Reserved", 0) ? 1 : 0;
  const LONG usage = profile.ReadLong(section, "PrsUsage", -1);
  if (usage >= 0) SetActivePrs(static_cast<DWORD>(usage));
  return TRUE;
}

// Deletes the setup's entries directly under the given node. WriteSetup uses the same names, so
// the node must not be the one that holds a setup still needed.
BOOL CPravEx::RemoveFlatEntries(CZEBStorageWrapper& parent) {
  if (!parent.IsValid()) return FALSE;
  auto remove = [&](const std::string& name) {
    if (parent.ExistEntry(name.c_str())) parent.RemoveEntry(name.c_str());
  };
  for (int n = 0; n < PravL1::kEvents; ++n) {
    const std::string event = PravL1EventName(n);
    for (const char* field : kPravL1EventFields) remove(PravL1Entry(event, field));
    for (const PravL1SetupField& field : g_pravL1SetupFields) {
      remove(PravL1Entry(event, field.name));
      // Only the address rows have a separate text entry.
      if (field.flatText) remove(PravL1Entry(event, field.flatText));
    }
  }
  for (const char* record : {"EXEVT", "SWEVT", "CREVT"})
    for (const char* field : kPravL1EventFields) remove(PravL1Entry(record, field));
  for (const char* field : kPravL1ServiceFields) remove(PravL1Entry("SBSRC", field));
  remove("PrsUsage");
  return TRUE;
}

BOOL CPravEx::LoadFile(const char* path) {
  // An exception from reading ends as FALSE. Members read before it keep their new values, so
  // after a failure the model may be partly loaded.
  try {
    if (!path) return FALSE;
    {
      // The inner block ends these storage objects before the ini profile opens the same file.
      CZEBStorageHandlerWrapper handler;
      CZEBStorageWrapper root;
      CZEBStorageWrapper key;
      if (!handler.Create() || !handler.OpenFile(ZEBStorageIni, path, 0, 1, root)) return FALSE;
      if (!root.OpenKey("Prav", 0, key)) return FALSE;
      // WriteSetup writes this entry first, so its presence tells that ReadSetup can take the key.
      if (key.ExistEntry("TR0EVT.Susp")) return ReadSetup(key);
      // Without this test a file that has no such section would load as all defaults and count as
      // a success, since ReadFlatSetup returns TRUE in any case.
      if (!PravL1IniHasSection(path, "Prav")) return FALSE;
    }
    // An older file: the same section in the flat layout.
    Profile::CIniProfile profile(path);
    return ReadFlatSetup(profile, "Prav");
  } catch (...) {
    return FALSE;
  }
}

BOOL CPravEx::SaveFile(const char* path) {
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root;
    CZEBStorageWrapper key;
    if (!path || !handler.Create() || !handler.OpenFile(ZEBStorageIni, path, 1, 0, root)) return FALSE;
    if (!root.OpenKey("Prav", 1, key) || !WriteSetup(key)) return FALSE;
    // Reached only when the whole setup was written, so a failed WriteSetup is not followed by a
    // save.
    root.Save();
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// ---- services and evaluation

void CPravEx::Attach(IUnknown* provider, CZEBDiagHelper* log) {
  // Drops what the previous provider gave before asking the new one. A null provider just detaches
  // the model. The log is kept as a plain pointer and used by later evaluations, so it has to live
  // as long as the attachment.
  PravL1Release(m_pDebugServer);
  PravL1Release(m_pControllerInfo);
  m_pLog = log;
  // The assignment below overwrites the pointer, so the old reference has to be released first.
  ReleaseMemory();
  m_pMemory = PravL1QueryService<IZebMemAccess>(provider, SID_ZebTargetMemAccess);
  Disconnect();
  // The same text may resolve to another address with the new provider.
  m_bAddressesEvaluated = false;
  if (!provider) return;
  m_pDebugServer = PravL1QueryService<IZEBDebugServer>(provider, platform::IidOf<IZEBDebugServer>());
  if (m_pDebugServer) Connect(m_pDebugServer);
  m_pControllerInfo = PravL1QueryService<IZEBControllerInfo>(provider, SID_ZEBControllerInfo);
  // Comes last because register names are looked up through the controller information fetched
  // above. A failure is only remembered; PrepareDownload and BuildRegisterImage try again.
  m_bAddressesEvaluated = EvaluateAddresses(provider);
}

// Writes the address only on success, so a failed lookup leaves the caller's number alone.
bool CPravEx::FindAddressRegister(const std::string& text, DWORD& address) {
  if (!m_pControllerInfo || text.empty()) return false;
  platform::Bstr name(text);
  ULONG found = 0;
  if (FAILED(m_pControllerInfo->GetRegisterAddress(name.Get(), &found))) return false;
  address = found;
  return true;
}

// Tries the validator first and then, if lookup is set, the name of a register. Size may be null.
// On failure the text is logged and the address keeps its old value.
bool CPravEx::EvaluateText(CValidator& validator, int event, const std::string& text, bool code, bool lookup,
                           DWORD& address, unsigned* size) {
  ULONG value = 0;
  unsigned found = 0;
  bool done = code ? validator.GetCodeAdr(&value, text.c_str(), &found) != 0
                   : validator.GetDataAdr(&value, text.c_str(), &found) != 0;
  if (!done && lookup && FindAddressRegister(text, address)) {
    // The validator gives no size for a register name, so one word of four bytes is taken.
    if (size) *size = 4;
    return true;
  }
  if (done) {
    address = value;
    if (size) *size = found;
    return true;
  }
  if (m_pLog)
    m_pLog->LevelPrintf(1, "PRAV Setup Trigger Event %i: could not evaluate address of %s", event, text.c_str());
  return false;
}

// Resolves the texts of the user set in place. It returns at the first event that fails, so later
// events keep their old numbers.
BOOL CPravEx::EvaluateAddresses(IUnknown* site) {
  CValidator validator;
  validator.SetClientSite(site);
  for (int n = 0; n < PravL1::kEvents; ++n) {
    TriggerSetup& s = m_userSetup[n];
    // A failure is held back until both addresses of the side were tried, so both bad texts reach
    // the log.
    bool result = true;
    if (!s.DataRangeLocked) {
      // Only comparators that are switched on are resolved, so an unused field may hold any text.
      // A range needs both bounds even if their own flags are off.
      if ((s.bDataReadAdr1 || s.bDataReadRange || s.bDataWriteAdr1 || s.bDataWriteRange) &&
          !EvaluateText(validator, n, s.sDataAdr1, false, true, s.DataAdr1, nullptr))
        result = false;
      if ((s.bDataReadAdr2 || s.bDataReadRange || s.bDataWriteAdr2 || s.bDataWriteRange) &&
          !EvaluateText(validator, n, s.sDataAdr2, false, true, s.DataAdr2, nullptr))
        result = false;
    } else if (PravL1DataFlags(s)) {
      unsigned size = 0;
      if (!EvaluateText(validator, n, s.sDataAdr1, false, true, s.DataAdr1, &size)) return FALSE;
      // A locked range takes its second address from the size of the object and ignores the second
      // text: 0x1000 with a size of 4 gives 0x1004.
      s.DataAdr2 = s.DataAdr1 + size;
    }
    if (!result) return FALSE;
    if (!s.CodeRangeLocked) {
      if ((s.bCodeAdr1 || s.bCodeRange) && !EvaluateText(validator, n, s.sCodeAdr1, true, false, s.CodeAdr1, nullptr))
        result = false;
      if ((s.bCodeAdr2 || s.bCodeRange) && !EvaluateText(validator, n, s.sCodeAdr2, true, false, s.CodeAdr2, nullptr))
        result = false;
    } else if (PravL1CodeFlags(s)) {
      unsigned size = 0;
      // Code texts are resolved without the lookup of register names, here as well as above.
      if (!EvaluateText(validator, n, s.sCodeAdr1, true, false, s.CodeAdr1, &size)) return FALSE;
      s.CodeAdr2 = s.CodeAdr1 + size;
    }
    if (!result) return FALSE;
  }
  return TRUE;
}

// Starts a download afresh: earlier placements are overwritten by the user set. A failed
// evaluation does not show in the result; BuildRegisterImage repeats it and returns FALSE if it
// fails again.
BOOL CPravEx::PrepareDownload() {
  // Has to come before the copy, so that the download set receives the resolved numbers.
  if (!m_bAddressesEvaluated) m_bAddressesEvaluated = EvaluateAddresses(m_pDebugServer);
  for (int n = 0; n < PravL1::kEvents; ++n) {
    m_dlAction[n] = m_userAction[n];
    m_dlSetup[n] = m_userSetup[n];
  }
  BOOL result = TRUE;
  // Preset i belongs to event i / 2 and comparator i % 2, so 3 is the second comparator of event
  // 1. The loop goes on after a refusal, so the other presets still get their place.
  for (int i = 0; i < 4; ++i)
    if (m_tracePresetEnabled[i] && !ApplyTracePreset(i / 2, i % 2, m_tracePresetAddress[i])) result = FALSE;
  return result;
}

bool CPravEx::ApplyTracePreset(int event, int comparator, DWORD address) {
  TriggerSetup& s = m_dlSetup[event];
  EventAction& action = m_dlAction[event];
  // An event in use is taken only if it has no action or already has the one set below. This lets
  // the second preset of an event join the first.
  if (InUse(s) && action.Action != 0 && action.Action != PravL1::kActionBrkOut) return false;
  s.Fct &= ~0xFu;
  if (comparator == 0) {
    s.CodeAdr1 = address;
    s.bCodeAdr1 = 1;
  } else {
    s.CodeAdr2 = address;
    s.bCodeAdr2 = 1;
  }
  // A trace preset matches single addresses, so a code range of the event has to go, otherwise the
  // two addresses would act as its bounds.
  s.bCodeRange = 0;
  action.Bbm = 0;
  action.Action = PravL1::kActionBrkOut;
  return true;
}

BOOL CPravEx::BuildRegisterImage() {
  if (!m_bAddressesEvaluated) {
    m_bAddressesEvaluated = EvaluateAddresses(m_pDebugServer);
    if (!m_bAddressesEvaluated) return FALSE;
  }
  // Starting from zero matters because the merges treat a nonzero register as taken; values of an
  // earlier build would block the new ones.
  m_block = RegisterBlock{};
  // Values given by name go in first and so win over the events merged below. They raise no mask
  // bit by themselves; that happens when an event is merged into the same register. Unknown names
  // are logged and skipped.
  for (const auto& [name, value] : m_registerValues) {
    const PravL1RegisterField* field = nullptr;
    for (const auto& candidate : kPravL1Registers)
      if (name == candidate.name) field = &candidate;
    if (!field) {
      if (m_pLog) m_pLog->LevelPrintf(1, "PravL1: unknown register %s", name.c_str());
      continue;
    }
    if (field->byte)
      m_block.Bytes[field->offset] = static_cast<BYTE>(value);
    else
      m_block.SetWord(field->offset, value);
  }
  for (int n = 0; n < PravL1::kEvents; ++n) {
    // Reversed bounds are put in order in the download record itself.
    PravL1OrderRanges(m_dlSetup[n]);
    CZrPRAV::PutTrigger(n, m_dlAction[n], m_dlSetup[n]);
  }
  // The calls name the base class on purpose: the methods of the same name in CPravEx would store
  // into the model instead of the register block.
  CZrPRAV::PutCoreRegisterEvent(m_crevt);
  CZrPRAV::PutSoftwareEvent(m_swevt);
  CZrPRAV::PutExternalEvent(m_exevt);
  CZrPRAV::PutServiceRequest(0, m_sbsrc);
  return TRUE;
}

// ---- reservation and counts

void CPravEx::SetReservedMask(DWORD mask) {
  // Each flag is set or cleared by its bit, so the mask replaces the old reservation rather than
  // adding to it. Only the user set changes; the download set follows at the next PrepareDownload.
  for (int n = 0; n < PravL1::kEvents; ++n) {
    m_userAction[n].Reserved = (mask >> n) & 1;
    m_userSetup[n].CprReserved = (mask >> (PravL1::kBitCode + n)) & 1;
    m_userSetup[n].DprReserved = (mask >> (PravL1::kBitData + n)) & 1;
  }
  m_swevt.Reserved = (mask >> PravL1::kBitSwEvt) & 1;
  m_exevt.Reserved = (mask >> PravL1::kBitExEvt) & 1;
  m_crevt.Reserved = (mask >> PravL1::kBitCrEvt) & 1;
  m_sbsrc.Reserved = (mask >> PravL1::kBitSbSrc) & 1;
}

// The inverse of SetReservedMask. Bits that belong to no flag are not kept, so they are missing
// when a mask is read back.
DWORD CPravEx::GetReservedMask() const {
  DWORD mask = 0;
  for (int n = 0; n < PravL1::kEvents; ++n) {
    if (m_userAction[n].Reserved) mask |= 1u << n;
    if (m_userSetup[n].CprReserved) mask |= 1u << (PravL1::kBitCode + n);
    if (m_userSetup[n].DprReserved) mask |= 1u << (PravL1::kBitData + n);
  }
  if (m_swevt.Reserved) mask |= 1u << PravL1::kBitSwEvt;
  if (m_exevt.Reserved) mask |= 1u << PravL1::kBitExEvt;
  if (m_crevt.Reserved) mask |= 1u << PravL1::kBitCrEvt;
  if (m_sbsrc.Reserved) mask |= 1u << PravL1::kBitSbSrc;
  return mask;
}

// The key is compared without regard to case. A null or unknown key leaves the reservation as it
// is.
BOOL CPravEx::SelectReservationProfile(const char* key) {
  if (!key) return FALSE;
  for (const auto& profile : kPravL1Profiles) {
    if (strcasecmp(profile.key, key) == 0) {
      SetReservedMask(profile.mask);
      return TRUE;
    }
  }
  return FALSE;
}

// Calls the lister for each profile in table order before returning.
void CPravEx::ListReservationProfiles(IPravProfileLister& lister) const {
  for (const auto& profile : kPravL1Profiles) lister.OnProfile(profile);
}

// Looks at comparator flags only, so an event with an action but no comparator counts as not in
// use.
bool CPravEx::InUse(const TriggerSetup& s) { return PravL1DataFlags(s) || PravL1CodeFlags(s); }

// An event is free if it is not reserved and has no comparator or no action. The separate
// reservations of the code and data sides are not considered.
LONG CPravEx::CountFreeTriggers() const {
  LONG count = 0;
  for (int n = 0; n < PravL1::kEvents; ++n)
    if (!m_userAction[n].Reserved && (!InUse(m_userSetup[n]) || m_userAction[n].Action == 0)) ++count;
  return count;
}

// Counts code comparators rather than events: an empty event gives 2, and one that halts with Bbm
// set and uses code address 1 gives 1, together 3.
LONG CPravEx::CountUnusedUnits() const {
  LONG count = 0;
  for (int n = 0; n < PravL1::kEvents; ++n) {
    // An event with a trace preset gets the preset at the download.
    if (m_tracePresetEnabled[2 * n] || m_tracePresetEnabled[2 * n + 1]) continue;
    const EventAction& action = m_userAction[n];
    const TriggerSetup& s = m_userSetup[n];
    if (InUse(s)) {
      // An event in use can share its other comparator only if its action is none or the halt with
      // Bbm that AllocateCodeTrigger would set.
      if (action.Action != 0 && !(action.Action == PravL1::kActionHalt && action.Bbm)) continue;
    } else if (action.Reserved || s.CprReserved) {
      continue;
    }
    // A range uses both code comparators as its bounds.
    if (s.bCodeRange) continue;
    count += (s.bCodeAdr1 ? 0 : 1) + (s.bCodeAdr2 ? 0 : 1);
  }
  return count;
}

// ---- placement on the download set

bool CPravEx::MayTake(int event, bool code) const {
  // The common test of the code and data placements. An event in use has one action for all its
  // comparators, so it can be shared only if that is already a halt with Bbm. An unused one must
  // have neither its event nor the wanted side reserved.
  const EventAction& action = m_dlAction[event];
  const TriggerSetup& s = m_dlSetup[event];
  if (InUse(s)) return action.Action == PravL1::kActionHalt && action.Bbm;
  return !action.Reserved && !(code ? s.CprReserved : s.DprReserved);
}

// Takes the first event with room, address 1 before address 2, so two code triggers can share one
// event. FALSE means that nothing was changed.
BOOL CPravEx::AllocateCodeTrigger(DWORD address) {
  for (int n = 0; n < PravL1::kEvents; ++n) {
    if (!MayTake(n, true)) continue;
    TriggerSetup& s = m_dlSetup[n];
    if (s.bCodeRange) continue;
    if (!s.bCodeAdr1) {
      // Bits 0 and 2 of Fct are the ones tied to code address 1, and bits 1 and 3 below to address
      // 2. Clearing them removes the old combination with the data addresses.
      s.Fct &= ~0x5u;
      s.CodeAdr1 = address;
      s.bCodeAdr1 = 1;
    } else if (!s.bCodeAdr2) {
      s.Fct &= ~0xAu;
      s.CodeAdr2 = address;
      s.bCodeAdr2 = 1;
    } else {
      continue;
    }
    // With this action and Bbm the event passes MayTake again, so the next code trigger can use
    // the other comparator.
    m_dlAction[n].Action = PravL1::kActionHalt;
    m_dlAction[n].Bbm = 1;
    m_dlAction[n].Susp = 1;
    return TRUE;
  }
  return FALSE;
}

BOOL CPravEx::AllocateDataTrigger(DWORD address, DWORD accessType, LONG& handle) {
  // Access type 1 is read, 2 is write and 3 is both; the range placement below decodes it the same
  // way.
  const DWORD r = (accessType == 1 || accessType == 3) ? 1 : 0;
  const DWORD w = (accessType == 2 || accessType == 3) ? 1 : 0;
  for (int n = 0; n < PravL1::kEvents; ++n) {
    if (!MayTake(n, false)) continue;
    TriggerSetup& s = m_dlSetup[n];
    // An event with a code comparator is passed over, as is one whose range already covers the
    // wanted kind of access.
    if (s.bCodeAdr1 || s.bCodeAdr2 || (s.bDataReadRange && r) || (s.bDataWriteRange && w)) continue;
    if (!((s.bDataReadAdr1 && r) || (s.bDataWriteAdr1 && w))) {
      s.Fct &= ~0x3u;
      s.DataAdr1 = address;
      s.bDataReadAdr1 = r;
      s.bDataWriteAdr1 = w;
    } else if (!((s.bDataReadAdr2 && r) || (s.bDataWriteAdr2 && w))) {
      s.Fct &= ~0xCu;
      s.DataAdr2 = address;
      s.bDataReadAdr2 = r;
      s.bDataWriteAdr2 = w;
    } else {
      continue;
    }
    // Bbm is left as it is. If an unused event had it off, MayTake refuses the event for further
    // placements.
    m_dlAction[n].Action = PravL1::kActionHalt;
    m_dlAction[n].Susp = 1;
    // The handle is the event number, or -1 when no event could take the trigger.
    handle = n;
    return TRUE;
  }
  handle = -1;
  return FALSE;
}

// A range needs both data comparators, so an event whose comparators already serve the wanted
// access is passed over.
BOOL CPravEx::AllocateDataRange(DWORD lower, DWORD upper, DWORD accessType, LONG& handle) {
  const DWORD r = (accessType == 1 || accessType == 3) ? 1 : 0;
  const DWORD w = (accessType == 2 || accessType == 3) ? 1 : 0;
  for (int n = 0; n < PravL1::kEvents; ++n) {
    if (!MayTake(n, false)) continue;
    TriggerSetup& s = m_dlSetup[n];
    if (s.bCodeAdr1 || s.bCodeAdr2) continue;
    if (r && (s.bDataReadRange || s.bDataReadAdr1 || s.bDataReadAdr2)) continue;
    if (w && (s.bDataWriteRange || s.bDataWriteAdr1 || s.bDataWriteAdr2)) continue;
    s.Fct &= ~0xFu;
    // The bounds may come reversed; BuildRegisterImage puts them in order.
    s.DataAdr1 = lower;
    s.DataAdr2 = upper;
    s.bDataReadRange = r;
    // A range is stored with both address flags of its access kind, so the mode byte is 0x15 for
    // read and 0x3F for read and write.
    if (r) s.bDataReadAdr1 = s.bDataReadAdr2 = 1;
    s.bDataWriteRange = w;
    if (w) s.bDataWriteAdr1 = s.bDataWriteAdr2 = 1;
    m_dlAction[n].Action = PravL1::kActionHalt;
    m_dlAction[n].Susp = 1;
    handle = n;
    return TRUE;
  }
  handle = -1;
  return FALSE;
}

BOOL CPravEx::AllocateTtfTrigger(DWORD address, DWORD, DWORD& handle) {
  for (int n = 0; n < PravL1::kEvents; ++n) {
    TriggerSetup& s = m_dlSetup[n];
    // Needs an event without any comparator, as the action set below differs from the halt of the
    // other placements and could not be shared with them.
    if (InUse(s) || m_dlAction[n].Reserved || s.DprReserved) continue;
    s.Fct = 0;
    s.DataAdr1 = address;
    s.bDataWriteAdr1 = 1;
    m_dlAction[n].Action = PravL1::kActionInterrupt;
    m_dlAction[n].Susp = 0;
    m_dlAction[n].Bbm = 0;
    handle = 1;
    return TRUE;
  }
  return FALSE;
}

// Only records the preset; it takes effect at the next PrepareDownload. Switching it off keeps the
// address but makes it count no longer.
BOOL CPravEx::SetTraceTrigger(int event, int comparator, BOOL enable, DWORD address) {
  if (event < 0 || event > 1 || comparator < 0 || comparator > 1) return FALSE;
  // The same numbering that PrepareDownload takes apart: event 1 with comparator 0 is preset 2.
  const int preset = 2 * event + comparator;
  if (enable) {
    // Counted on the user set, so triggers already placed for a download play no part. With fewer
    // than two free events the preset stays as it was.
    if (CountFreeTriggers() < 2) return FALSE;
    m_tracePresetAddress[preset] = address;
    m_tracePresetEnabled[preset] = 1;
  } else {
    m_tracePresetEnabled[preset] = 0;
  }
  return TRUE;
}
