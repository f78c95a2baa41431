/*
 * Holds the configuration entries of a section as typed VARIANT values and moves them between
 * callers, the store and other profile objects. A section owns its entries, and each entry points
 * back to its section to reach the store and the section name. The type of an entry's default
 * decides how its text or number is read; the type of its value decides how it is written. Setting
 * a changed value only marks the entry, and a later write passes it to the store or removes it
 * there when it equals the default. Both directions report through validity and read flags, while
 * store failures pass through as exceptions.
 */
#include "framework/base/config/ZebConfigObjSection.h"

#include <cstring>
#include <new>

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/core/Text.h"

namespace {

// NotCompared stands apart because callers test for one definite answer: SetEntry marks only on
// Different, WriteEntry removes only on Equal.
enum class Compared { Equal, Different, NotCompared };

// The comparison of a new value with the current one (and of a value with its default): by the
// width of the type; texts exactly.
Compared CompareValues(const VARIANT& a, const VARIANT& b) {
  // The type is part of the value: VT_I4 5 and VT_UI4 5 are Different, and so is a filled value
  // against an empty one.
  if (a.vt != b.vt) return Compared::Different;
  bool equal;
  switch (a.vt) {
    // Types of one width share the same bytes of the VARIANT union, so a single unsigned member
    // compares signed, unsigned and boolean values alike.
    case VT_I2:
    case VT_BOOL:
    case VT_UI2: equal = a.uiVal == b.uiVal; break;
    case VT_I4:
    case VT_UI4: equal = a.ulVal == b.ulVal; break;
    case VT_UI1: equal = a.bVal == b.bVal; break;
    case VT_R4: equal = a.fltVal == b.fltVal; break;
    case VT_R8: equal = a.dblVal == b.dblVal; break;
    case VT_I8:
    case VT_UI8: equal = a.ullVal == b.ullVal; break;
    case VT_BSTR: equal = platform::BstrToUtf8(a.bstrVal) == platform::BstrToUtf8(b.bstrVal); break;
    // Two VT_EMPTY values end here too, so setting an empty value on an empty entry does not mark
    // it.
    default: return Compared::NotCompared;
  }
  return equal ? Compared::Equal : Compared::Different;
}

// The types an entry reads and writes.
bool IsEntryType(VARTYPE vt) {
  // ReadEntry checks a type number from the store against this list before using it. A type added
  // here also needs its case in CompareValues, ReadEntry and WriteEntry.
  switch (vt) {
    case VT_I2: case VT_I4: case VT_UI1: case VT_UI2: case VT_UI4: case VT_R4: case VT_R8:
    case VT_BSTR: case VT_BOOL: case VT_I8: case VT_UI8: return true;
    default: return false;
  }
}

}  // namespace

// ---- entry ----

const char* const CZebConfigObjEntry::m_szFormat[3] = {"%d", "%X", "%s"};
// The position is the boolean value, 0 or 1, and the words must stay upper case because
// CheckBooleanExpr raises the text before comparing.
const char* const CZebConfigObjEntry::m_szOnOff[2] = {"OFF", "ON"};
const char* const CZebConfigObjEntry::m_szYesNo[2] = {"NO", "YES"};
// Key "Speed" gives "Speed__T__", the neighbouring key that holds the value's type number.
const char* const CZebConfigObjEntry::m_szFmtKeyType = "%s__T__";

// The section is only pointed to, not owned, so it must outlive the entry.
CZebConfigObjEntry::CZebConfigObjEntry(const char* key, CZebConfigObjSection* section)
    : m_strKey(key ? key : ""), m_pSection(section) {}

// Copies an entry into another section, with its permissions, read state and pending write mark.
// Only the section pointer is new, so the copy works on that section's store.
CZebConfigObjEntry::CZebConfigObjEntry(const CZebConfigObjEntry& other, CZebConfigObjSection* section)
    : m_bValid(other.m_bValid),
      m_bMustBeWritten(other.m_bMustBeWritten),
      m_bReadOnly(other.m_bReadOnly),
      m_bAllowWsp(other.m_bAllowWsp),
      m_bAllowCfg(other.m_bAllowCfg),
      m_bAllowIni(other.m_bAllowIni),
      m_bReadState(other.m_bReadState),
      m_strKey(other.m_strKey),
      m_pSection(section),
      m_enumNames(other.m_enumNames),
      m_bPathEntry(other.m_bPathEntry),
      m_strRootPath(other.m_strRootPath) {
  Copy(m_value, other.m_value);
  Copy(m_default, other.m_default);
}

