/*
 * Implements the wrappers as thin forwards to the platform's XML classes. Calls that may raise an
 * XmlException run through Dom, and the held object is reached through checking functions (Node,
 * Check, Error, Element, Document) that throw when nothing is held. BSTR overloads convert their
 * input with Narrow, use the 8-bit overload and return texts through Put. Results pass into the
 * caller's wrapper by Attach. Attach is not virtual, so the declared type of the target decides
 * which one runs and whether the node type is checked.
 */
#include "framework/header/DOMNode.h"

#include <optional>

#include "framework/base/system/NumberParsing.h"
#include "platform/com/Bstr.h"
#include "platform/core/Text.h"

namespace MSXML {

namespace {

// Runs a DOM call; a DOM failure becomes CDOMException.
template <class F>
auto Dom(F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const platform::XmlException&) {
    // Other exceptions pass unchanged, among them the CDOMException that Node or Element throws
    // inside the call.
    throw CDOMException();
  }
}

// The Narrow overloads turn a null pointer into an empty string, so callers may pass null for a
// text or name.
std::string Narrow(BSTR text) { return text ? platform::BstrToUtf8(text) : std::string(); }
std::string Narrow(const OLECHAR* text) {
  return text ? platform::Utf16ToUtf8(std::u16string_view(text, platform::Utf16Length(text))) : std::string();
}
std::string Narrow(const char* text) { return text ? std::string(text) : std::string(); }

// Replaces the old content of an automation string argument.
void Put(BSTR& out, const std::string& text) {
  // The argument must hold null or a valid BSTR on entry, because its old content is freed here.
  // Detach then hands the new string to the caller, who must free it.
  SysFreeString(out);
  out = platform::Bstr(text).Detach();
}

// An empty text counts as "nothing there", so the getters built on this do not tell an empty value
// from a missing one.
BOOL NotEmpty(const std::string& text) { return text.empty() ? FALSE : TRUE; }

BOOL Number(const std::string& text, LONG* value) {
  if (text.empty()) return FALSE;
  LONG v = 0;
  // Parsed into a local first, so the caller's value stays as it was when the text is no number.
  // "0x10" gives 16.
  if (!StrVal(text.c_str(), &v, NumTypeDetect)) return FALSE;
  *value = v;
  return TRUE;
}

}  // namespace

// ---- CDOMNode ----

void CDOMNode::Attach(const platform::XmlNode& node) {
  // Release is virtual, so a derived wrapper also drops its own state, such as the document of a
  // CDOMDocument. The argument must not be this wrapper's own m_node, which is emptied before it
  // is copied; operator= skips self-assignment for that reason.
  Release();
  m_node = node;
}

const platform::XmlNode& CDOMNode::Node() const {
  if (m_node.isNull()) throw CDOMException();
  return m_node;
}

LONG CDOMNode::GetNodeType() const {
  return Dom([&] { return static_cast<LONG>(Node().nodeType()); });
}

BOOL CDOMNode::GetNodeName(std::string& name) const {
  name = Dom([&] { return Node().nodeName(); });
  return NotEmpty(name);
}

BOOL CDOMNode::GetNodeName(BSTR& name) const {
  std::string text;
  const BOOL ok = GetNodeName(text);
  Put(name, text);
  return ok;
}

BOOL CDOMNode::GetNodeTypeString(std::string& text) const {
  text = Dom([&] { return Node().nodeTypeString(); });
  return NotEmpty(text);
}

BOOL CDOMNode::GetNodeTypeString(BSTR& text) const {
  std::string s;
  const BOOL ok = GetNodeTypeString(s);
  Put(text, s);
  return ok;
}

BOOL CDOMNode::GetBaseName(std::string& name) const {
  name = Dom([&] { return Node().baseName(); });
  return NotEmpty(name);
}

BOOL CDOMNode::GetBaseName(BSTR& name) const {
  std::string text;
  const BOOL ok = GetBaseName(text);
  Put(name, text);
  return ok;
}

BOOL CDOMNode::GetText(std::string& text) const {
  text = Dom([&] { return Node().text(); });
  return NotEmpty(text);
}

BOOL CDOMNode::GetText(BSTR& text) const {
  std::string s;
  const BOOL ok = GetText(s);
  Put(text, s);
  return ok;
}

