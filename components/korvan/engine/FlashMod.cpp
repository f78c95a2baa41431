/*
 * Represents one flash device as a list of sectors, each made of address ranges that hold the data
 * loaded for programming. Init stores the owner and the flash interface, reads the device
 * description, then the stored settings, and for an on-chip device builds the sector table; an
 * external device gets only its type, mode and start address there. Image data is then spread over
 * the sectors by data address, with a small cache for the sector hit last. Sectors are held as raw
 * counted pointers, so the list and that cache must be cleared together, as DeleteSectors does.
 * Most failures of the wrapper classes arrive as CZEBException and are turned into a default or an
 * error result inside the methods.
 */
#include "components/korvan/engine/FlashMod.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "components/korvan/engine/FlashIntf.h"
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/KorvanHelpers.h"
#include "components/korvan/engine/ValueHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/base/system/StrSep.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/core/Text.h"

namespace {

// Passed as the default of address queries so that a missing entry can be told from a real
// address, 0 included.
constexpr ULONG kNoAddress = 0xFFFFFFFFu;

using korvan::Trimmed;

// The comma-separated fields of an entry, blanks around each removed.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  CStrSep sep(text.c_str(), ",");
  std::string token;
  while (sep.GetNext(token, false)) fields.push_back(Trimmed(token));
  return fields;
}

// Leaves value as it was when the text does not parse, so callers can preset a default.
BOOL Number(const std::string& text, ULONG& value, tagNumType type = NumTypeDetect) {
  LONG parsed = 0;
  if (!StrVal(text.c_str(), &parsed, type)) return FALSE;
  value = static_cast<ULONG>(parsed);
  return TRUE;
}

using korvan::GiveValue;
using korvan::IsFile;
using korvan::IsName;

// One hook for all modules of the process; while it is null, ShowSWProtDialog answers FALSE.
SWProtDialogHook g_swProtDialog = nullptr;

}  // namespace

// An existing full path stays; a relative one is looked for below the user data, application
// data, data and installation folders, in this order.
BOOL CFlashModServer::ResolvePath(const char* name, std::string& path) {
  // The output path is written only when a file was found, so the caller's string survives a
  // failure.
  if (!name || !*name) return FALSE;
  std::string text = name;
  // Entries may be written with backslashes; they are turned round first because the test for a
  // full path and the joining below only know '/'.
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text[0] == '/') {
    if (!IsFile(text)) return FALSE;
    path = text;
    return TRUE;
  }
  if (!CZEBInstInfoWrapper::IsAvailable()) return FALSE;
  try {
    CZEBInstInfoWrapper info;
    if (!info.Create()) return FALSE;
    for (UINT id : {2u, 1u, 13u, 0u}) {
      std::string folder;
      // A folder that is unknown or empty is passed over and the search goes on; the first folder
      // that has the file wins.
      if (!info.GetPath(id, folder) || folder.empty()) continue;
      const std::string full = folder + (folder.back() == '/' ? "" : "/") + text;
      if (IsFile(full)) {
        path = full;
        return TRUE;
      }
    }
  } catch (const CZEBException&) {
  }
  return FALSE;
}

BOOL CFlashModServer::GetInstallFolder(std::string& folder) {
  if (!CZEBInstInfoWrapper::IsAvailable()) return FALSE;
  try {
    CZEBInstInfoWrapper info;
    return info.Create() && info.GetBasePath(folder) && !folder.empty();
  } catch (const CZEBException&) {
    return FALSE;
  }
}

// Hands back the hook that was set before, so a caller can put it back later.
SWProtDialogHook SetSWProtDialogHook(SWProtDialogHook hook) {
  SWProtDialogHook before = g_swProtDialog;
  g_swProtDialog = hook;
  return before;
}

CFlashMod::CFlashMod() = default;

// The list holds raw pointers that own a reference each, which the vector would not give back by
// itself.
CFlashMod::~CFlashMod() { DeleteSectors(); }

// ---- messages and events ----

BOOL CFlashMod::IsLogLevel(DWORD level) const { return m_diag && m_diag->IsLogLevel(level); }

void CFlashMod::Log(DWORD level, int kind, const char* format, ...) {
  // IsLogLevel is also false without a diagnostics object, so m_diag can be used below without a
  // further test.
  if (!IsLogLevel(level)) return;
  // Longer messages are cut to 511 characters; vsnprintf ends the text with a zero in either case.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it, from a device name for
  // instance, is not read as a format again.
  m_diag->SourceLevelPrintf(m_name.c_str(), kind, "%s", buffer);
}

// The three Fire methods do nothing without an owner, which is the state before Init and after
// Exit.
void CFlashMod::FireActionText(const char* text) {
  if (m_owner) m_owner->OnActionText(text);
}
void CFlashMod::FireInfoText(const char* text) {
  if (m_owner) m_owner->OnInfoText(text);
}
void CFlashMod::FireProgress(LONG percent) {
  if (m_owner) m_owner->OnProgress(percent);
}

