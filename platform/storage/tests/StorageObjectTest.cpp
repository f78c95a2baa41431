// The IStorage, IStream and IEnumSTATSTG faces and the Stg functions.
#include <gtest/gtest.h>

#include "platform/core/Text.h"
#include "platform/storage/Storage.h"
#include "platform/storage/tests/StorageTestUtil.h"

using platform::ComPtr;
using storage_test::kRO;
using storage_test::kRW;
using storage_test::Pattern;
using storage_test::TempDir;

namespace {


// STGM_CREATE replaces an element that already has this name. The stream is released on return, so
// callers can open the name again at once.
void Put(IStorage* st, const char16_t* name, const std::vector<uint8_t>& data) {
  ComPtr<IStream> s;
  ASSERT_EQ(st->CreateStream(name, kRW | STGM_CREATE, 0, 0, &s), S_OK);
  ULONG n = 0;
  ASSERT_EQ(s->Write(data.data(), static_cast<ULONG>(data.size()), &n), S_OK);
}

// Returns an empty vector when the stream can't be opened, so a missing stream fails at the
// caller's comparison and not here.
std::vector<uint8_t> Get(IStorage* st, const char16_t* name) {
  ComPtr<IStream> s;
  if (FAILED(st->OpenStream(name, nullptr, kRO, 0, &s))) return {};
  STATSTG info;
  EXPECT_EQ(s->Stat(&info, STATFLAG_NONAME), S_OK);
  std::vector<uint8_t> v(static_cast<size_t>(info.cbSize.QuadPart));
  ULONG n = 0;
  EXPECT_EQ(s->Read(v.data(), static_cast<ULONG>(v.size()), &n), S_OK);
  v.resize(n);
  return v;
}

// Names and types of a storage's elements through IEnumSTATSTG, fetched three at a time.
std::vector<std::string> Names(IStorage* st) {
  ComPtr<IEnumSTATSTG> e;
  EXPECT_EQ(st->EnumElements(0, nullptr, 0, &e), S_OK);
  std::vector<std::string> out;
  STATSTG items[3];
  ULONG got = 0;
  HRESULT hr;
  do {
    // Next returns S_OK only for a full batch of three. The last batch comes with S_FALSE and may
    // still hold items, so they are taken before the loop condition is tested. Six elements arrive
    // as 3, 3 and 0; a single one arrives as 1 with S_FALSE.
    hr = e->Next(3, items, &got);
    for (ULONG i = 0; i < got; ++i) {
      out.push_back((items[i].type == STGTY_STORAGE ? "D " : "F ") + platform::Utf16ToUtf8(items[i].pwcsName));
      // Stat names from the enumerator belong to the caller and must be freed with CoTaskMemFree.
      CoTaskMemFree(items[i].pwcsName);
    }
  } while (hr == S_OK);
  EXPECT_EQ(hr, S_FALSE);
  return out;
}

// Another IStorage implementation: it passes every call to an inner storage but does not
// reveal that the inner one is ours, as a framework storage node does.
class ForwardingStorage : public platform::ObjectRoot, public IStorage {
 public:
  explicit ForwardingStorage(IStorage* inner) : inner_(inner) {}
  // Only IStorage is listed, so a query for any other interface is not passed on to the inner
  // storage. That is what keeps the inner object hidden; an extra entry here could defeat the
  // foreign destination test.
  BEGIN_COM_MAP(ForwardingStorage)
    COM_INTERFACE_ENTRY(IStorage)
  END_COM_MAP()
  HRESULT CreateStream(const OLECHAR* a, DWORD b, DWORD c, DWORD d, IStream** e) override { return inner_->CreateStream(a, b, c, d, e); }
  HRESULT OpenStream(const OLECHAR* a, void* b, DWORD c, DWORD d, IStream** e) override { return inner_->OpenStream(a, b, c, d, e); }
  HRESULT CreateStorage(const OLECHAR* a, DWORD b, DWORD c, DWORD d, IStorage** e) override { return inner_->CreateStorage(a, b, c, d, e); }
  HRESULT OpenStorage(const OLECHAR* a, IStorage* b, DWORD c, SNB d, DWORD e, IStorage** f) override { return inner_->OpenStorage(a, b, c, d, e, f); }
  HRESULT CopyTo(DWORD a, const IID* b, SNB c, IStorage* d) override { return inner_->CopyTo(a, b, c, d); }
  HRESULT MoveElementTo(const OLECHAR* a, IStorage* b, const OLECHAR* c, DWORD d) override { return inner_->MoveElementTo(a, b, c, d); }
  HRESULT Commit(DWORD a) override { return inner_->Commit(a); }
  HRESULT Revert() override { return inner_->Revert(); }
  HRESULT EnumElements(DWORD a, void* b, DWORD c, IEnumSTATSTG** d) override { return inner_->EnumElements(a, b, c, d); }
  HRESULT DestroyElement(const OLECHAR* a) override { return inner_->DestroyElement(a); }
  HRESULT RenameElement(const OLECHAR* a, const OLECHAR* b) override { return inner_->RenameElement(a, b); }
  HRESULT SetElementTimes(const OLECHAR* a, const FILETIME* b, const FILETIME* c, const FILETIME* d) override { return inner_->SetElementTimes(a, b, c, d); }
  HRESULT SetClass(REFCLSID a) override { return inner_->SetClass(a); }
  HRESULT SetStateBits(DWORD a, DWORD b) override { return inner_->SetStateBits(a, b); }
  HRESULT Stat(STATSTG* a, DWORD b) override { return inner_->Stat(a, b); }

