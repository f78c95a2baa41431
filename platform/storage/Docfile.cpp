/*
 * Implements storages and streams as handles on one shared open-file object, which owns the
 * engine, its backing, the file lock and a table of open elements. A call on a handle takes the
 * file's mutex, checks that the handle has not been reverted and has the needed access, then works
 * through the engine by element id. Changes set a shared dirty flag. In direct mode they are
 * flushed when a handle is committed or released; in transacted mode they stay in a memory copy
 * until the root commits. Handles share ownership of the file, so it closes after the last one
 * goes.
 */
#include "platform/storage/Docfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "platform/storage/Backing.h"
#include "platform/storage/CompoundFile.h"

namespace platform::storage {

// Reads the wall clock, so two stamps can run backwards if the system time is set in between.
uint64_t FileTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return platform::FileTimeTicks(ts);
}

namespace {

// The low two bits hold one value, not two flags: read is 0, write is 1, read-write is 2. That is
// why access is compared and not tested bit by bit.
DWORD Access(DWORD mode) { return mode & 0x3u; }
// The share mode is likewise one value, kept in bits 4 to 6.
DWORD Share(DWORD mode) { return mode & 0x70u; }
bool CanWrite(DWORD mode) { return Access(mode) == STGM_WRITE || Access(mode) == STGM_READWRITE; }
bool CanRead(DWORD mode) { return Access(mode) != STGM_WRITE; }

// Rejects modes that the other helpers could not interpret. Mode 0x12 splits into access 2 and
// share 0x10, read-write and exclusive, and passes; 0x50 has a share value outside the four known
// ones and fails. A share value of 0 is accepted here, though OpenChild still refuses it for
// streams.
HRESULT CheckFlags(DWORD mode) {
  if (Access(mode) == 3 || (mode & 0xCu)) return STG_E_INVALIDFLAG;
  DWORD share = Share(mode);
  if (share != 0 && share != STGM_SHARE_DENY_NONE && share != STGM_SHARE_DENY_READ &&
      share != STGM_SHARE_DENY_WRITE && share != STGM_SHARE_EXCLUSIVE)
    return STG_E_INVALIDFLAG;
  if (mode & STGM_CONVERT) return STG_E_INVALIDFLAG;  // conversion of flat files is not offered
  return S_OK;
}

// Names of elements: 1 to 31 UTF-16 units, none of the separators the platform reserves.
HRESULT CheckName(std::u16string_view name) {
  if (name.empty() || name.size() > CompoundFile::kMaxNameChars) return STG_E_INVALIDNAME;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return STG_E_INVALIDNAME;
  return S_OK;
}

// Folds the errno of a failed open, temporary file creation or lock into a storage error. Codes
// without a case of their own come out as access denied.
HRESULT FromOpenErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return STG_E_FILENOTFOUND;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case EACCES:
    case EPERM:
    case EISDIR: return STG_E_ACCESSDENIED;
    case EROFS: return STG_E_DISKISWRITEPROTECTED;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENOSPC: return STG_E_MEDIUMFULL;
    case ENAMETOOLONG: return STG_E_INVALIDNAME;
    default: return STG_E_ACCESSDENIED;
  }
}

}  // namespace

// One open compound file: the engine, what it works on, the lock and the open elements.
class Docfile {
 public:
  // The engine works on a backing, so it is flushed and dropped before the shadow and the file.
  // Transacted changes that were not committed vanish with the shadow. The engine pointer is null
  // when creating or opening failed part way, hence the test. The path is unlinked last, after the
  // descriptor is closed.
  ~Docfile() {
    if (cf && writable && !transacted) cf->Flush();
    cf.reset();
    shadow.reset();
    file.reset();  // closes the descriptor and with it the lock
    if (!deletePath.empty()) ::unlink(deletePath.c_str());
  }

  // The backing the engine works on: the working copy in transacted mode, else the file.
  Backing* Work() { return shadow ? static_cast<Backing*>(shadow.get()) : file.get(); }

  // A released handle leaves its entry in the table, so an entry alone does not mean open: the
  // weak pointer must still have an owner.
  bool IsOpen(uint32_t id) const {
    auto it = open.find(id);
    return it != open.end() && !it->second.expired();
  }
  // Registers a new holder of the element. The table keeps only a weak pointer, so the element
  // counts as open just as long as a handle owns the mark. An older entry for the same id is
  // replaced, so callers test IsOpen first where a second open must be refused.
  std::shared_ptr<OpenMark> Mark(uint32_t id) {
    auto mark = std::make_shared<OpenMark>();
    open[id] = mark;
    return mark;
  }
  // Flags the mark that the handles share, so their next Check fails, then forgets the entry. The
  // handles keep the mark alive themselves, so the flag outlasts the erase.
  void RevertOpen(uint32_t id) {
    auto it = open.find(id);
    if (it == open.end()) return;
    if (auto m = it->second.lock()) m->reverted = true;
    open.erase(it);
  }
  // In direct mode, changes reach the file when a handle that made them lets go.
  HRESULT FlushIfDirect() {
    // Transacted changes must wait for CommitRoot, and a clean file needs no second flush from the
    // next handle that closes.
    if (!dirty || transacted || !writable) return S_OK;
    dirty = false;
    return cf->Flush();
  }

