// Node handles, node lists and attribute maps over libxml2 trees.
#include "platform/xml/XmlNode.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <vector>

#include "platform/core/Text.h"
#include "platform/xml/XmlDocImpl.h"

namespace platform {

using xmldetail::DocImpl;
using xmldetail::NodeRef;

namespace xmldetail {

namespace {

// Every node below top (attributes and their text included) that a handle refers to.
bool Referenced(xmlNodePtr top) {
  // The walk uses its own stack, so a deeply nested tree does not deepen the call stack. top
  // itself is the first entry popped, so a handle on top counts as well.
  std::vector<xmlNodePtr> stack{top};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    // RefOf stores the NodeRef here and the last handle's destructor clears it, so a non-null
    // value means a live handle.
    if (n->_private != nullptr) return true;
    if (n->type == XML_ELEMENT_NODE) {
      for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) stack.push_back(reinterpret_cast<xmlNodePtr>(a));
    }
    if (n->type == XML_ENTITY_REF_NODE || n->type == XML_DTD_NODE) continue;  // children not owned or not nodes of ours
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) stack.push_back(c);
  }
  return false;
}

// None of these calls unlinks the node, so n must already be out of its tree and out of orphans;
// otherwise a neighbour or the set would keep a dangling pointer.
void FreeSubtree(xmlNodePtr n) {
  if (n->type == XML_ATTRIBUTE_NODE) {
    xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
  } else if (n->type == XML_DTD_NODE) {
    xmlFreeDtd(reinterpret_cast<xmlDtdPtr>(n));
  } else {
    xmlFreeNode(n);
  }
}

}  // namespace

DocImpl::DocImpl() {
  doc = xmlNewDoc(BAD_CAST "1.0");
  if (doc == nullptr) throw std::bad_alloc();
  // Texts in memory are UTF-8; this tells the serializer not to turn non-ASCII attribute
  // characters into references.
  doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
}

// Each NodeRef holds a shared_ptr to its DocImpl, so no handle into these trees is left when this
// runs. Orphans go first: freeing a node looks at the dictionary of the libxml2 document it points
// to, which may be doc or one of the retired ones.
DocImpl::~DocImpl() {
  for (xmlNodePtr n : orphans) FreeSubtree(n);
  orphans.clear();
  for (xmlDocPtr d : retired) xmlFreeDoc(d);
  if (spareNs != nullptr) xmlFreeNsList(spareNs);
  xmlFreeDoc(doc);
}

// Keeps one NodeRef per node, found again through _private; comparing handles by pointer depends
// on that. A new one starts with a count of 0, so the result has to go into an XmlNode, whose
// constructor counts it.
NodeRef* DocImpl::RefOf(xmlNodePtr node, const std::shared_ptr<DocImpl>& owner) {
  auto* ref = static_cast<NodeRef*>(node->_private);
  if (ref == nullptr) {
    ref = new NodeRef{node, owner, 0};
    node->_private = ref;
  }
  return ref;
}

XmlNode DocImpl::Wrap(xmlNodePtr node, const std::shared_ptr<DocImpl>& owner) {
  // Lets callers pass a link such as next or children unchecked: the end of a chain becomes an
  // empty handle.
  if (node == nullptr) return XmlNode();
  return XmlNode(RefOf(node, owner));
}

// Frees the whole detached tree around node once no handle points into it. With handles on both
// nodes of a detached <a><b/></a>, dropping the one on a frees nothing because b is still
// referenced; dropping the one on b then frees both.
void DocImpl::Collect(xmlNodePtr node) {
  xmlNodePtr top = node;
  while (top->parent != nullptr) top = top->parent;
  if (top->type == XML_DOCUMENT_NODE) return;  // in a document's tree
  auto it = orphans.find(top);
  if (it == orphans.end() || Referenced(top)) return;
  orphans.erase(it);
  FreeSubtree(top);
}

// Takes ownership of a node that the caller has already unlinked, and makes it safe to outlive its
// former ancestors.
void DocImpl::Orphan(xmlNodePtr node) {
  // A new version makes the position cached in live node lists invalid, so they do not follow a
  // pointer into the changed tree.
  ++version;
  if (node->type == XML_ELEMENT_NODE) {
    // Namespaces declared on the former ancestors are declared again on the subtree itself, so
    // that it stays whole when those ancestors go.
    xmlReconciliateNs(node->doc, node);
  } else if (node->type == XML_ATTRIBUTE_NODE && node->ns != nullptr &&
             !xmlStrEqual(node->ns->href, XML_XML_NAMESPACE)) {
    // An attribute only points to a namespace declared on some element, and that element may be
    // freed first. The attribute therefore gets its own copy, chained into spareNs and released
    // with the DocImpl. The predefined xml namespace needs no copy, as it does not hang on an
    // element.
    xmlNsPtr copy = xmlNewNs(nullptr, node->ns->href, node->ns->prefix);
    if (copy != nullptr) {
      copy->next = spareNs;
      spareNs = copy;
    }
    node->ns = copy;
  }
  orphans.insert(node);
  // With no handle inside the subtree this frees it at once, so a caller may use node afterwards
  // only while it holds a handle on it.
  Collect(node);
}

