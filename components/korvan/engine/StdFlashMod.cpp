// The standard flash module: life cycle, activation, driver selection, the sector set-up of
// on-chip devices, the range table and memory filters, the job frame, internal values and
// configuration parameters. The driver protocol is in StdFlashModDriver.cpp, the external flash
// detection in ExtFlashDetect.cpp.
#include "components/korvan/engine/StdFlashMod.h"

#include <strings.h>

#include <algorithm>
#include <sys/stat.h>

#include "components/korvan/engine/DrvLibHandler.h"
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/ValueHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/profile/IniProfile.h"
#include "framework/seclist/AutoSecListReader.h"
#include "platform/com/Variant.h"
#include "platform/core/Text.h"

namespace {

// Replaces the sections of to by copies of those of from.
void CopySections(SectionList::CSectionList& from, SectionList::CSectionList& to) {
  // The target is emptied before the copy, so from and to must be different lists.
  to.RemoveSections(FALSE);
  for (ULONG i = 0; i < from.GetSectionCount(); ++i)
    if (SectionList::CSection* section = from.GetSectionByIndex(i))
      to.AddSection(section->GetStartAddr(), section->GetSize(), section->GetBuffer(0, FALSE), SectionList::ADD_SEPARATE);
}

using korvan::GiveValue;
using korvan::IsFile;
using korvan::IsName;

// A 32-bit value from a variant of any integer type; false for another type.
bool ToULong(const VARIANT& value, ULONG& out) {
  platform::Variant converted;
  if (FAILED(VariantChangeType(&converted, &value, 0, VT_UI4))) return false;
  out = converted.ulVal;
  return true;
}

bool ToFlag(const VARIANT& value, int& out) {
  platform::Variant converted;
  if (FAILED(VariantChangeType(&converted, &value, 0, VT_BOOL))) return false;
  // Reduces the variant's true value, which is -1 in COM, to 1 for the int settings fields.
  out = V_BOOL(&converted) ? 1 : 0;
  return true;
}

// Both hooks are null until a user interface sets them; ShowSetup then returns FALSE and ShowInfo
// does nothing.
StdFlashModSetupHook g_setupSheet = nullptr;
StdFlashModInfoHook g_infoDialog = nullptr;

}  // namespace

// Returns the former hook so that a caller can put it back later.
StdFlashModSetupHook SetStdFlashModSetupHook(StdFlashModSetupHook hook) {
  StdFlashModSetupHook before = g_setupSheet;
  g_setupSheet = hook;
  return before;
}

StdFlashModInfoHook SetStdFlashModInfoHook(StdFlashModInfoHook hook) {
  StdFlashModInfoHook before = g_infoDialog;
  g_infoDialog = hook;
  return before;
}

// Names and defaults share the index order of the timeout enumeration, so a new entry must go to
// the same place in both arrays. The names are also the keys ReadTimeouts looks up in the device
// data and the ones GetInternalValue answers to.
const char* const CStdFlashMod::kTimeoutNames[TimeoutCount] = {
    "InitTimeout",       "ChipEraseTimeout",  "SectorEraseTimeout", "ProgBurstTimeout", "QueryStateTimeout",
    "ChipProtTimeout",   "SectorProtTimeout", "PasswordTimeout",    "GetTypeTimeout"};
const ULONG CStdFlashMod::kTimeoutDefaults[TimeoutCount] = {5000, 120000, 20000, 500, 500, 500, 500, 500, 500};

CStdFlashMod::CStdFlashMod() { m_erasedByte = m_fillByte; }

CStdFlashMod::~CStdFlashMod() = default;

// ---- life cycle ----

HRESULT CStdFlashMod::Init(const CFlashModInitParams& params) {
  const HRESULT result = CFlashMod::Init(params);
  // The level is handed to both InstallMemoryFilter calls: 0 for an on-chip module, 16 for an
  // external one. It is set even when the base Init reports an error.
  m_filterLevel = m_onChip ? 0 : 16;
  return result;
}

void CStdFlashMod::Exit() {
  // Deactivate uses the interface to close an open command sequence, so it runs only while there
  // is one.
  if (m_flashIntf) Deactivate();
  m_rangeTable.clear();
  CFlashMod::Exit();
}