// VariantCopy releases what the destination held and duplicates strings, so the two sides never
// share a BSTR. Its failure code becomes an exception, because the destination can no longer be
// relied on to hold a value.
void CZebConfigObjEntry::Copy(VARIANT& to, const VARIANT& from) {
  const HRESULT hr = VariantCopy(&to, &from);
  if (FAILED(hr)) throw platform::ComException(hr, "A configuration value cannot be copied");
}

// Unlike the copying constructor, this leaves the section, permissions, read state and path
// settings of the receiving entry as they are.
CZebConfigObjEntry& CZebConfigObjEntry::operator=(const CZebConfigObjEntry& other) {
  if (this == &other) return *this;
  m_bValid = other.m_bValid;
  m_bMustBeWritten = other.m_bMustBeWritten;
  m_strKey = other.m_strKey;
  Copy(m_value, other.m_value);
  Copy(m_default, other.m_default);
  m_enumNames = other.m_enumNames;
  return *this;
}

void CZebConfigObjEntry::TrimmProfileString(std::string& text) { text = platform::ToUpper(platform::Trim(text)); }

// Expects a key already passed through TrimmProfileString; only the entry's own key is prepared
// here. An entry "Speed" matches "SPEED" but not "speed". Null matches nothing.
int CZebConfigObjEntry::IsEntry(const char* preparedKey) const {
  std::string key = m_strKey;
  TrimmProfileString(key);
  return preparedKey && key == preparedKey ? 1 : 0;
}

CZebConfigMan& CZebConfigObjEntry::Store() const { return m_pSection->Store(); }

const char* CZebConfigObjEntry::SectionName() const { return m_pSection->GetSectionName(); }

// The result is the read state, not the success of the copy: 0 means the value was neither read
// nor set since the last failed read or creation.
int CZebConfigObjEntry::GetEntry(VARIANT* value) const {
  if (value) Copy(*value, m_value);
  return m_bReadState;
}

void CZebConfigObjEntry::SetEntry(const VARIANT* value) {
  if (!value) return;
  if (CompareValues(*value, m_value) == Compared::Different) m_bMustBeWritten = 1;
  // Once marked, the entry takes each further value, even an equal one. With 5 loaded, setting 7
  // marks it and setting 5 again must replace the 7, or the next write would store 7.
  if (m_bMustBeWritten) {
    Copy(m_value, *value);
    // The entry holds a value now: a read before the next load must not fetch the stored one
    // over it.
    m_bReadState = 1;
  }
}

// The default goes in first because ReadEntry takes the type from it. An entry already read or set
// keeps its value; otherwise the value is fetched at once if the store is initialized.
void CZebConfigObjEntry::SetDefEntry(const VARIANT* value) {
  if (value) Copy(m_default, *value);
  if (m_bReadState == 0 && m_pSection && Store().IsConfigProfileInitialized()) ReadEntry();
}

// The flag must be set before the default, since SetDefEntry may read immediately and ReadString
// picks ReadPath by this flag.
void CZebConfigObjEntry::SetDefPathEntry(const VARIANT* value) {
  m_bPathEntry = 1;
  SetDefEntry(value);
}

// Reads and writes of the entry do not use this path; CopyToOtherObject hands it to the target.
void CZebConfigObjEntry::SetDefRootPath(const OLECHAR* path) { m_strRootPath = platform::BstrToUtf8(path); }

BSTR CZebConfigObjEntry::GetDefRootPath() const { return platform::AllocBstr(m_strRootPath); }

// ---- texts of the store ----

int CZebConfigObjEntry::ReadString(const char* defaultValue, std::string& text) {
  // On an invalid key or section the text stays untouched. The boolean readers then hold an empty
  // text, which matches no word and yields their default.
  if (!IsKeySectionValid()) return 0;
  if (m_bPathEntry)
    Store().ReadPath(SectionName(), m_strKey.c_str(), defaultValue, text, 511);
  else
    Store().ReadString(SectionName(), m_strKey.c_str(), defaultValue, text, 511);
  return 1;
}

int CZebConfigObjEntry::WriteString(const char* text) {
  if (!IsKeySectionValid()) return 0;
  if (m_bPathEntry)
    Store().WritePath(SectionName(), m_strKey.c_str(), text);
  else
    Store().WriteString(SectionName(), m_strKey.c_str(), text);
  return 1;
}