// ---- set-up ----

HRESULT CFlashMod::Init(const CFlashModInitParams& params) {
  // Owner and flash interface are required. The refusal comes before any member is changed, and
  // the diagnostics pointer is itself optional.
  if (!params.owner || !params.flashIntf) {
    if (params.diag) params.diag->SetLastErrorCode(E_FAIL);
    return E_FAIL;
  }
  m_owner = params.owner;
  m_flashIntf = params.flashIntf;
  m_cancel.store(false);
  m_name = params.deviceName ? params.deviceName : "";
  m_diag = params.diag;
  m_server = params.server;
  m_insideZeb = params.insideZeb ? TRUE : FALSE;
  m_canAbmHeaderHandling = FALSE;
  try {
    m_memDev = params.memDev;
    if (params.mcuData && params.mcuData->IsValid()) {
      params.mcuData->GetFamily(m_mcuFamily);
      params.mcuData->GetType(m_mcuType);
    }
    m_onChip = m_memDev.IsValid() && m_memDev.IsOnChip() ? TRUE : FALSE;
    m_coreType = params.coreType ? params.coreType : "";
    if (params.mcuData && params.mcuData->IsValid()) m_intMcuClock = params.mcuData->GetIntClock();

    // An on-chip device carries the boot header entries in its own description; for an external
    // one they come from the controller's data. This must precede LoadSettings, which turns header
    // handling on by default when the entries were found.
    if (m_onChip) {
      if (m_memDev.IsValid()) ReadAbmHeaderEntries(m_memDev);
    } else if (params.mcuData && params.mcuData->IsValid()) {
      ReadAbmHeaderEntries(*params.mcuData);
    }
  } catch (const CZEBException& e) {
    if (m_diag) m_diag->SetLastErrorCode(E_FAIL);
    return E_FAIL;
  }

  if (params.settingsStorage && params.settingsStorage->IsValid()) {
    // Each device name has its own settings key. Without a settings storage the module runs on
    // defaults, but a storage whose key can't be opened ends Init with an error.
    const std::string keyName = "FlashMod_" + m_name;
    BOOL opened = FALSE;
    try {
      opened = params.settingsStorage->OpenKey(keyName.c_str(), TRUE, m_settingsStg);
    } catch (const CZEBException&) {
      opened = FALSE;
    }
    if (!opened) return ReportError(KE_INVALID_PROFILE);
  }

  // Comes after the description and the settings key are in place and before the stored settings
  // are loaded.
  InitFamily();
  // A failed read of the stored settings was reported; the module goes on with the defaults.
  LoadSettings(FALSE);

  // External devices leave here without a sector table; InitExternal fills type, mode and start
  // address only.
  if (!m_onChip) return InitExternal();

  if (!ReadSectorTable()) {
    if (m_diag) m_diag->SetLastErrorCode(E_FAIL);
    return E_FAIL;
  }
  // The target start of the first range becomes the module's start. With an empty table, which is
  // not an error, m_startAddr keeps its value.
  if (!m_sectors.empty() && m_sectors[0]->RangeCount() > 0) m_startAddr = m_sectors[0]->GetRangeAt(0)->TargetStart();
  return S_OK;
}

void CFlashMod::ReadAbmHeaderEntries(CZEBQueryEntryWrapper& source) {
  std::string at;
  if (source.QueryStringEntry("AbmHeaderAt", at)) {
    const std::vector<std::string> fields = Fields(at);
    ULONG first = 0, second = 0;
    // Both offsets must parse before either is stored, so header handling is never switched on
    // with only one of them known.
    if (fields.size() >= 2 && Number(fields[0], first) && Number(fields[1], second)) {
      m_abmHeader1Offset = first;
      m_abmHeader2Offset = second;
      m_canAbmHeaderHandling = TRUE;
    }
  }
  // Cleared first so that a missing entry leaves an empty name and not one from an earlier Init.
  m_defAbmHeader1.clear();
  m_defAbmHeader2.clear();
  source.QueryStringEntry("DefAbmHeader1", m_defAbmHeader1);
  source.QueryStringEntry("DefAbmHeader2", m_defAbmHeader2);
}