void DocImpl::DetachChildren(xmlNodePtr parent) {
  // The children are listed first because unlinking clears a node's next pointer and Orphan may
  // free the node.
  std::vector<xmlNodePtr> old;
  for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) old.push_back(c);
  for (xmlNodePtr c : old) {
    xmlUnlinkNode(c);
    Orphan(c);
  }
  // Counts a change even when there were no children, so SetTextChild can link its new text
  // afterwards without raising the version itself.
  ++version;
}

// Replaces all children with one text node. Old children that a handle refers to live on as
// orphans. Empty text leaves the parent without children instead of with an empty text node.
void DocImpl::SetTextChild(xmlNodePtr parent, std::string_view text) {
  DetachChildren(parent);
  if (text.empty()) return;
  // The text is stored as it is, without entity parsing: "&" stays one character and is escaped
  // when the tree is serialized.
  xmlNodePtr t = xmlNewDocTextLen(parent->doc, BAD_CAST text.data(), static_cast<int>(text.size()));
  if (t == nullptr) throw std::bad_alloc();
  LinkChild(parent, t, nullptr);
}

// Links by hand because xmlAddChild and its relatives may merge adjacent text nodes and free the
// one passed in, which would leave its handle dangling. node must be unlinked and before, if
// given, a child of parent. With children a, b and before = b, the result is a, node, b and
// parent->last stays b; without before, node becomes the last child.
void LinkChild(xmlNodePtr parent, xmlNodePtr node, xmlNodePtr before) {
  node->parent = parent;
  if (before != nullptr) {
    node->next = before;
    node->prev = before->prev;
    if (before->prev != nullptr) {
      before->prev->next = node;
    } else {
      parent->children = node;
    }
    before->prev = node;
  } else {
    node->next = nullptr;
    node->prev = parent->last;
    if (parent->last != nullptr) {
      parent->last->next = node;
    } else {
      parent->children = node;
    }
    parent->last = node;
  }
}

}  // namespace xmldetail

using xmldetail::LinkChild;
using xmldetail::X;

namespace {

std::string Str(const xmlChar* s) { return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// The prefix comes from the namespace the node points to, so an element in a default namespace
// gives its bare name.
std::string QualifiedName(xmlNodePtr n) {
  std::string name = Str(n->name);
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns != nullptr && n->ns->prefix != nullptr) {
    return Str(n->ns->prefix) + ":" + name;
  }
  return name;
}

std::string TrimWhite(const std::string& s) { return std::string(Trim(s)); }

// The text and CDATA contents below n, in document order.
void GatherText(xmlNodePtr n, std::string& out) {
  // Elements are entered recursively; comments, processing instructions and entity references add
  // nothing. For <a>x<!--c--><b>y</b></a> the result is "xy". It also reads attribute values,
  // which libxml2 keeps as text children of the attribute.
  for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
    switch (c->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (c->content != nullptr) out += reinterpret_cast<const char*>(c->content);
        break;
      case XML_ELEMENT_NODE:
        GatherText(c, out);
        break;
      default:
        break;
    }
  }
}

// Node kinds a parent may hold.
bool MayHold(xmlElementType parent, xmlElementType child) {
  // A document takes no text, and attributes and fragments are refused as parents altogether, so
  // insertBefore cannot be used to build an attribute value.
  switch (parent) {
    case XML_DOCUMENT_NODE:
      return child == XML_ELEMENT_NODE || child == XML_PI_NODE || child == XML_COMMENT_NODE;
    case XML_ELEMENT_NODE:
      return child == XML_ELEMENT_NODE || child == XML_TEXT_NODE || child == XML_CDATA_SECTION_NODE ||
             child == XML_PI_NODE || child == XML_COMMENT_NODE || child == XML_ENTITY_REF_NODE;
    default:
      return false;
  }
}

// Null is accepted because insertBefore passes its reference node, which is null when appending.
bool IsDeclaration(xmlNodePtr n) { return n != nullptr && n->type == XML_PI_NODE && xmlStrcasecmp(n->name, BAD_CAST "xml") == 0; }

// Compares the name as written, prefix included, not the namespace URI: an attribute q:x is not
// found as "p:x" even if both prefixes stand for the same URI. Other nodes than elements give
// null, so getAttribute on them reports a missing attribute.
xmlNodePtr FindAttribute(xmlNodePtr element, std::string_view name) {
  if (element->type != XML_ELEMENT_NODE) return nullptr;
  for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next) {
    xmlNodePtr n = reinterpret_cast<xmlNodePtr>(a);
    if (QualifiedName(n) == name) return n;
  }
  return nullptr;
}