// Forgets the driver's image, texts and placement. Activate calls it before each driver selection,
// so that a failed load can't leave parts of the former driver behind and the new image is read
// into an empty list.
void CStdFlashMod::ClearDriverInfo() {
  m_drvPath.clear();
  m_drvVersion.clear();
  m_drvTitle.clear();
  m_useExtDrv = FALSE;
  m_driverImage.RemoveSections(FALSE);
  m_drvStart = m_trBufSize = m_trBufStart = kNotSet;
}

// Takes the module back to the attached state with no filters, driver or capabilities. The sectors
// and the range table stay; only the sectors' protection flags are cleared.
void CStdFlashMod::Reset() {
  for (CoFlashSector* sector : m_sectors) {
    sector->SetHWProtected(FALSE);
    sector->SetUnlocked(FALSE);
  }
  RemoveFilters();
  ClearDriverInfo();
  m_state = FlashModAttached;
  m_flashCaps = m_flashCaps2 = m_flashCfg = 0;
}

void CStdFlashMod::Deactivate() {
  if (m_enabled) Reset();
  m_vendorId = m_chipId = m_chipId2 = m_chipId3 = 0;
  m_extTypeId.clear();
  // The database's burst size belonged to the chip that is forgotten now.
  m_burstSizeFromFile = 0;
  // Only the thread that began the command sequence ends it. The flag is cleared before the call,
  // so an exception can't lead to a second EndCmdSequence.
  if (m_cmdSequenceOpen && m_cmdSequenceThread == std::this_thread::get_id()) {
    m_cmdSequenceOpen = FALSE;
    try {
      m_flashIntf->EndCmdSequence();
    } catch (const CZEBException&) {
    }
  }
  m_state = FlashModIdle;
}

BOOL CStdFlashMod::Enable(BOOL enable, BOOL haveTarget) {
  m_enabled = enable ? TRUE : FALSE;
  // Without a target only the wish is stored; OnTargetAttached activates the module later.
  if (!haveTarget) return m_enabled;
  if (m_enabled) {
    // A failed activation switches the module off again, and the return value tells the caller so.
    if (!Activate()) m_enabled = FALSE;
  } else {
    Reset();
  }
  return m_enabled;
}

// Takes the module from attached to ready: check that the target is halted, detect the external
// flash if asked, load and start the driver, set up the sectors, build the range table, install
// the filters. The state becomes FlashModReady only after the sector set-up has succeeded, and a
// filter failure takes it back to FlashModAttached.
BOOL CStdFlashMod::Activate() {
  m_state = FlashModAttached;
  try {
    // The low byte of the execution state is the run state (1: halted); the next one its reason.
    if (m_flashIntf->IsConnected() && (m_flashIntf->GetConnectionState() & 0xFF) != 1) {
      Log(kLevelResults, 0, "Can't activate FLASH programming while target is running !");
      return FALSE;
    }
  } catch (const CZEBException&) {
    return FALSE;
  }
  m_ramType = strcasecmp(m_extType.c_str(), "RAM") == 0 && !m_onChip ? TRUE : FALSE;
  // The comma operator reports the error first and then makes FALSE the return value.
  if (!m_onChip && m_autoDetect && !AutoDetect()) return Fail(KE_AUTODETECT_FAILED), FALSE;
  ClearDriverInfo();
  if (!SelectAndLoadDriver()) return Fail(KE_LOAD_DRIVER_FAILED, m_drvPath.c_str()), FALSE;

  // Capabilities of an earlier driver must not survive into this start, as the sector set-up below
  // depends on them.
  m_flashCaps = m_flashCaps2 = 0;
  if (StartDriver(TRUE, FALSE) == FlashJobDone) {
    bool ready = m_onChip ? SetUpOnChipSectors() : DetectExternalFlash();
    // Programming needs at least one burst per transfer buffer.
    if (ready && !m_ramType && (m_burstSize == 0 || m_trBufSize < m_burstSize)) {
      ReportError(KE_NO_BURST_SIZE);
      ready = false;
    }
    if (ready) {
      // The table has to exist before InstallFilters runs, because an empty table counts there as
      // success with nothing installed.
      BuildRangeTable();
      m_state = FlashModReady;
    }
    // Stops the driver whether or not the set-up succeeded; it was only needed for the questions
    // above.
    StopDriver();
  }
  if (m_state != FlashModReady) return FALSE;
  if (!InstallFilters()) {
    RemoveFilters();
    m_state = FlashModAttached;
    return FALSE;
  }
  return TRUE;
}

