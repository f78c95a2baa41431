/*
 * Keeps one flash module's settings as plain fields and moves them between the settings storage,
 * other records of the same kind, and VARIANT configuration parameters. Load takes the present
 * field values as defaults, so several sources can be read on top of one another, and Store writes
 * entries that a later Load understands. The driver exists as a name plus a flag in memory but as
 * one text in storage, which SetDriverText and GetDriverText convert. Remap ranges are also stored
 * as text, one entry per range, through CRemapRangeTable's Format and Parse.
 */
#include "components/korvan/engine/FlashModSettings.h"

#include <strings.h>

#include <cstring>

#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/system/NumberParsing.h"
#include "platform/com/Bstr.h"
#include "platform/core/Text.h"

namespace {

// The boolean configuration parameters and their fields.
struct FlagParam {
  const char* name;
  // A pointer to member, so GetConfigParam and SetConfigParam can reach the field of whichever
  // record they run on through this->*field.
  int CFlashModSettings::*field;
};

// One row makes a parameter both readable and writable. A parameter that may only be read, such as
// "UserRemap", must stay out of this table and be handled in GetConfigParam.
constexpr FlagParam kFlagParams[] = {
    {"AutoChipErase", &CFlashModSettings::autoChipErase},
    {"AutoErase", &CFlashModSettings::autoErase},
    {"SimulateRAM", &CFlashModSettings::simulateRam},
    {"AutoVerify", &CFlashModSettings::autoVerify},
    {"AutoChipProt", &CFlashModSettings::autoChipProt},
    {"SkipUnchangedSectors", &CFlashModSettings::skipUnchangedSectors},
    {"VerifyByCrc", &CFlashModSettings::verifyByCrc},
    {"RemapRead", &CFlashModSettings::remapRead},
    {"AllowOverwrite", &CFlashModSettings::allowOverwrite},
    {"AdvancedRemap", &CFlashModSettings::advancedRemap},
    {"SavePassword", &CFlashModSettings::savePassword},
    {"DisableProtection", &CFlashModSettings::disableProtection},
    {"BmiBls", &CFlashModSettings::bmiBls},
};

bool Is(const char* name, const char* known) { return name && strcasecmp(name, known) == 0; }

void SetBool(VARIANT& value, int flag) {
  // Releases what the variant held before, such as a string. The caller must therefore pass an
  // initialised variant.
  VariantClear(&value);
  value.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so the int flag cannot be assigned directly.
  value.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetLong(VARIANT& value, LONG number) {
  VariantClear(&value);
  value.vt = VT_I4;
  value.lVal = number;
}

// The variant's value as a 32-bit integer; false when it has none.
bool GetLong(const VARIANT& value, LONG& number) {
  VARIANT converted;
  // VariantChangeType clears its destination first, so the destination must be a valid empty
  // variant. The result is a plain integer and needs no clearing afterwards.
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, &value, 0, VT_I4))) return false;
  number = converted.lVal;
  return true;
}

// Copies a field of another record and counts a difference as a change.
template <class T>
void TakeOver(T& mine, const T& theirs, BOOL& changed) {
  if (!(mine == theirs)) {
    mine = theirs;
    // The flag is only ever raised here, so one variable can collect the outcome of a whole series
    // of calls.
    changed = TRUE;
  }
}

// Keys are the same text in the storage on every call; the index forms are printed here.
std::string RemapKey(ULONG index) { return platform::Format("RemapRange%u", index); }

}  // namespace

// =============================================================================================
// CRemapRangeTable

BOOL CRemapRangeTable::IsValid(ULONG* refused) const {
  for (size_t i = 0; i < m_ranges.size(); ++i) {
    // The sums are made in 64 bits with an exclusive end. Start 0x80000000 with size 0x80000000
    // ends at 0x100000000, which is allowed; in 32 bits that end would wrap to 0.
    const uint64_t first = m_ranges[i].start, end = first + m_ranges[i].size;
    bool ok = m_ranges[i].size > 0 && m_ranges[i].size <= kMaxSize && end <= (uint64_t{1} << 32);
    // Each range is compared with the earlier ones only, which is why the later of two overlapping
    // ranges is reported. Ranges that merely touch pass: one ending at 0x2000 and one starting at
    // 0x2000 share no address.
    for (size_t j = 0; ok && j < i; ++j) {
      const uint64_t otherFirst = m_ranges[j].start, otherEnd = otherFirst + m_ranges[j].size;
      ok = end <= otherFirst || otherEnd <= first;
    }
    if (!ok) {
      if (refused) *refused = static_cast<ULONG>(i);
      return FALSE;
    }
  }
  return TRUE;
}