 private:
  // Holds a reference, so the inner storage lives at least as long as the wrapper.
  ComPtr<IStorage> inner_;
};

}  // namespace

TEST(StorageObjectTest, CreateEnumerateAndReopenThroughTheInterfaces) {
  TempDir dir;
  std::u16string path = platform::Utf8ToUtf16(dir.File("com.stg"));
  // Asked before the file exists, to tell a missing file from one that is present but of another
  // kind.
  EXPECT_EQ(StgIsStorageFile(path.c_str()), STG_E_FILENOTFOUND);
  {
    // Declared in this order, sub is released before root. Both are gone at the end of the scope,
    // before the file is opened again.
    ComPtr<IStorage> root, sub;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kRW | STGM_CREATE, 0, &root), S_OK);
    Put(root.Get(), u"Signature", {1, 2});
    ASSERT_EQ(root->CreateStorage(u"Section0", kRW, 0, 0, &sub), S_OK);
    Put(sub.Get(), u"Data", Pattern(5000, 1));
    for (const char16_t* n : {u"a", u"bb", u"ccc", u"dddd"}) Put(root.Get(), n, {9});
    STATSTG st;
    ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
    // STATFLAG_DEFAULT asks for the name as well. For a root storage that is the path it was
    // created with, and the caller has to free it.
    EXPECT_EQ(std::u16string(st.pwcsName), path);
    EXPECT_EQ(st.type, STGTY_STORAGE);
    EXPECT_EQ(st.grfMode, kRW | STGM_CREATE);
    CoTaskMemFree(st.pwcsName);
  }
  EXPECT_EQ(StgIsStorageFile(path.c_str()), S_OK);
  ComPtr<IStorage> root;
  ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRO, nullptr, 0, &root), S_OK);
  // The order is that of the directory, not of creation: compound files sort names by length
  // first. "Signature" was created first but has nine characters, so it follows the eight of
  // "Section0".
  EXPECT_EQ(Names(root.Get()),
            (std::vector<std::string>{"F a", "F bb", "F ccc", "F dddd", "D Section0", "F Signature"}));
  ComPtr<IStorage> again;
  // The first root is still open here, so a second open of the same file is refused and the out
  // pointer stays null.
  EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, kRO, nullptr, 0, &again), STG_E_LOCKVIOLATION);
  EXPECT_EQ(again.Get(), nullptr);
  ComPtr<IStorage> sub;
  ASSERT_EQ(root->OpenStorage(u"Section0", nullptr, kRO, nullptr, 0, &sub), S_OK);
  EXPECT_EQ(Get(sub.Get(), u"Data"), Pattern(5000, 1));
  ComPtr<IStream> s;
  ASSERT_EQ(sub->OpenStream(u"Data", nullptr, kRO, 0, &s), S_OK);
  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::u16string(st.pwcsName), u"Data");
  EXPECT_EQ(st.cbSize.QuadPart, 5000u);
  CoTaskMemFree(st.pwcsName);
  // The stream was opened with kRO, so writing is refused even though the handle itself is valid.
  EXPECT_EQ(s->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->CreateStream(nullptr, kRW, 0, 0, &s), STG_E_INVALIDPOINTER);
  // The root has no stream "Data", which lies inside Section0. Getting the pointer error shows
  // that the out argument is checked before the name is looked up.
  EXPECT_EQ(root->OpenStream(u"Data", nullptr, kRO, 0, nullptr), STG_E_INVALIDPOINTER);
}