// Gives each sector the burst size, asks the driver for its protection and sets its address views.
// One failed protection query ends the set-up and with it the activation.
BOOL CStdFlashMod::SetUpOnChipSectors() {
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    CoFlashSector* sector = m_sectors[i];
    if (m_burstSize) sector->SetBurstAndFill(m_burstSize, m_fillByte);
    // Without this capability the driver isn't asked, and the sector's protection flag stays as it
    // is.
    if (!Caps(CAPS_SECTOR_PROT)) continue;
    FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_SECTOR_PROT);
    block.w[1] = Upper();
    block.w[4] = static_cast<USHORT>(i);
    if (!ExecDrvCmdWaitBlock(block, m_timeouts[SectorProtTO], TRUE) || !CheckDrvResult(DRV_SECTOR_PROT, block))
      return FALSE;
    // Word 4 carried the sector's index to the driver; word 0 of the answer is nonzero for a
    // protected sector.
    sector->SetHWProtected(block.w[0] != 0);
  }
  // The driver's run-time remap default is always passed; the flag in force comes from the
  // settings unless advanced remapping is on.
  const BOOL driverRemap = (m_flashCfg & CFG_RUNTIME_REMAP) ? TRUE : FALSE;
  BOOL inForce = driverRemap;
  // With a driver default of TRUE and userRemap 0, the sectors get TRUE as default but FALSE as
  // the flag in force. With advanced remapping the driver's flag serves as both.
  if (!m_settings.advancedRemap) {
    inForce = m_settings.userRemap ? TRUE : FALSE;
    if (m_settings.userRemap) Log(kLevelSetup, 2, "Run time remap flag found in user setup");
  }
  for (CoFlashSector* sector : m_sectors) sector->SetAddressViews(driverRemap, inForce);
  return TRUE;
}

// ---- the job frame ----

void CStdFlashMod::OnTargetAttached() {
  m_state = FlashModAttached;
  if (!m_enabled) return;
  Activate();
  ReportReady();
}

void CStdFlashMod::OnTargetReleased() {
  // The report comes first, because Deactivate clears the chip's identification and the state.
  if (m_enabled) ReportDeactivated();
  Deactivate();
}

// With lock set, opens a command sequence and takes the filters out until EndTargetAccess. A
// failed BeginCmdSequence is tolerated: the open flag then stays as it was, and the method still
// returns TRUE.
BOOL CStdFlashMod::BeginTargetAccess(BOOL lock) {
  if (lock) {
    try {
      m_flashIntf->BeginCmdSequence();
      m_cmdSequenceOpen = TRUE;
      m_cmdSequenceThread = std::this_thread::get_id();
    } catch (const CZEBException&) {
    }
    RemoveFilters();
  }
  m_lastDrvTicks = 0;
  return TRUE;
}

void CStdFlashMod::EndTargetAccess(BOOL unlock) {
  if (!unlock) return;
  // Puts the filters back only for a module that is ready or busy; one that was reset during the
  // access stays without them.
  if (m_state == FlashModReady || m_state == FlashModBusy) InstallFilters();
  if (m_cmdSequenceOpen && m_cmdSequenceThread == std::this_thread::get_id()) {
    m_cmdSequenceOpen = FALSE;
    try {
      m_flashIntf->EndCmdSequence();
    } catch (const CZEBException&) {
    }
  }
}

BOOL CStdFlashMod::BeginJob(ULONG flags, BOOL removeProtection) {
  // Each job counts its skipped sectors from zero.
  m_sectorsSkipped = 0;
  return StartDriver(flags ? TRUE : FALSE, removeProtection) == FlashJobDone;
}

void CStdFlashMod::EndJob() { StopDriver(); }

// Brings a changed setting into force. A remap change empties the sectors and rebuilds the range
// table in any state; driver and filters are touched only while the module is ready, since a later
// activation reads the settings anyway.
HRESULT CStdFlashMod::ApplySettings(BOOL remapChanged, BOOL driverChanged) {
  if (remapChanged) {
    for (CoFlashSector* sector : m_sectors) sector->RemoveSections(0);
    if (!m_onChip) SetRunTimeAddresses();
    BuildRangeTable();
  }
  if (m_state != FlashModReady) return S_OK;
  bool ok = true;
  if (driverChanged) {
    // Activate loads the driver and installs the filters anew, so a remap change made at the same
    // time needs no step of its own.
    Reset();
    ok = Activate() != FALSE;
  } else if (remapChanged) {
    // InstallFilters returns at once while a write filter exists, so the old filters must go first
    // or the new ranges would not take effect.
    RemoveFilters();
    if (!InstallFilters()) {
      RemoveFilters();
      m_state = FlashModAttached;
      ok = false;
    }
  }
  if (ok) return S_OK;
  const HRESULT last = m_diag ? m_diag->GetLastErrorCode() : E_FAIL;
  // A recorded code that isn't a failure is replaced, so a failed change can't be returned as
  // success.
  return FAILED(last) ? last : E_FAIL;
}

