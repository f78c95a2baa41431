// The older classes over compound-file storages, still used by the legacy storage wrapper and
// the frame settings: many operations give 0 for success and -1 for failure, typed reads take
// a default and return the value, and sub-storages, streams and enumerators come back as new
// heap objects that the caller deletes.
//
// Every open of an existing file, sub-storage or stream asks for read-write access with
// exclusive sharing; every create asks for the same and replaces an existing element. Typed
// values are streams named after the entry with the value's bytes from offset 0, little
// endian (Int, Flag, Long, Dword 4 bytes; Word 2; Byte 1; Double 8; Buffer the bytes given);
// texts are UTF-16 with their terminating null.
#pragma once

#include <string>

#include "platform/storage/Archive.h"
#include "platform/storage/Storage.h"

class CStream {
 public:
  CStream() = default;
  explicit CStream(IStream* stream);
  virtual ~CStream();
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  BOOL IsValid() const { return m_pStream != nullptr; }
  IStream* GetInterface() const { return m_pStream.Get(); }
  // 0 with the element name; -1 when closed or unknown.
  int GetName(std::string& name) const;
  void Close() { m_pStream.Reset(); }
  int Commit();

  // At the current position; 0 when all bytes moved, else -1.
  int Read(void* buffer, ULONG size);
  int Write(const void* data, ULONG size);

  // Up to maxChars characters of UTF-16 text at the current position, up to its terminator;
  // the default when the stream is closed or the read fails. The buffer holds maxChars + 1
  // bytes.
  void ReadString(const char* defaultText, char* buffer, int maxChars);
  void ReadString(const char* defaultText, std::string& text, int maxChars);
  // The text as UTF-16 with its terminator at the current position.
  void WriteString(const char* text);

 private:
  platform::ComPtr<IStream> m_pStream;
};

class CStgEnumerator {
 public:
  explicit CStgEnumerator(IEnumSTATSTG* enumerator);
  virtual ~CStgEnumerator();
  CStgEnumerator(const CStgEnumerator&) = delete;
  CStgEnumerator& operator=(const CStgEnumerator&) = delete;

  BOOL IsValid() const { return m_pEnum != nullptr; }
  IEnumSTATSTG* GetInterface() const { return m_pEnum.Get(); }
  void Reset();
  BOOL GetNextName(std::string& name);
  BOOL GetNextNameAndType(std::string& name, ULONG& type, ULARGE_INTEGER& size);

 private:
  platform::ComPtr<IEnumSTATSTG> m_pEnum;
};

class CStorage : public CObject {
  DECLARE_DYNAMIC(CStorage)

 public:
  CStorage() = default;
  explicit CStorage(IStorage* storage);
  ~CStorage() override;

  BOOL IsValid() const { return m_pStorage != nullptr; }
  IStorage* GetInterface() const { return m_pStorage.Get(); }
  // The HRESULT of the last open or create (E_FAIL before any).
  HRESULT GetOpenHRes() const { return m_hrOpen; }

  BOOL Open(IStorage* storage);
  int Attach(IStorage* storage);
  IStorage* Detach() { return m_pStorage.Detach(); }
  void Close() { m_pStorage.Reset(); }
  int GetName(std::string& name) const;
  int Commit();

  // The compound file path: 0 on success, -1 on failure. OpenFile creates a missing file.
  int OpenExistingFile(const char* path);
  int CreateNewFile(const char* path);
  int OpenFile(const char* path);

  // New heap objects (the caller deletes them), or null when closed or on failure.
  CStorage* OpenExistingStorage(const char* name);
  CStorage* CreateNewStorage(const char* name);
  CStorage* OpenStorage(const char* name);
  CStream* OpenExistingStream(const char* name);
  CStream* CreateNewStream(const char* name);
  CStream* OpenStream(const char* name);
  COleStreamFile* OpenExistingStreamFile(const char* name);
  COleStreamFile* CreateNewStreamFile(const char* name);
  COleStreamFile* OpenStreamFile(const char* name);
  CStgEnumerator* CreateEnumerator();

  int DestroyElement(const char* name);
  int RenameElement(const char* oldName, const char* newName);
  int Copy(CStorage* source);

  // The value, or the default when closed, missing or shorter than the value.
  int ReadInt(const char* name, int defaultValue);
  int ReadFlag(const char* name, int defaultValue);
  LONG ReadLong(const char* name, LONG defaultValue);
  double ReadDouble(const char* name, double defaultValue);
  BYTE ReadByte(const char* name, BYTE defaultValue);
  WORD ReadWord(const char* name, WORD defaultValue);
  DWORD ReadDword(const char* name, DWORD defaultValue);
  void WriteInt(const char* name, int value);
  void WriteFlag(const char* name, int value);
  void WriteLong(const char* name, LONG value);
  void WriteDouble(const char* name, double value);
  void WriteByte(const char* name, BYTE value);
  void WriteWord(const char* name, WORD value);
  void WriteDword(const char* name, DWORD value);

  // The buffer is zeroed first; TRUE when all size bytes were read.
  BOOL ReadBuffer(const char* name, void* buffer, ULONG size);
  BOOL WriteBuffer(const char* name, const void* data, ULONG size);

  // The default when the stream does not open; nothing when closed.
  void ReadString(const char* name, const char* defaultText, char* buffer, int maxChars);
  void ReadString(const char* name, const char* defaultText, std::string& text, int maxChars);
  void WriteString(const char* name, const char* text);

  // Object archives in a stream (4096 bytes of buffer); archive and file exceptions are
  // caught and dropped.
  void WriteObject(const char* name, CObject* object);
  // A new object of class cls, or null when closed, missing or the load failed.
  CObject* ReadObject(const char* name, const CRuntimeClass* cls);

 protected:
  // The stream with a reference for the caller, or null; the HRESULT becomes the open result.
  IStream* OpenExistingIStream(const char* name);
  IStream* CreateNewIStream(const char* name);
  IStream* OpenIStream(const char* name);

 private:
  IStorage* OpenExistingIStorage(const char* name);
  // The stream name opened, or a closed stream when it does not open.
  CStream* StreamOrClosed(const char* name);
  IStorage* CreateNewIStorage(const char* name);
  // Exactly size bytes of the stream name into buffer.
  bool ReadValue(const char* name, void* buffer, ULONG size);
  void WriteValue(const char* name, const void* data, ULONG size);

  platform::ComPtr<IStorage> m_pStorage;
  HRESULT m_hrOpen = E_FAIL;
};
