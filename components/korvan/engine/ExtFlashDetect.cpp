// External flash chips of the standard flash module: the autodetection of the chip family, the
// detection of the chip (from the device description, the chip's CFI table, the driver's
// geometry query or the external flash database) and the sector list built from it.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "components/korvan/engine/DrvLibHandler.h"
#include "components/korvan/engine/ExtFlashDatHandler.h"
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/StdFlashMod.h"
#include "framework/base/comext/ZEBException.h"
#include "platform/core/Text.h"

namespace {

constexpr ULONG kAutoDetectTimeout = 5000;
constexpr ULONG kCfiBytes = 1024;
constexpr ULONG kMonitorCfiTimeout = 1000;
constexpr ULONG kMonitorBadBlockTimeout = 10000;
// The first address past 32 bits, held in 64 bits so that a start plus a size can be compared with
// it without wrapping. A sector that ends exactly at 0xFFFFFFFF gives a sum equal to this value
// and is still accepted.
constexpr uint64_t kAddressSpace = 0x100000000ull;

// The section names of a chip, most specific first.
std::vector<std::string> SectionNames(const std::string& family, const USHORT ids[4], bool allForms) {
  // For family "AM29FX" and ids 0x01, 0x1234, 0x0005, 0x0006 the list is
  // "AM29FX.01_1234_0005_0006", "AM29FX.01_1234_0005", "AM29FX.01_1234". Callers take the first
  // name the database knows, so the order decides which entry wins. Without allForms only the last
  // name is built.
  std::vector<std::string> names;
  if (allForms) {
    names.push_back(platform::Format("%s.%02X_%04X_%04X_%04X", family.c_str(), ids[0], ids[1], ids[2], ids[3]));
    names.push_back(platform::Format("%s.%02X_%04X_%04X", family.c_str(), ids[0], ids[1], ids[2]));
  }
  names.push_back(platform::Format("%s.%02X_%04X", family.c_str(), ids[0], ids[1]));
  return names;
}

}  // namespace

// ---- autodetection of the family ----

BOOL CStdFlashMod::AutoDetect() {
  // Runs a special "auto" driver that reads the chip's ids, then looks for a family whose section
  // name with these ids exists in the flash database. m_extType changes only when a family is
  // found.
  std::string entry;
  if (!CDrvLibHandler::GetDefaultExternEntry(m_mcuFamily.c_str(), m_mcuType.c_str(), m_coreType.c_str(), "auto",
                                             m_extMode, entry) ||
      !LoadLibraryDriver(entry)) {
    ReportError(KE_LOAD_AUTODETECT_DRIVER_FAILED, E_FAIL, entry.c_str());
    return FALSE;
  }
  ChoosePlacement();
  Log(kLevelSteps, 2, "Execute autodetect driver %s, Version: %s", m_drvPath.c_str(), m_drvVersion.c_str());
  USHORT ids[4] = {};
  if (!DownloadDriver(m_driverImage, m_drvStart, m_settings.bakDrvRam, m_settings.verifyDrv) ||
      !SendGetType(kAutoDetectTimeout, ids)) {
    ReportError(KE_EXEC_AUTODETECT_DRIVER_FAILED);
    return FALSE;
  }
  // Without a database no name can match, yet the code still runs on to the RAM restore below
  // before it returns FALSE.
  CExtFlashDatHandler* db = m_server ? m_server->GetExtFlashDatabase() : nullptr;
  std::string found;
  struct Family {
    const char* name;
    bool allForms;
  };
  // The order of the families is their priority. AM29FX is tried with all three name forms, the
  // other two only with the vendor and chip id.
  for (const Family& family : {Family{"AM29FX", true}, Family{"M58BWX", false}, Family{"I28FX", false}}) {
    for (const std::string& name : SectionNames(family.name, ids, family.allForms))
      if (db && !db->ChipName(name.c_str()).empty()) {
        found = family.name;
        break;
      }
    if (!found.empty()) break;
  }
  // The restore comes before the test of the search result, so target RAM saved for the autodetect
  // driver is put back even when no family matched.
  if (m_settings.bakDrvRam && m_bakDrvRamValid && m_state > FlashModIdle && !RestoreDriverRam()) {
    ReportError(KE_EXEC_AUTODETECT_DRIVER_FAILED);
    return FALSE;
  }
  if (found.empty()) return FALSE;
  m_extType = found;
  Log(kLevelResults, 2, "FLASH Family '%s' detected", found.c_str());
  return TRUE;
}

