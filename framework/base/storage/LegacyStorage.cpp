/*
 * Wraps OLE structured storage, streams and element enumeration in C++ objects that hand out UTF-8
 * text. CStorage opens or creates children as raw interfaces, and the Adopt helpers turn these
 * into heap wrappers that the caller deletes. A typed value gets a stream of its own, named after
 * the value and holding little-endian bytes; its read falls back to the caller's default when that
 * stream is missing or too short. Opens and creates record their HRESULT in m_hrOpen. The int
 * status results are 0 for success and -1 for failure, except Attach, which answers 1.
 */
#include "framework/base/storage/LegacyStorage.h"

#include <cstring>
#include <memory>

#include "framework/base/storage/StorageHelpers.h"
#include "platform/core/LittleEndian.h"

using platform::GetLE;
using platform::PutLE;
using storage_helpers::WideName;

namespace {

// Compound files demand exclusive sharing for child storages and streams, so a child cannot be
// opened a second time while an earlier interface to it is still held.
constexpr DWORD kOpenMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// STGM_CREATE replaces an existing element of the same name, so creating a stream starts it empty.
constexpr DWORD kCreateMode = kOpenMode | STGM_CREATE;

}  // namespace

// ---------------------------------------------------------------------------------------------
// CStream

CStream::CStream(IStream* stream) : m_pStream(stream) {}

CStream::~CStream() = default;

int CStream::GetName(std::string& name) const {
  return storage_helpers::ElementName(m_pStream.Get(), name) ? 0 : -1;
}

int CStream::Commit() {
  return m_pStream && m_pStream->Commit(STGC_DEFAULT) == S_OK ? 0 : -1;
}

int CStream::Read(void* buffer, ULONG size) {
  if (!m_pStream) return -1;
  ULONG got = 0;
  // IStream::Read may succeed with fewer bytes at the end of the stream, so got is compared as
  // well; on -1 the buffer may already be partly filled.
  return m_pStream->Read(buffer, size, &got) == S_OK && got == size ? 0 : -1;
}

int CStream::Write(const void* data, ULONG size) {
  if (!m_pStream) return -1;
  ULONG written = 0;
  return m_pStream->Write(data, size, &written) == S_OK && written == size ? 0 : -1;
}

void CStream::ReadString(const char* defaultText, char* buffer, int maxChars) {
  if (!buffer) return;
  // A zero or negative maxChars becomes 0, since a plain cast would turn -1 into 4294967295.
  const ULONG limit = maxChars > 0 ? static_cast<ULONG>(maxChars) : 0;
  std::u16string wide;
  if (m_pStream && storage_helpers::ReadWideText(m_pStream, limit, wide) == S_OK) {
    storage_helpers::CopyTextCut(wide, buffer, limit);
    return;
  }
  // The default is cut to the buffer the same way.
  storage_helpers::CopyTextCut(platform::Utf8ToUtf16(defaultText ? defaultText : ""), buffer, limit);
}

void CStream::ReadString(const char* defaultText, std::string& text, int maxChars) {
  const ULONG limit = maxChars > 0 ? static_cast<ULONG>(maxChars) : 0;
  std::u16string wide;
  if (m_pStream && storage_helpers::ReadWideText(m_pStream, limit, wide) == S_OK)
    text = platform::Utf16ToUtf8(wide);
  else
    text = defaultText ? defaultText : "";
}

void CStream::WriteString(const char* text) {
  if (!m_pStream) return;
  const std::string bytes = storage_helpers::WideTextBytes(text);
  ULONG written = 0;
  m_pStream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
}

// ---------------------------------------------------------------------------------------------
// CStgEnumerator

CStgEnumerator::CStgEnumerator(IEnumSTATSTG* enumerator) : m_pEnum(enumerator) {}

CStgEnumerator::~CStgEnumerator() = default;

void CStgEnumerator::Reset() {
  if (m_pEnum) m_pEnum->Reset();
}

BOOL CStgEnumerator::GetNextName(std::string& name) {
  ULONG type = 0;
  ULARGE_INTEGER size;
  return GetNextNameAndType(name, type, size);
}

