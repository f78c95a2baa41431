// The content of the configuration profile: sections, each a list of typed entries. An entry
// caches one value as a variant with its default (whose type is the entry's type), its write
// permissions and, for enumerations and paths, its value names and root path. Entries read and
// write themselves through the section's layered store: numbers as numbers, booleans as "ON" or
// "OFF", enumerations as the name of the value, texts as text and paths through the path forms.
// A value is written only when it changed; a value equal to its default is removed from the
// stores instead.
//
// An entry without a typed default keeps its type beside its value, under the companion key
// "<key>__T__" (the decimal variant type), so that a later profile reads it with that type.
//
// Sections and entries have no lock: the profile object uses them under its own. Variant copies
// that fail raise platform::ComException; the store raises CZEBException.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/base/config/ZebConfigMan.h"
#include "platform/com/Variant.h"

class CZebConfigObjSection;

class CZebConfigObjEntry {
 public:
  CZebConfigObjEntry(const char* key, CZebConfigObjSection* section);
  // A whole copy (permissions, path state and root path included) that belongs to section.
  CZebConfigObjEntry(const CZebConfigObjEntry& other, CZebConfigObjSection* section);
  CZebConfigObjEntry(const CZebConfigObjEntry&) = delete;
  virtual ~CZebConfigObjEntry() = default;
  // Copies the value, the default, the key, the names and the valid and changed states; the
  // permissions, section, path state and root path stay.
  CZebConfigObjEntry& operator=(const CZebConfigObjEntry& other);

  const char* GetKey() const { return m_strKey.c_str(); }
  // The key, trimmed and in upper case, equals the prepared key.
  int IsEntry(const char* preparedKey) const;
  // A copy of the value; the read state (1 when the value was read or written).
  int GetEntry(VARIANT* value) const;
  // Takes the value when it differs from the current one (in type or by the comparison of its
  // type); the entry must then be written, and it holds a value.
  void SetEntry(const VARIANT* value);
  // The default as a view (not to be cleared).
  const VARIANT& GetDefEntry() const { return m_default; }
  // The default becomes a copy of value; an entry not read yet reads itself when the store is
  // initialised.
  void SetDefEntry(const VARIANT* value);
  // The same for a path entry.
  void SetDefPathEntry(const VARIANT* value);
  void SetDefRootPath(const OLECHAR* path);
  // A new string of the root path.
  BSTR GetDefRootPath() const;
  const std::string& GetRootPath() const { return m_strRootPath; }
  int IsPathEntry() const { return m_bPathEntry; }
  void SetReadOnlyFlag(int flag) { m_bReadOnly = flag; }
  int GetReadOnlyFlag() const { return m_bReadOnly; }

  // ---- permissions ----
  void SetWriteProtectToWspState(int p) { m_bAllowWsp = !p; }
  void SetWriteProtectToTargetCfgState(int p) { m_bAllowCfg = !p; }
  void SetWriteProtectToZEBIniState(int p) { m_bAllowIni = !p; }
  int GetWriteProtectToWspState() const { return !m_bAllowWsp; }
  int GetWriteProtectToTargetCfgState() const { return !m_bAllowCfg; }
  int GetWriteProtectToZEBIniState() const { return !m_bAllowIni; }
  void SetWriteToWspOnlyState(int v) { SetOnly(m_bAllowWsp, v); }
  void SetWriteToTargetCfgOnlyState(int v) { SetOnly(m_bAllowCfg, v); }
  void SetWriteToZEBIniOnlyState(int v) { SetOnly(m_bAllowIni, v); }
  int GetWriteToWspOnlyState() const { return IsOnly(m_bAllowWsp); }
  int GetWriteToTargetCfgOnlyState() const { return IsOnly(m_bAllowCfg); }
  int GetWriteToZEBIniOnlyState() const { return IsOnly(m_bAllowIni); }

  // 1 when the entry is valid and holds a read value.
  int ReadEntry();
  // Writes a changed value (or removes one equal to its default); the entry's validity.
  int WriteEntry();
  // The value (or the default) as text, into text.
  const char* PrintEntry(std::string& text, int ofDefault) const;
  // Declares the entry in another profile under sectionName and gives it the value, the names
  // and the root path.
  HRESULT CopyToOtherObject(const OLECHAR* sectionName, IZebCfgProfile* target) const;
  // The value names of an enumeration (null names skipped); 1, 0 when memory runs out.
  int SetEnumArray(ULONG count, const BSTR* names);
  const std::vector<std::string>& GetEnumNames() const { return m_enumNames; }