// Gives a namespace an attribute uses a declaration in scope at element, declaring it there when
// there is none.
void ResolveAttributeNs(xmlNodePtr element, xmlNodePtr attr) {
  if (attr->ns == nullptr) return;
  if (xmlStrEqual(attr->ns->href, XML_XML_NAMESPACE)) {
    // The xml prefix is predefined and needs no declaration on the element; the lookup gives the
    // document's own entry for it.
    attr->ns = xmlSearchNs(element->doc, element, BAD_CAST "xml");
    return;
  }
  // A declaration found under another prefix is reused, so the attribute's prefix may change. One
  // without a prefix does not do, since a default namespace does not apply to attributes. xmlNewNs
  // gives null when the element already declares that prefix, which ends in the exception below.
  xmlNsPtr ns = xmlSearchNsByHref(element->doc, element, attr->ns->href);
  if (ns == nullptr || ns->prefix == nullptr) ns = xmlNewNs(element, attr->ns->href, attr->ns->prefix);
  if (ns == nullptr) throw XmlException(E_FAIL, "the namespace prefix of the attribute is taken on this element");
  attr->ns = ns;
}

void LinkAttribute(xmlNodePtr element, xmlNodePtr attr) {
  auto* a = reinterpret_cast<xmlAttrPtr>(attr);
  a->parent = element;
  a->next = nullptr;
  a->prev = nullptr;
  if (element->properties == nullptr) {
    element->properties = a;
  } else {
    // An element keeps no pointer to its last attribute, so the list is walked to append at the
    // end. Nothing here looks for a duplicate name; setNamedItem takes the old attribute out
    // beforehand.
    xmlAttrPtr last = element->properties;
    while (last->next != nullptr) last = last->next;
    last->next = a;
    a->prev = last;
  }
}

// Moves a subtree that belongs to another libxml2 document (another DOM document, or the tree a
// document had before its last load) into doc, together with the handles on its nodes.
void AdoptSubtree(xmlNodePtr node, xmlDocPtr doc, const std::shared_ptr<DocImpl>& owner) {
  // Sets the document pointer throughout the subtree; the walk below then does the same for the
  // handles, which libxml2 knows nothing about.
  if (node->doc != doc) xmlSetTreeDoc(node, doc);
  std::vector<xmlNodePtr> stack{node};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    // Without this the handle would keep the former document alive and take its settings and
    // orphans from there. The assignment may drop the last reference to that document, so callers
    // hold their own shared_ptr to it during the move.
    if (n->_private != nullptr) static_cast<NodeRef*>(n->_private)->doc = owner;
    if (n->type == XML_ELEMENT_NODE) {
      for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) stack.push_back(reinterpret_cast<xmlNodePtr>(a));
    }
    // The children of an entity reference belong to the entity's declaration, not to this subtree.
    if (n->type == XML_ENTITY_REF_NODE) continue;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) stack.push_back(c);
  }
}

std::string Serialize(xmlNodePtr n) {
  std::string out;
  // Output is collected through a callback as UTF-8 without a declaration, whatever encoding the
  // document names. It is buffered, so out is complete only after xmlSaveClose has flushed it.
  xmlSaveCtxtPtr ctx = xmlSaveToIO(
      [](void* context, const char* buffer, int len) -> int {
        static_cast<std::string*>(context)->append(buffer, static_cast<size_t>(len));
        return len;
      },
      nullptr, &out, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
  if (ctx == nullptr) throw std::bad_alloc();
  xmlSaveTree(ctx, n);
  xmlSaveClose(ctx);
  return out;
}

}  // namespace

// ---- XmlNode ---------------------------------------------------------------------------------

XmlNode::XmlNode(NodeRef* ref) : ref_(ref) {
  if (ref_ != nullptr) ++ref_->refs;
}

XmlNode::XmlNode(const XmlNode& other) : XmlNode(other.ref_) {}

XmlNode::XmlNode(XmlNode&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }

XmlNode& XmlNode::operator=(const XmlNode& other) {
  if (this != &other) {
    // The copy takes its count on the new node first; after the swap it holds the old reference
    // and releases it on leaving the block, when this handle is already consistent.
    XmlNode copy(other);
    std::swap(ref_, copy.ref_);
  }
  return *this;
}

XmlNode& XmlNode::operator=(XmlNode&& other) noexcept {
  if (this != &other) {
    // The old reference moves into a local and is released at the end of the block. That release
    // may free a whole detached tree, so it comes after ref_ has its new value.
    XmlNode old(std::move(*this));
    ref_ = other.ref_;
    other.ref_ = nullptr;
  }
  return *this;
}

XmlNode::~XmlNode() {
  // Only the last handle on the node goes further: it removes the NodeRef and gives the node up
  // for collection.
  if (ref_ == nullptr || --ref_->refs > 0) return;
  // Keep the document alive while the node is collected; it may go with the last reference.
  std::shared_ptr<DocImpl> doc = std::move(ref_->doc);
  xmlNodePtr node = ref_->node;
  // Must be cleared before Collect, or Referenced would still see a handle here and the orphan
  // would not be freed.
  node->_private = nullptr;
  delete ref_;
  doc->Collect(node);
}

// True for the same node, not for equal content: RefOf hands out one NodeRef per node. Two empty
// handles are equal.
bool operator==(const XmlNode& a, const XmlNode& b) { return a.ref_ == b.ref_; }

