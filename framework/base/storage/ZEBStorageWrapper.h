// The handle of one storage node (a key of a framework storage with its entries and child keys),
// the handle of a node's enumerator, and a node handle that hears the node's change events.
//
// Every operation forwards to the node with 8-bit texts. "Not done" answers of the node (a
// missing entry or key, a write to a read-only node, no parent) come back as FALSE or as the
// default; a failed HRESULT, and any operation on an empty wrapper, raise CZEBException.
//
//   CZEBStorageWrapper root;             // filled by the storage handler wrapper, or Create()
//   CZEBStorageWrapper key;
//   if (root.OpenKey("Setup.Window", TRUE, key))   // opens Setup, then Window below it
//     key.WriteLong("Width", 640, FALSE, 0);
#pragma once

#include <string>

#include "interfaces/ZEBStorage.h"
#include "platform/core/WindowTypes.h"

namespace Win32Ext {
class CStorage;
}

class CZEBStorageWrapper {
 public:
  CZEBStorageWrapper() = default;
  // A copy holds its own references.
  CZEBStorageWrapper(const CZEBStorageWrapper& other);
  CZEBStorageWrapper& operator=(const CZEBStorageWrapper& other);
  // Releases both interface pointers.
  virtual ~CZEBStorageWrapper();
  // Releases both interface pointers; the wrapper is empty and can be used again.
  virtual void Destroy();

  // Attaches to object's node; FALSE (keeping what was held) for a null object or one that is
  // no storage node. Never raises.
  BOOL Create(IUnknown* object);
  BOOL IsValid() const { return m_pStorage != nullptr; }
  DIZEBStorage* GetUnknown() const { return m_pStorage; }
  operator DIZEBStorage*() const { return m_pStorage; }
  // Empties the wrapper and gives the address of its node slot, so that the wrapper can be
  // passed as the out-argument of OpenKey, GetParent, GetRoot, OpenKeyExt or the storage handler.
  operator DIZEBStorage**();

  void GetName(std::string& name);
  BOOL IsReadOnly();
  tagZEBStorageType GetType();
  // Assigns only when the node reports a path.
  void GetPath(std::string& path);

  // Opens (or creates) a key; a name with full stops opens one level after the other. FALSE
  // when the key does not exist and was not to be created.
  BOOL OpenKey(const char* name, int create, DIZEBStorage** key);
  BOOL RemoveKey(const char* name);
  BOOL ExistEntry(const char* name);
  BOOL RemoveEntry(const char* name);

  // The writes give TRUE when written, FALSE when not (a read-only node).
  BOOL WriteLong(const char* name, ULONG value, int hexadecimal, ULONG digits);
  // The reads give TRUE when found; when missing, the value is the default and the result FALSE.
  BOOL ReadLong(const char* name, ULONG& value, ULONG defaultValue);
  ULONG ReadLong(const char* name, ULONG defaultValue);
  BOOL WriteInt64(const char* name, ULONGLONG value, int hexadecimal, ULONG digits);
  BOOL ReadInt64(const char* name, ULONGLONG& value, ULONGLONG defaultValue);
  ULONGLONG ReadInt64(const char* name, ULONGLONG defaultValue);
  BOOL WriteDouble(const char* name, double value);
  BOOL ReadDouble(const char* name, double& value, double defaultValue);
  double ReadDouble(const char* name, double defaultValue);
  BOOL WriteString(const char* name, const char* text);
  // Missing: with a default the text is the default and the result TRUE; without one (null) the
  // text is emptied and the result FALSE.
  BOOL ReadString(const char* name, std::string& text, const char* defaultText = nullptr);
  // As ReadString; maxLength is a hint that the ini backing uses.
  BOOL ReadStringExt(const char* name, ULONG maxLength, std::string& text, const char* defaultText = nullptr);
  BOOL WriteFlag(const char* name, int flag);
  BOOL ReadFlag(const char* name, int& flag, int defaultValue);
  int ReadFlag(const char* name, int defaultValue);

  void CreateEnum(DIZEBStorageEnum** enumerator);
  BOOL GetValid();
  BOOL GetFileModified();
  BOOL GetNodeModified();
  BOOL GetSaveOnWrite();
  void SetSaveOnWrite(int saveOnWrite);
  void Save();
  BOOL RenameElement(const char* oldName, const char* newName);
  // Copies the content of another node into this one.
  BOOL Copy(IUnknown* source);
  void GetFolder(std::string& folder);
  // The path is stored relative to baseFolder, or to the storage's folder when it is null;
  // ReadPath makes it absolute against the same base and leaves path unchanged when missing.
  BOOL WritePath(const char* name, const char* path, const char* baseFolder);
  BOOL ReadPath(const char* name, std::string& path, const char* baseFolder);
  BOOL WriteText(const char* name, const char* text);
  BOOL ReadText(const char* name, std::string& text);
  BOOL RemoveText(const char* name);
  // FALSE for the root's parent.
  BOOL GetParent(DIZEBStorage** parent);
  BOOL GetRoot(DIZEBStorage** root);

