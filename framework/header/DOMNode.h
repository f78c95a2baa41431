// Small wrappers over the DOM of platform/xml that components compile in: each holds one node,
// list, attribute map or parse error, converts 8-bit (UTF-8) texts and automation strings, turns
// "nothing there" into FALSE and throws MSXML::CDOMException when a DOM call fails or the wrapper
// holds nothing.
//
//   MSXML::CDOMDocument doc;
//   doc.Create(u"Msxml2.DOMDocument.4.0");
//   if (!doc.Load(path)) { MSXML::CDOMParseError e; doc.GetParseError(e); ... }
//   MSXML::CDOMNode root;
//   doc.GetDocumentElement(root);
#pragma once

#include <string>

#include "platform/com/Automation.h"
#include "platform/xml/XmlDocument.h"

namespace MSXML {

// Thrown by every wrapper; it tells only that a DOM call failed or an empty wrapper was used.
class CDOMException {};

class CDOMNodeList;
class CDOMAttribute;

class CDOMNode {
 public:
  CDOMNode() = default;
  CDOMNode(const CDOMNode& other) : m_node(other.m_node) {}
  CDOMNode& operator=(const CDOMNode& other) {
    if (this != &other) Attach(other);
    return *this;
  }
  virtual ~CDOMNode() = default;
  virtual void Release() { m_node = platform::XmlNode(); }

  void Attach(const platform::XmlNode& node);
  void Attach(const CDOMNode& other) { Attach(other.m_node); }
  bool IsEmpty() const { return m_node.isNull(); }
  // The node itself (throws when empty).
  const platform::XmlNode& Node() const;

  LONG GetNodeType() const;
  BOOL GetNodeName(std::string& name) const;
  BOOL GetNodeName(BSTR& name) const;
  BOOL GetNodeTypeString(std::string& text) const;
  BOOL GetNodeTypeString(BSTR& text) const;
  BOOL GetBaseName(std::string& name) const;
  BOOL GetBaseName(BSTR& name) const;
  // FALSE when the node has no text.
  BOOL GetText(std::string& text) const;
  BOOL GetText(BSTR& text) const;
  // The text as a number ("0x" prefix, "h" or "b" suffix select the base); FALSE when there is
  // no text or it is no number.
  BOOL GetTextNumber(LONG* value) const;
  void SetText(BSTR text);
  void SetText(const char* text);
  HRESULT GetXML(BSTR& xml) const;
  void GetChildNodes(CDOMNodeList& list) const;
  BOOL GetParentNode(CDOMNode& parent) const;
  BOOL GetFirstChild(CDOMNode& child) const;
  void GetOwnerDocument(CDOMNode& document) const;
  BOOL HasChildNodes() const;
  BOOL AppendChild(const CDOMNode& child);
  // Inserts the node into itself in front of nothing, as the original wrapper does; the DOM
  // refuses that, so this throws.
  BOOL InsertBefore();
  BOOL RemoveChild(const CDOMNode& child);
  BOOL RemoveChild(const CDOMNode& child, CDOMNode& removed);
  // A deep copy of the node.
  BOOL CloneNode(CDOMNode& clone) const;
  void SelectNodes(BSTR query, CDOMNodeList& list) const;
  void SelectNodes(const char* query, CDOMNodeList& list) const;
  BOOL SelectSingleNode(BSTR query, CDOMNode& node) const;
  BOOL SelectSingleNode(const char* query, CDOMNode& node) const;

 protected:
  platform::XmlNode m_node;
};

class CDOMNodeList {
 public:
  CDOMNodeList() = default;
  virtual ~CDOMNodeList() = default;
  virtual void Release();

  void Attach(const platform::XmlNodeList& list);
  LONG GetLength() const;
  // Throws for an index past the end.
  void GetItem(LONG index, CDOMNode& node) const;
  // FALSE at the end of the list.
  BOOL NextNode(CDOMNode& node);
  HRESULT Reset();

 private:
  void Check() const;
  platform::XmlNodeList m_list;
  bool m_held = false;
};

class CDOMAttribute : public CDOMNode {
 public:
  // An empty node leaves the attribute empty; a node that is no attribute throws.
  void Attach(const CDOMNode& node);
  // Copies the value (attribute values are always strings here).
  void GetValue(std::string& value) const;
  void GetValue(BSTR& value) const;
};

class CDOMNamedNodeMap {
 public:
  CDOMNamedNodeMap() = default;
  virtual ~CDOMNamedNodeMap() = default;
  virtual void Release() { m_map = platform::XmlNamedNodeMap(); }

