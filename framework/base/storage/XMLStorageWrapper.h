// A legacy storage wrapper on a node of an XML storage that also holds the node's DOM element,
// for code that works on the document directly. Nothing here raises: a node without the XML
// helper or without an element simply has no base node.
#pragma once

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "platform/xml/XmlNode.h"

class CXMLStorageWrapper : public CZEBLegacyStorageWrapper {
 public:
  CXMLStorageWrapper() = default;
  ~CXMLStorageWrapper() override { m_baseNode = platform::XmlNode(); }

  // The node's DOM element, fetched on first need; an empty handle when the node has none.
  const platform::XmlNode& GetBaseNode();

 protected:
  BOOL CreateStgObjects(IUnknown* node) override;
  void DestroyStgObjects() override;
  // Releases the held element and fetches the node's own through its XML helper.
  void CreateOnwBaseNode();

 private:
  platform::XmlNode m_baseNode;
};