BOOL CDOMNode::GetTextNumber(LONG* value) const {
  std::string text;
  return GetText(text) && Number(text, value);
}

// The temporary string lives until the forwarded call returns, so its c_str stays valid. A text
// with an embedded zero is cut there.
void CDOMNode::SetText(BSTR text) { SetText(Narrow(text).c_str()); }

void CDOMNode::SetText(const char* text) {
  // Node gives a const reference, so the change is made through a copy; this relies on copies of
  // an XmlNode naming the same DOM node. The other changing methods do the same.
  platform::XmlNode self = Node();
  Dom([&] { self.setText(Narrow(text)); });
}

HRESULT CDOMNode::GetXML(BSTR& xml) const {
  // The DOM call runs before Put frees the old string, so a throw leaves the caller's xml intact.
  Put(xml, Dom([&] { return Node().xml(); }));
  return S_OK;
}

void CDOMNode::GetChildNodes(CDOMNodeList& list) const {
  list.Attach(Dom([&] { return Node().childNodes(); }));
}

BOOL CDOMNode::GetParentNode(CDOMNode& parent) const {
  // The result is held in a local before Attach releases the target, so a caller may pass the same
  // wrapper as parent and climb the tree in place.
  platform::XmlNode p = Dom([&] { return Node().parentNode(); });
  parent.Attach(p);
  return p.isNull() ? FALSE : TRUE;
}

BOOL CDOMNode::GetFirstChild(CDOMNode& child) const {
  platform::XmlNode c = Dom([&] { return Node().firstChild(); });
  child.Attach(c);
  return c.isNull() ? FALSE : TRUE;
}

void CDOMNode::GetOwnerDocument(CDOMNode& document) const {
  // This fills the node part alone. A CDOMDocument passed here ends with its held flag cleared, so
  // its document methods throw while the inherited node methods work.
  document.Attach(Dom([&]() -> platform::XmlNode { return Node().ownerDocument(); }));
}

BOOL CDOMNode::HasChildNodes() const {
  return Dom([&] { return Node().hasChildNodes(); }) ? TRUE : FALSE;
}

BOOL CDOMNode::AppendChild(const CDOMNode& child) {
  platform::XmlNode self = Node();
  platform::XmlNode appended = Dom([&] { return self.appendChild(child.Node()); });
  // A refused insertion arrives as an exception; FALSE stands for a null result.
  return appended.isNull() ? FALSE : TRUE;
}

BOOL CDOMNode::InsertBefore() {
  platform::XmlNode self = Node();
  platform::XmlNode inserted = Dom([&] { return self.insertBefore(self, platform::XmlNode()); });
  return inserted.isNull() ? FALSE : TRUE;
}

BOOL CDOMNode::RemoveChild(const CDOMNode& child) {
  CDOMNode removed;
  return RemoveChild(child, removed);
}

// Success is the sole return value, as failures throw. The overload without removed passes a
// temporary wrapper and drops the node with it.
BOOL CDOMNode::RemoveChild(const CDOMNode& child, CDOMNode& removed) {
  platform::XmlNode self = Node();
  removed.Attach(Dom([&] { return self.removeChild(child.Node()); }));
  return TRUE;
}

BOOL CDOMNode::CloneNode(CDOMNode& clone) const {
  clone.Attach(Dom([&] { return Node().cloneNode(true); }));
  return TRUE;
}

void CDOMNode::SelectNodes(BSTR query, CDOMNodeList& list) const { SelectNodes(Narrow(query).c_str(), list); }

void CDOMNode::SelectNodes(const char* query, CDOMNodeList& list) const {
  list.Attach(Dom([&] { return Node().selectNodes(Narrow(query)); }));
}

BOOL CDOMNode::SelectSingleNode(BSTR query, CDOMNode& node) const {
  return SelectSingleNode(Narrow(query).c_str(), node);
}

BOOL CDOMNode::SelectSingleNode(const char* query, CDOMNode& node) const {
  // No match is not an error: node is emptied and the result is FALSE. A query that the DOM
  // rejects throws.
  platform::XmlNode found = Dom([&] { return Node().selectSingleNode(Narrow(query)); });
  node.Attach(found);
  return found.isNull() ? FALSE : TRUE;
}