  // The engine is flushed first so that its pending state is in the backing. In direct mode that
  // backing is the file itself; in transacted mode it is the shadow, whose changed blocks are then
  // copied to the file.
  HRESULT CommitRoot(DWORD flags) {
    if (!writable) return S_OK;
    HRESULT hr = cf->Flush();
    if (FAILED(hr)) return hr;
    dirty = false;
    if (transacted) {
      // Only the blocks that changed since the last commit are written, in runs.
      std::vector<size_t> blocks = shadow->TakeDirtyBlocks();
      const uint64_t total = shadow->Size();
      std::vector<uint8_t> buf;
      for (size_t i = 0; i < blocks.size();) {
        size_t j = i + 1;
        while (j < blocks.size() && blocks[j] == blocks[j - 1] + 1) ++j;
        uint64_t off = static_cast<uint64_t>(blocks[i]) * MemoryBacking::kBlock;
        // Dirty blocks 2, 3 and 7 make two runs: from 2 to 4 times kBlock, then from 7 to 8 times
        // kBlock. The end is cut at the shadow's size, since the last block may be only partly
        // used.
        uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(blocks[j - 1] + 1) * MemoryBacking::kBlock, total);
        // A run that lies wholly past the current end has nothing to write.
        if (off < end) {
          buf.resize(static_cast<size_t>(end - off));
          size_t got = 0;
          hr = shadow->ReadAt(off, buf.data(), buf.size(), &got);
          if (SUCCEEDED(hr)) hr = file->WriteAt(off, buf.data(), got);
          if (FAILED(hr)) return hr;
        }
        i = j;
      }
      // Block writes cannot shorten the file, so its length is matched separately once the data is
      // in place.
      if (file->Size() != shadow->Size()) {
        hr = file->SetSize(shadow->Size());
        if (FAILED(hr)) return hr;
      }
    }
    // Unless the caller settles for the disk cache, the commit also syncs the file before it
    // returns. This applies to direct mode too.
    if (!(flags & STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE)) return file->Sync();
    return S_OK;
  }

  // Throws away the working copy and everything open below the root.
  HRESULT RevertRoot() {
    // Direct mode keeps no earlier state to go back to, so the call succeeds and changes nothing.
    if (!transacted || !writable) return S_OK;
    std::vector<uint8_t> bytes(static_cast<size_t>(file->Size()));
    size_t got = 0;
    HRESULT hr = file->ReadAt(0, bytes.data(), bytes.size(), &got);
    if (FAILED(hr)) return hr;
    // The new copy and its engine are built completely before any member changes, so a read or
    // open error returns with the current session as it was.
    auto fresh = std::make_unique<MemoryBacking>(bytes);
    std::unique_ptr<CompoundFile> engine;
    hr = CompoundFile::Open(fresh.get(), true, &engine);
    if (FAILED(hr)) return hr;
    // Handles below the root hold ids from the engine about to be dropped, so they are marked
    // reverted. The root handle stays usable, because its id is the same constant in the new
    // engine.
    for (auto& [id, weak] : open) {
      if (id == CompoundFile::kRootId) continue;
      if (auto m = weak.lock()) m->reverted = true;
    }
    std::erase_if(open, [](const auto& kv) { return kv.first != CompoundFile::kRootId; });
    // The engine is replaced before the shadow: the old engine refers to the old shadow and must
    // be gone before that is freed.
    cf = std::move(engine);
    shadow = std::move(fresh);
    dirty = false;
    return S_OK;
  }

  // Guards the members below. The handle methods lock it before they call in; the methods of this
  // class do not lock it themselves.
  std::mutex mu;
  std::unique_ptr<Backing> file;
  // Null in direct mode, which is how Work() picks the backing.
  std::unique_ptr<MemoryBacking> shadow;
  std::unique_ptr<CompoundFile> cf;
  bool writable = false;
  bool transacted = false;
  // Set by handle methods after they change the engine, cleared by a flush, a root commit or a
  // root revert.
  bool dirty = false;
  // Kept for Stat on the root; stays empty for a file opened from memory.
  std::u16string path;
  // When not empty, the file to unlink once it has been closed.
  std::string deletePath;
  // Open elements by id, the root included. Entries may have expired.
  std::unordered_map<uint32_t, std::weak_ptr<OpenMark>> open;
};

