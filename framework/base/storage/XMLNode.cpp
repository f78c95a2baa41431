/*
 * Ties a name, a DOM element and its document together so that the element's text can be read and
 * written as typed values. Binding takes the effective parent from GetParent and then finds or
 * creates the element below it. Typed assignments format a text and hand it to SetNewOwnText,
 * which touches the DOM only when the text differs and then passes the modified flag up the chain
 * of parent objects. Parent objects are held as raw pointers, so a parent must outlive the nodes
 * that refer to it. Lists hand out children by rebinding a node of the caller.
 */
#include "framework/base/storage/XMLNode.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/base/system/OleDateTimeMS.h"

namespace {

constexpr const char* kNodeDateFormat = "%d.%m.%Y %H:%M:%S:%MS";
constexpr const char* kTimeFormat = "%H:%M:%S:%MS";

// The first child element named name; an empty handle when there is none.
platform::XmlNode FirstChildElement(const platform::XmlNode& parent, const std::string& name) {
  // An empty name finds nothing, so a nameless node does not bind to an arbitrary child.
  if (parent.isNull() || name.empty()) return {};
  for (platform::XmlNode child = parent.firstChild(); !child.isNull(); child = child.nextSibling())
    if (child.nodeType() == platform::NODE_ELEMENT && child.nodeName() == name) return child;
  return {};
}

std::optional<platform::XmlDocument> DocumentOf(const platform::XmlNode& node) {
  if (node.isNull()) return std::nullopt;
  return node.ownerDocument();
}

}  // namespace

// ---- CXMLNode: construction ----

CXMLNode::CXMLNode(const char* name) : m_strName(name ? name : "") {}

CXMLNode::CXMLNode(CXMLNode* parent, const platform::XmlNode& node) : m_ownNode(node), m_pParent(parent) {
  if (parent) m_doc = parent->m_doc;
  // The element's own document is asked for only when the parent object is missing or has none.
  if (!m_doc) m_doc = DocumentOf(node);
}

CXMLNode::CXMLNode(CXMLNode* parent, const char* name, int select) : CXMLNode(name) {
  AdoptParent(parent);
  Bind(select ? XMLNodeSelectOnly : XMLNodeCreateOnly);
}

CXMLNode::CXMLNode(CXMLNode* parent, const char* name, tagInitialTyp mode) : CXMLNode(name) {
  AdoptParent(parent);
  Bind(mode);
}

CXMLNode::CXMLNode(const platform::XmlDocument& doc, const char* name, const platform::XmlNode& node)
    : m_ownNode(node), m_doc(doc), m_strName(name ? name : "") {
  if (!node.isNull()) m_parentNode = node.parentNode();
}

CXMLNode::CXMLNode(const platform::XmlNode& parentNode, const char* name, int select) : CXMLNode(name) {
  if (SUCCEEDED(SetParentNode(parentNode))) Bind(select ? XMLNodeSelectOnly : XMLNodeCreateOnly);
}

CXMLNode::CXMLNode(const CXMLNode& other) = default;

// The parent node and the modified flag stay this object's own. The text cache is emptied because
// it belonged to the former element.
CXMLNode& CXMLNode::operator=(const CXMLNode& other) {
  if (this == &other) return *this;
  m_ownNode = other.m_ownNode;
  m_pParent = other.m_pParent;
  m_doc = other.m_doc;
  m_strName = other.m_strName;
  m_strText.clear();
  return *this;
}

void CXMLNode::AdoptParent(CXMLNode* parent) {
  m_pParent = parent;
  // A document already known is kept when the new parent object has none.
  if (parent && parent->m_doc) m_doc = parent->m_doc;
}

void CXMLNode::Bind(tagInitialTyp mode) {
  if (GetParent().isNull() || !m_doc) return;
  switch (mode) {
    case XMLNodeSelectOnly:
      SelectNode();
      break;
    case XMLNodeCreateOnly:
      CreateOwnNode();
      break;
    default:
      // S_FALSE counts as not found here, so the test is for S_OK and not for SUCCEEDED.
      if (SelectNode() != S_OK) CreateOwnNode();
      break;
  }
}

