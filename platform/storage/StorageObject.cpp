// The IStorage, IStream and IEnumSTATSTG objects over open docfile elements, and the
// functions that create and open compound files.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/Text.h"
#include "platform/storage/Docfile.h"
#include "platform/storage/Storage.h"

namespace platform::storage {

// Tells our own storage objects from other IStorage implementations, so that copies between
// two of ours go straight through the engine.
struct IDocfileStorage : IUnknown {
  // A borrowed pointer, good only while the storage object lives; callers keep their interface
  // reference until the engine call is over.
  virtual DocStorage* Element() = 0;
};
KRV_INTERFACE_IID(IDocfileStorage, "6C1A9E52-2B7D-4E0F-9A51-0D8E6B3F2C17")

namespace {

// Splits the 64-bit time into halves: 0x01D0000012345678 becomes low 0x12345678 and high
// 0x01D00000.
FILETIME ToFileTime(uint64_t t) {
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}
uint64_t FromFileTime(const FILETIME& t) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return static_cast<uint64_t>(t.dwLowDateTime) | (static_cast<uint64_t>(t.dwHighDateTime) << 32);
}

// A name from the interface: null and over-long names are refused before any conversion.
HRESULT Name(const OLECHAR* text, std::u16string_view* out) {
  if (!text) return STG_E_INVALIDPOINTER;
  // Looks at no more than 64 units, so a missing terminator cannot make the scan run on. A name of
  // 63 units passes and one of 64 is refused. The resulting view points into the caller's text and
  // must not outlive the call.
  size_t n = 0;
  while (n < 64 && text[n]) ++n;
  if (n >= 64) return STG_E_INVALIDNAME;
  *out = std::u16string_view(text, n);
  return S_OK;
}

HRESULT FillStat(const ElementInfo& info, DWORD flags, STATSTG* out) {
  // Clearing first leaves the name null with STATFLAG_NONAME or when the allocation fails, and
  // zeroes the fields that ElementInfo does not supply.
  std::memset(out, 0, sizeof *out);
  if (!(flags & STATFLAG_NONAME)) {
    // One extra unit holds the terminator: a 4-unit name takes 5 units. The caller owns this
    // memory. Nothing after this step can fail, so the name cannot leak on an error path.
    auto* name = static_cast<OLECHAR*>(CoTaskMemAlloc((info.name.size() + 1) * sizeof(OLECHAR)));
    if (!name) return STG_E_INSUFFICIENTMEMORY;
    std::memcpy(name, info.name.data(), info.name.size() * sizeof(OLECHAR));
    name[info.name.size()] = 0;
    out->pwcsName = name;
  }
  out->type = info.type;
  out->cbSize.QuadPart = info.size;
  out->mtime = ToFileTime(info.mtime);
  out->ctime = ToFileTime(info.ctime);
  out->atime = ToFileTime(info.atime);
  out->grfMode = info.mode;
  out->clsid = info.clsid;
  out->grfStateBits = info.stateBits;
  return S_OK;
}

}  // namespace
}  // namespace platform::storage

// The enumerator of the component runtime, taught to hand out STATSTG records.
namespace platform::detail {
// Has to stand after FillStat, which it calls, and before EnumElements, which uses the enumerator.
// The list is held as ElementInfo values that own their names, and task memory is allocated only
// when a record is handed out.
template <>
struct EnumItemTraits<STATSTG> {
  using Held = storage::ElementInfo;
  static Held Hold(const storage::ElementInfo& info) { return info; }
  static HRESULT CopyOut(const Held& h, STATSTG* out) { return storage::FillStat(h, STATFLAG_DEFAULT, out); }
  // Frees the name of a record already filled. Nulling the pointer makes a second call harmless.
  static void Clear(STATSTG* out) {
    CoTaskMemFree(out->pwcsName);
    out->pwcsName = nullptr;
  }
};
// Ties the interface to its record type, and so to the traits above.
template <>
struct EnumItemOf<IEnumSTATSTG> {
  using type = STATSTG;
};
}  // namespace platform::detail