// ---- detection ----

BOOL CStdFlashMod::DetectExternalFlash() {
  // Sources are tried in a fixed order: configured RAM ranges, a configured type, the CFI table or
  // the driver's geometry query, and last the ids looked up in the database. The sector list is
  // collected first and turned into real sectors only once it is complete.
  std::vector<PendingSector> sectors;
  if (m_ramType) {
    // Ranges are numbered from 0 and the first one without a size or start ends the list, so a gap
    // in the numbering hides the ranges after it. The start defaults to kNotSet because 0 is a
    // valid address.
    for (ULONG r = 0;; ++r) {
      ULONG size = 0, start = kNotSet;
      try {
        m_memDev.QueryNumEntry(platform::Format("Range%uSize", r).c_str(), 0, size);
        m_memDev.QueryNumEntry(platform::Format("Range%uStart", r).c_str(), kNotSet, start);
      } catch (const CZEBException&) {
        size = 0;
      }
      if (size == 0 || start == kNotSet) break;
      if (uint64_t{start} + size > kAddressSpace) return FALSE;
      PendingSector sector;
      sector.start = start;
      sector.size = size;
      sectors.push_back(sector);
    }
    SetFillByte(0);
    m_extFlashName = "RAM";
    return CreatePendingSectors(sectors);
  }
  // A stored section name means an earlier call finished, and its sectors are kept. Chips
  // described by CFI or by the geometry query leave the name empty, so they are detected again on
  // the next call.
  if (!m_extTypeId.empty()) return TRUE;

  CExtFlashDatHandler* db = m_server ? m_server->GetExtFlashDatabase() : nullptr;
  // Gives an empty name without a database. A section that survives the lookups below therefore
  // proves that db is not null, which the later reads through db rely on.
  auto chipName = [&](const std::string& section) { return db ? db->ChipName(section.c_str()) : std::string(); };
  USHORT ids[4] = {};
  std::string section;
  bool fromChip = false, reordered = false;
  std::string configured;
  try {
    if (m_memDev.IsValid()) m_memDev.QueryStringEntry("ExtTypeId", configured);
  } catch (const CZEBException&) {
    configured.clear();
  }
  if (!configured.empty()) {
    Log(kLevelResults, 2, "External FLASH type defined in config file -> skip detection");
    section = configured;
    m_extFlashName = chipName(section);
    // A configured type the database does not know is not replaced by detection: the empty section
    // leads to the unknown type error below, reported with ids of 0.
    if (m_extFlashName.empty()) section.clear();
  } else {
    // CFI takes precedence over the geometry query. When the CFI read fails, the next attempt is
    // the id lookup, not the geometry query.
    if (m_settings.tryReadCfi && CanReadCfi()) {
      Log(kLevelSteps, 2, "Try to read CFI information ...");
      if (ReadCfiSectors(sectors)) {
        fromChip = true;
      } else {
        // The parser may have added sectors before it failed. They must go, since LayoutSectors
        // appends to this same list.
        sectors.clear();
        Log(kLevelResults, 0, "Failed to read CFI information !");
      }
    } else if (CanGetType2()) {
      Log(kLevelSteps, 2, "Try to read chip information ...");
      ULONG size = 0;
      if (GetType2Sectors(sectors, size)) {
        fromChip = true;
        m_extFlashName = platform::Format("%u MByte %s FLASH", size >> 20, m_extType.c_str());
        Log(kLevelSteps, 2, "%s FLASH detected, size: 0x%X", m_extType.c_str(), size);
      } else {
        sectors.clear();
      }
    }
    if (!fromChip) {
      Log(kLevelSteps, 2, "Try to read vendor and chip ID's ...");
      if (!SendGetType(m_timeouts[GetTypeTO], ids)) return FALSE;
      // Only modes 3, 5 and 6 keep the third and fourth id. In the others they become 0, so the
      // long names end in _0000 and a lookup normally matches through the short name.
      if (m_extMode != 3 && m_extMode != 5 && m_extMode != 6) ids[2] = ids[3] = 0;
      Log(kLevelSteps, 2, "GetExtType: VID: 0x%04X, CID: 0x%04X, CID2: 0x%04X, CID3: 0x%04X", ids[0], ids[1], ids[2],
          ids[3]);
      std::vector<std::string> names;
      // OstrelTV flash at address 0 has its own section families, searched by the short name only.
      // With another m_extType the name list stays empty and detection ends with the unknown type
      // error.
      if (m_mcuType == "OstrelTV" && m_startAddr == 0) {
        const char* family = strcasecmp(m_extType.c_str(), "AM29FX") == 0  ? "M2_29FX"
                             : strcasecmp(m_extType.c_str(), "I28FX") == 0 ? "M2_I28"
                                                                           : nullptr;
        if (family) names = SectionNames(family, ids, false);
      } else {
        names = SectionNames(m_extType, ids, true);
      }
      for (const std::string& name : names) {
        Log(kLevelSetup, 2, "Looking for '%s' in extflash.dat ...", name.c_str());
        const std::string found = chipName(name);
        if (found.empty()) continue;
        section = name;
        m_extFlashName = found;
        break;
      }
    }
  }
  if (!fromChip) {
    if (section.empty()) {
      ReportError(KE_UNKNOWN_EXT_FLASH_TYPE, E_FAIL, ids[0], ids[1]);
      return FALSE;
    }
    Log(kLevelSteps, 2, "FLASH Type '%s' found", m_extFlashName.c_str());
    std::string source = section;
    // An alias supplies the burst size, timeouts and layout, while the chip name and the stored
    // type id stay those of the original section. Only one step is followed: an alias named inside
    // the alias section is not read.
    const std::string alias = db ? db->ReadString(section.c_str(), "Alias", CExtFlashDatHandler::kNameLength) : "";
    if (!alias.empty()) {
      Log(kLevelSetup, 2, "Looking for alias '%s' in extflash.dat ...", alias.c_str());
      if (chipName(alias).empty()) {
        ReportError(KE_UNKNOWN_EXT_FLASH_TYPE, E_FAIL, ids[0], ids[1]);
        return FALSE;
      }
      Log(kLevelSteps, 2, "FLASH alias type '%s' used", alias.c_str());
      source = alias;
    }
    // A burst size that is already set wins over the database, and m_burstSizeFromFile then stays
    // 0. For two chips the database value is doubled, for example 32 becomes 64.
    m_burstSizeFromFile = 0;
    if (m_burstSize == 0) {
      ULONG burst = 0;
      db->ReadNumber(source.c_str(), "BurstSize", burst);
      if (TwoChips()) burst *= 2;
      m_burstSize = m_burstSizeFromFile = burst;
    }
    // Only timeouts present in the section replace the current values.
    for (int i = 0; i < TimeoutCount; ++i) {
      ULONG value = 0;
      if (db->ReadNumber(source.c_str(), kTimeoutNames[i], value)) m_timeouts[i] = value;
    }
    if (!LayoutSectors(source, sectors)) return FALSE;
    // The sum of the sector sizes is taken as the distance after which the chip repeats. With
    // 0x400000 bytes the start 0x410000 lies 0x10000 past a multiple, so the sectors are reordered
    // and SetRunTimeAddresses is skipped below.
    if (m_mcuType == "OstrelTV" && m_startAddr == 0x410000) {
      ULONG total = 0;
      for (const PendingSector& s : sectors) total += s.size;
      ReorderMisaligned(sectors, total);
      reordered = m_startAddr % total != 0;
    }
  }
  if (!CreatePendingSectors(sectors)) return FALSE;
  // Contiguous sectors get their run-time addresses from the settings.
  if (!reordered) SetRunTimeAddresses();
  // The check needs the sectors to exist, because it writes its result into their parameters.
  if (CanCheckBadBlocks() && !CheckBadBlocks()) return FALSE;
  // Ids and section are stored last, so a failed detection leaves m_extTypeId empty and the next
  // call starts over. For CFI and geometry detection the ids stored here are 0.
  m_vendorId = ids[0];
  m_chipId = ids[1];
  m_chipId2 = ids[2];
  m_chipId3 = ids[3];
  m_extTypeId = section;
  return TRUE;
}