// ---- loaded data and the filter's reads ----

BOOL CStdFlashMod::LoadData(ULONG address, ULONG length, const BYTE* data, ULONG* taken) {
  ULONG done = 0;
  BOOL ok = TRUE;
  while (done < length) {
    const ULONG at = MapAddress(address + done);
    ULONG first = 0, last = 0;
    CoFlashSector* sector = nullptr;
    for (CoFlashSector* s : m_sectors)
      if (s->ContainsDataAddress(at)) {
        sector = s;
        break;
      }
    // The address is already mapped, so the base class's search is called on purpose; the override
    // would look it up in the range table instead.
    if (!sector || !CFlashMod::FindSectorRange(at, &first, &last)) break;
    if (sector->IsLocked()) {
      Log(kLevelResults, 0, "Can't load data to locked sector !");
      ok = FALSE;
      break;
    }
    // Cuts the piece at the sector range's end: at 0x1FF0 with last 0x1FFF and 0x40 bytes left,
    // 0x10 bytes go here and the rest in the next rounds. The 64-bit sum can't wrap when last is
    // 0xFFFFFFFF.
    const ULONG count = static_cast<ULONG>(std::min<uint64_t>(length - done, uint64_t{last} - at + 1));
    ULONG part = 0;
    const int result = sector->Load(at, count, data + done, m_settings.allowOverwrite, &part);
    if (result < 0) {
      ok = FALSE;
      break;
    }
    // An overlap is logged but not an error; the piece still counts as done, and so as taken.
    if (result > 0) Log(kLevelResults, 1, "Section overlap detected at 0x%08X, data skipped", at);
    done += count;
  }
  if (taken) *taken = done;
  return ok;
}

// Reads through the driver when it has the read capability; it then has to run for the length of
// this one read and is stopped even if the read fails.
BOOL CStdFlashMod::FilterRead(BYTE* buffer, ULONG address, ULONG length, ULONG flags) {
  const BOOL byDriver = Caps(CAPS_READ);
  if (byDriver && StartDriver(FALSE, FALSE) != FlashJobDone) return FALSE;
  const BOOL ok = ReadMemory(MapAddress(address), length, buffer, flags);
  if (byDriver) StopDriver();
  return ok;
}

// ---- driver selection ----

BOOL CStdFlashMod::ResolveDriverFile(const std::string& name, std::string& path) {
  // Backslashes become slashes first, so the tests below need to know one separator only.
  std::string text = name;
  for (char& c : text)
    if (c == '\\') c = '/';
  if (!text.empty() && text[0] == '/') {
    // An absolute path is taken as it stands, without the installation folder.
    path = text;
    return TRUE;
  }
  // A relative name stays below the installation folder.
  for (size_t at = 0; at <= text.size();) {
    // Walks the name part by part; the minimum makes the end of the text close the last part.
    // "a/../b" is refused at its second part, while "a..b" passes because only a whole part is
    // compared.
    const size_t slash = std::min(text.find('/', at), text.size());
    if (text.compare(at, slash - at, "..") == 0) return FALSE;
    at = slash + 1;
  }
  std::string folder;
  if (!m_server || !m_server->GetInstallFolder(folder)) return FALSE;
  path = folder + (folder.back() == '/' ? "" : "/") + text;
  return TRUE;
}

BOOL CStdFlashMod::LoadLibraryDriver(const std::string& entry) {
  // Set before the entry is opened, so that Activate's error message can name the driver that
  // failed.
  m_drvPath = entry;
  m_useExtDrv = FALSE;
  CDrvLibHandler* library = m_server ? m_server->GetDriverLibrary() : nullptr;
  if (!library) return FALSE;
  std::string version, title;
  if (!library->OpenEntry(entry.c_str(), version, &title) || !library->ReadImage(m_driverImage)) return FALSE;
  m_drvVersion = version.substr(0, 31);
  m_drvTitle = title.substr(0, 255);
  return TRUE;
}

