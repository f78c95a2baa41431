// DOM documents over libxml2: load a file or a text, build and change the tree, save it.
//
// Parsing never reads anything but the text it is given: no network, no external DTD, no
// external entities (a document that declares one fails to load); internal entities are expanded
// with libxml2's limits, so an entity bomb fails to load instead of exhausting memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Types.h"
#include "platform/xml/XmlNode.h"

namespace platform {

// What went wrong in the last load or loadXML. errorCode is 0 after a successful load; a file
// that cannot be read gives the system error as HRESULT (HRESULT_FROM_WIN32), a parse error
// XML_E_PARSE_BASE plus libxml2's error number.
struct XmlParseError {
  LONG errorCode = 0;
  std::string reason;
  std::string url;      // the file of load; empty for loadXML
  std::string srcText;  // the line the error was found in
  LONG line = 0;        // 1-based
  LONG linepos = 0;     // 1-based column
  LONG filepos = 0;     // bytes read before the error
};

inline constexpr LONG XML_E_PARSE_BASE = static_cast<LONG>(0xC00CE000u);
// Largest file or text that load and loadXML accept.
inline constexpr size_t kMaxXmlDocumentBytes = 64u * 1024u * 1024u;

// A document. Copies of the handle share the document; it lives while any handle to it or to one
// of its nodes lives.
class XmlDocument : public XmlNode {
 public:
  // A new, empty document.
  XmlDocument();

  // Replace the content with the parsed file or text. On failure the document is empty and
  // parseError tells why; no exception. loadXML takes UTF-8 text (an encoding named in its
  // declaration is ignored); load reads the encoding the file declares.
  bool load(const std::string& path);
  bool loadXML(std::string_view text);
  XmlParseError parseError() const;
  // The path of the last successful load; empty otherwise.
  std::string url() const;

  // Writes the document in the encoding its "xml" declaration names (UTF-8 when it names none or
  // has none), lines ended by CR LF, indented unless white space is preserved. Characters the
  // encoding cannot hold are written as character references in text and attribute values.
  // The file is replaced atomically; a file without write permission is not replaced. Throws
  // XmlException on failure. Names, CDATA sections, comments and processing instructions
  // cannot carry character references: a document holding one of them with a character the
  // encoding lacks is refused with E_INVALIDARG before anything is written.
  void save(const std::string& path) const;
  // The encoding save writes: the one the declaration names, else UTF-8.
  std::string saveEncoding() const;
  // Empty when node, with everything below it, can be saved in saveEncoding(); else what
  // cannot (for example "the element name \"x\""). node need not be in this document.
  std::string unwritable(const XmlNode& node) const;

  XmlNode documentElement() const;
  // Replaces the document element (or adds it when there is none).
  void setDocumentElement(const XmlNode& element);

  XmlNode createElement(std::string_view name);
  XmlNode createTextNode(std::string_view text);
  XmlNode createComment(std::string_view text);
  XmlNode createCDATASection(std::string_view text);
  XmlNode createProcessingInstruction(std::string_view target, std::string_view data);
  XmlNode createAttribute(std::string_view name);
  // Element, attribute, text, CDATA, processing instruction or comment; an element or attribute
  // is put in namespaceURI when it is not empty.
  XmlNode createNode(DOMNodeType type, std::string_view name, std::string_view namespaceURI);

  // Loading is always synchronous; the flag is kept for callers that set and read it.
  bool async() const;
  void setAsync(bool async);
  // false (the default): white-space-only text is dropped when loading (unless xml:space says
  // "preserve"), text is trimmed, and saved files are indented.
  bool preserveWhiteSpace() const;
  void setPreserveWhiteSpace(bool preserve);

  // "SelectionLanguage" ("XPath"; "XSLPattern" is taken as XPath), "SelectionNamespaces"
  // (xmlns:p='uri' declarations separated by blanks) and "ProhibitDTD" ("true"/"false": refuse
  // documents with a DOCTYPE). Other names throw E_INVALIDARG.
  void setProperty(std::string_view name, std::string_view value);
  std::string getProperty(std::string_view name) const;

 private:
  friend class XmlNode;
  explicit XmlDocument(xmldetail::NodeRef* ref) : XmlNode(ref) {}
  xmldetail::DocImpl& impl() const;
  bool parseInto(std::string_view bytes, bool isText, const std::string& url);
};

}  // namespace platform