namespace platform::storage {
namespace {

// Copies from the current position of `from` until `limit` bytes or the end; UINT64_MAX means
// everything that is left. The counts are updated as it goes, so they also tell how far a failed
// copy came.
HRESULT CopyStreamTo(ISequentialStream& from, IStream& to, uint64_t limit, uint64_t* read, uint64_t* written) {
  std::vector<uint8_t> buf(64 << 10);
  *read = *written = 0;
  while (*read < limit) {
    ULONG want = static_cast<ULONG>(std::min<uint64_t>(buf.size(), limit - *read));
    ULONG got = 0;
    HRESULT hr = from.Read(buf.data(), want, &got);
    if (FAILED(hr)) return hr;
    // The end of the source is a success, even when fewer than `limit` bytes were copied.
    if (got == 0) break;
    *read += got;
    ULONG put = 0;
    hr = to.Write(buf.data(), got, &put);
    *written += put;
    if (FAILED(hr)) return hr;
    // A destination that reports success but takes fewer bytes would leave a gap if the loop went
    // on. Its own error is tested first, so that code reaches the caller rather than this one.
    if (put != got) return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

// A thin COM shell: the DocStream keeps the position and does the work, while this class adapts
// the argument types and the reference counting.
class StreamObject : public ObjectRoot, public IStream {
 public:
  explicit StreamObject(std::shared_ptr<DocStream> stream) : stream_(std::move(stream)) {}

  BEGIN_COM_MAP(StreamObject)
    COM_INTERFACE_ENTRY(IStream)
    COM_INTERFACE_ENTRY(ISequentialStream)
  END_COM_MAP()
  DECLARE_NOT_AGGREGATABLE(StreamObject)

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    return Guarded([&] { return stream_->Read(buffer, size, read); });
  }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    return Guarded([&] { return stream_->Write(data, size, written); });
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    uint64_t pos = 0;
    HRESULT hr = stream_->Seek(move.QuadPart, origin, &pos);
    // The new position is reported only on success; a failed seek leaves the caller's variable
    // untouched.
    if (SUCCEEDED(hr) && newPosition) newPosition->QuadPart = pos;
    return hr;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    return Guarded([&] { return stream_->SetSize(size.QuadPart); });
  }
  HRESULT CopyTo(IStream* dest, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!dest) return STG_E_INVALIDPOINTER;
    return Guarded([&] {
      uint64_t r = 0, w = 0;
      HRESULT hr = CopyStreamTo(*this, *dest, size.QuadPart, &r, &w);
      // Both counts are passed on even when the copy failed, so the caller can see how much went
      // through.
      if (read) read->QuadPart = r;
      if (written) written->QuadPart = w;
      return hr;
    });
  }
  HRESULT Commit(DWORD flags) override { return stream_->Commit(flags); }
  HRESULT Revert() override { return stream_->Revert(); }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    return Guarded([&] {
      ElementInfo info;
      // The flags are needed twice: the engine gets them for its query, and FillStat uses them to
      // decide whether to allocate a name.
      HRESULT hr = stream_->Stat(&info, flags);
      return SUCCEEDED(hr) ? FillStat(info, flags, stat) : hr;
    });
  }
  HRESULT Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    return Guarded([&] {
      std::shared_ptr<DocStream> copy;
      // The engine makes a second DocStream, which the new COM object then owns; the two objects
      // do not share one DocStream.
      HRESULT hr = stream_->Clone(&copy);
      if (FAILED(hr)) return hr;
      return Creator<StreamObject>::CreateInstance(nullptr, IID_IStream, reinterpret_cast<void**>(clone),
                                                   std::move(copy));
    });
  }

 private:
  std::shared_ptr<DocStream> stream_;
};

// Declared early because StorageObject calls it, while its body needs the complete StorageObject
// class.
HRESULT MakeStorage(std::shared_ptr<DocStorage> element, IStorage** out);

