/*
 * Keeps a tree of keys and entries in an XML document, where each is a child element whose "type"
 * attribute tells its kind. The root object loads and saves the document; a child object holds
 * just its own element and passes saving, the save-on-write setting and the choice of document up
 * to its parent. Plain values are read through Find and written through FindOrCreate followed by
 * SaveIfOn, so a change may live only in memory for a while. The structured-storage calls and the
 * XML helper calls work on the same elements.
 */
#include "components/utils/XmlStorage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "components/utils/XmlStorageEnum.h"
#include "framework/base/system/Base64.h"
#include "framework/base/system/NumberParsing.h"
#include "platform/com/ErrorInfo.h"
#include "platform/core/Text.h"

namespace krvutils {

namespace {

// These words are written to the files as "type" values. Changing one would hide existing entries,
// because Find passes over an element whose type differs.
constexpr const char kKey[] = "key";
constexpr const char kString[] = "string";
constexpr const char kInt[] = "int";
constexpr const char kDouble[] = "double";
constexpr const char kFlag[] = "flag";
constexpr const char kBin[] = "bin";
constexpr const char kInnerXml[] = "innerxml";

// A new storage file: the declaration, the start and the end tag of "stg", each line ended by
// CR LF.
constexpr const char kNewFile[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<stg format=\"2.0\">\r\n</stg>\r\n";

bool IsElement(const platform::XmlNode& node) { return node.nodeType() == platform::NODE_ELEMENT; }

// A file whose write permissions are all cleared carries the read-only attribute.
bool ReadOnlyFile(const std::string& path) {
  struct stat st {};
  // A path that cannot be examined does not count as read-only, so the attempt to save decides.
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

}  // namespace

// Turns a name into an element tag and reports through named whether the tag alone no longer tells
// the name. "Baud Rate" gives "Baud_Rate" with named set, and "Baud" stays as it is with named
// clear.
std::string CoXmlStorage::TagOf(const std::string& name, bool* named) {
  // Blanks, "#" and "$" become "_". So does every character beyond ISO-8859-1, the encoding of
  // the storage files: a name cannot carry a character reference, and the "name" attribute,
  // which can, keeps the name exactly.
  std::string tag;
  tag.reserve(name.size());
  bool replaced = false;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == ' ' || c == '#' || c == '$') {
      tag += '_';
      replaced = true;
      ++i;
    } else if (c < 0xC4) {
      // ASCII, or the lead byte of a character up to U+00FF, or a stray byte.
      const size_t n = (c >= 0xC2 && i + 1 < name.size()) ? 2 : 1;
      tag.append(name, i, n);
      i += n;
    } else {
      tag += '_';
      replaced = true;
      // The lead byte gives the length of the character, so the three bytes of a euro sign become
      // a single "_". The limit in the next line keeps a name that is cut off within a character
      // from running past its end.
      size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      i += std::min(n, name.size() - i);
    }
  }
  LONG number = 0;
  // An XML element name cannot begin with a digit, so a numeric name such as "42" becomes "_42"
  // and keeps its real form in the attribute.
  const bool isNumber = !replaced && StrVal(name.c_str(), &number, NumTypeDetect) != 0;
  if (isNumber) tag = "_" + name;
  *named = replaced || isNumber;
  return tag;
}

bool CoXmlStorage::OpenRoot(const std::string& path, bool create, bool readOnly) {
  if (!doc_.Create(u"Msxml2.DOMDocument.4.0")) return false;
  // Load has to be finished when it returns, as the root element is read right after it.
  doc_.SetAsync(FALSE);
  readOnly_ = openedReadOnly_ = readOnly ? 1 : 0;
  if (create) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fputs(kNewFile, file) >= 0;
    // Buffered text may reach the disk only at fclose, so its result counts as much as that of the
    // write.
    if (std::fclose(file) != 0 || !written) return false;
  }
  if (!doc_.Load(path.c_str())) return false;
  platform::XmlNode root = doc_.Document().documentElement();
  if (root.isNull() || root.nodeName() != "stg") return false;
  const std::optional<std::string> format = root.getAttribute("format");
  // A file without a format attribute is accepted; one that names another format is not.
  if (format && *format != "2.0") return false;
  // The element and the path are set only after the checks above have passed.
  element_ = root;
  path_ = path;
  name_.clear();
  return true;
}

