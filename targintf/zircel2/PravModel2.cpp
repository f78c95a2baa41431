/*
 * Keeps the trigger and event setup of a 32-bit core and encodes it into the words of a register
 * image. Edits and stored setups land in the user set; PrepareDownload copies the units to the
 * download set, the Allocate functions place breakpoints on units still free there, and
 * BuildRegisterImage encodes the result through the base class into m_image. Unit addresses are
 * kept as texts and resolved to numbers when needed, which m_bAddressesEvaluated tracks.
 * PrepareDownload overwrites earlier placements, so it has to run before the Allocate calls, and
 * the image is built last.
 */
#include "targintf/zircel2/PravModel2.h"

#include <strings.h>

#include <cstdio>

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/Log.h"
#include "framework/controls/Validator.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Bstr.h"

namespace {

// The register names a register value may take, by image word.
constexpr const char* kPravRegisterNames[] = {"TR0EVT", "TR1EVT", "TR2EVT", "TR3EVT", "TR4EVT", "TR5EVT", "TR6EVT",
                                              "TR7EVT", "TR0ADR", "TR1ADR", "TR2ADR", "TR3ADR", "TR4ADR", "TR5ADR",
                                              "TR6ADR", "TR7ADR", "SWEVT",  "EXEVT",  "CREVT"};

// Selection and listing both walk this table, so a new entry shows up in both without further
// code.
constexpr PravReservationProfile kPravProfiles[] = {{"clear", "don't reserve anything", 0}};

// The position in the name table is the image word, so the table order must match the kWord
// constants: "TR2ADR" is entry 10, which is kWordTrAdr + 2. The match is case-sensitive, and -1
// means the name is not in the table.
int PravRegisterWord(const std::string& name) {
  for (int i = 0; i < static_cast<int>(std::size(kPravRegisterNames)); ++i)
    if (name == kPravRegisterNames[i]) return i;
  return -1;
}

template <class I>
void PravRelease(I*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

// A service of the provider, or null.
template <class I>
I* PravQueryService(IUnknown* provider, REFGUID service) {
  // The caller owns the returned reference and gives it back with PravRelease. The intermediate
  // IServiceProvider is released here on the path that obtained it.
  if (!provider) return nullptr;
  IServiceProvider* services = nullptr;
  if (FAILED(provider->QueryInterface(platform::IidOf<IServiceProvider>(), reinterpret_cast<void**>(&services))) ||
      !services)
    return nullptr;
  I* found = nullptr;
  if (FAILED(services->QueryService(service, platform::IidOf<I>(), reinterpret_cast<void**>(&found)))) found = nullptr;
  services->Release();
  return found;
}

// Builds a storage entry name such as "TR0EVT.Susp". Callers pass c_str() of the temporary
// straight into a call, which is valid because the temporary lives until the full expression ends.
std::string PravEntry(const char* record, const char* field) { return std::string(record) + "." + field; }

std::string PravUnitName(int unit) {
  char name[8];
  std::snprintf(name, sizeof name, "TR%dEVT", unit);
  return name;
}

}  // namespace

// ---------------------------------------------------------------- CZr2PRAV

CZr2PRAV::CZr2PRAV(bool core16) : m_bCore16(core16) {}

CZr2PRAV::~CZr2PRAV() { ReleaseMemory(); }

void CZr2PRAV::ReleaseMemory() { PravRelease(m_pMemory); }

// Action is cut to three bits so that a larger number cannot spill into the flags. Susp 1, Bbm 1,
// Bod 0 and Action 2 give 0x20 + 0x08 + 0x02 = 0x2A.
DWORD CZr2PRAV::EventWord(const EventAction& action) {
  return (action.Action & 7) | (action.Bbm ? 1u << 3 : 0) | (action.Bod ? 1u << 4 : 0) | (action.Susp ? 1u << 5 : 0);
}

// Reserved has no bit in the word, so the caller's value stays as it was.
void CZr2PRAV::DecodeEventWord(DWORD word, EventAction& action) {
  action.Susp = 1;
  action.Bbm = (word >> 3) & 1;
  action.Bod = (word >> 4) & 1;
  action.Action = word & 7;
}

// Enable and type of service swap places between the generations. Priority 5, Tos 1 and Enable 1
// give 0x1405 on core 1.6 and 0xC05 on the second generation.
DWORD CZr2PRAV::ServiceRequestWord(const ServiceRequest& request) const {
  // The priority is kept to its field: a larger number would set the enable and type bits.
  if (m_bCore16) return (request.Priority & 0xFF) | (request.Tos << 10) | (request.Enable ? 1u << 12 : 0);
  return (request.Priority & 0x3FF) | (request.Enable ? 1u << 10 : 0) | (request.Tos << 11);
}

// The first non-zero value wins. BuildRegisterImage relies on this by storing the register values
// set by name before it encodes the records: with SWEVT preset to 0x22, an encoded 0x2A is logged
// and dropped. A word that ends up zero gets no mask bit.
void CZr2PRAV::Merge(int word, DWORD value, int maskBit, const char* registerName) {
  DWORD& slot = m_image.Words[word];
  if (slot == 0) {
    slot = value;
  } else if (slot != value) {
    Log(1, "PravL1: Register %s already set", registerName);
  }
  if (slot != 0) m_image.Words[MaskWord()] |= 1u << maskBit;
}

BOOL CZr2PRAV::PutTrigger(int unit, const EventAction& action, const TriggerAddress& address) {
  // A bad unit number and a reserved unit both count as success and leave the image untouched.
  if (unit < 0 || unit >= Prav::kUnits || action.Reserved) return TRUE;
  DWORD word = 0;
  bool used = true;
  if (address.Code) {
    // Bit 0 is cleared for code addresses only; data addresses are taken as they are. Code takes
    // precedence, so Read and Write are ignored when it is set. A halting code trigger with Susp
    // and Bbm on the second generation encodes as 0x2A | 0x1000 = 0x102A.
    m_image.Words[Prav::kWordTrAdr + unit] = address.Address & ~1u;
    word = EventWord(action) | (1u << 12) | (address.Range ? 1u << 13 : 0);
  } else if (address.Read || address.Write) {
    m_image.Words[Prav::kWordTrAdr + unit] = address.Address;
    word = EventWord(action) | (address.Range ? 1u << 13 : 0) | (address.Read ? 1u << 28 : 0) |
           (address.Write ? 1u << 27 : 0);
  } else {
    used = false;
  }
  // Trigger units use mask bits 0 to 7, the same numbers as their event words.
  if (used) Merge(Prav::kWordTrEvt + unit, word, unit, PravUnitName(unit).c_str());
  if (!m_bCore16 && unit % 2 == 0 && address.Line) {
    m_image.Words[Prav::kWordTrLineMasks] |= 0xFu << (4 * unit);
    m_image.Words[Prav::kWordTrLines] |= address.Line << (4 * unit);
  }
  return TRUE;
}

BOOL CZr2PRAV::GetTrigger(int, EventAction&, TriggerAddress&) { return TRUE; }

BOOL CZr2PRAV::PutServiceRequest(const ServiceRequest& request) {
  EncodeServiceRequest(0, request);
  return TRUE;
}

void CZr2PRAV::EncodeServiceRequest(int index, const ServiceRequest& request) {
  // The bound protects neighbouring words: on the second generation index 1 would land in word 20,
  // which is the write mask there.
  if (index < 0 || index > (m_bCore16 ? 3 : 0)) return;
  char name[16];
  if (m_bCore16)
    std::snprintf(name, sizeof name, "SBSRC%i", index);
  else
    std::snprintf(name, sizeof name, "SBSRC");
  // The image mask uses bits 12 to 15 for service requests, unlike the reservation mask, where
  // SBSRC is bit 11.
  Merge(Prav::kWordSbSrc + index, ServiceRequestWord(request), 12 + index, name);
}

BOOL CZr2PRAV::GetServiceRequest(ServiceRequest&) { return TRUE; }

BOOL CZr2PRAV::PutExternalEvent(const EventAction& action, DWORD line) {
  if (action.Reserved) return TRUE;
  Merge(Prav::kWordExEvt, EventWord(action), 9, "EXEVT");
  if (!m_bCore16 && line) {
    m_image.Words[Prav::kWordExLineMask] = 0xF00000;
    m_image.Words[Prav::kWordExLine] = line << 20;
  }
  return TRUE;
}

BOOL CZr2PRAV::GetExternalEvent(EventAction& action, DWORD& line) {
  DecodeEventWord(m_image.Words[Prav::kWordExEvt], action);
  line = 0;
  return TRUE;
}

BOOL CZr2PRAV::PutSoftwareEvent(const EventAction& action) {
  if (!action.Reserved) Merge(Prav::kWordSwEvt, EventWord(action), 8, "SWEVT");
  return TRUE;
}

BOOL CZr2PRAV::GetSoftwareEvent(EventAction& action) {
  DecodeEventWord(m_image.Words[Prav::kWordSwEvt], action);
  return TRUE;
}

BOOL CZr2PRAV::PutCoreRegisterEvent(const EventAction& action) {
  if (!action.Reserved) Merge(Prav::kWordCrEvt, EventWord(action), 10, "CREVT");
  return TRUE;
}

BOOL CZr2PRAV::GetCoreRegisterEvent(EventAction& action) {
  DecodeEventWord(m_image.Words[Prav::kWordCrEvt], action);
  return TRUE;
}

LONG CZr2PRAV::GetEventSource() {
  if (!m_pMemory) return -1;
  DWORD word = 0;
  // Anything but S_OK counts as a failed read, including other success codes. A word of 0x1300
  // yields source 19; valid results lie in 0 to 31, so -1 cannot be mistaken for one.
  if (m_pMemory->Read(m_dwRegisterBase + 0xFD00, 4, reinterpret_cast<BYTE*>(&word)) != S_OK) return -1;
  return static_cast<LONG>((word >> 8) & 0x1F);
}

// ---------------------------------------------------------------- CPravEx2

CPravEx2::CPravEx2(bool core16) : CZr2PRAV(core16) {
  SetDefaults();
  // The download set starts as a copy of the defaults, so that IsFree and BuildRegisterImage have
  // defined units even before the first PrepareDownload.
  for (int n = 0; n < Prav::kUnits; ++n) {
    m_dlAction[n] = m_userAction[n];
    m_dlAddress[n] = m_userAddress[n];
  }
}

CPravEx2::~CPravEx2() {
  // The sink is disconnected while the debug server reference it was connected through is still
  // held. m_pLog is borrowed and is not released; the base destructor drops the memory service.
  Disconnect();
  PravRelease(m_pDebugServer);
  PravRelease(m_pControllerInfo);
}

void CPravEx2::SetDefaults() {
  const DWORD bod = m_bCore16 ? 1 : 0;
  for (int n = 0; n < Prav::kUnits; ++n) {
    m_userAction[n] = EventAction{1, 0, bod, 0, 0};
    m_userAddress[n] = TriggerAddress{};
  }
  m_crevt = EventAction{1, 0, bod, 0, 0};
  m_exevt = EventAction{1, 0, bod, 0, 0};
  m_dwExevtLine = 0;
  // The software event is the one event that halts by default; the others start with action 0.
  m_swevt = EventAction{1, 1, bod, Prav::kActionHalt, 0};
  const DWORD reserved = m_sbsrc.Reserved;
  m_sbsrc = ServiceRequest{};
  // Core 1.6 keeps the service request's reservation across defaults.
  if (m_bCore16) m_sbsrc.Reserved = reserved;
}

// The setup-level Put and Get overrides only store and return records. The image changes when
// BuildRegisterImage calls the base class versions.
BOOL CPravEx2::PutServiceRequest(const ServiceRequest& request) {
  m_sbsrc = request;
  return TRUE;
}

BOOL CPravEx2::GetServiceRequest(ServiceRequest& request) {
  request = m_sbsrc;
  return TRUE;
}

BOOL CPravEx2::PutExternalEvent(const EventAction& action, DWORD line) {
  m_exevt = action;
  m_dwExevtLine = line;
  return TRUE;
}

BOOL CPravEx2::GetExternalEvent(EventAction& action, DWORD& line) {
  action = m_exevt;
  line = m_dwExevtLine;
  return TRUE;
}

BOOL CPravEx2::PutSoftwareEvent(const EventAction& action) {
  m_swevt = action;
  return TRUE;
}

BOOL CPravEx2::GetSoftwareEvent(EventAction& action) {
  action = m_swevt;
  return TRUE;
}

BOOL CPravEx2::PutCoreRegisterEvent(const EventAction& action) {
  m_crevt = action;
  return TRUE;
}

BOOL CPravEx2::GetCoreRegisterEvent(EventAction& action) {
  action = m_crevt;
  return TRUE;
}

BOOL CPravEx2::SetTriggerUnit(int unit, const EventAction& action, const TriggerAddress& address) {
  if (unit < 0 || unit >= Prav::kUnits) return FALSE;
  m_userAction[unit] = action;
  m_userAddress[unit] = address;
  // The stored Address may not match the new text, so it has to be evaluated again before an image
  // is built.
  m_bAddressesEvaluated = false;
  return TRUE;
}

BOOL CPravEx2::GetTriggerUnit(int unit, EventAction& action, TriggerAddress& address) {
  if (unit < 0 || unit >= Prav::kUnits) return FALSE;
  action = m_userAction[unit];
  address = m_userAddress[unit];
  return TRUE;
}

// ---- storage

void CPravEx2::ReadEvent(CZEBStorageWrapper& node, const char* name, EventAction& action) {
  // A missing entry falls back to Susp 1 and 0 for the other fields. On core 1.6 Bod is not read
  // and keeps the value it had, normally the one from SetDefaults.
  action.Susp = node.ReadFlag(PravEntry(name, "Susp").c_str(), 1) ? 1 : 0;
  action.Bbm = node.ReadFlag(PravEntry(name, "Bbm").c_str(), 0) ? 1 : 0;
  if (!m_bCore16) action.Bod = node.ReadFlag(PravEntry(name, "Bod").c_str(), 0) ? 1 : 0;
  action.Action = node.ReadLong(PravEntry(name, "Action").c_str(), 0);
  action.Reserved = node.ReadFlag(PravEntry(name, "Reserved").c_str(), 0) ? 1 : 0;
}

void CPravEx2::WriteEvent(CZEBStorageWrapper& node, const char* name, const EventAction& action) {
  node.WriteFlag(PravEntry(name, "Susp").c_str(), action.Susp ? 1 : 0);
  node.WriteFlag(PravEntry(name, "Bbm").c_str(), action.Bbm ? 1 : 0);
  if (!m_bCore16) node.WriteFlag(PravEntry(name, "Bod").c_str(), action.Bod ? 1 : 0);
  node.WriteLong(PravEntry(name, "Action").c_str(), action.Action, 0, 0);
  node.WriteFlag(PravEntry(name, "Reserved").c_str(), action.Reserved ? 1 : 0);
}

BOOL CPravEx2::ReadSetup(CZEBStorageWrapper& node) {
  if (!node.IsValid()) return FALSE;
  for (int n = 0; n < Prav::kUnits; ++n) {
    // The string needs a name of its own because the pointer taken from it is used throughout the
    // loop body.
    const std::string unit = PravUnitName(n);
    const char* name = unit.c_str();
    ReadEvent(node, name, m_userAction[n]);
    TriggerAddress& address = m_userAddress[n];
    std::string text;
    if (!node.ReadString(PravEntry(name, "Addr").c_str(), text, "")) text.clear();
    address.Addr = text;
    address.Code = node.ReadFlag(PravEntry(name, "Code").c_str(), 0) ? 1 : 0;
    address.Read = node.ReadFlag(PravEntry(name, "Read").c_str(), 0) ? 1 : 0;
    address.Write = node.ReadFlag(PravEntry(name, "Write").c_str(), 0) ? 1 : 0;
    address.Range = node.ReadFlag(PravEntry(name, "Range").c_str(), 0) ? 1 : 0;
    // Odd units have no routing field, so their line is forced to 0 instead of being read.
    if (!m_bCore16) address.Line = n % 2 == 0 ? node.ReadLong(PravEntry(name, "Line").c_str(), 0) : 0;
  }
  ReadEvent(node, "EXEVT", m_exevt);
  if (!m_bCore16) m_dwExevtLine = node.ReadLong("EXEVT.Line", 0);
  ReadEvent(node, "SWEVT", m_swevt);
  ReadEvent(node, "CREVT", m_crevt);
  m_sbsrc.Enable = node.ReadFlag("SBSRC.Enable", 0) ? 1 : 0;
  m_sbsrc.Priority = node.ReadLong("SBSRC.Priority", 0);
  m_sbsrc.Tos = node.ReadLong("SBSRC.Tos", 0);
  m_bAddressesEvaluated = false;
  return TRUE;
}

BOOL CPravEx2::WriteSetup(CZEBStorageWrapper& node) {
  if (!node.IsValid()) return FALSE;
  for (int n = 0; n < Prav::kUnits; ++n) {
    const std::string unit = PravUnitName(n);
    const char* name = unit.c_str();
    WriteEvent(node, name, m_userAction[n]);
    // The address text is stored, not the evaluated number, so a setup that is read back is
    // resolved anew by EvaluateAddresses.
    const TriggerAddress& address = m_userAddress[n];
    node.WriteString(PravEntry(name, "Addr").c_str(), address.Addr.c_str());
    node.WriteFlag(PravEntry(name, "Code").c_str(), address.Code ? 1 : 0);
    node.WriteFlag(PravEntry(name, "Read").c_str(), address.Read ? 1 : 0);
    node.WriteFlag(PravEntry(name, "Write").c_str(), address.Write ? 1 : 0);
    node.WriteFlag(PravEntry(name, "Range").c_str(), address.Range ? 1 : 0);
    if (!m_bCore16 && n % 2 == 0) node.WriteLong(PravEntry(name, "Line").c_str(), address.Line, 0, 0);
  }
  WriteEvent(node, "EXEVT", m_exevt);
  if (!m_bCore16) node.WriteLong("EXEVT.Line", m_dwExevtLine, 0, 0);
  WriteEvent(node, "SWEVT", m_swevt);
  WriteEvent(node, "CREVT", m_crevt);
  node.WriteFlag("SBSRC.Enable", m_sbsrc.Enable ? 1 : 0);
  node.WriteLong("SBSRC.Priority", m_sbsrc.Priority, 0, 0);
  node.WriteLong("SBSRC.Tos", m_sbsrc.Tos, 0, 0);
  return TRUE;
}

BOOL CPravEx2::LoadFile(const char* path) {
  // Exceptions from the storage layer end here and are reported as FALSE, like a file or node that
  // cannot be opened.
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root;
    CZEBStorageWrapper key;
    if (!path || !handler.Create() || !handler.OpenFile(ZEBStorageIni, path, 0, 1, root)) return FALSE;
    if (!root.OpenKey("Prav16", 0, key)) return FALSE;
    return ReadSetup(key);
  } catch (...) {
    return FALSE;
  }
}

