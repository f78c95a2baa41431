// The utility component's root object and the utility objects it creates by class name
// ("ZEB." and the object's name): installation information, text files, file paths and string
// tables. The root object can also keep objects under a name for other clients.
#pragma once

#include "interfaces/ZEBLib.h"
#include "platform/com/Com.h"

// The utilities root object, "KRV.Utilities.4.5" (one per process).
struct DIZEBUtilities : IDispatch {
  // The component's product name, " V" and its version.
  virtual HRESULT GetVersion(BSTR* text) = 0;
  // The object kept under a non-empty name, else a new object of the class named by the
  // VT_BSTR variant (a ZEB.* name or a registered ProgID), kept under the name when not empty;
  // E_FAIL for a class the root object does not make.
  virtual HRESULT CreateObject(VARIANT className, BSTR name, IUnknown** object) = 0;
  // The object kept under a non-empty name (of that class when the class resolves); E_FAIL
  // when none is.
  virtual HRESULT GetObject(BSTR name, VARIANT className, IUnknown** object) = 0;
  // Keeps the object under the name; E_FAIL for an empty or taken name.
  virtual HRESULT StoreObject(BSTR name, IUnknown* object) = 0;
  virtual HRESULT RemoveObject(BSTR name) = 0;
};
KRV_INTERFACE_IID(DIZEBUtilities, "FB8A86E7-6602-4499-8CAE-7E2B4C12B66E")
KRV_DISPATCH_TABLE(DIZEBUtilities);

// The root object's further members. A pattern is a name of comma-separated key=value pairs;
// an entry matches a pattern whose pairs it holds (FindObjectName, CountObjects) or whose pairs
// are exactly its own (the claim members).
struct DIZEBUtilitiesEx : DIZEBUtilities {
  // Always E_FAIL.
  virtual HRESULT Reserved(BSTR name) = 0;
  // CreateObject, then the object's IDispatch (E_FAIL when it has none).
  virtual HRESULT CreateDispObject(VARIANT className, BSTR name, IDispatch** object) = 0;
  // The index-th entry holding every pair of the pattern, as its sorted pairs "k=v,"; S_FALSE
  // when there is none.
  virtual HRESULT FindObjectName(BSTR pattern, LONG index, BSTR* name) = 0;
  virtual HRESULT CountObjects(BSTR pattern, LONG* count) = 0;
  // E_FAIL when no entry matches the pattern.
  virtual HRESULT IsObjectClaimed(BSTR pattern, VARIANT_BOOL* claimed) = 0;
  // Gives the object of an unclaimed entry to the owner; E_FAIL when claimed or not found.
  virtual HRESULT ClaimObject(BSTR pattern, BSTR owner, IUnknown** object) = 0;
  // Clears the owner of every entry holding this object; E_FAIL when none does.
  virtual HRESULT ReleaseClaim(IUnknown* object) = 0;
  virtual HRESULT GetObjectOwner(BSTR pattern, BSTR* owner) = 0;
};
KRV_INTERFACE_IID(DIZEBUtilitiesEx, "A1A1AAE6-E78E-434E-9930-A86CFAE0D824")
KRV_DISPATCH_TABLE(DIZEBUtilitiesEx);

// Listeners of the root object's named-object store: told after an object was stored and
// whenever a removal is asked for (also when nothing was removed). The automation listener
// _DUtilitiesListener gets DISPID 1 (stored) and 2 (removed) with the name.
struct IUtilitiesListener : IUnknown {
  virtual HRESULT OnObjectStored(BSTR name) = 0;
  virtual HRESULT OnObjectRemoved(BSTR name) = 0;
};
KRV_INTERFACE_IID(IUtilitiesListener, "225008D6-1FDF-45E9-8405-F5A8C7790404")
KRV_DEFINE_GUID(DIID__DUtilitiesListener, "1FA41224-BC30-4837-B080-97E19855398A");

KRV_DEFINE_GUID(CLSID_CoZEBUtilities, "45558F3F-274A-4BE1-A136-684247D6694F");