TEST(StorageObjectTest, CopyToHonoursExclusionsAndForeignDestinations) {
  TempDir dir;
  ComPtr<IStorage> src, dst, plain;
  ASSERT_EQ(StgCreateDocfile(platform::Utf8ToUtf16(dir.File("src.stg")).c_str(), kRW, 0, &src), S_OK);
  Put(src.Get(), u"Stream", Pattern(100, 1));
  Put(src.Get(), u"Skip", Pattern(10, 2));
  {
    ComPtr<IStorage> sub;
    ASSERT_EQ(src->CreateStorage(u"Sub", kRW, 0, 0, &sub), S_OK);
    Put(sub.Get(), u"Inner", Pattern(7000, 3));
  }
  ASSERT_EQ(StgCreateDocfile(nullptr, kRW, 0, &dst), S_OK);  // a temporary file
  OLECHAR skip[] = u"Skip";
  // An SNB is an array of name pointers ended by a null pointer; without the terminator CopyTo
  // would read past the array.
  OLECHAR* names[] = {skip, nullptr};
  // Excluding IID_IStream drops the streams, so "Stream" stays behind although it isn't in the
  // name list, and only the storage arrives.
  ASSERT_EQ(src->CopyTo(1, &IID_IStream, names, dst.Get()), S_OK);
  EXPECT_EQ(Names(dst.Get()), (std::vector<std::string>{"D Sub"}));

  // Through an IStorage that is not ours: the generic path, with the same result.
  ASSERT_EQ(StgCreateDocfile(nullptr, kRW, 0, &plain), S_OK);
  ComPtr<IStorage> foreign;
  // The last argument goes to the ForwardingStorage constructor. The test keeps plain as well, so
  // it can inspect the result without going through the wrapper.
  ASSERT_EQ(platform::Creator<ForwardingStorage>::CreateInstance(nullptr, IID_IStorage,
                                                                 reinterpret_cast<void**>(&foreign), plain.Get()),
            S_OK);
  // No interface is excluded this time, only the name "Skip", so "Stream" is copied along with
  // "Sub". The 7000 bytes of "Inner" checked below show that the copy goes down into substorages.
  ASSERT_EQ(src->CopyTo(0, nullptr, names, foreign.Get()), S_OK);
  EXPECT_EQ(Names(plain.Get()), (std::vector<std::string>{"D Sub", "F Stream"}));
  ComPtr<IStorage> sub;
  ASSERT_EQ(plain->OpenStorage(u"Sub", nullptr, kRO, nullptr, 0, &sub), S_OK);
  EXPECT_EQ(Get(sub.Get(), u"Inner"), Pattern(7000, 3));
  sub.Reset();
  // A move across storages, with a new name on the way: the data must appear as "Moved" in plain,
  // and "Skip" must be gone from src.
  ASSERT_EQ(src->MoveElementTo(u"Skip", foreign.Get(), u"Moved", STGMOVE_MOVE), S_OK);
  EXPECT_EQ(Get(plain.Get(), u"Moved"), Pattern(10, 2));
  EXPECT_EQ(Names(src.Get()), (std::vector<std::string>{"D Sub", "F Stream"}));

  // Stream to stream.
  ComPtr<IStream> from, to;
  ASSERT_EQ(src->OpenStream(u"Stream", nullptr, kRO, 0, &from), S_OK);
  ASSERT_EQ(plain->CreateStream(u"Copy", kRW, 0, 0, &to), S_OK);
  ULARGE_INTEGER n{}, r{}, w{};
  // Fewer than the 100 bytes available, so the copy has to stop at the requested count and not at
  // the end of the source.
  n.QuadPart = 60;
  ASSERT_EQ(from->CopyTo(to.Get(), n, &r, &w), S_OK);
  EXPECT_EQ(r.QuadPart, 60u);
  EXPECT_EQ(w.QuadPart, 60u);
  // The writer is released before Get opens "Copy" again by name.
  to.Reset();
  auto want = Pattern(100, 1);
  // The expected data is cut from the full 100-byte pattern, so the test doesn't rely on
  // Pattern(60, 1) being a prefix of Pattern(100, 1).
  want.resize(60);
  EXPECT_EQ(Get(plain.Get(), u"Copy"), want);
}