namespace {

// Copies the data of stream `from` of `src` into stream `to` of `dst`.
HRESULT CopyStreamData(CompoundFile& src, uint32_t from, CompoundFile& dst, uint32_t to) {
  // Data moves in pieces of 65536 bytes, so memory use does not grow with the stream. With full
  // reads, 150000 bytes go as 65536, 65536 and 18928, at offsets 0, 65536 and 131072.
  std::vector<uint8_t> buf(1 << 16);
  uint64_t size = src.At(from).size;
  // Emptying the target first drops any old contents beyond the new length.
  HRESULT hr = dst.Resize(to, 0);
  for (uint64_t off = 0; SUCCEEDED(hr) && off < size;) {
    size_t got = 0;
    hr = src.Read(from, off, buf.data(), buf.size(), &got);
    if (FAILED(hr)) break;
    // No data before the recorded size is reached means the stream's size and contents disagree.
    // Stopping here also keeps the loop from running forever.
    if (got == 0) return STG_E_DOCFILECORRUPT;
    hr = dst.Write(to, off, buf.data(), got);
    off += got;
  }
  return hr;
}

// Removes `id` from `file` unless it (or something below it) is open.
HRESULT RemoveIfClosed(Docfile& file, uint32_t id) {
  // The element and its descendants are tested before anything is removed, so a refusal leaves the
  // tree untouched.
  if (file.IsOpen(id)) return STG_E_ACCESSDENIED;
  for (uint32_t d : file.cf->Descendants(id))
    if (file.IsOpen(d)) return STG_E_ACCESSDENIED;
  return file.cf->Remove(id);
}

// Copies one stream's data, class and state bits into a new element of `dst`.
HRESULT CopyStream(Docfile& sf, uint32_t srcId, Docfile& df, uint32_t id) {
  df.cf->SetClass(id, sf.cf->At(srcId).clsid);
  df.cf->SetStateBits(id, sf.cf->At(srcId).stateBits, 0xFFFFFFFFu);
  return CopyStreamData(*sf.cf, srcId, *df.cf, id);
}

// Copies element `srcId` of `sf` into storage `dstParent` of `df` under `name`: a stream
// replaces an element of that name, a storage merges into a storage of that name. Nesting is
// walked with a work list, so deep trees cannot exhaust the stack.
HRESULT CopyElement(Docfile& sf, uint32_t srcId, Docfile& df, uint32_t dstParent, std::u16string_view name,
                    const std::vector<std::u16string>* exclude) {
  struct Step {
    uint32_t src;      // the source element
    uint32_t parent;   // the destination storage to put it in
    std::u16string name;
  };
  // Errors return at once and nothing is rolled back, so elements copied before the failure stay
  // in the destination.
  std::vector<Step> todo;
  // The top storage itself (name empty) copies its children straight into dstParent.
  todo.push_back({srcId, dstParent, std::u16string(name)});
  bool top = true;
  while (!todo.empty()) {
    Step step = std::move(todo.back());
    todo.pop_back();
    CompoundFile& dst = *df.cf;
    bool isStorage = sf.cf->IsStorage(step.src);
    uint32_t target = step.parent;
    // An empty name comes from CopyTo: no element is added, and the class, state bits and children
    // land on the destination storage itself.
    if (!step.name.empty()) {
      uint32_t existing;
      bool merge = false;
      if (SUCCEEDED(dst.Find(step.parent, step.name, &existing))) {
        // Only a storage meeting a storage merges. For any other pairing the existing element has
        // to go first, which fails while it or something below it is open.
        if (isStorage && dst.IsStorage(existing)) {
          merge = true;
          target = existing;
        } else {
          HRESULT hr = RemoveIfClosed(df, existing);
          if (FAILED(hr)) return hr;
        }
      }
      if (!merge) {
        HRESULT hr = dst.Add(step.parent, step.name, isStorage ? kTypeStorage : kTypeStream, FileTimeNow(), &target);
        if (FAILED(hr)) return hr;
      }
      if (!isStorage) {
        HRESULT hr = CopyStream(sf, step.src, df, target);
        if (FAILED(hr)) return hr;
        continue;
      }
    }
    dst.SetClass(target, sf.cf->At(step.src).clsid);
    dst.SetStateBits(target, sf.cf->At(step.src).stateBits, 0xFFFFFFFFu);
    const auto& kids = sf.cf->At(step.src).children;
    // Children are pushed in reverse because the list is taken from the back, so they are copied
    // in the source's order. Only the work list changes in this loop, so the reference to the
    // children holds.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      const std::u16string& kid = sf.cf->At(*it).name;
      // Exclusion applies to the first level only: the same name deeper in the tree is still
      // copied.
      if (top && exclude &&
          std::any_of(exclude->begin(), exclude->end(),
                      [&](const std::u16string& x) { return CompareElementNames(x, kid) == 0; }))
        continue;
      todo.push_back({*it, target, kid});
    }
    top = false;
  }
  return S_OK;
}

// Climbs the parent links from id and counts id itself as within. With B inside A, asking for B
// within A finds A on the second step; asking for A within B runs out of parents and gives false.
bool IsWithin(const CompoundFile& cf, uint32_t id, uint32_t ancestor) {
  for (uint32_t x = id; x != CompoundFile::kNoStream; x = cf.At(x).parent)
    if (x == ancestor) return true;
  return false;
}