// Installation information, "ZEB.InstInfo". Found results are S_OK, missing ones S_FALSE.
struct DIZEBInstInfo : IDispatch {
  virtual HRESULT GetProduct(BSTR* text) = 0;
  virtual HRESULT GetRelease(BSTR* text) = 0;
  virtual HRESULT GetBuild(LONG* build) = 0;
  virtual HRESULT GetUpdate(BSTR* text) = 0;
  // path: a folder number (0 installation folder ... 13, see CZEBInstInfoWrapper) or a folder name.
  virtual HRESULT GetPath(VARIANT path, BSTR* result) = 0;
  virtual HRESULT CheckCompReg(BSTR progId, LONG* registered) = 0;
  virtual HRESULT GetProductVersion(BSTR* text) = 0;
  virtual HRESULT CheckUserData(LONG* known) = 0;
};
KRV_INTERFACE_IID(DIZEBInstInfo, "72A5044E-E483-4E1D-819F-9514C8B370B6")
KRV_DISPATCH_TABLE(DIZEBInstInfo);

// The direct interface of the installation information: default folders, the configured
// folders in the registry (scope 0 the machine's entry, 1 the current user's) and their set-up.
struct IZEBInstInfo : IUnknown {
  virtual HRESULT GetDefUserDataPath(LONG personal, BSTR* path) = 0;
  virtual HRESULT GetDefAppDataPath(BSTR* path) = 0;
  virtual HRESULT GetDefVokDataPath(BSTR* path) = 0;
  virtual HRESULT GetUserDataRegEntry(LONG currentUser, BSTR* path) = 0;
  virtual HRESULT SetUserDataRegEntry(LONG currentUser, BSTR path) = 0;
  virtual HRESULT GetAppDataRegEntry(LONG currentUser, BSTR* path) = 0;
  virtual HRESULT SetAppDataRegEntry(LONG currentUser, BSTR path) = 0;
  virtual HRESULT GetVokDataRegEntry(LONG currentUser, BSTR* path) = 0;
  virtual HRESULT SetVokDataRegEntry(LONG currentUser, BSTR path) = 0;
  // folder: a path text, a personal flag (VT_BOOL) or empty.
  virtual HRESULT CreateUserData(VARIANT folder, LONG* created) = 0;
  virtual HRESULT CreateAppData(VARIANT folder, LONG* created) = 0;
  virtual HRESULT CreateVokData(VARIANT folder, LONG* created) = 0;
};
KRV_INTERFACE_IID(IZEBInstInfo, "0142E5DD-C8C6-4DF1-98C5-8CFFD1D387CB")

// A text or binary file, "ZEB.StdioFile".
struct DIZEBStdioFile : IDispatch {
  virtual HRESULT IsOpen(LONG* open) = 0;
  virtual HRESULT Open(BSTR path, LONG readOnly, LONG* result) = 0;
  virtual HRESULT Create(BSTR path, LONG append, LONG* result) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetReadOnly(LONG* readOnly) = 0;
  virtual HRESULT GetPath(BSTR* path) = 0;
  virtual HRESULT SetLength(LONG length) = 0;
  virtual HRESULT GetLength(LONG* length) = 0;
  // *ok is 1 when a line was read, 0 at the end of the file.
  virtual HRESULT ReadString(BSTR* line, LONG* ok) = 0;
  virtual HRESULT WriteString(BSTR text) = 0;
  virtual HRESULT Flush() = 0;
};
KRV_INTERFACE_IID(DIZEBStdioFile, "59EF2EC5-61BD-46EE-8034-E937011BA9E8")
KRV_DISPATCH_TABLE(DIZEBStdioFile);

