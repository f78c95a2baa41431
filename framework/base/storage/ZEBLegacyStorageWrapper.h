// A storage node wrapper for older callers. Besides the node it keeps the node's compound-file
// view (Win32Ext::CStorage and an object of the older CStorage class) for serialised objects;
// most operations record the HRESULT of a failure in the last error instead of raising; a
// read-only flag of its own blocks this class's writes; and it adds typed entries (rectangles,
// GUIDs, dates, wide texts, text lines from a memory stream) and the opening of storage files.
//
// Every open, create and append first empties the wrapper, so a failed one leaves it empty.
//
//   CZEBLegacyStorageWrapper settings;
//   if (settings.OpenComponentStgNode("KRV.Korvan.4.5", workspace, FALSE))   // key "KRV.Korvan"
//     settings.WriteRect("Window", rect);
#pragma once

#include <string>

#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBXmlStorage.h"
#include "platform/storage/Archive.h"

class CStorage;
class CZEBIndependendProgId;

// The stream file through which the legacy wrapper serialises objects: flushing does nothing,
// closing releases the stream and forgets its name.
class CZEBLegacyStorageStreamFile : public COleStreamFile {
 public:
  // Takes over the caller's reference on stream (may be null).
  explicit CZEBLegacyStorageStreamFile(IStream* stream = nullptr) : COleStreamFile(stream) {}
  // A null name raises CInvalidArgException.
  void SetFilePath(const char* path) override;
  void Flush() override {}
  void Close() override;
};

class CZEBLegacyStorageWrapper : public CZEBStorageWrapper {
 public:
  CZEBLegacyStorageWrapper() = default;
  explicit CZEBLegacyStorageWrapper(IUnknown* node) { CreateStgObjects(node); }
  // A copy holds its own references and compound-file objects.
  CZEBLegacyStorageWrapper(const CZEBLegacyStorageWrapper& other);
  CZEBLegacyStorageWrapper& operator=(const CZEBLegacyStorageWrapper& other);
  ~CZEBLegacyStorageWrapper() override;
  void Destroy() override { DestroyStgObjects(); }

  // ---- attachment ----
  BOOL Create(IUnknown* node) { return CreateStgObjects(node); }
  BOOL Open(IUnknown* node, int /*unused*/) { return CreateStgObjects(node); }
  void Close() { DestroyStgObjects(); }
  // The node with one reference for the caller (null when empty); the wrapper is empty after.
  DIZEBStorage* Detach();
  // The node's structured storage with one reference for the caller (null when none).
  IStorage* DetachIStorage();

  HRESULT GetLastError() const { return m_hrLastError; }
  // The wrapper's own read-only flag (not the node's).
  BOOL IsReadOnly() const { return m_bReadOnly; }
  CStorage* GetStorageObjPtr() const { return m_pStgObj; }
  Win32Ext::CStorage& GetStorageObjRef() { return m_stg; }
  IStorage* GetInterface() const { return m_stg.GetInterface(); }
  void Commit() {}
  // Commits the node's structured storage (when it has one), then saves the node; raises on
  // failure.
  void FullSave();

  // ---- child keys (the name is one key, full stops included) ----
  // Opens an existing key; the read-only flag takes readOnly.
  BOOL OpenExisting(const char* name, CZEBStorageWrapper& parent, int readOnly);
  BOOL OpenExisting(const char* name, IUnknown* parent, int readOnly);
  // Opens the key, creating it when missing.
  BOOL Open(const char* name, CZEBStorageWrapper& parent, int readOnly);
  BOOL Open(const char* name, IUnknown* parent, int readOnly);
  // A fresh key: unless keepExisting finds one, an existing key is removed and made anew.
  BOOL CreateNew(const char* name, CZEBStorageWrapper& parent, int keepExisting);
  BOOL CreateNew(const char* name, IUnknown* parent, int keepExisting);
  // The settings key of a component, named by its version-independent ProgID; a key named with
  // another version of the ProgID is renamed to it; a missing one is created.
  BOOL OpenComponentStgNode(CZEBIndependendProgId& progId, CZEBStorageWrapper& parent, int readOnly);
  BOOL OpenComponentStgNode(const GUID* clsid, CZEBStorageWrapper& parent, int readOnly);
  BOOL OpenComponentStgNode(const char* progIdOrClsid, CZEBStorageWrapper& parent, int readOnly);
  // Appends a new child node of an XML storage (also when one of that name exists).
  BOOL AppendNew(const char* name, CZEBLegacyStorageWrapper& parent);
  BOOL AppendNew(const char* name, IUnknown* parent);
  BOOL GetChildXMLStorageNodes(IZEBXMLStorageNodeList** list);
  // Removes the key; TRUE also when it was missing, FALSE when the removal raised.
  BOOL DestroyElement(const char* name);
  // Removes a child node of an XML storage and empties the child's wrapper.
  BOOL DestroyElement(CZEBStorageWrapper& child);
  // FALSE with the last error E_INVALIDARG when the node refused.
  BOOL RenameElement(const char* oldName, const char* newName);