// Locks one or two files in a fixed order.
class DualLock {
 public:
  // Locking by address gives two threads that copy between the same files in opposite directions
  // the same order, so neither can wait for the other while holding a lock. When both are one file
  // the mutex is taken once, since it is not recursive.
  DualLock(Docfile& a, Docfile& b) {
    if (&a == &b) {
      first_ = std::unique_lock(a.mu);
    } else if (&a < &b) {
      first_ = std::unique_lock(a.mu);
      second_ = std::unique_lock(b.mu);
    } else {
      first_ = std::unique_lock(b.mu);
      second_ = std::unique_lock(a.mu);
    }
  }

 private:
  // The second lock stays empty when source and destination are one file.
  std::unique_lock<std::mutex> first_, second_;
};

// Opens the file descriptor and takes the advisory lock that matches the mode: writers and
// exclusive readers lock exclusively, other readers share. A conflict with another open of
// the file (in this process or another) gives STG_E_LOCKVIOLATION.
HRESULT OpenLocked(const char* path, int flags, DWORD mode, int* fd) {
  *fd = ::open(path, flags | O_CLOEXEC, 0666);
  if (*fd < 0) return FromOpenErrno(errno);
  // Writers lock exclusively whatever share mode they ask for. A reader with STGM_SHARE_DENY_WRITE
  // takes the shared lock, so several such readers can coexist while a writer is turned away.
  bool exclusive = CanWrite(mode) || Share(mode) == STGM_SHARE_EXCLUSIVE || Share(mode) == STGM_SHARE_DENY_READ;
  // LOCK_NB makes a conflict fail at once instead of waiting for the other holder.
  if (::flock(*fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(*fd);
    *fd = -1;
    return err == EWOULDBLOCK ? STG_E_LOCKVIOLATION : FromOpenErrno(err);
  }
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Roots

DocStorage::DocStorage(std::shared_ptr<Docfile> file, uint32_t id, DWORD mode, std::shared_ptr<OpenMark> mark)
    : file_(std::move(file)), id_(id), mode_(mode), mark_(std::move(mark)) {}

// The guard ends with the body, before the file_ member lets go of its reference, so the mutex is
// not destroyed while locked even when this is the last handle. The result of the flush is dropped
// here; a caller that needs it must call Commit first.
DocStorage::~DocStorage() {
  std::lock_guard lock(file_->mu);
  file_->FlushIfDirect();
}


HRESULT DocStorage::CreateFile(const char* path, DWORD mode, std::shared_ptr<DocStorage>* out) {
  if (!out) return STG_E_INVALIDPOINTER;
  out->reset();
  HRESULT hr = CheckFlags(mode);
  if (FAILED(hr)) return hr;
  // Creating writes a fresh structure, so a read-only mode makes no sense here.
  if (!CanWrite(mode)) return STG_E_INVALIDFLAG;
  auto df = std::make_shared<Docfile>();
  std::string name;
  int fd = -1;
  if (path == nullptr) {
    const char* tmp = std::getenv("TMPDIR");
    name = std::string(tmp && *tmp ? tmp : "/tmp") + "/krvstgXXXXXX";
    // mkstemp fills in the X characters in place, so name holds the real path afterwards and
    // serves for the unlink.
    fd = ::mkstemp(name.data());
    if (fd < 0) return FromOpenErrno(errno);
    ::flock(fd, LOCK_EX | LOCK_NB);
    df->deletePath = name;
  } else {
    name = path;
    // O_EXCL lets the system test for an existing file and create the new one in a single step, so
    // two creators cannot both succeed. With STGM_CREATE the flag is left out and an existing file
    // is opened.
    hr = OpenLocked(path, O_RDWR | O_CREAT | ((mode & STGM_CREATE) ? 0 : O_EXCL), mode, &fd);
    if (FAILED(hr)) return hr;
    // Set only after the open and the lock have succeeded, so a refused call does not delete a
    // file that someone else holds.
    if (mode & STGM_DELETEONRELEASE) df->deletePath = name;
  }
  df->file = std::make_unique<FileBacking>(fd);
  df->writable = true;
  df->transacted = (mode & STGM_TRANSACTED) != 0;
  df->path = Utf8ToUtf16(name);
  // Must come before the engine is created, because Work() falls back to the file while there is
  // no shadow.
  if (df->transacted) df->shadow = std::make_unique<MemoryBacking>();
  hr = CompoundFile::Create(df->Work(), &df->cf);
  // A transacted file still starts life on disk as a valid empty compound file.
  if (SUCCEEDED(hr) && df->transacted) hr = df->CommitRoot(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE);
  if (FAILED(hr)) return hr;
  // Taken before df is moved into the handle on the next line.
  auto mark = df->Mark(CompoundFile::kRootId);
  out->reset(new DocStorage(std::move(df), CompoundFile::kRootId, mode, std::move(mark)));
  return S_OK;
}

HRESULT DocStorage::OpenFile(const char* path, DWORD mode, std::shared_ptr<DocStorage>* out) {
  if (!out) return STG_E_INVALIDPOINTER;
  out->reset();
  if (!path) return STG_E_INVALIDNAME;
  HRESULT hr = CheckFlags(mode);
  if (FAILED(hr)) return hr;
  if (mode & STGM_CREATE) return STG_E_INVALIDFLAG;
  int fd = -1;
  hr = OpenLocked(path, CanWrite(mode) ? O_RDWR : O_RDONLY, mode, &fd);
  if (FAILED(hr)) return hr;
  auto df = std::make_shared<Docfile>();
  df->file = std::make_unique<FileBacking>(fd);
  df->writable = CanWrite(mode);
  // A read-only open has nothing to commit, so it skips the working copy and reads the file
  // directly.
  df->transacted = (mode & STGM_TRANSACTED) != 0 && df->writable;
  df->path = Utf8ToUtf16(path);
  if (mode & STGM_DELETEONRELEASE) df->deletePath = path;
  if (df->transacted) {
    // The buffer is as large as the file, so running out of memory is turned into an HRESULT
    // instead of leaving as an exception.
    try {
      std::vector<uint8_t> bytes(static_cast<size_t>(df->file->Size()));
      size_t got = 0;
      hr = df->file->ReadAt(0, bytes.data(), bytes.size(), &got);
      if (FAILED(hr)) return hr;
      // Keeps only the bytes that were really read, should the file be shorter than its reported
      // size.
      bytes.resize(got);
      df->shadow = std::make_unique<MemoryBacking>(bytes);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
  }
  hr = CompoundFile::Open(df->Work(), df->writable, &df->cf);
  if (FAILED(hr)) return hr;
  auto mark = df->Mark(CompoundFile::kRootId);
  out->reset(new DocStorage(std::move(df), CompoundFile::kRootId, mode, std::move(mark)));
  return S_OK;
}

// There is no path, lock or shadow here: STGM_TRANSACTED is accepted, but the work is direct on
// the memory copy.
HRESULT DocStorage::OpenMemory(std::vector<uint8_t> bytes, DWORD mode, std::shared_ptr<DocStorage>* out) {
  if (!out) return STG_E_INVALIDPOINTER;
  out->reset();
  HRESULT hr = CheckFlags(mode);
  if (FAILED(hr)) return hr;
  auto df = std::make_shared<Docfile>();
  df->file = std::make_unique<MemoryBacking>(bytes);
  df->writable = CanWrite(mode);
  hr = CompoundFile::Open(df->Work(), df->writable, &df->cf);
  if (FAILED(hr)) return hr;
  auto mark = df->Mark(CompoundFile::kRootId);
  out->reset(new DocStorage(std::move(df), CompoundFile::kRootId, mode, std::move(mark)));
  return S_OK;
}

// Looks at the first eight bytes only and takes no lock, so S_OK does not promise that OpenFile
// will succeed.
HRESULT DocStorage::IsStorageFile(const char* path) {
  if (!path) return STG_E_INVALIDNAME;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FromOpenErrno(errno);
  uint8_t sig[8] = {};
  ssize_t n = ::pread(fd, sig, sizeof sig, 0);
  ::close(fd);
  static const uint8_t kSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // A file shorter than eight bytes fails the length test: five bytes give n = 5 and so S_FALSE.
  return n == 8 && std::memcmp(sig, kSig, 8) == 0 ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------------------------------------
// Storage members

HRESULT DocStorage::Check(bool write) const {
  // Call with the file's mutex held. The mark is tested before the id, so a reverted handle is
  // turned away without asking the engine about an id it may no longer know.
  if (mark_->reverted || !file_->cf->Valid(id_)) return STG_E_REVERTED;
  if (write && !CanWrite(mode_)) return STG_E_ACCESSDENIED;
  return S_OK;
}

// Shared path for creating and opening both kinds of child. The stream flag decides which of st
// and sm is filled; the other may be null. The name and mode are checked before the lock, as they
// need no shared state.
HRESULT DocStorage::OpenChild(std::u16string_view name, DWORD mode, bool create, bool stream,
                              std::shared_ptr<DocStorage>* st, std::shared_ptr<DocStream>* sm) {
  HRESULT hr = CheckFlags(mode);
  if (FAILED(hr)) return hr;
  hr = CheckName(name);
  if (FAILED(hr)) return hr;
  // Elements below a root are always opened share-exclusive, as the platform demands.
  if (stream && Share(mode) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  if (!create && (mode & STGM_CREATE)) return STG_E_INVALIDFLAG;
  std::lock_guard lock(file_->mu);
  hr = Check(create);
  if (FAILED(hr)) return hr;
  // Check looks only at a handle's own mode, so a read-only storage must not hand out writable
  // children.
  if (CanWrite(mode) && !CanWrite(mode_)) return STG_E_ACCESSDENIED;
  CompoundFile& cf = *file_->cf;
  uint32_t id;
  bool exists = SUCCEEDED(cf.Find(id_, name, &id));
  if (create) {
    if (exists) {
      // Replacing needs STGM_CREATE, and the old element must be closed, along with anything below
      // it.
      if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      hr = RemoveIfClosed(*file_, id);
      if (FAILED(hr)) return hr;
    }
    hr = cf.Add(id_, name, stream ? kTypeStream : kTypeStorage, FileTimeNow(), &id);
    if (FAILED(hr)) return hr;
    file_->dirty = true;
  } else {
    // An element of the wrong kind is reported as not found. Asking for a stream where a storage
    // lies compares true with true and ends here.
    if (!exists || cf.IsStorage(id) == stream) return STG_E_FILENOTFOUND;
    if (file_->IsOpen(id)) return STG_E_ACCESSDENIED;
  }
  // Made under the same lock as the IsOpen test, so two threads cannot both open the element.
  auto mark = file_->Mark(id);
  if (stream) {
    sm->reset(new DocStream(file_, id, mode, std::move(mark)));
  } else {
    st->reset(new DocStorage(file_, id, mode, std::move(mark)));
  }
  return S_OK;
}

HRESULT DocStorage::CreateStream(std::u16string_view name, DWORD mode, std::shared_ptr<DocStream>* out) {
  if (!out) return STG_E_INVALIDPOINTER;
  out->reset();
  // The two flags are create, then stream.
  return OpenChild(name, mode, true, true, nullptr, out);
}

HRESULT DocStorage::OpenStream(std::u16string_view name, DWORD mode, std::shared_ptr<DocStream>* out) {
  if (!out) return STG_E_INVALIDPOINTER;
  out->reset();
  return OpenChild(name, mode, false, true, nullptr, out);
}

HRESULT DocStorage::CreateStorage(std::u16string_view name, DWORD mode, std::shared_ptr<DocStorage>* out) {
  if (!out) return STG_E_INVALIDPOINTER;
  out->reset();
  return OpenChild(name, mode, true, false, out, nullptr);
}

HRESULT DocStorage::OpenStorage(std::u16string_view name, DWORD mode, std::shared_ptr<DocStorage>* out) {
  if (!out) return STG_E_INVALIDPOINTER;
  out->reset();
  return OpenChild(name, mode, false, false, out, nullptr);
}

HRESULT DocStorage::CopyTo(DocStorage& dest, const std::vector<std::u16string>& exclude) {
  DualLock lock(*file_, *dest.file_);
  HRESULT hr = Check(false);
  if (SUCCEEDED(hr)) hr = dest.Check(true);
  if (FAILED(hr)) return hr;
  // A storage cannot be copied into itself or below itself.
  if (file_ == dest.file_ && IsWithin(*file_->cf, dest.id_, id_)) return STG_E_ACCESSDENIED;
  try {
    // The empty name makes this storage's contents go straight into dest instead of into a new
    // child.
    hr = CopyElement(*file_, id_, *dest.file_, dest.id_, u"", &exclude);
  } catch (const std::bad_alloc&) {
    hr = STG_E_INSUFFICIENTMEMORY;
  }
  // Set even after an error, since some elements may already have been copied and still need a
  // flush.
  dest.file_->dirty = true;
  return hr;
}

HRESULT DocStorage::MoveElementTo(std::u16string_view name, DocStorage& dest, std::u16string_view newName,
                                  DWORD flags) {
  if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
  HRESULT hr = CheckName(name);
  if (SUCCEEDED(hr)) hr = CheckName(newName);
  if (FAILED(hr)) return hr;
  DualLock lock(*file_, *dest.file_);
  // A move also removes the source element, so it needs write access on this side; a copy does
  // not.
  hr = Check(flags == STGMOVE_MOVE);
  if (SUCCEEDED(hr)) hr = dest.Check(true);
  if (FAILED(hr)) return hr;
  uint32_t id;
  hr = file_->cf->Find(id_, name, &id);
  if (FAILED(hr)) return hr;
  // Otherwise the copy would keep finding its own output among the children still to be copied.
  if (file_ == dest.file_ && IsWithin(*file_->cf, dest.id_, id)) return STG_E_ACCESSDENIED;
  if (flags == STGMOVE_MOVE && file_->IsOpen(id)) return STG_E_ACCESSDENIED;
  try {
    hr = CopyElement(*file_, id, *dest.file_, dest.id_, newName, nullptr);
  } catch (const std::bad_alloc&) {
    hr = STG_E_INSUFFICIENTMEMORY;
  }
  dest.file_->dirty = true;
  // The source is removed only after a complete copy, so a failed copy returns before the removal.
  if (FAILED(hr)) return hr;
  if (flags == STGMOVE_MOVE) {
    hr = RemoveIfClosed(*file_, id);
    file_->dirty = true;
  }
  return hr;
}

HRESULT DocStorage::Commit(DWORD flags) {
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(false);
  if (FAILED(hr)) return hr;
  // A read-only handle has nothing to commit, which counts as success.
  if (!CanWrite(mode_)) return S_OK;
  // A storage below the root commits into the root's transaction; the root writes the file.
  if (id_ != CompoundFile::kRootId) {
    if (file_->transacted) return S_OK;
    return file_->FlushIfDirect();
  }
  return file_->CommitRoot(flags);
}

HRESULT DocStorage::Revert() {
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(false);
  if (FAILED(hr)) return hr;
  // Storages below the root have no transaction of their own, so this succeeds without undoing
  // anything.
  if (id_ != CompoundFile::kRootId) return S_OK;
  return file_->RevertRoot();
}

HRESULT DocStorage::Elements(std::vector<ElementInfo>* out) {
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(false);
  if (FAILED(hr)) return hr;
  const CompoundFile& cf = *file_->cf;
  // The list is cleared only after the check, so a reverted handle leaves the caller's data alone.
  // The entries are copies and stay usable after the lock is released.
  out->clear();
  for (uint32_t c : cf.At(id_).children) {
    const auto& e = cf.At(c);
    ElementInfo info;
    info.name = e.name;
    info.type = cf.IsStorage(c) ? STGTY_STORAGE : STGTY_STREAM;
    info.size = cf.IsStorage(c) ? 0 : e.size;
    info.ctime = e.ctime;
    info.mtime = e.mtime;
    info.clsid = e.clsid;
    info.stateBits = e.stateBits;
    out->push_back(std::move(info));
  }
  return S_OK;
}

// Unlike replacing or moving, open handles do not block this call; they are cut off instead.
HRESULT DocStorage::DestroyElement(std::u16string_view name) {
  HRESULT hr = CheckName(name);
  if (FAILED(hr)) return hr;
  std::lock_guard lock(file_->mu);
  hr = Check(true);
  if (FAILED(hr)) return hr;
  uint32_t id;
  hr = file_->cf->Find(id_, name, &id);
  if (FAILED(hr)) return hr;
  // Whatever is open at or below the element is reverted with it.
  for (uint32_t d : file_->cf->Descendants(id)) file_->RevertOpen(d);
  // Handles are reverted before the removal because the list of descendants can only be read while
  // the element is still in the tree.
  file_->RevertOpen(id);
  hr = file_->cf->Remove(id);
  file_->dirty = true;
  return hr;
}

HRESULT DocStorage::RenameElement(std::u16string_view oldName, std::u16string_view newName) {
  HRESULT hr = CheckName(oldName);
  if (SUCCEEDED(hr)) hr = CheckName(newName);
  if (FAILED(hr)) return hr;
  std::lock_guard lock(file_->mu);
  hr = Check(true);
  if (FAILED(hr)) return hr;
  uint32_t id;
  hr = file_->cf->Find(id_, oldName, &id);
  if (FAILED(hr)) return hr;
  // The test covers the element itself, not what is open below it.
  if (file_->IsOpen(id)) return STG_E_ACCESSDENIED;
  hr = file_->cf->Rename(id, newName);
  file_->dirty = true;
  return hr;
}

// The access time is accepted but ignored, hence the unnamed parameter.
HRESULT DocStorage::SetElementTimes(std::u16string_view name, const uint64_t* ctime, const uint64_t*,
                                    const uint64_t* mtime) {
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(true);
  if (FAILED(hr)) return hr;
  uint32_t id = id_;
  if (!name.empty()) {
    hr = file_->cf->Find(id_, name, &id);
    if (FAILED(hr)) return hr;
  }
  file_->cf->SetTimes(id, ctime, mtime);
  file_->dirty = true;
  return S_OK;
}

HRESULT DocStorage::SetClass(const CLSID& clsid) {
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(true);
  if (FAILED(hr)) return hr;
  file_->cf->SetClass(id_, clsid);
  file_->dirty = true;
  return S_OK;
}

HRESULT DocStorage::SetStateBits(DWORD bits, DWORD mask) {
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(true);
  if (FAILED(hr)) return hr;
  file_->cf->SetStateBits(id_, bits, mask);
  file_->dirty = true;
  return S_OK;
}

HRESULT DocStorage::Stat(ElementInfo* out, DWORD flags) {
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(false);
  if (FAILED(hr)) return hr;
  const auto& e = file_->cf->At(id_);
  *out = ElementInfo{};
  // The root reports the path of its file, as the platform does.
  if (!(flags & STATFLAG_NONAME)) out->name = id_ == CompoundFile::kRootId ? file_->path : e.name;
  out->type = STGTY_STORAGE;
  out->ctime = e.ctime;
  out->mtime = e.mtime;
  // The handle's own mode; size and access time keep their zero defaults.
  out->mode = mode_;
  out->clsid = e.clsid;
  out->stateBits = e.stateBits;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Stream members

DocStream::DocStream(std::shared_ptr<Docfile> file, uint32_t id, DWORD mode, std::shared_ptr<OpenMark> mark)
    : file_(std::move(file)), id_(id), mode_(mode), mark_(std::move(mark)) {}

// Works as for storages: the lock ends before the file reference is dropped. Releasing one clone
// flushes changes made through the others too, as the dirty flag belongs to the file.
DocStream::~DocStream() {
  std::lock_guard lock(file_->mu);
  file_->FlushIfDirect();
}

// Read and write access are asked for separately, since a write-only stream must refuse reads.
// Calls that touch no data, such as Seek, Stat and Clone, ask for neither.
HRESULT DocStream::Check(bool write, bool read) const {
  if (mark_->reverted || !file_->cf->Valid(id_)) return STG_E_REVERTED;
  if (write && !CanWrite(mode_)) return STG_E_ACCESSDENIED;
  if (read && !CanRead(mode_)) return STG_E_ACCESSDENIED;
  return S_OK;
}

HRESULT DocStream::Read(void* buffer, ULONG size, ULONG* read) {
  // Cleared first so that the early error returns report zero bytes.
  if (read) *read = 0;
  if (!buffer && size) return STG_E_INVALIDPOINTER;
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(false, true);
  if (FAILED(hr)) return hr;
  size_t got = 0;
  hr = file_->cf->Read(id_, position_, buffer, size, &got);
  // Advances by what was delivered, not by what was asked. If the engine returns 10 of 64 bytes at
  // position 90, the position becomes 100 and the caller is told 10.
  position_ += got;
  if (read) *read = static_cast<ULONG>(got);
  return hr;
}

HRESULT DocStream::Write(const void* data, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!data && size) return STG_E_INVALIDPOINTER;
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(true, false);
  if (FAILED(hr)) return hr;
  // An empty write succeeds without marking the file dirty.
  if (size == 0) return S_OK;
  hr = file_->cf->Write(id_, position_, data, size);
  // Set before the result is tested, because a failed write may already have changed the engine's
  // data.
  file_->dirty = true;
  if (FAILED(hr)) return hr;
  // The position and the count move only on full success, so after an error the position is
  // unchanged and the count is zero.
  position_ += size;
  if (written) *written = size;
  return S_OK;
}

HRESULT DocStream::Seek(int64_t move, DWORD origin, uint64_t* newPosition) {
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(false, false);
  if (FAILED(hr)) return hr;
  int64_t base;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
    case STREAM_SEEK_END: base = static_cast<int64_t>(file_->cf->At(id_).size); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  // Tests the range before adding, so the sum cannot overflow. From base 100, a move of -150 would
  // give -50 and fails; a move of INT64_MAX - 50 leaves room for a base of 50 at most and fails
  // too. Positions past the end of the stream are allowed, and seeking there does not grow it.
  if ((move < 0 && base + move < 0) || (move > 0 && base > INT64_MAX - move)) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<uint64_t>(base + move);
  if (newPosition) *newPosition = position_;
  return S_OK;
}

// The seek position is left alone, so after shrinking it can lie past the new end.
HRESULT DocStream::SetSize(uint64_t size) {
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(true, false);
  if (FAILED(hr)) return hr;
  hr = file_->cf->Resize(id_, size);
  file_->dirty = true;
  return hr;
}

// The flags are ignored. In direct mode this flushes the whole file's changes, without the sync
// that a root commit adds; in transacted mode the data still waits for the root's commit.
HRESULT DocStream::Commit(DWORD) {
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(false, false);
  if (FAILED(hr)) return hr;
  return file_->FlushIfDirect();
}

// Reports only whether the handle is still usable. Streams have no transaction of their own, so
// nothing written is undone.
HRESULT DocStream::Revert() {
  std::lock_guard lock(file_->mu);
  return Check(false, false);
}

// Leaves the times at zero; Elements on the parent storage reports the creation and modification
// times.
HRESULT DocStream::Stat(ElementInfo* out, DWORD flags) {
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(false, false);
  if (FAILED(hr)) return hr;
  const auto& e = file_->cf->At(id_);
  *out = ElementInfo{};
  if (!(flags & STATFLAG_NONAME)) out->name = e.name;
  out->type = STGTY_STREAM;
  out->size = e.size;
  out->mode = mode_;
  out->clsid = e.clsid;
  out->stateBits = e.stateBits;
  return S_OK;
}

HRESULT DocStream::Clone(std::shared_ptr<DocStream>* out) {
  if (!out) return STG_E_INVALIDPOINTER;
  std::lock_guard lock(file_->mu);
  HRESULT hr = Check(false, false);
  if (FAILED(hr)) return hr;
  // Bypasses OpenChild, which would refuse a second open of the element. Sharing the mark keeps
  // the element open until the last clone goes, and a revert reaches the clones together.
  out->reset(new DocStream(file_, id_, mode_, mark_));
  (*out)->position_ = position_;
  return S_OK;
}

}  // namespace platform::storage