// ---- CDOMNodeList ----

void CDOMNodeList::Release() {
  m_list = platform::XmlNodeList();
  m_held = false;
}

void CDOMNodeList::Attach(const platform::XmlNodeList& list) {
  m_list = list;
  // The flag tells an attached list of length 0, which is valid, from a wrapper that was given no
  // list.
  m_held = true;
}

void CDOMNodeList::Check() const {
  if (!m_held) throw CDOMException();
}

LONG CDOMNodeList::GetLength() const {
  Check();
  return static_cast<LONG>(Dom([&] { return m_list.length(); }));
}

void CDOMNodeList::GetItem(LONG index, CDOMNode& node) const {
  Check();
  // Checked before the cast, which would turn -1 into a huge size_t.
  if (index < 0) throw CDOMException();
  platform::XmlNode item = Dom([&] { return m_list.item(static_cast<size_t>(index)); });
  if (item.isNull()) throw CDOMException();  // past the end
  node.Attach(item);
}

BOOL CDOMNodeList::NextNode(CDOMNode& node) {
  Check();
  // Moves the list's own cursor, which Reset rewinds. At the end node is emptied as well, so a
  // loop must not use it after FALSE.
  platform::XmlNode next = Dom([&] { return m_list.nextNode(); });
  node.Attach(next);
  return next.isNull() ? FALSE : TRUE;
}

HRESULT CDOMNodeList::Reset() {
  Check();
  m_list.reset();
  return S_OK;
}

// ---- CDOMAttribute ----

void CDOMAttribute::Attach(const CDOMNode& node) {
  // Releasing first leaves the attribute empty when the node is empty and also when the type check
  // throws.
  Release();
  if (node.IsEmpty()) return;
  if (node.GetNodeType() != platform::NODE_ATTRIBUTE) throw CDOMException();
  m_node = node.Node();
}

// Returns no BOOL, unlike the name and text getters: an empty attribute value is a valid value.
void CDOMAttribute::GetValue(std::string& value) const {
  value = Dom([&] { return Node().nodeValue(); });
}

void CDOMAttribute::GetValue(BSTR& value) const {
  std::string text;
  GetValue(text);
  Put(value, text);
}

// ---- CDOMNamedNodeMap ----

void CDOMNamedNodeMap::Check() const {
  // The map has a null state of its own, so no separate held flag is needed as in CDOMNodeList.
  if (m_map.isNull()) throw CDOMException();
}

LONG CDOMNamedNodeMap::GetLength() const {
  Check();
  return static_cast<LONG>(Dom([&] { return m_map.length(); }));
}

void CDOMNamedNodeMap::GetItem(LONG index, CDOMNode& node) const {
  Check();
  if (index < 0) throw CDOMException();
  // A null item is attached as it is and leaves node empty, whereas CDOMNodeList::GetItem throws
  // for one.
  node.Attach(Dom([&] { return m_map.item(static_cast<size_t>(index)); }));
}

void CDOMNamedNodeMap::GetItem(LONG index, CDOMAttribute& attribute) const {
  // The detour through a plain node makes CDOMAttribute::Attach run, with its check that the item
  // is an attribute.
  CDOMNode node;
  GetItem(index, node);
  attribute.Attach(node);
}

BOOL CDOMNamedNodeMap::GetNamedItem(BSTR name, CDOMNode& node) const { return GetNamedItem(Narrow(name).c_str(), node); }

BOOL CDOMNamedNodeMap::GetNamedItem(const char* name, CDOMNode& node) const {
  Check();
  platform::XmlNode item = Dom([&] { return m_map.getNamedItem(Narrow(name)); });
  node.Attach(item);
  return item.isNull() ? FALSE : TRUE;
}

BOOL CDOMNamedNodeMap::GetNamedItem(BSTR name, CDOMAttribute& attribute) const {
  return GetNamedItem(Narrow(name).c_str(), attribute);
}

BOOL CDOMNamedNodeMap::GetNamedItem(const char* name, CDOMAttribute& attribute) const {
  CDOMNode node;
  const BOOL found = GetNamedItem(name, node);
  // For a missing name the node is empty, which Attach accepts, so the attribute ends empty and
  // the result is FALSE.
  attribute.Attach(node);
  return found;
}

