#include "components/utils/StgStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/base/Log.h"

namespace krvutils {

namespace {

constexpr DWORD kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

std::u16string Wide(const std::string& name) { return platform::Utf8ToUtf16(name); }

void PutLe(BYTE* out, ULONGLONG value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

ULONGLONG GetLe(const BYTE* in, int bytes) {
  ULONGLONG value = 0;
  for (int i = 0; i < bytes; ++i) value |= ULONGLONG{in[i]} << (8 * i);
  return value;
}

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
  readOnly_ = openedReadOnly_ = readOnly ? 1 : 0;
  const std::u16string file = Wide(path);
  HRESULT hr;
  if (create) {
    if (readOnly) return false;
    hr = StgOpenStorage(file.c_str(), nullptr, kReadWrite, nullptr, 0, &stg_);
    // A file another open holds is not replaced.
    if (FAILED(hr) && hr != STG_E_LOCKVIOLATION && hr != STG_E_SHAREVIOLATION) {
      hr = StgCreateDocfile(file.c_str(), kReadWrite | STGM_CREATE, 0, &stg_);
    }
  } else {
    hr = StgOpenStorage(file.c_str(), nullptr, readOnly ? kRead : kReadWrite, nullptr, 0, &stg_);
  }
  if (FAILED(hr)) {
    stg_.Reset();
    return false;
  }
  openedPath_ = path;
  temporary_ = temporary;
  callerPath_ = callerPath;
  name_.clear();
  return true;
}

void CoStgStorage::AttachRoot(IStorage* storage) { stg_ = storage; }

void CoStgStorage::Detach() {
  stg_.Reset();
  name_.clear();
}

std::string CoStgStorage::OpDottedName() {
  const std::string parent = Parent() ? Parent()->OpDottedName() : std::string();
  return parent.empty() ? name_ : parent + "." + name_;
}

std::string CoStgStorage::OpFilePath() {
  if (Parent()) return Parent()->OpFilePath();
  return callerPath_.empty() ? openedPath_ : callerPath_;
}

bool CoStgStorage::OpOpenChild(CoStgStorage* parent, const std::string& name, bool create, LONG readOnly) {
  if (!parent->stg_) return false;
  readOnly_ = readOnly;
  const std::u16string key = Wide(name);
  HRESULT hr;
  if (create) {
    if (readOnly) return false;
    hr = parent->stg_->OpenStorage(key.c_str(), nullptr, kReadWrite, nullptr, 0, &stg_);
    if (FAILED(hr)) hr = parent->stg_->CreateStorage(key.c_str(), kReadWrite, 0, 0, &stg_);
  } else {
    hr = parent->stg_->OpenStorage(key.c_str(), nullptr, readOnly ? kRead : kReadWrite, nullptr, 0, &stg_);
  }
  if (FAILED(hr)) {
    stg_.Reset();
    return false;
  }
  name_ = name;
  AttachToParent(parent, name, readOnly);
  return true;
}

bool CoStgStorage::Destroy(const std::string& name) { return SUCCEEDED(stg_->DestroyElement(Wide(name).c_str())); }

bool CoStgStorage::OpenForReading(const std::string& name, IStream** stream) {
  return SUCCEEDED(stg_->OpenStream(Wide(name).c_str(), nullptr, kRead, 0, stream));
}

bool CoStgStorage::OpExistEntry(const std::string& name) {
  platform::ComPtr<IStream> stream;
  return OpenForReading(name, &stream);
}

bool CoStgStorage::WriteStream(const std::string& name, const void* data, ULONG size) {
  platform::ComPtr<IStream> stream;
  if (FAILED(stg_->CreateStream(Wide(name).c_str(), kReadWrite | STGM_CREATE, 0, 0, &stream))) return false;
  ULONG written = 0;
  return SUCCEEDED(stream->Write(data, size, &written)) && written == size;
}

bool CoStgStorage::ReadExactly(const std::string& name, void* data, ULONG size) {
  platform::ComPtr<IStream> stream;
  ULONG read = 0;
  return OpenForReading(name, &stream) && SUCCEEDED(stream->Read(data, size, &read)) && read == size;
}

bool CoStgStorage::OpWriteLong(const std::string& name, LONG value, bool, LONG) {
  BYTE bytes[4];
  PutLe(bytes, static_cast<DWORD>(value), 4);
  return WriteStream(name, bytes, 4);
}

bool CoStgStorage::OpReadLong(const std::string& name, LONG* value) {
  BYTE bytes[4];
  if (!ReadExactly(name, bytes, 4)) return false;
  *value = static_cast<LONG>(GetLe(bytes, 4));
  return true;
}

bool CoStgStorage::OpWriteInt64(const std::string& name, LONGLONG value, bool, LONG) {
  BYTE bytes[8];
  PutLe(bytes, static_cast<ULONGLONG>(value), 8);
  return WriteStream(name, bytes, 8);
}

bool CoStgStorage::OpReadInt64(const std::string& name, LONGLONG* value) {
  BYTE bytes[8];
  if (!ReadExactly(name, bytes, 8)) return false;
  *value = static_cast<LONGLONG>(GetLe(bytes, 8));
  return true;
}

bool CoStgStorage::OpWriteDouble(const std::string& name, double value) {
  ULONGLONG bits;
  std::memcpy(&bits, &value, 8);
  BYTE bytes[8];
  PutLe(bytes, bits, 8);
  return WriteStream(name, bytes, 8);
}

bool CoStgStorage::OpReadDouble(const std::string& name, double* value) {
  BYTE bytes[8];
  if (!ReadExactly(name, bytes, 8)) return false;
  const ULONGLONG bits = GetLe(bytes, 8);
  std::memcpy(value, &bits, 8);
  return true;
}

bool CoStgStorage::OpWriteString(const std::string& name, const std::string& value) {
  const std::u16string text = Wide(value);
  std::vector<BYTE> bytes(2 * (text.size() + 1), 0);
  for (size_t i = 0; i < text.size(); ++i) PutLe(&bytes[2 * i], text[i], 2);
  return WriteStream(name, bytes.data(), static_cast<ULONG>(bytes.size()));
}

bool CoStgStorage::ReadStreamText(const std::string& name, LONG maxLength, std::string* value) {
  platform::ComPtr<IStream> stream;
  STATSTG stat{};
  if (!OpenForReading(name, &stream) || FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  ULONGLONG size = stat.cbSize.QuadPart;
  if (maxLength >= 0 && size > 2 * ULONGLONG(maxLength)) size = 2 * ULONGLONG(maxLength);
  if (size > 0x7FFFFFFF) return false;
  std::vector<BYTE> bytes(static_cast<size_t>(size));
  ULONG read = 0;
  if (!bytes.empty() && FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read))) return false;
  std::u16string text;
  for (ULONG i = 0; i + 1 < read; i += 2) {
    const char16_t c = static_cast<char16_t>(GetLe(&bytes[i], 2));
    if (c == 0) break;  // the terminator
    text += c;
  }
  *value = platform::Utf16ToUtf8(text);
  return !value->empty();  // an empty text counts as missing
}

HRESULT CoStgStorage::OpCreateEnum(DIZEBStorageEnum** enumerator) {
  platform::ComPtr<CoStgStorageEnum> e;
  if (FAILED(platform::CreateInstance(&e))) return E_OUTOFMEMORY;
  if (!e->Init(this)) return S_FALSE;
  return e->QueryInterface(platform::IidOf<DIZEBStorageEnum>(), reinterpret_cast<void**>(enumerator));
}

bool CoStgStorage::OpWriteBinary(const std::string& name, LONG size, const BYTE* data) {
  return WriteStream(name, data, static_cast<ULONG>(size));
}

bool CoStgStorage::OpReadBinary(const std::string& name, LONG size, BYTE* buffer, LONG* count) {
  platform::ComPtr<IStream> stream;
  if (!OpenForReading(name, &stream)) return false;
  ULONG read = 0;
  if (size > 0 && FAILED(stream->Read(buffer, static_cast<ULONG>(size), &read))) return false;
  *count = static_cast<LONG>(read);
  return read == static_cast<ULONG>(size);
}

bool CoStgStorage::CopyBack() {
  // A root opened writable puts its copy back also when it was switched to read-only later, so
  // that changes made before the switch are not lost.
  if (callerPath_.empty() || openedPath_.empty() || openedReadOnly_) return true;
  return CopyFileOver(openedPath_, callerPath_);
}

bool CoStgStorage::OpSave() {
  // Direct mode writes through; a type 2 root also puts its copy back over the caller's file.
  if (!Parent() && !callerPath_.empty()) {
    if (FAILED(stg_->Commit(STGC_DEFAULT)) || !CopyBack()) return false;
  }
  OpSetModified(false);
  return true;
}

HRESULT CoStgStorage::OpStgRename(const OLECHAR* oldName, const OLECHAR* newName) {
  return stg_->RenameElement(oldName, newName);
}

bool CoStgStorage::OpRename(const std::string& oldName, const std::string& newName) {
  return SUCCEEDED(stg_->RenameElement(Wide(oldName).c_str(), Wide(newName).c_str()));
}

bool CoStgStorage::OpCopyFrom(DIZEBStorage* source) {
  platform::ComPtr<IStorage> from;
  if (FAILED(source->QueryInterface(IID_PPV_ARGS(&from)))) return false;
  return from->CopyTo(0, nullptr, nullptr, stg_.Get()) == S_OK;
}

bool CoStgStorage::OpReadSectionList(const std::string&, DIZEBSectionList**) { return false; }

HRESULT CoStgStorage::OpCreateStream(const OLECHAR* name, DWORD mode, IStream** stream) {
  return stg_->CreateStream(name, mode, 0, 0, stream);
}
HRESULT CoStgStorage::OpOpenStream(const OLECHAR* name, DWORD mode, IStream** stream) {
  return stg_->OpenStream(name, nullptr, mode, 0, stream);
}
HRESULT CoStgStorage::OpCreateStorage(const OLECHAR* name, DWORD mode, IStorage** storage) {
  return stg_->CreateStorage(name, mode, 0, 0, storage);
}
HRESULT CoStgStorage::OpOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                                    IStorage** storage) {
  return stg_->OpenStorage(name, priority, mode, exclude, 0, storage);
}
HRESULT CoStgStorage::OpCopyTo(DWORD count, const IID* exclude, SNB names, IStorage* dest) {
  return stg_->CopyTo(count, exclude, names, dest);
}
HRESULT CoStgStorage::OpCommit(DWORD flags) { return stg_->Commit(flags); }
HRESULT CoStgStorage::OpEnumElements(IEnumSTATSTG** items) { return stg_->EnumElements(0, nullptr, 0, items); }
HRESULT CoStgStorage::OpDestroyElement(const OLECHAR* name) { return stg_->DestroyElement(name); }
HRESULT CoStgStorage::OpSetClass(REFCLSID clsid) { return stg_->SetClass(clsid); }
HRESULT CoStgStorage::OpSetStateBits(DWORD bits, DWORD mask) { return stg_->SetStateBits(bits, mask); }
HRESULT CoStgStorage::OpStat(STATSTG* stat, DWORD flags) { return stg_->Stat(stat, flags); }

