// Object archives: the byte format of values, texts and object tags, shared objects, loading
// by class name, and damaged archives that must raise instead of crashing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/storage/Archive.h"

namespace {

// Stores small object graphs through CArchive into a memory stream, compares the exact bytes, then
// loads them again or feeds in hand-made bytes that must raise. CPoint3 is a leaf with plain
// fields, CPair refers to two points, and CNotStored has run-time class information but no schema.
// An archive has to be closed or destroyed before its bytes are inspected, since that is when it
// flushes. Whoever inspects them must then seek back to the start before loading.
class CPoint3 : public CObject {
  DECLARE_SERIAL(CPoint3)
 public:
  CPoint3() = default;
  CPoint3(LONG x, LONG y, std::string label) : x_(x), y_(y), label_(std::move(label)) {}
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << x_ << y_ << label_;
    } else {
      ar >> x_ >> y_ >> label_;
    }
  }
  LONG x_ = 0, y_ = 0;
  std::string label_;
};
IMPLEMENT_SERIAL(CPoint3, CObject, 1)

// Holds two references that may be one object: the archive must store it once.
class CPair : public CObject {
  DECLARE_SERIAL(CPair)
 public:
  // The pair owns its points. After loading a shared point both pointers are equal, and the
  // comparison keeps it from being deleted twice.
  ~CPair() override {
    delete a_;
    if (b_ != a_) delete b_;
  }
  // Both directions must name the fields in the same order, as the archive holds no field names.
  // The second reference to a stored object is written as an index, and loading that index yields
  // the same pointer.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << a_ << b_;
    } else {
      ar >> a_ >> b_;
    }
  }
  CPoint3* a_ = nullptr;
  CPoint3* b_ = nullptr;
};
// The schema number 2 is written with the class name and appears in the expected bytes below;
// loading data with a different number raises badSchema.
IMPLEMENT_SERIAL(CPair, CObject, 2)

class CNotStored : public CObject {
  // The dynamic macro gives IsKindOf its information but no way to create the class by name, so an
  // archive refuses it.
  DECLARE_DYNAMIC(CNotStored)
};
IMPLEMENT_DYNAMIC(CNotStored, CObject)

std::vector<BYTE> StreamBytes(IStream* stream) {
  STATSTG stat{};
  // STATFLAG_NONAME leaves the name out, so there is no allocated string to free.
  stream->Stat(&stat, STATFLAG_NONAME);
  std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  // This moves the stream's own position, and the read leaves it at the end.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
  return bytes;
}

// A memory stream file holding bytes, positioned at its start.
std::unique_ptr<COleStreamFile> FileWith(const std::vector<BYTE>& bytes) {
  auto file = std::make_unique<COleStreamFile>();
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
  EXPECT_TRUE(file->CreateMemoryStream());
  file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
  // Writing left the position at the end, where a load would find no data.
  file->Seek(0, COleStreamFile::begin);
  return file;
}

}  // namespace

TEST(Archive, ValuesAndTextsHaveTheClassLibraryLayout) {
  COleStreamFile file;
  ASSERT_TRUE(file.CreateMemoryStream());
  {
    CArchive ar(&file, CArchive::store);
    ar << BYTE(0x12) << WORD(0x3456) << DWORD(0x789ABCDE) << LONG(-2) << 1.5
       << std::string("abc") << std::string(300, 'x');
  }  // the destructor flushes
  const std::vector<BYTE> bytes = StreamBytes(file.GetStream());
  // Numbers are little-endian: -2 becomes FE FF FF FF, and 1.5 is six zero bytes followed by F8
  // 3F. A short text has a one-byte length; 300 does not fit, so FF announces a 16-bit length, 2C
  // 01 for 0x012C.
  const std::vector<BYTE> head = {0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 0xFE, 0xFF, 0xFF, 0xFF,
                                  0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 3, 'a', 'b', 'c', 0xFF, 0x2C, 0x01};
  ASSERT_EQ(bytes.size(), head.size() + 300);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + head.size()), head);

  file.Seek(0, COleStreamFile::begin);
  CArchive in(&file, CArchive::load);
  BYTE b;
  WORD w;
  DWORD d;
  LONG l;
  double f;
  std::string s1, s2;
  in >> b >> w >> d >> l >> f >> s1 >> s2;
  EXPECT_EQ(b, 0x12);
  EXPECT_EQ(w, 0x3456);
  EXPECT_EQ(d, 0x789ABCDEu);
  EXPECT_EQ(l, -2);
  EXPECT_EQ(f, 1.5);
  EXPECT_EQ(s1, "abc");
  EXPECT_EQ(s2, std::string(300, 'x'));
}