HRESULT CDOMNamedNodeMap::Reset() {
  Check();
  m_map.reset();
  return S_OK;
}

// ---- CDOMParseError ----

const platform::XmlParseError& CDOMParseError::Error() const {
  // The getters below go through this check, so reading an error that was not attached throws
  // instead of giving default values.
  if (!m_held) throw CDOMException();
  return m_error;
}

LONG CDOMParseError::GetErrorCode() const { return Error().errorCode; }
LONG CDOMParseError::GetLine() const { return Error().line; }
LONG CDOMParseError::GetLinePos() const { return Error().linepos; }
LONG CDOMParseError::GetFilePos() const { return Error().filepos; }
void CDOMParseError::GetReason(std::string& reason) const { reason = Error().reason; }
void CDOMParseError::GetSrcText(std::string& text) const { text = Error().srcText; }

// ---- CDOMElement ----

BOOL CDOMElement::Attach(const CDOMNode& node) {
  if (node.IsEmpty()) return FALSE;
  return Attach(node.Node());
}

BOOL CDOMElement::Attach(const platform::XmlNode& node) {
  if (node.isNull()) return FALSE;
  // Released before the type check, so a node that is refused for its type leaves the wrapper
  // empty.
  Release();
  if (Dom([&] { return node.nodeType(); }) != platform::NODE_ELEMENT) return FALSE;
  m_node = node;
  return TRUE;
}

const platform::XmlNode* CDOMElement::GetElement() const {
  // The type is checked again because a call that takes a CDOMNode& can put another kind of node
  // into this wrapper through the base class's Attach.
  return !m_node.isNull() && m_node.nodeType() == platform::NODE_ELEMENT ? &m_node : nullptr;
}

const platform::XmlNode& CDOMElement::Element() const {
  const platform::XmlNode* element = GetElement();
  if (!element) throw CDOMException();
  return *element;
}

BOOL CDOMElement::GetAttribute(const char* name, std::string& value) const {
  // The optional separates a missing attribute from an empty one: name="" gives TRUE and an empty
  // value.
  std::optional<std::string> v = Dom([&] { return Element().getAttribute(Narrow(name)); });
  if (!v) return FALSE;
  value = *v;
  return TRUE;
}

BOOL CDOMElement::GetAttribute(BSTR name, BSTR& value) const {
  std::string text;
  if (!GetAttribute(Narrow(name).c_str(), text)) return FALSE;
  Put(value, text);
  return TRUE;
}

BOOL CDOMElement::GetAttribute(const char* name, LONG* value) const {
  std::string text;
  // An attribute that is present but empty also gives FALSE, since Number refuses an empty text.
  return GetAttribute(name, text) && Number(text, value);
}

BOOL CDOMElement::GetAttribute(BSTR name, LONG* value) const { return GetAttribute(Narrow(name).c_str(), value); }

// Gives TRUE or throws when no element is held; an element without attributes is no failure.
BOOL CDOMElement::GetAttributes(CDOMNamedNodeMap& map) const {
  map.Attach(Dom([&] { return Element().attributes(); }));
  return TRUE;
}

BOOL CDOMElement::GetElementsByTagName(BSTR name, CDOMNodeList& list) const {
  return GetElementsByTagName(Narrow(name).c_str(), list);
}

BOOL CDOMElement::GetElementsByTagName(const char* name, CDOMNodeList& list) const {
  list.Attach(Dom([&] { return Element().getElementsByTagName(Narrow(name)); }));
  return TRUE;
}

BOOL CDOMElement::SetAttribute(BSTR name, const OLECHAR* value) {
  return SetAttribute(Narrow(name).c_str(), Narrow(value).c_str());
}

BOOL CDOMElement::SetAttribute(const char* name, const char* value) {
  platform::XmlNode element = Element();
  Dom([&] { element.setAttribute(Narrow(name), Narrow(value)); });
  return TRUE;
}

// ---- CDOMDocument ----

void CDOMDocument::Release() {
  // The base part goes too, because m_node refers to the document after Create.
  CDOMNode::Release();
  m_doc = platform::XmlDocument();
  m_held = false;
}

BOOL CDOMDocument::Create(const OLECHAR* progId) { return Create(Narrow(progId).c_str()); }