std::string CRemapRangeTable::Format(const RemapRange& range) {
  // Parse sets a missing third number to 0, so leaving out a zero offset loses nothing. Start
  // 0x1000 and size 0x200 give "0x00001000,0x00000200".
  if (range.offset == 0) return platform::Format("0x%08X,0x%08X", range.start, range.size);
  return platform::Format("0x%08X,0x%08X,0x%08X", range.start, range.size, range.offset);
}

BOOL CRemapRangeTable::Parse(const char* text, RemapRange& range) {
  if (!text) return FALSE;
  // The third value stays 0 when the text has only two numbers.
  ULONG values[3] = {0, 0, 0};
  int count = 0;
  const char* item = text;
  for (;;) {
    const char* comma = std::strchr(item, ',');
    std::string number(item, comma ? static_cast<size_t>(comma - item) : std::strlen(item));
    // For an item of blanks only, the search finds nothing and the erase empties the string; the
    // next line then works on an empty string without harm.
    number.erase(0, number.find_first_not_of(" \t"));
    number.erase(number.find_last_not_of(" \t") + 1);
    // Tested before the store below, so a fourth item is refused instead of being written past the
    // end of values.
    if (count == 3 || number.size() > 31) return FALSE;
    LONG value = 0;
    if (!StrVal(number.c_str(), &value, NumTypeDetect)) return FALSE;
    // The cast keeps the bit pattern, so a LONG of -1 becomes 0xFFFFFFFF.
    values[count++] = static_cast<ULONG>(value);
    if (!comma) break;
    item = comma + 1;
  }
  if (count < 2) return FALSE;
  // The caller's range is written only once the whole text has been accepted.
  range = {values[0], values[1], values[2]};
  return TRUE;
}

// =============================================================================================
// CFlashModSettings

void CFlashModSettings::Reset() {
  userRemap = 0;
  advancedRemap = 0;
  runTimeStart = kNotSet;
  remapRanges.Clear();
  remapRead = 1;
  allowOverwrite = 1;
  autoChipErase = 0;
  autoErase = 1;
  simulateRam = 0;
  autoVerify = 0;
  autoChipProt = 0;
  skipUnchangedSectors = 0;
  abmHeaderHandling = 0;
  useExtDriverFile = 0;
  drvStart = kNotSet;
  verifyDrv = 1;
  bakDrvRam = 0;
  trBufSize = kNotSet;
  trBufStart = kNotSet;
  checkTrBuf = 0;
  verifyTrBuf = 0;
  tryReadCfi = 0;
  verifyByCrc = 1;
  marginControl = 0;
  savePassword = 0;
  password.clear();
  disableProtection = 0;
  bmiCfg = kNotSet;
  bmiBls = 1;
}

