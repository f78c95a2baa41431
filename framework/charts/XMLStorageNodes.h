// The storage nodes of a data set tree. A node opens its storage key only when it is first
// used, creates or appends the key when it is missing, and tells its parent of every write, so
// that the root of the data set (a proxy node) learns that the data set changed. Value entries
// are small objects bound to a node and an entry name.
//
//   CXMLProxyNode root;
//   root.OpenProxyNode(storageNode);
//   CXMLKeyNode series(&root, "Data_series", FALSE, TRUE);   // appended on first use
//   CXMLValueNode name(&series, "Series_Name", FALSE);
//   name = "Voltage";                                         // appends the key, writes the entry
//
// Nodes never own their parents; a parent outlives the nodes and entries bound to it.
#pragma once

#include <string>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/charts/ChartHostInterfaces.h"

class CXMLNodePrintFmtArray;

class CXMLNotifyStorageBaseNode : public CZEBLegacyStorageWrapper {
 public:
  explicit CXMLNotifyStorageBaseNode(CXMLNotifyStorageBaseNode* parent = nullptr) : m_pParentNode(parent) {}
  CXMLNotifyStorageBaseNode(const CXMLNotifyStorageBaseNode&) = delete;
  CXMLNotifyStorageBaseNode& operator=(const CXMLNotifyStorageBaseNode&) = delete;
  ~CXMLNotifyStorageBaseNode() override = default;

  void SetParentNode(CXMLNotifyStorageBaseNode* parent) { m_pParentNode = parent; }
  CXMLNotifyStorageBaseNode* GetParentNode() const { return m_pParentNode; }
  // With a parent, the parent hears it; a root keeps the flag.
  virtual void SetModified(BOOL modified);
  BOOL GetModified() const { return m_bModified; }
  // Whether the node is attached (a key node opens itself here).
  virtual BOOL IsNodeValid() { return IsValid(); }

  // Writes do nothing on a node that cannot be opened; each one that reaches the storage marks
  // the tree modified.
  BOOL WriteString(const char* name, const char* text);
  BOOL WriteDword(const char* name, ULONG value);
  BOOL WriteLong(const char* name, LONG value);
  BOOL WriteFlag(const char* name, BOOL flag);
  BOOL WriteDouble(const char* name, double value);

  // Reads give the empty value (or the default) on a node that cannot be opened or for a
  // missing entry. The text stays valid until the next ReadString on this node.
  const char* ReadString(const char* name);
  LONG ReadLong(const char* name);
  LONG ReadLong(const char* name, LONG defaultValue);
  ULONG ReadDword(const char* name);
  double ReadDouble(const char* name);
  BOOL ReadBool(const char* name);
  BOOL ReadBool(const char* name, BOOL defaultValue);

 protected:
  // Runs a write on an open node and marks the tree modified.
  template <class F>
  BOOL Written(F&& write);

  CXMLNotifyStorageBaseNode* m_pParentNode;
  int m_bModified = FALSE;
  std::string m_strReadBuffer;
};

class CXMLKeyNode : public CXMLNotifyStorageBaseNode {
 public:
  // A key of that name under parent; with openOnly the key is opened at once and never created,
  // else it is created (or, with append, appended) on first use.
  CXMLKeyNode(CXMLNotifyStorageBaseNode* parent, const char* name, int openOnly, int append);
  // Attached to an existing storage node; the key name is the node's name.
  CXMLKeyNode(CXMLNotifyStorageBaseNode* parent, CZEBLegacyStorageWrapper& existing);
  CXMLKeyNode(CXMLNotifyStorageBaseNode* parent, IUnknown* storageObject);

  BOOL IsNodeValid() override { return OpenKeyNode(); }
  BOOL OpenKeyNode();
  // Lets go of the key and removes it (with its contents) from the key parent; of several
  // siblings of the name only this node's own key goes.
  void RemoveOwnKeyNode();
  const std::string& GetKeyName() const { return m_strKeyName; }
  CXMLKeyNode* This() { return this; }
  CXMLKeyNode& Ref() { return *this; }

 protected:
  void AttachExisting(IUnknown* storageObject);

  std::string m_strKeyName;
  CXMLNotifyStorageBaseNode* m_pKeyParent;
  int m_bOpenOnly = FALSE;
  int m_bAppend = FALSE;
  bool m_bRemoved = false;  // the key was removed: it is not made again
};

// The root of a data set: remembers that the set was modified and tells the host's collection.
class CXMLProxyNode : public CXMLNotifyStorageBaseNode {
 public:
  CXMLProxyNode() = default;
  ~CXMLProxyNode() override;