TEST(Archive, ObjectsRoundTripAndSharedObjectsAreStoredOnce) {
  COleStreamFile file;
  ASSERT_TRUE(file.CreateMemoryStream());
  {
    CPair pair;
    pair.a_ = new CPoint3(7, -1, "seven");
    // Both members name one point, so the archive should write its fields once and an index the
    // second time.
    pair.b_ = pair.a_;
    CArchive ar(&file, CArchive::store);
    ar << &pair;
    ar.Close();
  }
  const std::vector<BYTE> bytes = StreamBytes(file.GetStream());
  // New class CPair (schema 2), new class CPoint3 (schema 1) with its fields, then the point
  // again as object index 4 (1 CPair class, 2 the pair, 3 CPoint3 class, 4 the point).
  const std::vector<BYTE> expected = {
      0xFF, 0xFF, 2, 0, 5, 0, 'C', 'P', 'a', 'i', 'r',
      0xFF, 0xFF, 1, 0, 7, 0, 'C', 'P', 'o', 'i', 'n', 't', '3',
      7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 5, 's', 'e', 'v', 'e', 'n',
      4, 0};
  EXPECT_EQ(bytes, expected);

  file.Seek(0, COleStreamFile::begin);
  CArchive in(&file, CArchive::load);
  // The unique_ptr owns the loaded pair, and the pair's destructor frees the point.
  std::unique_ptr<CObject> loaded(in.ReadObject(RUNTIME_CLASS(CPair)));
  auto* pair = dynamic_cast<CPair*>(loaded.get());
  ASSERT_NE(pair, nullptr);
  ASSERT_NE(pair->a_, nullptr);
  EXPECT_EQ(pair->a_, pair->b_);
  EXPECT_EQ(pair->a_->x_, 7);
  EXPECT_EQ(pair->a_->label_, "seven");
}

TEST(Archive, NullObjectsAndTheRequestedClass) {
  COleStreamFile file;
  ASSERT_TRUE(file.CreateMemoryStream());
  {
    CPoint3 point(1, 2, "p");
    CArchive ar(&file, CArchive::store);
    // The cast picks the overload for objects; a bare nullptr has no class type to select it.
    ar << static_cast<const CObject*>(nullptr) << &point;
  }
  file.Seek(0, COleStreamFile::begin);
  CArchive in(&file, CArchive::load);
  // A null class asks for no particular type, and the stored null comes back as a null pointer.
  EXPECT_EQ(in.ReadObject(nullptr), nullptr);
  // A point is not a pair: the load is refused, and nothing leaks.
  try {
    // The delete takes effect only if the load wrongly succeeds, so even a failing test frees the
    // object.
    delete in.ReadObject(RUNTIME_CLASS(CPair));
    FAIL() << "loaded a point as a pair";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badClass);
  }
}

TEST(Archive, DamagedArchivesRaise) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    int cause;
  };
  // FF FF starts a new class, followed by a 16-bit schema and a 16-bit name length. 05 00 refers
  // to object 5, and 03 80, or 0x8003, has the top bit set and refers to class 3; neither has been
  // stored. The overlong name announces 0x7FFF, or 32767, characters. In the last case FF and then
  // FFFF widen the length to 32 bits, FFFFFFFE.
  const Case cases[] = {
      {"unknown class", {0xFF, 0xFF, 1, 0, 4, 0, 'N', 'o', 'n', 'e'}, CArchiveException::badClass},
      {"wrong schema", {0xFF, 0xFF, 9, 0, 7, 0, 'C', 'P', 'o', 'i', 'n', 't', '3'},
       CArchiveException::badSchema},
      {"object index never given", {5, 0}, CArchiveException::badIndex},
      {"class index never given", {0x03, 0x80}, CArchiveException::badIndex},
      {"overlong class name", {0xFF, 0xFF, 1, 0, 0xFF, 0x7F, 'C'}, CArchiveException::badClass},
      {"cut inside the fields", {0xFF, 0xFF, 1, 0, 7, 0, 'C', 'P', 'o', 'i', 'n', 't', '3', 7, 0},
       CArchiveException::endOfFile},
      // A text that announces 4 GB and holds 3 bytes ends at the data, allocating nothing more.
      {"text longer than the data",
       {0xFF, 0xFF, 1, 0, 7, 0, 'C', 'P', 'o', 'i', 'n', 't', '3', 0, 0, 0, 0, 0, 0, 0, 0,
        0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'},
       CArchiveException::endOfFile},
  };
  for (const Case& c : cases) {
    auto file = FileWith(c.bytes);
    CArchive in(file.get(), CArchive::load);
    try {
      // Asking for CObject accepts any class, so the exception comes from the damage and not from
      // a type mismatch.
      delete in.ReadObject(RUNTIME_CLASS(CObject));
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, c.cause) << c.what;
    }
  }
}

TEST(Archive, ClassesWithoutSchemaCannotBeStored) {
  COleStreamFile file;
  ASSERT_TRUE(file.CreateMemoryStream());
  CNotStored object;
  CArchive ar(&file, CArchive::store);
  EXPECT_THROW(ar << &object, CArchiveException);
  EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(object.IsSerializable());
  EXPECT_EQ(CRuntimeClass::FromName("CPoint3"), RUNTIME_CLASS(CPoint3));
  // A class without a schema is not found by name, although its run-time class exists.
  EXPECT_EQ(CRuntimeClass::FromName("CNotStored"), nullptr);
}