BOOL CPravEx2::SaveFile(const char* path) {
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root;
    CZEBStorageWrapper key;
    if (!path || !handler.Create() || !handler.OpenFile(ZEBStorageIni, path, 1, 0, root)) return FALSE;
    if (!root.OpenKey("Prav16", 1, key) || !WriteSetup(key)) return FALSE;
    // Reached only after every entry was written; a failure before this point returns without
    // saving.
    root.Save();
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// ---- services and evaluation

void CPravEx2::Attach(IUnknown* provider, CZEBDiagHelper* log) {
  PravRelease(m_pDebugServer);
  PravRelease(m_pControllerInfo);
  // Set before the evaluation below so that its messages go to the new log. The model does not own
  // the log, which must stay valid until the next Attach or Detach.
  m_pLog = log;
  ReleaseMemory();
  m_pMemory = PravQueryService<IZebMemAccess>(provider, SID_ZebTargetMemAccess);
  Disconnect();
  m_bAddressesEvaluated = false;
  // With no provider the model ends up detached: the service pointers are null and the addresses
  // count as not evaluated.
  if (!provider) return;
  m_pDebugServer = PravQueryService<IZEBDebugServer>(provider, platform::IidOf<IZEBDebugServer>());
  if (m_pDebugServer) Connect(m_pDebugServer);
  // Needed before the evaluation, since EvaluateUnit falls back on it for register names.
  m_pControllerInfo = PravQueryService<IZEBControllerInfo>(provider, SID_ZEBControllerInfo);
  m_bAddressesEvaluated = EvaluateAddresses(provider);
}

// Only the flag is cleared; the work is left to the next PrepareDownload or BuildRegisterImage.
void CPravEx2::OnPatternStart(UINT) { m_bAddressesEvaluated = false; }

BOOL CPravEx2::EvaluateUnit(CValidator& validator, int unit, bool code) {
  TriggerAddress& address = m_userAddress[unit];
  const char* text = address.Addr.c_str();
  ULONG value = 0;
  unsigned size = 0;
  bool done = code ? validator.GetCodeAdr(&value, text, &size) != 0 : validator.GetDataAdr(&value, text, &size) != 0;
  // A data address the validator cannot resolve may still be the name of a register. Code
  // addresses get no such second try. On failure Address keeps its old value.
  if (!done && !code && m_pControllerInfo && !address.Addr.empty()) {
    platform::Bstr name(text);
    ULONG found = 0;
    if (SUCCEEDED(m_pControllerInfo->GetRegisterAddress(name.Get(), &found))) {
      value = found;
      done = true;
    }
  }
  if (done) {
    address.Address = value;
    return TRUE;
  }
  if (m_pLog) m_pLog->LevelPrintf(1, "PRAV Setup Trigger Event %i: could not evaluate address of %s", unit, text);
  return FALSE;
}

// Works on the user set and stops at the first unit or pair that fails. Units with no access
// selected are skipped, so a bad text there does no harm. The callers store the result in
// m_bAddressesEvaluated.
BOOL CPravEx2::EvaluateAddresses(IUnknown* site) {
  CValidator validator;
  validator.SetClientSite(site);
  BOOL result = TRUE;
  for (int n = 0; n < Prav::kUnits;) {
    const TriggerAddress& address = m_userAddress[n];
    // A range on the last unit has no partner: that unit is evaluated on its own.
    const bool pair = address.Range && n + 1 < Prav::kUnits;
    const bool code = address.Code != 0;
    const bool data = !code && (address.Read || address.Write);
    if (code || data) {
      BOOL ok = EvaluateUnit(validator, n, code);
      // The partner holds the other bound and is evaluated with the access kind of the first unit;
      // its own flags are not consulted. It runs even if the first unit failed, so both messages
      // are logged.
      if (pair && !EvaluateUnit(validator, n + 1, code)) ok = FALSE;
      if (!ok) {
        result = FALSE;
        break;
      }
    }
    // A range on unit 3 consumes units 3 and 4, and the loop goes on with unit 5.
    n += pair ? 2 : 1;
  }
  return result;
}

BOOL CPravEx2::PrepareDownload() {
  // A failed evaluation does not stop the copy. The flag then stays false, and BuildRegisterImage
  // tries again and returns FALSE if it fails once more.
  if (!m_bAddressesEvaluated) m_bAddressesEvaluated = EvaluateAddresses(m_pDebugServer);
  for (int n = 0; n < Prav::kUnits; ++n) {
    m_dlAction[n] = m_userAction[n];
    m_dlAddress[n] = m_userAddress[n];
  }
  return TRUE;
}

BOOL CPravEx2::BuildRegisterImage() {
  if (!m_bAddressesEvaluated) {
    m_bAddressesEvaluated = EvaluateAddresses(m_pDebugServer);
    if (!m_bAddressesEvaluated) return FALSE;
  }
  // Merge treats zero as empty, so the image must start from zeros or words of the previous build
  // would win.
  m_image = RegisterImage{};
  for (const auto& [name, value] : m_registerValues) {
    const int word = PravRegisterWord(name);
    if (word < 0) {
      if (m_pLog) m_pLog->LevelPrintf(1, "PravL1: unknown register %s", name.c_str());
      continue;
    }
    m_image.Words[word] = value;
  }
  // The qualified calls reach the encoders directly; unqualified, the event calls would only store
  // the records onto themselves. With default settings and no register values, CREVT, SWEVT and
  // EXEVT are non-zero and SBSRC is zero, so the mask word becomes 0x700.
  for (int n = 0; n < Prav::kUnits; ++n) CZr2PRAV::PutTrigger(n, m_dlAction[n], m_dlAddress[n]);
  CZr2PRAV::PutCoreRegisterEvent(m_crevt);
  CZr2PRAV::PutSoftwareEvent(m_swevt);
  CZr2PRAV::PutExternalEvent(m_exevt, m_dwExevtLine);
  EncodeServiceRequest(0, m_sbsrc);
  return TRUE;
}

// ---- reservation and counts

void CPravEx2::SetReservedMask(DWORD mask) {
  for (int n = 0; n < Prav::kUnits; ++n) m_userAction[n].Reserved = (mask >> n) & 1;
  m_swevt.Reserved = (mask >> 8) & 1;
  m_exevt.Reserved = (mask >> 9) & 1;
  m_crevt.Reserved = (mask >> 10) & 1;
  m_sbsrc.Reserved = (mask >> 11) & 1;
}

// The flags can be written directly through the reference accessors, so any non-zero value is
// reduced to its single bit.
DWORD CPravEx2::GetReservedMask() const {
  DWORD mask = 0;
  DWORD bit = 1;
  for (const EventAction& unit : m_userAction) {
    if (unit.Reserved) mask |= bit;
    bit <<= 1;
  }
  mask |= (m_swevt.Reserved ? 1u : 0u) << 8;
  mask |= (m_exevt.Reserved ? 1u : 0u) << 9;
  mask |= (m_crevt.Reserved ? 1u : 0u) << 10;
  mask |= (m_sbsrc.Reserved ? 1u : 0u) << 11;
  return mask;
}

BOOL CPravEx2::SelectReservationProfile(const char* key) {
  if (!key) return FALSE;
  for (const auto& profile : kPravProfiles) {
    // Keys match regardless of case. An unknown or null key returns FALSE and leaves the flags as
    // they were.
    if (strcasecmp(profile.key, key) == 0) {
      SetReservedMask(profile.mask);
      return TRUE;
    }
  }
  return FALSE;
}

void CPravEx2::ListReservationProfiles(IPravProfileLister& lister) const {
  for (const auto& profile : kPravProfiles) lister.OnProfile(profile);
}

LONG CPravEx2::CountUnusedUnits() const {
  LONG count = 0;
  for (int n = 0; n < Prav::kUnits; ++n) {
    const TriggerAddress& address = m_userAddress[n];
    if (!address.Code && !address.Read && !address.Write && !m_userAction[n].Reserved) ++count;
  }
  return count;
}

// Also counts units that have an access selected but action 0: a read trigger with action 0 is
// free here, yet not unused in CountUnusedUnits.
LONG CPravEx2::CountFreeTriggers() const {
  LONG count = 0;
  for (int n = 0; n < Prav::kUnits; ++n) {
    const TriggerAddress& address = m_userAddress[n];
    const bool unused = !address.Code && !address.Read && !address.Write;
    if (!m_userAction[n].Reserved && (unused || m_userAction[n].Action == 0)) ++count;
  }
  return count;
}

// ---- placement on the download set

bool CPravEx2::IsFree(int unit) const {
  const TriggerAddress& address = m_dlAddress[unit];
  return !address.Code && !address.Read && !address.Write && !m_dlAction[unit].Reserved;
}

// Kinds 17 to 19 and 21 to 23 map to 1 to 3. Bit 2 tells the groups apart: it is clear in the
// first and set in the second. So 22 gives 2, while 20 has the bit set but lies below 21 and gives
// 0.
DWORD CPravEx2::AccessTypeOfKind(DWORD kind) {
  const DWORD low = kind & 0x3FF;
  const DWORD base = (low & 4) ? 21 : 17;
  if (low < base || low > base + 2) return 0;
  return low - base + 1;
}

BOOL CPravEx2::AllocateCodeTrigger(DWORD address) {
  for (int n = 0; n < Prav::kUnits; ++n) {
    if (!IsFree(n)) continue;
    TriggerAddress& unit = m_dlAddress[n];
    // Read and Write need no clearing, since IsFree has just found them zero.
    unit.Address = address;
    unit.Code = 1;
    if (!m_bCore16) unit.Range = 0;
    EventAction& action = m_dlAction[n];
    action.Susp = 1;
    action.Bbm = 1;
    action.Bod = m_bCore16 ? 1 : 0;
    action.Action = Prav::kActionHalt;
    return TRUE;
  }
  return FALSE;
}

BOOL CPravEx2::AllocateDataTrigger(DWORD address, DWORD accessType, DWORD& unit) {
  for (int n = 0; n < Prav::kUnits; ++n) {
    if (!IsFree(n)) continue;
    TriggerAddress& trigger = m_dlAddress[n];
    trigger.Address = address;
    trigger.Code = 0;
    // accessType must be 1, 2 or 3. With 0 neither flag would be set, and the unit would still
    // look free to the next placement.
    trigger.Read = (accessType == 1 || accessType == 3) ? 1 : 0;
    trigger.Write = (accessType == 2 || accessType == 3) ? 1 : 0;
    trigger.Range = 0;
    m_dlAction[n] = EventAction{1, 0, m_bCore16 ? 1u : 0u, Prav::kActionHalt, 0};
    unit = static_cast<DWORD>(n);
    return TRUE;
  }
  return FALSE;
}

BOOL CPravEx2::AllocateDataRange(DWORD lower, DWORD upper, DWORD accessType, DWORD& unit) {
  // A range needs an even unit and its successor, lower bound first. With unit 1 taken, units 0
  // and 1 are passed over and 2 and 3 are tried, so the call can fail although single units are
  // free.
  for (int n = 0; n < Prav::kUnits; n += 2) {
    if (!IsFree(n) || !IsFree(n + 1)) continue;
    const DWORD bounds[2] = {lower, upper};
    for (int half = 0; half < 2; ++half) {
      TriggerAddress& trigger = m_dlAddress[n + half];
      trigger.Address = bounds[half];
      trigger.Code = 0;
      trigger.Read = (accessType == 1 || accessType == 3) ? 1 : 0;
      trigger.Write = (accessType == 2 || accessType == 3) ? 1 : 0;
      trigger.Range = 1;
      m_dlAction[n + half] = EventAction{1, 0, m_bCore16 ? 1u : 0u, Prav::kActionHalt, 0};
    }
    unit = static_cast<DWORD>(n);
    return TRUE;
  }
  return FALSE;
}

BOOL CPravEx2::AllocateTtfTrigger(DWORD address, DWORD, DWORD& handle) {
  // The second generation has the TTF trigger on unit 6 only; core 1.6 on the first free unit.
  int chosen = -1;
  if (m_bCore16) {
    for (int n = 0; n < Prav::kUnits && chosen < 0; ++n)
      if (IsFree(n)) chosen = n;
  } else if (IsFree(6)) {
    chosen = 6;
  }
  if (chosen < 0) return FALSE;
  TriggerAddress& trigger = m_dlAddress[chosen];
  trigger.Address = address;
  trigger.Code = 0;
  trigger.Read = 0;
  trigger.Write = 1;
  trigger.Range = 0;
  // Unlike the breakpoints, this trigger raises an interrupt instead of halting and does not
  // suspend peripherals. On the second generation it encodes as 0x08000014: write access, Bod and
  // action 4.
  m_dlAction[chosen] = EventAction{0, 0, m_bCore16 ? 0u : 1u, Prav::kActionInterrupt, 0};
  // The handle is a constant, not the unit number; on failure it is left unset.
  handle = 1;
  return TRUE;
}