// The pointer refers to a member buffer that the next call rewrites.
const char* CZebConfigObjEntry::GetTypeEntryName() {
  m_strTypeKey.clear();
  if (!m_strKey.empty()) m_strTypeKey = platform::Format(m_szFmtKeyType, m_strKey.c_str());
  return m_strTypeKey.c_str();
}

// Prepares the text in place and compares it with both words. The return value tells whether one
// matched; without a match the result is the default, so a caller can try another pair of words.
int CZebConfigObjEntry::CheckBooleanExpr(std::string& text, const char* const names[2], int& result,
                                         int defaultValue) {
  TrimmProfileString(text);
  if (text == names[0]) {
    result = 0;
    return 1;
  }
  if (text == names[1]) {
    result = 1;
    return 1;
  }
  result = defaultValue;
  return 0;
}

int CZebConfigObjEntry::ReadBooleanOnOff(int defaultValue) {
  std::string text;
  ReadString(m_szOnOff[defaultValue ? 1 : 0], text);
  int result = defaultValue;
  CheckBooleanExpr(text, m_szOnOff, result, defaultValue);
  return result;
}

int CZebConfigObjEntry::ReadBooleanYesNo(int defaultValue) {
  std::string text;
  ReadString(m_szYesNo[defaultValue ? 1 : 0], text);
  int result = defaultValue;
  CheckBooleanExpr(text, m_szYesNo, result, defaultValue);
  return result;
}

// Accepts both pairs of words. A stored "on" fails against NO/YES, then matches OFF/ON and gives
// 1. A missing value comes back as the YES/NO word of the default and matches at once.
int CZebConfigObjEntry::ReadBooleanYesNoOnOff(int defaultValue) {
  std::string text;
  ReadString(m_szYesNo[defaultValue ? 1 : 0], text);
  int result = defaultValue;
  if (!CheckBooleanExpr(text, m_szYesNo, result, defaultValue)) CheckBooleanExpr(text, m_szOnOff, result, defaultValue);
  return result;
}

// The index in the list is the entry's numeric value; with duplicate names the first one wins.
int CZebConfigObjEntry::CheckNameEnumExpr(const char* text) const {
  for (size_t i = 0; i < m_enumNames.size(); ++i)
    if (m_enumNames[i] == text) return static_cast<int>(i);
  return -1;
}

// Null for an index past the list. A negative VT_I4 arrives as a huge unsigned number, -1 as
// 4294967295, and so gets null as well.
const char* CZebConfigObjEntry::PrintEnumExpr(unsigned index) const {
  return index < m_enumNames.size() ? m_enumNames[index].c_str() : nullptr;
}

unsigned CZebConfigObjEntry::ReadEnumExpr(unsigned defaultIndex) {
  if (m_enumNames.empty()) return defaultIndex;
  const char* name = PrintEnumExpr(defaultIndex);
  std::string text;
  ReadString(name ? name : "", text);
  TrimmProfileString(text);
  const int found = CheckNameEnumExpr(text.c_str());
  return found >= 0 ? static_cast<unsigned>(found) : defaultIndex;
}

void CZebConfigObjEntry::WriteEnumExpr(unsigned index) {
  if (const char* name = PrintEnumExpr(index)) WriteString(name);
}

