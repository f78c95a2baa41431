// Inside of the DOM layer: how handles keep libxml2 nodes alive. Not for users of the layer.
//
// Every node a handle refers to carries a NodeRef in its _private field: a reference count of the
// handles and the document that owns the node. The document (DocImpl) owns the libxml2 tree and
// every detached subtree ("orphans": created, cloned or removed nodes). A detached subtree is
// freed as soon as no handle refers to any node in it; the tree and the remaining orphans are
// freed with the DocImpl, which lives while any NodeRef holds it.
//
// libxml2 functions that free or merge nodes (xmlNodeSetContent, xmlAddChild with text nodes,
// xmlRemoveProp, ...) are never used on nodes a handle may refer to: the layer links and unlinks
// nodes itself and lets the orphan collection free them.
#pragma once

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/xml/XmlDocument.h"

namespace platform::xmldetail {

struct DocImpl;

struct NodeRef {
  xmlNodePtr node;
  std::shared_ptr<DocImpl> doc;
  long refs = 0;
};

struct DocImpl {
  xmlDocPtr doc = nullptr;
  std::unordered_set<xmlNodePtr> orphans;
  uint64_t version = 0;  // bumped by every change of the tree's structure
  bool async = true;
  bool preserveWhiteSpace = false;
  bool prohibitDtd = false;
  std::string selectionLanguage = "XPath";
  std::string selectionNamespaces;
  std::map<std::string, std::string> namespaces;  // prefix -> URI for XPath
  std::string url;
  XmlParseError parseError;

  DocImpl();
  ~DocImpl();
  DocImpl(const DocImpl&) = delete;
  DocImpl& operator=(const DocImpl&) = delete;

  // A handle on node, which belongs to owner (an empty handle for null).
  static XmlNode Wrap(xmlNodePtr node, const std::shared_ptr<DocImpl>& owner);
  static NodeRef* RefOf(xmlNodePtr node, const std::shared_ptr<DocImpl>& owner);
  // Frees the detached subtree that holds node when nothing refers into it any more.
  void Collect(xmlNodePtr node);
  // Makes a node that was just unlinked from the tree an orphan and frees it when unused.
  void Orphan(xmlNodePtr node);
  // Unlinks every child of parent (they become orphans).
  void DetachChildren(xmlNodePtr parent);
  // Replaces the children of an element or attribute by one text node (none for "").
  void SetTextChild(xmlNodePtr parent, std::string_view text);

  // Trees this document held before a load replaced them; nodes removed from them may still be
  // in use as orphans, so they are freed with the document.
  std::vector<xmlDocPtr> retired;
  // Namespace declarations kept for detached attributes whose declaring element went away.
  xmlNsPtr spareNs = nullptr;
};

// Links node into parent's children before `before` (at the end for null). Never merges text.
void LinkChild(xmlNodePtr parent, xmlNodePtr node, xmlNodePtr before);

// Checks of texts going into the tree, so that every document saves as well-formed XML: valid
// UTF-8 of characters XML allows; no "--" in (or "-" at the end of) a comment, no "?>" in a
// processing instruction, no "]]>" in a CDATA section. Each throws XmlException (E_INVALIDARG).
void CheckText(std::string_view text);
// A qualified name (prefix:local) for elements and attributes, else a plain XML name.
void CheckName(std::string_view name, bool qualified);
void CheckComment(std::string_view text);
void CheckPiData(std::string_view text);
void CheckCData(std::string_view text);

// The DocImpl that owns a node a handle refers to.
inline DocImpl& Owner(NodeRef* ref) { return *ref->doc; }

// A string's text as libxml2 takes it.
inline const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

}  // namespace platform::xmldetail