HRESULT CFlashMod::InitExternal() {
  try {
    m_memDev.QueryStringEntry("Type", m_extType);
  } catch (const CZEBException&) {
    return ReportError(KE_INVALID_TYPE_ENTRY);
  }
  // A missing type gets the default, while a query that throws is an error. The comparison with
  // "auto" ignores case.
  if (m_extType.empty()) m_extType = kDefaultExtType;
  m_autoDetect = strcasecmp(m_extType.c_str(), "auto") == 0 ? TRUE : FALSE;

  ULONG mode = 0;
  try {
    m_memDev.QueryNumEntry("Mode", 0, mode);
  } catch (const CZEBException&) {
    mode = 0;
  }
  // Modes 1 to 7 are accepted. A missing entry and a failed query both arrive here as 0 and are
  // refused in the same way.
  if (mode == 0 || mode >= 8) return ReportError(KE_INVALID_MODE_ENTRY);
  m_extMode = static_cast<LONG>(mode);

  ULONG start = kNoAddress;
  try {
    // "Range0Start" has priority; "StartAddr" is asked only when the first entry is missing. Since
    // kNoAddress marks a missing entry, 0xFFFFFFFF can't be used as a start address.
    m_memDev.QueryNumEntry(platform::Format("Range%dStart", 0).c_str(), kNoAddress, start);
    if (start == kNoAddress) m_memDev.QueryNumEntry("StartAddr", kNoAddress, start);
  } catch (const CZEBException&) {
    start = kNoAddress;
  }
  if (start == kNoAddress) return ReportError(KE_INVALID_STARTADDR_ENTRY);
  m_startAddr = start;
  return S_OK;
}

// Drops what Init stored. With the owner and diagnostics pointers gone, later Fire and Log calls
// do nothing.
void CFlashMod::Exit() {
  DeleteSectors();
  m_name.clear();
  m_memDev.Destroy();
  m_server = nullptr;
  m_diag = nullptr;
  m_mcuFamily.clear();
  m_mcuType.clear();
  m_coreType.clear();
  m_intMcuClock = 0;
  m_settingsStg.Destroy();
  m_flashIntf = nullptr;
  m_owner = nullptr;
}

// ---- settings ----

void CFlashMod::LoadDefaultsFrom(DIZEBStorage* storage, int& enabledDefault) {
  CZEBStorageWrapper key;
  if (!key.Create(storage)) return;
  try {
    if (!m_settings.Load(key)) return;
    // The value so far is the default of the read, so a storage without this entry keeps what an
    // earlier source said. When the settings fail to load, the entry is not looked at.
    enabledDefault = key.ReadFlag("EnableKorvanByDefault", enabledDefault);
  } catch (const CZEBException&) {
  }
}

// Builds the settings in layers, later ones over earlier ones: built-in values, the device's
// "FlashModDef" storage, its private configuration, then the user's stored key. With resetOnly
// just the first layer is applied and m_enabled stays as it is.
BOOL CFlashMod::LoadSettings(BOOL resetOnly) {
  m_settings.Reset();
  if (resetOnly) return TRUE;
  if (m_canAbmHeaderHandling) m_settings.abmHeaderHandling = 1;
  // Inside ZEB a module starts disabled, elsewhere enabled, unless a storage says otherwise.
  // Example: outside ZEB the value is 1; "EnableKorvanByDefault" = 0 in the private configuration
  // makes it 0, and a stored key without "Enabled" then leaves the module disabled.
  int enabledDefault = m_insideZeb ? 0 : 1;

  if (m_memDev.IsValid()) {
    platform::ComPtr<DIZEBStorage> defaults;
    try {
      if (m_memDev.AccPrivateInfo("FlashModDef", &defaults) && defaults) LoadDefaultsFrom(defaults.Get(), enabledDefault);
    } catch (const CZEBException&) {
    }
    platform::ComPtr<DIZEBStorage> config;
    try {
      if (m_memDev.AccPrivateConfig(".", &config) && config) LoadDefaultsFrom(config.Get(), enabledDefault);
    } catch (const CZEBException&) {
    }
  }

  if (m_settingsStg.IsValid()) {
    BOOL loaded = FALSE;
    try {
      loaded = m_settings.Load(m_settingsStg);
    } catch (const CZEBException&) {
      loaded = FALSE;
    }
    // The failure is reported, but m_enabled still gets a defined value because Init goes on after
    // it.
    if (!loaded) {
      ReportError(KE_LOAD_SETTINGS_FAILED);
      m_enabled = enabledDefault ? TRUE : FALSE;
      return FALSE;
    }
    try {
      m_enabled = m_settingsStg.ReadFlag("Enabled", enabledDefault) ? TRUE : FALSE;
    } catch (const CZEBException&) {
      m_enabled = enabledDefault ? TRUE : FALSE;
    }
  } else {
    m_enabled = enabledDefault ? TRUE : FALSE;
  }
  return TRUE;
}

BOOL CFlashMod::StoreSettings() {
  try {
    // A missing key and a read-only one are refused before the first write, so they get their own
    // error instead of the general save error.
    if (!m_settingsStg.IsValid() || m_settingsStg.IsReadOnly()) {
      ReportError(KE_SETTINGS_NOT_WRITABLE);
      return FALSE;
    }
    // The per-sector "SWProt" flags are not written here; ShowSWProtDialog stores them under the
    // same key.
    m_settingsStg.WriteFlag("Enabled", m_enabled);
    m_settings.Store(m_settingsStg);
    return TRUE;
  } catch (...) {
    ReportError(KE_SAVE_SETTINGS_FAILED);
    return FALSE;
  }
}

