// The structured-storage backing: a storage file is a compound file, every key a sub-storage and
// every entry a stream of its key's storage, with the value layouts of Win32Ext::CStorage: a long
// or flag in 4 bytes, a 64-bit number or double in 8 (little endian), a string as UTF-16LE with
// one 16-bit NUL, binary data as it is. Every element is opened share-exclusive, in direct mode.
//
// The handler's type 4 works on the file itself, type 2 on a temporary copy that goes back over
// the caller's file when the root is saved or released (unless it was opened read-only); a
// copy-back that fails keeps the temporary copy and leaves the caller's file as it was.
#pragma once

#include <string>

#include "components/utils/StorageBase.h"
#include "framework/base/storage/Win32ExtStorage.h"

namespace krvutils {

class CoStgStorage : public CStorageBaseT<CoStgStorage> {
 public:
  BEGIN_COM_MAP(CoStgStorage)
    KRV_STORAGE_BASE_ENTRIES()
  END_COM_MAP()

  // Opens the file (the temporary copy for type 2, whose caller's path is then callerPath).
  bool OpenRoot(const std::string& path, const std::string& callerPath, bool create, bool readOnly, bool temporary);
  // A root over a storage the caller holds: writable, without paths.
  void AttachRoot(IStorage* storage);

  void Detach() override;
  bool OpValid() override { return stg_.IsValid() != FALSE; }
  LONG OpType() override { return ZEBStorageStructTemp; }
  std::string OpFilePath() override;
  bool OpOpenChild(CoStgStorage* parent, const std::string& name, bool create, LONG readOnly) override;
  bool OpRemoveKey(const std::string& name) override { return Destroy(name); }
  bool OpExistEntry(const std::string& name) override;
  bool OpRemoveEntry(const std::string& name) override { return Destroy(name); }
  bool OpWriteLong(const std::string& name, LONG value, bool, LONG) override;
  bool OpReadLong(const std::string& name, LONG* value) override;
  bool OpWriteInt64(const std::string& name, LONGLONG value, bool, LONG) override;
  bool OpReadInt64(const std::string& name, LONGLONG* value) override;
  bool OpWriteDouble(const std::string& name, double value) override;
  bool OpReadDouble(const std::string& name, double* value) override;
  bool OpWriteString(const std::string& name, const std::string& value) override;
  bool OpReadString(const std::string& name, std::string* value) override { return ReadStreamText(name, 0, value); }
  bool OpReadStringExt(const std::string& name, LONG maxLength, std::string* value) override {
    return maxLength > 0 && ReadStreamText(name, maxLength, value);
  }
  bool OpWriteFlag(const std::string& name, bool flag) override { return OpWriteLong(name, flag ? 1 : 0, false, 0); }
  bool OpReadFlag(const std::string& name, LONG* flag) override { return OpReadLong(name, flag); }
  HRESULT OpCreateEnum(DIZEBStorageEnum** enumerator) override;
  bool OpWriteBinary(const std::string& name, LONG size, const BYTE* data) override;
  bool OpReadBinary(const std::string& name, LONG size, BYTE* buffer, LONG* count) override;
  // Sizes are not reported: callers pass the size they know.
  bool OpGetBinarySize(const std::string&, LONG*) override { return false; }
  bool OpGetSaveOnWrite() override { return true; }
  bool OpSetSaveOnWrite(bool) override { return true; }
  bool OpSave() override;
  HRESULT OpStgRename(const OLECHAR* oldName, const OLECHAR* newName) override;
  bool OpRename(const std::string& oldName, const std::string& newName) override;
  bool OpCopyFrom(DIZEBStorage* source) override;
  bool OpReadSectionList(const std::string& name, DIZEBSectionList** list) override;
  HRESULT OpCreateStream(const OLECHAR* name, DWORD mode, IStream** stream) override;
  HRESULT OpOpenStream(const OLECHAR* name, DWORD mode, IStream** stream) override;
  HRESULT OpCreateStorage(const OLECHAR* name, DWORD mode, IStorage** storage) override;
  HRESULT OpOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, IStorage** storage) override;
  HRESULT OpCopyTo(DWORD count, const IID* exclude, SNB names, IStorage* dest) override;
  HRESULT OpCommit(DWORD flags) override;
  HRESULT OpEnumElements(IEnumSTATSTG** items) override;
  HRESULT OpDestroyElement(const OLECHAR* name) override;
  HRESULT OpSetClass(REFCLSID clsid) override;
  HRESULT OpSetStateBits(DWORD bits, DWORD mask) override;
  HRESULT OpStat(STATSTG* stat, DWORD flags) override;
  void OpClose() override;

  IStorage* Storage() const { return stg_.GetInterface(); }

 private:
  bool Destroy(const std::string& name) { return stg_.DestroyElement(name.c_str()) != FALSE; }
  // The whole text (maxLength 0), or at most maxLength characters; an empty text is missing.
  bool ReadStreamText(const std::string& name, LONG maxLength, std::string* value);
  // Puts the temporary copy back over the caller's file (type 2 roots); false when that failed.
  bool CopyBack();

  Win32Ext::CStorage stg_;
  std::string openedPath_;  // the file that was opened (the temporary copy for type 2); root only
  bool temporary_ = false;
  std::string callerPath_;  // type 2 only
};

// Copies a file over another one: the copy is written beside the target and renamed over it, so
// the target is either replaced whole or left as it was.
bool CopyFileOver(const std::string& from, const std::string& to);

// Lists the elements of one storage in the order the storage gives them.
class CoStgStorageEnum : public CStorageEnumBase {
 public:
  BEGIN_COM_MAP(CoStgStorageEnum)
    KRV_STORAGE_ENUM_ENTRIES()
  END_COM_MAP()

  // False when the storage cannot enumerate.
  bool Init(CoStgStorage* node);
  HRESULT Reset() override;
  HRESULT GetNextElement(LONG* isKey, BSTR* name) override;

 private:
  platform::ComPtr<CoStgStorage> node_;
  platform::ComPtr<IEnumSTATSTG> elements_;
};

}  // namespace krvutils