// ---- CXMLNode: binding ----

platform::XmlNode CXMLNode::GetParent() const {
  // The parent object is asked on each call, so a parent that was bound to another element later
  // is followed.
  if (m_pParent && !m_pParent->m_ownNode.isNull()) return m_pParent->m_ownNode;
  return m_parentNode;
}

HRESULT CXMLNode::SelectNode() {
  const platform::XmlNode parent = GetParent();
  if (parent.isNull()) return E_FAIL;
  // The cache must go with the old element, or SetNewOwnText would compare a new text with the
  // wrong one and might skip the write.
  m_strText.clear();
  m_ownNode = FirstChildElement(parent, m_strName);
  return m_ownNode.isNull() ? S_FALSE : S_OK;
}

HRESULT CXMLNode::CreateOwnNode() {
  if (!m_doc) return E_FAIL;
  m_ownNode = platform::XmlNode();
  m_strText.clear();
  try {
    platform::XmlNode element = m_doc->createElement(m_strName);
    platform::XmlNode parent = GetParent();
    if (!parent.isNull()) parent.appendChild(element);
    // Bound only after the append succeeded; after an exception the node stays unbound. Without a
    // parent the element belongs to the document but hangs nowhere in its tree.
    m_ownNode = element;
  } catch (const platform::XmlException& e) {
    return e.hr();
  }
  SetModified(TRUE);
  return S_OK;
}

HRESULT CXMLNode::SelectNodeFromParent(CXMLNode* parent) {
  if (!parent) return E_FAIL;
  AdoptParent(parent);
  return SelectNode();
}

int CXMLNode::RemoveOwnNode() {
  if (m_ownNode.isNull()) return 0;
  try {
    platform::XmlNode parent = m_ownNode.parentNode();
    if (parent.isNull()) return 0;
    parent.removeChild(m_ownNode);
  } catch (const platform::XmlException&) {
    return 0;
  }
  // The parent object is kept, so the objects above learn of the removal.
  SetModified(TRUE);
  m_ownNode = platform::XmlNode();
  m_parentNode = platform::XmlNode();
  // With document and name gone, CreateOwnNode returns E_FAIL and SelectNode finds nothing until
  // the object is bound again.
  m_doc.reset();
  m_strName.clear();
  m_strText.clear();
  return 1;
}

HRESULT CXMLNode::SetParentNode(const platform::XmlNode& parentNode) {
  // Cleared before the check, so a null node leaves neither a parent node nor a document behind.
  m_parentNode = platform::XmlNode();
  m_doc.reset();
  if (parentNode.isNull()) return E_FAIL;
  m_parentNode = parentNode;
  m_doc = parentNode.ownerDocument();
  return S_OK;
}

HRESULT CXMLNode::SetOwnNodePtr(const platform::XmlNode& node) {
  if (node.isNull()) return E_FAIL;
  m_ownNode = node;
  m_doc = node.ownerDocument();
  m_strText.clear();
  return S_OK;
}

HRESULT CXMLNode::GetChildNode(const char* name, CXMLNode& child) {
  if (m_ownNode.isNull()) return E_FAIL;
  child.m_strText.clear();
  child.m_ownNode = FirstChildElement(m_ownNode, name ? name : "");
  // The child gets a document but no parent object, so its later changes are not reported to this
  // node.
  if (!child.m_doc) child.m_doc = m_doc;
  return child.m_ownNode.isNull() ? S_FALSE : S_OK;
}

HRESULT CXMLNode::CreateChildNode(const char* name, CXMLNode& child) {
  if (!m_doc) return E_FAIL;
  try {
    platform::XmlNode element = m_doc->createElement(name ? name : "");
    // An unbound node still yields an element, which is then not attached to anything.
    if (!m_ownNode.isNull()) m_ownNode.appendChild(element);
    child.m_ownNode = element;
    child.m_doc = m_doc;
    // The empty name makes GetNodeName read it from the new element.
    child.m_strName.clear();
    child.m_strText.clear();
  } catch (const platform::XmlException& e) {
    return e.hr();
  }
  SetModified(TRUE);
  return S_OK;
}