BOOL CStdFlashMod::LoadDriverFile(const std::string& name) {
  m_useExtDrv = TRUE;
  // The typed name stands here until it is resolved, so a failure message has something to show.
  m_drvPath = name;
  std::string path;
  if (!ResolveDriverFile(name, path)) return FALSE;
  m_drvPath = path;
  SectionList::CAutoSecListReader reader;
  SectionList::tagFileType type = SectionList::FILE_TYPE_UNKNOWN;
  // The file is merged into m_driverImage, so callers must empty that list beforehand. A file that
  // reads without error but holds no sections counts as a failed load.
  if (reader.ReadFile(type, m_driverImage, path.c_str(), nullptr, 1, SectionList::ADD_MERGE) != SectionList::ERR_NONE ||
      m_driverImage.GetSectionCount() == 0)
    return FALSE;
  Profile::CIniProfile info(path.c_str());
  m_drvVersion = info.Read("Info", "Version", "", 32);
  m_drvTitle = info.Read("Info", "Title", "", 256);
  return TRUE;
}

BOOL CStdFlashMod::SelectAndLoadDriver() {
  // RAM needs no driver; the return comes before placement and timeouts are chosen, so both stay
  // as they are.
  if (m_ramType) return TRUE;
  BOOL loaded = FALSE;
  if (m_settings.driver.empty()) {
    Log(kLevelSetup, 2, "Using builtin default driver");
    std::string entry;
    if (m_onChip) {
      try {
        if (m_memDev.IsValid()) m_memDev.QueryDriver(entry);
      } catch (const CZEBException&) {
        entry.clear();
      }
      // The entry named by the device data wins. This default is the fallback when there is no
      // valid device, no entry or a failed query.
      if (entry.empty()) CDrvLibHandler::GetDefaultInternEntry(m_mcuFamily.c_str(), m_mcuType.c_str(), m_name.c_str(), entry);
    } else if (!CDrvLibHandler::GetDefaultExternEntry(m_mcuFamily.c_str(), m_mcuType.c_str(), m_coreType.c_str(),
                                                      m_extType.c_str(), m_extMode, entry)) {
      // Keeps the entry for the error message, though no default driver was found.
      m_drvPath = entry;
      return FALSE;
    }
    loaded = LoadLibraryDriver(entry);
  } else {
    Log(kLevelSetup, 2, "Using 'Driver' entry from user setup");
    loaded = m_settings.useExtDriverFile ? LoadDriverFile(m_settings.driver) : LoadLibraryDriver(m_settings.driver);
  }
  if (!loaded) return FALSE;
  if (!m_drvPath.empty()) Log(kLevelSteps, 2, "Using driver %s, Version: %s", m_drvPath.c_str(), m_drvVersion.c_str());
  // Placement and timeouts follow only a successful load.
  ChoosePlacement();
  ReadTimeouts();
  return TRUE;
}

// Each of the three values is decided on its own: the user's setting first, then the server's
// default, else kNotSet. A user's TrBufSize can thus stand beside a default DrvStart.
void CStdFlashMod::ChoosePlacement() {
  ULONG defaults[3] = {kNotSet, kNotSet, kNotSet};
  if (m_server) m_server->GetDefaultPlacement(defaults[0], defaults[1], defaults[2]);
  const ULONG user[3] = {m_settings.drvStart, m_settings.trBufSize, m_settings.trBufStart};
  ULONG* const fields[3] = {&m_drvStart, &m_trBufSize, &m_trBufStart};
  static const char* const kNames[3] = {"DrvStart", "TrBufSize", "TrBufStart"};
  for (int i = 0; i < 3; ++i) {
    if (user[i] != kNotSet) {
      *fields[i] = user[i];
      Log(kLevelSetup, 2, "Using '%s' entry from user setup", kNames[i]);
    } else if (defaults[i] != kNotSet) {
      *fields[i] = defaults[i];
      Log(kLevelSetup, 2, "Using builtin default value for entry '%s'", kNames[i]);
    } else {
      *fields[i] = kNotSet;
      Log(kLevelSetup, 2, "Using default value from driver for entry '%s'", kNames[i]);
    }
  }
}

void CStdFlashMod::ReadTimeouts() {
  for (int i = 0; i < TimeoutCount; ++i) {
    // kNotSet marks a missing entry, whether the device is invalid, lacks the entry or throws; the
    // built-in default then applies. An entry of 0 counts as set.
    ULONG value = kNotSet;
    try {
      if (m_memDev.IsValid()) m_memDev.QueryNumEntry(kTimeoutNames[i], kNotSet, value);
    } catch (const CZEBException&) {
      value = kNotSet;
    }
    m_timeouts[i] = value == kNotSet ? kTimeoutDefaults[i] : value;
  }
}

