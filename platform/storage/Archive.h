// Object archives in the class library's shape: objects with run-time class information
// (CObject, CRuntimeClass), streams of a compound file seen as files (COleStreamFile), and
// the archive (CArchive) that stores objects and values in them and loads them back.
//
// The archive's byte format is the class library's: values little endian; a text as its length
// (one byte, or 0xFF and a 16-bit length, or 0xFF 0xFFFF and a 32-bit length; 0xFF 0xFFFE
// announces UTF-16 text) followed by its bytes; an object as a class tag (0xFFFF, the class's
// 16-bit schema, its name's 16-bit length and name, for a class not seen before in the archive,
// else 0x8000 | the class's index) followed by what the object's Serialize writes; an object
// stored before as its 16-bit index (0x7FFF and a 32-bit index above 0x7FFE); null as 0.
//
// Failures raise CArchiveException or CFileException (by value; both derive from CException).
#pragma once

#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/storage/Storage.h"

class CArchive;
class CObject;

// Run-time information of a class derived from CObject. Classes declared with DECLARE_SERIAL
// can be created by name, which is how an archive loads them.
struct CRuntimeClass {
  const char* m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;  // 0xFFFF: the class cannot be stored
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* m_pBaseClass;

  // A new object of the class (null when the class cannot be created by name).
  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
  // The serialisable class registered under name; null when none is.
  static const CRuntimeClass* FromName(const char* name);
};

// Registers a serialisable class for loading by name (IMPLEMENT_SERIAL makes one per class).
struct CClassRegistration {
  explicit CClassRegistration(const CRuntimeClass* cls);
};

// Set in a schema, it lets a class load objects stored under another schema of it; the class's
// Serialize asks the archive for the stored schema (CArchive::GetObjectSchema).
inline constexpr UINT VERSIONABLE_SCHEMA = 0x80000000u;

class CObject {
 public:
  virtual ~CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  virtual const CRuntimeClass* GetRuntimeClass() const;
  // Stores or loads the object's own fields; CObject has none.
  virtual void Serialize(CArchive& ar);
  BOOL IsKindOf(const CRuntimeClass* cls) const;
  BOOL IsSerializable() const;

  static const CRuntimeClass classCObject;
  // The run-time class of the nearest class that declares one (a class without DECLARE_DYNAMIC
  // or one of its forms gets its base's): what IMPLEMENT_* takes as the base class.
  static constexpr const CRuntimeClass* GetThisClass() { return &classCObject; }

 protected:
  CObject() = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                                    \
 public:                                                                               \
  static const CRuntimeClass class##class_name;                                        \
  static constexpr const CRuntimeClass* GetThisClass() { return &class##class_name; } \
  const CRuntimeClass* GetRuntimeClass() const override;

#define KRV_IMPLEMENT_RUNTIMECLASS(class_name, base_name, schema, creator)                       \
  const CRuntimeClass class_name::class##class_name{#class_name, sizeof(class_name), schema, creator, \
                                                    base_name::GetThisClass()};                  \
  const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_name) KRV_IMPLEMENT_RUNTIMECLASS(class_name, base_name, 0xFFFF, nullptr)

// Classes made by name without being stored (a document template's document, frame and view;
// menu buttons): DECLARE_DYNCREATE in the class, IMPLEMENT_DYNCREATE beside it.
#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define IMPLEMENT_DYNCREATE(class_name, base_name)                 \
  CObject* class_name::CreateObject() { return new class_name; } \
  KRV_IMPLEMENT_RUNTIMECLASS(class_name, base_name, 0xFFFF, &class_name::CreateObject)

#define DECLARE_SERIAL(class_name)    \
  DECLARE_DYNCREATE(class_name)       \
  friend CArchive& operator>>(CArchive& ar, class_name*& object);

#define IMPLEMENT_SERIAL(class_name, base_name, schema)                                   \
  CObject* class_name::CreateObject() { return new class_name; }                          \
  KRV_IMPLEMENT_RUNTIMECLASS(class_name, base_name, schema, &class_name::CreateObject)    \
  static const CClassRegistration krvClassRegistration_##class_name(RUNTIME_CLASS(class_name)); \
  [[maybe_unused]] CArchive& operator>>(CArchive& ar, class_name*& object) {              \
    object = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));          \
    return ar;                                                                            \
  }

class CException : public std::exception {
 public:
  const char* what() const noexcept override { return "class library exception"; }
};

// The class library's exception for an invalid argument.
class CInvalidArgException : public CException {
 public:
  const char* what() const noexcept override { return "invalid argument"; }
};
[[noreturn]] inline void AfxThrowInvalidArgException() { throw CInvalidArgException(); }

class CFileException : public CException {
 public:
  enum { none = 0, genericException = 1, accessDenied = 5, endOfFile = 14 };
  CFileException(int cause = none, HRESULT osError = S_OK) : m_cause(cause), m_lOsError(osError) {}
  const char* what() const noexcept override { return "file exception"; }

  int m_cause;
  HRESULT m_lOsError;  // the stream's HRESULT
};

class CArchiveException : public CException {
 public:
  enum {
    none = 0,
    genericException = 1,
    readOnly = 2,     // a store on a loading archive
    endOfFile = 3,    // the data ended inside a value
    writeOnly = 4,    // a load from a storing archive
    badIndex = 5,     // an object or class index that the archive never gave
    badClass = 6,     // a class that is unknown or not the one asked for
    badSchema = 7,    // an object stored under another schema of its class
  };
  explicit CArchiveException(int cause = none) : m_cause(cause) {}
  const char* what() const noexcept override { return "archive exception"; }

  int m_cause;
};