void CXMLNode::Release() {
  m_ownNode = platform::XmlNode();
  m_strName.clear();
  m_strText.clear();
}

const std::string& CXMLNode::GetNodeName() {
  if (m_strName.empty() && !m_ownNode.isNull()) m_strName = m_ownNode.nodeName();
  return m_strName;
}

// ---- CXMLNode: text ----

const std::string& CXMLNode::GetOwnText() {
  // Read from the DOM each time. The returned reference is to the cache, so its content changes
  // with the next read or write of this node.
  m_strText = m_ownNode.isNull() ? std::string() : m_ownNode.text();
  return m_strText;
}

HRESULT CXMLNode::SetOwnText(const char* text) {
  if (m_ownNode.isNull()) return E_FAIL;
  try {
    m_ownNode.setText(text ? text : "");
  } catch (const platform::XmlException& e) {
    return e.hr();
  }
  // An empty cache makes the next SetNewOwnText read the element again before it compares.
  m_strText.clear();
  SetModified(TRUE);
  return S_OK;
}

HRESULT CXMLNode::SetNewOwnText(const char* text) {
  if (m_ownNode.isNull()) return E_FAIL;
  // Copied first, because text may point into m_strText, which the next line can refill.
  const std::string value = text ? text : "";
  // A filled cache stands for the element's text without asking the DOM; each method here that
  // changes m_ownNode empties it for that reason.
  if (m_strText.empty()) GetOwnText();
  if (value == m_strText) return S_OK;
  try {
    m_ownNode.setText(value);
  } catch (const platform::XmlException& e) {
    return e.hr();
  }
  m_strText = value;
  SetModified(TRUE);
  return S_OK;
}

HRESULT CXMLNode::GetTextOfChildNode(const char* name, std::string& text) {
  CXMLNode child;
  const HRESULT hr = GetChildNode(name, child);
  text = child.GetOwnText();
  return hr;
}

HRESULT CXMLNode::SetTextOfChildNode(const char* name, const char* text) {
  CXMLNode child;
  const HRESULT hr = GetChildNode(name, child);
  if (FAILED(hr)) return hr;
  const HRESULT written = child.SetNewOwnText(text);
  // The local child has no parent object to pass its flag to, so this node is marked here.
  SetModified(TRUE);
  // A missing child gives S_FALSE even though the write to the unbound node fails with E_FAIL; a
  // write error is returned only for a child that was found.
  return hr == S_OK && FAILED(written) ? written : hr;
}

CXMLNode& CXMLNode::operator=(ULONG value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  SetNewOwnText(text);
  return *this;
}

CXMLNode& CXMLNode::operator=(double value) {
  char text[64];
  // Six significant digits are kept: 1234567.0 is written as "1.23457E+06". The decimal point
  // follows the C locale, as it does for atof when the text is read back.
  std::snprintf(text, sizeof text, "%G", value);
  SetNewOwnText(text);
  return *this;
}

CXMLNode& CXMLNode::operator=(int flag) {
  SetNewOwnText(flag ? "TRUE" : "FALSE");
  return *this;
}

CXMLNode& CXMLNode::operator=(const char* text) {
  SetNewOwnText(text);
  return *this;
}

void CXMLNode::SetLong(LONG value) { SetNewOwnText(std::to_string(value).c_str()); }

LONG CXMLNode::GetLong() {
  LONG value = 0;
  ScanNumericValue(GetOwnText().c_str(), value, 10);
  return value;
}

CXMLNode::operator ULONG() {
  LONG value = 0;
  ScanNumericValue(GetOwnText().c_str(), value, 16);
  return static_cast<ULONG>(value);
}

CXMLNode::operator double() { return std::atof(GetOwnText().c_str()); }

CXMLNode::operator int() {
  std::string upper = GetOwnText();
  // The cast matters for UTF-8 bytes above 127, which may be negative as char and are then outside
  // the range toupper accepts.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "TRUE" ? 1 : 0;
}

