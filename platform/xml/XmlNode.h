// DOM nodes over libxml2: node handles, node lists and attribute maps with the members the host
// DOM offers (nodeName, text, xml, childNodes, selectNodes, ...). Texts are UTF-8.
//
// A node handle refers to one node of a document and keeps that document alive. Nodes that are
// created and not yet inserted, or removed from the tree, stay valid as long as a handle refers to
// them (or to a node below them); they can be inserted again, also into another document. Handles
// compare equal when they refer to the same node. A document is used by one thread at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/HResult.h"

namespace platform {

namespace xmldetail {
struct NodeRef;
struct DocImpl;
}

class XmlDocument;
class XmlNodeList;
class XmlNamedNodeMap;

// The node type numbers of the host DOM.
enum DOMNodeType : int32_t {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

// Thrown by every DOM member that fails: a call on an empty handle (E_POINTER), an invalid name or
// argument (E_INVALIDARG), a change the tree does not allow (E_FAIL), a bad XPath expression
// (E_FAIL), a file that cannot be written (the system error as HRESULT).
class XmlException : public std::runtime_error {
 public:
  XmlException(HRESULT hr, const std::string& message) : std::runtime_error(message), hr_(hr) {}
  HRESULT hr() const { return hr_; }

 private:
  HRESULT hr_;
};

class XmlNode {
 public:
  XmlNode() = default;
  XmlNode(const XmlNode& other);
  XmlNode(XmlNode&& other) noexcept;
  XmlNode& operator=(const XmlNode& other);
  XmlNode& operator=(XmlNode&& other) noexcept;
  ~XmlNode();

  // An empty handle refers to no node ("nothing there": no parent, no match, no such item).
  explicit operator bool() const { return ref_ != nullptr; }
  bool isNull() const { return ref_ == nullptr; }
  friend bool operator==(const XmlNode& a, const XmlNode& b);

  DOMNodeType nodeType() const;
  // "element", "attribute", "text", "cdatasection", "processinginstruction", "comment", ...
  std::string nodeTypeString() const;
  // The tag or attribute name with its prefix, the PI target, or "#text", "#comment",
  // "#cdata-section", "#document".
  std::string nodeName() const;
  // The name without its prefix; empty for nodes without a name.
  std::string baseName() const;
  std::string prefix() const;
  std::string namespaceURI() const;

  // The value of an attribute, text, CDATA section, comment or processing instruction; empty for
  // elements and documents.
  std::string nodeValue() const;
  void setNodeValue(std::string_view value);

  // The text of the node and everything below it: the text and CDATA contents in document order.
  // Unless the document preserves white space, leading and trailing white space is cut off.
  std::string text() const;
  // An element's children are replaced by one text node (none for an empty text); other nodes
  // take the text as their value.
  void setText(std::string_view text);

  // The node as XML text (UTF-8, no declaration of its own); a document gives each of its
  // top-level nodes followed by CR LF.
  std::string xml() const;

  XmlNode parentNode() const;
  XmlNode firstChild() const;
  XmlNode lastChild() const;
  XmlNode previousSibling() const;
  XmlNode nextSibling() const;
  XmlDocument ownerDocument() const;
  bool hasChildNodes() const;
  XmlNodeList childNodes() const;
  // The attributes of an element; an empty map (isNull) for every other node.
  XmlNamedNodeMap attributes() const;

  // Tree changes. newChild is taken from wherever it is (also from another document); refChild
  // may be empty (append). Each returns the node the host DOM returns.
  XmlNode appendChild(const XmlNode& newChild);
  XmlNode insertBefore(const XmlNode& newChild, const XmlNode& refChild);
  XmlNode removeChild(const XmlNode& oldChild);
  XmlNode replaceChild(const XmlNode& newChild, const XmlNode& oldChild);
  // A copy (with everything below it when deep) that belongs to the same document, not inserted.
  XmlNode cloneNode(bool deep) const;

  // XPath 1.0 with this node as the context node; prefixes come from the document's
  // "SelectionNamespaces" property. An expression that does not give a node set throws.
  XmlNodeList selectNodes(std::string_view query) const;
  XmlNode selectSingleNode(std::string_view query) const;

  // Element members (the document answers getElementsByTagName too).
  std::optional<std::string> getAttribute(std::string_view name) const;
  XmlNode getAttributeNode(std::string_view name) const;
  void setAttribute(std::string_view name, std::string_view value);
  // Removing a missing attribute is not an error.
  void removeAttribute(std::string_view name);
  // Every element below this node with that tag name ("*": every element), in document order.
  XmlNodeList getElementsByTagName(std::string_view name) const;

 protected:
  friend struct xmldetail::DocImpl;
  friend class XmlNodeList;
  friend class XmlNamedNodeMap;
  friend class XmlDocument;
  // Takes a new reference on ref (may be null).
  explicit XmlNode(xmldetail::NodeRef* ref);
  xmldetail::NodeRef* require() const;

  xmldetail::NodeRef* ref_ = nullptr;
};

// A list of nodes: the live children of a node (childNodes), or a fixed selection (selectNodes,
// getElementsByTagName). nextNode and reset run an iteration of the list's own.
class XmlNodeList {
 public:
  XmlNodeList() = default;

  size_t length() const;
  // Empty handle when index is past the end.
  XmlNode item(size_t index) const;
  // The next node of the iteration; an empty handle at the end.
  XmlNode nextNode();
  void reset() { pos_ = 0; }

 private:
  friend class XmlNode;
  XmlNode parent_;  // set for a live child list
  bool live_ = false;
  std::vector<XmlNode> items_;
  size_t pos_ = 0;
  // Last position looked up in a live list, valid while the document does not change.
  mutable const void* cacheNode_ = nullptr;
  mutable size_t cacheIndex_ = 0;
  mutable uint64_t cacheVersion_ = 0;
  mutable const void* cacheDoc_ = nullptr;
};

// The attributes of one element, live.
class XmlNamedNodeMap {
 public:
  XmlNamedNodeMap() = default;
  bool isNull() const { return element_.isNull(); }

  size_t length() const;
  XmlNode item(size_t index) const;
  XmlNode getNamedItem(std::string_view name) const;
  // Sets an attribute node (made by createAttribute); one of the same name is replaced and
  // handed back, else an empty handle.
  XmlNode setNamedItem(const XmlNode& attribute);
  // Removes the attribute of that name and hands it back; empty handle when there is none.
  XmlNode removeNamedItem(std::string_view name);
  XmlNode nextNode();
  void reset() { pos_ = 0; }

 private:
  friend class XmlNode;
  XmlNode element_;
  size_t pos_ = 0;
};

}  // namespace platform