// Places the banks one behind the other from the start address. With two chips each sector
// doubles: 8 sectors of 0x2000 at 0xA0000000 become 8 of 0x4000, ending before 0xA0020000. On
// FALSE the list may hold part of the layout.
BOOL CStdFlashMod::LayoutSectors(const std::string& section, std::vector<PendingSector>& sectors) {
  CExtFlashDatHandler* db = m_server ? m_server->GetExtFlashDatabase() : nullptr;
  if (!db) return FALSE;
  uint64_t at = m_startAddr;
  for (const ExtFlashBank& bank : db->ReadLayout(section.c_str())) {
    const uint64_t size = TwoChips() ? uint64_t{bank.size} * 2 : bank.size;
    for (ULONG n = 0; n < bank.count; ++n) {
      if (at + size > kAddressSpace) return FALSE;
      PendingSector sector;
      sector.start = static_cast<ULONG>(at);
      sector.size = static_cast<ULONG>(size);
      sector.dummy = bank.dummy;
      sectors.push_back(sector);
      at += size;
    }
  }
  return !sectors.empty();
}

BOOL CStdFlashMod::ParseCfi(const BYTE* data, std::vector<PendingSector>& sectors, ULONG& size) {
  // CFI byte k is found at data[k * step], with a step of 4 in modes 5 and 6 and 2 otherwise. The
  // 1024 bytes thus hold 256 or 512 CFI bytes, and byteAt refuses an index beyond that.
  const ULONG step = (m_extMode == 5 || m_extMode == 6) ? 4 : 2;
  auto byteAt = [&](ULONG k, BYTE& value) {
    if (k * step >= kCfiBytes) return false;
    value = data[k * step];
    return true;
  };
  BYTE q = 0, r = 0, y = 0, regions = 0;
  if (!byteAt(16, q) || !byteAt(17, r) || !byteAt(18, y) || q != 'Q' || r != 'R' || y != 'Y') return FALSE;
  if (!byteAt(44, regions)) return FALSE;
  uint64_t at = m_startAddr;
  for (ULONG region = 0; region < regions; ++region) {
    BYTE b[4];
    bool inside = true;
    for (ULONG i = 0; i < 4 && inside; ++i) inside = byteAt(45 + 4 * region + i, b[i]);
    // A table that reaches past the data ends with the blocks found so far.
    if (!inside) break;
    // Four little-endian bytes describe a region: the low half is the block count minus 1, the
    // high half the block size in units of 256 bytes. 0x0100007F means 128 blocks of 0x10000
    // bytes, or of 0x20000 with two chips, hence the 512.
    const ULONG word = b[0] | (ULONG{b[1]} << 8) | (ULONG{b[2]} << 16) | (ULONG{b[3]} << 24);
    const ULONG blocks = (word & 0xFFFF) + 1;
    const uint64_t blockSize = uint64_t{word >> 16} * (TwoChips() ? 512 : 256);
    if (blockSize == 0) continue;
    for (ULONG n = 0; n < blocks; ++n) {
      if (at + blockSize > kAddressSpace) return FALSE;
      PendingSector sector;
      sector.start = static_cast<ULONG>(at);
      sector.size = static_cast<ULONG>(blockSize);
      sectors.push_back(sector);
      at += blockSize;
    }
  }
  size = static_cast<ULONG>(at - m_startAddr);
  return !sectors.empty();
}

