// The storage interfaces: storage nodes (keys with typed entries and sub-keys), their
// enumerators and events, and the storage handler that opens storage files.
#pragma once

#include "interfaces/ZEBLib.h"
#include "platform/com/Com.h"
#include "platform/storage/Storage.h"

// Left incomplete on purpose of use: only pointers to it are needed here. Repeating the HKEY alias
// is legal C++ as long as both declarations name the same type; a change on one side alone stops
// the build wherever both headers meet.
struct RegKeyHandle;
using HKEY = RegKeyHandle*;  // as platform/registry declares it

// The kinds of storage file the handler opens.
enum tagZEBStorageType : LONG {
  // The kinds are plain numbers, not bits to combine: 5 is 4 + 1 and 6 is 4 + 2, so a test such as
  // type & 4 would also match XML and data files. Compare for equality. The value 3 is not
  // assigned, so a loop from 1 to 6 would meet a number with no kind.
  ZEBStorageIni = 1,           // ini text file
  ZEBStorageStructTemp = 2,    // compound file, worked on in a temporary copy
  ZEBStorageStruct = 4,        // compound file, worked on in place
  ZEBStorageXml = 5,           // XML file
  ZEBStorageDataFile = 6,      // read-only binary data file
};

struct DIZEBStorage;
struct DIZEBStorageEnum;
// The forward declaration is enough for ReadSectionList's pointer; code that calls the list's
// methods has to include interfaces/ZEBSectionList.h.
struct DIZEBSectionList;  // the section list object's interface

// Enumerates the keys and entries of one node.
struct DIZEBStorageEnum : IDispatch {
  virtual HRESULT GetName(BSTR* name) = 0;
  // The enumerator carries its own position, so a second pass over the node starts with Reset or
  // with a new enumerator from CreateEnum.
  virtual HRESULT Reset() = 0;
  virtual HRESULT GetNextKey(BSTR* name) = 0;
  virtual HRESULT GetNextEntry(BSTR* name) = 0;
  virtual HRESULT CanEnumKeys(LONG* can) = 0;
};
KRV_INTERFACE_IID(DIZEBStorageEnum, "D9552EE5-F8BE-4AC8-BD3C-116D5D961073")
KRV_DISPATCH_TABLE(DIZEBStorageEnum);

// Walks keys and entries in one sequence, with isKey telling which of the two the name belongs to,
// where DIZEBStorageEnum asks for each sort separately. The BSTRs handed out are the caller's to
// free.
struct IZEBStorageEnum : IUnknown {
  virtual HRESULT GetNextElement(LONG* isKey, BSTR* name) = 0;
  virtual HRESULT GetNextElementInfo(LONG* isKey, LONG* size, BSTR* typeName, BSTR* name) = 0;
};
KRV_INTERFACE_IID(IZEBStorageEnum, "3F462121-F109-4BF4-AC41-D4784FFE1DB7")

// One node of a storage: the root of a file or a key below another node.
struct DIZEBStorage : IDispatch {
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT IsReadOnly(LONG* readOnly) = 0;
  virtual HRESULT GetType(LONG* type) = 0;
  virtual HRESULT GetPath(BSTR* path) = 0;
  // A key is again a DIZEBStorage, so deeper levels are reached by calling OpenKey on the result.
  // Each key handed out holds a reference that the caller releases.
  virtual HRESULT OpenKey(BSTR name, LONG create, DIZEBStorage** key) = 0;
  virtual HRESULT RemoveKey(BSTR name) = 0;
  virtual HRESULT ExistEntry(BSTR name, LONG* exists) = 0;
  virtual HRESULT RemoveEntry(BSTR name) = 0;
  virtual HRESULT WriteLong(BSTR name, LONG value, LONG hex, LONG digits) = 0;
  // A result equal to defaultValue does not show whether the entry was there; ask ExistEntry when
  // the difference matters.
  virtual HRESULT ReadLong(BSTR name, LONG defaultValue, LONG* value) = 0;
  virtual HRESULT WriteDouble(BSTR name, DOUBLE value) = 0;
  virtual HRESULT ReadDouble(BSTR name, DOUBLE defaultValue, DOUBLE* value) = 0;
  virtual HRESULT WriteString(BSTR name, BSTR value) = 0;
  virtual HRESULT ReadString(BSTR name, BSTR* value) = 0;
  virtual HRESULT WriteFlag(BSTR name, LONG flag, LONG reserved) = 0;
  virtual HRESULT ReadFlag(BSTR name, LONG defaultValue, LONG* flag) = 0;
  virtual HRESULT CreateEnum(DIZEBStorageEnum** enumerator) = 0;
  virtual HRESULT GetValid(LONG* valid) = 0;
  virtual HRESULT GetFileModified(LONG* modified) = 0;
  virtual HRESULT GetSaveOnWrite(LONG* saveOnWrite) = 0;
  virtual HRESULT SetSaveOnWrite(LONG saveOnWrite) = 0;
  virtual HRESULT Save() = 0;
  virtual HRESULT RenameElement(BSTR oldName, BSTR newName) = 0;
  // The argument is the side read from; this node is the destination.
  virtual HRESULT Copy(DIZEBStorage* source) = 0;
  virtual HRESULT GetFolder(BSTR* folder) = 0;
  virtual HRESULT WritePath(BSTR name, BSTR path, VARIANT base) = 0;
  virtual HRESULT ReadPath(BSTR name, VARIANT base, BSTR* path) = 0;
  virtual HRESULT WriteText(BSTR name, BSTR text) = 0;
  virtual HRESULT ReadText(BSTR name, BSTR* text) = 0;
  virtual HRESULT RemoveText(BSTR name) = 0;
  virtual HRESULT GetParent(DIZEBStorage** parent) = 0;
  virtual HRESULT GetRoot(DIZEBStorage** root) = 0;
  // Needed for values beyond 32 bits: 4294967296 (2 to the power of 32) passed through WriteLong's
  // LONG would be cut to 0.
  virtual HRESULT WriteInt64(BSTR name, LONGLONG value, LONG hex, LONG digits) = 0;
  virtual HRESULT ReadInt64(BSTR name, LONGLONG defaultValue, LONGLONG* value) = 0;
  virtual HRESULT GetNodeModified(LONG* modified) = 0;
  virtual HRESULT ReadStringExt(BSTR name, LONG maxLength, BSTR* value) = 0;
};
KRV_INTERFACE_IID(DIZEBStorage, "FA8E5200-EFAB-11D4-B447-945FB703D56A")
KRV_DISPATCH_TABLE(DIZEBStorage);

