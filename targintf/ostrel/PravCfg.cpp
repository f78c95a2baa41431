/*
 * Keeps the settings of a 16-bit core's debug block and turns them into the 16 words of its
 * register image. Settings come in from a storage key, a trigger file or indexed property access,
 * and leave by the same ways. The comparator values may be symbols, so ResolveSymbols has to turn
 * their texts into numbers before BuildRegisterImage reads them. CPravCfg forwards properties 10
 * to 22 and the trigger part of the image to the CTriggerCfg it contains. TrigUse decides whether
 * the comparator words are filled from that trigger or from the four breakpoint slots.
 */
#include "targintf/ostrel/PravCfg.h"

#include <cstdint>

#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/com/Automation.h"
#include "platform/core/Text.h"

namespace {

// Decides the VARIANT type a property is handed out as; kPravText also marks the symbolic values,
// whose entry may carry the "Str" ending in storage.
enum PravKind { kPravNumber, kPravFlag, kPravText };

struct PravProperty {
  const char* name;
  PravKind kind;
};

// The position in this table is the property index, and the switches in GetValue and SetValue use
// the same indexes as literal numbers. A row inserted in the middle would shift every later
// property away from its case, so table, switches and kPravNoProperty have to change together.
const PravProperty kPravProperties[kPravNoProperty] = {
    {"TrigUse", kPravNumber}, {"DbgiUse", kPravNumber},  {"BinpUse", kPravNumber},     {"TrigAction", kPravNumber},
    {"TrigBAM", kPravFlag},   {"TrigPStop", kPravFlag},  {"TrigActPin", kPravFlag},    {"BInpAction", kPravNumber},
    {"BInpPStop", kPravFlag}, {"BInpActPin", kPravFlag}, {"RTrigSource", kPravNumber}, {"ETrigSource", kPravNumber},
    {"AndTrigs", kPravFlag},  {"InRange", kPravFlag},    {"UseMask", kPravFlag},       {"UseVal2", kPravFlag},
    {"UseVal3", kPravFlag},   {"LowLim", kPravText},     {"HighLim", kPravText},       {"Value1", kPravText},
    {"Value2", kPravText},    {"Value3", kPravText},     {"Mask", kPravNumber},        {"CallMon", kPravFlag},
    {"CmAddr", kPravText},
};

void SetPravSymNumber(CSymbolicValue& value, DWORD number) {
  value.SetText("");
  value.SetValue(number, 4);
}

// Invalidating makes ResolvePravSymbol look the new text up; otherwise its early return for a
// valid value would keep the number that belonged to the old text.
void SetPravSymText(CSymbolicValue& value, const char* text) {
  value.SetText(text);
  value.Invalidate();
}

// The value's own text, or its number formatted when it has none; the value itself is left alone.
std::string PravSymText(const CSymbolicValue& value) {
  // GetText is called on a copy, because the value passed in is const and formatting must not give
  // it a text of its own.
  CSymbolicValue copy(value);
  return copy.GetText();
}

// Only the argument that fits the kind is used: number for flags and numbers, text for texts. The
// VARIANT must be initialised before the call, since VariantClear frees whatever its type field
// says it holds.
void OutPravVariant(PravKind kind, LONG number, const std::string& text, VARIANT* out) {
  VariantClear(out);
  switch (kind) {
    case kPravFlag:
      out->vt = VT_BOOL;
      // An automation boolean that is true has all bits set (-1), so a stored 1 is translated
      // rather than copied.
      out->boolVal = number ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case kPravNumber:
      AtlExt::GetVariantFromDword(static_cast<DWORD>(number), *out);
      break;
    case kPravText:
      out->vt = VT_BSTR;
      // The BSTR belongs to the receiver of the VARIANT, who frees it with VariantClear.
      out->bstrVal = platform::AllocBstr(text);
      break;
  }
}

// A symbolic value's text as it is stored: under the plain key in a trigger file, with "Str"
// behind it in the component's settings.
std::string PravSymKey(const char* name, BOOL fileKeys) {
  return fileKeys ? std::string(name) : std::string(name) + "Str";
}

// The text entry wins. Only without one is the number under the plain name read, in both key
// layouts, and the value then needs no symbol lookup.
void LoadPravSym(CZEBStorageWrapper& key, const char* name, BOOL fileKeys, CSymbolicValue& value) {
  std::string text;
  if (key.ReadString(PravSymKey(name, fileKeys).c_str(), text, nullptr))
    SetPravSymText(value, text.c_str());
  else
    SetPravSymNumber(value, key.ReadLong(name, 0));
}

// Writes text even for a plain number, so a value saved as a number comes back through LoadPravSym
// as text and has to pass ResolveSymbols again.
void SavePravSym(CZEBStorageWrapper& key, const char* name, BOOL fileKeys, const CSymbolicValue& value) {
  key.WriteString(PravSymKey(name, fileKeys).c_str(), PravSymText(value).c_str());
}

// An ini storage opens any key: a key without one of the configuration's entries counts as
// missing.
bool HasPravEntries(CZEBStorageWrapper& key) {
  for (const PravProperty& property : kPravProperties) {
    if (key.ExistEntry(property.name)) return true;
    // A settings key may hold a text property only as "LowLimStr" or the like, so both spellings
    // are tried.
    if (property.kind == kPravText && key.ExistEntry((std::string(property.name) + "Str").c_str())) return true;
  }
  return false;
}

// Valid values are left alone, so repeated calls look up only what is still open. The sink may be
// null; the failure then shows only in the return value.
BOOL ResolvePravSymbol(CSymbolicValue& value, IUnknown* symbols, CZEBDiagHelper* sink) {
  if (value.IsValid()) return TRUE;
  if (value.Resolve(symbols)) return TRUE;
  if (sink) sink->FormatError("Failed to resolve symbol '%s' !", E_FAIL, 0, PravSymText(value).c_str());
  return FALSE;
}

// A 32-bit value into a register pair: the low half, then the high half.
void PutPravPair(WORD* image, int low, DWORD value) {
  // 0x00C00100 is split into 0x0100 at low and 0x00C0 at low + 1. The enum of image words keeps
  // each pair adjacent in this order.
  image[low] = static_cast<WORD>(value & 0xFFFF);
  image[low + 1] = static_cast<WORD>(value >> 16);
}

// Maps sources 2, 3 and 4 to the field values 1, 2 and 3. Every other source, 1 included, gives 0,
// so the result fits the two-bit fields it is shifted into.
WORD PravSourceSelect(LONG source) {
  switch (source) {
    case 2:
      return 1;
    case 3:
      return 2;
    case 4:
      return 3;
    default:
      return 0;
  }
}

// Actions outside 1 to 3 become 0, which keeps a stray stored number from spilling into the flag
// bits from 0x08 upwards that are combined with it.
WORD PravActionBits(LONG action) { return action >= 1 && action <= 3 ? static_cast<WORD>(action) : 0; }

}  // namespace