  BOOL CanBinary();
  BOOL WriteBinary(const char* name, ULONG size, const BYTE* data);
  // The number of bytes read into buffer (0 when nothing was read).
  ULONG ReadBinary(const char* name, ULONG size, BYTE* buffer);
  ULONG GetBinarySize(const char* name);
  BOOL CanInnerXML();
  BOOL WriteInnerXML(const char* name, const char* xml);
  BOOL ReadInnerXML(const char* name, std::string& xml);
  // The read-only state after the call.
  BOOL SetReadOnly(int readOnly);
  // literalName: the whole name is one key name, full stops included.
  BOOL OpenKeyExt(const char* name, int create, int literalName, DIZEBStorage** key);
  BOOL ReadSectionList(const char* name, DIZEBSectionList** list);
  // An identifier of the node object, unique while the node lives.
  LONG GetID();
  // Whether the storage's file may be written; TRUE for a node that cannot tell.
  BOOL IsFileWritable();
  // Hands the node's structured storage view to target (which adopts the reference); FALSE for
  // an empty wrapper or a node without that view. Never raises.
  BOOL AttachTo(Win32Ext::CStorage& target);

  // Enumerated settings, stored as the name of their value in table (which ends with null).
  BOOL WriteEnum(const char* name, const char* const table[], int index);
  BOOL ReadEnum(const char* name, const char* const table[], int defaultValue, int* value);
  int ReadEnum(const char* name, const char* const table[], int defaultValue);

  // Composite settings, stored as one comma-separated text entry.
  BOOL WriteWindowPlacement(const char* name, const WINDOWPLACEMENT& placement);
  BOOL ReadWindowPlacement(const char* name, WINDOWPLACEMENT& placement);
  BOOL WriteColor(const char* name, ULONG color);
  BOOL ReadColor(const char* name, ULONG& color);
  BOOL WriteFont(const char* name, const LOGFONT& font);
  BOOL ReadFont(const char* name, LOGFONT& font);

 protected:
  // The index of the first table name that equals text (case-blind, over at most 32 bytes);
  // -1 when none does.
  static int String2Enum(const char* text, const char* const table[]);

  DIZEBStorage* Node() const;
  // The node's IZEBStorage, fetched on first need.
  IZEBStorage* NodeExt();

  DIZEBStorage* m_pStorage = nullptr;  // one reference; null while empty
  IZEBStorage* m_pStorageExt = nullptr;  // one reference; null until first needed
};

// The handle of an enumerator over the entries and child keys of one node:
//   CZEBStorageEnumWrapper keys;
//   node.CreateEnum(keys);
//   keys.Reset();
//   for (std::string name; keys.GetNextKey(name);) ...
class CZEBStorageEnumWrapper {
 public:
  CZEBStorageEnumWrapper() = default;
  CZEBStorageEnumWrapper(const CZEBStorageEnumWrapper& other);
  CZEBStorageEnumWrapper& operator=(const CZEBStorageEnumWrapper& other);
  virtual ~CZEBStorageEnumWrapper();
  void Destroy();

  BOOL IsValid() const { return m_pEnum != nullptr; }
  DIZEBStorageEnum* GetUnknown() const { return m_pEnum; }
  operator DIZEBStorageEnum*() const { return m_pEnum; }
  // Empties the wrapper and gives the address of its slot (for CZEBStorageWrapper::CreateEnum).
  operator DIZEBStorageEnum**();

  void GetName(std::string& name);
  void Reset();
  // TRUE with the next name; FALSE at the end.
  BOOL GetNextKey(std::string& name);
  BOOL GetNextEntry(std::string& name);
  BOOL CanEnumKeys();
  // Keys and entries together, in the node's order; isKey is 1 for a key.
  BOOL GetNextElement(int& isKey, std::string& name);

 private:
  DIZEBStorageEnum* Enumerator() const;

  DIZEBStorageEnum* m_pEnum = nullptr;
  IZEBStorageEnum* m_pEnumExt = nullptr;  // fetched on first need
};

// A node handle that also hears the node's change events: a derived class overrides the
// _On... operations. The sink is part of the object and counts no references, so the events
// are unadvised by Destroy and the destructor before the object goes.
class CZEBStorageWrapperWithEvents : public CZEBStorageWrapper, public platform::NoTypeInfo<IDispatch> {
 public:
  CZEBStorageWrapperWithEvents() = default;
  // A copy holds its own references and starts without a connection.
  CZEBStorageWrapperWithEvents(const CZEBStorageWrapperWithEvents& other) : CZEBStorageWrapper(other) {}
  CZEBStorageWrapperWithEvents& operator=(const CZEBStorageWrapperWithEvents& other);
  ~CZEBStorageWrapperWithEvents() override;
  void Destroy() override;

  // Connects to the node's events; FALSE when connected already or when the connection fails
  // (also for an empty wrapper).
  BOOL AdviseEvents();
  void UnadviseEvents();

  // The event handlers: each hands the name on to the matching _On... operation.
  HRESULT OnEntryWritten(BSTR name);
  HRESULT OnEntryRemoved(BSTR name);
  HRESULT OnKeyRemoved(BSTR name);

  // The sink's IUnknown and IDispatch (events arrive through Invoke).
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override;

 protected:
  virtual void _OnEntryWritten(const char* /*name*/) {}
  virtual void _OnEntryRemoved(const char* /*name*/) {}
  virtual void _OnKeyRemoved(const char* /*name*/) {}

 private:
  BOOL m_bAdvised = FALSE;
  DWORD m_dwCookie = 0;
};
KRV_DISPATCH_TABLE(CZEBStorageWrapperWithEvents);