// ---- range table and filters ----

void CStdFlashMod::BuildRangeTable() {
  m_rangeTable.clear();
  if (m_settings.advancedRemap) {
    Log(kLevelSetup, 2, "Using advanced remap settings from user setup");
    // The user's ranges replace the sectors' own completely; nothing is added from the sectors.
    for (const RemapRange& r : m_settings.remapRanges.Ranges()) m_rangeTable.push_back({r.start, r.size});
    return;
  }
  for (CoFlashSector* sector : m_sectors) {
    for (CoFlashRange* range : sector->Ranges()) {
      const ULONG start = range->DataStart();
      if (!m_rangeTable.empty()) {
        FlashMemRange& last = m_rangeTable.back();
        // Joins a range that starts where the last entry ends: 0x1000 with size 0x100 and then
        // 0x1100 with size 0x100 become one entry of size 0x200. Only neighbours in list order are
        // joined. The 64-bit sum keeps an entry that ends at the top of the address space from
        // matching a start of 0.
        if (uint64_t{last.start} + last.size == start) {
          last.size += range->GetSize();
          continue;
        }
      }
      m_rangeTable.push_back({start, range->GetSize()});
    }
  }
}

// Installs one write filter over the whole table and, if remapRead is set, a read filter as well.
// An empty table or an installed write filter counts as success. When the read filter fails, the
// write filter is still in place, so Activate and ApplySettings answer a failure with
// RemoveFilters.
BOOL CStdFlashMod::InstallFilters() {
  if (m_rangeTable.empty() || m_writeFilter) return TRUE;
  const std::string name = "Korvan(" + m_name + ")";
  try {
    for (const FlashMemRange& r : m_rangeTable)
      Log(kLevelSetup, 2, "Install write filter 0x%08X-0x%08X", r.start, r.start + r.size - 1);
    m_writeFilter = m_flashIntf->InstallMemoryFilter(m_filterLevel, static_cast<ULONG>(m_rangeTable.size()),
                                                     m_rangeTable.data(), 1, 0x80000000u, m_filterHandler);
    // A zero handle is turned into an exception so that both kinds of failure share one error
    // path.
    if (!m_writeFilter) throw CZEBException();
    m_flashIntf->SetMemoryFilterName(m_writeFilter, name.c_str());
    if (m_settings.remapRead) {
      for (const FlashMemRange& r : m_rangeTable)
        Log(kLevelSetup, 2, "Install read filter 0x%08X-0x%08X", r.start, r.start + r.size - 1);
      m_readFilter = m_flashIntf->InstallMemoryFilter(m_filterLevel, static_cast<ULONG>(m_rangeTable.size()),
                                                      m_rangeTable.data(), 2, 0, m_filterHandler);
      if (!m_readFilter) throw CZEBException();
      m_flashIntf->SetMemoryFilterName(m_readFilter, name.c_str());
    }
  } catch (const CZEBException&) {
    ReportError(KE_INSTALL_FILTERS_FAILED);
    return FALSE;
  }
  return TRUE;
}

// Each handle is cleared even when the removal throws; a handle left behind would make the next
// InstallFilters return without doing anything.
void CStdFlashMod::RemoveFilters() {
  for (ULONG* handle : {&m_writeFilter, &m_readFilter}) {
    if (!*handle) continue;
    try {
      if (m_flashIntf) m_flashIntf->RemoveMemoryFilter(*handle);
    } catch (const CZEBException&) {
    }
    *handle = 0;
  }
}

ULONG CStdFlashMod::MapAddress(ULONG address) {
  if (!m_settings.advancedRemap) return address;
  for (const RemapRange& r : m_settings.remapRanges.Ranges())
    if (address - r.start < r.size) return m_startAddr + r.offset + (address - r.start);
  return address;
}

// Answers with a whole entry of the range table, which may span several joined sector ranges.
// Until a table is built the base class searches instead. Either out-pointer may be null.
BOOL CStdFlashMod::FindSectorRange(ULONG address, ULONG* first, ULONG* last) {
  if (m_rangeTable.empty()) return CFlashMod::FindSectorRange(address, first, last);
  for (const FlashMemRange& r : m_rangeTable) {
    if (address - r.start >= r.size) continue;
    if (first) *first = r.start;
    if (last) *last = r.start + r.size - 1;
    return TRUE;
  }
  return FALSE;
}

