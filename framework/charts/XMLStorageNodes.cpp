/*
 * Reads and writes the named entries of a tree of storage nodes, opening or creating keys as they
 * are needed. A read or write first asks IsNodeValid, which in a key node runs OpenKeyNode and so
 * opens the ancestors before the key itself. After a write SetModified climbs the m_pParentNode
 * links until a proxy node, or a node without a parent, keeps the flag; a proxy node passes it to
 * its sink later, on request. Key node lists walk existing children and hand each out as an
 * attached key node.
 */
#include "framework/charts/XMLStorageNodes.h"

#include "framework/base/comext/ZEBException.h"
#include "framework/base/system/OleDateTimeMS.h"
#include "framework/charts/XMLNodePrintFmt.h"

// ---- CXMLNotifyStorageBaseNode ----

void CXMLNotifyStorageBaseNode::SetModified(BOOL modified) {
  // Only the topmost node stores the flag, so GetModified on a node with a parent does not show
  // the writes made through it.
  if (m_pParentNode) m_pParentNode->SetModified(modified);
  else m_bModified = modified;
}

template <class F>
BOOL CXMLNotifyStorageBaseNode::Written(F&& write) {
  if (!IsNodeValid()) return FALSE;
  const BOOL written = write();
  // The tree is marked whatever write returned; a caller that needs the outcome must look at the
  // result.
  SetModified(TRUE);
  return written;
}

BOOL CXMLNotifyStorageBaseNode::WriteString(const char* name, const char* text) {
  return Written([&] { return CZEBLegacyStorageWrapper::WriteString(name, text ? text : ""); });
}

BOOL CXMLNotifyStorageBaseNode::WriteDword(const char* name, ULONG value) {
  return Written([&] { return CZEBLegacyStorageWrapper::WriteDword(name, value); });
}

BOOL CXMLNotifyStorageBaseNode::WriteLong(const char* name, LONG value) {
  // The cast keeps the bits of a negative value and ReadLong casts them back, so -1 is read as -1.
  return WriteDword(name, static_cast<ULONG>(value));
}

BOOL CXMLNotifyStorageBaseNode::WriteFlag(const char* name, BOOL flag) {
  return Written([&] { return CZEBLegacyStorageWrapper::WriteFlag(name, flag); });
}

// Through the plain wrapper: no read-only check of the legacy one.
BOOL CXMLNotifyStorageBaseNode::WriteDouble(const char* name, double value) {
  return Written([&] { return CZEBStorageWrapper::WriteDouble(name, value); });
}

const char* CXMLNotifyStorageBaseNode::ReadString(const char* name) {
  m_strReadBuffer.clear();
  if (IsNodeValid()) CZEBStorageWrapper::ReadString(name, m_strReadBuffer);
  return m_strReadBuffer.c_str();
}

LONG CXMLNotifyStorageBaseNode::ReadLong(const char* name) { return static_cast<LONG>(ReadDword(name)); }

LONG CXMLNotifyStorageBaseNode::ReadLong(const char* name, LONG defaultValue) {
  if (!IsNodeValid()) return defaultValue;
  return static_cast<LONG>(CZEBStorageWrapper::ReadLong(name, static_cast<ULONG>(defaultValue)));
}

ULONG CXMLNotifyStorageBaseNode::ReadDword(const char* name) {
  ULONG value = 0;
  if (IsNodeValid()) CZEBLegacyStorageWrapper::ReadDword(name, value);
  return value;
}

double CXMLNotifyStorageBaseNode::ReadDouble(const char* name) {
  if (!IsNodeValid()) return 0.0;
  return CZEBStorageWrapper::ReadDouble(name, 0.0);
}

BOOL CXMLNotifyStorageBaseNode::ReadBool(const char* name) { return ReadBool(name, FALSE); }

BOOL CXMLNotifyStorageBaseNode::ReadBool(const char* name, BOOL defaultValue) {
  if (!IsNodeValid()) return defaultValue;
  return CZEBStorageWrapper::ReadFlag(name, defaultValue) ? TRUE : FALSE;
}

// ---- CXMLKeyNode ----