// The caller must set readOnly_ beforehand, since it is passed on to the parent link here;
// OpOpenChild and MakeChildNode both do so.
void CoXmlStorage::AttachElement(CoXmlStorage* parent, const platform::XmlNode& element, const std::string& keyName) {
  element_ = element;
  name_ = keyName;
  AttachToParent(parent, keyName, readOnly_);
}

void CoXmlStorage::Detach() {
  element_ = platform::XmlNode();
  name_.clear();
}

// Only the root has loaded doc_, so a child asks its way up. New elements must come from that one
// document.
platform::XmlDocument CoXmlStorage::Document() { return Parent() ? Parent()->Document() : doc_.Document(); }

// Returns the first fitting child element, or a null node. A null kind accepts each type, and an
// element without a "type" attribute fits each kind. The "name" attribute is compared only when
// the tag was altered: "a b" and "a#b" share the tag "a_b" and are told apart by it.
platform::XmlNode CoXmlStorage::Find(const std::string& name, const char* kind) const {
  bool named = false;
  const std::string tag = TagOf(name, &named);
  for (platform::XmlNode c = element_.firstChild(); !c.isNull(); c = c.nextSibling()) {
    if (!IsElement(c) || c.nodeName() != tag) continue;
    if (kind) {
      const std::optional<std::string> type = c.getAttribute("type");
      if (type && *type != kind) continue;
    }
    if (named) {
      const std::optional<std::string> n = c.getAttribute("name");
      if (n && *n != name) continue;
    }
    return c;
  }
  return {};
}

// Appends without looking for an element of the same name; callers that want one element per name
// search first.
platform::XmlNode CoXmlStorage::Create(const std::string& name, const char* kind) {
  bool named = false;
  const std::string tag = TagOf(name, &named);
  platform::XmlNode e = Document().createElement(tag);
  if (kind) e.setAttribute("type", kind);
  if (named) e.setAttribute("name", name);
  return element_.appendChild(e);
}

// An element of the same name but another kind is not reused: writing an int "Port" beside a
// string "Port" adds a second element.
platform::XmlNode CoXmlStorage::FindOrCreate(const std::string& name, const char* kind) {
  platform::XmlNode e = Find(name, kind);
  return e.isNull() ? Create(name, kind) : e;
}

// With save-on-write off this answers true without touching the file, so a successful write may
// exist in memory only.
bool CoXmlStorage::SaveIfOn() { return OpGetSaveOnWrite() ? OpSave() : true; }

bool CoXmlStorage::OpOpenChild(CoXmlStorage* parent, const std::string& name, bool create, LONG readOnly) {
  // A read-only parent can only have read-only children, and the test further down keeps it from
  // gaining new keys.
  if (parent->ReadOnlyFlag() && !readOnly) return false;
  platform::XmlNode e = parent->Find(name, kKey);
  if (e.isNull()) {
    if (!create || parent->ReadOnlyFlag()) return false;
    e = parent->Create(name, kKey);
    parent->SaveIfOn();  // the key exists once it is in the document
  }
  readOnly_ = readOnly;
  AttachElement(parent, e, name);
  return true;
}

bool CoXmlStorage::OpRemoveKey(const std::string& name) {
  platform::XmlNode e = Find(name, nullptr);
  if (e.isNull()) return false;
  // The first match has to be gone before the second search, or that search would find the same
  // element again.
  element_.removeChild(e);
  // A key and an entry of the same name go together.
  platform::XmlNode second = Find(name, nullptr);
  if (!second.isNull()) element_.removeChild(second);
  return SaveIfOn();
}

bool CoXmlStorage::OpRemoveEntry(const std::string& name) {
  platform::XmlNode e = Find(name, nullptr);
  if (e.isNull()) return false;
  element_.removeChild(e);
  return SaveIfOn();
}

bool CoXmlStorage::SetNumber(const std::string& name, const std::string& text) {
  FindOrCreate(name, kInt).setText(text);
  return SaveIfOn();
}

// The value is written as unsigned, so -1 becomes 4294967295 in decimal. In hex, digits only picks
// a least width: 255 gives "0x00FF" for up to 4 digits and "0x000000FF" for more, and a larger
// value is not cut.
bool CoXmlStorage::OpWriteLong(const std::string& name, LONG value, bool hex, LONG digits) {
  const auto v = static_cast<uint32_t>(value);
  return SetNumber(name, !hex ? platform::Format("%lu", v) : platform::Format(digits > 4 ? "0x%08lX" : "0x%04lX", v));
}