  // Opens (or creates) a storage file through the storage handler; a null path with create
  // makes a temporary file. Opening a missing file creates it.
  BOOL CreateOrOpenStorageFile(const char* path, int create, int readOnly, tagZEBStorageType type);

  // ---- typed entries ----
  // The writes below check the read-only flag and record a raised failure in the last error.
  BOOL WriteString(const char* name, const char* text);
  BOOL WriteDword(const char* name, ULONG& value);
  BOOL WriteFlag(const char* name, int flag);
  BOOL Copy(IUnknown* source);
  BOOL WritePath(const char* name, const char* path, const char* baseFolder);
  // TRUE when found; 0 when missing.
  BOOL ReadDword(const char* name, ULONG& value);
  // The first length characters through the node's WriteString; raises on failure.
  BOOL WriteWideString(const char* name, const OLECHAR* text, UINT length);
  // "left,top,right,bottom".
  BOOL WriteRect(const char* name, const RECT& rect);
  BOOL ReadRect(const char* name, RECT& rect);
  // The registry form with braces.
  BOOL WriteGuid(const char* name, const GUID& guid);
  BOOL ReadGuid(const char* name, GUID& guid);
  // "%d.%m.%Y %H:%M:%S:%MS"; reads back to the second.
  BOOL WriteDateTime(const char* name, double date);
  BOOL ReadDateTime(const char* name, double& date);
  // The text of a memory stream: in an XML storage one entry "Line_%d" per line below the key
  // name, elsewhere one binary entry.
  BOOL WriteGlobalStreamBufferToString(const char* name, IStream* memoryStream);
  // Objects in a stream of the node's structured storage: archived with their class, or
  // serialised into an existing object.
  BOOL WriteObject(const char* name, CObject* object);
  BOOL ReadObject(const char* name, CObject** object, const CRuntimeClass* cls);
  BOOL WriteSerializedObject(const char* name, CObject& object);
  BOOL ReadSerializedObject(const char* name, CObject& object);

  // A date text of seven pieces (day, month, year, hours, minutes, seconds, milliseconds) as an
  // automation date, of four pieces (hours, minutes, seconds, milliseconds) as a span in days;
  // 0 otherwise.
  static double AnalyseDateString(const char* text);

 protected:
  virtual BOOL CreateStgObjects(IUnknown* node);
  virtual void DestroyStgObjects();
  // Attaches the compound-file objects to the node's structured storage, when it has one.
  void CreateLegacyObjects();
  // Asks the node's XML helper to append a child node into out; raises E_UNEXPECTED when empty,
  // E_NOINTERFACE without the helper.
  BOOL AppendNewXMLNode(const char* name, DIZEBStorage** out);
  BOOL CreateTempStorageFileName(std::string& name);
  // Creates a unique empty file with the prefix in the temporary folder (else in the current
  // one) and writes its path into out (room for 520 characters); 0 on failure.
  static UINT GetTempFileNameEx(const char* prefix, char* out);

  HRESULT m_hrLastError = S_OK;
  int m_bReadOnly = FALSE;

 private:
  enum class ChildMode { Existing, OpenOrCreate, Create };
  BOOL OpenChild(const char* name, CZEBStorageWrapper& parent, ChildMode mode);
  // The XML helper of the node's structured storage; null when none.
  platform::ComPtr<IZEBStorageXmlHelper> XmlHelper() const;
  // The stream name of the view for an archive; FALSE when it cannot be had.
  BOOL OpenArchiveStream(const char* name, bool store, CZEBLegacyStorageStreamFile& file);

  CStorage* m_pStgObj = nullptr;  // the older compound-file object; owned
  Win32Ext::CStorage m_stg;       // the node's structured storage, when it has one
};
