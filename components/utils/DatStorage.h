// The binary data-file backing: a read-only view of a "ZEBDAT01" file, read into memory once by
// the root node; every key node reads its records in place from the root's copy, which stays
// alive because each node holds its parent. Every change is refused.
#pragma once

#include <string>
#include <vector>

#include "components/utils/DatFileView.h"
#include "components/utils/StorageBase.h"

namespace krvutils {

class CoDatStorage : public CStorageBaseT<CoDatStorage> {
 public:
  BEGIN_COM_MAP(CoDatStorage)
    KRV_STORAGE_BASE_ENTRIES()
  END_COM_MAP()

  CoDatStorage() { readOnly_ = openedReadOnly_ = 1; }

  // Reads the file and checks its header and root key record.
  bool OpenRoot(const std::string& path);

  void Detach() override;
  bool OpValid() override { return hasKey_; }
  LONG OpType() override { return ZEBStorageDataFile; }
  bool OpOpenChild(CoDatStorage* parent, const std::string& name, bool create, LONG readOnly) override;
  bool OpExistEntry(const std::string& name) override;
  bool OpReadLong(const std::string& name, LONG* value) override;
  bool OpReadInt64(const std::string& name, LONGLONG* value) override;
  bool OpReadDouble(const std::string& name, double* value) override;
  bool OpReadString(const std::string& name, std::string* value) override;
  bool OpReadFlag(const std::string& name, LONG* flag) override { return OpReadLong(name, flag); }
  HRESULT OpCreateEnum(DIZEBStorageEnum** enumerator) override;
  bool OpIsFileWritable() override { return false; }
  bool OpReadBinary(const std::string& name, LONG size, BYTE* buffer, LONG* count) override;
  bool OpGetBinarySize(const std::string& name, LONG* size) override;
  bool OpGetSaveOnWrite() override { return false; }
  bool OpCanInnerXML() override { return false; }
  bool OpWriteInnerXML(const std::string&, const std::string&) override { return false; }
  bool OpReadInnerXML(const std::string&, std::string*) override { return false; }
  bool OpReadSectionList(const std::string& name, DIZEBSectionList** list) override;
  void OpClose() override { Detach(); }

  // For the enumerator: the file and this node's key record.
  const CDatFileView& View() const { return view_; }
  size_t KeyRecord() const { return key_; }

 private:
  bool Find(const std::string& name, DatEntry* entry) const { return hasKey_ && view_.Find(key_, name, entry); }

  // The file's bytes, on the root. A private copy rather than a mapping: a file rewritten and
  // shrunk while the storage is open would make reads of a mapping fault past its new end.
  std::vector<BYTE> bytes_;
  CDatFileView view_;  // the root's bytes
  size_t key_ = 0;
  bool hasKey_ = false;
};

// Lists the children of one key in the order of its offset table.
class CoDatStorageEnum : public CStorageEnumBase {
 public:
  BEGIN_COM_MAP(CoDatStorageEnum)
    KRV_STORAGE_ENUM_ENTRIES()
  END_COM_MAP()

  void Init(CoDatStorage* node) {
    node_ = node;
    name_ = node->KeyName();
  }
  HRESULT Reset() override;
  HRESULT GetNextElement(LONG* isKey, BSTR* name) override;

 private:
  platform::ComPtr<CoDatStorage> node_;
  size_t position_ = 0;
};

}  // namespace krvutils