NodeRef* XmlNode::require() const {
  // Members fetch their node through this, so using an empty handle ends in an exception instead
  // of a null dereference.
  if (ref_ == nullptr) throw XmlException(E_POINTER, "the node handle is empty");
  return ref_;
}

DOMNodeType XmlNode::nodeType() const {
  switch (require()->node->type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_ENTITY_DECL: return NODE_ENTITY;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE: return NODE_DOCUMENT;
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE: return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE: return NODE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE: return NODE_NOTATION;
    default: return NODE_INVALID;
  }
}

std::string XmlNode::nodeTypeString() const {
  switch (nodeType()) {
    case NODE_ELEMENT: return "element";
    case NODE_ATTRIBUTE: return "attribute";
    case NODE_TEXT: return "text";
    case NODE_CDATA_SECTION: return "cdatasection";
    case NODE_ENTITY_REFERENCE: return "entityreference";
    case NODE_ENTITY: return "entity";
    case NODE_PROCESSING_INSTRUCTION: return "processinginstruction";
    case NODE_COMMENT: return "comment";
    case NODE_DOCUMENT: return "document";
    case NODE_DOCUMENT_TYPE: return "documenttype";
    case NODE_DOCUMENT_FRAGMENT: return "documentfragment";
    case NODE_NOTATION: return "notation";
    default: return "";
  }
}

std::string XmlNode::nodeName() const {
  xmlNodePtr n = require()->node;
  switch (n->type) {
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    case XML_DOCUMENT_FRAG_NODE: return "#document-fragment";
    // Elements and attributes give the name with its prefix, as in "p:item"; a processing
    // instruction gives its target.
    default: return QualifiedName(n);
  }
}

std::string XmlNode::baseName() const {
  xmlNodePtr n = require()->node;
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_DTD_NODE: return Str(n->name);
    default: return "";
  }
}

std::string XmlNode::prefix() const {
  xmlNodePtr n = require()->node;
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns != nullptr) return Str(n->ns->prefix);
  return "";
}

std::string XmlNode::namespaceURI() const {
  xmlNodePtr n = require()->node;
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns != nullptr) return Str(n->ns->href);
  return "";
}

std::string XmlNode::nodeValue() const {
  xmlNodePtr n = require()->node;
  switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return Str(n->content);
    case XML_ATTRIBUTE_NODE: {
      // An attribute has no content string of its own; its value is put together from its text
      // children.
      std::string out;
      GatherText(n, out);
      return out;
    }
    default: return "";
  }
}

void XmlNode::setNodeValue(std::string_view value) {
  NodeRef* r = require();
  xmlNodePtr n = r->node;
  // Each kind of node has its own check because XML forbids different sequences in each. The check
  // runs before the tree is touched.
  switch (n->type) {
    case XML_TEXT_NODE: xmldetail::CheckText(value); break;
    case XML_CDATA_SECTION_NODE: xmldetail::CheckCData(value); break;
    case XML_COMMENT_NODE: xmldetail::CheckComment(value); break;
    case XML_PI_NODE: xmldetail::CheckPiData(value); break;
    case XML_ATTRIBUTE_NODE:
      xmldetail::CheckText(value);
      Owner(r).SetTextChild(n, value);
      return;
    default: throw XmlException(E_FAIL, "this kind of node has no value to set");
  }
  // libxml2 reads up to a NUL, which a string_view need not have, hence the copy.
  std::string s(value);
  xmlNodeSetContent(n, X(s));  // leaf nodes: only their content string is replaced
}

std::string XmlNode::text() const {
  NodeRef* r = require();
  xmlNodePtr n = r->node;
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
      std::string out;
      GatherText(n, out);
      // The joined text is trimmed as a whole, not piece by piece: <a> x <b> y </b></a> gives "x
      // y", with the two inner blanks kept.
      return Owner(r).preserveWhiteSpace ? out : TrimWhite(out);
    }
    case XML_TEXT_NODE: return Owner(r).preserveWhiteSpace ? Str(n->content) : TrimWhite(Str(n->content));
    // CDATA sections, comments and attributes come back untrimmed whatever preserveWhiteSpace
    // says.
    default: return nodeValue();
  }
}

void XmlNode::setText(std::string_view text) {
  NodeRef* r = require();
  xmlNodePtr n = r->node;
  // On an element this replaces everything below it, child elements included. A document falls to
  // setNodeValue, which refuses it with E_FAIL.
  if (n->type == XML_ELEMENT_NODE) {
    xmldetail::CheckText(text);
    Owner(r).SetTextChild(n, text);
  } else {
    setNodeValue(text);
  }
}

std::string XmlNode::xml() const {
  xmlNodePtr n = require()->node;
  switch (n->type) {
    case XML_DOCUMENT_NODE: {
      std::string out;
      // Top-level nodes are written one by one, each followed by CR LF, so even a document with a
      // single element ends with a line break.
      for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
        out += Serialize(c);
        out += "\r\n";
      }
      return out;
    }
    case XML_ATTRIBUTE_NODE: {
      std::string out = Serialize(n);
      // The serializer puts a blank before an attribute, as it would inside a tag; ' a="1"' is
      // returned as 'a="1"'.
      return out.empty() || out[0] != ' ' ? out : out.substr(1);
    }
    default: return Serialize(n);
  }
}