// Copies the elements of `from` into any IStorage through its interface (the generic path for
// destinations that are not ours).
HRESULT CopyThroughInterface(DocStorage& from, IStorage& to, const std::vector<std::u16string>& exclude) {
  constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  constexpr DWORD kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;
  std::vector<ElementInfo> kids;
  HRESULT hr = from.Elements(&kids);
  if (FAILED(hr)) return hr;
  ElementInfo self;
  // The class ID is carried over as far as possible: a failing Stat or SetClass does not stop the
  // copy.
  if (SUCCEEDED(from.Stat(&self, STATFLAG_NONAME))) to.SetClass(self.clsid);
  // Works on the list taken above. The first failure ends the copy, and elements already written
  // stay in the destination.
  for (const auto& k : kids) {
    if (std::any_of(exclude.begin(), exclude.end(), [&](const auto& x) { return x == k.name; })) continue;
    std::u16string name = k.name;
    if (k.type == STGTY_STREAM) {
      std::shared_ptr<DocStream> src;
      hr = from.OpenStream(name, kRO, &src);
      if (FAILED(hr)) return hr;
      ComPtr<IStream> in, out;
      // Wraps the engine stream in a COM object, because CopyStreamTo reads through
      // ISequentialStream.
      hr = Creator<StreamObject>::CreateInstance(nullptr, IID_IStream, reinterpret_cast<void**>(&in), src);
      // STGM_CREATE replaces a stream of the same name instead of failing on it.
      if (SUCCEEDED(hr)) hr = to.CreateStream(name.c_str(), kRW | STGM_CREATE, 0, 0, &out);
      uint64_t r, w;
      if (SUCCEEDED(hr)) hr = CopyStreamTo(*in, *out, UINT64_MAX, &r, &w);
    } else {
      std::shared_ptr<DocStorage> src;
      hr = from.OpenStorage(name, kRO, &src);
      if (FAILED(hr)) return hr;
      ComPtr<IStorage> out;
      // An existing storage is opened and merged into; one is created only if that fails. If both
      // sides have a storage A, the source's with stream x and the destination's with stream y,
      // the result holds x and y.
      if (FAILED(to.OpenStorage(name.c_str(), nullptr, kRW, nullptr, 0, &out)))
        hr = to.CreateStorage(name.c_str(), kRW | STGM_CREATE, 0, 0, &out);
      // Exclusions apply to the top level only, so the levels below are copied with an empty list.
      if (SUCCEEDED(hr)) hr = CopyThroughInterface(*src, *out, {});
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Checks names and pointers, then hands the work to the DocStorage. Answering to IDocfileStorage
// as well lets another StorageObject recognise this one as a destination and reach its element
// directly.
class StorageObject : public ObjectRoot, public IStorage, public IDocfileStorage {
 public:
  explicit StorageObject(std::shared_ptr<DocStorage> storage) : storage_(std::move(storage)) {}

  BEGIN_COM_MAP(StorageObject)
    COM_INTERFACE_ENTRY(IStorage)
    COM_INTERFACE_ENTRY(IDocfileStorage)
  END_COM_MAP()
  DECLARE_NOT_AGGREGATABLE(StorageObject)

  DocStorage* Element() override { return storage_.get(); }

  HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** stream) override {
    return OpenStreamCommon(name, mode, true, stream);
  }
  HRESULT OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** stream) override {
    return OpenStreamCommon(name, mode, false, stream);
  }
  HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** storage) override {
    return OpenStorageCommon(name, mode, true, storage);
  }
  HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD,
                      IStorage** storage) override {
    // Cleared before the refusal below, so the caller finds null on that path too.
    if (storage) *storage = nullptr;
    if (priority || exclude) return STG_E_INVALIDFUNCTION;
    return OpenStorageCommon(name, mode, false, storage);
  }
  HRESULT CopyTo(DWORD iidExcludeCount, const IID* iidExclude, SNB exclude, IStorage* dest) override {
    if (!dest) return STG_E_INVALIDPOINTER;
    if (iidExcludeCount && !iidExclude) return STG_E_INVALIDPOINTER;
    return Guarded([&] {
      // Excluded names, plus every storage or every stream when their interface is excluded.
      std::vector<std::u16string> names;
      // The list ends at a null pointer, and a null list excludes nothing.
      for (SNB p = exclude; p && *p; ++p) names.emplace_back(*p);
      bool noStorages = false, noStreams = false;
      // Only these two interface IDs have an effect; others are ignored. With IID_IStream given, a
      // storage holding stream A and storage B adds A to the names, and only B is copied.
      for (DWORD i = 0; i < iidExcludeCount; ++i) {
        noStorages |= iidExclude[i] == IID_IStorage;
        noStreams |= iidExclude[i] == IID_IStream;
      }
      if (noStorages || noStreams) {
        std::vector<ElementInfo> kids;
        HRESULT hr = storage_->Elements(&kids);
        if (FAILED(hr)) return hr;
        for (const auto& k : kids)
          if ((k.type == STGTY_STORAGE && noStorages) || (k.type == STGTY_STREAM && noStreams)) names.push_back(k.name);
      }
      ComPtr<IDocfileStorage> ours;
      // The answer to this query picks the path: success means the destination is ours and the
      // engine copies directly. `ours` holds a reference, which keeps the raw Element() pointer
      // valid during the copy.
      if (SUCCEEDED(dest->QueryInterface(IID_IDocfileStorage, reinterpret_cast<void**>(&ours))))
        return storage_->CopyTo(*ours->Element(), names);
      return CopyThroughInterface(*storage_, *dest, names);
    });
  }
  HRESULT MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* newName, DWORD flags) override {
    if (!dest) return STG_E_INVALIDPOINTER;
    std::u16string_view from, to;
    HRESULT hr = Name(name, &from);
    // The new name is required even when it does not change; null is refused with
    // STG_E_INVALIDPOINTER.
    if (SUCCEEDED(hr)) hr = Name(newName, &to);
    if (FAILED(hr)) return hr;
    return Guarded([&] {
      ComPtr<IDocfileStorage> ours;
      if (SUCCEEDED(dest->QueryInterface(IID_IDocfileStorage, reinterpret_cast<void**>(&ours))))
        return storage_->MoveElementTo(from, *ours->Element(), to, flags);
      // Tested only here, since the engine receives the flags itself on the direct path. This path
      // knows a plain move and a plain copy, so STGMOVE_SHALLOWCOPY is refused.
      if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
      // Another implementation: copy through its interface, then remove ours when moving.
      std::vector<ElementInfo> kids;
      // The list is needed to learn whether the name is a stream or a storage, as each is opened
      // and copied differently.
      HRESULT r = storage_->Elements(&kids);
      if (FAILED(r)) return r;
      auto it = std::find_if(kids.begin(), kids.end(), [&](const ElementInfo& k) { return k.name == from; });
      if (it == kids.end()) return STG_E_FILENOTFOUND;
      constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
      // A string_view has no c_str(), so the interface calls below get a terminated copy.
      std::u16string target(to);
      if (it->type == STGTY_STREAM) {
        // Scoped to this branch, so that both streams are released before the source element is
        // destroyed below. The storage branch does the same.
        ComPtr<IStream> in, out;
        r = OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &in);
        if (SUCCEEDED(r)) r = dest->CreateStream(target.c_str(), kRW | STGM_CREATE, 0, 0, &out);
        uint64_t rd, wr;
        if (SUCCEEDED(r)) r = CopyStreamTo(*in, *out, UINT64_MAX, &rd, &wr);
      } else {
        std::shared_ptr<DocStorage> src;
        r = storage_->OpenStorage(from, STGM_READ | STGM_SHARE_EXCLUSIVE, &src);
        ComPtr<IStorage> out;
        if (SUCCEEDED(r)) r = dest->CreateStorage(target.c_str(), kRW | STGM_CREATE, 0, 0, &out);
        // Copies the whole tree below the element, with nothing excluded.
        if (SUCCEEDED(r)) r = CopyThroughInterface(*src, *out, {});
      }
      // The source goes only after a complete copy, so a failure on the way never loses it. If the
      // removal itself fails, both copies remain and its error is returned.
      if (SUCCEEDED(r) && flags == STGMOVE_MOVE) r = storage_->DestroyElement(from);
      return r;
    });
  }
  HRESULT Commit(DWORD flags) override { return Guarded([&] { return storage_->Commit(flags); }); }
  HRESULT Revert() override { return Guarded([&] { return storage_->Revert(); }); }
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** items) override {
    if (!items) return STG_E_INVALIDPOINTER;
    *items = nullptr;
    return Guarded([&] {
      std::vector<ElementInfo> kids;
      // The enumerator works on this snapshot, so elements created or destroyed later do not show
      // up in it.
      HRESULT hr = storage_->Elements(&kids);
      if (FAILED(hr)) return hr;
      return CreateEnumerator<IEnumSTATSTG>(kids, GetUnknown(), items);
    });
  }
  HRESULT DestroyElement(const OLECHAR* name) override {
    std::u16string_view n;
    HRESULT hr = Name(name, &n);
    return FAILED(hr) ? hr : Guarded([&] { return storage_->DestroyElement(n); });
  }
  HRESULT RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override {
    std::u16string_view a, b;
    HRESULT hr = Name(oldName, &a);
    // Both names must pass before the engine is called, so a bad new name changes nothing.
    if (SUCCEEDED(hr)) hr = Name(newName, &b);
    return FAILED(hr) ? hr : Guarded([&] { return storage_->RenameElement(a, b); });
  }
  HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                          const FILETIME* mtime) override {
    std::u16string_view n;
    // A null name is allowed here and reaches the engine as an empty view, whereas Name() would
    // refuse it.
    if (name) {
      HRESULT hr = Name(name, &n);
      if (FAILED(hr)) return hr;
    }
    uint64_t c = ctime ? FromFileTime(*ctime) : 0, a = atime ? FromFileTime(*atime) : 0,
             m = mtime ? FromFileTime(*mtime) : 0;
    return Guarded([&] {
      // Times that were not given stay null, so the engine can tell them from a given time of
      // zero.
      return storage_->SetElementTimes(n, ctime ? &c : nullptr, atime ? &a : nullptr, mtime ? &m : nullptr);
    });
  }
  HRESULT SetClass(REFCLSID clsid) override { return Guarded([&] { return storage_->SetClass(clsid); }); }
  HRESULT SetStateBits(DWORD bits, DWORD mask) override {
    return Guarded([&] { return storage_->SetStateBits(bits, mask); });
  }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    return Guarded([&] {
      ElementInfo info;
      HRESULT hr = storage_->Stat(&info, flags);
      return SUCCEEDED(hr) ? FillStat(info, flags, stat) : hr;
    });
  }

 private:
  // Shared by CreateStream and OpenStream, which differ only in the engine call. The result is
  // nulled before the name is checked, so every later failure leaves the caller with null.
  HRESULT OpenStreamCommon(const OLECHAR* name, DWORD mode, bool create, IStream** stream) {
    if (!stream) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    std::u16string_view n;
    HRESULT hr = Name(name, &n);
    if (FAILED(hr)) return hr;
    return Guarded([&] {
      std::shared_ptr<DocStream> s;
      HRESULT r = create ? storage_->CreateStream(n, mode, &s) : storage_->OpenStream(n, mode, &s);
      if (FAILED(r)) return r;
      return Creator<StreamObject>::CreateInstance(nullptr, IID_IStream, reinterpret_cast<void**>(stream),
                                                   std::move(s));
    });
  }
  // The storage counterpart of OpenStreamCommon, with the same order of checks; the element ends
  // up in a new StorageObject.
  HRESULT OpenStorageCommon(const OLECHAR* name, DWORD mode, bool create, IStorage** storage) {
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    std::u16string_view n;
    HRESULT hr = Name(name, &n);
    if (FAILED(hr)) return hr;
    return Guarded([&] {
      std::shared_ptr<DocStorage> s;
      HRESULT r = create ? storage_->CreateStorage(n, mode, &s) : storage_->OpenStorage(n, mode, &s);
      if (FAILED(r)) return r;
      return MakeStorage(std::move(s), storage);
    });
  }

  // Shared ownership keeps the element alive as long as this object; Element() lends the bare
  // pointer.
  std::shared_ptr<DocStorage> storage_;
};

