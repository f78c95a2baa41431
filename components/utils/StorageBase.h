// The common layer of every storage backing: the node's members of the storage interfaces, the
// lock chain up to the root, key opening with the registry of live child nodes, the read-only
// and modified flags and the events. A backing derives from CStorageBaseT over itself, lists its
// interfaces with KRV_STORAGE_BASE_ENTRIES() (its own in front) and overrides the operations it
// supports; what it leaves alone answers with the defaults below.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "interfaces/ZEBStorage.h"
#include "platform/com/Com.h"

namespace krvutils {

// The part of a node that does not depend on the backing.
class CStorageBase {
 public:
  virtual ~CStorageBase() = default;
  // Drops the backing's handle on the key; the node is invalid afterwards.
  virtual void Detach() = 0;
  // The writers test this virtual, so a backing can add its own reason to refuse. New children are
  // given the plain readOnly_ field instead.
  virtual bool ReadOnlyFlag() const { return readOnly_ != 0; }
  // Takes the node's lock and those of its ancestors; UnlockChain releases them root first.
  virtual void LockChain() = 0;
  virtual void UnlockChain() = 0;

  // The text before the first "." and after it; false when the name has no ".".
  static bool SplitAtDot(const std::string& name, std::string* first, std::string* rest);
  // Takes the leading number as strtod does: "12abc" gives 12 and "abc" gives 0, with no sign that
  // the text was not a number.
  static double DoubleFromText(const std::string& text);
  // Twenty significant digits are more than the 17 a double needs to survive the trip through
  // text. So 0.1 is written as 0.10000000000000000555, while 2.5 stays "2.5" because %G drops
  // trailing zeros.
  static std::string DoubleToText(double value);
  // 1 or 0 for True/False, On/Off, Yes/No, 1/0 (case-blind); -1 for anything else.
  static int FlagFromText(const std::string& text);

  // The key's own name, as its parent opened it; empty on the root.
  const std::string& KeyName() const { return name_; }

 protected:
  friend class ChainLock;
  // Nodes below the root reach it through OpFilePath, which climbs the parents.
  std::string path_;  // the file, on the root
  std::string name_;  // empty on the root
  // The default OpFileModified reads the root's copy only, and OpSetModified writes it only there.
  LONG fileModified_ = 0;
  // Set on a changed node and on each of its ancestors, so on an inner node it also stands for
  // changes further down.
  LONG nodeModified_ = 0;
  // AttachToParent adds an entry; FinalRelease and RemoveKey take it out. The child holds the
  // counted pointer to its parent, so counting in this direction too would make a cycle that keeps
  // both alive.
  std::vector<std::pair<std::string, CStorageBase*>> children_;  // live nodes below; no references
  // Read on the root. While it is nonzero, SetReadOnly refuses to make a node of the tree
  // writable.
  LONG openedReadOnly_ = 0;
  // The current flag of this node, copied from the parent when the key is opened and changed later
  // by SetReadOnlyTree.
  LONG readOnly_ = 0;

  // Compares names exactly, case included, among the direct children only; null when the key has
  // no live node.
  CStorageBase* FindChild(const std::string& name) const;
  // Matches by address, not by name, and only drops the list entry. The node itself lives on as
  // long as somebody holds it.
  void RemoveChild(CStorageBase* child);
  // Reaches this node and the live nodes below it. Keys opened afterwards get the flag from their
  // parent in OpenKeyExt.
  void SetReadOnlyTree(LONG flag);
};

// Holds the lock chain of one node for a scope.
class ChainLock {
 public:
  // Takes no reference, so the node has to outlive the scope.
  explicit ChainLock(CStorageBase* node) : node_(node) { node_->LockChain(); }
  ~ChainLock() { node_->UnlockChain(); }
  // A copy would release the same chain a second time, hence no copying.
  ChainLock(const ChainLock&) = delete;
  ChainLock& operator=(const ChainLock&) = delete;