XmlNode XmlNode::parentNode() const {
  NodeRef* r = require();
  xmlNodePtr n = r->node;
  // An attribute has an owner element but no parent, as in the host DOM.
  if (n->type == XML_ATTRIBUTE_NODE) return XmlNode();
  // The top of a detached tree has no parent and gives an empty handle; the document element gives
  // a handle on the document node.
  return DocImpl::Wrap(n->parent, r->doc);
}

XmlNode XmlNode::firstChild() const {
  NodeRef* r = require();
  xmlNodePtr n = r->node;
  // The children of an entity reference are the shared entity declaration and those of a document
  // type are declarations, so both are presented as childless.
  if (n->type == XML_ENTITY_REF_NODE || n->type == XML_DTD_NODE) return XmlNode();
  return DocImpl::Wrap(n->children, r->doc);
}

XmlNode XmlNode::lastChild() const {
  NodeRef* r = require();
  xmlNodePtr n = r->node;
  if (n->type == XML_ENTITY_REF_NODE || n->type == XML_DTD_NODE) return XmlNode();
  return DocImpl::Wrap(n->last, r->doc);
}

XmlNode XmlNode::previousSibling() const {
  NodeRef* r = require();
  // libxml2 chains the attributes of an element through prev and next, but in the DOM attributes
  // are not siblings.
  if (r->node->type == XML_ATTRIBUTE_NODE) return XmlNode();
  return DocImpl::Wrap(r->node->prev, r->doc);
}

XmlNode XmlNode::nextSibling() const {
  NodeRef* r = require();
  if (r->node->type == XML_ATTRIBUTE_NODE) return XmlNode();
  return DocImpl::Wrap(r->node->next, r->doc);
}

XmlDocument XmlNode::ownerDocument() const {
  NodeRef* r = require();
  // Takes the DocImpl's present tree rather than the node's own document pointer, which may still
  // name the tree from before a reload. Asked of the document itself, it gives the document, not
  // an empty handle.
  return XmlDocument(DocImpl::RefOf(reinterpret_cast<xmlNodePtr>(Owner(r).doc), r->doc));
}

bool XmlNode::hasChildNodes() const { return !firstChild().isNull(); }

XmlNodeList XmlNode::childNodes() const {
  require();
  XmlNodeList list;
  // The list stores a handle on the parent instead of a copy of the children, so it follows later
  // changes and keeps the parent alive.
  list.parent_ = *this;
  list.live_ = true;
  return list;
}

XmlNamedNodeMap XmlNode::attributes() const {
  XmlNamedNodeMap map;
  // For other kinds of node element_ stays empty, and length and item of the map then throw
  // E_POINTER through require.
  if (require()->node->type == XML_ELEMENT_NODE) map.element_ = *this;
  return map;
}

XmlNode XmlNode::appendChild(const XmlNode& newChild) { return insertBefore(newChild, XmlNode()); }

// Moves newChild here from wherever it is: another place in this tree, another document, or
// detached. All checks come before the first change, so a refused call leaves both trees as they
// were.
XmlNode XmlNode::insertBefore(const XmlNode& newChild, const XmlNode& refChild) {
  NodeRef* r = require();
  NodeRef* c = newChild.require();
  xmlNodePtr parent = r->node;
  xmlNodePtr node = c->node;
  xmlNodePtr before = refChild.isNull() ? nullptr : refChild.ref_->node;
  if (before != nullptr && before->parent != parent) throw XmlException(E_INVALIDARG, "the reference node is not a child of this node");
  if (before != nullptr && before->type == XML_ATTRIBUTE_NODE) throw XmlException(E_INVALIDARG, "the reference node is an attribute");
  if (node == before) return newChild;
  if (!MayHold(parent->type, node->type)) throw XmlException(E_FAIL, "this node cannot hold a node of that kind here");
  // Climbing from the parent to the top finds node if it is the parent itself or one of its
  // ancestors; linking it would close a cycle.
  for (xmlNodePtr a = parent; a != nullptr; a = a->parent) {
    if (a == node) throw XmlException(E_FAIL, "a node cannot be inserted below itself");
  }
  if (parent->type == XML_DOCUMENT_NODE) {
    if (node->type == XML_ELEMENT_NODE) {
      for (xmlNodePtr k = parent->children; k != nullptr; k = k->next) {
        // node itself is exempt, so the document element can be moved within its own document, for
        // example behind a comment.
        if (k->type == XML_ELEMENT_NODE && k != node) throw XmlException(E_FAIL, "a document holds only one document element");
      }
    }
    // The first child as it will be once node is unlinked. A declaration that already stands first
    // may thus be inserted before the second node, and one appended to an empty document passes
    // because both pointers are null.
    xmlNodePtr first = parent->children == node ? node->next : parent->children;
    if (IsDeclaration(node) && before != first) throw XmlException(E_FAIL, "the XML declaration must be the first node of the document");
    if (!IsDeclaration(node) && IsDeclaration(before)) throw XmlException(E_FAIL, "nothing may come before the XML declaration");
  } else if (IsDeclaration(node)) {
    throw XmlException(E_FAIL, "the XML declaration must be the first node of the document");
  }

  DocImpl& dst = Owner(r);
  std::shared_ptr<DocImpl> src = c->doc;  // may go away once the node has moved
  // A node with a parent is unlinked from its tree; one without is in src->orphans and must leave
  // that set, or it would be freed there although it is linked here.
  if (node->parent != nullptr) {
    xmlUnlinkNode(node);
    ++src->version;
  } else {
    src->orphans.erase(node);
  }
  // The second condition catches a node of the same DocImpl that still belongs to a tree replaced
  // by a later load.
  if (src.get() != &dst || node->doc != dst.doc) AdoptSubtree(node, dst.doc, r->doc);
  LinkChild(parent, node, before);
  // Has to follow the linking, since the namespaces are looked up among the new ancestors. Until
  // then the node may point to declarations in the tree it came from.
  if (node->type == XML_ELEMENT_NODE) xmlReconciliateNs(dst.doc, node);
  ++dst.version;
  return newChild;
}

