// A small XML document file that is built by queued instructions: open it (or start it new),
// queue elements and attributes, and release it, which builds the queued elements into the
// document and writes the file when anything was added.
//
//   CXMLDataStorage out;
//   if (SUCCEEDED(out.OpenCreateXMLSrc(path, 0, "Exported rows"))) {
//     out.OpenStructuredNode("Rows");
//     out.AppendSingleNode("Row", "1");
//     out.CloseStructuredNode();
//   }   // written here, on release
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Types.h"
#include "platform/xml/XmlDocument.h"

enum XMLDocTreeBuilderInstrEnum : int32_t {
  XMLDocOpenElement = 0,
  XMLDocCloseElement = 1,
  XMLDocAttribute = 2,
};

// One element-building instruction.
struct CXMLDocSourceData {
  XMLDocTreeBuilderInstrEnum m_instruction = XMLDocOpenElement;
  std::string m_strName;
  std::string m_strText;
};

class CXMLDataStorage {
 public:
  CXMLDataStorage() = default;
  CXMLDataStorage(const CXMLDataStorage&) = delete;
  CXMLDataStorage& operator=(const CXMLDataStorage&) = delete;
  virtual ~CXMLDataStorage();

  // Opens the file (create 0) or starts a new document for it (create != 0, or a file that does
  // not exist yet): a new document holds the declaration version 1.0, utf-8, and the comment
  // when one is given, and is written on release only when elements were added. A file that
  // exists but does not load gives its parse error; the object then holds no document and never
  // writes over the file.
  virtual HRESULT OpenCreateXMLSrc(const char* path, int create, const char* comment);
  // Builds the queued elements, writes the file when the document was modified, and lets go of
  // the document. E_FAIL without document; else the last result.
  virtual HRESULT ReleaseDocumentObject();

  // An element with a text (none when empty) and its end.
  void AppendSingleNode(const char* name, const char* text);
  void OpenStructuredNode(const char* name);
  void CloseStructuredNode();

  // Null while there is no document.
  platform::XmlDocument* GetDocument() { return m_doc ? &*m_doc : nullptr; }
  int GetModifiedFlag() const { return m_bModified; }
  // Non-zero sets the flag; zero leaves it as it is.
  void SetModifiedFlag(int modified) {
    if (modified) m_bModified = TRUE;
  }
  int IsCreatedNew() const { return m_bCreatedNew; }

 protected:
  void AppendNode(const char* name, const char* text, XMLDocTreeBuilderInstrEnum instruction);
  virtual HRESULT BuildTree();
  // Releases the present document (saving it as on release) and starts an empty one.
  HRESULT CreateDocumentObject();

  std::optional<platform::XmlDocument> m_doc;
  platform::XmlNode m_insertParent;  // where built elements go; the document element when empty
  std::vector<CXMLDocSourceData> m_queue;
  int m_bModified = FALSE;
  std::string m_strSource;
  int m_bCreatedNew = FALSE;
};