  void Attach(const platform::XmlNamedNodeMap& map) { m_map = map; }
  LONG GetLength() const;
  void GetItem(LONG index, CDOMNode& node) const;
  void GetItem(LONG index, CDOMAttribute& attribute) const;
  BOOL GetNamedItem(BSTR name, CDOMNode& node) const;
  BOOL GetNamedItem(const char* name, CDOMNode& node) const;
  BOOL GetNamedItem(BSTR name, CDOMAttribute& attribute) const;
  BOOL GetNamedItem(const char* name, CDOMAttribute& attribute) const;
  HRESULT Reset();

 private:
  void Check() const;
  platform::XmlNamedNodeMap m_map;
};

class CDOMParseError {
 public:
  virtual ~CDOMParseError() = default;
  void Release() { m_held = false; }

  void Attach(const platform::XmlParseError& error) {
    m_error = error;
    m_held = true;
  }
  LONG GetErrorCode() const;
  LONG GetLine() const;
  LONG GetLinePos() const;
  LONG GetFilePos() const;
  void GetReason(std::string& reason) const;
  void GetSrcText(std::string& text) const;

 private:
  const platform::XmlParseError& Error() const;
  platform::XmlParseError m_error;
  bool m_held = false;
};

class CDOMElement : public CDOMNode {
 public:
  // FALSE for an empty node or one that is no element (the wrapper is then empty).
  BOOL Attach(const CDOMNode& node);
  BOOL Attach(const platform::XmlNode& node);
  // The element, or null when the wrapper holds no element.
  const platform::XmlNode* GetElement() const;

  // FALSE when the attribute is missing; the value is left alone then.
  BOOL GetAttribute(const char* name, std::string& value) const;
  BOOL GetAttribute(BSTR name, BSTR& value) const;
  // The attribute as a number; FALSE when it is missing or no number.
  BOOL GetAttribute(const char* name, LONG* value) const;
  BOOL GetAttribute(BSTR name, LONG* value) const;
  BOOL GetAttributes(CDOMNamedNodeMap& map) const;
  BOOL GetElementsByTagName(BSTR name, CDOMNodeList& list) const;
  BOOL GetElementsByTagName(const char* name, CDOMNodeList& list) const;
  BOOL SetAttribute(BSTR name, const OLECHAR* value);
  BOOL SetAttribute(const char* name, const char* value);

 private:
  const platform::XmlNode& Element() const;
};

class CDOMDocument : public CDOMNode {
 public:
  void Release() override;

  // Makes a new empty document for a DOM document ProgID ("Msxml2.DOMDocument", with or without
  // a version, or the free-threaded one); FALSE for any other ProgID. Never throws.
  BOOL Create(const OLECHAR* progId);
  BOOL Create(const char* progId);
  void SetAsync(BOOL async);
  BOOL GetAsync() const;
  // FALSE when the text does not parse (see GetParseError).
  BOOL LoadXML(BSTR text);
  BOOL LoadXML(const char* text);
  void GetDocumentElement(CDOMNode& element) const;
  void SetDocumentElement(CDOMElement& element);
  void GetParseError(CDOMParseError& error) const;
  BOOL GetURL(std::string& url) const;
  void CreateElement(BSTR name, CDOMElement& element);
  void CreateElement(const char* name, CDOMElement& element);
  void CreateNode(LONG type, const char* name, const char* namespaceUri, CDOMNode& node);
  void CreateNode(LONG type, BSTR name, BSTR namespaceUri, CDOMNode& node);
  void SetProperty(BSTR name, const OLECHAR* value);
  void SetProperty(const char* name, const char* value);
  // FALSE when the file is missing or does not parse.
  BOOL Load(const char* path);
  // Throws when the file cannot be written.
  BOOL Save(const char* path) const;

  // The document (throws when none was created).
  platform::XmlDocument& Document();
  const platform::XmlDocument& Document() const;

 private:
  platform::XmlDocument m_doc;
  bool m_held = false;
};

}  // namespace MSXML
