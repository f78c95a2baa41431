// Elements of small XML documents bound to a name and a parent, with their text read and written
// as numbers, flags, dates and GUIDs; the children of an element walked one by one.
//
//   CXMLNode root(doc, "Settings", 1);             // the element "Settings" under the document
//   CXMLNode count(&root, "Count", XMLNodeSelectOrCreate);
//   count = 255u;                                  // "0xFF"; marks count and root modified
//   ULONG n = count;                               // 255
//
// Element names are XML names: an element is found as the first child element of that name
// (never through a query text). Nothing here raises: a missing document, parent or element makes
// operations return E_FAIL, S_FALSE or 0 and leaves the object as it was; an unbound node reads
// empty and ignores writes. A text the document cannot hold is not written; the text writers
// report it with the document's error. Texts are UTF-8.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Guid.h"
#include "platform/core/Types.h"
#include "platform/xml/XmlDocument.h"

// How the (parent object, name, mode) constructor binds its element.
enum tagInitialTyp : int32_t {
  XMLNodeSelectOrCreate = 0,  // look it up, create it when missing (also any other value)
  XMLNodeSelectOnly = 1,
  XMLNodeCreateOnly = 2,
};

class CXMLNode {
 public:
  // A detached object holding only a name.
  explicit CXMLNode(const char* name = nullptr);
  // An existing element; the document comes from the parent object.
  CXMLNode(CXMLNode* parent, const platform::XmlNode& node);
  // select != 0 looks the element up under the parent, 0 creates and appends it.
  CXMLNode(CXMLNode* parent, const char* name, int select);
  CXMLNode(CXMLNode* parent, const char* name, tagInitialTyp mode);
  // An element of a document; its parent node is the element's DOM parent.
  CXMLNode(const platform::XmlDocument& doc, const char* name, const platform::XmlNode& node);
  // Under a DOM node (an element or a document): looked up (select != 0) or created (0).
  CXMLNode(const platform::XmlNode& parentNode, const char* name, int select);
  CXMLNode(const CXMLNode& other);
  // Takes the other's own node, parent object, document and name.
  CXMLNode& operator=(const CXMLNode& other);
  virtual ~CXMLNode() = default;

  // ---- binding ----
  // The first child element of the name under the effective parent: S_OK, S_FALSE when there is
  // none (the node is unbound then), E_FAIL without a parent.
  HRESULT SelectNode();
  // A new element of the name, appended to the effective parent when there is one; E_FAIL
  // without a document, the DOM's error for a name that is no XML name.
  HRESULT CreateOwnNode();
  HRESULT SelectNodeFromParent(CXMLNode* parent);
  // 1 when the element was removed from its parent (the node is then unbound and nameless).
  int RemoveOwnNode();
  // A DOM node (element or document) as the parent node, with its document; E_FAIL for none.
  HRESULT SetParentNode(const platform::XmlNode& parentNode);
  HRESULT SetOwnNodePtr(const platform::XmlNode& node);
  // The first child element of the name under the own node becomes child's own node.
  HRESULT GetChildNode(const char* name, CXMLNode& child);
  // A new element of the name becomes child's own node, appended under the own node.
  HRESULT CreateChildNode(const char* name, CXMLNode& child);
  // Drops the own node and empties the name.
  void Release();

  // The own node's parent object's node when there is one, else the parent node.
  platform::XmlNode GetParent() const;
  BOOL IsParentValid() const { return !GetParent().isNull(); }
  BOOL IsNodeValid() const { return !m_ownNode.isNull(); }
  const platform::XmlNode& GetOwnNode() const { return m_ownNode; }
  // Null while the node knows no document.
  const platform::XmlDocument* GetDocument() const { return m_doc ? &*m_doc : nullptr; }
  CXMLNode* This() { return this; }
  CXMLNode* GetParentObject() const { return m_pParent; }
  int GetModified() const { return m_bModified; }
  // The name; read from the element when it is empty.
  const std::string& GetNodeName();

  // ---- text ----
  // The element's text (empty while unbound), kept as the cache.
  const std::string& GetOwnText();
  // Writes the text and marks the node modified every time. S_OK; E_FAIL while unbound; the
  // document's error (the element keeps its text) for a text it cannot hold.
  HRESULT SetOwnText(const char* text);
  // Writes the text only when it differs (case-sensitive) from the element's, and marks the node
  // modified then. S_OK also when the element holds the text already; errors as SetOwnText.
  HRESULT SetNewOwnText(const char* text);
  BOOL HasStringContent() { return !GetOwnText().empty(); }

  // Text forms: unsigned numbers "0x%X", signed numbers "%d", doubles "%G", flags "TRUE"/"FALSE".
  // A plain int is a flag; signed numbers go through SetLong/GetLong. The assignments drop the
  // writer's result: callers that must know call SetNewOwnText.
  CXMLNode& operator=(ULONG value);
  CXMLNode& operator=(double value);
  CXMLNode& operator=(int flag);
  CXMLNode& operator=(const char* text);
  CXMLNode& operator=(const std::string& text) { return *this = text.c_str(); }
  void SetLong(LONG value);
  LONG GetLong();
  // The text as hexadecimal number (the leading number when it is none).
  operator ULONG();
  operator double();
  // 1 when the text in upper case is "TRUE".
  operator int();
  operator std::string() { return GetOwnText(); }

