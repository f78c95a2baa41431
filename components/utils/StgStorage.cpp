/*
 * Keeps a tree of keys and entries in a compound file. The root opens the file or takes over a
 * given storage, and each child opens its sub-storage through its parent's. Entry calls go to the
 * CStorage wrapper, while the stream and storage calls go straight to its IStorage. The paths live
 * in the root alone and decide whether OpSave and OpClose put a working copy back over the
 * caller's file through CopyFileOver. The enumerator at the end walks the elements of one node.
 */
#include "components/utils/StgStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "components/utils/SectionListObject.h"
#include "framework/base/system/Log.h"

namespace krvutils {

namespace {

// write may take only part of the data: if 40000 of 65536 bytes go out, the loop goes on with the
// remaining 25536. An interrupted call is repeated, and a result of 0 counts as failure so that
// the loop cannot spin.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool CopyFileOver(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat target {};
  const bool exists = ::stat(to.c_str(), &target) == 0;
  // The temporary file lies in the target's directory because rename replaces a file in one step
  // only within one file system. mkstemp writes the real name into temp, which the later rename
  // and unlink use. A target that did not exist gets mkstemp's owner-only rights.
  std::string temp = to + ".XXXXXX";
  const int out = ::mkstemp(temp.data());
  if (out < 0) {
    ::close(in);
    return false;
  }
  // The copy keeps the access rights of the file it replaces.
  if (exists) ::fchmod(out, target.st_mode & 07777);
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  // The calls stand before "&& ok" so that they run after an earlier failure too; otherwise the
  // descriptor would stay open. Syncing before the rename keeps a crash from leaving the target's
  // name on incomplete data.
  ok = ::fsync(out) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  // Only a complete copy replaces the file.
  if (!ok || ::rename(temp.c_str(), to.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool CoStgStorage::OpenRoot(const std::string& path, const std::string& callerPath, bool create, bool readOnly,
                            bool temporary) {
  // readOnly_ may change while the root is open; openedReadOnly_ keeps the mode of the opening,
  // which CopyBack goes by.
  readOnly_ = openedReadOnly_ = readOnly ? 1 : 0;
  // Create does not empty an existing storage: it is opened with its content, and CreateNew is
  // tried only when that fails for a reason other than a lock or sharing conflict. Create together
  // with readOnly is refused.
  if (create) {
    if (readOnly) return false;
    // A file another open holds is not replaced.
    if (!stg_.OpenExisting(path.c_str(), nullptr, FALSE) &&
        (stg_.GetLastError() == STG_E_LOCKVIOLATION || stg_.GetLastError() == STG_E_SHAREVIOLATION ||
         !stg_.CreateNew(path.c_str(), nullptr, FALSE))) {
      return false;
    }
  } else if (!stg_.OpenExisting(path.c_str(), nullptr, readOnly)) {
    return false;
  }
  // Set only after a successful open. A new root that failed to open has no path, so OpClose
  // neither copies anything back nor deletes a file.
  openedPath_ = path;
  temporary_ = temporary;
  callerPath_ = callerPath;
  name_.clear();
  return true;
}

// Both paths stay empty, so OpSave and OpClose do no file copying for such a root.
void CoStgStorage::AttachRoot(IStorage* storage) { stg_.Open(storage); }

void CoStgStorage::Detach() {
  stg_.Close();
  name_.clear();
}

// Children pass the question up to the root. A root working on a temporary copy names the caller's
// file, not the copy.
std::string CoStgStorage::OpFilePath() {
  if (Parent()) return Parent()->OpFilePath();
  return callerPath_.empty() ? openedPath_ : callerPath_;
}

// The parent must be open, since its storage is what the child is opened from. The child is named
// and attached only after that worked.
bool CoStgStorage::OpOpenChild(CoStgStorage* parent, const std::string& name, bool create, LONG readOnly) {
  if (!parent->stg_.IsValid()) return false;
  readOnly_ = readOnly;
  const char* key = name.c_str();
  if (create) {
    // An existing key is opened with its content, and a new one is made only when that fails. A
    // read-only child cannot be created.
    if (readOnly || !(stg_.OpenExisting(key, parent->Storage(), FALSE) || stg_.CreateNew(key, parent->Storage(), TRUE))) {
      return false;
    }
  } else if (!stg_.OpenExisting(key, parent->Storage(), readOnly)) {
    return false;
  }
  name_ = name;
  AttachToParent(parent, name, readOnly);
  return true;
}

bool CoStgStorage::OpExistEntry(const std::string& name) { return stg_.ExistStream(name.c_str()) != FALSE; }

// The two unnamed arguments have no effect here. Flags come through this method too, as 1 or 0.
bool CoStgStorage::OpWriteLong(const std::string& name, LONG value, bool, LONG) {
  return stg_.WriteLong(name.c_str(), value) != FALSE;
}

bool CoStgStorage::OpReadLong(const std::string& name, LONG* value) {
  return stg_.ReadLong(name.c_str(), *value) != FALSE;
}

bool CoStgStorage::OpWriteInt64(const std::string& name, LONGLONG value, bool, LONG) {
  return stg_.WriteInt64(name.c_str(), value) != FALSE;
}

bool CoStgStorage::OpReadInt64(const std::string& name, LONGLONG* value) {
  return stg_.ReadInt64(name.c_str(), *value) != FALSE;
}

bool CoStgStorage::OpWriteDouble(const std::string& name, double value) {
  return stg_.WriteDouble(name.c_str(), value) != FALSE;
}

bool CoStgStorage::OpReadDouble(const std::string& name, double* value) {
  return stg_.ReadDouble(name.c_str(), *value) != FALSE;
}

bool CoStgStorage::OpWriteString(const std::string& name, const std::string& value) {
  return stg_.WriteString(name.c_str(), value.c_str()) != FALSE;
}

bool CoStgStorage::ReadStreamText(const std::string& name, LONG maxLength, std::string* value) {
  return stg_.ReadString(name.c_str(), *value, static_cast<ULONG>(maxLength)) && !value->empty();
}

// S_FALSE means that the node cannot be enumerated. QueryInterface gives the caller a reference of
// its own, so the object outlives the local pointer.
HRESULT CoStgStorage::OpCreateEnum(DIZEBStorageEnum** enumerator) {
  platform::ComPtr<CoStgStorageEnum> e;
  if (FAILED(platform::CreateInstance(&e))) return E_OUTOFMEMORY;
  if (!e->Init(this)) return S_FALSE;
  return e->QueryInterface(platform::IidOf<DIZEBStorageEnum>(), reinterpret_cast<void**>(enumerator));
}

bool CoStgStorage::OpWriteBinary(const std::string& name, LONG size, const BYTE* data) {
  return stg_.WriteBinary(name.c_str(), static_cast<ULONG>(size), data) != FALSE;
}

// A partial read fails but still reports its size: 60 bytes for a size of 100 set count to 60 and
// return false. When the read fails with no bytes, count is left untouched.
bool CoStgStorage::OpReadBinary(const std::string& name, LONG size, BYTE* buffer, LONG* count) {
  ULONG read = 0;
  if (!stg_.ReadBinary(name.c_str(), static_cast<ULONG>(size), buffer, read) && read == 0) return false;
  *count = static_cast<LONG>(read);
  return read == static_cast<ULONG>(size);
}

// True also means that there was nothing to put back, as for a root without a caller's path or one
// opened read-only.
bool CoStgStorage::CopyBack() {
  // A root opened writable puts its copy back also when it was switched to read-only later, so
  // that changes made before the switch are not lost.
  if (callerPath_.empty() || openedPath_.empty() || openedReadOnly_) return true;
  return CopyFileOver(openedPath_, callerPath_);
}

bool CoStgStorage::OpSave() {
  // Direct mode writes through; a type 2 root also puts its copy back over the caller's file.
  if (!Parent() && !callerPath_.empty()) {
    // The commit has to come first, because CopyBack reads the file by its path and would miss
    // whatever the storage still holds. If either step fails, the modified mark stays, so the save
    // can be repeated.
    if (!stg_.Commit() || !CopyBack()) return false;
  }
  OpSetModified(false);
  return true;
}

HRESULT CoStgStorage::OpStgRename(const OLECHAR* oldName, const OLECHAR* newName) {
  return Storage()->RenameElement(oldName, newName);
}

bool CoStgStorage::OpRename(const std::string& oldName, const std::string& newName) {
  return stg_.RenameElement(oldName.c_str(), newName.c_str()) != FALSE;
}

// The source must offer IStorage, otherwise the copy is refused. CopyTo merges: elements found
// only in this node stay, and streams of the same name are replaced.
bool CoStgStorage::OpCopyFrom(DIZEBStorage* source) {
  platform::ComPtr<IStorage> from;
  if (FAILED(source->QueryInterface(IID_PPV_ARGS(&from)))) return false;
  return from->CopyTo(0, nullptr, nullptr, Storage()) == S_OK;
}

bool CoStgStorage::OpReadSectionList(const std::string& name, DIZEBSectionList** list) {
  // The list is kept in a key of the name, or in this node itself for an empty name.
  platform::ComPtr<DIZEBStorage> key;
  if (!name.empty() && OpenKey(platform::Bstr(name).Get(), 0, &key) != S_OK) return false;
  platform::ComPtr<IStorage> storage;
  platform::ComPtr<CoSectionList> sections;
  // key is null just when the name is empty, and then the list is read from this node. The list
  // goes to the caller only after ReadStg returned S_OK.
  if (FAILED((key ? key.Get() : static_cast<DIZEBStorage*>(this))->QueryInterface(IID_PPV_ARGS(&storage))) ||
      FAILED(CreateSectionList(&sections)) || sections->ReadStg(storage) != S_OK) {
    return false;
  }
  return SUCCEEDED(sections->QueryInterface(IID_PPV_ARGS(list)));
}

// This and the following calls up to OpStat need an open node, as they use its IStorage directly.
// They return its HRESULT unchanged and fill in the reserved arguments themselves.
HRESULT CoStgStorage::OpCreateStream(const OLECHAR* name, DWORD mode, IStream** stream) {
  return Storage()->CreateStream(name, mode, 0, 0, stream);
}
HRESULT CoStgStorage::OpOpenStream(const OLECHAR* name, DWORD mode, IStream** stream) {
  return Storage()->OpenStream(name, nullptr, mode, 0, stream);
}
HRESULT CoStgStorage::OpCreateStorage(const OLECHAR* name, DWORD mode, IStorage** storage) {
  return Storage()->CreateStorage(name, mode, 0, 0, storage);
}
HRESULT CoStgStorage::OpOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                                    IStorage** storage) {
  return Storage()->OpenStorage(name, priority, mode, exclude, 0, storage);
}
HRESULT CoStgStorage::OpCopyTo(DWORD count, const IID* exclude, SNB names, IStorage* dest) {
  return Storage()->CopyTo(count, exclude, names, dest);
}
HRESULT CoStgStorage::OpCommit(DWORD flags) { return Storage()->Commit(flags); }
HRESULT CoStgStorage::OpEnumElements(IEnumSTATSTG** items) { return Storage()->EnumElements(0, nullptr, 0, items); }
HRESULT CoStgStorage::OpDestroyElement(const OLECHAR* name) { return Storage()->DestroyElement(name); }
HRESULT CoStgStorage::OpSetClass(REFCLSID clsid) { return Storage()->SetClass(clsid); }
HRESULT CoStgStorage::OpSetStateBits(DWORD bits, DWORD mask) { return Storage()->SetStateBits(bits, mask); }
HRESULT CoStgStorage::OpStat(STATSTG* stat, DWORD flags) { return Storage()->Stat(stat, flags); }

void CoStgStorage::OpClose() {
  const bool root = !Parent();
  Detach();  // on the root this writes the tables and closes the file
  // Only a root with a path of its own goes on; children and roots over a caller's storage are
  // finished once detached.
  if (!root || openedPath_.empty()) return;
  if (!CopyBack()) {
    // Nothing is lost: the changes stay in the temporary copy, and the caller's file is untouched.
    LogSrc(LOGLEVEL_ERROR, "KRV.StorageHandler", "Cannot write %s back; the changes are kept in %s",
           callerPath_.c_str(), openedPath_.c_str());
    return;
  }
  // Reached only when the copy went back or none was due, so deleting it loses no changes that
  // were to be kept. A temporary copy opened read-only is deleted here as well.
  if (temporary_ && ::unlink(openedPath_.c_str()) != 0) {
    ::chmod(openedPath_.c_str(), 0600);
    ::unlink(openedPath_.c_str());
  }
}

// The enumerator holds a reference to the node for as long as it lives. After a false result
// elements_ is empty, and Reset and GetNextElement answer E_FAIL.
bool CoStgStorageEnum::Init(CoStgStorage* node) {
  if (!node->Storage() || FAILED(node->Storage()->EnumElements(0, nullptr, 0, &elements_))) return false;
  node_ = node;
  name_ = node->KeyName();
  return true;
}

HRESULT CoStgStorageEnum::Reset() {
  auto lock = LockObject();
  return elements_ ? elements_->Reset() : E_FAIL;
}

// S_FALSE marks the end of the list. Both outputs are written only on success, so after S_FALSE or
// an error they hold what the caller put there.
HRESULT CoStgStorageEnum::GetNextElement(LONG* isKey, BSTR* name) {
  if (!isKey || !name) return E_POINTER;
  auto lock = LockObject();
  if (!elements_) return E_FAIL;
  STATSTG stat{};
  ULONG fetched = 0;
  const HRESULT hr = elements_->Next(1, &stat, &fetched);
  if (hr != S_OK || fetched != 1) return FAILED(hr) ? hr : S_FALSE;
  BSTR text = SysAllocString(stat.pwcsName);
  // The storage hands over the name in task memory that the receiver must free. Freeing it before
  // the null check covers the out-of-memory return too.
  CoTaskMemFree(stat.pwcsName);
  if (!text) return E_OUTOFMEMORY;
  *isKey = stat.type == STGTY_STORAGE ? 1 : 0;
  *name = text;
  return S_OK;
}

}  // namespace krvutils
