// Small classes over compound-file storages: a storage that keeps typed values one per stream,
// a stream with typed values at its start, an enumerator of a storage's elements and one
// element's statistics.
//
// Each object is closed or holds one interface pointer with one reference, converts names from
// 8-bit (UTF-8) text to the interfaces' wide text, and keeps the HRESULT of its last call.
// Nothing raises (except what an object's Serialize raises in WriteObject and ReadObject):
// failures show as FALSE with the HRESULT in GetLastError.
//
// Every open is share-exclusive. Opening read-only asks for read access, opening for writing
// for read-write access; creating asks for read-write access and replaces an existing element
// unless the caller asks to fail when it exists.
//
// A typed value is a stream named after the entry that holds the value's bytes from offset 0,
// little endian: Int, Flag, Long and Dword 4 bytes; Word 2; Byte 1; Int64, UInt64 and Double 8
// (IEEE 754); Guid 16 (Data1, Data2, Data3, Data4); Rect 16 (left, top, right, bottom);
// Variant 16 (the type, three reserved words and 8 value bytes; only types without pointers);
// String UTF-16 text with its terminating null; Font a String holding the font text.
#pragma once

#include <string>

#include "platform/com/Automation.h"
#include "platform/core/WindowTypes.h"
#include "platform/storage/Archive.h"
#include "platform/storage/Storage.h"

namespace Win32Ext {

class CStream {
 public:
  CStream() = default;
  explicit CStream(IStream* stream);
  virtual ~CStream();
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  BOOL IsValid() const { return m_pStream != nullptr; }
  IStream* GetInterface() const { return m_pStream.Get(); }
  operator IStream*() const { return m_pStream.Get(); }
  HRESULT GetLastError() const { return m_hrLastError; }

  // FALSE for null; otherwise holds the stream with a new reference.
  BOOL Open(IStream* stream);
  // Adopts the caller's reference.
  BOOL Attach(IStream* stream);
  // Hands the reference to the caller and leaves the object closed.
  IStream* Detach() { return m_pStream.Detach(); }
  void Close() { m_pStream.Reset(); }
  // A new stream on memory that goes with its last reference.
  BOOL CreateMemoryStream();

  BOOL OpenExisting(const char* name, IStorage* storage, BOOL readOnly);
  BOOL CreateNew(const char* name, IStorage* storage, BOOL failIfExists);
  // Opens for writing, else creates (replacing).
  BOOL Open(const char* name, IStorage* storage);

  BOOL Commit();
  // Back to offset 0; with truncate the stream is emptied too.
  BOOL Revert(BOOL truncate);
  // The caller frees a returned name with CoTaskMemFree.
  BOOL GetStat(STATSTG& stat, ULONG flags);
  // The low 32 bits of the size; FALSE and 0 on failure.
  BOOL GetSize(ULONG& size);
  // The element name; its length (0 when closed or unknown).
  ULONG GetName(std::string& name) const;

  // At the current position. Write: TRUE when all bytes were written. Read: FALSE when the call
  // failed (read untouched), else the count goes to read and the result says whether it is size.
  BOOL Write(const void* data, ULONG size);
  BOOL Read(void* buffer, ULONG size, ULONG* read);

  // Typed values at offset 0.
  BOOL WriteInt(int value) { return WriteLong(value); }
  BOOL WriteFlag(int value) { return WriteLong(value); }
  BOOL WriteLong(LONG value);
  BOOL WriteInt64(LONGLONG value);
  BOOL WriteUInt64(ULONGLONG value) { return WriteInt64(static_cast<LONGLONG>(value)); }
  BOOL WriteDouble(double value);
  BOOL WriteByte(BYTE value);
  BOOL WriteWord(WORD value);
  BOOL WriteDword(DWORD value) { return WriteLong(static_cast<LONG>(value)); }
  BOOL WriteGuid(const GUID& value);
  // Types that hold a pointer (texts, objects, arrays, references) are refused.
  BOOL WriteVariant(VARIANT value);
  BOOL WriteRect(RECT value);