XmlNode XmlNode::removeChild(const XmlNode& oldChild) {
  NodeRef* r = require();
  NodeRef* c = oldChild.require();
  // An attribute's parent pointer names its element too, so the comparison alone would let an
  // attribute through.
  if (c->node->parent != r->node || c->node->type == XML_ATTRIBUTE_NODE) throw XmlException(E_INVALIDARG, "the node is not a child of this node");
  if (c->node->type == XML_DTD_NODE) throw XmlException(E_FAIL, "the document type cannot be removed");
  xmlUnlinkNode(c->node);
  // oldChild still holds a handle, so Orphan keeps the node and it can be returned and inserted
  // again.
  Owner(r).Orphan(c->node);
  return oldChild;
}

XmlNode XmlNode::replaceChild(const XmlNode& newChild, const XmlNode& oldChild) {
  NodeRef* r = require();
  NodeRef* o = oldChild.require();
  newChild.require();
  if (o->node->parent != r->node || o->node->type == XML_ATTRIBUTE_NODE) throw XmlException(E_INVALIDARG, "the node is not a child of this node");
  if (newChild == oldChild) return oldChild;
  if (r->node->type == XML_DOCUMENT_NODE && newChild.ref_->node->type == XML_ELEMENT_NODE &&
      o->node->type == XML_ELEMENT_NODE) {
    // Replacing the document element: take the old one out first so the new one may go in.
    xmlNodePtr next = o->node->next;
    // Remembers the place of the old element. If it was the last node the anchor is empty, and
    // insertBefore then appends.
    XmlNode anchor = DocImpl::Wrap(next, r->doc);
    removeChild(oldChild);
    try {
      insertBefore(newChild, anchor);
    } catch (...) {
      // Puts the old element back at its place, so a refused replacement leaves the document with
      // its element.
      insertBefore(oldChild, anchor);
      throw;
    }
    return oldChild;
  }
  // Inserting first means that a refused newChild leaves oldChild where it was.
  insertBefore(newChild, oldChild);
  removeChild(oldChild);
  return oldChild;
}

XmlNode XmlNode::cloneNode(bool deep) const {
  NodeRef* r = require();
  xmlNodePtr n = r->node;
  if (n->type == XML_DOCUMENT_NODE || n->type == XML_DTD_NODE) throw XmlException(E_NOTIMPL, "documents and document types are not cloned");
  // The value 2 makes libxml2 copy attributes and namespaces but no children, so a shallow clone
  // of an element still has its attributes.
  xmlNodePtr copy = xmlDocCopyNode(n, n->doc, deep ? 1 : 2);
  if (copy == nullptr) throw std::bad_alloc();
  DocImpl& owner = Owner(r);
  if (copy->doc != owner.doc) AdoptSubtree(copy, owner.doc, r->doc);
  // The copy has no parent, so it is registered as an orphan; without that neither Collect nor the
  // destructor would free it if it is not inserted anywhere.
  owner.orphans.insert(copy);
  return DocImpl::Wrap(copy, r->doc);
}