  HRESULT OpenProxyNode(IUnknown* storageObject);
  // TRUE sets the flag; FALSE is ignored.
  void SetModified(BOOL modified) override;
  // Takes a new sink (null: none); dropping a sink while modified tells it first. The flag is
  // cleared.
  void SetModifiedSink(IUnknown* sink);
  void NotifyModifiedSink();
  IUnknown* GetModifiedSink() const { return m_sink.Get(); }

 private:
  platform::ComPtr<IZEBDataObjectCollectionClient> m_sink;
};

// The child keys of one storage node, optionally only those of one name.
class CXMLKeyNodeList {
 public:
  CXMLKeyNodeList() = default;
  CXMLKeyNodeList(const CXMLKeyNodeList& other);
  CXMLKeyNodeList& operator=(const CXMLKeyNodeList& other);
  virtual ~CXMLKeyNodeList() = default;

  // FALSE when the parent has no child list (only XML storages have one), no children, or no
  // key child of the name.
  BOOL CreateChildListFromParent(IUnknown* parentObject, const char* name);
  BOOL CreateChildListFromParent(CXMLNotifyStorageBaseNode& parent, const char* name);
  // The next key child that passes the filter, attached; the caller deletes it. Null at the end.
  CXMLKeyNode* GetNextNode();
  void ResetIterator();
  void SetFilter(const char* name);
  // All children of the parent, not only the matching ones.
  LONG GetListMemberCount() const { return m_lMemberCount; }
  // Key children that pass the filter.
  LONG GetMatchingCount();
  IZEBXMLStorageNodeList* GetOwnNodeList() const { return m_list.Get(); }
  // The wrapper of the parent the list was built from.
  CXMLNotifyStorageBaseNode& GetParentWrapper() { return m_parent; }

 protected:
  platform::ComPtr<IZEBXMLStorageNodeList> m_list;
  CXMLNotifyStorageBaseNode m_parent;
  std::string m_strFilter;
  bool m_bHasFilter = false;
  LONG m_lMemberCount = 0;
};

// One named entry of a node.
class CXMLValueNode {
 public:
  CXMLValueNode(CXMLNotifyStorageBaseNode* owner, const char* name, int readExisting)
      : m_pOwner(owner), m_strName(name ? name : ""), m_bReadExisting(readExisting) {}

  CXMLValueNode& operator=(const char* text) {
    m_pOwner->WriteString(m_strName.c_str(), text);
    return *this;
  }
  CXMLValueNode& operator=(ULONG value) {
    m_pOwner->WriteDword(m_strName.c_str(), value);
    return *this;
  }
  CXMLValueNode& operator=(double value) {
    m_pOwner->WriteDouble(m_strName.c_str(), value);
    return *this;
  }
  void SetLong(LONG value) { m_pOwner->WriteLong(m_strName.c_str(), value); }
  void SetFlag(BOOL flag) { m_pOwner->WriteFlag(m_strName.c_str(), flag); }

  const char* GetString() const { return m_pOwner->ReadString(m_strName.c_str()); }
  LONG GetLong() const { return m_pOwner->ReadLong(m_strName.c_str()); }
  ULONG GetDword() const { return m_pOwner->ReadDword(m_strName.c_str()); }
  double GetDouble() const { return m_pOwner->ReadDouble(m_strName.c_str()); }
  BOOL GetFlag() const { return m_pOwner->ReadBool(m_strName.c_str()); }
  BOOL ReadFlag(BOOL defaultValue) const { return m_pOwner->ReadBool(m_strName.c_str(), defaultValue); }
  LONG ReadLong(LONG defaultValue) const { return m_pOwner->ReadLong(m_strName.c_str(), defaultValue); }

  const std::string& GetName() const { return m_strName; }
  CXMLNotifyStorageBaseNode* GetOwner() const { return m_pOwner; }
  int IsReadExisting() const { return m_bReadExisting; }

 protected:
  CXMLNotifyStorageBaseNode* m_pOwner;
  std::string m_strName;
  int m_bReadExisting;
};

// An entry that holds a date in the print formats' date format.
class CXMLTimeValueNode : public CXMLValueNode {
 public:
  CXMLTimeValueNode(CXMLNotifyStorageBaseNode* owner, const char* name, CXMLNodePrintFmtArray* printFormats,
                    int readExisting)
      : CXMLValueNode(owner, name, readExisting), m_pPrintFormats(printFormats) {}

  double GetDate() const;
  void SetDate(double date);
  // The current local time with milliseconds.
  void SetCurrentTime();
  CXMLNodePrintFmtArray* GetPrintFormats() const { return m_pPrintFormats; }

 protected:
  CXMLNodePrintFmtArray* m_pPrintFormats;
};