  // Passes the flag up to the parent object first, so that the root hears of every change.
  virtual void SetModified(int modified);
  virtual void ClearNodeContent() { SetOwnText(""); }
  // A new own node (ignored when empty); a parent object given is adopted with its document.
  virtual void AssignNewRootNode(const platform::XmlNode& node, CXMLNode* parent);

 protected:
  HRESULT GetTextOfChildNode(const char* name, std::string& text);
  HRESULT SetTextOfChildNode(const char* name, const char* text);

  platform::XmlNode m_ownNode;
  CXMLNode* m_pParent = nullptr;  // not owned
  std::optional<platform::XmlDocument> m_doc;
  platform::XmlNode m_parentNode;  // used when there is no parent object
  std::string m_strName;
  std::string m_strText;  // the text as last read or written
  int m_bModified = FALSE;

 private:
  void Bind(tagInitialTyp mode);
  void AdoptParent(CXMLNode* parent);
};

// A date (an automation date in days) as "%d.%m.%Y %H:%M:%S:%MS", or a time of day as
// "%H:%M:%S:%MS" for a time-only node.
class CXMLTimeNode : public CXMLNode {
 public:
  explicit CXMLTimeNode(const char* name = nullptr, int timeOnly = FALSE) : CXMLNode(name), m_bTimeOnly(timeOnly) {}
  CXMLTimeNode(CXMLNode* parent, const platform::XmlNode& node, int timeOnly = FALSE)
      : CXMLNode(parent, node), m_bTimeOnly(timeOnly) {}
  CXMLTimeNode(CXMLNode* parent, const char* name, int select, int timeOnly = FALSE)
      : CXMLNode(parent, name, select), m_bTimeOnly(timeOnly) {}
  CXMLTimeNode(const platform::XmlNode& parentNode, const char* name, int select, int timeOnly = FALSE)
      : CXMLNode(parentNode, name, select), m_bTimeOnly(timeOnly) {}
  CXMLTimeNode(const CXMLTimeNode& other) = default;
  CXMLTimeNode& operator=(const CXMLTimeNode& other);
  using CXMLNode::operator=;

  // Seven pieces (day, month, year, hours, minutes, seconds, milliseconds; years below 100 are
  // 2000 + year up to 50, else 1900 + year) give the date to the second; four pieces (hours,
  // minutes, seconds, milliseconds) a span in days; anything else 0.
  double GetDate();
  operator double() { return GetDate(); }
  void SetDate(double date);
  CXMLTimeNode& operator=(double date) {
    SetDate(date);
    return *this;
  }
  // The current local time with milliseconds.
  void SetCurrentTime();
  static void PrintfDate(double date, std::string& text, int timeOnly);
  int IsTimeOnly() const { return m_bTimeOnly; }

  bool operator==(CXMLTimeNode& other);
  bool operator!=(CXMLTimeNode& other) { return !(*this == other); }
  bool operator<(CXMLTimeNode& other);
  bool operator>(CXMLTimeNode& other) { return other < *this; }
  bool operator<=(CXMLTimeNode& other) { return !(other < *this); }
  bool operator>=(CXMLTimeNode& other) { return !(*this < other); }

 protected:
  int m_bTimeOnly;
};

// A GUID in its braced registry form.
class CXMLGUIDNode : public CXMLNode {
 public:
  explicit CXMLGUIDNode(const char* name = nullptr) : CXMLNode(name) {}
  CXMLGUIDNode(CXMLNode* parent, const platform::XmlNode& node) : CXMLNode(parent, node) {}
  CXMLGUIDNode(CXMLNode* parent, const char* name, int select) : CXMLNode(parent, name, select) {}
  CXMLGUIDNode(const platform::XmlNode& parentNode, const char* name, int select)
      : CXMLNode(parentNode, name, select) {}
  CXMLGUIDNode(const CXMLGUIDNode& other) = default;
  CXMLGUIDNode& operator=(const CXMLGUIDNode& other);
  using CXMLNode::operator=;

  // The text parsed into the GUID; a text that is no GUID leaves the GUID as it was.
  operator GUID&();
  operator GUID*() { return &static_cast<GUID&>(*this); }
  CXMLGUIDNode& operator=(const GUID& guid);
  // A null pointer is ignored.
  CXMLGUIDNode& operator=(const GUID* guid);

 protected:
  GUID m_guid{};
};

// The children of a node's element, all of them (text nodes too) or those of one name.
class CXMLNodeList {
 public:
  CXMLNodeList() = default;
  CXMLNodeList(CXMLNode* parent, const char* filter) { CreateChildListFromParent(parent, filter); }
  CXMLNodeList(const CXMLNodeList& other) = default;
  CXMLNodeList& operator=(const CXMLNodeList& other) = default;

  // 1 when the parent's element has at least one child.
  int CreateChildListFromParent(CXMLNode* parent, const char* filter);
  void SetFilter(const char* filter) { m_strFilter = filter ? filter : ""; }
  void ResetIterator() { m_lIndex = 0; }
  const platform::XmlNodeList& GetOwnNodeList() const { return m_list; }
  // The next child (of the filter's name when there is a filter) handed to out with the
  // parent object; 0 when the children are exhausted.
  int GetNextNode(CXMLNode& out);

 private:
  platform::XmlNodeList m_list;
  CXMLNode* m_pParent = nullptr;
  std::string m_strFilter;
  LONG m_lIndex = 0;
  LONG m_lCount = 0;
};