void CoStgStorage::OpClose() {
  const bool root = !Parent();
  Detach();  // on the root this writes the tables and closes the file
  if (!root || openedPath_.empty()) return;
  if (!CopyBack()) {
    // Nothing is lost: the changes stay in the temporary copy, and the caller's file is untouched.
    LogSrc(LOGLEVEL_ERROR, "KRV.StorageHandler", "Cannot write %s back; the changes are kept in %s",
           callerPath_.c_str(), openedPath_.c_str());
    return;
  }
  if (temporary_ && ::unlink(openedPath_.c_str()) != 0) {
    ::chmod(openedPath_.c_str(), 0600);
    ::unlink(openedPath_.c_str());
  }
}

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

HRESULT CoStgStorageEnum::GetNextElement(LONG* isKey, BSTR* name) {
  if (!isKey || !name) return E_POINTER;
  auto lock = LockObject();
  if (!elements_) return E_FAIL;
  STATSTG stat{};
  ULONG fetched = 0;
  const HRESULT hr = elements_->Next(1, &stat, &fetched);
  if (hr != S_OK || fetched != 1) return FAILED(hr) ? hr : S_FALSE;
  BSTR text = SysAllocString(stat.pwcsName);
  CoTaskMemFree(stat.pwcsName);
  if (!text) return E_OUTOFMEMORY;
  *isKey = stat.type == STGTY_STORAGE ? 1 : 0;
  *name = text;
  return S_OK;
}

}  // namespace krvutils