  BOOL ReadInt(int& value);
  BOOL ReadFlag(int& value) { return ReadInt(value); }
  BOOL ReadLong(LONG& value);
  BOOL ReadInt64(LONGLONG& value);
  BOOL ReadUInt64(ULONGLONG& value);
  BOOL ReadDouble(double& value);
  BOOL ReadByte(BYTE& value);
  BOOL ReadWord(WORD& value);
  BOOL ReadDword(DWORD& value);
  BOOL ReadGuid(GUID& value);
  // A stored type that would hold a pointer is refused: FALSE, the variant left empty.
  BOOL ReadVariant(VARIANT& value);
  BOOL ReadRect(RECT& value);

  // The text as UTF-16 with its terminator at offset 0; the stream is not truncated.
  BOOL WriteString(const char* text);
  // Up to maxChars characters of the text at offset 0, up to its terminator or the end of the
  // stream. The buffer holds maxChars + 1 bytes: a text whose UTF-8 form is longer is cut at the
  // last whole character that fits.
  BOOL ReadString(char* buffer, ULONG maxChars);
  // maxChars 0 reads the whole stream.
  BOOL ReadString(std::string& text, ULONG maxChars);

 private:
  BOOL SeekStart();
  // The wide text at offset 0, at most maxChars characters.
  BOOL ReadWide(std::u16string& wide, ULONG maxChars);
  BOOL WriteValue(const BYTE* bytes, ULONG size);
  BOOL ReadValue(BYTE* bytes, ULONG size);
  template <class T>
  BOOL WriteLE(T value);
  template <class T>
  BOOL ReadLE(T& value);

  platform::ComPtr<IStream> m_pStream;
  HRESULT m_hrLastError = S_OK;
};

class CStorage {
 public:
  CStorage() = default;
  explicit CStorage(IStorage* storage);
  virtual ~CStorage();
  CStorage(const CStorage&) = delete;
  CStorage& operator=(const CStorage&) = delete;

  BOOL IsValid() const { return m_pStorage != nullptr; }
  IStorage* GetInterface() const { return m_pStorage.Get(); }
  operator IStorage*() const { return m_pStorage.Get(); }
  HRESULT GetLastError() const { return m_hrLastError; }

  BOOL Open(IStorage* storage);
  BOOL Attach(IStorage* storage);
  IStorage* Detach() { return m_pStorage.Detach(); }
  void Close() { m_pStorage.Reset(); }
  // Releases the storage; the count its release reported (0 when closed).
  ULONG FinalRelease();
  BOOL Commit();
  ULONG GetName(std::string& name) const;

  // The sub-storage name of parent, or the compound file name when parent is null.
  BOOL OpenExisting(const char* name, IStorage* parent, BOOL readOnly);
  BOOL CreateNew(const char* name, IStorage* parent, BOOL failIfExists);
  BOOL Open(const char* name, IStorage* parent);
  // Copies the file source over copy and opens the copy.
  BOOL OpenCopy(const char* source, const char* copy, BOOL readOnly);

  BOOL DestroyElement(const char* name);
  BOOL RenameElement(const char* oldName, const char* newName);
  // Copies every element of source into this storage.
  BOOL Copy(IStorage* source);
  // TRUE when the stream name opens read-only; the last error is untouched.
  BOOL ExistStream(const char* name);

  BOOL WriteBinary(const char* name, ULONG size, const BYTE* data);
  BOOL ReadBinary(const char* name, ULONG size, BYTE* buffer, ULONG& read);