XmlNodeList XmlNode::selectNodes(std::string_view query) const {
  NodeRef* r = require();
  DocImpl& owner = Owner(r);
  std::string expr(query);
  // The C interface would stop at the NUL and evaluate a shortened query.
  if (expr.find('\0') != std::string::npos) throw XmlException(E_INVALIDARG, "the query holds a NUL character");

  xmlXPathContextPtr ctx = xmlXPathNewContext(r->node->doc);
  if (ctx == nullptr) throw std::bad_alloc();
  std::string error;
  // Relative paths start at this node. An absolute path starts at the root of the libxml2
  // document, even when this node is detached from it.
  ctx->node = r->node;
  ctx->userData = &error;
  ctx->error = [](void* user, xmlErrorPtr err) {
    auto* text = static_cast<std::string*>(user);
    // Keeps the first message only, as later ones tend to follow from it.
    if (text->empty() && err != nullptr && err->message != nullptr) *text = TrimWhite(err->message);
  };
  // XPath does not see the prefixes declared in the document itself: a prefix in the query has to
  // be registered here, and an unprefixed name matches only elements without a namespace.
  for (const auto& [prefix, uri] : owner.namespaces) xmlXPathRegisterNs(ctx, X(prefix), X(uri));
  xmlXPathObjectPtr result = xmlXPathEvalExpression(X(expr), ctx);
  xmlXPathFreeContext(ctx);
  if (result == nullptr) throw XmlException(E_FAIL, "XPath expression \"" + expr + "\": " + (error.empty() ? "invalid" : error));
  if (result->type != XPATH_NODESET) {
    xmlXPathFreeObject(result);
    throw XmlException(E_FAIL, "XPath expression \"" + expr + "\" does not select nodes");
  }
  XmlNodeList list;
  if (result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = result->nodesetval->nodeTab[i];
      // A namespace entry, as "namespace::*" yields, is an xmlNs and not an xmlNode. Wrapping it
      // would write a NodeRef pointer into a structure with another layout.
      if (n == nullptr || n->type == XML_NAMESPACE_DECL) continue;
      // The handles keep the nodes alive after the result object is freed. Unlike childNodes, this
      // list is a snapshot.
      list.items_.push_back(DocImpl::Wrap(n, r->doc));
    }
  }
  xmlXPathFreeObject(result);
  return list;
}

XmlNode XmlNode::selectSingleNode(std::string_view query) const {
  // The whole query is evaluated and all its matches are wrapped before the first is taken; no
  // match gives an empty handle.
  XmlNodeList list = selectNodes(query);
  return list.item(0);
}

std::optional<std::string> XmlNode::getAttribute(std::string_view name) const {
  xmlNodePtr a = FindAttribute(require()->node, name);
  // Tells a missing attribute from one that is present but empty, which gives "".
  if (a == nullptr) return std::nullopt;
  std::string out;
  GatherText(a, out);
  return out;
}

XmlNode XmlNode::getAttributeNode(std::string_view name) const {
  NodeRef* r = require();
  return DocImpl::Wrap(FindAttribute(r->node, name), r->doc);
}

void XmlNode::setAttribute(std::string_view name, std::string_view value) {
  NodeRef* r = require();
  xmlNodePtr el = r->node;
  if (el->type != XML_ELEMENT_NODE) throw XmlException(E_FAIL, "only elements have attributes");
  xmldetail::CheckText(value);
  // An existing attribute keeps its node and gets a new text child, so handles on the attribute
  // stay valid and show the new value.
  if (xmlNodePtr a = FindAttribute(el, name)) {
    Owner(r).SetTextChild(a, value);
    return;
  }
  xmldetail::CheckName(name, true);
  std::string n(name), v(value);
  xmlNsPtr ns = nullptr;
  std::string local = n;
  // For "p:x" the prefix p must be declared on this element or an ancestor; the attribute is then
  // created as x in that namespace. A name without a colon gets no namespace, even under a default
  // one.
  if (size_t colon = n.find(':'); colon != std::string::npos) {
    std::string prefix = n.substr(0, colon);
    ns = xmlSearchNs(el->doc, el, X(prefix));
    if (ns == nullptr) throw XmlException(E_INVALIDARG, "the prefix of \"" + n + "\" is not declared");
    local = n.substr(colon + 1);
  }
  xmlAttrPtr a = ns != nullptr ? xmlNewNsProp(el, ns, X(local), X(v)) : xmlNewProp(el, X(local), X(v));
  if (a == nullptr) throw std::bad_alloc();
  ++Owner(r).version;
}

void XmlNode::removeAttribute(std::string_view name) {
  NodeRef* r = require();
  if (r->node->type != XML_ELEMENT_NODE) throw XmlException(E_FAIL, "only elements have attributes");
  if (xmlNodePtr a = FindAttribute(r->node, name)) {
    xmlUnlinkNode(a);
    // Frees the attribute unless a handle refers to it. Removing a name that is not there does
    // nothing.
    Owner(r).Orphan(a);
  }
}

XmlNodeList XmlNode::getElementsByTagName(std::string_view name) const {
  NodeRef* r = require();
  XmlNodeList list;
  bool all = name == "*";
  // Document order: depth first, children before following siblings.
  std::vector<xmlNodePtr> stack;
  // Children are pushed last to first so that they pop first to last. From a in
  // <a><b><c/></b><d/></a>, d and b are pushed, b is popped and pushes c, and the result is b, c,
  // d. The starting node itself is not included.
  for (xmlNodePtr c = r->node->last; c != nullptr; c = c->prev) stack.push_back(c);
  if (r->node->type != XML_ELEMENT_NODE && r->node->type != XML_DOCUMENT_NODE && r->node->type != XML_DOCUMENT_FRAG_NODE) stack.clear();
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    if (n->type != XML_ELEMENT_NODE) continue;
    if (all || QualifiedName(n) == name) list.items_.push_back(DocImpl::Wrap(n, r->doc));
    for (xmlNodePtr c = n->last; c != nullptr; c = c->prev) stack.push_back(c);
  }
  return list;
}