struct IZEBStdioFile : IUnknown {
  virtual HRESULT OpenExt(BSTR path, ULONG flags, LONG* result) = 0;
  virtual HRESULT Read(ULONG count, BYTE* buffer, ULONG* read) = 0;
  virtual HRESULT Write(ULONG count, const BYTE* buffer) = 0;
  virtual HRESULT GetPosition(ULONG* position) = 0;
  // origin 0 start, 1 current position, 2 end.
  virtual HRESULT Seek(LONG offset, ULONG origin, ULONG* position) = 0;
};
KRV_INTERFACE_IID(IZEBStdioFile, "B1FB475E-FA01-4E7A-9D5D-AEE74D040767")

// A path taken apart, "ZEB.FilePath". Getters answer S_FALSE for an empty part; the tests
// give 1 with S_OK or 0 with S_FALSE.
struct DIZEBFilePath : IDispatch {
  virtual HRESULT GetPath(BSTR* path) = 0;
  virtual HRESULT SetPath(BSTR path) = 0;
  virtual HRESULT IsFullPath(LONG* full) = 0;
  virtual HRESULT IsRelPath(LONG* relative) = 0;
  virtual HRESULT GetHost(BSTR* host) = 0;
  virtual HRESULT SetHost(BSTR host) = 0;
  virtual HRESULT GetDrive(BSTR* drive) = 0;
  virtual HRESULT SetDrive(BSTR drive) = 0;
  virtual HRESULT GetDir(BSTR* dir) = 0;
  virtual HRESULT SetDir(BSTR dir) = 0;
  virtual HRESULT GetFile(BSTR* file) = 0;
  virtual HRESULT SetFile(BSTR file) = 0;
  virtual HRESULT GetExt(BSTR* ext) = 0;
  virtual HRESULT SetExt(BSTR ext) = 0;
  virtual HRESULT GetFolder(BSTR* folder) = 0;
  virtual HRESULT SetFolder(BSTR folder) = 0;
  virtual HRESULT GetFileName(BSTR* fileName) = 0;
  virtual HRESULT SetFileName(BSTR fileName) = 0;
  virtual HRESULT ExistFile(LONG* exists) = 0;
  virtual HRESULT DirUp() = 0;
  virtual HRESULT DirDown(BSTR name) = 0;
  virtual HRESULT AddRelPath(BSTR path, LONG* result) = 0;
  virtual HRESULT GetFolderNoSlash(BSTR* folder) = 0;
  // Resolves a relative path against the installation folders of source.
  virtual HRESULT ResolvePath(BSTR path, IUnknown* source, LONG* resolved) = 0;
};
KRV_INTERFACE_IID(DIZEBFilePath, "4FF1E4F6-9AFB-4F5F-8D07-37C3F48096C2")
KRV_DISPATCH_TABLE(DIZEBFilePath);

// Texts under keys, "ZEB.StringTable". An entry is addressed by a VARIANT: a text is a key,
// a number a position.
struct DIZEBStringTable : IDispatch {
  virtual HRESULT GetSize(ULONG* size) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT GetString(VARIANT key, BSTR* text) = 0;
  virtual HRESULT AddString(BSTR text, VARIANT key) = 0;
  virtual HRESULT RemoveString(VARIANT key) = 0;
  virtual HRESULT SetString(VARIANT key, BSTR text) = 0;
};
KRV_INTERFACE_IID(DIZEBStringTable, "94D9130C-5D91-41ED-8292-AFC3686E925A")
KRV_DISPATCH_TABLE(DIZEBStringTable);

// An ordered collection of texts, "ZEB.StringCollection" (index: 0-based position).
struct DIZEBStringCollection : IDispatch {
  // S_FALSE (out untouched) for an index past the end.
  virtual HRESULT GetItem(LONG index, BSTR* text) = 0;
  // Replaces the text at index, or appends it past the end.
  virtual HRESULT SetItem(LONG index, BSTR text) = 0;
  virtual HRESULT GetEnumerator(IUnknown** enumerator) = 0;  // E_NOTIMPL
  virtual HRESULT GetCount(LONG* count) = 0;
  virtual HRESULT GetOption(VARIANT_BOOL* option) = 0;  // false, S_FALSE
  virtual HRESULT Add(BSTR text, LONG* count) = 0;
  virtual HRESULT RemoveAll() = 0;
  virtual HRESULT Clone(IDispatch** clone) = 0;
  // Inserts before index, or appends past the end.
  virtual HRESULT Insert(LONG index, BSTR text) = 0;
  // S_FALSE for an index past the end.
  virtual HRESULT Remove(LONG index) = 0;
};
KRV_INTERFACE_IID(DIZEBStringCollection, "18DB00E5-C945-4AA9-B36B-DFBE8FA6C1BA")
KRV_DISPATCH_TABLE(DIZEBStringCollection);