BOOL CFlashModSettings::Load(CZEBStorageWrapper& key) {
  key.ReadFlag("AdvancedRemap", advancedRemap, advancedRemap);
  key.ReadFlag("RemapRead", remapRead, remapRead);
  key.ReadFlag("AllowOverwrite", allowOverwrite, allowOverwrite);
  key.ReadFlag("UserRemap", userRemap, userRemap);
  key.ReadLong("RunTimeStart", runTimeStart, runTimeStart);
  // Without the count entry the ranges already in the record stay. A count of 0, in contrast,
  // empties the table.
  if (key.ExistEntry("NumOfRemapRanges")) {
    remapRanges.Clear();
    const ULONG count = key.ReadLong("NumOfRemapRanges", 0);
    for (ULONG i = 0; i < count; ++i) {
      std::string text;
      RemapRange range;
      key.ReadString(RemapKey(i).c_str(), text);
      // Only the text is checked here. Whether the ranges fit together is a question for IsValid,
      // which Load does not call.
      if (!CRemapRangeTable::Parse(text.c_str(), range)) return FALSE;
      remapRanges.Add(range);
    }
  }
  key.ReadFlag("AutoChipErase", autoChipErase, autoChipErase);
  key.ReadFlag("AutoErase", autoErase, autoErase);
  key.ReadFlag("SimulateRAM", simulateRam, simulateRam);
  key.ReadFlag("AutoVerify", autoVerify, autoVerify);
  key.ReadFlag("AutoChipProt", autoChipProt, autoChipProt);
  key.ReadFlag("SkipUnchangedSectors", skipUnchangedSectors, skipUnchangedSectors);
  key.ReadFlag("AbmHeaderHandling", abmHeaderHandling, abmHeaderHandling);
  // The default is passed from a temporary copy because the field itself is the output; the
  // default text must not change while the field is being written. The temporary lives until the
  // call has returned.
  key.ReadString("AbmHeader1", abmHeader1, std::string(abmHeader1).c_str());
  key.ReadString("AbmHeader2", abmHeader2, std::string(abmHeader2).c_str());

  // Must come before "Driver" is read, since it creates that entry from the older ones. Loading
  // can therefore write to the storage.
  MigrateDriverKeys(key);
  std::string driverText;
  key.ReadString("Driver", driverText, "");
  // Checked here because SetDriverText answers FALSE both for this text and for a driver that did
  // not change.
  if (driverText == "*") return FALSE;
  if (!driverText.empty()) SetDriverText(driverText.c_str());

  key.ReadLong("DrvStart", drvStart, drvStart);
  key.ReadFlag("VerifyDrv", verifyDrv, verifyDrv);
  key.ReadFlag("BakDrvRam", bakDrvRam, bakDrvRam);
  key.ReadLong("TrBufSize", trBufSize, trBufSize);
  key.ReadLong("TrBufStart", trBufStart, trBufStart);
  key.ReadFlag("VerifyTrBuf", verifyTrBuf, verifyTrBuf);
  key.ReadFlag("CheckTrBuf", checkTrBuf, checkTrBuf);
  key.ReadFlag("TryReadCfi", tryReadCfi, tryReadCfi);
  key.ReadFlag("VerifyByCrc", verifyByCrc, verifyByCrc);
  key.ReadLong("MarginControl", marginControl, marginControl);

  // Unlike the other fields, the default is empty and not the present value, so a source without
  // this entry clears the password.
  key.ReadString("Password", password, "");
  // A text password is marked by its leading quote. With "PasswordIsString" set, a stored abc
  // becomes "abc" with quotes; one that already begins with a quote is left alone, so quotes are
  // not doubled.
  if (!password.empty() && password[0] != '"' && key.ReadFlag("PasswordIsString", 0))
    password = platform::Format("\"%s\"", password.c_str());
  // SavePassword has no entry of its own; it is derived from whether a password was found.
  savePassword = password.empty() ? 0 : 1;

  key.ReadFlag("DisableProtection", disableProtection, disableProtection);
  key.ReadLong("BmiCfg", bmiCfg, bmiCfg);
  key.ReadFlag("BmiBls", bmiBls, bmiBls);
  return TRUE;
}