 private:
  CStorageBase* node_;
};

// IStorage and DIZEBStorage both have RenameElement(OLECHAR*, OLECHAR*); these two faces give
// each its own body.
class StorageDispFace : public platform::DispatchImpl<DIZEBStorage> {
 public:
  HRESULT RenameElement(BSTR oldName, BSTR newName) override { return NodeRenameElement(oldName, newName); }
  // Ends in OpRename with names in UTF-8, while the IStorage twin below ends in OpStgRename with
  // the names as they came.
  virtual HRESULT NodeRenameElement(BSTR oldName, BSTR newName) = 0;
};
class StorageIStorageFace : public IStorage {
 public:
  HRESULT RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override {
    return StgRenameElement(oldName, newName);
  }
  virtual HRESULT StgRenameElement(const OLECHAR* oldName, const OLECHAR* newName) = 0;
};

// The interface map entries every node answers, in this order.
#define KRV_STORAGE_BASE_ENTRIES()                          \
  COM_INTERFACE_ENTRY(DIZEBStorage)                         \
  COM_INTERFACE_ENTRY2(IDispatch, DIZEBStorage)             \
  COM_INTERFACE_ENTRY(IZEBStorage)                          \
  COM_INTERFACE_ENTRY(IStorage)                             \
  COM_INTERFACE_ENTRY(IZEBStorageWritable)                  \
  COM_INTERFACE_ENTRY(IConnectionPointContainer)

// A null text gives an empty string, so methods that must tell the two apart test the BSTR before
// calling this.
std::string NameOf(BSTR text);
// A copy of text in task memory (the form STATSTG names take); null when out of memory.
OLECHAR* TaskMemText(std::u16string_view text);
// The folder of a path, with its trailing separator.
std::string StorageFolderOf(const std::string& path);
// Path texts as stored: relative to the base folder where they have a relative form.
std::string StorageStoredPathOf(const std::string& path, const std::string& base);
// The way back from StorageStoredPathOf; a text that cannot be made absolute is returned as it was
// stored.
std::string StorageFullPathOf(const std::string& stored, const std::string& base);

// T is the backing's own class, which has to derive from this template because nodes are cast to
// T. An interface method checks its arguments, then passes a lambda to Read, Valid, Write,
// ReadValue or ReadText; these take the lock chain, and the lambda calls the Op method that does
// the work. An Op method answering bool says true for done or found, and false reaches the client
// as S_FALSE.
template <class T>
class CStorageBaseT : public platform::ObjectRoot,
                      public StorageDispFace,
                      public IZEBStorage,
                      public StorageIStorageFace,
                      public IZEBStorageWritable,
                      public platform::ConnectionPointContainerImpl,
                      public CStorageBase {
 public:
  // ---- backing operations (names as strings in UTF-8) ----
  virtual bool OpValid() = 0;
  // The key names from the root down, joined by ".".
  virtual std::string OpDottedName() {
    // The root's name is empty, so for a key B below A the calls give "" for the root, "A", and
    // then "A.B" without a leading dot.
    const std::string parent = parent_ ? parent_->OpDottedName() : std::string();
    return parent.empty() ? name_ : parent + "." + name_;
  }
  // GetType calls this with neither the lock nor the validity test, so an override has to work
  // without them.
  virtual LONG OpType() = 0;
  virtual std::string OpFilePath() { return parent_ ? parent_->OpFilePath() : path_; }
  // Opens or creates the key `name` below parent on this new object.
  virtual bool OpOpenChild(T* parent, const std::string& name, bool create, LONG readOnly) = 0;
  // The false defaults from here on reach the client as S_FALSE, which is how a backing without
  // the operation answers.
  virtual bool OpRemoveKey(const std::string&) { return false; }
  virtual bool OpExistEntry(const std::string&) { return false; }
  virtual bool OpRemoveEntry(const std::string&) { return false; }
  virtual bool OpWriteLong(const std::string&, LONG, bool, LONG) { return false; }
  virtual bool OpReadLong(const std::string&, LONG*) { return false; }
  virtual bool OpWriteInt64(const std::string&, LONGLONG, bool, LONG) { return false; }
  virtual bool OpReadInt64(const std::string&, LONGLONG*) { return false; }
  virtual bool OpWriteDouble(const std::string&, double) { return false; }
  virtual bool OpReadDouble(const std::string&, double*) { return false; }
  virtual bool OpWriteString(const std::string&, const std::string&) { return false; }
  virtual bool OpReadString(const std::string&, std::string*) { return false; }
  // The default ignores the length argument and returns the whole text; a backing that limits the
  // length has to override it.
  virtual bool OpReadStringExt(const std::string& name, LONG, std::string* out) { return OpReadString(name, out); }
  virtual bool OpWriteFlag(const std::string&, bool) { return false; }
  virtual bool OpReadFlag(const std::string&, LONG*) { return false; }
  virtual HRESULT OpCreateEnum(DIZEBStorageEnum**) { return S_FALSE; }
  virtual bool OpIsFileWritable() { return !ReadOnlyFlag(); }
  virtual bool OpCanBinary() { return true; }
  virtual bool OpWriteBinary(const std::string&, LONG, const BYTE*) { return false; }
  // Copies up to size bytes; *count gets the number copied.
  virtual bool OpReadBinary(const std::string&, LONG, BYTE*, LONG*) { return false; }
  virtual bool OpGetBinarySize(const std::string&, LONG*) { return false; }
  virtual bool OpFileModified() { return parent_ ? parent_->OpFileModified() : fileModified_ != 0; }
  virtual bool OpNodeModified() { return nodeModified_ != 0; }
  // Climbs to the root. After a write to A.B the root's fileModified_ is set, and nodeModified_ is
  // set on B, A and the root, while a sibling A.C keeps its state. Clearing takes the same path,
  // so it does not reach nodes below this one.
  virtual void OpSetModified(bool modified) {
    if (parent_) {
      parent_->OpSetModified(modified);
    } else {
      fileModified_ = modified;
    }
    nodeModified_ = modified;
  }
  virtual bool OpGetSaveOnWrite() { return false; }
  virtual bool OpSetSaveOnWrite(bool) { return false; }
  virtual bool OpSave() { return false; }
  virtual HRESULT OpStgRename(const OLECHAR*, const OLECHAR*) { return E_NOTIMPL; }
  virtual bool OpRename(const std::string&, const std::string&) { return false; }
  virtual bool OpCopyFrom(DIZEBStorage*) { return false; }
  virtual bool OpCanInnerXML() { return true; }
  // By default inner XML and, further down, text entries are kept as plain strings. The three
  // kinds then share one set of names, and writing one replaces another of the same name.
  virtual bool OpWriteInnerXML(const std::string& name, const std::string& xml) { return OpWriteString(name, xml); }
  virtual bool OpReadInnerXML(const std::string& name, std::string* xml) { return OpReadString(name, xml); }
  virtual bool OpOpenedReadOnly() { return parent_ ? parent_->OpOpenedReadOnly() : openedReadOnly_ != 0; }
  virtual bool OpReadSectionList(const std::string&, DIZEBSectionList**) { return false; }
  virtual bool OpWriteText(const std::string& name, const std::string& text) { return OpWriteString(name, text); }
  virtual bool OpReadText(const std::string& name, std::string* text) { return OpReadString(name, text); }
  virtual bool OpRemoveText(const std::string& name) { return OpRemoveEntry(name); }
  // IStorage, answered E_NOTIMPL unless the backing has an OLE view.
  virtual HRESULT OpCreateStream(const OLECHAR*, DWORD, IStream**) { return E_NOTIMPL; }
  virtual HRESULT OpOpenStream(const OLECHAR*, DWORD, IStream**) { return E_NOTIMPL; }
  virtual HRESULT OpCreateStorage(const OLECHAR*, DWORD, IStorage**) { return E_NOTIMPL; }
  virtual HRESULT OpOpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, IStorage**) { return E_NOTIMPL; }
  virtual HRESULT OpCopyTo(DWORD, const IID*, SNB, IStorage*) { return E_NOTIMPL; }
  virtual HRESULT OpCommit(DWORD) { return E_NOTIMPL; }
  virtual HRESULT OpEnumElements(IEnumSTATSTG**) { return E_NOTIMPL; }
  virtual HRESULT OpDestroyElement(const OLECHAR*) { return E_NOTIMPL; }
  virtual HRESULT OpSetClass(REFCLSID) { return E_NOTIMPL; }
  virtual HRESULT OpSetStateBits(DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT OpStat(STATSTG*, DWORD) { return E_NOTIMPL; }
  // Closes the backing's handle when the node goes (the root closes or saves its file).
  virtual void OpClose() {}

  // ---- the lock chain and the node's life ----
  void LockChain() override {
    // Locks from this node up to the root. The mutex has to let the same thread in again: GetRoot
    // and OpenKeyExt call methods of other nodes while the chain is held, and these lock shared
    // ancestors once more.
    ObjectMutex().lock();
    if (parent_) parent_->LockChain();
  }
  void UnlockChain() override {
    // Walks parent_ again, so parent_ must not change between LockChain and UnlockChain.
    if (parent_) parent_->UnlockChain();
    ObjectMutex().unlock();
  }
  // Leaves the parent's list first, so that a later FindChild there cannot hand out this node, and
  // then closes the handle.
  void FinalRelease() {
    if (parent_) {
      // Locks the parent's chain, since it is the parent's list that changes. The lock ends with
      // this block, before OpClose runs.
      ChainLock lock(parent_.Get());
      parent_->RemoveChild(this);
    }
    // An exception must not leave the release of a COM object, so a failing close is dropped here.
    try {
      OpClose();
    } catch (...) {
    }
    // Comes last because OpClose may still need the parent, and this may be the reference that
    // keeps the parent alive.
    parent_.Reset();
  }
  T* Parent() const { return parent_.Get(); }
  // Called by a backing's child open once it holds the key.
  void AttachToParent(T* parent, const std::string& name, LONG readOnly) {
    readOnly_ = readOnly;
    parent_ = parent;
    // Duplicates are not checked here; OpenKeyExt looks for a live node before it makes a new one.
    parent->children_.emplace_back(name, this);
  }

  // ---- DIZEBStorage ----
  HRESULT GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    // Goes through Read, so a node whose key was removed can still tell its name.
    return Read([&] { return platform::Bstr(OpDottedName()).CopyTo(name); });
  }
  HRESULT IsReadOnly(LONG* readOnly) override {
    if (!readOnly) return E_POINTER;
    ChainLock lock(this);
    if (!OpValid()) return E_FAIL;
    *readOnly = ReadOnlyFlag() ? 1 : 0;
    // The result repeats the flag: S_OK for read-only, S_FALSE for writable.
    return *readOnly ? S_OK : S_FALSE;
  }
  HRESULT GetType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = OpType();
    return S_OK;
  }
  HRESULT GetPath(BSTR* path) override {
    if (!path) return E_POINTER;
    return Valid([&] { return platform::Bstr(OpFilePath()).CopyTo(path); });
  }
  HRESULT OpenKey(BSTR name, LONG create, DIZEBStorage** key) override { return OpenKeyExt(name, create, 0, key); }
  // The name is used whole, without splitting at dots, and is matched against the direct children.
  // The key is removed and its live node detached under one hold of the lock chain.
  HRESULT RemoveKey(BSTR name) override {
    if (!name || !*name) return E_INVALIDARG;
    if (ReadOnlyFlag()) return S_FALSE;
    const std::string n = NameOf(name);
    HRESULT hr = Valid([&] {
      if (!OpRemoveKey(n)) return S_FALSE;
      // Clients may still hold the removed key's node. Detach makes their later calls through
      // Valid answer E_FAIL, and dropping the list entry lets a new key of the same name get a
      // fresh node.
      if (CStorageBase* child = FindChild(n)) {
        child->Detach();
        RemoveChild(child);
      }
      return S_OK;
    });
    // Runs after Valid has released its lock chain, and does nothing unless the key was really
    // removed.
    return Changed(hr, DISPID_KeyRemoved, name);
  }
  HRESULT ExistEntry(BSTR name, LONG* exists) override {
    if (!exists) return E_POINTER;
    if (!name) return E_INVALIDARG;
    *exists = 0;
    return Read([&] { return SetFlag(exists, OpExistEntry(NameOf(name))); });
  }
  HRESULT RemoveEntry(BSTR name) override {
    return Write(name, DISPID_EntryRemoved, [&] { return OpRemoveEntry(NameOf(name)); });
  }
  HRESULT WriteLong(BSTR name, LONG value, LONG hex, LONG digits) override {
    return Write(name, DISPID_EntryWritten, [&] { return OpWriteLong(NameOf(name), value, hex != 0, digits); });
  }
  HRESULT ReadLong(BSTR name, LONG defaultValue, LONG* value) override {
    return ReadValue(name, defaultValue, value, [&](LONG* v) { return OpReadLong(NameOf(name), v); });
  }
  HRESULT WriteDouble(BSTR name, DOUBLE value) override {
    return Write(name, DISPID_EntryWritten, [&] { return OpWriteDouble(NameOf(name), value); });
  }
  HRESULT ReadDouble(BSTR name, DOUBLE defaultValue, DOUBLE* value) override {
    return ReadValue(name, defaultValue, value, [&](DOUBLE* v) { return OpReadDouble(NameOf(name), v); });
  }
  HRESULT WriteString(BSTR name, BSTR value) override {
    // Refused here because NameOf would turn a null into an empty string and store that.
    if (!value) return E_INVALIDARG;
    return Write(name, DISPID_EntryWritten, [&] { return OpWriteString(NameOf(name), NameOf(value)); });
  }
  HRESULT ReadString(BSTR name, BSTR* value) override {
    return ReadText(name, value, [&](std::string* s) { return OpReadString(NameOf(name), s); });
  }
  HRESULT WriteFlag(BSTR name, LONG flag, LONG) override {
    return Write(name, DISPID_EntryWritten, [&] { return OpWriteFlag(NameOf(name), flag != 0); });
  }
  HRESULT ReadFlag(BSTR name, LONG defaultValue, LONG* flag) override {
    return ReadValue(name, defaultValue, flag, [&](LONG* v) { return OpReadFlag(NameOf(name), v); });
  }
  HRESULT CreateEnum(DIZEBStorageEnum** enumerator) override {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    return Valid([&] { return OpCreateEnum(enumerator); });
  }
  HRESULT GetValid(LONG* valid) override {
    if (!valid) return E_POINTER;
    // Locks by itself instead of using Valid, because an invalid node must answer 0 with S_FALSE
    // here and not E_FAIL.
    ChainLock lock(this);
    *valid = OpValid() ? 1 : 0;
    return Result(*valid);
  }
  HRESULT GetFileModified(LONG* modified) override {
    if (!modified) return E_POINTER;
    return Valid([&] { return SetFlag(modified, OpFileModified()); });
  }
  HRESULT GetSaveOnWrite(LONG* saveOnWrite) override {
    if (!saveOnWrite) return E_POINTER;
    return Valid([&] { return SetFlag(saveOnWrite, OpGetSaveOnWrite()); });
  }
  HRESULT SetSaveOnWrite(LONG saveOnWrite) override {
    return Valid([&] { return Result(OpSetSaveOnWrite(saveOnWrite != 0)); });
  }
  HRESULT Save() override {
    // The modified flags are not touched here, so clearing them after a save is left to the
    // backing's OpSave.
    return Read([&] { return Result(OpSave()); });
  }
  HRESULT NodeRenameElement(BSTR oldName, BSTR newName) override {
    if (!oldName || !newName) return E_INVALIDARG;
    return Read([&] { return Result(OpRename(NameOf(oldName), NameOf(newName))); });
  }
  HRESULT Copy(DIZEBStorage* source) override {
    if (!source) return E_INVALIDARG;
    return Read([&] { return Result(OpCopyFrom(source)); });
  }
  HRESULT GetFolder(BSTR* folder) override {
    if (!folder) return E_POINTER;
    return Valid([&] { return platform::Bstr(StorageFolderOf(OpFilePath())).CopyTo(folder); });
  }
  HRESULT WritePath(BSTR name, BSTR path, VARIANT base) override {
    if (!path) return E_INVALIDARG;
    // Worked out before the write starts. With no base given and the file at "/data/set.xml", the
    // path is stored relative to "/data/".
    const std::string baseText = BaseFolder(base);
    return Write(name, DISPID_EntryWritten,
                 [&] { return OpWriteString(NameOf(name), StorageStoredPathOf(NameOf(path), baseText)); });
  }
  HRESULT ReadPath(BSTR name, VARIANT base, BSTR* path) override {
    const std::string baseText = BaseFolder(base);
    return ReadText(name, path, [&](std::string* s) {
      // A missing entry leaves before the conversion, so the client gets S_FALSE and not the base
      // folder.
      if (!OpReadString(NameOf(name), s)) return false;
      *s = StorageFullPathOf(*s, baseText);
      return true;
    });
  }
  HRESULT WriteText(BSTR name, BSTR text) override {
    if (!text) return E_INVALIDARG;
    return Write(name, DISPID_EntryWritten, [&] { return OpWriteText(NameOf(name), NameOf(text)); });
  }
  HRESULT ReadText(BSTR name, BSTR* text) override {
    // The call with three arguments picks the protected template helper, so this is not a
    // recursion.
    return ReadText(name, text, [&](std::string* s) { return OpReadText(NameOf(name), s); });
  }
  HRESULT RemoveText(BSTR name) override {
    return Write(name, DISPID_EntryRemoved, [&] { return OpRemoveText(NameOf(name)); });
  }
  HRESULT GetParent(DIZEBStorage** parent) override {
    if (!parent) return E_POINTER;
    return Valid([&]() -> HRESULT {
      // The root has no parent and answers S_FALSE with *parent unwritten. Otherwise
      // QueryInterface adds the reference that the client has to release.
      if (!parent_) return S_FALSE;
      return parent_->QueryInterface(platform::IidOf<DIZEBStorage>(), reinterpret_cast<void**>(parent));
    });
  }
  HRESULT GetRoot(DIZEBStorage** root) override {
    if (!root) return E_POINTER;
    return Valid([&]() -> HRESULT {
      // Climbs one level per call, and each level tests its own validity, so an invalid ancestor
      // gives E_FAIL. Only the root writes *root and adds the reference.
      if (parent_) return parent_->GetRoot(root);
      *root = static_cast<DIZEBStorage*>(this);
      (*root)->AddRef();
      return S_OK;
    });
  }
  HRESULT WriteInt64(BSTR name, LONGLONG value, LONG hex, LONG digits) override {
    return Write(name, DISPID_EntryWritten, [&] { return OpWriteInt64(NameOf(name), value, hex != 0, digits); });
  }
  HRESULT ReadInt64(BSTR name, LONGLONG defaultValue, LONGLONG* value) override {
    // Tested ahead of ReadValue's own checks, so when both name and value are null the answer is
    // E_INVALIDARG, where ReadLong gives E_POINTER.
    if (!name) return E_INVALIDARG;
    return ReadValue(name, defaultValue, value, [&](LONGLONG* v) { return OpReadInt64(NameOf(name), v); });
  }
  HRESULT GetNodeModified(LONG* modified) override {
    if (!modified) return E_POINTER;
    return Valid([&] { return SetFlag(modified, OpNodeModified()); });
  }
  HRESULT ReadStringExt(BSTR name, LONG maxLength, BSTR* value) override {
    // Zero passes this test and goes down to the backing, which decides what it means.
    if (maxLength < 0) return E_INVALIDARG;
    return ReadText(name, value, [&](std::string* s) { return OpReadStringExt(NameOf(name), maxLength, s); });
  }

  // ---- IZEBStorage ----
  HRESULT CanBinary(LONG* can) override {
    if (!can) return E_POINTER;
    return Read([&] { return SetFlag(can, OpCanBinary()); });
  }
  HRESULT WriteBinary(BSTR name, LONG size, const BYTE* data) override {
    // A size of 0 is refused, so an empty block cannot be stored through this method.
    if (!name || size <= 0 || !data) return E_INVALIDARG;
    if (ReadOnlyFlag()) return S_FALSE;
    return Valid([&] { return Result(OpWriteBinary(NameOf(name), size, data)); });
  }
  HRESULT ReadBinary(BSTR name, LONG bufferSize, BYTE* buffer, LONG* count) override {
    if (!count) return E_POINTER;
    // A null buffer is accepted only together with a size of 0.
    if (!name || bufferSize < 0 || (bufferSize && !buffer)) return E_INVALIDARG;
    *count = 0;
    return Valid([&] { return Result(OpReadBinary(NameOf(name), bufferSize, buffer, count)); });
  }
  HRESULT GetBinarySize(BSTR name, LONG* size) override {
    if (!size) return E_POINTER;
    if (!name) return E_INVALIDARG;
    *size = 0;
    return Valid([&] {
      // The size is set to 0 again on failure, because the backing may have written to it before
      // giving up.
      if (OpGetBinarySize(NameOf(name), size)) return S_OK;
      *size = 0;
      return S_FALSE;
    });
  }
  HRESULT CanInnerXML(LONG* can) override {
    if (!can) return E_POINTER;
    return Read([&] { return SetFlag(can, OpCanInnerXML()); });
  }
  HRESULT WriteInnerXML(BSTR name, BSTR xml) override {
    if (!name) return E_INVALIDARG;
    if (ReadOnlyFlag()) return S_FALSE;
    // A null xml is not refused: NameOf makes it an empty text, and that is what gets written.
    return Valid([&] { return Result(OpWriteInnerXML(NameOf(name), NameOf(xml))); });
  }
  HRESULT ReadInnerXML(BSTR name, BSTR* xml) override {
    return ReadText(name, xml, [&](std::string* s) { return OpReadInnerXML(NameOf(name), s); });
  }
  HRESULT SetReadOnly(LONG readOnly, LONG* result) override {
    if (!result) return E_POINTER;
    return Read([&] {
      // A file opened read-only cannot be made writable: the request is answered with 1 and
      // S_FALSE, and no flag changes. Setting the flag is allowed in either case.
      if (readOnly == 0 && OpOpenedReadOnly()) {
        *result = 1;
        return S_FALSE;
      }
      // Any nonzero request is stored as 1. Ancestors keep their own flag; only this node and the
      // live ones below change.
      SetReadOnlyTree(readOnly != 0);
      *result = readOnly_;
      return S_OK;
    });
  }
  // Opens one level and leaves the others to the child. For "A.B.C" this node opens A, A is asked
  // for "B.C", and the client receives the node of C alone. With literal set, dots belong to the
  // name and a single direct child is opened.
  HRESULT OpenKeyExt(BSTR name, LONG create, LONG literal, DIZEBStorage** key) override {
    if (!name) return E_INVALIDARG;
    if (!key) return E_POINTER;
    if (!*name) return E_INVALIDARG;
    *key = nullptr;
    const std::string full = NameOf(name);
    std::string first = full, rest;
    if (!literal) SplitAtDot(full, &first, &rest);
    return Valid([&]() -> HRESULT {
      platform::ComPtr<T> child;
      // A key that is already open keeps its one node, so all its clients share the flags, the
      // child list and the events.
      if (CStorageBase* live = FindChild(first)) {
        child = static_cast<T*>(live);
      } else {
        HRESULT hr = platform::CreateInstance(child.operator&());
        // Every failure to create the object is reported as out of memory, whatever the code was.
        if (FAILED(hr) || !child) return E_OUTOFMEMORY;
        // The backing attaches the child to this node and hands on the read-only flag. When the
        // key is missing or cannot be made, *key stays null and the new object goes away with the
        // ComPtr.
        if (!child->OpOpenChild(static_cast<T*>(this), first, create != 0, readOnly_)) return S_FALSE;
      }
      // The end of the path. A name with a trailing dot, such as "A.", also ends here and opens A.
      if (rest.empty()) {
        return child->QueryInterface(platform::IidOf<DIZEBStorage>(), reinterpret_cast<void**>(key));
      }
      platform::Bstr restText(rest);
      // The local reference to the child ends with this scope; a deeper node keeps it alive
      // through its parent_. With create set, missing levels are made on the way down, and they
      // stay if a deeper level then fails.
      return child->OpenKey(restText.Get(), create, key);
    });
  }
  HRESULT ReadSectionList(BSTR name, DIZEBSectionList** list) override {
    if (!list) return E_POINTER;
    if (!name) return E_INVALIDARG;
    *list = nullptr;
    return Valid([&] { return Result(OpReadSectionList(NameOf(name), list)); });
  }
  HRESULT GetID(LONG* id) override {
    if (!id) return E_POINTER;
    // The low 32 bits of the address: the number only has to tell live nodes apart.
    *id = static_cast<LONG>(reinterpret_cast<uintptr_t>(static_cast<CStorageBase*>(this)));
    return S_OK;
  }

  // ---- IZEBStorageWritable ----
  HRESULT IsFileWritable(LONG* writable) override {
    if (!writable) return E_POINTER;
    return Read([&] { return SetFlag(writable, OpIsFileWritable()); });
  }

  // ---- IStorage ----
  HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** stream) override {
    // The IStorage methods pass their arguments down untested, so an override has to check names
    // and out pointers itself.
    return Valid([&] { return OpCreateStream(name, mode, stream); });
  }
  HRESULT OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** stream) override {
    return Valid([&] { return OpOpenStream(name, mode, stream); });
  }
  HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** storage) override {
    return Valid([&] { return OpCreateStorage(name, mode, storage); });
  }
  HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD,
                      IStorage** storage) override {
    return Valid([&] { return OpOpenStorage(name, priority, mode, exclude, storage); });
  }
  HRESULT CopyTo(DWORD count, const IID* exclude, SNB names, IStorage* dest) override {
    return Valid([&] { return OpCopyTo(count, exclude, names, dest); });
  }
  HRESULT MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD flags) override {
    return Valid([&] { return OpCommit(flags); });
  }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** items) override {
    return Valid([&] { return OpEnumElements(items); });
  }
  HRESULT DestroyElement(const OLECHAR* name) override {
    return Valid([&] { return OpDestroyElement(name); });
  }
  HRESULT StgRenameElement(const OLECHAR* oldName, const OLECHAR* newName) override {
    return Valid([&] { return OpStgRename(oldName, newName); });
  }
  HRESULT SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) override {
    return E_NOTIMPL;
  }
  HRESULT SetClass(REFCLSID clsid) override {
    return Valid([&] { return OpSetClass(clsid); });
  }
  HRESULT SetStateBits(DWORD bits, DWORD mask) override {
    return Valid([&] { return OpSetStateBits(bits, mask); });
  }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    return Valid([&] { return OpStat(stat, flags); });
  }

 protected:
  // S_FALSE is a success code too, so SUCCEEDED cannot tell the two apart; callers have to compare
  // with S_OK, as Changed does.
  static HRESULT Result(bool ok) { return ok ? S_OK : S_FALSE; }
  // Sets a 1/0 out-value and answers S_OK for 1, S_FALSE for 0.
  static HRESULT SetFlag(LONG* out, bool value) {
    *out = value ? 1 : 0;
    return Result(value);
  }

  std::string BaseFolder(const VARIANT& base) {
    // Only a plain VT_BSTR counts as a base, and a null one gives an empty folder. Any other type
    // means the folder of the storage file.
    if (base.vt == VT_BSTR) return NameOf(base.bstrVal);
    // WritePath and ReadPath call this before they enter Write or ReadText, so it needs a lock of
    // its own.
    ChainLock lock(this);
    return StorageFolderOf(OpFilePath());
  }

  // Runs body under the lock chain, without the validity test. Exceptions give E_UNEXPECTED.
  template <class F>
  HRESULT Read(F&& body) {
    ChainLock lock(this);
    try {
      // The body ends while the lock is still held. Exceptions stop here because they must not
      // cross a COM interface.
      return body();
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  // The same with the validity test first.
  template <class F>
  HRESULT Valid(F&& body) {
    ChainLock lock(this);
    // Tested under the lock: RemoveKey detaches a child while holding the parent's lock, which is
    // part of this chain, so it cannot do so between this test and the body.
    if (!OpValid()) return E_FAIL;
    try {
      return body();
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  // A writer or remover: refused on a read-only node; on success marks the change and fires.
  template <class F>
  HRESULT Write(BSTR name, DISPID event, F&& body) {
    if (!name) return E_INVALIDARG;
    // The same answer as for a body that returns false, so the client cannot tell a refusal from
    // nothing done.
    if (ReadOnlyFlag()) return S_FALSE;
    return Changed(Valid([&] { return Result(body()); }), event, name);
  }
  HRESULT Changed(HRESULT hr, DISPID event, BSTR name) {
    // Tests for S_OK and not for failure, because S_FALSE means nothing changed. Removing an entry
    // that does not exist therefore sets no flag and fires no event.
    if (hr != S_OK) return hr;
    {
      // Taken anew, as Valid has already released the chain, and given up before Fire so that the
      // sinks do not run under it.
      ChainLock lock(this);
      OpSetModified(true);
    }
    Fire(event, name);
    return hr;
  }
  void Fire(DISPID event, BSTR name) {
    // Each event goes out twice: first to the dispatch sinks, then to the sinks of the typed
    // interface.
    dispEvents_.Fire(event, platform::Bstr(name));
    events_.Fire([&](_IZEBStorageEvents* sink) {
      switch (event) {
        case DISPID_EntryWritten: return sink->EntryWritten(name);
        case DISPID_EntryRemoved: return sink->EntryRemoved(name);
        // Stands for DISPID_KeyRemoved, the one other event passed in. A new event needs its own
        // case, or typed sinks would see it as a removed key.
        default: return sink->KeyRemoved(name);
      }
    });
  }
  template <class V, class F>
  HRESULT ReadValue(BSTR name, V defaultValue, V* out, F&& body) {
    if (!out) return E_POINTER;
    if (!name) return E_INVALIDARG;
    return Valid([&] {
      // The body fills a local, so a value half written by a failing read never reaches the
      // client. ReadLong with default 5 on a missing entry gives 5 and S_FALSE; on an invalid node
      // *out is not written at all.
      V v{};
      if (body(&v)) {
        *out = v;
        return S_OK;
      }
      *out = defaultValue;
      return S_FALSE;
    });
  }
  template <class F>
  HRESULT ReadText(BSTR name, BSTR* out, F&& body) {
    if (!out) return E_POINTER;
    if (!name) return E_INVALIDARG;
    return Valid([&] {
      std::string s;
      // There is no default for texts: on S_FALSE *out stays as the client passed it.
      if (!body(&s)) return S_FALSE;
      return platform::Bstr(s).CopyTo(out);
    });
  }

  // Null on the root, which is how the methods above recognise it. On other nodes it keeps the
  // whole line of ancestors alive.
  platform::ComPtr<T> parent_;
  platform::DispEventSource dispEvents_{this, DIID__DZEBStorageEvents};
  platform::EventSource<_IZEBStorageEvents> events_{this};
};

// The part every enumerator shares: the node's key name as it was when the enumerator was made,
// and GetNextKey and GetNextEntry, which walk the one sequence of GetNextElement and skip the
// elements of the other kind (so mixing them consumes the shared position).
class CStorageEnumBase : public platform::ObjectRoot,
                         public platform::DispatchImpl<DIZEBStorageEnum>,
                         public IZEBStorageEnum {
 public:
  HRESULT GetName(BSTR* name) override;
  // Takes keys only, dropping the entries on the way. In a sequence of key A, entry x and key B,
  // two calls give A and B, and a following GetNextEntry no longer finds x.
  HRESULT GetNextKey(BSTR* name) override { return NextOfKind(1, name); }
  HRESULT GetNextEntry(BSTR* name) override { return NextOfKind(0, name); }
  HRESULT GetNextElementInfo(LONG*, LONG*, BSTR*, BSTR*) override { return E_NOTIMPL; }
  // Keys are listed unless the backing's enumerator says otherwise.
  HRESULT CanEnumKeys(LONG* can) override {
    if (!can) return E_POINTER;
    *can = 1;
    return S_OK;
  }

 protected:
  // A nonzero kind asks for keys and 0 for entries. On S_OK the client owns the returned name.
  HRESULT NextOfKind(LONG kind, BSTR* name);
  std::string name_;
};

#define KRV_STORAGE_ENUM_ENTRIES()   \
  COM_INTERFACE_ENTRY(DIZEBStorageEnum) \
  COM_INTERFACE_ENTRY(IDispatch)        \
  COM_INTERFACE_ENTRY(IZEBStorageEnum)

}  // namespace krvutils