// A stream of a compound file (or a memory stream) used as a file. The object owns one
// reference to its stream: the constructor and Attach take over the caller's reference.
class COleStreamFile {
 public:
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  explicit COleStreamFile(IStream* stream = nullptr) : m_lpStream(stream) {}
  virtual ~COleStreamFile();
  COleStreamFile(const COleStreamFile&) = delete;
  COleStreamFile& operator=(const COleStreamFile&) = delete;

  void Attach(IStream* stream);
  IStream* Detach();
  IStream* GetStream() const { return m_lpStream; }

  // Open or create the stream name of storage (creating replaces an existing stream). FALSE on
  // failure, with the stream's HRESULT in error when it is given.
  BOOL OpenStream(IStorage* storage, const char* name,
                  DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE, CFileException* error = nullptr);
  BOOL CreateStream(IStorage* storage, const char* name,
                    DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE,
                    CFileException* error = nullptr);
  BOOL CreateMemoryStream(CFileException* error = nullptr);

  // Reads up to size bytes at the position; the count read (less at the end of the stream).
  virtual UINT Read(void* buffer, UINT size);
  // Writes all size bytes at the position.
  virtual void Write(const void* data, UINT size);
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  ULONGLONG GetPosition() const;
  ULONGLONG GetLength() const;
  // Commits the stream.
  virtual void Flush();
  // Releases the stream; Abort does the same and never raises.
  virtual void Close();
  virtual void Abort();
  virtual void SetFilePath(const char* path);
  const std::string& GetFilePath() const { return m_strStorageName; }

 protected:
  // Ends an open or create with its HRESULT; the stream's name becomes the file path.
  BOOL Opened(HRESULT hr, const char* name, CFileException* error);

  IStream* m_lpStream;
  std::string m_strStorageName;
};

// Stores objects and values into a stream file, or loads them from it, through a buffer.
class CArchive {
 public:
  enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };

  // The file must outlive the archive. A storing archive writes its buffer out on Flush, on
  // Close and (unless bNoFlushOnDelete) on destruction.
  CArchive(COleStreamFile* file, UINT mode, int bufferSize = 4096);
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  BOOL IsLoading() const { return (m_nMode & load) != 0; }
  BOOL IsStoring() const { return (m_nMode & load) == 0; }
  COleStreamFile* GetFile() const { return m_pFile; }

  // Up to size bytes (fewer at the end of the data); Write takes all of them.
  UINT Read(void* buffer, UINT size);
  void Write(const void* data, UINT size);
  void Flush();
  // Flushes a storing archive and detaches it from its file; Abort detaches without flushing.
  void Close();
  void Abort();

  void WriteObject(const CObject* object);
  // Loads an object (or null) that must be of class requested or derived from it (any class
  // when requested is null). The caller owns a new object.
  CObject* ReadObject(const CRuntimeClass* requested);
  // The schema under which the object being loaded was stored (once; then 0xFFFFFFFF).
  UINT GetObjectSchema();
  void SetObjectSchema(UINT schema) { m_nObjectSchema = schema; }

  // An element count: 16-bit, or 0xFFFF and a 32-bit count.
  void WriteCount(DWORD count);
  DWORD ReadCount();

  CArchive& operator<<(BYTE v);
  CArchive& operator<<(char v) { return *this << static_cast<BYTE>(v); }
  CArchive& operator<<(WORD v);
  CArchive& operator<<(SHORT v) { return *this << static_cast<WORD>(v); }
  CArchive& operator<<(DWORD v);
  CArchive& operator<<(LONG v) { return *this << static_cast<DWORD>(v); }
  CArchive& operator<<(ULONGLONG v);
  CArchive& operator<<(LONGLONG v) { return *this << static_cast<ULONGLONG>(v); }
  CArchive& operator<<(float v);
  CArchive& operator<<(double v);
  CArchive& operator<<(const std::string& text);
  CArchive& operator<<(const CObject* object) {
    WriteObject(object);
    return *this;
  }

  CArchive& operator>>(BYTE& v);
  CArchive& operator>>(char& v);
  CArchive& operator>>(WORD& v);
  CArchive& operator>>(SHORT& v);
  CArchive& operator>>(DWORD& v);
  CArchive& operator>>(LONG& v);
  CArchive& operator>>(ULONGLONG& v);
  CArchive& operator>>(LONGLONG& v);
  CArchive& operator>>(float& v);
  CArchive& operator>>(double& v);
  CArchive& operator>>(std::string& text);
  CArchive& operator>>(CObject*& object) {
    object = ReadObject(nullptr);
    return *this;
  }

 private:
  // Loads exactly size bytes, else raises endOfFile.
  void ReadExact(void* buffer, UINT size);
  template <class T>
  CArchive& StoreLE(T v);
  template <class T>
  CArchive& LoadLE(T& v);
  void WriteClass(const CRuntimeClass* cls);
  // The class of the next object, or null with *tag holding an object index (0 for null).
  const CRuntimeClass* ReadClass(const CRuntimeClass* requested, UINT* schema, DWORD* tag);
  void FillBuffer();
  DWORD NextIndex();

  // What an index of a loading archive stands for: a class or an object.
  struct LoadEntry {
    const CRuntimeClass* cls;
    CObject* object;
  };

  COleStreamFile* m_pFile;
  UINT m_nMode;
  size_t m_nBufSize;
  std::vector<BYTE> m_buffer;  // storing: bytes not yet written; loading: bytes not yet taken
  size_t m_nBufPos = 0;        // loading: the next byte of m_buffer
  UINT m_nObjectSchema = 0xFFFFFFFFu;
  DWORD m_nMapCount = 1;       // index 0 is the null object
  std::unordered_map<const void*, DWORD> m_storeMap;  // classes and objects stored so far
  std::vector<LoadEntry> m_loadArray;                 // classes and objects loaded so far
};