bool CoXmlStorage::OpReadLong(const std::string& name, LONG* value) {
  platform::XmlNode e = Find(name, kInt);
  return !e.isNull() && StrVal(e.text().c_str(), value, NumTypeDetect) != 0;
}

// As for OpWriteLong, with least widths of 4, 8 and 16: 255 with digits 5 gives "0x000000FF", with
// digits 9 "0x00000000000000FF".
bool CoXmlStorage::OpWriteInt64(const std::string& name, LONGLONG value, bool hex, LONG digits) {
  const auto v = static_cast<unsigned long long>(value);
  const char* format = !hex ? "%llu" : digits > 8 ? "0x%016llX" : digits > 4 ? "0x%08llX" : "0x%04llX";
  return SetNumber(name, platform::Format(format, v));
}

bool CoXmlStorage::OpReadInt64(const std::string& name, LONGLONG* value) {
  platform::XmlNode e = Find(name, kInt);
  // Parsed into a local first, so the caller's value changes only on success.
  int64_t v = 0;
  if (e.isNull() || StrVal64(e.text().c_str(), &v, NumTypeDetect) == 0) return false;
  *value = v;
  return true;
}

bool CoXmlStorage::OpWriteDouble(const std::string& name, double value) {
  FindOrCreate(name, kDouble).setText(DoubleToText(value));
  return SaveIfOn();
}

bool CoXmlStorage::OpReadDouble(const std::string& name, double* value) {
  platform::XmlNode e = Find(name, kDouble);
  if (e.isNull()) return false;
  *value = DoubleFromText(e.text());
  return true;
}

bool CoXmlStorage::OpWriteString(const std::string& name, const std::string& value) {
  FindOrCreate(name, kString).setText(value);
  return SaveIfOn();
}

bool CoXmlStorage::OpReadString(const std::string& name, std::string* value) {
  // No kind is asked for, so a number or a flag can be read as its text too.
  platform::XmlNode e = Find(name, nullptr);
  if (e.isNull()) return false;
  *value = e.text();
  return true;
}

bool CoXmlStorage::OpWriteFlag(const std::string& name, bool flag) {
  FindOrCreate(name, kFlag).setText(flag ? "1" : "0");
  return SaveIfOn();
}

bool CoXmlStorage::OpReadFlag(const std::string& name, LONG* flag) {
  platform::XmlNode e = Find(name, kFlag);
  if (e.isNull()) return false;
  const std::string text = e.text();
  int f = FlagFromText(text);
  // A text that FlagFromText answers with a negative value is tried as a number: 7 gives 1 and 0
  // gives 0. If it is no number either, the read fails and flag stays as it was.
  if (f < 0) {
    LONG number = 0;
    if (!StrVal(text.c_str(), &number, NumTypeDetect)) return false;
    f = number != 0;
  }
  *flag = f;
  return true;
}

HRESULT CoXmlStorage::OpCreateEnum(DIZEBStorageEnum** enumerator) {
  platform::ComPtr<CoXmlStorageEnum> e;
  if (FAILED(platform::CreateInstance(&e))) return E_OUTOFMEMORY;
  e->Init(element_, name_);
  return e->QueryInterface(platform::IidOf<DIZEBStorageEnum>(), reinterpret_cast<void**>(enumerator));
}

bool CoXmlStorage::OpWriteBinary(const std::string& name, LONG size, const BYTE* data) {
  platform::XmlNode e = FindOrCreate(name, kBin);
  e.setText(Base64Encode(data, static_cast<size_t>(size)));
  // The byte count is stored beside the Base64 text so that OpGetBinarySize can answer without
  // decoding.
  e.setAttribute("size", platform::Format("%d", static_cast<int>(size)));
  return SaveIfOn();
}

bool CoXmlStorage::OpReadBinary(const std::string& name, LONG size, BYTE* buffer, LONG* count) {
  platform::XmlNode e = Find(name, kBin);
  if (e.isNull()) return false;
  const std::optional<std::string> stored = e.getAttribute("size");
  LONG n = 0;
  // The entry is refused before decoding if its size is missing, unreadable or larger than the
  // buffer. With 10 bytes stored, a buffer of 8 fails here and stays untouched.
  if (!stored || !StrVal(stored->c_str(), &n, NumTypeDetect) || size < n) return false;
  const std::string text = e.text();
  if (text.empty()) return false;
  size_t decoded = 0;
  if (!Base64Decode(text, buffer, static_cast<size_t>(size), &decoded)) return false;
  *count = static_cast<LONG>(decoded);
  return true;
}