// ---- values and parameters ----

BOOL CStdFlashMod::GetInternalValue(VARIANT& value, const char* name) {
  if (!name) return FALSE;
  for (int i = 0; i < TimeoutCount; ++i)
    if (IsName(name, kTimeoutNames[i])) return GiveValue(value, m_timeouts[i]);
  if (IsName(name, "DrvPath")) return GiveValue(value, m_drvPath);
  if (IsName(name, "DrvVersion")) return GiveValue(value, m_drvVersion);
  if (IsName(name, "DrvTitle")) return GiveValue(value, m_drvTitle);
  struct FlagValue {
    const char* name;
    BOOL flag;
  };
  const FlagValue flags[] = {{"UseExtDrv", m_useExtDrv},
                             {"BakDrvRamValid", m_bakDrvRamValid},
                             {"MonExtMonitorMode", m_monExtMonitorMode},
                             {"BmiSupported", m_bmiSupported}};
  for (const FlagValue& f : flags)
    if (IsName(name, f.name)) return GiveValue(value, f.flag != 0);
  struct NumberValue {
    const char* name;
    ULONG number;
  };
  const NumberValue numbers[] = {{"DrvStart", m_drvStart},
                                 {"TrBufSize", m_trBufSize},
                                 {"TrBufStart", m_trBufStart},
                                 {"MonExtParamSize", FlashDrvParamBlock::kSize},
                                 {"BurstSize", m_burstSize},
                                 {"BurstSizeFromFile", m_burstSizeFromFile},
                                 {"FillByte", m_fillByte},
                                 {"FlashCaps", m_flashCaps},
                                 {"FlashCaps2", m_flashCaps2},
                                 {"FlashCfg", m_flashCfg},
                                 {"PasswordSize", m_passwordSize},
                                 {"PasswordParts", m_passwordParts},
                                 {"LastDrvTicks", m_lastDrvTicks},
                                 {"SectorsSkipped", static_cast<ULONG>(m_sectorsSkipped)}};
  for (const NumberValue& n : numbers)
    if (IsName(name, n.name)) return GiveValue(value, n.number);
  return CFlashMod::GetInternalValue(value, name);
}

// Returns the stored settings, which can differ from the values in use: DrvStart here is the
// user's entry, possibly kNotSet, while GetInternalValue gives the placement chosen for the
// driver.
BOOL CStdFlashMod::GetConfigParam(VARIANT& value, const char* name) {
  if (IsName(name, "Driver")) return GiveValue(value, m_settings.GetDriverText());
  if (IsName(name, "UserRemap")) return GiveValue(value, m_settings.userRemap != 0);
  if (IsName(name, "RunTimeStart")) return GiveValue(value, m_settings.runTimeStart);
  struct NumberParam {
    const char* name;
    ULONG value;
  };
  for (const NumberParam& n : {NumberParam{"DrvStart", m_settings.drvStart},
                               NumberParam{"TrBufSize", m_settings.trBufSize},
                               NumberParam{"TrBufStart", m_settings.trBufStart}})
    if (IsName(name, n.name)) return GiveValue(value, n.value);
  return CFlashMod::GetConfigParam(value, name);
}