BOOL CStdFlashMod::ReadCfiSectors(std::vector<PendingSector>& sectors) {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_READ_CFI);
  block.w[1] = Upper();
  block.w[4] = 256;
  block.SetPair(5, m_trBufStart);
  BYTE data[kCfiBytes] = {};
  // The extended monitor returns the data together with the command. Otherwise the driver leaves
  // it in the transfer buffer, which must be known and hold all 1024 bytes, and a separate read
  // fetches it. Both ways meet at the driver result check, before any byte is parsed.
  if (m_monExtMonitorMode) {
    if (ExecDrvCmdReadData(block, data, kCfiBytes, kMonitorCfiTimeout) != FlashJobDone) return FALSE;
  } else {
    if (m_trBufSize == kNotSet || m_trBufSize < kCfiBytes) return FALSE;
    if (!ExecDrvCmdWaitBlock(block, m_timeouts[GetTypeTO], TRUE) || !IntfRead(m_trBufStart, kCfiBytes, data))
      return FALSE;
  }
  if (!CheckDrvResult(DRV_READ_CFI, block)) return FALSE;
  ULONG size = 0;
  if (!ParseCfi(data, sectors, size)) return FALSE;
  m_extFlashName = "CFI defined FLASH";
  Log(kLevelSteps, 2, "CFI defined FLASH detected, size: 0x%X", size);
  return TRUE;
}