// ---- XmlNodeList -----------------------------------------------------------------------------

size_t XmlNodeList::length() const {
  if (!live_) return items_.size();
  xmlNodePtr p = parent_.require()->node;
  if (p->type == XML_ENTITY_REF_NODE || p->type == XML_DTD_NODE) return 0;
  size_t n = 0;
  for (xmlNodePtr c = p->children; c != nullptr; c = c->next) ++n;
  return n;
}

XmlNode XmlNodeList::item(size_t index) const {
  if (!live_) return index < items_.size() ? items_[index] : XmlNode();
  NodeRef* r = parent_.require();
  xmlNodePtr p = r->node;
  if (p->type == XML_ENTITY_REF_NODE || p->type == XML_DTD_NODE) return XmlNode();
  // Walking a list item by item costs one step per item while the tree does not change.
  xmlNodePtr c = p->children;
  size_t i = 0;
  // The cached pointer is followed only while document and version are unchanged, since the node
  // may have been freed otherwise. With index 3 cached, item(4) takes one step, while item(2)
  // starts again at the first child.
  if (cacheNode_ != nullptr && cacheDoc_ == r->doc.get() && cacheVersion_ == r->doc->version && cacheIndex_ <= index) {
    c = static_cast<xmlNodePtr>(const_cast<void*>(cacheNode_));
    i = cacheIndex_;
  }
  while (c != nullptr && i < index) {
    c = c->next;
    ++i;
  }
  if (c == nullptr) return XmlNode();
  cacheNode_ = c;
  cacheIndex_ = index;
  cacheDoc_ = r->doc.get();
  cacheVersion_ = r->doc->version;
  return DocImpl::Wrap(c, r->doc);
}

XmlNode XmlNodeList::nextNode() {
  XmlNode n = item(pos_);
  // The position stays put at the end, so a live list that grows later goes on with the new child.
  if (!n.isNull()) ++pos_;
  return n;
}

// ---- XmlNamedNodeMap -------------------------------------------------------------------------

size_t XmlNamedNodeMap::length() const {
  size_t n = 0;
  // Namespace declarations are not counted: libxml2 keeps them apart from the attributes.
  for (xmlAttrPtr a = element_.require()->node->properties; a != nullptr; a = a->next) ++n;
  return n;
}

XmlNode XmlNamedNodeMap::item(size_t index) const {
  NodeRef* r = element_.require();
  xmlAttrPtr a = r->node->properties;
  // Past the end a becomes null, and Wrap turns it into an empty handle.
  for (size_t i = 0; a != nullptr && i < index; ++i) a = a->next;
  return DocImpl::Wrap(reinterpret_cast<xmlNodePtr>(a), r->doc);
}

XmlNode XmlNamedNodeMap::getNamedItem(std::string_view name) const { return element_.getAttributeNode(name); }

XmlNode XmlNamedNodeMap::setNamedItem(const XmlNode& attribute) {
  NodeRef* r = element_.require();
  NodeRef* a = attribute.require();
  xmlNodePtr attr = a->node;
  if (attr->type != XML_ATTRIBUTE_NODE) throw XmlException(E_INVALIDARG, "only attributes can be set in an attribute map");
  // The attribute is already on this element, so nothing is replaced.
  if (attr->parent == r->node) return XmlNode();
  if (attr->parent != nullptr) throw XmlException(E_FAIL, "the attribute belongs to another element");
  // Taken before any change: this handle keeps the old attribute alive through Orphan so that it
  // can be returned.
  XmlNode replaced = element_.getAttributeNode(QualifiedName(attr));
  std::shared_ptr<DocImpl> src = a->doc;
  // Without a parent the attribute was owned by the orphans of its document; from here on this
  // call is responsible for it.
  src->orphans.erase(attr);
  if (src.get() != r->doc.get() || attr->doc != r->node->doc) AdoptSubtree(attr, r->node->doc, r->doc);
  if (!replaced.isNull()) {
    xmlUnlinkNode(replaced.ref_->node);
    Owner(r).Orphan(replaced.ref_->node);
  }
  try {
    ResolveAttributeNs(r->node, attr);
  } catch (...) {
    // The attribute now belongs to this document but to no element, so it goes back among the
    // orphans to be freed with its last handle.
    Owner(r).orphans.insert(attr);
    throw;
  }
  LinkAttribute(r->node, attr);
  ++Owner(r).version;
  return replaced;
}

XmlNode XmlNamedNodeMap::removeNamedItem(std::string_view name) {
  // The handle is taken before the removal, which would otherwise free the attribute that is to be
  // returned.
  XmlNode attr = getNamedItem(name);
  if (!attr.isNull()) element_.removeAttribute(name);
  return attr;
}

XmlNode XmlNamedNodeMap::nextNode() {
  XmlNode n = item(pos_);
  if (!n.isNull()) ++pos_;
  return n;
}

}  // namespace platform
