// The ini-file backing: every key is a section named by the dotted path of key names from the
// root (the root's entries live in [Main]), every entry a key=value line of it, and a text entry
// a whole section of its own. Every read and write goes to the file at once; Save answers S_FALSE
// when one of the writes since the file was opened failed (a full disk), so the file is not whole.
#pragma once

#include <string>
#include <vector>

#include "components/utils/StorageBase.h"

namespace krvutils {

class CoIniStorage : public CStorageBaseT<CoIniStorage> {
 public:
  BEGIN_COM_MAP(CoIniStorage)
    KRV_STORAGE_BASE_ENTRIES()
  END_COM_MAP()

  // Opens the root over the file; without create the file must exist.
  bool OpenRoot(const std::string& path, bool create, bool readOnly);

  void Detach() override;
  bool OpValid() override;
  std::string OpDottedName() override { return section_; }
  LONG OpType() override { return ZEBStorageIni; }
  bool OpOpenChild(CoIniStorage* parent, const std::string& name, bool create, LONG readOnly) override;
  bool OpRemoveKey(const std::string& name) override;
  bool OpExistEntry(const std::string& name) override;
  bool OpRemoveEntry(const std::string& name) override;
  bool OpWriteLong(const std::string& name, LONG value, bool hex, LONG digits) override;
  bool OpReadLong(const std::string& name, LONG* value) override;
  bool OpWriteInt64(const std::string& name, LONGLONG value, bool hex, LONG digits) override;
  bool OpReadInt64(const std::string& name, LONGLONG* value) override;
  bool OpWriteDouble(const std::string& name, double value) override;
  bool OpReadDouble(const std::string& name, double* value) override;
  bool OpWriteString(const std::string& name, const std::string& value) override;
  bool OpReadString(const std::string& name, std::string* value) override;
  bool OpReadStringExt(const std::string& name, LONG maxLength, std::string* value) override;
  bool OpWriteFlag(const std::string& name, bool flag) override;
  bool OpReadFlag(const std::string& name, LONG* flag) override;
  bool OpWriteText(const std::string& name, const std::string& text) override;
  bool OpReadText(const std::string& name, std::string* text) override;
  bool OpRemoveText(const std::string& name) override { return OpRemoveKey(name); }
  bool OpRename(const std::string& oldName, const std::string& newName) override;
  HRESULT OpCreateEnum(DIZEBStorageEnum** enumerator) override;
  bool OpIsFileWritable() override;
  bool OpGetSaveOnWrite() override { return true; }
  bool OpSetSaveOnWrite(bool) override { return true; }
  bool OpSave() override;
  bool OpCanBinary() override { return false; }
  bool OpCanInnerXML() override { return false; }
  bool OpWriteInnerXML(const std::string&, const std::string&) override { return false; }
  bool OpReadInnerXML(const std::string&, std::string*) override { return false; }

 private:
  // The section of this key's entries ("Main" for the root) and of a child key or text entry.
  std::string EntrySection() const { return section_.empty() ? "Main" : section_; }
  std::string ChildSection(const std::string& name) const {
    return section_.empty() ? name : section_ + "." + name;
  }
  // The value of an entry, at most size - 1 bytes long.
  std::string Value(const std::string& name, size_t size);
  bool Put(const std::string& name, const std::string& value);
  bool SectionExists(const std::string& section);

  std::string section_;  // empty on the root
  bool detached_ = false;
  // On the root: the failed writes to the file this process had made before it was opened.
  unsigned failuresAtOpen_ = 0;
};

// The entry names of one section as they were when the enumerator was made; keys are not listed.
class CoIniStorageEnum : public CStorageEnumBase {
 public:
  BEGIN_COM_MAP(CoIniStorageEnum)
    KRV_STORAGE_ENUM_ENTRIES()
  END_COM_MAP()

  void Init(std::string name, std::vector<std::string> entries) {
    name_ = std::move(name);
    entries_ = std::move(entries);
  }

  HRESULT Reset() override;
  HRESULT GetNextKey(BSTR* name) override;
  HRESULT CanEnumKeys(LONG* can) override;
  HRESULT GetNextElement(LONG* isKey, BSTR* name) override;

 private:
  std::vector<std::string> entries_;
  size_t position_ = 0;
};

}  // namespace krvutils