bool CoXmlStorage::OpGetBinarySize(const std::string& name, LONG* size) {
  platform::XmlNode e = Find(name, kBin);
  if (e.isNull()) return false;
  const std::optional<std::string> stored = e.getAttribute("size");
  return stored && StrVal(stored->c_str(), size, NumTypeDetect) != 0;
}

// The setting lives in the root, so one change through any key applies to the whole tree.
bool CoXmlStorage::OpGetSaveOnWrite() { return Parent() ? Parent()->OpGetSaveOnWrite() : saveOnWrite_ != 0; }

bool CoXmlStorage::OpSetSaveOnWrite(bool saveOnWrite) {
  if (Parent()) return Parent()->OpSetSaveOnWrite(saveOnWrite);
  saveOnWrite_ = saveOnWrite ? 1 : 0;
  return true;
}

// A call on any key saves the whole document, from the root. The modified mark is cleared only
// after the file was written, so a failed save leaves it set.
bool CoXmlStorage::OpSave() {
  if (Parent()) return Parent()->OpSave();
  if (doc_.IsEmpty() || ReadOnlyFile(path_)) return false;
  try {
    doc_.Save(path_.c_str());
  } catch (const MSXML::CDOMException&) {
    return false;
  }
  OpSetModified(false);
  return true;
}

HRESULT CoXmlStorage::OpStgRename(const OLECHAR* oldName, const OLECHAR* newName) {
  if (!oldName || !newName) return STG_E_INVALIDNAME;
  return NodeRenameElement(platform::Bstr(oldName).Get(), platform::Bstr(newName).Get());
}

// An element's tag is fixed, so renaming creates a new element, moves or copies the content and
// removes the old one; the renamed item therefore ends up last among its siblings. A new name that
// is already in use, by whatever kind, is refused.
bool CoXmlStorage::OpRename(const std::string& oldName, const std::string& newName) {
  platform::XmlNode old = Find(oldName, nullptr);
  if (old.isNull() || !Find(newName, nullptr).isNull()) return false;
  const std::optional<std::string> type = old.getAttribute("type");
  platform::XmlNode renamed = Create(newName, type ? type->c_str() : nullptr);
  // Appending a node takes it away from its old parent, so the loop below ends when the old
  // element is empty.
  if (type && (*type == kKey || *type == kInnerXml)) {
    // A key takes its keys and entries along, an inner-XML entry its node.
    while (!old.firstChild().isNull()) renamed.appendChild(old.firstChild());
  } else {
    renamed.setText(old.text());
    if (type && *type == kBin) {
      const std::optional<std::string> size = old.getAttribute("size");
      if (size) renamed.setAttribute("size", *size);
    }
  }
  element_.removeChild(old);
  return SaveIfOn();
}

// Works on a deep copy, so the source keeps its content. The copied children are added after the
// existing ones and replace none of them.
bool CoXmlStorage::OpCopyFrom(DIZEBStorage* source) {
  platform::ComPtr<IZEBStorageXmlHelper> helper;
  if (FAILED(source->QueryInterface(IID_PPV_ARGS(&helper)))) return false;
  platform::XmlNode clone;
  if (helper->CloneNode(&clone) != S_OK) return false;
  while (!clone.firstChild().isNull()) element_.appendChild(clone.firstChild());
  return SaveIfOn();
}