  static const char* const m_szFormat[3];
  static const char* const m_szOnOff[2];
  static const char* const m_szYesNo[2];
  static const char* const m_szFmtKeyType;

  // White space removed at both ends, upper case.
  static void TrimmProfileString(std::string& text);

 protected:
  int ReadBooleanOnOff(int defaultValue);
  int ReadBooleanYesNo(int defaultValue);
  int ReadBooleanYesNoOnOff(int defaultValue);
  void WriteBooleanOnOff(int value) { WriteString(m_szOnOff[value ? 1 : 0]); }
  void WriteBooleanYesNo(int value) { WriteString(m_szYesNo[value ? 1 : 0]); }
  unsigned ReadEnumExpr(unsigned defaultIndex);
  void WriteEnumExpr(unsigned index);
  // The name at index; null when there is none.
  const char* PrintEnumExpr(unsigned index) const;

 private:
  CZebConfigMan& Store() const;
  const char* SectionName() const;
  int IsKeySectionValid() const { return m_pSection && !m_strKey.empty(); }
  int ReadString(const char* defaultValue, std::string& text);
  int WriteString(const char* text);
  const char* GetTypeEntryName();
  static int CheckBooleanExpr(std::string& text, const char* const names[2], int& result, int defaultValue);
  int CheckNameEnumExpr(const char* text) const;
  void SetOnly(int& allow, int v) {
    m_bAllowWsp = m_bAllowCfg = m_bAllowIni = !v;
    allow = v;
  }
  int IsOnly(int allow) const { return allow && m_bAllowWsp + m_bAllowCfg + m_bAllowIni == 1 ? 1 : 0; }
  static void Copy(VARIANT& to, const VARIANT& from);

  int m_bValid = 0;
  int m_bMustBeWritten = 0;
  int m_bReadOnly = 0;
  int m_bAllowWsp = 1;
  int m_bAllowCfg = 1;
  int m_bAllowIni = 1;
  int m_bReadState = 0;
  std::string m_strKey;
  std::string m_strTypeKey;
  CZebConfigObjSection* m_pSection;
  platform::Variant m_value;
  platform::Variant m_default;
  std::vector<std::string> m_enumNames;
  int m_bPathEntry = 0;
  std::string m_strRootPath;
};

class CZebConfigObjSection {
 public:
  // A null name leaves the name empty.
  CZebConfigObjSection(const char* name, CZebConfigMan& store);
  CZebConfigObjSection(const CZebConfigObjSection&) = delete;
  CZebConfigObjSection& operator=(const CZebConfigObjSection&) = delete;
  virtual ~CZebConfigObjSection() = default;

  const char* GetSectionName() const { return m_strName.c_str(); }
  BSTR GetSectionNameBSTR() const;
  // The name, trimmed and in upper case, equals the prepared name.
  int IsSection(const char* preparedName) const;
  // The first entry that accepts the key (trimmed and upper-cased here); -1 when none.
  int FindEntryIndex(const char* key) const;
  CZebConfigObjEntry* FindEntry(const char* key) const;
  // The existing entry's index, else a new entry's; -1 when memory runs out.
  int CreateEntry(const char* key);
  // The entry of the lower 16 bits of the id; null beyond the list.
  CZebConfigObjEntry* FindEntryFromID(ULONG id) const;
  int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
  CZebConfigObjEntry* GetEntryAt(int index) const { return m_entries[static_cast<size_t>(index)].get(); }
  // The number of entries that read (wrote) successfully.
  int ReadSection();
  int WriteSection();
  // Copies every entry into the target; the first failure ends the copy.
  HRESULT CopyToOtherObject(IZebCfgProfile* target) const;
  CZebConfigMan& Store() const { return *m_pStore; }
  // A copy of the section and its entries over another store.
  std::unique_ptr<CZebConfigObjSection> Clone(CZebConfigMan& store) const;

 private:
  CZebConfigMan* m_pStore;
  std::string m_strName;
  std::vector<std::unique_ptr<CZebConfigObjEntry>> m_entries;
};