BOOL CStgEnumerator::GetNextNameAndType(std::string& name, ULONG& type, ULARGE_INTEGER& size) {
  if (!m_pEnum) return FALSE;
  STATSTG stat{};
  ULONG fetched = 0;
  // Next answers S_FALSE at the end, so the end and an error look the same to the caller; the
  // outputs keep their old contents in both cases.
  if (m_pEnum->Next(1, &stat, &fetched) != S_OK || fetched != 1) return FALSE;
  name = stat.pwcsName ? platform::Utf16ToUtf8(stat.pwcsName) : std::string();
  type = stat.type;
  size = stat.cbSize;
  // The enumerator allocates the name with the COM task allocator and leaves freeing it to the
  // caller, so it is freed here, after the copy; CoTaskMemFree accepts a null name.
  CoTaskMemFree(stat.pwcsName);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CStorage

IMPLEMENT_DYNAMIC(CStorage, CObject)

CStorage::CStorage(IStorage* storage) : m_pStorage(storage) {}

CStorage::~CStorage() = default;

// Shares the storage: the caller keeps its own reference, and a null argument leaves the current
// storage in place.
BOOL CStorage::Open(IStorage* storage) {
  if (!storage) return FALSE;
  m_pStorage = storage;
  return TRUE;
}

// Takes over the caller's reference without adding one, so the caller must not release it.
int CStorage::Attach(IStorage* storage) {
  m_pStorage.Attach(storage);
  return 1;
}

int CStorage::GetName(std::string& name) const {
  return storage_helpers::ElementName(m_pStorage.Get(), name) ? 0 : -1;
}

int CStorage::Commit() {
  return m_pStorage && m_pStorage->Commit(STGC_DEFAULT) == S_OK ? 0 : -1;
}

// A storage still held is let go first, so a second open never leaks it.
int CStorage::OpenExistingFile(const char* path) {
  m_hrOpen = StgOpenStorage(WideName(path).get(), nullptr, kOpenMode, nullptr, 0, &m_pStorage);
  return SUCCEEDED(m_hrOpen) ? 0 : -1;
}

int CStorage::CreateNewFile(const char* path) {
  m_hrOpen = StgCreateDocfile(WideName(path).get(), kCreateMode, 0, &m_pStorage);
  return SUCCEEDED(m_hrOpen) ? 0 : -1;
}

// When opening fails, m_hrOpen ends up with the result of the create, not of the open.
int CStorage::OpenFile(const char* path) {
  return OpenExistingFile(path) == 0 ? 0 : CreateNewFile(path);
}

// The returned child carries one reference that the caller has to release or hand to a wrapper.
// Without a storage the answer is null and m_hrOpen keeps its earlier value.
IStorage* CStorage::OpenExistingIStorage(const char* name) {
  if (!m_pStorage) return nullptr;
  IStorage* child = nullptr;
  m_hrOpen = m_pStorage->OpenStorage(WideName(name).get(), nullptr, kOpenMode, nullptr, 0, &child);
  return SUCCEEDED(m_hrOpen) ? child : nullptr;
}

IStorage* CStorage::CreateNewIStorage(const char* name) {
  if (!m_pStorage) return nullptr;
  IStorage* child = nullptr;
  m_hrOpen = m_pStorage->CreateStorage(WideName(name).get(), kCreateMode, 0, 0, &child);
  return SUCCEEDED(m_hrOpen) ? child : nullptr;
}

namespace {

// A heap storage object over child, taking over its reference.
CStorage* AdoptStorage(IStorage* child) {
  if (!child) return nullptr;
  CStorage* storage = new CStorage;
  storage->Attach(child);
  return storage;
}

CStream* AdoptStream(IStream* stream) {
  if (!stream) return nullptr;
  CStream* object = new CStream(stream);
  // The CStream constructor took a reference of its own, so the one that came with stream is given
  // back; otherwise the stream would stay open after the object is deleted.
  stream->Release();
  return object;
}

COleStreamFile* AdoptStreamFile(IStream* stream) {
  return stream ? new COleStreamFile(stream) : nullptr;
}

}  // namespace

CStorage* CStorage::OpenExistingStorage(const char* name) {
  return AdoptStorage(OpenExistingIStorage(name));
}

CStorage* CStorage::CreateNewStorage(const char* name) {
  return AdoptStorage(CreateNewIStorage(name));
}

CStorage* CStorage::OpenStorage(const char* name) {
  IStorage* child = OpenExistingIStorage(name);
  return AdoptStorage(child ? child : CreateNewIStorage(name));
}

IStream* CStorage::OpenExistingIStream(const char* name) {
  if (!m_pStorage) return nullptr;
  IStream* stream = nullptr;
  m_hrOpen = m_pStorage->OpenStream(WideName(name).get(), nullptr, kOpenMode, 0, &stream);
  return SUCCEEDED(m_hrOpen) ? stream : nullptr;
}

IStream* CStorage::CreateNewIStream(const char* name) {
  if (!m_pStorage) return nullptr;
  IStream* stream = nullptr;
  m_hrOpen = m_pStorage->CreateStream(WideName(name).get(), kCreateMode, 0, 0, &stream);
  return SUCCEEDED(m_hrOpen) ? stream : nullptr;
}

IStream* CStorage::OpenIStream(const char* name) {
  IStream* stream = OpenExistingIStream(name);
  return stream ? stream : CreateNewIStream(name);
}

CStream* CStorage::OpenExistingStream(const char* name) { return AdoptStream(OpenExistingIStream(name)); }
CStream* CStorage::CreateNewStream(const char* name) { return AdoptStream(CreateNewIStream(name)); }
CStream* CStorage::OpenStream(const char* name) { return AdoptStream(OpenIStream(name)); }

COleStreamFile* CStorage::OpenExistingStreamFile(const char* name) {
  return AdoptStreamFile(OpenExistingIStream(name));
}
COleStreamFile* CStorage::CreateNewStreamFile(const char* name) {
  return AdoptStreamFile(CreateNewIStream(name));
}
COleStreamFile* CStorage::OpenStreamFile(const char* name) {
  return AdoptStreamFile(OpenIStream(name));
}

CStgEnumerator* CStorage::CreateEnumerator() {
  if (!m_pStorage) return nullptr;
  IEnumSTATSTG* e = nullptr;
  if (m_pStorage->EnumElements(0, nullptr, 0, &e) != S_OK) return nullptr;
  CStgEnumerator* enumerator = new CStgEnumerator(e);
  // As in AdoptStream, the wrapper holds its own reference by now.
  e->Release();
  return enumerator;
}

int CStorage::DestroyElement(const char* name) {
  return m_pStorage && m_pStorage->DestroyElement(WideName(name).get()) == S_OK ? 0 : -1;
}

int CStorage::RenameElement(const char* oldName, const char* newName) {
  if (!m_pStorage) return -1;
  return m_pStorage->RenameElement(WideName(oldName).get(), WideName(newName).get()) == S_OK ? 0 : -1;
}

int CStorage::Copy(CStorage* source) {
  if (!m_pStorage || !source || !source->m_pStorage) return -1;
  // No exclusions are passed, so the whole content is copied. CopyTo merges: elements here with
  // other names stay, streams of the same name are overwritten.
  return source->m_pStorage->CopyTo(0, nullptr, nullptr, m_pStorage) == S_OK ? 0 : -1;
}

// A longer stream is accepted and just its first bytes are read: 70000 stored by WriteLong is 70
// 11 01 00, from which ReadWord gets 0x1170, or 4464. The reverse fails: ReadLong on a 2-byte
// stream from WriteWord gives the default.
bool CStorage::ReadValue(const char* name, void* buffer, ULONG size) {
  IStream* stream = OpenExistingIStream(name);
  if (!stream) return false;
  ULONG got = 0;
  const bool ok = stream->Read(buffer, size, &got) == S_OK && got == size;
  stream->Release();
  return ok;
}

void CStorage::WriteValue(const char* name, const void* data, ULONG size) {
  // Creating replaces the stream, so a shorter value leaves no tail of a longer earlier one.
  IStream* stream = CreateNewIStream(name);
  if (!stream) return;
  ULONG written = 0;
  stream->Write(data, size, &written);
  stream->Release();
}

LONG CStorage::ReadLong(const char* name, LONG defaultValue) {
  BYTE b[4];
  return ReadValue(name, b, 4) ? GetLE<LONG>(b) : defaultValue;
}
int CStorage::ReadInt(const char* name, int defaultValue) { return ReadLong(name, defaultValue); }
int CStorage::ReadFlag(const char* name, int defaultValue) { return ReadLong(name, defaultValue); }
DWORD CStorage::ReadDword(const char* name, DWORD defaultValue) {
  return static_cast<DWORD>(ReadLong(name, static_cast<LONG>(defaultValue)));
}
WORD CStorage::ReadWord(const char* name, WORD defaultValue) {
  BYTE b[2];
  return ReadValue(name, b, 2) ? GetLE<WORD>(b) : defaultValue;
}
BYTE CStorage::ReadByte(const char* name, BYTE defaultValue) {
  BYTE b;
  return ReadValue(name, &b, 1) ? b : defaultValue;
}
double CStorage::ReadDouble(const char* name, double defaultValue) {
  BYTE b[8];
  if (!ReadValue(name, b, 8)) return defaultValue;
  const ULONGLONG bits = GetLE<ULONGLONG>(b);
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

void CStorage::WriteLong(const char* name, LONG value) {
  BYTE b[4];
  PutLE(b, value);
  WriteValue(name, b, 4);
}
void CStorage::WriteInt(const char* name, int value) { WriteLong(name, value); }
void CStorage::WriteFlag(const char* name, int value) { WriteLong(name, value); }
void CStorage::WriteDword(const char* name, DWORD value) { WriteLong(name, static_cast<LONG>(value)); }
void CStorage::WriteWord(const char* name, WORD value) {
  BYTE b[2];
  PutLE(b, value);
  WriteValue(name, b, 2);
}
void CStorage::WriteByte(const char* name, BYTE value) { WriteValue(name, &value, 1); }
void CStorage::WriteDouble(const char* name, double value) {
  ULONGLONG bits;
  // memcpy moves the bit pattern, not the number: 1.0 becomes 0x3FF0000000000000, which PutLE
  // stores lowest byte first, and ReadDouble reverses both steps.
  std::memcpy(&bits, &value, 8);
  BYTE b[8];
  PutLE(b, bits);
  WriteValue(name, b, 8);
}

BOOL CStorage::ReadBuffer(const char* name, void* buffer, ULONG size) {
  if (!buffer) return FALSE;
  // Cleared up front so a failed read leaves no old contents: a 3-byte stream read with size 8
  // gives 3 bytes, 5 zeros and FALSE.
  std::memset(buffer, 0, size);
  if (!m_pStorage) return FALSE;
  return ReadValue(name, buffer, size) ? TRUE : FALSE;
}

BOOL CStorage::WriteBuffer(const char* name, const void* data, ULONG size) {
  // Checked before the create, which would otherwise replace the stored stream with an empty one
  // when data is null.
  if (!data || !m_pStorage) return FALSE;
  IStream* stream = CreateNewIStream(name);
  if (!stream) return FALSE;
  ULONG written = 0;
  const bool ok = stream->Write(data, size, &written) == S_OK && written == size;
  stream->Release();
  return ok ? TRUE : FALSE;
}

// Not null even when the stream is missing, so the ReadString methods can call through the result
// without a test; they own and delete it.
CStream* CStorage::StreamOrClosed(const char* name) {
  IStream* s = m_pStorage ? OpenExistingIStream(name) : nullptr;
  CStream* stream = new CStream(s);  // a closed stream reads as the default
  if (s) s->Release();
  return stream;
}

void CStorage::ReadString(const char* name, const char* defaultText, char* buffer, int maxChars) {
  if (!m_pStorage) return;
  std::unique_ptr<CStream> stream(StreamOrClosed(name));
  stream->ReadString(defaultText, buffer, maxChars);
}

void CStorage::ReadString(const char* name, const char* defaultText, std::string& text,
                          int maxChars) {
  if (!m_pStorage) return;
  std::unique_ptr<CStream> stream(StreamOrClosed(name));
  stream->ReadString(defaultText, text, maxChars);
}

void CStorage::WriteString(const char* name, const char* text) {
  if (IStream* s = CreateNewIStream(name)) {
    CStream stream(s);
    // The local CStream keeps its own reference until the end of the block, so this one can go
    // before the write.
    s->Release();
    stream.WriteString(text);
  }
}

void CStorage::WriteObject(const char* name, CObject* object) {
  COleStreamFile* file = CreateNewStreamFile(name);
  if (!file) return;
  try {
    CArchive archive(file, CArchive::store, 4096);
    archive << object;
    // Close flushes the archive's buffer into the file. The archive works through the file
    // pointer, so its scope has to end before file is deleted.
    archive.Close();
  } catch (const CException&) {
    // Dropped: callers of this class check the object on reading.
  }
  delete file;
}

CObject* CStorage::ReadObject(const char* name, const CRuntimeClass* cls) {
  COleStreamFile* file = OpenExistingStreamFile(name);
  if (!file) return nullptr;
  CObject* object = nullptr;
  try {
    CArchive archive(file, CArchive::load, 4096);
    // ReadObject raises when the stored object is not of class cls or derived from it, which ends
    // here as null. A loaded object belongs to the caller.
    object = archive.ReadObject(cls);
  } catch (const CException&) {
    object = nullptr;
  }
  delete file;
  return object;
}