// ---------------------------------------------------------------- CTriggerCfg

void CTriggerCfg::SetDefaults() {
  m_cfg.RTrigSource = 0;
  m_cfg.ETrigSource = 0;
  m_cfg.AndTrigs = FALSE;
  m_cfg.InRange = FALSE;
  m_cfg.UseMask = FALSE;
  m_cfg.UseVal2 = FALSE;
  m_cfg.UseVal3 = FALSE;
  for (CSymbolicValue* value : {&m_cfg.LowLim, &m_cfg.HighLim, &m_cfg.Value1, &m_cfg.Value2, &m_cfg.Value3})
    SetPravSymNumber(*value, 0);
  m_cfg.Mask = 0;
}

// Expects the key already opened by CPravCfg::Load. An exception ends the reading with FALSE, and
// the fields read up to then keep their new values.
BOOL CTriggerCfg::Load(CZEBStorageWrapper& key, BOOL fileKeys) {
  try {
    m_cfg.RTrigSource = static_cast<LONG>(key.ReadLong("RTrigSource", 0));
    m_cfg.ETrigSource = static_cast<LONG>(key.ReadLong("ETrigSource", 0));
    // Flags are reduced to TRUE or FALSE, whatever non-zero number the storage delivers.
    m_cfg.AndTrigs = key.ReadFlag("AndTrigs", 0) ? TRUE : FALSE;
    m_cfg.InRange = key.ReadFlag("InRange", 0) ? TRUE : FALSE;
    m_cfg.UseMask = key.ReadFlag("UseMask", 0) ? TRUE : FALSE;
    m_cfg.UseVal2 = key.ReadFlag("UseVal2", 0) ? TRUE : FALSE;
    m_cfg.UseVal3 = key.ReadFlag("UseVal3", 0) ? TRUE : FALSE;
    LoadPravSym(key, "LowLim", fileKeys, m_cfg.LowLim);
    LoadPravSym(key, "HighLim", fileKeys, m_cfg.HighLim);
    LoadPravSym(key, "Value1", fileKeys, m_cfg.Value1);
    LoadPravSym(key, "Value2", fileKeys, m_cfg.Value2);
    LoadPravSym(key, "Value3", fileKeys, m_cfg.Value3);
    m_cfg.Mask = key.ReadLong("Mask", 0);
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

// Writes into the key that CPravCfg::Save has opened; the entries written before an exception are
// not taken back here.
BOOL CTriggerCfg::Save(CZEBStorageWrapper& key, BOOL fileKeys) const {
  try {
    key.WriteLong("RTrigSource", static_cast<ULONG>(m_cfg.RTrigSource), 0, 0);
    key.WriteLong("ETrigSource", static_cast<ULONG>(m_cfg.ETrigSource), 0, 0);
    key.WriteFlag("AndTrigs", m_cfg.AndTrigs ? 1 : 0);
    key.WriteFlag("InRange", m_cfg.InRange ? 1 : 0);
    key.WriteFlag("UseMask", m_cfg.UseMask ? 1 : 0);
    key.WriteFlag("UseVal2", m_cfg.UseVal2 ? 1 : 0);
    key.WriteFlag("UseVal3", m_cfg.UseVal3 ? 1 : 0);
    SavePravSym(key, "LowLim", fileKeys, m_cfg.LowLim);
    SavePravSym(key, "HighLim", fileKeys, m_cfg.HighLim);
    SavePravSym(key, "Value1", fileKeys, m_cfg.Value1);
    SavePravSym(key, "Value2", fileKeys, m_cfg.Value2);
    SavePravSym(key, "Value3", fileKeys, m_cfg.Value3);
    key.WriteLong("Mask", m_cfg.Mask, 0, 0);
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CTriggerCfg::ResolveSymbols(IUnknown* symbols, CZEBDiagHelper* sink) {
  BOOL all = TRUE;
  // The loop goes on after a failure, so that one call reports all unresolved symbols and not just
  // the first.
  for (CSymbolicValue* value : {&m_cfg.LowLim, &m_cfg.HighLim, &m_cfg.Value1, &m_cfg.Value2, &m_cfg.Value3})
    if (!ResolvePravSymbol(*value, symbols, sink)) all = FALSE;
  return all;
}

BOOL CTriggerCfg::GetValue(int index, VARIANT* out) const {
  // The range test comes before the table access below and limits this class to its own part of
  // the property indexes.
  if (!out || index < 10 || index > 22) return FALSE;
  const PravKind kind = kPravProperties[index].kind;
  LONG number = 0;
  std::string text;
  switch (index) {
    case 10:
      number = m_cfg.RTrigSource;
      break;
    case 11:
      number = m_cfg.ETrigSource;
      break;
    case 12:
      number = m_cfg.AndTrigs;
      break;
    case 13:
      number = m_cfg.InRange;
      break;
    case 14:
      number = m_cfg.UseMask;
      break;
    case 15:
      number = m_cfg.UseVal2;
      break;
    case 16:
      number = m_cfg.UseVal3;
      break;
    case 17:
      text = PravSymText(m_cfg.LowLim);
      break;
    case 18:
      text = PravSymText(m_cfg.HighLim);
      break;
    case 19:
      text = PravSymText(m_cfg.Value1);
      break;
    case 20:
      text = PravSymText(m_cfg.Value2);
      break;
    case 21:
      text = PravSymText(m_cfg.Value3);
      break;
    case 22:
      number = static_cast<LONG>(m_cfg.Mask);
      break;
    default:
      return FALSE;
  }
  // The kind from the table picks between number and text; the one not filled by the switch is
  // still 0 or empty and is ignored.
  OutPravVariant(kind, number, text, out);
  return TRUE;
}

// The caller supplies the argument that fits the property: text for 17 to 21, number for the
// others. Texts are stored unresolved, so a changed value needs ResolveSymbols before the next
// image.
BOOL CTriggerCfg::SetValue(int index, LONG number, const char* text) {
  switch (index) {
    case 10:
      m_cfg.RTrigSource = number;
      return TRUE;
    case 11:
      m_cfg.ETrigSource = number;
      return TRUE;
    case 12:
      m_cfg.AndTrigs = number;
      return TRUE;
    case 13:
      m_cfg.InRange = number;
      return TRUE;
    case 14:
      m_cfg.UseMask = number;
      return TRUE;
    case 15:
      m_cfg.UseVal2 = number;
      return TRUE;
    case 16:
      m_cfg.UseVal3 = number;
      return TRUE;
    case 17:
      SetPravSymText(m_cfg.LowLim, text);
      return TRUE;
    case 18:
      SetPravSymText(m_cfg.HighLim, text);
      return TRUE;
    case 19:
      SetPravSymText(m_cfg.Value1, text);
      return TRUE;
    case 20:
      SetPravSymText(m_cfg.Value2, text);
      return TRUE;
    case 21:
      SetPravSymText(m_cfg.Value3, text);
      return TRUE;
    case 22:
      m_cfg.Mask = static_cast<DWORD>(number);
      return TRUE;
    default:
      return FALSE;
  }
}

void CTriggerCfg::BuildRegisterImage(WORD* image) const {
  // Starts from the word already in the image and only adds bits, so the caller has to clear the
  // image first, as CPravCfg::BuildRegisterImage does.
  WORD dtrevt = image[kPravDtrevt];
  // Source 2 selects 1, which gives 0x0040 here; for the equal comparators in the next line source
  // 3 selects 2 and gives 0x0200.
  dtrevt |= static_cast<WORD>(PravSourceSelect(m_cfg.RTrigSource) << 6);
  dtrevt |= static_cast<WORD>(PravSourceSelect(m_cfg.ETrigSource) << 8);
  if (m_cfg.RTrigSource != 0) {
    PutPravPair(image, kPravDcmpl, m_cfg.LowLim.GetValue());
    PutPravPair(image, kPravDcmpg, m_cfg.HighLim.GetValue());
    // Inside the range the two-bit field is 1 (0x0400), outside it is 3 (0x0C00). It stays 0 when
    // no range source is set.
    dtrevt |= static_cast<WORD>((m_cfg.InRange ? 1u : 3u) << 10);
  } else {
    PutPravPair(image, kPravDcmpl, 0);
    PutPravPair(image, kPravDcmpg, 0);
  }
  if (m_cfg.UseMask) dtrevt |= 0x1000;
  if (m_cfg.ETrigSource != 0) {
    unsigned count = 0;
    if (m_cfg.UseMask) {
      // With a mask the first comparator pair holds the mask itself, and the values move up one
      // place. That leaves room for two values, so Value3 is not used in this mode.
      PutPravPair(image, kPravDcmp0, m_cfg.Mask);
      PutPravPair(image, kPravDcmp1, m_cfg.Value1.GetValue());
      PutPravPair(image, kPravDcmp2, m_cfg.UseVal2 ? m_cfg.Value2.GetValue() : 0);
      // The mask counts as a comparator too: mask and Value1 make 2, and Value2 makes it 3.
      count = m_cfg.UseVal2 ? 3 : 2;
    } else {
      PutPravPair(image, kPravDcmp0, m_cfg.Value1.GetValue());
      // The optional values are packed without a gap. With only UseVal3 set, count is 1, so Value3
      // goes to values[0] and the second pair, and count becomes 2.
      DWORD values[2] = {0, 0};
      count = 1;
      if (m_cfg.UseVal2) values[count++ - 1] = m_cfg.Value2.GetValue();
      if (m_cfg.UseVal3) values[count++ - 1] = m_cfg.Value3.GetValue();
      PutPravPair(image, kPravDcmp1, values[0]);
      PutPravPair(image, kPravDcmp2, values[1]);
    }
    // Count is at most 3, so the field reaches 0x6000 and stays clear of the AndTrigs bit 0x8000.
    dtrevt |= static_cast<WORD>(count << 13);
  } else {
    PutPravPair(image, kPravDcmp0, 0);
    PutPravPair(image, kPravDcmp1, 0);
  }
  if (m_cfg.AndTrigs) dtrevt |= 0x8000;
  image[kPravDtrevt] = dtrevt;
}

// ---------------------------------------------------------------- CPravCfg

CPravCfg::CPravCfg() {
  // Slots 0 to 2 stand for the equal comparators numbered 2 to 4 and slot 3 for the range
  // comparator, number 1. This is the place where the numbers are set; ReleaseSlot leaves them
  // alone.
  static const LONG kComparators[4] = {2, 3, 4, 1};
  for (int i = 0; i < 4; ++i) {
    m_cfg.Slots[i].Comparator = kComparators[i];
    ReleaseSlot(i);
  }
  SetDefaults();
}

// Resets the stored settings only. The breakpoint slots, DbgsrValue and TaskId keep their
// contents, so allocated breakpoints survive a return to the defaults.
void CPravCfg::SetDefaults() {
  m_cfg.TrigUse = m_cfg.DbgiUse = m_cfg.BinpUse = m_cfg.TrigAction = 0;
  m_cfg.TrigBAM = m_cfg.TrigPStop = m_cfg.TrigActPin = FALSE;
  m_cfg.BInpAction = 0;
  m_cfg.BInpPStop = m_cfg.BInpActPin = FALSE;
  m_cfg.Trigger.SetDefaults();
  m_cfg.CallMon = FALSE;
  SetPravSymNumber(m_cfg.CmAddr, 0);
}

BOOL CPravCfg::Load(CZEBStorageWrapper& storage, BOOL fileKeys) {
  try {
    CZEBStorageWrapper key;
    // A missing or empty configuration is no error: the call succeeds and the present settings
    // stay as they are. Callers who want defaults in that case call SetDefaults first.
    if (!storage.OpenKey("TriggerCfg", FALSE, key) || !HasPravEntries(key)) return TRUE;
    m_cfg.TrigUse = static_cast<LONG>(key.ReadLong("TrigUse", 0));
    m_cfg.DbgiUse = static_cast<LONG>(key.ReadLong("DbgiUse", 0));
    m_cfg.BinpUse = static_cast<LONG>(key.ReadLong("BinpUse", 0));
    m_cfg.TrigAction = static_cast<LONG>(key.ReadLong("TrigAction", 0));
    m_cfg.TrigBAM = key.ReadFlag("TrigBAM", 0) ? TRUE : FALSE;
    m_cfg.TrigPStop = key.ReadFlag("TrigPStop", 0) ? TRUE : FALSE;
    m_cfg.TrigActPin = key.ReadFlag("TrigActPin", 0) ? TRUE : FALSE;
    m_cfg.BInpAction = static_cast<LONG>(key.ReadLong("BInpAction", 0));
    m_cfg.BInpPStop = key.ReadFlag("BInpPStop", 0) ? TRUE : FALSE;
    m_cfg.BInpActPin = key.ReadFlag("BInpActPin", 0) ? TRUE : FALSE;
    if (!m_cfg.Trigger.Load(key, fileKeys)) return FALSE;
    m_cfg.CallMon = key.ReadFlag("CallMon", 0) ? TRUE : FALSE;
    std::string text;
    // This address uses its plain name in both key layouts, unlike the trigger's values, and Save
    // writes it the same way.
    if (key.ReadString("CmAddr", text, nullptr))
      SetPravSymText(m_cfg.CmAddr, text.c_str());
    else
      SetPravSymNumber(m_cfg.CmAddr, 0);
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

BOOL CPravCfg::Save(CZEBStorageWrapper& storage, BOOL fileKeys) const {
  try {
    CZEBStorageWrapper key;
    if (!storage.OpenKey("TriggerCfg", TRUE, key)) return FALSE;
    key.WriteLong("TrigUse", static_cast<ULONG>(m_cfg.TrigUse), 0, 0);
    key.WriteLong("DbgiUse", static_cast<ULONG>(m_cfg.DbgiUse), 0, 0);
    key.WriteLong("BinpUse", static_cast<ULONG>(m_cfg.BinpUse), 0, 0);
    key.WriteLong("TrigAction", static_cast<ULONG>(m_cfg.TrigAction), 0, 0);
    key.WriteFlag("TrigBAM", m_cfg.TrigBAM ? 1 : 0);
    key.WriteFlag("TrigPStop", m_cfg.TrigPStop ? 1 : 0);
    key.WriteFlag("TrigActPin", m_cfg.TrigActPin ? 1 : 0);
    key.WriteLong("BInpAction", static_cast<ULONG>(m_cfg.BInpAction), 0, 0);
    key.WriteFlag("BInpPStop", m_cfg.BInpPStop ? 1 : 0);
    key.WriteFlag("BInpActPin", m_cfg.BInpActPin ? 1 : 0);
    if (!m_cfg.Trigger.Save(key, fileKeys)) return FALSE;
    key.WriteFlag("CallMon", m_cfg.CallMon ? 1 : 0);
    key.WriteString("CmAddr", PravSymText(m_cfg.CmAddr).c_str());
    return TRUE;
  } catch (const CZEBException&) {
    return FALSE;
  }
}

// Reads the trigger file with the plain key names. Exceptions of any type end as FALSE, and so
// does a file that cannot be opened.
BOOL CPravCfg::LoadFile(const char* path) {
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root;
    if (!handler.Create() || !handler.OpenFile(ZEBStorageIni, path, 0, 1, root)) return FALSE;
    return Load(root, TRUE);
  } catch (...) {
    return FALSE;
  }
}

BOOL CPravCfg::SaveFile(const char* path) const {
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root;
    if (!handler.Create() || !handler.OpenFile(ZEBStorageIni, path, 1, 0, root)) return FALSE;
    if (!Save(root, TRUE)) return FALSE;
    // The root is saved only after all entries were accepted; a failed Save returns before this
    // step.
    root.Save();
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

const char* CPravCfg::PropertyName(int index) {
  return index >= 0 && index < kPravNoProperty ? kPravProperties[index].name : nullptr;
}

// Names are compared without regard to case, so "trigbam" gives 4. Null and unknown names give 25,
// not -1, an index that GetValue and SetValue both refuse.
int CPravCfg::FindPropertyIndex(const char* name) {
  if (!name) return kPravNoProperty;
  for (int i = 0; i < kPravNoProperty; ++i)
    if (platform::EqualsNoCase(kPravProperties[i].name, name)) return i;
  return kPravNoProperty;
}

BOOL CPravCfg::GetValue(int index, VARIANT* out) const {
  if (!out || index < 0 || index >= kPravNoProperty) return FALSE;
  if (index >= 10 && index <= 22) return m_cfg.Trigger.GetValue(index, out);
  // The order of this array has to follow the first ten rows of kPravProperties, because one index
  // is used for both.
  const LONG numbers[10] = {m_cfg.TrigUse,   m_cfg.DbgiUse,    m_cfg.BinpUse,    m_cfg.TrigAction, m_cfg.TrigBAM,
                            m_cfg.TrigPStop, m_cfg.TrigActPin, m_cfg.BInpAction, m_cfg.BInpPStop,  m_cfg.BInpActPin};
  if (index < 10)
    OutPravVariant(kPravProperties[index].kind, numbers[index], std::string(), out);
  else if (index == 23)
    OutPravVariant(kPravFlag, m_cfg.CallMon, std::string(), out);
  else
    OutPravVariant(kPravText, 0, PravSymText(m_cfg.CmAddr), out);
  return TRUE;
}

BOOL CPravCfg::SetValue(int index, LONG number, const char* text) {
  switch (index) {
    case 0:
      m_cfg.TrigUse = number;
      return TRUE;
    case 1:
      m_cfg.DbgiUse = number;
      return TRUE;
    case 2:
      m_cfg.BinpUse = number;
      return TRUE;
    case 3:
      m_cfg.TrigAction = number;
      return TRUE;
    case 4:
      m_cfg.TrigBAM = number;
      return TRUE;
    case 5:
      m_cfg.TrigPStop = number;
      return TRUE;
    case 6:
      m_cfg.TrigActPin = number;
      return TRUE;
    case 7:
      m_cfg.BInpAction = number;
      return TRUE;
    case 8:
      m_cfg.BInpPStop = number;
      return TRUE;
    case 9:
      m_cfg.BInpActPin = number;
      return TRUE;
    case 23:
      m_cfg.CallMon = number;
      return TRUE;
    case 24:
      SetPravSymText(m_cfg.CmAddr, text);
      return TRUE;
    default:
      // Passes on the trigger's indexes and also the invalid ones, which CTriggerCfg::SetValue
      // answers with FALSE.
      return m_cfg.Trigger.SetValue(index, number, text);
  }
}

BOOL CPravCfg::ResolveSymbols(IUnknown* symbols, CZEBDiagHelper* sink) {
  // The trigger's symbols are resolved first and CmAddr is tried even if one of them failed, so
  // the sink hears of every failure.
  BOOL all = m_cfg.Trigger.ResolveSymbols(symbols, sink);
  if (!ResolvePravSymbol(m_cfg.CmAddr, symbols, sink)) all = FALSE;
  return all;
}

// Makes the next ResolveSymbols look up the five trigger values and CmAddr again, for instance
// after the symbols have changed; without this, valid values would keep their old addresses.
void CPravCfg::InvalidateSymbols() {
  tagTriggerCfg& t = m_cfg.Trigger.m_cfg;
  for (CSymbolicValue* value : {&t.LowLim, &t.HighLim, &t.Value1, &t.Value2, &t.Value3, &m_cfg.CmAddr})
    value->Invalidate();
}

BOOL CPravCfg::AllocCodeBreakpoint(DWORD address) {
  // Instructions start at even addresses, so an odd one is refused. A configured trigger also
  // blocks the request, because with TrigUse 1 the image leaves the slots out.
  if ((address & 1) != 0 || m_cfg.TrigUse != 0) return FALSE;
  // Takes the first free slot in order, so the range comparator in slot 3 is used for code only
  // when the three equal ones are occupied.
  for (tagPravBrkSlot& slot : m_cfg.Slots) {
    if (slot.Use != 0) continue;
    slot.Use = 1;
    slot.Addr1 = address;
    return TRUE;
  }
  return FALSE;
}

// Reads can only be watched by the range comparator. A write takes the range comparator if it is
// free and otherwise tries an equal one.
int CPravCfg::AllocDataBreakpoint(DWORD start, DWORD end, BOOL write, BOOL read) {
  tagPravBrkSlot& range = m_cfg.Slots[3];
  if (!read && !write) return 4;
  int result = -1;
  BOOL tookRange = FALSE;
  if (read) {
    if (range.Use != 0) return -1;
    range.Use = 3;
    range.Addr1 = start;
    range.Addr2 = end;
    result = 3;
    tookRange = TRUE;
  }
  if (write) {
    if (range.Use == 0) {
      range.Use = 2;
      range.Addr1 = start;
      range.Addr2 = end;
      return 3;
    }
    result = -1;
    // An equal comparator is accepted for at most two addresses: 0xC00100 to 0xC00101 fits, up to
    // 0xC00102 does not. The sum is formed in 64 bits, so a start of 0xFFFFFFFF does not wrap to
    // 0.
    const bool small = static_cast<uint64_t>(end) <= static_cast<uint64_t>(start) + 1;
    bool codeInEqual = false;
    // The equal comparators share one source field in the image, so a write access is not placed
    // beside a code breakpoint there.
    for (int i = 0; i < 3; ++i) codeInEqual = codeInEqual || m_cfg.Slots[i].Use == 1;
    if (small && !codeInEqual) {
      for (int i = 0; i < 3; ++i) {
        if (m_cfg.Slots[i].Use != 0) continue;
        m_cfg.Slots[i].Use = 2;
        m_cfg.Slots[i].Addr1 = start;
        m_cfg.Slots[i].Addr2 = end;
        result = i;
        break;
      }
    }
    // A request for read and write either succeeds as a whole or gives back the range slot it took
    // above.
    if (result < 0 && tookRange) ReleaseSlot(3);
  }
  return result;
}

void CPravCfg::ReleaseSlot(int slot) {
  // Indexes outside 0 to 3 are ignored, so the results -1 and 4 of AllocDataBreakpoint can be
  // passed in without harm.
  if (slot < 0 || slot > 3) return;
  m_cfg.Slots[slot].Use = 0;
  m_cfg.Slots[slot].Addr1 = 0xFFFFFFFF;
  m_cfg.Slots[slot].Addr2 = 0xFFFFFFFF;
}

// Replaces the trigger settings with a single write comparison against address. With the stop, BAM
// and pin flags clear, the image word becomes 0x2202: 0x0200 for source 3, 0x2000 for one value
// and 2 for the action.
BOOL CPravCfg::SetWriteTransferTrigger(DWORD address, BOOL* changed) {
  tagTriggerCfg& t = m_cfg.Trigger.m_cfg;
  t.RTrigSource = 0;
  t.ETrigSource = 3;
  t.AndTrigs = t.InRange = t.UseMask = t.UseVal2 = t.UseVal3 = FALSE;
  SetPravSymNumber(t.Value1, address);
  // From here on the image comes from the trigger, and AllocCodeBreakpoint refuses further
  // requests.
  m_cfg.TrigUse = 1;
  m_cfg.TrigAction = 2;
  if (changed) *changed = TRUE;
  return TRUE;
}

void CPravCfg::BuildRegisterImage(WORD* image) const {
  // The caller's buffer must hold kPravImageWords words. Clearing it first matters because the
  // trigger adds bits to the image and unused comparators are not written.
  for (int i = 0; i < kPravImageWords; ++i) image[i] = 0;
  if (m_cfg.TrigUse == 1) {
    m_cfg.Trigger.BuildRegisterImage(image);
    image[kPravDtrevt] |= static_cast<WORD>(PravActionBits(m_cfg.TrigAction) | (m_cfg.TrigPStop ? 0x08 : 0) |
                                            (m_cfg.TrigBAM ? 0x10 : 0) | (m_cfg.TrigActPin ? 0x20 : 0));
  } else {
    WORD dtrevt = 0;
    bool used = false;
    for (int n = 0; n < 3; ++n) {
      const tagPravBrkSlot& slot = m_cfg.Slots[n];
      if (slot.Use != 1 && slot.Use != 2) continue;
      PutPravPair(image, kPravDcmp0 + 2 * n, slot.Addr1);
      if (slot.Use == 2) dtrevt |= 0x0200;
      // The count field is replaced on each pass, so it ends as the highest used slot plus one:
      // slot 2 in use gives 3, or 0x6000.
      dtrevt = static_cast<WORD>((dtrevt & ~0x7000) | ((n + 1) << 13));
      used = true;
    }
    const tagPravBrkSlot& range = m_cfg.Slots[3];
    if (range.Use >= 1 && range.Use <= 3) {
      PutPravPair(image, kPravDcmpl, range.Addr1);
      // A code breakpoint in the range comparator becomes a range of one address, with both limits
      // equal.
      PutPravPair(image, kPravDcmpg, range.Use == 1 ? range.Addr1 : range.Addr2);
      if (range.Use == 3) dtrevt |= 0x00C0;
      if (range.Use == 2) dtrevt |= 0x0080;
      dtrevt |= 0x0400;
      used = true;
    }
    // Any used slot gets action 1 and the 0x08 bit. One code breakpoint in slot 0 thus gives
    // 0x2009, and a write range alone gives 0x0489.
    if (used) dtrevt = static_cast<WORD>((dtrevt & ~0x0010) | 0x0009);
    image[kPravDtrevt] = dtrevt;
  }
  image[kPravDswevt] = 0x0009;
  // The break input word stays 0 from the clearing above unless BinpUse is 1.
  if (m_cfg.BinpUse == 1)
    image[kPravDexevt] = static_cast<WORD>(PravActionBits(m_cfg.BInpAction) | (m_cfg.BInpPStop ? 0x08 : 0) |
                                           (m_cfg.BInpActPin ? 0x20 : 0));
  image[kPravDbgsr] = m_cfg.DbgsrValue;
  image[kPravDtidr] = m_cfg.TaskId;
}