BOOL CFlashModSettings::Store(CZEBStorageWrapper& key) const {
  key.WriteFlag("AdvancedRemap", advancedRemap);
  key.WriteFlag("RemapRead", remapRead);
  key.WriteFlag("AllowOverwrite", allowOverwrite);
  // Only the entries of the active mapping mode are written; those of the other mode stay in the
  // storage as they were.
  if (advancedRemap) {
    // Load reads just this many range entries, so entries left over from a longer table do no
    // harm.
    key.WriteLong("NumOfRemapRanges", remapRanges.Count(), 0, 0);
    for (ULONG i = 0; i < remapRanges.Count(); ++i)
      key.WriteString(RemapKey(i).c_str(), CRemapRangeTable::Format(remapRanges.At(i)).c_str());
  } else {
    key.WriteFlag("UserRemap", userRemap);
    key.WriteLong("RunTimeStart", runTimeStart, 1, 0);
  }
  key.WriteFlag("AutoChipErase", autoChipErase);
  key.WriteFlag("AutoErase", autoErase);
  key.WriteFlag("SimulateRAM", simulateRam);
  key.WriteFlag("AutoVerify", autoVerify);
  key.WriteFlag("AutoChipProt", autoChipProt);
  key.WriteFlag("SkipUnchangedSectors", skipUnchangedSectors);
  key.WriteFlag("AbmHeaderHandling", abmHeaderHandling);
  key.WriteString("AbmHeader1", abmHeader1.c_str());
  key.WriteString("AbmHeader2", abmHeader2.c_str());
  key.WriteString("Driver", GetDriverText().c_str());
  key.WriteLong("DrvStart", drvStart, 1, 0);
  key.WriteFlag("VerifyDrv", verifyDrv);
  key.WriteFlag("BakDrvRam", bakDrvRam);
  key.WriteLong("TrBufSize", trBufSize, 1, 0);
  key.WriteLong("TrBufStart", trBufStart, 1, 0);
  key.WriteFlag("VerifyTrBuf", verifyTrBuf);
  key.WriteFlag("CheckTrBuf", checkTrBuf);
  key.WriteFlag("TryReadCfi", tryReadCfi);
  key.WriteFlag("VerifyByCrc", verifyByCrc);
  key.WriteLong("MarginControl", marginControl, 0, 0);
  if (savePassword) {
    key.WriteString("Password", password.c_str());
    // The flag has to follow the password's form. A leftover flag would make the next Load put
    // quotes round a password that has none.
    if (!password.empty() && password[0] == '"')
      key.WriteFlag("PasswordIsString", 1);
    else
      key.RemoveEntry("PasswordIsString");
  } else {
    key.RemoveEntry("Password");
    key.RemoveEntry("PasswordIsString");
  }
  key.WriteFlag("DisableProtection", disableProtection);
  key.WriteLong("BmiCfg", bmiCfg, 0, 0);
  key.WriteFlag("BmiBls", bmiBls);
  return TRUE;
}

BOOL CFlashModSettings::UpdateMapping(const CFlashModSettings& other) {
  BOOL changed = FALSE;
  auto take = [&changed](auto& mine, const auto& theirs) { TakeOver(mine, theirs, changed); };
  // Taken first, because the branch below must follow the new mode. Fields of the inactive mode
  // are neither copied nor counted as a change.
  take(advancedRemap, other.advancedRemap);
  if (!advancedRemap) {
    take(userRemap, other.userRemap);
    take(runTimeStart, other.runTimeStart);
  } else {
    take(remapRanges, other.remapRanges);
  }
  take(remapRead, other.remapRead);
  allowOverwrite = other.allowOverwrite;
  return changed;
}

BOOL CFlashModSettings::UpdateDriver(const CFlashModSettings& other) {
  BOOL changed = FALSE;
  auto take = [&changed](auto& mine, const auto& theirs) { TakeOver(mine, theirs, changed); };
  take(useExtDriverFile, other.useExtDriverFile);
  // Names are compared without case, yet the new spelling is still copied below, so a change of
  // case alone arrives without being reported.
  if (strcasecmp(driver.c_str(), other.driver.c_str()) != 0) changed = TRUE;
  driver = other.driver;
  take(drvStart, other.drvStart);
  take(trBufStart, other.trBufStart);
  take(trBufSize, other.trBufSize);
  take(tryReadCfi, other.tryReadCfi);
  verifyDrv = other.verifyDrv;
  bakDrvRam = other.bakDrvRam;
  verifyTrBuf = other.verifyTrBuf;
  return changed;
}