CXMLKeyNode::CXMLKeyNode(CXMLNotifyStorageBaseNode* parent, const char* name, int openOnly, int append)
    : CXMLNotifyStorageBaseNode(parent),
      m_strKeyName(name ? name : ""),
      m_pKeyParent(parent),
      m_bOpenOnly(openOnly),
      m_bAppend(openOnly ? FALSE : append) {
  if (m_bOpenOnly) OpenKeyNode();
}

CXMLKeyNode::CXMLKeyNode(CXMLNotifyStorageBaseNode* parent, CZEBLegacyStorageWrapper& existing)
    : CXMLNotifyStorageBaseNode(parent), m_pKeyParent(parent), m_bOpenOnly(TRUE) {
  AttachExisting(existing.GetUnknown());
}

CXMLKeyNode::CXMLKeyNode(CXMLNotifyStorageBaseNode* parent, IUnknown* storageObject)
    : CXMLNotifyStorageBaseNode(parent), m_pKeyParent(parent), m_bOpenOnly(TRUE) {
  AttachExisting(storageObject);
}

void CXMLKeyNode::AttachExisting(IUnknown* storageObject) {
  if (!CreateStgObjects(storageObject)) return;
  try {
    GetName(m_strKeyName);
  } catch (const CZEBException&) {
    m_strKeyName.clear();
  }
}

// Tries, in this order, the key already attached, append, open and create. Once attached it
// returns at the first test, so an appending node adds one key however often it is used. Asking
// m_pKeyParent for IsNodeValid opens the parent in turn, which creates missing ancestors unless
// they are open-only.
BOOL CXMLKeyNode::OpenKeyNode() {
  if (IsValid()) return TRUE;
  if (m_bRemoved || !m_pKeyParent || m_strKeyName.empty() || !m_pKeyParent->IsNodeValid()) return FALSE;
  if (m_bAppend) return AppendNew(m_strKeyName.c_str(), *m_pKeyParent);
  if (OpenExisting(m_strKeyName.c_str(), *m_pKeyParent, FALSE)) return TRUE;
  if (m_bOpenOnly) return FALSE;
  return CreateNew(m_strKeyName.c_str(), *m_pKeyParent, TRUE);
}

void CXMLKeyNode::RemoveOwnKeyNode() {
  // The copy keeps hold of the key after Destroy has detached this node; DestroyElement needs it
  // to pick exactly this key.
  CZEBStorageWrapper own(*this);
  Destroy();
  m_bRemoved = true;
  // IsValid, not IsNodeValid: a parent that is not open is not opened or created just to remove a
  // child.
  if (!own.IsValid() || !m_pKeyParent || !m_pKeyParent->IsValid()) return;
  // Removing through the node itself takes exactly this key, not a sibling of the same name.
  if (!m_pKeyParent->DestroyElement(own)) m_pKeyParent->DestroyElement(m_strKeyName.c_str());
  m_pKeyParent->SetModified(TRUE);
}

// ---- CXMLProxyNode ----

CXMLProxyNode::~CXMLProxyNode() = default;

HRESULT CXMLProxyNode::OpenProxyNode(IUnknown* storageObject) { return CreateStgObjects(storageObject) ? S_OK : E_FAIL; }

void CXMLProxyNode::SetModified(BOOL modified) {
  if (modified) m_bModified = TRUE;
}

void CXMLProxyNode::SetModifiedSink(IUnknown* sink) {
  // Comes before m_sink and the flag are overwritten, since both are needed here. It applies to a
  // null sink; replacing one sink by another does not notify the old one.
  if (!sink && m_sink && m_bModified) m_sink->SetDataSetModified(TRUE);
  platform::ComPtr<IZEBDataObjectCollectionClient> next;
  if (sink) sink->QueryInterface(IID_PPV_ARGS(&next));
  m_sink = next;
  m_bModified = FALSE;
}

// The flag stays set, so each later call notifies again until SetModifiedSink clears it.
void CXMLProxyNode::NotifyModifiedSink() {
  if (m_sink && m_bModified) m_sink->SetDataSetModified(TRUE);
}

