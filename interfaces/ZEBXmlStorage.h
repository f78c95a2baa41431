// What the XML storage backing offers beyond the storage interfaces: its DOM elements for the
// framework's XML helpers, and the list of a node's child elements as storage nodes.
//
// The DOM here is platform/xml's: nodes and node lists are handles (platform::XmlNode,
// platform::XmlNodeList) that the caller passes in to be filled.
#pragma once

#include "interfaces/ZEBStorage.h"
#include "platform/xml/XmlNode.h"

struct IZEBXMLStorageNodeList;

struct IZEBStorageXmlHelper : IUnknown {
  // A deep copy of the node's element.
  virtual HRESULT CloneNode(platform::XmlNode* node) = 0;
  // The child nodes of the node's element.
  virtual HRESULT GetChildNodes(platform::XmlNodeList* list) = 0;
  // The node's element; E_FAIL when the node has none.
  virtual HRESULT GetNode(platform::XmlNode* element) = 0;
  // Always appends a new key element for the name and hands out a node object over it.
  virtual HRESULT AppendNewXMLNode(BSTR name, DIZEBStorage** node) = 0;
  virtual HRESULT GetChildXMLStorageNodes(IZEBXMLStorageNodeList** list) = 0;
  // Removes the child node's element from this node's element.
  virtual HRESULT DestroyElement(IUnknown* child) = 0;
};
KRV_INTERFACE_IID(IZEBStorageXmlHelper, "2357F182-1C25-4B57-B260-EACF0B8073EE")

// The child elements of one XML storage node, each handed out as a storage node object.
struct IZEBXMLStorageNodeList : IDispatch {
  virtual HRESULT item(LONG index, DIZEBStorage** node) = 0;
  virtual HRESULT length(LONG* count) = 0;
  virtual HRESULT nextNode(DIZEBStorage** node) = 0;
  virtual HRESULT reset() = 0;
  virtual HRESULT _newEnum(IUnknown** enumerator) = 0;  // not implemented
  // Counts the children whose tag equals the filter (any tag without one) and whose key state
  // (a "type" attribute of "key") equals the key flag; restarts the iteration.
  virtual HRESULT GetMemberCount(BSTR tagFilter, LONG keyFlag, LONG* count) = 0;
  // The next child that passes the same tests; 259 when the list is at its end.
  virtual HRESULT GetNextMember(BSTR tagFilter, LONG keyFlag, DIZEBStorage** node) = 0;
};
KRV_INTERFACE_IID(IZEBXMLStorageNodeList, "39CA073C-C09F-4CA1-B27A-58B52663343E")
KRV_DISPATCH_TABLE(IZEBXMLStorageNodeList);

// GetNextMember's result when no child is left (the platform's "no more items").
inline constexpr HRESULT ZEB_NO_MORE_ITEMS = 259;