BOOL CFlashModSettings::SetDriverText(const char* text) {
  const std::string value = text ? text : "";
  int external = 0;
  std::string name;
  if (value == "*") return FALSE;
  // "*abc" gives the name abc with the flag 0, "abc" gives abc with the flag 1, and an empty or
  // null text gives no name with the flag 0.
  if (!value.empty() && value[0] == '*') {
    name = value.substr(1);
  } else if (!value.empty()) {
    external = 1;
    name = value;
  }
  // Has to be worked out before the two assignments overwrite the old values.
  const BOOL changed = external != useExtDriverFile || strcasecmp(name.c_str(), driver.c_str()) != 0;
  useExtDriverFile = external;
  driver = name;
  return changed;
}

std::string CFlashModSettings::GetDriverText() const {
  // Without this test a missing name would give "*" alone, a text that Load refuses.
  if (driver.empty()) return std::string();
  return useExtDriverFile ? driver : "*" + driver;
}

void CFlashModSettings::MigrateDriverKeys(CZEBStorageWrapper& key) {
  std::string path;
  key.ReadString("DrvPath", path, "");
  // No old path means nothing to convert, so calling this again after a migration changes nothing.
  if (path.empty()) return;
  const int external = key.ReadFlag("UseExtDrv", 0);
  // The new entry is written before the old ones are removed, so if the write raises, the old
  // entries are still there.
  key.WriteString("Driver", (external ? path : "*" + path).c_str());
  key.RemoveEntry("UseExtDrv");
  key.RemoveEntry("DrvPath");
}

BOOL CFlashModSettings::GetConfigParam(VARIANT& value, const char* name) const {
  // The comma operator sets the value and then yields TRUE. For an unknown name the caller's
  // variant is not touched.
  if (Is(name, "UserRemap")) return SetBool(value, userRemap), TRUE;
  for (const FlagParam& p : kFlagParams)
    if (Is(name, p.name)) return SetBool(value, this->*p.field), TRUE;
  if (Is(name, "MarginControl")) return SetLong(value, static_cast<LONG>(marginControl)), TRUE;
  if (Is(name, "RunTimeStart")) {
    VariantClear(&value);
    AtlExt::GetVariantFromDword(runTimeStart, value);
    return TRUE;
  }
  if (Is(name, "Password")) {
    VariantClear(&value);
    value.vt = VT_BSTR;
    // Detach hands the string over to the variant, so whoever clears the variant frees it.
    value.bstrVal = platform::Bstr(password).Detach();
    return TRUE;
  }
  // kNotSet reads as -1 through the cast, and SetConfigParam turns -1 back into kNotSet.
  if (Is(name, "BmiCfg")) return SetLong(value, static_cast<LONG>(bmiCfg)), TRUE;
  return FALSE;
}

HRESULT CFlashModSettings::SetConfigParam(const VARIANT& value, const char* name) {
  for (const FlagParam& p : kFlagParams) {
    if (!Is(name, p.name)) continue;
    // The conversion goes to a local so that a failed one leaves the field unchanged.
    int flag = 0;
    if (!AtlExt::GetBoolFromVariant(value, flag)) return E_INVALIDARG;
    this->*p.field = flag;
    return S_OK;
  }
  if (Is(name, "MarginControl")) {
    LONG number = 0;
    // The cast lets one comparison cover both ends: -1 becomes 0xFFFFFFFF and exceeds the limit.
    if (!GetLong(value, number) || static_cast<ULONG>(number) > kMaxMarginControl) return E_INVALIDARG;
    marginControl = static_cast<ULONG>(number);
    return S_OK;
  }
  if (Is(name, "Password")) {
    // Only a string is accepted. A number is refused rather than converted to text.
    if (value.vt != VT_BSTR) return E_INVALIDARG;
    password = platform::BstrToUtf8(value.bstrVal);
    return S_OK;
  }
  if (Is(name, "BmiCfg")) {
    LONG number = 0;
    if (!GetLong(value, number)) return E_INVALIDARG;
    // -1 is tested before the mask, which would make it 0xFF. Other numbers keep their low byte:
    // 0x1FF becomes 0xFF, which stays distinct from kNotSet.
    bmiCfg = number == -1 ? kNotSet : (static_cast<ULONG>(number) & 0xFF);
    return S_OK;
  }
  // "UserRemap" and "RunTimeStart" also end here; they can be read as parameters but not set.
  return E_NOTIMPL;
}
