/*
 * Stores typed values as little-endian bytes, one stream per entry, in compound files. CStorage's
 * named reads and writes go through WithStream, which opens or creates a CStream for the one call,
 * runs the typed operation on it and keeps its last error. CStream packs a value into a byte
 * array, seeks to offset 0 and hands it to the raw Write; reading goes the opposite way. Object
 * archives bypass this path and run on COleStreamFile. CStgEnumerator fills CStatStg records,
 * which own the name they receive. Without an open interface pointer the value methods return
 * FALSE.
 */
#include "framework/base/storage/Win32ExtStorage.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "framework/base/storage/StorageHelpers.h"
#include "framework/base/system/FontText.h"
#include "platform/core/LittleEndian.h"
#include "platform/core/Text.h"

namespace Win32Ext {

using platform::GetLE;
using platform::PutLE;
using storage_helpers::WideName;

namespace {

// Compound files open a stream or sub-storage only with STGM_SHARE_EXCLUSIVE, so both modes carry
// it.
constexpr DWORD kReadOnly = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

DWORD OpenMode(BOOL readOnly) { return readOnly ? kReadOnly : kReadWrite; }
// Without STGM_CREATE an existing element makes the creation fail; with it the element is
// replaced.
DWORD CreateMode(BOOL failIfExists) { return kReadWrite | (failIfExists ? 0 : STGM_CREATE); }

// Variant types whose value lies in the record itself; anything else holds a pointer, which
// means nothing in a stream and must never be taken from one.
bool IsPlainVariantType(VARTYPE vt) {
  // The types listed fit in the 8 value bytes that WriteVariant and ReadVariant move through
  // llVal. A type with VT_BYREF or VT_ARRAY set matches no case, since the flag changes the
  // number: VT_I4 is 3, VT_BYREF | VT_I4 is 0x4003. Add a type here only if its whole value lies
  // in those 8 bytes.
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_ERROR: case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT: case VT_HRESULT:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CStream

CStream::CStream(IStream* stream) : m_pStream(stream) {}

CStream::~CStream() = default;

BOOL CStream::Open(IStream* stream) {
  // A null argument leaves the stream already held in place.
  if (!stream) return FALSE;
  m_pStream = stream;
  return TRUE;
}

BOOL CStream::Attach(IStream* stream) {
  m_pStream.Attach(stream);
  return TRUE;
}

BOOL CStream::CreateMemoryStream() {
  // The null handle makes the call allocate the memory itself, and TRUE has it freed with the
  // stream's last release.
  m_hrLastError = CreateStreamOnHGlobal(nullptr, TRUE, &m_pStream);
  return m_hrLastError == S_OK;
}

BOOL CStream::OpenExisting(const char* name, IStorage* storage, BOOL readOnly) {
  if (!storage) return FALSE;
  m_hrLastError = storage->OpenStream(WideName(name).get(), nullptr, OpenMode(readOnly), 0, &m_pStream);
  return m_hrLastError == S_OK;
}

BOOL CStream::CreateNew(const char* name, IStorage* storage, BOOL failIfExists) {
  if (!storage) return FALSE;
  m_hrLastError = storage->CreateStream(WideName(name).get(), CreateMode(failIfExists), 0, 0, &m_pStream);
  return m_hrLastError == S_OK;
}

BOOL CStream::Open(const char* name, IStorage* storage) {
  // When the open fails, CreateNew overwrites the last error, so a successful create leaves S_OK.
  return OpenExisting(name, storage, FALSE) || CreateNew(name, storage, FALSE);
}

BOOL CStream::Commit() {
  if (!m_pStream) return FALSE;
  m_hrLastError = m_pStream->Commit(STGC_DEFAULT);
  return m_hrLastError == S_OK;
}

// Callers test m_pStream first, as the pointer is used here without a check.
BOOL CStream::SeekStart() {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  m_hrLastError = m_pStream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return m_hrLastError == S_OK;
}

BOOL CStream::Revert(BOOL truncate) {
  if (!m_pStream || !SeekStart()) return FALSE;
  if (truncate) {
    ULARGE_INTEGER size;
    size.QuadPart = 0;
    m_hrLastError = m_pStream->SetSize(size);
  }
  // Without truncate this is still the result of the seek.
  return m_hrLastError == S_OK;
}

BOOL CStream::GetStat(STATSTG& stat, ULONG flags) {
  if (!m_pStream) return FALSE;
  m_hrLastError = m_pStream->Stat(&stat, flags);
  return m_hrLastError == S_OK;
}

BOOL CStream::GetSize(ULONG& size) {
  STATSTG stat{};
  // STATFLAG_NONAME spares the allocation of a name that would have to be freed.
  if (!GetStat(stat, STATFLAG_NONAME)) {
    size = 0;
    return FALSE;
  }
  size = static_cast<ULONG>(stat.cbSize.QuadPart);
  return TRUE;
}

ULONG CStream::GetName(std::string& name) const {
  return storage_helpers::ElementName(m_pStream.Get(), name) ? static_cast<ULONG>(name.size()) : 0;
}

BOOL CStream::Write(const void* data, ULONG size) {
  if (!m_pStream) return FALSE;
  ULONG written = 0;
  m_hrLastError = m_pStream->Write(data, size, &written);
  // A short write gives FALSE while the last error stays S_OK, so the result has to be tested, not
  // the HRESULT alone.
  return m_hrLastError == S_OK && written == size;
}

BOOL CStream::Read(void* buffer, ULONG size, ULONG* read) {
  if (!m_pStream) return FALSE;
  ULONG got = 0;
  m_hrLastError = m_pStream->Read(buffer, size, &got);
  if (m_hrLastError != S_OK) return FALSE;
  // The count is handed over even when it is short: a call that returns S_OK with 10 of 16 bytes
  // sets read to 10 and gives FALSE.
  if (read) *read = got;
  return got == size;
}

// Overwrites from offset 0 without shrinking the stream: a 4-byte value written over a 16-byte one
// leaves bytes 4 to 15 as they were. CStorage gets a fresh stream from CreateNew, so its entries
// hold just the new value.
BOOL CStream::WriteValue(const BYTE* bytes, ULONG size) {
  if (!m_pStream || !SeekStart()) return FALSE;
  return Write(bytes, size);
}

// Demands the full size, so a stream shorter than the type gives FALSE, while extra bytes behind
// the value go unnoticed.
BOOL CStream::ReadValue(BYTE* bytes, ULONG size) {
  if (!m_pStream || !SeekStart()) return FALSE;
  return Read(bytes, size, nullptr);
}

template <class T>
BOOL CStream::WriteLE(T value) {
  // The byte array fixes the stored order whatever the host's is: the LONG 258 is stored as 02 01
  // 00 00.
  BYTE b[sizeof(T)];
  PutLE(b, value);
  return WriteValue(b, sizeof(T));
}

template <class T>
BOOL CStream::ReadLE(T& value) {
  BYTE b[sizeof(T)];
  // On failure value keeps what the caller put there, so a default set beforehand survives.
  if (!ReadValue(b, sizeof(T))) return FALSE;
  value = GetLE<T>(b);
  return TRUE;
}

BOOL CStream::WriteLong(LONG value) { return WriteLE(value); }
BOOL CStream::WriteInt64(LONGLONG value) { return WriteLE(value); }
BOOL CStream::WriteByte(BYTE value) { return WriteLE(value); }
BOOL CStream::WriteWord(WORD value) { return WriteLE(value); }

BOOL CStream::WriteDouble(double value) {
  ULONGLONG bits;
  // The bit pattern is copied to an integer so that PutLE can order its bytes; 1.0 has the bits
  // 0x3FF0000000000000, stored with F0 3F as the last two bytes.
  std::memcpy(&bits, &value, 8);
  return WriteLE(bits);
}

BOOL CStream::WriteGuid(const GUID& value) {
  BYTE b[16];
  PutLE(b, value.Data1);
  PutLE(b + 4, value.Data2);
  PutLE(b + 6, value.Data3);
  // Data4 is an array of single bytes, so it has no byte order to convert.
  std::memcpy(b + 8, value.Data4, 8);
  return WriteValue(b, 16);
}

BOOL CStream::WriteVariant(VARIANT value) {
  if (!IsPlainVariantType(value.vt)) {
    m_hrLastError = DISP_E_BADVARTYPE;
    return FALSE;
  }
  BYTE b[16];
  PutLE(b, value.vt);
  PutLE(b + 2, value.wReserved1);
  PutLE(b + 4, value.wReserved2);
  PutLE(b + 6, value.wReserved3);
  // llVal overlays the other plain members, so one 8-byte copy serves all accepted types.
  PutLE(b + 8, value.llVal);
  return WriteValue(b, 16);
}

BOOL CStream::WriteRect(RECT value) {
  BYTE b[16];
  PutLE(b, value.left);
  PutLE(b + 4, value.top);
  PutLE(b + 8, value.right);
  PutLE(b + 12, value.bottom);
  return WriteValue(b, 16);
}

BOOL CStream::ReadInt(int& value) { return ReadLE(value); }
BOOL CStream::ReadLong(LONG& value) { return ReadLE(value); }
BOOL CStream::ReadDword(DWORD& value) { return ReadLE(value); }
BOOL CStream::ReadInt64(LONGLONG& value) { return ReadLE(value); }
BOOL CStream::ReadUInt64(ULONGLONG& value) { return ReadLE(value); }
BOOL CStream::ReadByte(BYTE& value) { return ReadLE(value); }
BOOL CStream::ReadWord(WORD& value) { return ReadLE(value); }

BOOL CStream::ReadDouble(double& value) {
  ULONGLONG bits = 0;
  if (!ReadLE(bits)) return FALSE;
  std::memcpy(&value, &bits, 8);
  return TRUE;
}

BOOL CStream::ReadGuid(GUID& value) {
  BYTE b[16];
  if (!ReadValue(b, 16)) return FALSE;
  value.Data1 = GetLE<uint32_t>(b);
  value.Data2 = GetLE<uint16_t>(b + 4);
  value.Data3 = GetLE<uint16_t>(b + 6);
  std::memcpy(value.Data4, b + 8, 8);
  return TRUE;
}

BOOL CStream::ReadVariant(VARIANT& value) {
  BYTE b[16];
  if (!ReadValue(b, 16)) return FALSE;
  const VARTYPE vt = GetLE<VARTYPE>(b);
  // The type comes from the stream, so it is tested before it reaches value: a stored VT_BSTR
  // would otherwise hand the caller 8 stream bytes as a string pointer.
  if (!IsPlainVariantType(vt)) {
    // Zero bytes make the variant VT_EMPTY. A stream shorter than 16 bytes has already returned
    // above and leaves value untouched instead.
    std::memset(&value, 0, sizeof value);
    m_hrLastError = DISP_E_BADVARTYPE;
    return FALSE;
  }
  value.vt = vt;
  value.wReserved1 = GetLE<WORD>(b + 2);
  value.wReserved2 = GetLE<WORD>(b + 4);
  value.wReserved3 = GetLE<WORD>(b + 6);
  value.llVal = GetLE<LONGLONG>(b + 8);
  return TRUE;
}

BOOL CStream::ReadRect(RECT& value) {
  BYTE b[16];
  if (!ReadValue(b, 16)) return FALSE;
  value.left = GetLE<LONG>(b);
  value.top = GetLE<LONG>(b + 4);
  value.right = GetLE<LONG>(b + 8);
  value.bottom = GetLE<LONG>(b + 12);
  return TRUE;
}

BOOL CStream::WriteString(const char* text) {
  if (!m_pStream || !SeekStart()) return FALSE;
  // The terminator is stored with the text, so ReadWide stops there and does not return the tail
  // of a longer text written earlier. A null text is stored as the empty string, 2 bytes.
  const std::string bytes = storage_helpers::WideTextBytes(text);
  // The write's own result does not become the last error.
  ULONG written = 0;
  return SUCCEEDED(m_pStream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
}

BOOL CStream::ReadWide(std::u16string& wide, ULONG maxChars) {
  if (!m_pStream || !SeekStart()) return FALSE;
  m_hrLastError = storage_helpers::ReadWideText(m_pStream, maxChars, wide);
  return m_hrLastError == S_OK;
}

BOOL CStream::ReadString(char* buffer, ULONG maxChars) {
  std::u16string wide;
  if (!buffer || !ReadWide(wide, maxChars)) return FALSE;
  // The limit applies twice, to UTF-16 units when reading and to UTF-8 bytes when copying: with
  // maxChars 4, four characters of 2 bytes each are read and the first two are kept.
  storage_helpers::CopyTextCut(wide, buffer, maxChars);
  return TRUE;
}

BOOL CStream::ReadString(std::string& text, ULONG maxChars) {
  if (!m_pStream) return FALSE;
  if (maxChars == 0) {
    STATSTG stat{};
    if (m_pStream->Stat(&stat, STATFLAG_NONAME) != S_OK) return FALSE;
    // The size in bytes serves as the limit in characters. That is twice what the stream can hold,
    // so reading ends at the terminator or the stream's end first: "abc" takes 8 bytes and stops
    // after three characters.
    maxChars = static_cast<ULONG>(stat.cbSize.QuadPart);
    // An empty stream lacks even a terminator and counts as having no text.
    if (maxChars == 0) return FALSE;
  }
  std::u16string wide;
  if (!ReadWide(wide, maxChars)) return FALSE;
  // Assigned only after the read has succeeded, so a failure leaves text unchanged.
  text = platform::Utf16ToUtf8(wide);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CStorage

CStorage::CStorage(IStorage* storage) : m_pStorage(storage) {}

CStorage::~CStorage() = default;

BOOL CStorage::Open(IStorage* storage) {
  if (!storage) return FALSE;
  m_pStorage = storage;
  return TRUE;
}

BOOL CStorage::Attach(IStorage* storage) {
  m_pStorage.Attach(storage);
  return TRUE;
}

ULONG CStorage::FinalRelease() {
  // Detached first, so that the smart pointer does not release the same reference a second time.
  IStorage* storage = m_pStorage.Detach();
  return storage ? storage->Release() : 0;
}

BOOL CStorage::Commit() {
  if (!m_pStorage) return FALSE;
  m_hrLastError = m_pStorage->Commit(STGC_DEFAULT);
  return m_hrLastError == S_OK;
}

ULONG CStorage::GetName(std::string& name) const {
  return storage_helpers::ElementName(m_pStorage.Get(), name) ? static_cast<ULONG>(name.size()) : 0;
}

BOOL CStorage::OpenExisting(const char* name, IStorage* parent, BOOL readOnly) {
  // Keeps the converted name alive while the call below uses the pointer from get().
  const WideName wide(name);
  if (parent)
    m_hrLastError = parent->OpenStorage(wide.get(), nullptr, OpenMode(readOnly), nullptr, 0, &m_pStorage);
  else
    m_hrLastError = StgOpenStorage(wide.get(), nullptr, OpenMode(readOnly), nullptr, 0, &m_pStorage);
  return m_hrLastError == S_OK;
}

BOOL CStorage::CreateNew(const char* name, IStorage* parent, BOOL failIfExists) {
  const WideName wide(name);
  if (parent)
    m_hrLastError = parent->CreateStorage(wide.get(), CreateMode(failIfExists), 0, 0, &m_pStorage);
  else
    m_hrLastError = StgCreateDocfile(wide.get(), CreateMode(failIfExists), 0, &m_pStorage);
  return m_hrLastError == S_OK;
}

BOOL CStorage::Open(const char* name, IStorage* parent) {
  return OpenExisting(name, parent, FALSE) || CreateNew(name, parent, FALSE);
}

BOOL CStorage::OpenCopy(const char* source, const char* copy, BOOL readOnly) {
  std::error_code ec;
  // The error_code overload returns false on a failed copy instead of throwing, which keeps
  // failures in the BOOL result.
  if (!source || !copy ||
      !std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, ec)) {
    // A failed copy or a null path also drops the storage held before, so IsValid is FALSE
    // afterwards.
    Close();
    m_hrLastError = E_FAIL;
    return FALSE;
  }
  return OpenExisting(copy, nullptr, readOnly);
}

BOOL CStorage::DestroyElement(const char* name) {
  if (!m_pStorage) return FALSE;
  m_hrLastError = m_pStorage->DestroyElement(WideName(name).get());
  return m_hrLastError == S_OK;
}

BOOL CStorage::RenameElement(const char* oldName, const char* newName) {
  if (!m_pStorage) return FALSE;
  m_hrLastError = m_pStorage->RenameElement(WideName(oldName).get(), WideName(newName).get());
  return m_hrLastError == S_OK;
}

BOOL CStorage::Copy(IStorage* source) {
  if (!m_pStorage || !source) return FALSE;
  // Nothing is excluded, so streams and sub-storages are both copied; elements already here under
  // other names stay.
  m_hrLastError = source->CopyTo(0, nullptr, nullptr, m_pStorage);
  return m_hrLastError == S_OK;
}

BOOL CStorage::ExistStream(const char* name) {
  if (!m_pStorage) return FALSE;
  IStream* stream = nullptr;
  // Any failure to open counts as absent, whatever its cause.
  if (m_pStorage->OpenStream(WideName(name).get(), nullptr, kReadOnly, 0, &stream) != S_OK) return FALSE;
  // Released at once, since its exclusive mode would stand in the way of a later open.
  stream->Release();
  return TRUE;
}

// A closed storage returns before m_hrLastError is set, so an older value stays. Otherwise the
// stream's last error is copied after op, on success too, and it can be S_OK beside a FALSE result
// when an entry is too short. Creating replaces an existing entry before op runs.
template <class Op>
BOOL CStorage::WithStream(const char* name, bool create, Op op) {
  if (!m_pStorage) return FALSE;
  CStream stream;
  BOOL opened = create ? stream.CreateNew(name, m_pStorage, FALSE)
                       : stream.OpenExisting(name, m_pStorage, TRUE);
  BOOL result = opened ? op(stream) : FALSE;
  m_hrLastError = stream.GetLastError();
  return result;
}

BOOL CStorage::WriteBinary(const char* name, ULONG size, const BYTE* data) {
  return WithStream(name, true, [&](CStream& s) { return s.Write(data, size); });
}

BOOL CStorage::ReadBinary(const char* name, ULONG size, BYTE* buffer, ULONG& read) {
  return WithStream(name, false, [&](CStream& s) {
    // Zeroed because Read leaves the count untouched on failure. If the stream does not open, this
    // does not run and read keeps the caller's value.
    read = 0;
    return s.Read(buffer, size, &read);
  });
}

// Name is pasted into the method names and the CStream calls, so Rect yields WriteRect and
// ReadRect, forwarding to s.WriteRect and s.ReadRect. A type listed here needs its declarations in
// both classes.
#define KRV_STORAGE_VALUE(Name, Type)                                               \
  BOOL CStorage::Write##Name(const char* name, Type value) {                       \
    return WithStream(name, true, [&](CStream& s) { return s.Write##Name(value); }); \
  }                                                                                \
  BOOL CStorage::Read##Name(const char* name, Type& value) {                       \
    return WithStream(name, false, [&](CStream& s) { return s.Read##Name(value); }); \
  }

// Int and Flag have the same 4 stored bytes, so an entry written as one can be read as the other.
KRV_STORAGE_VALUE(Int, int)
KRV_STORAGE_VALUE(Flag, int)
KRV_STORAGE_VALUE(Long, LONG)
KRV_STORAGE_VALUE(Int64, LONGLONG)
KRV_STORAGE_VALUE(UInt64, ULONGLONG)
KRV_STORAGE_VALUE(Double, double)
KRV_STORAGE_VALUE(Byte, BYTE)
KRV_STORAGE_VALUE(Word, WORD)
KRV_STORAGE_VALUE(Dword, DWORD)
KRV_STORAGE_VALUE(Rect, RECT)
#undef KRV_STORAGE_VALUE

BOOL CStorage::WriteVariant(const char* name, VARIANT value) {
  // Refused before the stream is created, so a refused value leaves no empty entry behind.
  if (m_pStorage && !IsPlainVariantType(value.vt)) {
    m_hrLastError = DISP_E_BADVARTYPE;
    return FALSE;
  }
  return WithStream(name, true, [&](CStream& s) { return s.WriteVariant(value); });
}

BOOL CStorage::ReadVariant(const char* name, VARIANT& value) {
  return WithStream(name, false, [&](CStream& s) { return s.ReadVariant(value); });
}

BOOL CStorage::WriteGuid(const char* name, const GUID& value) {
  return WithStream(name, true, [&](CStream& s) { return s.WriteGuid(value); });
}

BOOL CStorage::ReadGuid(const char* name, GUID& value) {
  return WithStream(name, false, [&](CStream& s) { return s.ReadGuid(value); });
}

BOOL CStorage::WriteString(const char* name, const char* text) {
  return WithStream(name, true, [&](CStream& s) { return s.WriteString(text); });
}

BOOL CStorage::ReadString(const char* name, char* buffer, ULONG maxChars) {
  return WithStream(name, false, [&](CStream& s) { return s.ReadString(buffer, maxChars); });
}

BOOL CStorage::ReadString(const char* name, std::string& text, ULONG maxChars) {
  return WithStream(name, false, [&](CStream& s) { return s.ReadString(text, maxChars); });
}

BOOL CStorage::WriteFont(const char* name, const LOGFONT& font) {
  return WriteString(name, FormatFontText(font).c_str());
}

BOOL CStorage::ReadFont(const char* name, LOGFONT& font) {
  // Room for 255 bytes and the terminator that CopyTextCut adds; a longer font text is cut before
  // it is parsed.
  char text[256];
  if (!ReadString(name, text, 255)) return FALSE;
  return ParseFontText(text, font, true);
}

// Neither this nor ReadObject sets m_hrLastError, so after a FALSE result GetLastError still tells
// of an earlier call.
BOOL CStorage::WriteObject(const char* name, CObject* object) {
  if (!m_pStorage) return FALSE;
  COleStreamFile file;
  if (!file.OpenStream(m_pStorage, name, kReadWrite) &&
      !file.CreateStream(m_pStorage, name, kReadWrite | STGM_CREATE))
    return FALSE;
  // Declared after file so that it is destroyed first, while the file it points to still exists,
  // also when Serialize throws.
  CArchive archive(&file, CArchive::store, 4096);
  archive << object;
  // Flushes what is still waiting in the 4096-byte buffer to the stream.
  archive.Close();
  return TRUE;
}

BOOL CStorage::ReadObject(const char* name, CObject** object, const CRuntimeClass* cls) {
  if (!m_pStorage || !object) return FALSE;
  COleStreamFile file;
  // When the stream does not open, *object keeps its old value, so callers must go by the result.
  if (!file.OpenStream(m_pStorage, name, kReadOnly)) return FALSE;
  CArchive archive(&file, CArchive::load, 4096);
  *object = archive.ReadObject(cls);
  return *object != nullptr;
}

// ---------------------------------------------------------------------------------------------
// CStatStg and CStgEnumerator

CStatStg::CStatStg() { std::memset(&m_stat, 0, sizeof m_stat); }

CStatStg::~CStatStg() { FreeName(); }

void CStatStg::FreeName() {
  CoTaskMemFree(m_stat.pwcsName);
  // Cleared so that the destructor or a second call does not free the name again; CoTaskMemFree
  // ignores null.
  m_stat.pwcsName = nullptr;
}

// A record without a name gives an empty string and still TRUE.
BOOL CStatStg::GetName(std::string& name) const {
  name = m_stat.pwcsName ? platform::Utf16ToUtf8(m_stat.pwcsName) : std::string();
  return TRUE;
}

CStgEnumerator::CStgEnumerator(IEnumSTATSTG* enumerator) : m_pEnum(enumerator) {}

CStgEnumerator::~CStgEnumerator() = default;

BOOL CStgEnumerator::Create(IStorage* storage) {
  if (!storage) return FALSE;
  m_hrLastError = storage->EnumElements(0, nullptr, 0, &m_pEnum);
  return m_hrLastError == S_OK;
}

void CStgEnumerator::Reset() {
  if (m_pEnum) m_hrLastError = m_pEnum->Reset();
}

BOOL CStgEnumerator::GetNextElement(CStatStg& element) {
  if (!m_pEnum) return FALSE;
  // Next overwrites the whole record, so the name from the previous step is freed first and one
  // element can serve an entire loop. At the end Next returns S_FALSE, which shows as FALSE with
  // S_FALSE in the last error.
  element.FreeName();
  ULONG fetched = 0;
  m_hrLastError = m_pEnum->Next(1, &element.m_stat, &fetched);
  return m_hrLastError == S_OK && fetched == 1;
}

BOOL CStgEnumerator::GetNextElement(std::string& name) {
  CStatStg element;
  if (!GetNextElement(element)) return FALSE;
  // Copies the text into name before element goes out of scope and frees its own.
  return element.GetName(name);
}

}  // namespace Win32Ext
