/*
 * Stores object graphs as a compact little-endian byte stream and loads them back. CArchive
 * buffers the bytes and passes them to a COleStreamFile, which wraps a COM stream and turns failed
 * HRESULTs into exceptions. The first time a class or object is met it is written in full and
 * numbered; later uses write only the number, so shared and cyclic pointers survive. Loading must
 * number things in the same order as storing did. Class names are resolved through one
 * process-wide, mutex-guarded table, and an archive should be closed explicitly so that a failed
 * last write is reported.
 */
#include "platform/storage/Archive.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/LittleEndian.h"
#include "platform/core/Text.h"

namespace {

constexpr WORD kNullTag = 0;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
constexpr DWORD kBigClassTag = 0x80000000u;
// Announces a 32-bit index. Short indexes must stay below this value: 0x7FFF itself is this mark,
// and 0x8000 | 0x7FFF would read as kNewClassTag.
constexpr WORD kBigObjectTag = 0x7FFF;
// Keeps indexes well clear of the top bit, which kBigClassTag uses to mark a class.
constexpr DWORD kMaxMapCount = 0x3FFFFFFEu;
// The longest class name an archive may announce; names are identifiers.
constexpr WORD kMaxClassName = 64;

// Holds plain pointers, so a registered CRuntimeClass must outlive its use here. std::less<>
// allows lookup by string_view without building a string.
struct ClassTable {
  std::mutex mu;
  std::map<std::string, const CRuntimeClass*, std::less<>> byName;
};

// Built on first use, so static registrations in other source files work whichever file is
// initialized first.
ClassTable& Classes() {
  static ClassTable table;
  return table;
}

void ThrowIfFailed(HRESULT hr) {
  if (FAILED(hr)) throw CFileException(CFileException::genericException, hr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Run-time classes

const CRuntimeClass CObject::classCObject{"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

// The base class has no state of its own, so it neither writes nor reads a byte.
void CObject::Serialize(CArchive&) {}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const {
  return GetRuntimeClass()->IsDerivedFrom(cls);
}

// Schema 0xFFFF marks a class that cannot be stored; WriteClass refuses it with badClass.
BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

// A class without a factory gives null, which ReadObject turns into badClass.
CObject* CRuntimeClass::CreateObject() const {
  return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

// Walks up the base chain comparing addresses, not names. A class counts as derived from itself,
// and a null base gives FALSE.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* name) {
  if (!name) return nullptr;
  ClassTable& t = Classes();
  std::lock_guard lock(t.mu);
  auto it = t.byName.find(std::string_view(name));
  return it == t.byName.end() ? nullptr : it->second;
}

CClassRegistration::CClassRegistration(const CRuntimeClass* cls) {
  ClassTable& t = Classes();
  std::lock_guard lock(t.mu);
  // A second registration under the same name replaces the first.
  t.byName[cls->m_lpszClassName] = cls;
}

// ---------------------------------------------------------------------------------------------
// Stream files

COleStreamFile::~COleStreamFile() { Abort(); }

// Takes over the caller's reference without AddRef, after releasing the stream held before.
void COleStreamFile::Attach(IStream* stream) {
  Abort();
  m_lpStream = stream;
}

// Hands the reference back to the caller: there is no Release here, so the caller must do it.
IStream* COleStreamFile::Detach() {
  IStream* s = m_lpStream;
  m_lpStream = nullptr;
  m_strStorageName.clear();
  return s;
}

// Common ending of the open and create calls: a failure leaves the file without a stream and fills
// error if one was given; success records the name, which is null for a memory stream.
BOOL COleStreamFile::Opened(HRESULT hr, const char* name, CFileException* error) {
  if (FAILED(hr)) {
    m_lpStream = nullptr;
    if (error) *error = CFileException(CFileException::genericException, hr);
    return FALSE;
  }
  SetFilePath(name);
  return TRUE;
}

BOOL COleStreamFile::OpenStream(IStorage* storage, const char* name, DWORD mode,
                                CFileException* error) {
  // The call below overwrites m_lpStream, so the old stream has to be released first. It is gone
  // even if the new one cannot be opened.
  Abort();
  HRESULT hr = E_POINTER;
  if (storage && name)
    hr = storage->OpenStream(platform::Utf8ToUtf16(name).c_str(), nullptr, mode, 0, &m_lpStream);
  return Opened(hr, name, error);
}

BOOL COleStreamFile::CreateStream(IStorage* storage, const char* name, DWORD mode,
                                  CFileException* error) {
  Abort();
  // Stays the result when storage or name is null, so that case is reported like any other
  // failure.
  HRESULT hr = E_POINTER;
  if (storage && name)
    hr = storage->CreateStream(platform::Utf8ToUtf16(name).c_str(), mode, 0, 0, &m_lpStream);
  return Opened(hr, name, error);
}

BOOL COleStreamFile::CreateMemoryStream(CFileException* error) {
  Abort();
  // The null handle asks for new memory, and TRUE ties that memory to the stream, which frees it
  // on its last Release.
  return Opened(CreateStreamOnHGlobal(nullptr, TRUE, &m_lpStream), nullptr, error);
}

// May return less than size; CArchive takes 0 as the end of the data.
UINT COleStreamFile::Read(void* buffer, UINT size) {
  if (!m_lpStream) throw CFileException(CFileException::genericException, E_UNEXPECTED);
  ULONG got = 0;
  ThrowIfFailed(m_lpStream->Read(buffer, size, &got));
  return got;
}

void COleStreamFile::Write(const void* data, UINT size) {
  if (!m_lpStream) throw CFileException(CFileException::genericException, E_UNEXPECTED);
  ULONG written = 0;
  ThrowIfFailed(m_lpStream->Write(data, size, &written));
  // A stream can report success and still take fewer bytes, so a short write is raised as a full
  // medium rather than lost.
  if (written != size) throw CFileException(CFileException::genericException, STG_E_MEDIUMFULL);
}

ULONGLONG COleStreamFile::Seek(LONGLONG offset, UINT from) {
  if (!m_lpStream) throw CFileException(CFileException::genericException, E_UNEXPECTED);
  LARGE_INTEGER move;
  move.QuadPart = offset;
  ULARGE_INTEGER pos;
  pos.QuadPart = 0;
  ThrowIfFailed(m_lpStream->Seek(move, from, &pos));
  return pos.QuadPart;
}

ULONGLONG COleStreamFile::GetPosition() const {
  // Moving by 0 from the current place reports the position without changing it, which is why the
  // const_cast does no harm.
  return const_cast<COleStreamFile*>(this)->Seek(0, current);
}

ULONGLONG COleStreamFile::GetLength() const {
  if (!m_lpStream) throw CFileException(CFileException::genericException, E_UNEXPECTED);
  STATSTG stat{};
  // STATFLAG_NONAME leaves out the name, which the caller would otherwise have to free with
  // CoTaskMemFree.
  ThrowIfFailed(m_lpStream->Stat(&stat, STATFLAG_NONAME));
  return stat.cbSize.QuadPart;
}

void COleStreamFile::Flush() {
  if (m_lpStream) ThrowIfFailed(m_lpStream->Commit(STGC_ONLYIFCURRENT));
}

void COleStreamFile::Close() { Abort(); }

// Releases this file's reference and forgets the name. The pointer is nulled, so a repeated call,
// such as Close followed by the destructor, does nothing more.
void COleStreamFile::Abort() {
  if (m_lpStream) m_lpStream->Release();
  m_lpStream = nullptr;
  m_strStorageName.clear();
}

void COleStreamFile::SetFilePath(const char* path) { m_strStorageName = path ? path : ""; }

// ---------------------------------------------------------------------------------------------
// Archives

CArchive::CArchive(COleStreamFile* file, UINT mode, int bufferSize)
    : m_pFile(file), m_nMode(mode), m_nBufSize(bufferSize > 0 ? size_t(bufferSize) : 4096) {
  // A bufferSize of zero or less has become 4096 by now.
  m_buffer.reserve(m_nBufSize);
  m_loadArray.push_back({nullptr, nullptr});  // index 0: null
}

CArchive::~CArchive() {
  if (m_pFile && !(m_nMode & bNoFlushOnDelete)) {
    try {
      Close();
    } catch (const CException&) {
      // A destructor cannot report the failed write; callers that care call Close first.
    }
  }
  // If Close threw, the file pointer is still set; this drops it. The archive does not own the
  // file and never closes or deletes it.
  Abort();
}

void CArchive::Flush() {
  if (!m_pFile || IsLoading()) return;
  if (!m_buffer.empty()) {
    std::vector<BYTE> out;
    // The bytes leave m_buffer before the write. If that throws, they are not kept, so the Close
    // in the destructor cannot write them a second time.
    out.swap(m_buffer);
    m_buffer.reserve(m_nBufSize);
    m_pFile->Write(out.data(), static_cast<UINT>(out.size()));
  }
}

void CArchive::Close() {
  Flush();
  m_pFile = nullptr;
}

// Discards what was not yet written and lets go of the file without touching it.
void CArchive::Abort() {
  m_pFile = nullptr;
  m_buffer.clear();
  m_nBufPos = 0;
}

// Replaces the used-up buffer with the next piece, shrunk to the bytes really read. An empty
// buffer afterwards, also when no file is attached, means the end of the data.
void CArchive::FillBuffer() {
  m_buffer.resize(m_nBufSize);
  UINT got = m_pFile ? m_pFile->Read(m_buffer.data(), static_cast<UINT>(m_nBufSize)) : 0;
  m_buffer.resize(got);
  m_nBufPos = 0;
}

// Copies across as many buffer fills as it takes and returns a short count at the end of the data;
// ReadExact makes that an exception.
UINT CArchive::Read(void* buffer, UINT size) {
  if (IsStoring()) throw CArchiveException(CArchiveException::writeOnly);
  BYTE* out = static_cast<BYTE*>(buffer);
  UINT done = 0;
  while (done < size) {
    if (m_nBufPos >= m_buffer.size()) {
      FillBuffer();
      if (m_buffer.empty()) break;
    }
    size_t n = std::min<size_t>(size - done, m_buffer.size() - m_nBufPos);
    std::memcpy(out + done, m_buffer.data() + m_nBufPos, n);
    m_nBufPos += n;
    done += static_cast<UINT>(n);
  }
  return done;
}

void CArchive::ReadExact(void* buffer, UINT size) {
  if (Read(buffer, size) != size) throw CArchiveException(CArchiveException::endOfFile);
}

void CArchive::Write(const void* data, UINT size) {
  if (IsLoading()) throw CArchiveException(CArchiveException::readOnly);
  const BYTE* in = static_cast<const BYTE*>(data);
  while (size > 0) {
    size_t n = std::min<size_t>(size, m_nBufSize - m_buffer.size());
    m_buffer.insert(m_buffer.end(), in, in + n);
    in += n;
    size -= static_cast<UINT>(n);
    if (m_buffer.size() >= m_nBufSize) Flush();
  }
}

template <class T>
CArchive& CArchive::StoreLE(T v) {
  BYTE b[sizeof(T)];
  platform::PutLE(b, v);
  Write(b, sizeof(T));
  return *this;
}

// v is assigned only after all its bytes have arrived, so a read that fails leaves it unchanged.
template <class T>
CArchive& CArchive::LoadLE(T& v) {
  BYTE b[sizeof(T)];
  ReadExact(b, sizeof(T));
  v = platform::GetLE<T>(b);
  return *this;
}

CArchive& CArchive::operator<<(BYTE v) { return StoreLE(v); }
CArchive& CArchive::operator<<(WORD v) { return StoreLE(v); }
CArchive& CArchive::operator<<(DWORD v) { return StoreLE(v); }
CArchive& CArchive::operator<<(ULONGLONG v) { return StoreLE(v); }
CArchive& CArchive::operator<<(float v) {
  DWORD bits;
  // Copies the bit pattern instead of converting the number, so that the value comes back exactly,
  // NaN included.
  std::memcpy(&bits, &v, 4);
  return StoreLE(bits);
}
CArchive& CArchive::operator<<(double v) {
  ULONGLONG bits;
  std::memcpy(&bits, &v, 8);
  return StoreLE(bits);
}

// The length prefix grows with the text: 100 is the byte 64, 300 is FF 2C 01, and 65534 is FF FF
// FF FE FF 00 00. The two-byte form stops before 0xFFFE because the reader takes that word as its
// UTF-16 mark.
CArchive& CArchive::operator<<(const std::string& text) {
  const size_t len = text.size();
  if (len < 0xFF) {
    *this << static_cast<BYTE>(len);
  } else if (len < 0xFFFE) {
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(len);
  } else {
    // 0xFFFFFFFF is the reader's sign that a 64-bit length follows, so such a text is refused
    // before any of it is written.
    if (len >= 0xFFFFFFFFu) throw CArchiveException(CArchiveException::genericException);
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(len);
  }
  Write(text.data(), static_cast<UINT>(len));
  return *this;
}

CArchive& CArchive::operator>>(BYTE& v) { return LoadLE(v); }
CArchive& CArchive::operator>>(char& v) { return LoadLE(v); }
CArchive& CArchive::operator>>(WORD& v) { return LoadLE(v); }
CArchive& CArchive::operator>>(SHORT& v) { return LoadLE(v); }
CArchive& CArchive::operator>>(DWORD& v) { return LoadLE(v); }
CArchive& CArchive::operator>>(LONG& v) { return LoadLE(v); }
CArchive& CArchive::operator>>(ULONGLONG& v) { return LoadLE(v); }
CArchive& CArchive::operator>>(LONGLONG& v) { return LoadLE(v); }
CArchive& CArchive::operator>>(float& v) {
  DWORD bits;
  LoadLE(bits);
  std::memcpy(&v, &bits, 4);
  return *this;
}
CArchive& CArchive::operator>>(double& v) {
  ULONGLONG bits;
  LoadLE(bits);
  std::memcpy(&v, &bits, 8);
  return *this;
}

// Undoes the prefix by widening from one byte to two, four and then eight whenever the value read
// is the escape. After the UTF-16 mark the length starts over from one byte.
CArchive& CArchive::operator>>(std::string& text) {
  bool wide = false;
  ULONGLONG len = 0;
  for (;;) {
    BYTE b;
    *this >> b;
    if (b < 0xFF) {
      len = b;
      break;
    }
    WORD w;
    *this >> w;
    if (w == 0xFFFE) {  // UTF-16 text follows; its length comes next
      wide = true;
      continue;
    }
    if (w < 0xFFFF) {
      len = w;
      break;
    }
    DWORD d;
    *this >> d;
    if (d < 0xFFFFFFFFu) {
      len = d;
      break;
    }
    *this >> len;
    break;
  }
  // The text is taken piece by piece, so a damaged length cannot make us allocate more than
  // the data really holds.
  const ULONGLONG bytes = wide ? len * 2 : len;
  std::string raw;
  BYTE piece[4096];
  for (ULONGLONG done = 0; done < bytes;) {
    UINT n = static_cast<UINT>(std::min<ULONGLONG>(sizeof piece, bytes - done));
    ReadExact(piece, n);
    raw.append(reinterpret_cast<const char*>(piece), n);
    done += n;
  }
  if (!wide) {
    text = std::move(raw);
  } else {
    std::u16string w(raw.size() / 2, u'\0');
    for (size_t i = 0; i < w.size(); ++i)
      w[i] = static_cast<char16_t>(BYTE(raw[2 * i]) | (BYTE(raw[2 * i + 1]) << 8));
    text = platform::Utf16ToUtf8(w);
  }
  return *this;
}

// Counts below 65535 take one word; 65535 itself already needs the escape and becomes FFFF, then
// FFFF0000 in byte order.
void CArchive::WriteCount(DWORD count) {
  if (count < 0xFFFF) {
    *this << static_cast<WORD>(count);
  } else {
    *this << static_cast<WORD>(0xFFFF) << count;
  }
}

DWORD CArchive::ReadCount() {
  WORD w;
  *this >> w;
  if (w != 0xFFFF) return w;
  DWORD d;
  *this >> d;
  return d;
}

// Gives the schema once and then 0xFFFFFFFF, so a Serialize that needs it again must keep the
// result.
UINT CArchive::GetObjectSchema() {
  UINT schema = m_nObjectSchema;
  m_nObjectSchema = 0xFFFFFFFFu;
  return schema;
}

DWORD CArchive::NextIndex() {
  if (m_nMapCount >= kMaxMapCount) throw CArchiveException(CArchiveException::badIndex);
  return m_nMapCount++;
}

// A class already stored is written as its index with the class bit set; a new one as mark,
// schema, name length and name, and only then numbered.
void CArchive::WriteClass(const CRuntimeClass* cls) {
  if (IsLoading()) throw CArchiveException(CArchiveException::readOnly);
  auto it = m_storeMap.find(cls);
  if (it != m_storeMap.end()) {
    const DWORD index = it->second;
    if (index < kBigObjectTag) {
      *this << static_cast<WORD>(kClassTag | index);
    } else {
      *this << kBigObjectTag << static_cast<DWORD>(kBigClassTag | index);
    }
    return;
  }
  if (cls->m_wSchema == 0xFFFF) throw CArchiveException(CArchiveException::badClass);
  const std::string name = cls->m_lpszClassName;
  *this << kNewClassTag << static_cast<WORD>(cls->m_wSchema & 0xFFFF)
        << static_cast<WORD>(name.size());
  Write(name.data(), static_cast<UINT>(name.size()));
  m_storeMap[cls] = NextIndex();
}

// Known objects are recognized by address. They must therefore stay alive while the archive is in
// use, or a new object at a reused address would be stored as a reference to the old one.
void CArchive::WriteObject(const CObject* object) {
  if (IsLoading()) throw CArchiveException(CArchiveException::readOnly);
  if (!object) {
    *this << kNullTag;
    return;
  }
  auto it = m_storeMap.find(object);
  if (it != m_storeMap.end()) {
    const DWORD index = it->second;
    if (index < kBigObjectTag) {
      *this << static_cast<WORD>(index);
    } else {
      *this << kBigObjectTag << index;
    }
    return;
  }
  WriteClass(object->GetRuntimeClass());
  // The class was numbered just before, and the object is numbered before its contents, so a
  // pointer back to it from inside Serialize becomes a reference instead of endless recursion.
  m_storeMap[object] = NextIndex();
  // Serialize stores; it does not change the object's state.
  const_cast<CObject*>(object)->Serialize(*this);
}

// Returns the class when a new object follows. Otherwise it returns null and puts the index of an
// earlier object into tag, with 0 for a null pointer.
const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, UINT* schema,
                                         DWORD* tag) {
  if (IsStoring()) throw CArchiveException(CArchiveException::writeOnly);
  WORD wTag;
  *this >> wTag;
  DWORD obTag;
  if (wTag == kBigObjectTag) {
    *this >> obTag;
  } else {
    // Moves the class bit from bit 15 to bit 31, so short and long tags are tested alike: 0x8005
    // becomes 0x80000005, and 5 stays 5.
    obTag = (DWORD(wTag & kClassTag) << 16) | (wTag & ~kClassTag);
  }
  if (!(obTag & kBigClassTag)) {
    *tag = obTag;
    return nullptr;
  }

  const CRuntimeClass* cls = nullptr;
  UINT storedSchema = 0;
  if (wTag == kNewClassTag) {
    WORD schemaWord, nameLength;
    *this >> schemaWord >> nameLength;
    // The length comes from the data and must fit the fixed buffer below, terminator included.
    if (nameLength == 0 || nameLength > kMaxClassName)
      throw CArchiveException(CArchiveException::badClass);
    char name[kMaxClassName + 1];
    ReadExact(name, nameLength);
    name[nameLength] = '\0';
    storedSchema = schemaWord;
    cls = CRuntimeClass::FromName(name);
    // A class that was never registered can still be loaded if the caller asked for exactly that
    // class.
    if (!cls && requested && std::strcmp(requested->m_lpszClassName, name) == 0) cls = requested;
    if (!cls) throw CArchiveException(CArchiveException::badClass);
    NextIndex();
    m_loadArray.push_back({cls, nullptr});
  } else {
    const DWORD index = obTag & ~kBigClassTag;
    // Classes and objects share one index space, so the slot must be checked to hold a class;
    // index 0 is the null entry.
    if (index == 0 || index >= m_loadArray.size() || !m_loadArray[index].cls)
      throw CArchiveException(CArchiveException::badIndex);
    cls = m_loadArray[index].cls;
    storedSchema = cls->m_wSchema & 0xFFFF;
  }

  const UINT classSchema = cls->m_wSchema & ~VERSIONABLE_SCHEMA;
  // Only a versionable class may meet another schema than its own; it finds the stored one through
  // GetObjectSchema.
  if (!(cls->m_wSchema & VERSIONABLE_SCHEMA) && classSchema != storedSchema)
    throw CArchiveException(CArchiveException::badSchema);
  if (requested && !cls->IsDerivedFrom(requested))
    throw CArchiveException(CArchiveException::badClass);
  *schema = storedSchema;
  *tag = 0;
  return cls;
}

CObject* CArchive::ReadObject(const CRuntimeClass* requested) {
  UINT schema = 0;
  DWORD tag = 0;
  const CRuntimeClass* cls = ReadClass(requested, &schema, &tag);
  if (!cls) {
    if (tag == 0) return nullptr;
    // The index may lie past the end or belong to a class or a failed object; none of these gives
    // a pointer to return.
    if (tag >= m_loadArray.size() || !m_loadArray[tag].object)
      throw CArchiveException(CArchiveException::badIndex);
    CObject* object = m_loadArray[tag].object;
    if (requested && !object->IsKindOf(requested))
      throw CArchiveException(CArchiveException::badClass);
    // Every reference yields the same pointer, so the caller must not delete it once for each time
    // it was read.
    return object;
  }
  CObject* object = cls->CreateObject();
  if (!object) throw CArchiveException(CArchiveException::badClass);
  // Stays 0 until the object has a slot, which tells the handler below whether there is one to
  // clear.
  size_t index = 0;
  try {
    NextIndex();
    index = m_loadArray.size();
    // Entered before Serialize so that the object's own contents can refer back to it. In an empty
    // archive the class takes slot 1 and its first object slot 2.
    m_loadArray.push_back({nullptr, object});
    m_nObjectSchema = schema;
    object->Serialize(*this);
    m_nObjectSchema = 0xFFFFFFFFu;
  } catch (...) {
    // The object was never handed out: it goes with the failed load.
    if (index) m_loadArray[index].object = nullptr;
    // The slot was cleared first, so a later reference to it fails with badIndex instead of
    // returning a deleted object.
    delete object;
    throw;
  }
  return object;
}