bool CoXmlStorage::OpWriteInnerXML(const std::string& name, const std::string& xml) {
  // The text is parsed and checked first: a text that is refused leaves the old value alone.
  platform::XmlDocument fragment;
  if (!fragment.loadXML(xml)) return false;
  // The fragment's XML declaration belongs to no element: the first node after it is kept.
  platform::XmlNode first = fragment.firstChild();
  while (!first.isNull() && first.nodeType() == platform::NODE_PROCESSING_INSTRUCTION && first.nodeName() == "xml") {
    first = first.nextSibling();
  }
  // A text with nothing after its declaration is refused.
  if (first.isNull()) return false;
  const platform::XmlDocument document = Document();
  const std::string unwritable = document.unwritable(first);
  if (!unwritable.empty()) {
    platform::ReportError(E_INVALIDARG, "KRV.XmlStorage",
                          "The XML text cannot be stored: " + unwritable + " cannot be written in " +
                              document.saveEncoding() + ".");
    return false;
  }
  // The old element is looked up without a kind, so the new value also takes the place of a string
  // or a number of that name.
  platform::XmlNode old = Find(name, nullptr);
  if (!old.isNull()) element_.removeChild(old);
  // Only the first node is stored, which is the one node that OpReadInnerXML gives back.
  Create(name, kInnerXml).appendChild(first);
  return SaveIfOn();
}

bool CoXmlStorage::OpReadInnerXML(const std::string& name, std::string* xml) {
  platform::XmlNode e = Find(name, kInnerXml);
  if (e.isNull() || e.firstChild().isNull()) return false;
  *xml = e.firstChild().xml();
  return !xml->empty();
}

HRESULT CoXmlStorage::Stream(const OLECHAR* name, bool create, IStream** stream) {
  if (!stream) return STG_E_INVALIDPOINTER;
  *stream = nullptr;
  if (!name || !*name) return STG_E_INVALIDNAME;
  const std::string entry = platform::BstrToUtf8(name);
  if (!create && Find(entry, nullptr).isNull()) return STG_E_FILENOTFOUND;
  // The element is in the document from here on, even if nothing is ever written to a created
  // stream.
  platform::XmlNode e = FindOrCreate(entry, kBin);
  platform::ComPtr<CoXmlStream> s;
  if (FAILED(platform::CreateInstance(&s))) return E_OUTOFMEMORY;
  // A created stream starts empty; an opened one holds the entry's bytes.
  s->Init(this, entry, e, !create);
  return s->QueryInterface(IID_PPV_ARGS(stream));
}

HRESULT CoXmlStorage::OpCreateStream(const OLECHAR* name, DWORD, IStream** stream) { return Stream(name, true, stream); }

HRESULT CoXmlStorage::OpOpenStream(const OLECHAR* name, DWORD, IStream** stream) { return Stream(name, false, stream); }

HRESULT CoXmlStorage::OpCreateStorage(const OLECHAR* name, DWORD, IStorage** storage) {
  return OpOpenStorage(name, nullptr, STGM_CREATE, nullptr, storage);
}

HRESULT CoXmlStorage::OpOpenStorage(const OLECHAR* name, IStorage*, DWORD mode, SNB, IStorage** storage) {
  if (!storage) return STG_E_INVALIDPOINTER;
  *storage = nullptr;
  if (!name || !*name) return STG_E_INVALIDNAME;
  platform::ComPtr<DIZEBStorage> key;
  const HRESULT hr = OpenKeyExt(platform::Bstr(name).Get(), (mode & STGM_CREATE) ? 1 : 0, 1, &key);
  // IStorage callers usually test with SUCCEEDED, so S_FALSE must not get through: they would go
  // on with a null storage.
  if (hr != S_OK) return FAILED(hr) ? hr : STG_E_FILENOTFOUND;
  return key->QueryInterface(IID_PPV_ARGS(storage));
}

HRESULT CoXmlStorage::OpCopyTo(DWORD, const IID*, SNB, IStorage* dest) {
  if (!dest) return E_INVALIDARG;
  platform::ComPtr<DIZEBStorage> target;
  const HRESULT hr = dest->QueryInterface(IID_PPV_ARGS(&target));
  if (FAILED(hr)) return hr;
  // The copy is pulled by the target, with this storage as its source.
  return target->Copy(static_cast<DIZEBStorage*>(this));
}

HRESULT CoXmlStorage::OpCommit(DWORD) { return Save(); }

HRESULT CoXmlStorage::OpEnumElements(IEnumSTATSTG** items) {
  if (!items) return STG_E_INVALIDPOINTER;
  *items = nullptr;
  platform::ComPtr<DIZEBStorageEnum> e;
  const HRESULT hr = CreateEnum(&e);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  return e->QueryInterface(IID_PPV_ARGS(items));
}

HRESULT CoXmlStorage::OpDestroyElement(const OLECHAR* name) {
  if (!name) return STG_E_INVALIDNAME;
  return RemoveKey(platform::Bstr(name).Get());
}

