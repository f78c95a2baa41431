// The user settings of one flash module: mapping (user remap, run-time start, advanced remap
// ranges), the automatic steps of a program job, the flash driver and its buffers, verify and
// margin options, the protection password and family options. The record is reset to defaults,
// loaded from the device's defaults and from the module's settings key "FlashMod_<device>",
// edited by the setup sheet and by configuration parameters, and stored back under that key.
//
// The password is stored (in the clear, as existing workspaces hold it) only while SavePassword
// is on; nothing here logs it.
#pragma once

#include <string>
#include <vector>

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "platform/com/Automation.h"

// One advanced remap range: data addresses start .. start + size - 1 map to the module's start
// address + offset + (address - start).
struct RemapRange {
  ULONG start = 0;
  ULONG size = 0;
  ULONG offset = 0;
  bool operator==(const RemapRange&) const = default;
};

class CRemapRangeTable {
 public:
  ULONG Count() const { return static_cast<ULONG>(m_ranges.size()); }
  const RemapRange& At(ULONG index) const { return m_ranges.at(index); }
  const std::vector<RemapRange>& Ranges() const { return m_ranges; }
  void Clear() { m_ranges.clear(); }
  void Add(const RemapRange& range) { m_ranges.push_back(range); }
  bool operator==(const CRemapRangeTable&) const = default;

  // The ranges can stand together: every size is 1 to 2 GiB, no range passes the end of the
  // 32-bit address space, and no two ranges share an address. FALSE with *refused the index of
  // the first range that fails (a range that overlaps an earlier one is the one refused).
  BOOL IsValid(ULONG* refused = nullptr) const;

  // "0x%08X,0x%08X,0x%08X" (start, size, offset), or the first two when the offset is 0.
  static std::string Format(const RemapRange& range);
  // Two or three comma-separated numbers (each at most 31 characters, blanks around them
  // ignored); a missing offset is 0.
  static BOOL Parse(const char* text, RemapRange& range);

  // The largest size of a range.
  static constexpr ULONG kMaxSize = 0x80000000u;

 private:
  std::vector<RemapRange> m_ranges;
};

class CFlashModSettings {
 public:
  static constexpr ULONG kNotSet = 0xFFFFFFFFu;

  CFlashModSettings() { Reset(); }

  // The defaults; the two header files and the driver name keep their values.
  void Reset();
  // Reads every field (the current values are the defaults); 0 on an invalid remap range text
  // or driver text: fields read before it keep their new values, later ones the old.
  BOOL Load(CZEBStorageWrapper& key);
  // Writes every field in the stored order; answers 1. Raises what the storage raises.
  BOOL Store(CZEBStorageWrapper& key) const;
  void CopyFrom(const CFlashModSettings& other) { *this = other; }
  // Takes over the mapping fields; whether one changed (allow overwrite is taken silently).
  BOOL UpdateMapping(const CFlashModSettings& other);
  // Takes over the driver fields; whether one changed (verify driver, back up driver RAM and
  // verify transfer buffer are taken silently).
  BOOL UpdateDriver(const CFlashModSettings& other);
  // '*' + name: a library driver; another text: a driver file; empty: none; '*' alone changes
  // nothing. Whether name or flag changed (names compared without case).
  BOOL SetDriverText(const char* text);
  std::string GetDriverText() const;
  // Turns the older "DrvPath"/"UseExtDrv" entries into "Driver".
  void MigrateDriverKeys(CZEBStorageWrapper& key);

  // ---- configuration parameters ----
  // 1 with the value for a name this record knows (compared without case), else 0.
  BOOL GetConfigParam(VARIANT& value, const char* name) const;
  // S_OK, E_INVALIDARG for a value of the wrong type or range (field unchanged), E_NOTIMPL for a
  // name this record does not know.
  HRESULT SetConfigParam(const VARIANT& value, const char* name);

  // ---- the fields ----
  int userRemap;
  int advancedRemap;
  ULONG runTimeStart;
  CRemapRangeTable remapRanges;
  int remapRead;
  int allowOverwrite;
  int autoChipErase;
  int autoErase;
  int simulateRam;
  int autoVerify;
  int autoChipProt;
  int skipUnchangedSectors;
  int abmHeaderHandling;
  std::string abmHeader1;
  std::string abmHeader2;
  int useExtDriverFile;
  std::string driver;
  ULONG drvStart;
  int verifyDrv;
  int bakDrvRam;
  ULONG trBufSize;
  ULONG trBufStart;
  int checkTrBuf;
  int verifyTrBuf;
  int tryReadCfi;
  int verifyByCrc;
  ULONG marginControl;  // 0 off, up to kMaxMarginControl
  int savePassword;
  std::string password;  // a text password begins with a double quote
  int disableProtection;
  ULONG bmiCfg;
  int bmiBls;

  static constexpr ULONG kMaxMarginControl = 3;
};