HRESULT MakeStorage(std::shared_ptr<DocStorage> element, IStorage** out) {
  return Creator<StorageObject>::CreateInstance(nullptr, IID_IStorage, reinterpret_cast<void**>(out),
                                                std::move(element));
}

}  // namespace
}  // namespace platform::storage

using platform::storage::DocStorage;

HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  return platform::Guarded([&] {
    std::string path = name ? platform::Utf16ToUtf8(name) : std::string();
    std::shared_ptr<DocStorage> root;
    // A missing name must arrive as null, which asks for a temporary file; the empty string in
    // `path` would not say the same.
    HRESULT hr = DocStorage::CreateFile(name ? path.c_str() : nullptr, mode, &root);
    if (FAILED(hr)) return hr;
    return platform::storage::MakeStorage(std::move(root), storage);
  });
}

HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  // Unlike creation, opening needs a name, as there is no temporary file to fall back on.
  if (!name) return STG_E_INVALIDNAME;
  if (priority || exclude) return STG_E_INVALIDFUNCTION;
  return platform::Guarded([&] {
    std::string path = platform::Utf16ToUtf8(name);
    std::shared_ptr<DocStorage> root;
    HRESULT hr = DocStorage::OpenFile(path.c_str(), mode, &root);
    if (FAILED(hr)) return hr;
    return platform::storage::MakeStorage(std::move(root), storage);
  });
}

HRESULT StgIsStorageFile(const OLECHAR* name) {
  if (!name) return STG_E_INVALIDNAME;
  // The converted string is a temporary that lives to the end of the full expression, so its
  // pointer stays valid throughout the call.
  return platform::Guarded([&] { return DocStorage::IsStorageFile(platform::Utf16ToUtf8(name).c_str()); });
}