// Called once per archive entry by IZEBZipFile::ListFiles, in archive order; folder is 1 for
// a folder entry.
struct IZEBZipFileLister : IUnknown {
  virtual HRESULT OnFile(LONG index, BSTR name, BYTE folder) = 0;
};
KRV_INTERFACE_IID(IZEBZipFileLister, "B25E843F-9206-49B7-B299-8A49DD95D4ED")

// A ZIP archive opened for reading, "ZEB.ZipFile". Entries are extracted under their file name
// only (never under their stored folders); failures are E_FAIL and leave no partial file.
struct DIZEBZipFile : IDispatch {
  // 1 and S_OK while an archive is open, else 0 and S_FALSE.
  virtual HRESULT IsOpen(LONG* open) = 0;
  // Closes the open archive first; E_FAIL when the file is no readable archive.
  virtual HRESULT Open(BSTR path, LONG readOnly) = 0;
  virtual HRESULT Close() = 0;
  // The entry of that name (letter case not significant), extracted as ExtractFile does.
  virtual HRESULT ExtractFileByName(BSTR name, BSTR target) = 0;
};
KRV_INTERFACE_IID(DIZEBZipFile, "570AFB96-7BD9-41E8-BED1-9F3A20FA9B6E")
KRV_DISPATCH_TABLE(DIZEBZipFile);

struct IZEBZipFile : IUnknown {
  // 0 while no archive is open.
  virtual HRESULT GetFileCount(LONG* count) = 0;
  // A target with a file name receives the entry under that name; a target that is a folder
  // (ending in a separator) receives it under the entry's own file name.
  virtual HRESULT ExtractFile(LONG index, BSTR target) = 0;
  // E_POINTER for a null lister.
  virtual HRESULT ListFiles(IZEBZipFileLister* lister) = 0;
};
KRV_INTERFACE_IID(IZEBZipFile, "7D6D6C54-8519-46C6-8CBD-375200D19805")

// Lets a user pick a registered component of a kind, "KRV.RegKeyBrowser.4.5": subKey (with its
// leading backslash) names the kind below the suite's machine key. S_OK with the chosen ProgID,
// S_FALSE when cancelled or when the key cannot be opened.
struct IZEBRegKeyBrowser : IUnknown {
  virtual HRESULT Browse(BSTR subKey, BSTR caption, BSTR text, LONG reserved, BSTR* progId) = 0;
};
KRV_INTERFACE_IID(IZEBRegKeyBrowser, "D66F7406-AFC8-49E1-9103-576454086610")
KRV_DEFINE_GUID(CLSID_CoZEBRegKeyBrowser, "6F943DE0-C9FE-48D9-99A6-B3811037B434");

// The classes of the utility objects, as the root object's table gives them.
KRV_DEFINE_GUID(CLSID_CoZEBInstInfo, "F9BF5F55-8A99-4DFF-A379-24C72BEC2825");
KRV_DEFINE_GUID(CLSID_CoZEBStdioFile, "AE2DCD36-7840-4B09-A8C1-A0B0EB9632E0");
KRV_DEFINE_GUID(CLSID_CoZEBStringTable, "16547ACE-E94C-4649-A376-FC9886F23335");
KRV_DEFINE_GUID(CLSID_CoZEBFilePath, "FAF14F26-1151-4BA7-AC7B-089C85AE35A3");
KRV_DEFINE_GUID(CLSID_CoZipFile, "60F180D1-6277-465A-BDA4-CF8E3C2A219F");