HRESULT CoXmlStorage::OpStat(STATSTG* stat, DWORD flags) {
  if (!stat) return STG_E_INVALIDPOINTER;
  *stat = STATSTG{};
  stat->type = STGTY_STORAGE;
  if (!(flags & STATFLAG_NONAME)) {
    // The name is task memory that passes to the caller, who has to free it. With STATFLAG_NONAME
    // it stays null.
    stat->pwcsName = TaskMemText(platform::Utf8ToUtf16(OpDottedName()));
    if (!stat->pwcsName) return E_OUTOFMEMORY;
  }
  return S_OK;
}

// A child only lets go of its element. The root writes pending changes if save-on-write was off
// and it is writable, and this must come before the document is released.
void CoXmlStorage::OpClose() {
  element_ = platform::XmlNode();
  if (Parent() || doc_.IsEmpty()) return;
  if (!saveOnWrite_ && !ReadOnlyFlag()) OpSave();
  doc_.Release();
}

// ---- IZEBStorageXmlHelper ----

HRESULT CoXmlStorage::CloneNode(platform::XmlNode* node) {
  if (!node) return E_POINTER;
  return Valid([&] {
    *node = element_.cloneNode(true);
    return S_OK;
  });
}

HRESULT CoXmlStorage::GetChildNodes(platform::XmlNodeList* list) {
  if (!list) return E_POINTER;
  return Valid([&] {
    *list = element_.childNodes();
    return S_OK;
  });
}

HRESULT CoXmlStorage::GetNode(platform::XmlNode* element) {
  if (!element) return E_POINTER;
  // This is the live element, not a copy as in CloneNode, so changes to it change the storage.
  return Valid([&] {
    *element = element_;
    return S_OK;
  });
}

// The new object takes over this key's read-only state, which has to be set before AttachElement
// passes it on.
HRESULT CoXmlStorage::MakeChildNode(const platform::XmlNode& element, const std::string& keyName, DIZEBStorage** node) {
  ChainLock lock(this);
  platform::ComPtr<CoXmlStorage> child;
  if (FAILED(platform::CreateInstance(&child)) || !child) return E_OUTOFMEMORY;
  child->readOnly_ = readOnly_;
  child->AttachElement(this, element, keyName);
  return child->QueryInterface(platform::IidOf<DIZEBStorage>(), reinterpret_cast<void**>(node));
}

// Adds a new key element on each call, even if one of that name exists. That makes lists of
// equally named nodes possible, which OpOpenChild with its search first does not.
HRESULT CoXmlStorage::AppendNewXMLNode(BSTR name, DIZEBStorage** node) {
  if (!node) return E_POINTER;
  if (!name || !*name) return E_INVALIDARG;
  *node = nullptr;
  const std::string key = NameOf(name);
  return Valid([&]() -> HRESULT {
    platform::XmlNode e;
    try {
      e = Create(key, kKey);
    } catch (const platform::XmlException&) {
      // A key name that cannot become an XML element gives S_FALSE and leaves node null, so
      // callers must not test with SUCCEEDED alone.
      return S_FALSE;
    }
    const HRESULT hr = MakeChildNode(e, key, node);
    if (SUCCEEDED(hr)) SaveIfOn();
    return hr;
  });
}

HRESULT CoXmlStorage::GetChildXMLStorageNodes(IZEBXMLStorageNodeList** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  return Valid([&]() -> HRESULT {
    platform::ComPtr<CoXMLStorageNodeList> l;
    if (FAILED(platform::CreateInstance(&l))) return E_FAIL;
    l->Init(this);
    return l->QueryInterface(IID_PPV_ARGS(list));
  });
}

HRESULT CoXmlStorage::HelperDestroyElement(IUnknown* child) {
  if (!child) return E_POINTER;
  platform::ComPtr<IZEBStorageXmlHelper> helper;
  platform::XmlNode element;
  if (FAILED(child->QueryInterface(IID_PPV_ARGS(&helper))) || helper->GetNode(&element) != S_OK) return E_FAIL;
  return Valid([&]() -> HRESULT {
    // Only a direct child of this key may be removed; a deeper descendant or an element from
    // elsewhere fails.
    if (element.parentNode() != element_) return E_FAIL;
    element_.removeChild(element);
    return S_OK;
  });
}

}  // namespace krvutils