BOOL CDOMDocument::Create(const char* progId) {
  // The old document is dropped before the ProgID is checked, so after FALSE the document methods
  // throw until a later Create succeeds.
  Release();
  const std::string id = platform::ToLower(Narrow(progId));
  auto known = [&](const std::string& base) {
    // Accepts the base name itself or the base, a dot and at least one more character.
    // "msxml2.domdocument.4.0" passes; "msxml2.domdocument40" and a name ending in the bare dot do
    // not. The version text is not examined.
    return id == base || (id.size() > base.size() + 1 && id.compare(0, base.size() + 1, base + ".") == 0);
  };
  if (!known("msxml2.domdocument") && !known("msxml2.freethreadeddomdocument")) return FALSE;
  m_doc = platform::XmlDocument();
  // Lets the inherited node methods, such as SelectNodes or AppendChild, work on the document
  // itself.
  m_node = m_doc;
  m_held = true;
  return TRUE;
}

platform::XmlDocument& CDOMDocument::Document() {
  if (!m_held) throw CDOMException();
  return m_doc;
}

const platform::XmlDocument& CDOMDocument::Document() const {
  if (!m_held) throw CDOMException();
  return m_doc;
}

void CDOMDocument::SetAsync(BOOL async) { Document().setAsync(async != FALSE); }

BOOL CDOMDocument::GetAsync() const { return Document().async() ? TRUE : FALSE; }

BOOL CDOMDocument::LoadXML(BSTR text) { return LoadXML(Narrow(text).c_str()); }

BOOL CDOMDocument::LoadXML(const char* text) { return Document().loadXML(Narrow(text)) ? TRUE : FALSE; }

void CDOMDocument::GetDocumentElement(CDOMNode& element) const {
  element.Attach(Dom([&] { return Document().documentElement(); }));
}

void CDOMDocument::SetDocumentElement(CDOMElement& element) {
  platform::XmlDocument& doc = Document();
  // An empty element wrapper throws from Node before the document is changed.
  Dom([&] { doc.setDocumentElement(element.Node()); });
}

void CDOMDocument::GetParseError(CDOMParseError& error) const {
  // The wrapper keeps its own copy, so fetch the error again after another load.
  error.Attach(Document().parseError());
}

BOOL CDOMDocument::GetURL(std::string& url) const {
  url = Document().url();
  return NotEmpty(url);
}

void CDOMDocument::CreateElement(BSTR name, CDOMElement& element) { CreateElement(Narrow(name).c_str(), element); }

void CDOMDocument::CreateElement(const char* name, CDOMElement& element) {
  platform::XmlDocument& doc = Document();
  // Attach refuses a null or non-element result; that is turned into an exception because this
  // method returns nothing.
  if (!element.Attach(Dom([&] { return doc.createElement(Narrow(name)); }))) throw CDOMException();
}

void CDOMDocument::CreateNode(LONG type, const char* name, const char* namespaceUri, CDOMNode& node) {
  platform::XmlDocument& doc = Document();
  // The type is cast without a range check, so it must be a DOMNodeType value. A null namespaceUri
  // is passed on as an empty string.
  node.Attach(Dom([&] { return doc.createNode(static_cast<platform::DOMNodeType>(type), Narrow(name), Narrow(namespaceUri)); }));
}

void CDOMDocument::CreateNode(LONG type, BSTR name, BSTR namespaceUri, CDOMNode& node) {
  CreateNode(type, Narrow(name).c_str(), Narrow(namespaceUri).c_str(), node);
}

void CDOMDocument::SetProperty(BSTR name, const OLECHAR* value) {
  SetProperty(Narrow(name).c_str(), Narrow(value).c_str());
}

void CDOMDocument::SetProperty(const char* name, const char* value) {
  platform::XmlDocument& doc = Document();
  Dom([&] { doc.setProperty(Narrow(name), Narrow(value)); });
}

BOOL CDOMDocument::Load(const char* path) { return Document().load(Narrow(path)) ? TRUE : FALSE; }

BOOL CDOMDocument::Save(const char* path) const {
  const platform::XmlDocument& doc = Document();
  // A write failure leaves as a CDOMException, so callers must catch it rather than test the
  // result.
  Dom([&] { doc.save(Narrow(path)); });
  return TRUE;
}

}  // namespace MSXML