// A null array empties the list, after which the entry is read and written as a plain number
// again. Memory shortage is answered with 0 instead of an exception.
int CZebConfigObjEntry::SetEnumArray(ULONG count, const BSTR* names) {
  try {
    m_enumNames.clear();
    for (ULONG i = 0; names && i < count; ++i)
      if (names[i]) m_enumNames.push_back(platform::BstrToUtf8(names[i]));
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// ---- reading and writing ----

int CZebConfigObjEntry::ReadEntry() {
  // Cleared first, so a read that fails or raises leaves the entry unread, and a later SetDefEntry
  // tries again.
  m_bReadState = 0;
  m_bValid = IsKeySectionValid();
  if (!m_bValid) return 0;
  CZebConfigMan& store = Store();
  const char* section = SectionName();
  const char* key = m_strKey.c_str();
  if (m_default.vt == VT_EMPTY) {
    // The type stored beside the value; a number that names no entry type is not taken.
    const int type = store.ReadInt(section, GetTypeEntryName(), 0);
    if (type != VT_EMPTY && IsEntryType(static_cast<VARTYPE>(type))) {
      m_default.Clear();
      // The type is set by hand, so the payload must be zeroed before: numbers start at 0 and a
      // VT_BSTR default gets a null pointer instead of stray bytes. Eight bytes cover each entry
      // type.
      std::memset(&m_default.llVal, 0, sizeof m_default.llVal);
      m_default.vt = static_cast<VARTYPE>(type);
    }
  }
  platform::Variant value;
  const VARIANT& def = m_default;
  // The default's type selects the read and the type of the result. Without a default and without
  // a usable stored type, the switch ends in the invalid case.
  switch (def.vt) {
    // The store delivers an int, of which the low 16 bits are kept: 70000 becomes 4464.
    case VT_I2: value = platform::Variant(static_cast<int16_t>(store.ReadInt(section, key, def.iVal))); break;
    case VT_I4:
      value = platform::Variant(static_cast<int32_t>(
          m_enumNames.empty() ? store.ReadInt(section, key, def.lVal) : ReadEnumExpr(static_cast<unsigned>(def.lVal))));
      break;
    case VT_UI4:
      value = platform::Variant(static_cast<uint32_t>(m_enumNames.empty() ? store.ReadDword(section, key, def.ulVal)
                                                                          : ReadEnumExpr(def.ulVal)));
      break;
    case VT_UI1: value = platform::Variant(static_cast<uint8_t>(store.ReadByte(section, key, def.bVal))); break;
    case VT_UI2: value = platform::Variant(static_cast<uint16_t>(store.ReadWord(section, key, def.uiVal))); break;
    case VT_R4: value = platform::Variant(static_cast<float>(store.ReadDouble(section, key, def.fltVal))); break;
    case VT_R8: value = platform::Variant(store.ReadDouble(section, key, def.dblVal)); break;
    // Goes through the entry's own ReadString, so path entries are read with ReadPath.
    case VT_BSTR: {
      std::string text;
      ReadString(platform::BstrToUtf8(def.bstrVal).c_str(), text);
      value = platform::Variant(text);
      break;
    }
    case VT_BOOL: value = platform::Variant(ReadBooleanOnOff(def.boolVal != 0) != 0); break;
    case VT_I8: value = platform::Variant(static_cast<int64_t>(store.ReadInt64(section, key, def.llVal))); break;
    case VT_UI8: value = platform::Variant(static_cast<uint64_t>(store.ReadUInt64(section, key, def.ullVal))); break;
    default: m_bValid = 0; return 0;
  }
  // Assigned only after the read succeeded; until then the former value is kept.
  m_value = std::move(value);
  m_bReadState = 1;
  return 1;
}

int CZebConfigObjEntry::WriteEntry() {
  m_bValid = IsKeySectionValid();
  // The result is the validity, not whether something was written: an unchanged or read-only entry
  // with a valid key and section returns 1.
  if (!m_bMustBeWritten || !m_bValid || m_bReadOnly) return m_bValid;
  CZebConfigMan& store = Store();
  const int wsp = store.GetWriteToWspFlag(), ini = store.GetWriteToIniFlag(), cfg = store.GetWriteToCfgFlag();
  // The store's flags as they were, also when the store raises on the way.
  struct Restore {
    CZebConfigMan& store;
    int wsp, ini, cfg;
    ~Restore() {
      store.SetWriteToWspFlag(wsp);
      store.SetWriteToIniFlag(ini);
      store.SetWriteToCfgFlag(cfg);
    }
  } restore{store, wsp, ini, cfg};
  // The entry's permissions can only narrow the store's flags, never turn one on. The store is
  // shared with other entries, hence the restoring at the end.
  if (wsp && !m_bAllowWsp) store.SetWriteToWspFlag(0);
  if (ini && !m_bAllowIni) store.SetWriteToIniFlag(0);
  if (cfg && !m_bAllowCfg) store.SetWriteToCfgFlag(0);
  // Computed after the narrowing. When only the profile storage may be written, nothing is removed
  // and a value equal to the default is written out.
  const bool mayRemove =
      (store.CanTryToRemoveCfgEntry() && m_bAllowCfg) || (store.CanTryToRemoveIniEntry() && m_bAllowIni);
  const char* section = SectionName();
  const char* key = m_strKey.c_str();
  // With default 10 and a stored 7, setting 10 removes the stored entry instead of writing 10, and
  // later reads fall back on the default.
  if (mayRemove && CompareValues(m_value, m_default) == Compared::Equal) {
    store.RemoveEntry(section, key);
  } else {
    const VARIANT& v = m_value;
    switch (v.vt) {
      case VT_I2: store.WriteInt(section, key, v.iVal); break;
      case VT_I4:
        if (m_enumNames.empty())
          store.WriteInt(section, key, v.lVal);
        else
          WriteEnumExpr(static_cast<unsigned>(v.lVal));
        break;
      case VT_R4: store.WriteDouble(section, key, v.fltVal); break;
      case VT_R8: store.WriteDouble(section, key, v.dblVal); break;
      case VT_BSTR: WriteString(platform::BstrToUtf8(v.bstrVal).c_str()); break;
      case VT_BOOL: WriteBooleanOnOff(v.boolVal != 0); break;
      case VT_UI1: store.WriteByte(section, key, v.bVal, 10); break;
      case VT_UI2: store.WriteWord(section, key, v.uiVal, 10); break;
      case VT_UI4:
        if (m_enumNames.empty())
          store.WriteDword(section, key, v.ulVal, 10);
        else
          WriteEnumExpr(v.ulVal);
        break;
      case VT_I8: store.WriteInt64(section, key, v.llVal); break;
      case VT_UI8: store.WriteUInt64(section, key, v.ullVal, 10); break;
      default: m_bValid = 0; return 0;  // stays to be written
    }
    m_bReadState = 1;
    // Without a default, the next ReadEntry could not know the type. A VT_I4 value 7 under "Speed"
    // is stored with "Speed__T__" = 3.
    if (m_default.vt == VT_EMPTY) store.WriteInt(section, GetTypeEntryName(), v.vt);
  }
  // Reached only when the store calls returned; after an exception the mark remains and the next
  // WriteEntry tries again.
  m_bMustBeWritten = 0;
  return m_bValid;
}

// Produces a text for display, not the stored form: a VT_UI1 of 10 shows as 0x0A but is stored in
// decimal. The returned pointer belongs to the caller's string and lasts only as long as it stays
// unchanged.
const char* CZebConfigObjEntry::PrintEntry(std::string& text, int ofDefault) const {
  const char* invalid = ofDefault ? "no valid default entry!" : "no valid config entry stored!";
  const VARIANT& v = ofDefault ? static_cast<const VARIANT&>(m_default) : m_value;
  if (!IsKeySectionValid()) {
    text = invalid;
    return text.c_str();
  }
  // A std::string must not be built from null, which PrintEnumExpr returns for an index without a
  // name.
  auto name = [&](unsigned index) {
    const char* n = PrintEnumExpr(index);
    return std::string(n ? n : "");
  };
  switch (v.vt) {
    case VT_I2: text = platform::Format("%d", v.iVal); break;
    case VT_I4: text = m_enumNames.empty() ? platform::Format("%d", v.lVal) : name(static_cast<unsigned>(v.lVal)); break;
    case VT_R4: text = platform::Format("%f", static_cast<double>(v.fltVal)); break;
    case VT_R8: text = platform::Format("%f", v.dblVal); break;
    case VT_BSTR: text = platform::BstrToUtf8(v.bstrVal); break;
    case VT_BOOL: text = m_szOnOff[v.boolVal ? 1 : 0]; break;
    case VT_UI1: text = platform::Format("0x%2.2X", v.bVal); break;
    case VT_UI2: text = platform::Format("0x%4.4X", v.uiVal); break;
    case VT_UI4: text = m_enumNames.empty() ? platform::Format("0x%4.4X", v.ulVal) : name(v.ulVal); break;
    default: text = invalid; break;
  }
  return text.c_str();
}

// Creates the entry in the target first, since the value, names and root path are all addressed by
// the id it returns.
HRESULT CZebConfigObjEntry::CopyToOtherObject(const OLECHAR* sectionName, IZebCfgProfile* target) const {
  if (!target) return E_POINTER;
  platform::Bstr key(m_strKey);
  platform::Bstr section(sectionName ? platform::BstrToUtf8(sectionName) : std::string());
  if (!key.Get()) return E_OUTOFMEMORY;
  platform::ComPtr<IZebCfgProfile3> third;
  if (FAILED(target->QueryInterface(IID_PPV_ARGS(&third)))) third.Reset();
  platform::Variant def(static_cast<const VARIANT&>(m_default));
  // A target without the third interface gets a path entry as an ordinary one, without its root
  // path.
  ULONG id = ZEBCFG_NO_ENTRY;
  HRESULT hr = m_bPathEntry && third ? third->InitPathEntry(section.Get(), key.Get(), &def, &id)
                                     : target->InitEntry(section.Get(), key.Get(), &def, &id);
  if (FAILED(hr)) return hr;
  platform::Variant value(static_cast<const VARIANT&>(m_value));
  hr = target->put_EntryValueID(id, &value);
  if (SUCCEEDED(hr) && !m_enumNames.empty()) {
    std::vector<platform::Bstr> strings(m_enumNames.begin(), m_enumNames.end());
    // These pointers are borrowed from the strings above, which must live until InitEnumArray
    // returns.
    std::vector<BSTR> names;
    for (auto& s : strings) {
      if (!s.Get()) return E_OUTOFMEMORY;
      names.push_back(s.Get());
    }
    hr = target->InitEnumArray(id, static_cast<ULONG>(names.size()), names.data());
  }
  if (m_bPathEntry && third && !m_strRootPath.empty()) {
    platform::Bstr root(m_strRootPath);
    third->put_RootPathOfEntry(id, root.Get());
  }
  return hr;
}

// ---- section ----

CZebConfigObjSection::CZebConfigObjSection(const char* name, CZebConfigMan& store)
    : m_pStore(&store), m_strName(name ? name : "") {}

BSTR CZebConfigObjSection::GetSectionNameBSTR() const { return platform::AllocBstr(m_strName); }

int CZebConfigObjSection::IsSection(const char* preparedName) const {
  std::string name = m_strName;
  CZebConfigObjEntry::TrimmProfileString(name);
  return preparedName && name == preparedName ? 1 : 0;
}

// The key is prepared once here, as IsEntry requires. A null key is searched as an empty one.
int CZebConfigObjSection::FindEntryIndex(const char* key) const {
  std::string prepared = key ? key : "";
  CZebConfigObjEntry::TrimmProfileString(prepared);
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i]->IsEntry(prepared.c_str())) return static_cast<int>(i);
  return -1;
}