BOOL CStdFlashMod::GetType2Sectors(std::vector<PendingSector>& sectors, ULONG& size) {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_GET_TYPE2);
  block.w[1] = Upper();
  if (!ExecDrvCmdWaitBlock(block, m_timeouts[GetTypeTO], TRUE) || !CheckDrvResult(DRV_GET_TYPE2, block)) {
    Log(kLevelResults, 0, "Failed to read chip information !");
    return FALSE;
  }
  Log(kLevelSteps, 2, "GetExtType2: BlockCount: %u, PagesPerBlock: %u, PageSize: 0x%04X, BurstSize: 0x%04X", block.w[2],
      block.w[1], block.w[0], block.w[3]);
  // The driver answers in the words of the request block, so w[1] now holds the pages per block
  // instead of Upper(). Pages of 0x800 bytes, 64 per block and 1024 blocks give 0x20000 per block
  // and 0x8000000 in total. The 64-bit type holds the product of three 16-bit words without
  // overflow.
  const uint64_t blockSize = uint64_t{block.w[0]} * block.w[1];
  const uint64_t total = blockSize * block.w[2];
  // A size of 0 or one that passes the end of the address space makes no sector list.
  if (total == 0 || m_startAddr + total > kAddressSpace) {
    Log(kLevelResults, 0, "Failed to create FLASH sector list !");
    return FALSE;
  }
  for (ULONG n = 0; n < block.w[2]; ++n) {
    PendingSector sector;
    sector.start = static_cast<ULONG>(m_startAddr + n * blockSize);
    sector.size = static_cast<ULONG>(blockSize);
    sector.swProtFlags = false;
    sectors.push_back(sector);
  }
  // A burst size reported by the chip replaces the current one. This must happen before
  // CreatePendingSectors, which hands m_burstSize to the sectors.
  if (block.w[3]) m_burstSize = block.w[3];
  size = static_cast<ULONG>(total);
  return TRUE;
}

void CStdFlashMod::ReorderMisaligned(std::vector<PendingSector>& sectors, ULONG alignment) {
  if (alignment == 0 || m_startAddr % alignment == 0) return;
  Log(kLevelResults, 1, "Misaligned FLASH start address 0x%08X detected ! Reordering FLASH sectors", m_startAddr);
  // The chip repeats every alignment bytes: the part below the start address is reached again
  // above the last sector.
  ULONG at = m_startAddr - m_startAddr % alignment;
  // Example with start 0x410000 and alignment 0x400000: sectors are first laid out from 0x400000.
  // One of 0x10000 bytes there lies wholly below the start and moves to 0x800000. One of 0x20000
  // bytes is split: its upper half stays at 0x410000, its lower half goes to 0x800000.
  std::vector<PendingSector> kept, moved;
  for (PendingSector s : sectors) {
    s.start = at;
    at += s.size;
    if (uint64_t{s.start} + s.size <= m_startAddr) {
      s.start += alignment;
      moved.push_back(s);
    } else if (s.start < m_startAddr) {
      PendingSector lower = s;
      lower.size = m_startAddr - s.start;
      lower.start = s.start + alignment;
      s.size -= lower.size;
      s.start = m_startAddr;
      Log(kLevelResults, 1, "Sector starting at 0x%08X split int two parts, Second part starting at 0x%08X", s.start,
          lower.start);
      Log(kLevelResults, 1, "This may lead to problems when using Sector Erase function !");
      kept.push_back(s);
      moved.push_back(lower);
    } else {
      kept.push_back(s);
    }
  }
  // The kept sectors come first and the moved ones after them, which keeps the list in ascending
  // address order.
  kept.insert(kept.end(), moved.begin(), moved.end());
  sectors = kept;
}

