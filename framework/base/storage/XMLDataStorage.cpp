/*
 * Collects open, close and attribute instructions in a queue and replays them into a DOM document
 * when that document is released. Opening a source first releases the document already held, so
 * one object can write several files in turn. Adding elements or attributes sets the modified
 * flag, and the release writes to m_strSource only when that flag is set.
 */
#include "framework/base/storage/XMLDataStorage.h"

#include <sys/stat.h>

#include <new>

CXMLDataStorage::~CXMLDataStorage() { ReleaseDocumentObject(); }

HRESULT CXMLDataStorage::CreateDocumentObject() {
  ReleaseDocumentObject();
  m_doc.emplace();
  m_doc->setAsync(false);
  return S_OK;
}

HRESULT CXMLDataStorage::OpenCreateXMLSrc(const char* path, int create, const char* comment) {
  // Saves and drops the previous document, which must happen while m_strSource still names that
  // document's file.
  HRESULT hr = CreateDocumentObject();
  if (FAILED(hr)) return hr;
  m_strSource = path ? path : "";
  m_bCreatedNew = FALSE;
  if (!create) {
    if (m_doc->load(m_strSource)) return S_OK;
    struct stat st {};
    if (stat(m_strSource.c_str(), &st) == 0) {
      // The file is there but damaged (or unreadable): keep it as it is for the user.
      const LONG code = m_doc->parseError().errorCode;
      // Without a document the later release returns before its save, so nothing is written over
      // the file.
      m_doc.reset();
      m_strSource.clear();
      return FAILED(code) ? static_cast<HRESULT>(code) : E_FAIL;
    }
  }
  m_doc.emplace();
  m_bCreatedNew = TRUE;
  try {
    m_doc->appendChild(m_doc->createProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""));
    if (comment && *comment) m_doc->appendChild(m_doc->createComment(comment));
  } catch (const platform::XmlException& e) {
    hr = e.hr();
  }
  return hr;
}

void CXMLDataStorage::AppendNode(const char* name, const char* text, XMLDocTreeBuilderInstrEnum instruction) {
  try {
    m_queue.push_back({instruction, name ? name : "", text ? text : ""});
  } catch (const std::bad_alloc&) {
    // An instruction that finds no memory is dropped.
  }
}

void CXMLDataStorage::AppendSingleNode(const char* name, const char* text) {
  AppendNode(name, text, XMLDocOpenElement);
  AppendNode(nullptr, nullptr, XMLDocCloseElement);
}

void CXMLDataStorage::OpenStructuredNode(const char* name) { AppendNode(name, nullptr, XMLDocOpenElement); }

void CXMLDataStorage::CloseStructuredNode() { AppendNode(nullptr, nullptr, XMLDocCloseElement); }

// Replays the queue with current as the open element. For Rows, Row "1", close, close on an empty
// document, current goes from the document to Rows, to Row, back to Rows and back to the document.
HRESULT CXMLDataStorage::BuildTree() {
  if (!m_doc) return E_FAIL;
  HRESULT hr = S_OK;
  platform::XmlNode current = m_insertParent;
  if (m_doc->documentElement().isNull()) current = *m_doc;
  for (const CXMLDocSourceData& step : m_queue) {
    try {
      switch (step.m_instruction) {
        case XMLDocOpenElement: {
          platform::XmlNode element = m_doc->createElement(step.m_strName);
          if (!step.m_strText.empty()) element.setText(step.m_strText);
          // A document that has a root but no insert parent starts with a null current, which puts
          // its new elements under the root.
          platform::XmlNode parent = current.isNull() ? m_doc->documentElement() : current;
          current = parent.isNull() ? m_doc->appendChild(element) : parent.appendChild(element);
          m_bModified = TRUE;
          break;
        }
        case XMLDocCloseElement:
          if (!current.isNull()) current = current.parentNode();
          break;
        case XMLDocAttribute:
          if (current.isNull()) break;
          current.setAttribute(step.m_strName, step.m_strText);
          m_bModified = TRUE;
          break;
      }
      // The last instruction decides the result: a success here overwrites an earlier failure.
      hr = S_OK;
    } catch (const platform::XmlException& e) {
      hr = e.hr();
    }
  }
  return hr;
}

HRESULT CXMLDataStorage::ReleaseDocumentObject() {
  if (!m_doc) return E_FAIL;
  HRESULT hr = BuildTree();
  m_queue.clear();
  if (m_bModified) {
    try {
      m_doc->save(m_strSource);
      hr = S_OK;
    } catch (const platform::XmlException& e) {
      hr = e.hr();
    }
    // Cleared even after a failed save, so that the next document starts unmodified.
    m_bModified = FALSE;
  }
  m_doc.reset();
  m_insertParent = platform::XmlNode();
  return hr;
}