// ---- readiness ----

BOOL CFlashMod::GetDescription(std::string& text) {
  text.clear();
  try {
    return m_memDev.IsValid() && m_memDev.GetDescription(text) ? TRUE : FALSE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

// Unlike GetDescription this gives a text for messages in each case: the module name stands in
// when the description is missing, empty or throws.
std::string CFlashMod::DeviceText() {
  std::string text;
  try {
    if (m_memDev.IsValid()) m_memDev.GetDescription(text);
  } catch (const CZEBException&) {
    text.clear();
  }
  return text.empty() ? m_name : text;
}

BOOL CFlashMod::ReportReady() {
  const std::string text = DeviceText();
  if (m_state == FlashModReady) {
    Log(kLevelResults, 2, "FLASH programming for device '%s' ready", text.c_str());
    return TRUE;
  }
  Log(kLevelResults, 1, "FLASH programming for device '%s' not available !", text.c_str());
  return FALSE;
}

void CFlashMod::ReportDeactivated() {
  // Logs only while the state is still ready, so it has to be called before the state is changed.
  if (m_state != FlashModReady) return;
  Log(kLevelResults, 2, "FLASH programming for device '%s' deactivated", DeviceText().c_str());
}

// Without header handling the method returns at once and leaves the detected flag alone; otherwise
// the flag is worked out afresh on each call.
void CFlashMod::CheckAbmMode() {
  if (!m_canAbmHeaderHandling) return;
  m_abmModeDetected = FALSE;
  const LONG mode = m_flashIntf ? m_flashIntf->IsAbmModeDetected() : 0;
  // The mode value must match the kind of device: 1 counts for an on-chip module, 2 for an
  // external one. An on-chip module that sees 2 does not report the mode.
  if ((m_onChip && mode == 1) || (!m_onChip && mode == 2)) m_abmModeDetected = TRUE;
  if (!m_abmModeDetected) return;
  Log(kLevelResults, 2, "%s", AbmModeText());
  // The recommendation is added only when the user has switched header handling off.
  if (!m_settings.abmHeaderHandling) Log(kLevelResults, 1, "%s", RecommendSafeText());
}

// Gives the data addresses of the sector's first and last byte, both inclusive; either pointer may
// be null. A start of 0x10000 with a size of 0x4000 gives 0x13FFF as the last. The end is counted
// from range 0 with the whole sector size, so it relies on ranges that follow one another without
// gaps.
BOOL CFlashMod::FindSectorRange(ULONG address, ULONG* first, ULONG* last) {
  for (CoFlashSector* sector : m_sectors) {
    if (!sector->ContainsDataAddress(address) || sector->RangeCount() == 0) continue;
    const ULONG start = sector->GetRangeAt(0)->DataStart();
    if (first) *first = start;
    if (last) *last = start + sector->Size() - 1;
    return TRUE;
  }
  return FALSE;
}

// ---- the loaded data over all sectors ----

ULONG CFlashMod::GetNumOfSections() const {
  ULONG count = 0;
  for (const CoFlashSector* sector : m_sectors) count += sector->SectionCount();
  return count;
}

HRESULT CFlashMod::GetSection(LONG index, IDispatch** section) {
  if (!section) return E_POINTER;
  *section = nullptr;
  if (index < 0) return E_INVALIDARG;
  // Turns a module-wide index into a sector and an index within it. With 2 and 3 sections in the
  // first two sectors, index 3 passes the first sector, leaves 1 and gives the second section of
  // the second sector.
  ULONG rest = static_cast<ULONG>(index);
  for (CoFlashSector* sector : m_sectors) {
    const ULONG count = sector->SectionCount();
    if (rest < count) return sector->Section(static_cast<LONG>(rest), section);
    rest -= count;
  }
  return E_INVALIDARG;
}

BOOL CFlashMod::HasLoadedData(BOOL fillOnly) const {
  for (const CoFlashSector* sector : m_sectors)
    if (sector->HasSections(fillOnly)) return TRUE;
  return FALSE;
}

BOOL CFlashMod::IsAddressInModule(ULONG address) const {
  for (const CoFlashSector* sector : m_sectors)
    if (sector->ContainsDataAddress(address)) return TRUE;
  return FALSE;
}

// Finds the sector of an address after mapping it. Image loading asks for rising addresses, so the
// last hit and its successor are tried before the full search. A miss sets index to -1 but keeps
// the cache.
CoFlashSector* CFlashMod::FindSectorCached(ULONG address, LONG* index) {
  const ULONG at = MapAddress(address);
  auto hit = [&](LONG i) -> CoFlashSector* {
    m_cachedSector = m_sectors[static_cast<size_t>(i)];
    m_cachedSectorIndex = i;
    if (index) *index = i;
    return m_cachedSector;
  };
  const LONG count = static_cast<LONG>(m_sectors.size());
  if (m_cachedSector && m_cachedSectorIndex >= 0 && m_cachedSectorIndex < count) {
    if (m_cachedSector->ContainsDataAddress(at)) return hit(m_cachedSectorIndex);
    const LONG next = m_cachedSectorIndex + 1;
    if (next < count && m_sectors[static_cast<size_t>(next)]->ContainsDataAddress(at)) return hit(next);
  }
  for (LONG i = 0; i < count; ++i)
    if (m_sectors[static_cast<size_t>(i)]->ContainsDataAddress(at)) return hit(i);
  if (index) *index = -1;
  return nullptr;
}

// Spreads an image over the sectors piece by piece and answers the number of bytes taken. It stops
// early at an address outside the module, at a locked sector unless skipLocked is set, or when
// LoadData takes less than offered. On the paths that answer 0 directly, next is not written.
ULONG CFlashMod::LoadImage(ULONG address, ULONG length, const BYTE* data, BOOL skipLocked, ULONG* next) {
  ULONG done = 0;
  ULONG at = address;
  while (done < length) {
    LONG index = -1;
    CoFlashSector* sector = FindSectorCached(at, &index);
    if (!sector) break;
    if (sector->IsLocked()) {
      if (!skipLocked) break;
      // The image goes on at the first data address of the next sector that is not locked.
      CoFlashSector* open = nullptr;
      for (size_t i = static_cast<size_t>(index) + 1; i < m_sectors.size() && !open; ++i)
        if (!m_sectors[i]->IsLocked()) open = m_sectors[i];
      // No unlocked sector follows: the answer is 0 even when earlier pieces were already loaded.
      if (!open) return 0;
      // Only the address moves, not done, so no image byte is dropped. With three sectors of
      // 0x1000 from 0 and the second locked, the bytes from image offset 0x1000 on land at 0x2000.
      at = open->FirstDataAddress();
      continue;
    }
    ULONG first = 0, last = 0;
    // The address is already mapped here, and the qualified call picks this class's version of the
    // method even if a derived class has its own.
    if (!CFlashMod::FindSectorRange(MapAddress(at), &first, &last)) break;
    // Limits the piece to the end of the sector: with 0x3000 bytes left, an address of 0x1800 and
    // a last address of 0x1FFF, count is 0x800. The 64-bit sum keeps the + 1 from wrapping when a
    // sector spans the whole address space.
    const ULONG count = static_cast<ULONG>(std::min<uint64_t>(length - done, uint64_t{last} - MapAddress(at) + 1));
    ULONG taken = 0;
    if (!LoadData(at, count, data + done, &taken)) return 0;
    done += taken;
    at += taken;
    if (taken < count) break;
  }
  if (next) *next = at;
  return done;
}

void CFlashMod::ClearLoadedData(BOOL selectedOnly) {
  for (CoFlashSector* sector : m_sectors) sector->RemoveLoaded(selectedOnly);
}

void CFlashMod::SetRunTimeAddresses() {
  // Two addresses run side by side over all ranges: where the flash lies in the target, and where
  // the loaded data is addressed. With a start of 0xC00000, a run time start of 0 and a first
  // range of 0x4000, the second range gets target 0xC04000 and data 0x4000. With advanced
  // remapping both begin at the module start.
  ULONG target = m_startAddr;
  ULONG data = m_startAddr;
  if (!m_settings.advancedRemap) {
    if (m_settings.runTimeStart != CFlashModSettings::kNotSet) {
      data = m_settings.runTimeStart;
      Log(kLevelSetup, 2, "Run time start address 0x%08X found in user setup", data);
    } else {
      Log(kLevelSetup, 2, "No run time start address set, using 0x%08X", data);
    }
  }
  for (CoFlashSector* sector : m_sectors) {
    for (CoFlashRange* range : sector->Ranges()) {
      range->SetExternalAddresses(target, data);
      target += range->GetSize();
      data += range->GetSize();
    }
  }
}

// ---- the sector table ----

void CFlashMod::DeleteSectors() {
  for (CoFlashSector* sector : m_sectors) {
    // The ranges are destroyed explicitly because a sector can outlive this Release when someone
    // else holds a reference. The reference given back is the one CreateSector detached into the
    // list.
    sector->DestroyRanges();
    sector->Release();
  }
  m_sectors.clear();
  // The cache points into the list without a reference of its own and would dangle otherwise.
  m_cachedSector = nullptr;
  m_cachedSectorIndex = -1;
}

BOOL CFlashMod::ReadSectorTable() {
  DeleteSectors();
  m_protAreas.clear();
  m_userRemapAllowed = FALSE;
  try {
    m_memDev.QueryNumEntry("PasswordSize", 0, m_passwordSize);
    m_memDev.QueryNumEntry("PasswordParts", 0, m_passwordParts);
  } catch (const CZEBException&) {
    return FALSE;
  }
  // A description without "Sector0" gives an empty list and a malformed one a failure; both lead
  // to the block table, and the list reader has removed its partial sectors by then.
  if (ReadSectorList() && !m_sectors.empty()) return TRUE;
  return ReadBlockTable();
}

BOOL CFlashMod::ReadSectorList() {
  // Counts sectors, not entries, and also names the next entry. If "Sector0" describes 4 sectors
  // of 0x4000 from address 0, they start at 0, 0x4000, 0x8000 and 0xC000, and the next entry read
  // is "Sector4".
  ULONG index = 0;
  try {
    for (;;) {
      std::string entry;
      if (!m_memDev.QueryStringEntry(platform::Format("Sector%u", index).c_str(), entry)) break;
      const std::vector<std::string> fields = Fields(entry);
      ULONG start = 0, size = 0, count = 0;
      // An entry is start, size, count and an optional parameter; count and parameter are read as
      // decimal. One bad required field discards the whole list.
      if (fields.size() < 3 || !Number(fields[0], start) || !Number(fields[1], size) ||
          !Number(fields[2], count, NumTypeDecimal)) {
        DeleteSectors();
        return FALSE;
      }
      // -1 marks a missing or unreadable fourth field, which is not an error.
      LONG parameter = -1;
      if (fields.size() >= 4) {
        ULONG value = 0;
        if (Number(fields[3], value, NumTypeDecimal)) parameter = static_cast<LONG>(value);
      }
      // An entry without sectors would be read again and again: it ends the list.
      if (count == 0) break;
      for (ULONG n = 0; n < count; ++n, ++index) {
        CoFlashSector* sector = CreateSector(index, parameter);
        if (!sector || !CreateRange(sector, 0, size, start, start)) {
          DeleteSectors();
          return FALSE;
        }
        start += size;
      }
    }
  } catch (const CZEBException&) {
    DeleteSectors();
    return FALSE;
  }
  ReadProtAreas();
  return TRUE;
}

void CFlashMod::ReadProtAreas() {
  try {
    for (ULONG i = 0;; ++i) {
      std::string entry;
      if (!m_memDev.QueryStringEntry(platform::Format("ProtArea%u", i).c_str(), entry)) break;
      const std::vector<std::string> fields = Fields(entry);
      ProtAreaRecord record;
      bool ok = fields.size() >= 4;
      for (size_t f = 0; ok && f < 4; ++f) ok = Number(fields[f], record.values[f]);
      // The first incomplete or unreadable area ends the reading; the records before it stay.
      if (!ok) break;
      m_protAreas.push_back(record);
    }
  } catch (const CZEBException&) {
  }
}

// Reads the second form of the table, with one entry per block in each sector. Block 0 creates the
// sector, a block of size 0 ends it, and a sector without block 0 ends the table. A table with no
// blocks at all still answers TRUE.
BOOL CFlashMod::ReadBlockTable() {
  ULONG address = 0;
  ULONG repeatCount = 0, repeatSize = 0;
  try {
    for (ULONG i = 0;; ++i) {
      ULONG j = 0;
      CoFlashSector* sector = nullptr;
      for (;; ++j) {
        const std::string stem = platform::Format("Sector%uBlock%u", i, j);
        ULONG size = 0;
        // A pending repeat supplies block 0 of the following sectors without reading their size.
        // "Sector0Block0Size" with size 0x4000 and repeat 3 leaves repeatCount at 2, so sectors 1
        // and 2 get 0x4000 as well, and sector 3 is read from its own entry again.
        if (repeatCount > 0 && j == 0) {
          size = repeatSize;
          --repeatCount;
        } else {
          std::string text;
          bool haveSize = false;
          if (m_memDev.QueryStringEntry((stem + "Size").c_str(), text)) {
            const std::vector<std::string> fields = Fields(text);
            if (!fields.empty() && Number(fields[0], size)) {
              haveSize = true;
              ULONG repeat = 0;
              if (fields.size() >= 2 && Number(fields[1], repeat) && repeat > 0) {
                repeatCount = repeat - 1;
                repeatSize = size;
              }
            }
          }
          // When the entry gives no number as text, it is asked for once more as a number; 0
          // stands for a missing block.
          if (!haveSize) m_memDev.QueryNumEntry((stem + "Size").c_str(), 0, size);
        }
        if (size == 0) break;
        if (j == 0) {
          sector = CreateSector(i, 0);
          if (!sector) return FALSE;
          ULONG value = 0;
          try {
            m_memDev.QueryNumEntry(platform::Format("Sector%uProtMask", i).c_str(), 0, value);
          } catch (const CZEBException&) {
            value = 0;
          }
          sector->SetProtMask(value);
          value = 0;
          try {
            m_memDev.QueryNumEntry(platform::Format("Sector%uProtReg", i).c_str(), 0, value);
          } catch (const CZEBException&) {
            value = 0;
          }
          sector->SetProtReg(value);
        }
        ULONG start = kNoAddress;
        m_memDev.QueryNumEntry((stem + "StartAddr").c_str(), kNoAddress, start);
        // Without an entry of its own the block follows directly on the one before, also across a
        // sector border, since address is declared outside both loops.
        if (start != kNoAddress) address = start;
        ULONG remap = address;
        m_memDev.QueryNumEntry((stem + "RemapStart").c_str(), address, remap);
        // One block whose remap address differs from its own address is enough to allow user
        // remapping for the module.
        if (remap != address) m_userRemapAllowed = TRUE;
        if (!CreateRange(sector, j, size, address, remap)) return FALSE;
        address += size;
      }
      if (j == 0) break;
    }
  } catch (const CZEBException&) {
    return FALSE;
  }
  return TRUE;
}

CoFlashSector* CFlashMod::CreateSector(ULONG index, LONG parameter) {
  platform::ComPtr<CoFlashSector> sector;
  if (FAILED(platform::CreateInstance(&sector)) || !sector) return nullptr;
  // The list takes over the reference from the smart pointer; DeleteSectors gives it back. The
  // sector is in the list before OnSectorCreated is called.
  CoFlashSector* raw = sector.Detach();
  m_sectors.push_back(raw);
  OnSectorCreated(raw, index);
  const std::string flag = platform::Format("SWProt%u", index);
  BOOL marked = FALSE;
  bool fromSettings = false;
  try {
    // A flag the user has stored wins over the one in the device description, even when it is 0.
    // The description is asked only when the stored entry is missing or can't be read.
    if (m_settingsStg.IsValid() && m_settingsStg.ExistEntry(flag.c_str())) {
      marked = m_settingsStg.ReadFlag(flag.c_str(), 0) ? TRUE : FALSE;
      fromSettings = true;
    }
  } catch (const CZEBException&) {
    fromSettings = false;
  }
  if (!fromSettings) {
    ULONG value = 0;
    try {
      if (m_memDev.IsValid()) m_memDev.QueryNumEntry(flag.c_str(), 0, value);
    } catch (const CZEBException&) {
      value = 0;
    }
    marked = value != 0 ? TRUE : FALSE;
  }
  raw->SetSWProtected(marked);
  raw->SetParameter(parameter);
  return raw;
}

CoFlashRange* CFlashMod::CreateRange(CoFlashSector* sector, ULONG index, ULONG size, ULONG start, ULONG remapStart) {
  platform::ComPtr<CoFlashRange> range;
  if (FAILED(platform::CreateInstance(&range)) || !range) return nullptr;
  range->SetOnChip(size, start, remapStart);
  sector->AddRange(range.Get());
  OnRangeCreated(range.Get(), sector, index);
  // The local smart pointer gives up its reference on return, so the pointer handed back is good
  // only as long as the sector holds the range.
  return range.Get();
}

// ---- software protection, internal values, configuration parameters ----

BOOL CFlashMod::ShowSWProtDialog(HWND parent) {
  // The hook gets the sector list itself, and the marks are read back from the sectors afterwards.
  // A FALSE from the hook leaves the stored flags untouched.
  if (!g_swProtDialog || !g_swProtDialog(parent, m_sectors)) return FALSE;
  if (m_settingsStg.IsValid()) {
    try {
      // The position in the list gives the same "SWProt" name that CreateSector reads, so the
      // marks return to the same sectors. A failed write is reported, but the answer stays TRUE
      // because the marks already apply to the loaded sectors.
      for (ULONG i = 0; i < m_sectors.size(); ++i)
        m_settingsStg.WriteFlag(platform::Format("SWProt%u", i).c_str(), m_sectors[i]->IsSWProtected());
    } catch (const CZEBException&) {
      ReportError(KE_SAVE_SETTINGS_FAILED);
    }
  }
  return TRUE;
}

// Looks a value up by name in small tables grouped by type, as each type needs its own GiveValue
// form. The tables are filled anew on each call and so show the current members. An unknown name
// answers FALSE and leaves value alone.
BOOL CFlashMod::GetInternalValue(VARIANT& value, const char* name) {
  if (!name) return FALSE;
  struct TextValue {
    const char* name;
    const std::string* text;
  };
  const TextValue texts[] = {{"McuFamily", &m_mcuFamily},        {"McuType", &m_mcuType},
                             {"CoreType", &m_coreType},          {"ExtType", &m_extType},
                             {"ExtTypeId", &m_extTypeId},        {"ExtFlashName", &m_extFlashName},
                             {"DefAbmHeader1", &m_defAbmHeader1}, {"DefAbmHeader2", &m_defAbmHeader2}};
  for (const TextValue& t : texts)
    if (IsName(name, t.name)) return GiveValue(value, *t.text);
  struct FlagValue {
    const char* name;
    BOOL flag;
  };
  const FlagValue flags[] = {{"UserRemapAllowed", m_userRemapAllowed},
                             {"InsideZEB", m_insideZeb},
                             {"AutoDetectMode", m_autoDetect},
                             {"CanAbmHeaderHandling", m_canAbmHeaderHandling},
                             {"AbmModeDetected", m_abmModeDetected}};
  for (const FlagValue& f : flags)
    if (IsName(name, f.name)) return GiveValue(value, f.flag != 0);
  if (IsName(name, "MarginCtrlSupported")) return GiveValue(value, IsMarginCtrlSupported() != 0);
  if (IsName(name, "IntMcuClock")) return GiveValue(value, static_cast<LONG>(m_intMcuClock));
  if (IsName(name, "ExtMode")) return GiveValue(value, m_extMode);
  struct NumberValue {
    const char* name;
    ULONG number;
  };
  const NumberValue numbers[] = {{"StartAddr", m_startAddr},
                                 {"VendorID", m_vendorId},
                                 {"ChipID", m_chipId},
                                 {"AbmHeader1Offset", m_abmHeader1Offset},
                                 {"AbmHeader2Offset", m_abmHeader2Offset},
                                 {"LastMarginCtrlVal", m_lastMarginCtrlVal},
                                 {"VerifiedCrc16Pieces", m_verifiedCrc16Pieces},
                                 {"VerifiedCrc32Pieces", m_verifiedCrc32Pieces},
                                 {"VerifiedBytes", m_verifiedBytes}};
  for (const NumberValue& n : numbers)
    if (IsName(name, n.name)) return GiveValue(value, n.number);
  // These values come from method calls and are kept out of the table, so the calls are made only
  // when the name is asked for.
  if (IsName(name, "ProtRegsCount")) return GiveValue(value, GetProtRegsCount());
  if (IsName(name, "ProtRegsMask")) return GiveValue(value, GetProtRegsMask());
  if (IsName(name, "AddrOfMar")) return GiveValue(value, GetAddrOfMar());
  return FALSE;
}

BOOL CFlashMod::GetConfigParam(VARIANT& value, const char* name) {
  return name && m_settings.GetConfigParam(value, name);
}

HRESULT CFlashMod::SetConfigParam(const VARIANT& value, const char* name) {
  // A missing name is answered with E_NOTIMPL and does not reach the settings.
  return name ? m_settings.SetConfigParam(value, name) : E_NOTIMPL;
}

// ---- loaded data ----

BOOL CFlashMod::ReadLoadedData(ULONG address, ULONG length, BYTE* buffer) {
  for (CoFlashSector* sector : m_sectors) {
    ULONG index = 0;
    CoFlashRange* range = sector->RangeOfDataAddress(address, &index);
    if (!range) continue;
    // Every byte must lie in a loaded section of this range.
    for (ULONG i = 0; i < length; ++i) {
      // Counted in 64 bits so that a block past the end of the address space is refused instead of
      // wrapping to 0: address 0xFFFFFFFE with length 4 fails at i = 2.
      const uint64_t at = uint64_t{address} + i;
      if (at > 0xFFFFFFFFu || !range->Loaded().GetSectionByAddr(static_cast<ULONG>(at))) return FALSE;
    }
    return range->ReadData(address, length, buffer) == length;
  }
  return FALSE;
}

// Answers for the whole sector around the address: TRUE means that the sector has some section,
// not that this very byte is loaded. ReadLoadedData makes the exact test.
BOOL CFlashMod::HasLoadedDataAt(ULONG address) {
  for (CoFlashSector* sector : m_sectors)
    if (sector->ContainsDataAddress(address)) return sector->HasSections(FALSE);
  return FALSE;
}

// ---- error ids of the safe boot header steps ----

UINT CFlashMod::MissingHeaderFileError() const { return KE_MISSING_ABM_HEADER_FILE; }
UINT CFlashMod::LoadHeaderFileError() const { return KE_LOAD_ABM_HEADER_FILE_FAILED; }
UINT CFlashMod::InvalidHeaderFileError() const { return KE_INVALID_ABM_HEADER_FILE; }
UINT CFlashMod::NoValidHeadersError() const { return KE_NO_VALID_ABM_HEADERS; }
UINT CFlashMod::AbmModeError() const { return KE_ABM_MODE_ACTIVE; }
UINT CFlashMod::InvalidHeaderSelectedError() const { return KE_INVALID_ABM_HEADER_SELECTED; }