// Replaces the whole sector list or leaves it empty: a failure halfway deletes the sectors made so
// far. The parameter is -2 for a dummy sector and -1 for a usable one, the same values
// CheckBadBlocks sets for bad and good blocks.
BOOL CStdFlashMod::CreatePendingSectors(const std::vector<PendingSector>& sectors) {
  DeleteSectors();
  for (ULONG i = 0; i < sectors.size(); ++i) {
    const PendingSector& p = sectors[i];
    CoFlashSector* sector = CreateSector(i, p.dummy ? -2 : -1);
    CoFlashRange* range = sector ? CreateRange(sector, 0, p.size, p.start, p.start) : nullptr;
    if (!range) {
      DeleteSectors();
      return FALSE;
    }
    range->SetExternal(p.size, p.start, p.start);
    if (m_burstSize) sector->SetBurstAndFill(m_burstSize, m_fillByte);
    if (!p.swProtFlags) sector->SetSWProtected(FALSE);
  }
  return TRUE;
}

// ---- bad blocks ----

BOOL CStdFlashMod::CheckBadBlocks() {
  Log(kLevelResults, 2, "Check for bad blocks ...");
  const ULONG count = static_cast<ULONG>(m_sectors.size());
  ULONG bad = 0;
  if (GetBadBlocksCaps()) {
    // One bit per block, rounded up to whole 32-bit words: 33 blocks need 8 bytes.
    const ULONG bytes = (count + 31) / 32 * 4;
    const ULONG limit = m_monExtMonitorMode ? kMonitorData : kMonitorBuffer;
    std::vector<BYTE> bitmap(bytes, 0);
    FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_GET_BAD_BLOCKS);
    block.w[1] = Upper();
    block.w[4] = static_cast<USHORT>(count);
    block.SetPair(5, m_trBufStart);
    // Starts as failed, so a bitmap that fits nowhere or a count beyond the 16-bit w[4] ends in
    // the failure branch without a command being sent.
    LONG result = FlashJobFailed;
    // The bitmap must fit the transfer buffer and the host's bitmap buffer.
    if (bytes <= limit && count <= 0xFFFF) {
      if (m_monExtMonitorMode) {
        result = ExecDrvCmdReadData(block, bitmap.data(), bytes, kMonitorBadBlockTimeout);
      } else if (m_trBufSize != kNotSet && bytes <= m_trBufSize) {
        result = ExecDrvCmdPolled(block, kShortTimeout, FALSE, FALSE);
        if (result == FlashJobDone && !IntfRead(m_trBufStart, bytes, bitmap.data())) result = FlashJobFailed;
      }
    }
    if (result == FlashJobDone && !CheckDrvResult(DRV_GET_BAD_BLOCKS, block)) result = FlashJobFailed;
    if (result != FlashJobDone) {
      Log(kLevelResults, 0, "Check for bad blocks failed !");
      return FALSE;
    }
    for (ULONG i = 0; i < count; ++i) {
      // Bits run from the lowest upwards in each byte, so block 10 is bit 2 of byte 1.
      const bool isBad = (bitmap[i / 8] >> (i % 8)) & 1;
      m_sectors[i]->SetParameter(isBad ? -2 : -1);
      if (isBad) {
        ++bad;
        Log(kLevelSteps, 2, "  block %u is bad", i);
      }
    }
    // The driver also returns its own count of bad blocks. A difference from the bits counted here
    // rejects the bitmap, though the sector parameters have been written by then.
    if (bad != block.w[0]) {
      Log(kLevelResults, 0, "Check for bad blocks: invalid result !");
      return FALSE;
    }
  } else {
    for (ULONG i = 0; i < count; ++i) {
      // Without the bitmap query each block is asked for by its address. The request is rebuilt in
      // each pass because the answer comes back in the same words; a w[0] of 0 marks the block as
      // bad.
      FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_CHECK_BLOCK);
      block.w[1] = Upper();
      block.SetPair(2, m_sectors[i]->FirstTargetAddress());
      const LONG result = ExecDrvCmdPolled(block, kShortTimeout, FALSE, FALSE);
      if (result != FlashJobDone || block.w[7] != DRV_OK) {
        Log(kLevelResults, 0, "Check for bad blocks failed !");
        return FALSE;
      }
      const bool isBad = block.w[0] == 0;
      m_sectors[i]->SetParameter(isBad ? -2 : -1);
      if (isBad) ++bad;
    }
  }
  Log(kLevelResults, 2, "%u bad blocks found", bad);
  return TRUE;
}