// ---- CXMLKeyNodeList ----

CXMLKeyNodeList::CXMLKeyNodeList(const CXMLKeyNodeList& other)
    : m_list(other.m_list),
      m_strFilter(other.m_strFilter),
      m_bHasFilter(other.m_bHasFilter),
      m_lMemberCount(other.m_lMemberCount) {
  // Nodes cannot be copied, so m_parent is attached anew to the same storage object. Both copies
  // point to one list object and share its iteration position: ResetIterator on one also rewinds
  // the other.
  m_parent.Create(other.m_parent.GetUnknown());
}

CXMLKeyNodeList& CXMLKeyNodeList::operator=(const CXMLKeyNodeList& other) {
  if (this != &other) {
    m_list = other.m_list;
    m_parent.Destroy();
    m_parent.Create(other.m_parent.GetUnknown());
    m_strFilter = other.m_strFilter;
    m_bHasFilter = other.m_bHasFilter;
    m_lMemberCount = other.m_lMemberCount;
  }
  return *this;
}

BOOL CXMLKeyNodeList::CreateChildListFromParent(IUnknown* parentObject, const char* name) {
  m_parent.Destroy();
  m_list = nullptr;
  m_lMemberCount = 0;
  m_bHasFilter = false;
  m_strFilter.clear();
  if (!parentObject || !m_parent.Create(parentObject)) return FALSE;
  if (!m_parent.GetChildXMLStorageNodes(&m_list) || !m_list) return FALSE;
  LONG count = 0;
  if (FAILED(m_list->length(&count)) || count <= 0) return FALSE;
  m_lMemberCount = count;
  if (name) {
    SetFilter(name);
    if (GetMatchingCount() <= 0) return FALSE;
  }
  return TRUE;
}

BOOL CXMLKeyNodeList::CreateChildListFromParent(CXMLNotifyStorageBaseNode& parent, const char* name) {
  if (!parent.IsNodeValid()) return FALSE;
  return CreateChildListFromParent(parent.GetUnknown(), name);
}

LONG CXMLKeyNodeList::GetMatchingCount() {
  if (!m_list) return 0;
  LONG count = 0;
  platform::Bstr filter(m_strFilter);
  // An empty name is still a filter, unlike a null one, which is why m_bHasFilter is kept apart
  // from m_strFilter.
  if (FAILED(m_list->GetMemberCount(m_bHasFilter ? filter.Get() : nullptr, TRUE, &count))) return 0;
  return count;
}

CXMLKeyNode* CXMLKeyNodeList::GetNextNode() {
  if (!m_list) return nullptr;
  platform::Bstr filter(m_strFilter);
  platform::ComPtr<DIZEBStorage> node;
  if (m_list->GetNextMember(m_bHasFilter ? filter.Get() : nullptr, TRUE, &node) != S_OK || !node) return nullptr;
  // The new node's parent is m_parent inside this list, so the list must outlive it. Its writes
  // mark m_parent, and go further up only if m_parent has been given a parent node.
  auto* key = new CXMLKeyNode(&m_parent, node.Get());
  if (!key->IsValid()) {
    delete key;
    return nullptr;
  }
  return key;
}

void CXMLKeyNodeList::ResetIterator() {
  if (m_list) m_list->reset();
}

void CXMLKeyNodeList::SetFilter(const char* name) {
  m_bHasFilter = name != nullptr;
  m_strFilter = name ? name : "";
}

// ---- CXMLTimeValueNode ----

double CXMLTimeValueNode::GetDate() const {
  if (!m_pPrintFormats) return 0.0;
  return m_pPrintFormats->AnalyseDateString(GetString(), FALSE);
}

void CXMLTimeValueNode::SetDate(double date) {
  // Without print formats a date cannot be turned into text, so the entry is left as it is.
  if (!m_pPrintFormats) return;
  std::string text;
  m_pPrintFormats->PrintfDate(date, text);
  m_pOwner->WriteString(m_strName.c_str(), text.c_str());
}

void CXMLTimeValueNode::SetCurrentTime() { SetDate(COleDateTimeMS::GetTickCount()); }
