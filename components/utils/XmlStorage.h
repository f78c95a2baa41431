// The XML backing: a storage file is an XML document whose root element is "stg" (attribute
// "format" 2.0); every key is an element, every entry an element below its key's element, each
// with a "type" attribute (key, string, int, double, flag, bin, innerxml). The whole document
// lives in memory; by default every change is saved to the file at once.
//
// A name becomes the element's tag with blanks, "#" and "$" replaced by "_" (or with "_" in front
// when it is a number); in both cases the element keeps the name in its "name" attribute.
#pragma once

#include <string>

#include "components/utils/StorageBase.h"
#include "framework/header/DOMNode.h"
#include "interfaces/ZEBXmlStorage.h"
#include "platform/xml/XmlDocument.h"

namespace krvutils {

// Gives IZEBStorageXmlHelper's DestroyElement a body of its own beside IStorage's.
class XmlHelperFace : public IZEBStorageXmlHelper {
 public:
  HRESULT DestroyElement(IUnknown* child) override { return HelperDestroyElement(child); }
  virtual HRESULT HelperDestroyElement(IUnknown* child) = 0;
};

class CoXmlStorage : public CStorageBaseT<CoXmlStorage>, public XmlHelperFace {
 public:
  BEGIN_COM_MAP(CoXmlStorage)
    COM_INTERFACE_ENTRY(IZEBStorageXmlHelper)
    KRV_STORAGE_BASE_ENTRIES()
  END_COM_MAP()

  // Opens (with create: first writes a new, empty storage file over) the file.
  bool OpenRoot(const std::string& path, bool create, bool readOnly);
  // Makes this new object a node over element, registered below parent under keyName.
  void AttachElement(CoXmlStorage* parent, const platform::XmlNode& element, const std::string& keyName);

  // The tag of a name, and whether the element carries the name in a "name" attribute.
  static std::string TagOf(const std::string& name, bool* named);

  // ---- backing operations ----
  void Detach() override;
  bool OpValid() override { return !element_.isNull(); }
  LONG OpType() override { return ZEBStorageXml; }
  bool OpOpenChild(CoXmlStorage* parent, const std::string& name, bool create, LONG readOnly) override;
  bool OpRemoveKey(const std::string& name) override;
  bool OpExistEntry(const std::string& name) override { return !Find(name, nullptr).isNull(); }
  bool OpRemoveEntry(const std::string& name) override;
  bool OpWriteLong(const std::string& name, LONG value, bool hex, LONG digits) override;
  bool OpReadLong(const std::string& name, LONG* value) override;
  bool OpWriteInt64(const std::string& name, LONGLONG value, bool hex, LONG digits) override;
  bool OpReadInt64(const std::string& name, LONGLONG* value) override;
  bool OpWriteDouble(const std::string& name, double value) override;
  bool OpReadDouble(const std::string& name, double* value) override;
  bool OpWriteString(const std::string& name, const std::string& value) override;
  bool OpReadString(const std::string& name, std::string* value) override;
  bool OpWriteFlag(const std::string& name, bool flag) override;
  bool OpReadFlag(const std::string& name, LONG* flag) override;
  HRESULT OpCreateEnum(DIZEBStorageEnum** enumerator) override;
  bool OpWriteBinary(const std::string& name, LONG size, const BYTE* data) override;
  bool OpReadBinary(const std::string& name, LONG size, BYTE* buffer, LONG* count) override;
  bool OpGetBinarySize(const std::string& name, LONG* size) override;
  bool OpGetSaveOnWrite() override;
  bool OpSetSaveOnWrite(bool saveOnWrite) override;
  bool OpSave() override;
  HRESULT OpStgRename(const OLECHAR* oldName, const OLECHAR* newName) override;
  bool OpRename(const std::string& oldName, const std::string& newName) override;
  bool OpCopyFrom(DIZEBStorage* source) override;
  bool OpWriteInnerXML(const std::string& name, const std::string& xml) override;
  bool OpReadInnerXML(const std::string& name, std::string* xml) override;
  HRESULT OpCreateStream(const OLECHAR* name, DWORD mode, IStream** stream) override;
  HRESULT OpOpenStream(const OLECHAR* name, DWORD mode, IStream** stream) override;
  HRESULT OpCreateStorage(const OLECHAR* name, DWORD mode, IStorage** storage) override;
  HRESULT OpOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, IStorage** storage) override;
  HRESULT OpCopyTo(DWORD count, const IID* exclude, SNB names, IStorage* dest) override;
  HRESULT OpCommit(DWORD flags) override;
  HRESULT OpEnumElements(IEnumSTATSTG** items) override;
  HRESULT OpDestroyElement(const OLECHAR* name) override;
  HRESULT OpSetClass(REFCLSID) override { return S_OK; }
  HRESULT OpSetStateBits(DWORD, DWORD) override { return S_OK; }
  HRESULT OpStat(STATSTG* stat, DWORD flags) override;
  void OpClose() override;

  // ---- IZEBStorageXmlHelper ----
  HRESULT CloneNode(platform::XmlNode* node) override;
  HRESULT GetChildNodes(platform::XmlNodeList* list) override;
  HRESULT GetNode(platform::XmlNode* element) override;
  HRESULT AppendNewXMLNode(BSTR name, DIZEBStorage** node) override;
  HRESULT GetChildXMLStorageNodes(IZEBXMLStorageNodeList** list) override;
  HRESULT HelperDestroyElement(IUnknown* child) override;

  const platform::XmlNode& Element() const { return element_; }
  // Finds a child element of the name; with kind, one whose "type" (when it has one) is kind.
  platform::XmlNode Find(const std::string& name, const char* kind) const;
  // A new node object over a child element, registered below this node under keyName.
  HRESULT MakeChildNode(const platform::XmlNode& element, const std::string& keyName, DIZEBStorage** node);

 private:
  platform::XmlNode Create(const std::string& name, const char* kind);
  platform::XmlNode FindOrCreate(const std::string& name, const char* kind);
  platform::XmlDocument Document();
  // The save that follows a change: the whole file when save-on-write is on, else nothing.
  bool SaveIfOn();
  bool SetNumber(const std::string& name, const std::string& text);
  // The "bin" element of a stream, found or created; null when there is no element of the name
  // and create is clear.
  HRESULT Stream(const OLECHAR* name, bool create, IStream** stream);

  LONG saveOnWrite_ = 1;       // root only
  MSXML::CDOMDocument doc_;  // root only; empty on keys
  platform::XmlNode element_;
};

}  // namespace krvutils