CZebConfigObjEntry* CZebConfigObjSection::FindEntry(const char* key) const {
  const int index = FindEntryIndex(key);
  return index < 0 ? nullptr : m_entries[static_cast<size_t>(index)].get();
}

// Returns the index of an existing entry, so "speed" after "Speed" creates no second one. New
// entries go to the end, which keeps earlier indexes valid; -1 means memory ran out.
int CZebConfigObjSection::CreateEntry(const char* key) {
  const int index = FindEntryIndex(key);
  if (index >= 0) return index;
  try {
    m_entries.push_back(std::make_unique<CZebConfigObjEntry>(key, this));
    return static_cast<int>(m_entries.size() - 1);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

// Only the low 16 bits select the entry: id 0x20003 gives index 3. The upper bits are not checked
// here, and an index past the end gives null.
CZebConfigObjEntry* CZebConfigObjSection::FindEntryFromID(ULONG id) const {
  const ULONG index = id & 0xFFFF;
  return index < m_entries.size() ? m_entries[index].get() : nullptr;
}

int CZebConfigObjSection::ReadSection() {
  int read = 0;
  for (auto& entry : m_entries) read += entry->ReadEntry() ? 1 : 0;
  return read;
}

// Counts valid entries, including unchanged ones, because WriteEntry returns validity. An
// exception from the store ends the loop; entries written before it have lost their mark, later
// ones keep it.
int CZebConfigObjSection::WriteSection() {
  int written = 0;
  for (auto& entry : m_entries) written += entry->WriteEntry() ? 1 : 0;
  return written;
}

// Each entry is rebound to the new section, so the clone reads and writes the given store, which
// must outlive it. Pending write marks go along.
std::unique_ptr<CZebConfigObjSection> CZebConfigObjSection::Clone(CZebConfigMan& store) const {
  auto copy = std::make_unique<CZebConfigObjSection>(m_strName.c_str(), store);
  for (const auto& entry : m_entries) copy->m_entries.push_back(std::make_unique<CZebConfigObjEntry>(*entry, copy.get()));
  return copy;
}

// Stops at the first failure, and entries copied before it stay in the target. A section without
// entries returns S_OK without touching the target.
HRESULT CZebConfigObjSection::CopyToOtherObject(IZebCfgProfile* target) const {
  platform::Bstr name(m_strName);
  if (!name.Get()) return E_OUTOFMEMORY;
  for (const auto& entry : m_entries) {
    const HRESULT hr = entry->CopyToOtherObject(name.Get(), target);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