// Stores one setting and applies it according to its kind. Remap values rebuild the ranges, driver
// and placement values restart the driver, and the plain flags and header files are only stored. A
// value of the wrong type gives E_INVALIDARG before anything is stored.
HRESULT CStdFlashMod::SetConfigParam(const VARIANT& value, const char* name) {
  if (!name) return E_NOTIMPL;
  if (IsName(name, "UserRemap") || IsName(name, "RunTimeStart")) {
    if (IsName(name, "UserRemap")) {
      int flag = 0;
      if (!ToFlag(value, flag)) return E_INVALIDARG;
      m_settings.userRemap = flag;
    } else {
      ULONG start = 0;
      if (!ToULong(value, start)) return E_INVALIDARG;
      m_settings.runTimeStart = start;
    }
    return ApplySettings(TRUE, FALSE);
  }
  if (IsName(name, "Driver")) {
    if (V_VT(&value) != VT_BSTR) return E_INVALIDARG;
    const std::string text = platform::BstrToUtf8(V_BSTR(&value));
    // The text is parsed into a copy, so m_settings stays untouched until the driver has loaded.
    // An empty text selects the built-in default and skips the trial load.
    CFlashModSettings trial = m_settings;
    trial.driver.clear();
    trial.useExtDriverFile = 0;
    if (!text.empty()) trial.SetDriverText(text.c_str());
    // The driver must load before the settings take it; a refused one leaves the driver in force
    // (its image, texts and placement) as it was.
    if (!trial.driver.empty()) {
      const std::string path = m_drvPath, version = m_drvVersion, title = m_drvTitle;
      const BOOL external = m_useExtDrv;
      const ULONG placement[3] = {m_drvStart, m_trBufSize, m_trBufStart};
      SectionList::CSectionList image;
      // The trial load reads straight into m_driverImage, so the image in force is saved and the
      // list emptied before it.
      CopySections(m_driverImage, image);
      m_driverImage.RemoveSections(FALSE);
      if (!(trial.useExtDriverFile ? LoadDriverFile(trial.driver) : LoadLibraryDriver(trial.driver))) {
        ReportError(KE_LOAD_DRIVER_FAILED, E_FAIL, trial.driver.c_str());
        m_drvPath = path;
        m_drvVersion = version;
        m_drvTitle = title;
        m_useExtDrv = external;
        m_drvStart = placement[0];
        m_trBufSize = placement[1];
        m_trBufStart = placement[2];
        CopySections(image, m_driverImage);
        return E_INVALIDARG;
      }
    }
    m_settings.driver = trial.driver;
    m_settings.useExtDriverFile = trial.useExtDriverFile;
    // In the ready state this resets the module and loads the driver once more, this time with its
    // placement and timeouts.
    return ApplySettings(FALSE, TRUE);
  }
  struct NumberParam {
    const char* name;
    ULONG* field;
  };
  for (const NumberParam& n : {NumberParam{"DrvStart", &m_settings.drvStart},
                               NumberParam{"TrBufSize", &m_settings.trBufSize},
                               NumberParam{"TrBufStart", &m_settings.trBufStart}}) {
    if (!IsName(name, n.name)) continue;
    ULONG number = 0;
    if (!ToULong(value, number)) return E_INVALIDARG;
    *n.field = number;
    // A new placement takes effect only when the driver is loaded again, hence the driver-changed
    // flag.
    return ApplySettings(FALSE, TRUE);
  }
  struct FlagParam {
    const char* name;
    int* field;
  };
  for (const FlagParam& f : {FlagParam{"VerifyDrv", &m_settings.verifyDrv}, FlagParam{"BakDrvRam", &m_settings.bakDrvRam},
                             FlagParam{"CheckTrBuf", &m_settings.checkTrBuf},
                             FlagParam{"VerifyTrBuf", &m_settings.verifyTrBuf},
                             FlagParam{"TryReadCfi", &m_settings.tryReadCfi},
                             FlagParam{"AbmHeaderHandling", &m_settings.abmHeaderHandling}}) {
    if (!IsName(name, f.name)) continue;
    int flag = 0;
    if (!ToFlag(value, flag)) return E_INVALIDARG;
    *f.field = flag;
    return S_OK;
  }
  for (std::string* header : {&m_settings.abmHeader1, &m_settings.abmHeader2}) {
    if (!IsName(name, header == &m_settings.abmHeader1 ? "AbmHeader1" : "AbmHeader2")) continue;
    if (V_VT(&value) != VT_BSTR) return E_INVALIDARG;
    const std::string text = platform::BstrToUtf8(V_BSTR(&value));
    // A header must name an existing file; an empty text clears the setting.
    if (!text.empty() && !IsFile(text)) return E_INVALIDARG;
    *header = text;
    return S_OK;
  }
  return CFlashMod::SetConfigParam(value, name);
}

// ---- the setup sheet and the information dialog ----

BOOL CStdFlashMod::ShowSetup(HWND parent, BOOL start) {
  // The sheet edits a copy, so cancelling it leaves the settings alone.
  CFlashModSettings copy = m_settings;
  if (!g_setupSheet || !g_setupSheet(*this, parent, start, copy)) return FALSE;
  // Both change flags are taken before CopyFrom brings over the rest, as ApplySettings needs them
  // to choose its steps.
  const BOOL remapChanged = m_settings.UpdateMapping(copy);
  const BOOL driverChanged = m_settings.UpdateDriver(copy);
  m_settings.CopyFrom(copy);
  ApplySettings(remapChanged, driverChanged);
  // TRUE says that the sheet was accepted, not that the new settings could be applied.
  return TRUE;
}

void CStdFlashMod::ShowInfo(HWND parent) {
  if (g_infoDialog) g_infoDialog(*this, parent);
}