// A separate interface on IUnknown, not an extension of DIZEBStorage, so it is obtained with
// QueryInterface. CanBinary and CanInnerXML let a caller ask before using the methods that follow
// each of them.
struct IZEBStorage : IUnknown {
  virtual HRESULT CanBinary(LONG* can) = 0;
  virtual HRESULT WriteBinary(BSTR name, LONG size, const BYTE* data) = 0;
  // Call GetBinarySize first, allocate that many bytes and pass the same number as bufferSize;
  // then take the length of the data from count and not from the buffer's size.
  virtual HRESULT ReadBinary(BSTR name, LONG bufferSize, BYTE* buffer, LONG* count) = 0;
  virtual HRESULT GetBinarySize(BSTR name, LONG* size) = 0;
  virtual HRESULT CanInnerXML(LONG* can) = 0;
  virtual HRESULT WriteInnerXML(BSTR name, BSTR xml) = 0;
  virtual HRESULT ReadInnerXML(BSTR name, BSTR* xml) = 0;
  virtual HRESULT SetReadOnly(LONG readOnly, LONG* result) = 0;
  virtual HRESULT OpenKeyExt(BSTR name, LONG create, LONG literal, DIZEBStorage** key) = 0;
  virtual HRESULT ReadSectionList(BSTR name, DIZEBSectionList** list) = 0;
  virtual HRESULT GetID(LONG* id) = 0;
};
KRV_INTERFACE_IID(IZEBStorage, "959709DF-92EE-4815-BC99-4C467A7ED45D")

struct IZEBStorageWritable : IUnknown {
  // Has an identifier of its own, so a caller asks for it with QueryInterface and has to cope with
  // E_NOINTERFACE.
  virtual HRESULT IsFileWritable(LONG* writable) = 0;
};
KRV_INTERFACE_IID(IZEBStorageWritable, "330E0059-74AA-427B-A332-0114A4169BDB")

// Storage events, each with the entry or key name; the dispatch form numbers them 1, 2, 3.
struct _IZEBStorageEvents : IUnknown {
  // The vtable slot and the dispatch number differ: after IUnknown's three methods this is slot 3
  // but DISPID 1, and KeyRemoved is slot 5 but DISPID 3.
  virtual HRESULT EntryWritten(BSTR name) = 0;
  virtual HRESULT EntryRemoved(BSTR name) = 0;
  virtual HRESULT KeyRemoved(BSTR name) = 0;
};
KRV_INTERFACE_IID(_IZEBStorageEvents, "4ED024C4-8550-4A71-902A-83917DCCB935")
KRV_DEFINE_GUID(DIID__DZEBStorageEvents, "13004C86-CBC9-4981-AE0E-96E22D42CE11");
// Dispatch sinks receive these numbers through IDispatch::Invoke and tell the events apart by them
// alone, so they must stay as they are.
inline constexpr DISPID DISPID_EntryWritten = 1;
inline constexpr DISPID DISPID_EntryRemoved = 2;
inline constexpr DISPID DISPID_KeyRemoved = 3;

// Opens storage files.
struct DIZEBStorageHandler : IDispatch {
  // type is a tagZEBStorageType value passed as a plain LONG, so the compiler does not reject a
  // number outside the enumeration.
  virtual HRESULT OpenFile(LONG type, BSTR path, LONG create, LONG readOnly, DIZEBStorage** storage) = 0;
  virtual HRESULT CreateFile(LONG type, BSTR path, DIZEBStorage** storage) = 0;
};
KRV_INTERFACE_IID(DIZEBStorageHandler, "8797B440-EFAC-11D4-B447-945FB703D56A")
KRV_DISPATCH_TABLE(DIZEBStorageHandler);

struct IZEBStorageHandler : IUnknown {
  // Starts from a compound-file storage that the caller has already opened, so neither a path nor
  // a storage type is passed.
  virtual HRESULT AttachStg(IStorage* storage, LONG reserved1, LONG reserved2, DIZEBStorage** root) = 0;
  // Takes no path: the choice of file lies with the handler.
  virtual HRESULT OpenZebIni(LONG create, LONG readOnly, DIZEBStorage** root) = 0;
  virtual HRESULT OpenRegKey(HKEY key, BSTR name, LONG create, LONG readOnly, DIZEBStorage** root) = 0;
};
KRV_INTERFACE_IID(IZEBStorageHandler, "AE415B1F-1786-4756-B3EE-5AD5776AD498")

KRV_DEFINE_GUID(CLSID_CoZEBStorageHandler, "A7E5D170-F9C5-46E2-963D-FF2985991216");