  BOOL WriteInt(const char* name, int value);
  BOOL WriteFlag(const char* name, int value);
  BOOL WriteLong(const char* name, LONG value);
  BOOL WriteInt64(const char* name, LONGLONG value);
  BOOL WriteUInt64(const char* name, ULONGLONG value);
  BOOL WriteDouble(const char* name, double value);
  BOOL WriteByte(const char* name, BYTE value);
  BOOL WriteWord(const char* name, WORD value);
  BOOL WriteDword(const char* name, DWORD value);
  BOOL WriteGuid(const char* name, const GUID& value);
  BOOL WriteVariant(const char* name, VARIANT value);
  BOOL WriteRect(const char* name, RECT value);
  BOOL WriteString(const char* name, const char* text);

  BOOL ReadInt(const char* name, int& value);
  BOOL ReadFlag(const char* name, int& value);
  BOOL ReadLong(const char* name, LONG& value);
  BOOL ReadInt64(const char* name, LONGLONG& value);
  BOOL ReadUInt64(const char* name, ULONGLONG& value);
  BOOL ReadDouble(const char* name, double& value);
  BOOL ReadByte(const char* name, BYTE& value);
  BOOL ReadWord(const char* name, WORD& value);
  BOOL ReadDword(const char* name, DWORD& value);
  BOOL ReadGuid(const char* name, GUID& value);
  BOOL ReadVariant(const char* name, VARIANT& value);
  BOOL ReadRect(const char* name, RECT& value);
  BOOL ReadString(const char* name, char* buffer, ULONG maxChars);
  BOOL ReadString(const char* name, std::string& text, ULONG maxChars);

  BOOL WriteFont(const char* name, const LOGFONT& font);
  BOOL ReadFont(const char* name, LOGFONT& font);

  // Object archives in the stream name (4096 bytes of buffer). Exceptions of the archive and
  // of the object's Serialize are not caught.
  BOOL WriteObject(const char* name, CObject* object);
  // TRUE only when an object was read; the caller owns it.
  BOOL ReadObject(const char* name, CObject** object, const CRuntimeClass* cls);

 private:
  // Runs op on the stream name, opened read-only (create false) or created (create true), and
  // takes the stream's last error.
  template <class Op>
  BOOL WithStream(const char* name, bool create, Op op);

  platform::ComPtr<IStorage> m_pStorage;
  HRESULT m_hrLastError = S_OK;
};

// One element's statistics; owns the element name.
class CStatStg {
 public:
  CStatStg();
  virtual ~CStatStg();
  CStatStg(const CStatStg&) = delete;
  CStatStg& operator=(const CStatStg&) = delete;

  BOOL IsStorage() const { return m_stat.type == STGTY_STORAGE; }
  BOOL IsStream() const { return m_stat.type == STGTY_STREAM; }
  ULONG GetSizeLow() const { return static_cast<ULONG>(m_stat.cbSize.QuadPart); }
  BOOL GetName(std::string& name) const;
  const STATSTG& GetStat() const { return m_stat; }

 private:
  friend class CStgEnumerator;
  void FreeName();

  STATSTG m_stat;
};

class CStgEnumerator {
 public:
  explicit CStgEnumerator(IEnumSTATSTG* enumerator = nullptr);
  virtual ~CStgEnumerator();
  CStgEnumerator(const CStgEnumerator&) = delete;
  CStgEnumerator& operator=(const CStgEnumerator&) = delete;

  BOOL IsValid() const { return m_pEnum != nullptr; }
  IEnumSTATSTG* GetInterface() const { return m_pEnum.Get(); }
  operator IEnumSTATSTG*() const { return m_pEnum.Get(); }
  HRESULT GetLastError() const { return m_hrLastError; }

  // The enumerator of storage's elements (the object is expected to be empty).
  BOOL Create(IStorage* storage);
  void Reset();
  BOOL GetNextElement(CStatStg& element);
  BOOL GetNextElement(std::string& name);

 private:
  platform::ComPtr<IEnumSTATSTG> m_pEnum;
  HRESULT m_hrLastError = S_OK;
};

}  // namespace Win32Ext
