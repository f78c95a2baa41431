// The small objects of the XML backing: the enumerator of a node's keys and entries (also an
// IEnumSTATSTG), the list of a node's child elements as storage nodes, and the stream over a
// "bin" entry.
#pragma once

#include <string>
#include <vector>

#include "components/utils/StorageBase.h"
#include "components/utils/XmlStorage.h"

namespace krvutils {

// Walks the child elements of a node's element as they were at the last reset. It holds the
// element, not the node object.
class CoXmlStorageEnum : public CStorageEnumBase, public IEnumSTATSTG {
 public:
  BEGIN_COM_MAP(CoXmlStorageEnum)
    KRV_STORAGE_ENUM_ENTRIES()
    COM_INTERFACE_ENTRY(IEnumSTATSTG)
  END_COM_MAP()

  void Init(const platform::XmlNode& element, const std::string& keyName);

  HRESULT Reset() override;
  HRESULT GetNextElement(LONG* isKey, BSTR* name) override;
  HRESULT GetNextElementInfo(LONG* isKey, LONG* size, BSTR* typeName, BSTR* name) override;
  // IEnumSTATSTG: one element at a time.
  HRESULT Next(ULONG count, STATSTG* items, ULONG* fetched) override;
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Clone(IEnumSTATSTG**) override { return E_NOTIMPL; }

 private:
  platform::XmlNode element_;
  std::vector<platform::XmlNode> children_;
  size_t position_ = 0;
};

class CoXMLStorageNodeList : public platform::ObjectRoot, public platform::DispatchImpl<IZEBXMLStorageNodeList> {
 public:
  BEGIN_COM_MAP(CoXMLStorageNodeList)
    COM_INTERFACE_ENTRY(IZEBXMLStorageNodeList)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  void Init(CoXmlStorage* node);

  HRESULT item(LONG index, DIZEBStorage** node) override;
  HRESULT length(LONG* count) override;
  HRESULT nextNode(DIZEBStorage** node) override;
  HRESULT reset() override;
  HRESULT _newEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetMemberCount(BSTR tagFilter, LONG keyFlag, LONG* count) override;
  HRESULT GetNextMember(BSTR tagFilter, LONG keyFlag, DIZEBStorage** node) override;

 private:
  HRESULT MakeNode(size_t index, DIZEBStorage** node);
  // Whether a child passes the filter of GetMemberCount and GetNextMember.
  static bool Passes(const platform::XmlNode& child, const std::string* tag, LONG keyFlag);

  platform::ComPtr<CoXmlStorage> node_;
  std::string keyName_;
  platform::XmlNode element_;
  std::vector<platform::XmlNode> children_;
  size_t position_ = 0;
};

// IStream over the bytes of a "bin" entry. Every write puts the whole content back into the
// element (Base64 text and byte count) in the document; it neither saves the file nor fires
// events. One position serves reads and writes, and Seek moves it.
class CoXmlStream : public platform::ObjectRoot, public IStream {
 public:
  BEGIN_COM_MAP(CoXmlStream)
    COM_INTERFACE_ENTRY(IStream)
  END_COM_MAP()

  // With load, the stream starts with the bytes the element holds; else empty.
  void Init(CoXmlStorage* node, const std::string& name, const platform::XmlNode& element, bool load);

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void* data, ULONG size, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  platform::ComPtr<CoXmlStorage> node_;
  std::string name_;
  platform::XmlNode element_;
  std::string bytes_;
  size_t position_ = 0;
};

}  // namespace krvutils