// A zero flag also travels up and clears the parent objects. The chain of parents must not form a
// loop, or the recursion would not end.
void CXMLNode::SetModified(int modified) {
  if (m_pParent) m_pParent->SetModified(modified);
  m_bModified = modified;
}

// The name is left alone, so an object that already has one keeps reporting it; one with an empty
// name reports the new element's.
void CXMLNode::AssignNewRootNode(const platform::XmlNode& node, CXMLNode* parent) {
  if (!node.isNull()) {
    m_ownNode = node;
    m_strText.clear();
  }
  if (parent) {
    m_pParent = parent;
    m_doc = parent->m_doc;
  }
}

// ---- CXMLTimeNode ----

CXMLTimeNode& CXMLTimeNode::operator=(const CXMLTimeNode& other) {
  CXMLNode::operator=(other);
  m_bTimeOnly = other.m_bTimeOnly;
  return *this;
}

double CXMLTimeNode::GetDate() { return CZEBLegacyStorageWrapper::AnalyseDateString(GetOwnText().c_str()); }

void CXMLTimeNode::SetDate(double date) {
  std::string text;
  PrintfDate(date, text, m_bTimeOnly);
  SetNewOwnText(text.c_str());
}

// A time-only node keeps just the time of day, since SetDate picks the format by m_bTimeOnly.
void CXMLTimeNode::SetCurrentTime() { SetDate(COleDateTimeMS::GetTickCount()); }

void CXMLTimeNode::PrintfDate(double date, std::string& text, int timeOnly) {
  text = COleDateTimeMS(date).Format(timeOnly ? kTimeFormat : kNodeDateFormat);
}

// Both texts are read afresh from their elements, which refills the caches; that is why neither
// operand is const.
bool CXMLTimeNode::operator==(CXMLTimeNode& other) {
  return COleDateTimeMS(GetDate()) == COleDateTimeMS(other.GetDate());
}

bool CXMLTimeNode::operator<(CXMLTimeNode& other) {
  return COleDateTimeMS(GetDate()) < COleDateTimeMS(other.GetDate());
}

// ---- CXMLGUIDNode ----

CXMLGUIDNode& CXMLGUIDNode::operator=(const CXMLGUIDNode& other) {
  CXMLNode::operator=(other);
  m_guid = other.m_guid;
  return *this;
}

// The reference is to m_guid, so a change made through it does not reach the element, and the next
// conversion may overwrite it. Assigning a GUID writes the text.
CXMLGUIDNode::operator GUID&() {
  if (const std::optional<GUID> parsed = platform::GuidFromString(GetOwnText())) m_guid = *parsed;
  return m_guid;
}

CXMLGUIDNode& CXMLGUIDNode::operator=(const GUID& guid) {
  m_guid = guid;
  SetNewOwnText(platform::GuidToString(guid).c_str());
  return *this;
}

CXMLGUIDNode& CXMLGUIDNode::operator=(const GUID* guid) {
  if (guid) *this = *guid;
  return *this;
}

// ---- CXMLNodeList ----

int CXMLNodeList::CreateChildListFromParent(CXMLNode* parent, const char* filter) {
  // Reset before the checks, so a missing parent or element leaves an empty list and not the
  // former one.
  m_list = platform::XmlNodeList();
  m_lIndex = 0;
  m_lCount = 0;
  m_pParent = parent;
  SetFilter(filter);
  if (!parent || parent->GetOwnNode().isNull()) return 0;
  m_list = parent->GetOwnNode().childNodes();
  m_lCount = static_cast<LONG>(m_list.length());
  // The count covers the children before filtering, so 1 does not promise that one of them has the
  // filter's name.
  return m_lCount > 0 ? 1 : 0;
}

int CXMLNodeList::GetNextNode(CXMLNode& out) {
  while (m_lIndex < m_lCount) {
    const platform::XmlNode node = m_list.item(static_cast<size_t>(m_lIndex++));
    if (node.isNull()) break;  // the list became shorter since it was counted
    if (!m_strFilter.empty() && node.nodeName() != m_strFilter) continue;
    // The parent object goes along, so a write through out also marks the parent modified.
    out.AssignNewRootNode(node, m_pParent);
    return 1;
  }
  return 0;
}
