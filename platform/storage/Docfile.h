// Open storages and streams of a compound file, as plain C++ objects that return HRESULTs:
// the access and share modes, direct and transacted work, the advisory lock that keeps other
// processes out, and the rule that an element is open at most once. The IStorage and IStream
// objects are thin faces over these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Guid.h"
#include "platform/core/HResult.h"
#include "platform/storage/StorageTypes.h"

namespace platform::storage {

class Docfile;
class DocStream;

// What Stat and the element enumeration report about one element.
struct ElementInfo {
  std::u16string name;
  DWORD type = 0;  // STGTY_STORAGE or STGTY_STREAM
  uint64_t size = 0;
  uint64_t mtime = 0;  // FILETIME values as 64-bit counts
  uint64_t ctime = 0;
  uint64_t atime = 0;
  DWORD mode = 0;
  CLSID clsid{};
  DWORD stateBits = 0;
};

// The current time as a 64-bit FILETIME count.
uint64_t FileTimeNow();

// Something that holds an element open; destroying the element or reverting a transaction
// marks it reverted, after which every call on the holder gives STG_E_REVERTED.
struct OpenMark {
  bool reverted = false;
};

// An open storage: the root of a file or a storage below it.
class DocStorage {
 public:
  // Creates a compound file. A null path makes a temporary file that is deleted when the
  // last element is released. STGM_CREATE replaces an existing file; without it an existing
  // file gives STG_E_FILEALREADYEXISTS.
  static HRESULT CreateFile(const char* path, DWORD mode, std::shared_ptr<DocStorage>* out);
  // Opens an existing compound file.
  static HRESULT OpenFile(const char* path, DWORD mode, std::shared_ptr<DocStorage>* out);
  // Opens a compound file held in memory (tests and the fuzzer).
  static HRESULT OpenMemory(std::vector<uint8_t> bytes, DWORD mode, std::shared_ptr<DocStorage>* out);
  // S_OK when the file starts with the compound file signature, S_FALSE when not,
  // STG_E_FILENOTFOUND when it does not exist.
  static HRESULT IsStorageFile(const char* path);

  ~DocStorage();
  DocStorage(const DocStorage&) = delete;
  DocStorage& operator=(const DocStorage&) = delete;

  HRESULT CreateStream(std::u16string_view name, DWORD mode, std::shared_ptr<DocStream>* out);
  HRESULT OpenStream(std::u16string_view name, DWORD mode, std::shared_ptr<DocStream>* out);
  HRESULT CreateStorage(std::u16string_view name, DWORD mode, std::shared_ptr<DocStorage>* out);
  HRESULT OpenStorage(std::u16string_view name, DWORD mode, std::shared_ptr<DocStorage>* out);
  // Copies every element (except the excluded names at this level) into `dest`: streams of
  // the same name are replaced, storages of the same name are merged. The class and state
  // bits go along.
  HRESULT CopyTo(DocStorage& dest, const std::vector<std::u16string>& exclude);
  // Copies or moves one element into `dest` under `newName` (STGMOVE_COPY or STGMOVE_MOVE).
  HRESULT MoveElementTo(std::u16string_view name, DocStorage& dest, std::u16string_view newName, DWORD flags);
  HRESULT Commit(DWORD flags);
  HRESULT Revert();
  // The elements of this storage, in the order the format sorts them.
  HRESULT Elements(std::vector<ElementInfo>* out);
  HRESULT DestroyElement(std::u16string_view name);
  HRESULT RenameElement(std::u16string_view oldName, std::u16string_view newName);
  // Times of an element; an empty name means this storage itself. Null pointers keep a time.
  HRESULT SetElementTimes(std::u16string_view name, const uint64_t* ctime, const uint64_t* atime,
                          const uint64_t* mtime);
  HRESULT SetClass(const CLSID& clsid);
  HRESULT SetStateBits(DWORD bits, DWORD mask);
  HRESULT Stat(ElementInfo* out, DWORD flags);
  DWORD Mode() const { return mode_; }

 private:
  friend class Docfile;
  friend class DocStream;
  DocStorage(std::shared_ptr<Docfile> file, uint32_t id, DWORD mode, std::shared_ptr<OpenMark> mark);
  HRESULT Check(bool write) const;
  HRESULT OpenChild(std::u16string_view name, DWORD mode, bool create, bool stream, std::shared_ptr<DocStorage>* st,
                    std::shared_ptr<DocStream>* sm);

  std::shared_ptr<Docfile> file_;
  uint32_t id_;
  DWORD mode_;
  std::shared_ptr<OpenMark> mark_;
};

// An open stream with its own seek position. Clones share the element and have their own
// position.
class DocStream {
 public:
  ~DocStream();
  DocStream(const DocStream&) = delete;
  DocStream& operator=(const DocStream&) = delete;

  HRESULT Read(void* buffer, ULONG size, ULONG* read);
  HRESULT Write(const void* data, ULONG size, ULONG* written);
  HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition);
  HRESULT SetSize(uint64_t size);
  HRESULT Commit(DWORD flags);
  HRESULT Revert();
  HRESULT Stat(ElementInfo* out, DWORD flags);
  HRESULT Clone(std::shared_ptr<DocStream>* out);
  DWORD Mode() const { return mode_; }

 private:
  friend class DocStorage;
  DocStream(std::shared_ptr<Docfile> file, uint32_t id, DWORD mode, std::shared_ptr<OpenMark> mark);
  HRESULT Check(bool write, bool read) const;

  std::shared_ptr<Docfile> file_;
  uint32_t id_;
  DWORD mode_;
  std::shared_ptr<OpenMark> mark_;
  uint64_t position_ = 0;
};

}  // namespace platform::storage
