/*
 * Gives callers cursor access to the children of an XML storage element and byte-stream access to
 * one binary entry. The enumerator and the node list both copy the child handles into a vector and
 * step an index through it, so elements added later stay unseen until a reset. The enumerator
 * reports names, types and sizes, while the list has the storage node build a new node object per
 * child. The stream works on decoded bytes in memory and re-encodes them into its element on each
 * write. Init has to come before the other calls.
 */
#include "components/utils/XmlStorageEnum.h"

#include <algorithm>
#include <cstring>

#include "framework/base/system/Base64.h"
#include "framework/base/system/NumberParsing.h"

namespace krvutils {

namespace {

// Collects children of every node kind, comments and text included, so positions in the vector are
// not element counts. A null element gives an empty vector.
std::vector<platform::XmlNode> ChildrenOf(const platform::XmlNode& element) {
  std::vector<platform::XmlNode> children;
  if (element.isNull()) return children;
  for (platform::XmlNode c = element.firstChild(); !c.isNull(); c = c.nextSibling()) children.push_back(c);
  return children;
}

bool IsKeyElement(const platform::XmlNode& e) {
  const std::optional<std::string> type = e.getAttribute("type");
  return type && *type == "key";
}

}  // namespace

// ---- CoXmlStorageEnum ----

void CoXmlStorageEnum::Init(const platform::XmlNode& element, const std::string& keyName) {
  element_ = element;
  name_ = keyName;
  children_ = ChildrenOf(element_);
  position_ = 0;
}

HRESULT CoXmlStorageEnum::Reset() {
  auto lock = LockObject();
  return platform::Guarded("KRV.StorageHandler", [&] {
    children_ = ChildrenOf(element_);
    position_ = 0;
    return S_OK;
  });
}

// Relies on GetNextElementInfo accepting null for the size and type name; only the key flag and
// the name are mandatory there.
HRESULT CoXmlStorageEnum::GetNextElement(LONG* isKey, BSTR* name) {
  return GetNextElementInfo(isKey, nullptr, nullptr, name);
}

HRESULT CoXmlStorageEnum::GetNextElementInfo(LONG* isKey, LONG* size, BSTR* typeName, BSTR* name) {
  if (!isKey || !name) return E_POINTER;
  auto lock = LockObject();
  try {
    // Nodes other than elements (comments put into a file by hand) are passed over.
    while (position_ < children_.size() && children_[position_].nodeType() != platform::NODE_ELEMENT) ++position_;
    if (position_ >= children_.size()) return S_FALSE;
    // The position moves on before anything is read, so a failure further down does not make the
    // next call return the same child again.
    const platform::XmlNode& e = children_[position_++];
    const std::optional<std::string> type = e.getAttribute("type");
    // The "name" attribute wins over the tag because the tag may be altered: an entry called "my
    // key" has the tag my_key, and only the attribute still holds the blank.
    const std::optional<std::string> named = e.getAttribute("name");
    *isKey = type && *type == "key" ? 1 : 0;
    if (typeName) *typeName = type ? platform::Bstr(*type).Detach() : nullptr;
    if (size) {
      // A missing or unparsable "size" attribute is reported as 0, not as an error.
      const std::optional<std::string> stored = e.getAttribute("size");
      LONG n = 0;
      *size = stored && StrVal(stored->c_str(), &n, NumTypeDetect) ? n : 0;
    }
    return platform::Bstr(named ? *named : e.nodeName()).CopyTo(name);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoXmlStorageEnum::Next(ULONG count, STATSTG* items, ULONG* fetched) {
  if (count != 1) return E_INVALIDARG;
  if (!items) return E_POINTER;
  LONG isKey = 0, size = 0;
  BSTR name = nullptr;
  HRESULT hr = GetNextElementInfo(&isKey, &size, nullptr, &name);
  if (hr == S_OK) {
    *items = STATSTG{};
    // STATSTG names belong to the caller, who frees them with CoTaskMemFree, so the BSTR is copied
    // into task memory and released here.
    items->pwcsName = TaskMemText(std::u16string_view(name, SysStringLen(name)));
    if (items->pwcsName) {
      items->type = isKey ? STGTY_STORAGE : STGTY_STREAM;
      items->cbSize.QuadPart = static_cast<DWORD>(size);
    } else {
      hr = E_FAIL;
    }
    SysFreeString(name);
  }
  if (fetched) *fetched = hr == S_OK ? 1 : 0;
  return hr;
}

// ---- CoXMLStorageNodeList ----

void CoXMLStorageNodeList::Init(CoXmlStorage* node) {
  node_ = node;
  keyName_ = node->KeyName();
  element_ = node->Element();
  children_ = ChildrenOf(element_);
  position_ = 0;
}

HRESULT CoXMLStorageNodeList::MakeNode(size_t index, DIZEBStorage** node) {
  if (index >= children_.size()) return E_INVALIDARG;
  const platform::XmlNode& child = children_[index];
  // S_FALSE with a null node means that this child is a comment or text, not that the list has
  // ended; the end is E_INVALIDARG from the check above.
  if (child.nodeType() != platform::NODE_ELEMENT) return S_FALSE;
  // The tag is the new node's key name; its "name" attribute is not consulted.
  return node_->MakeChildNode(child, child.nodeName(), node);
}

HRESULT CoXMLStorageNodeList::item(LONG index, DIZEBStorage** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  auto lock = LockObject();
  if (index < 0) return E_INVALIDARG;
  return platform::Guarded("KRV.StorageHandler", [&] { return MakeNode(static_cast<size_t>(index), node); });
}

HRESULT CoXMLStorageNodeList::length(LONG* count) {
  if (!count) return E_POINTER;
  auto lock = LockObject();
  *count = static_cast<LONG>(children_.size());
  return S_OK;
}

HRESULT CoXMLStorageNodeList::nextNode(DIZEBStorage** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  auto lock = LockObject();
  // Advances even when MakeNode yields no node, so a caller can step past a comment by calling
  // again.
  const size_t index = position_++;
  return platform::Guarded("KRV.StorageHandler", [&] { return MakeNode(index, node); });
}

HRESULT CoXMLStorageNodeList::reset() {
  auto lock = LockObject();
  return platform::Guarded("KRV.StorageHandler", [&] {
    children_ = ChildrenOf(element_);
    position_ = 0;
    return S_OK;
  });
}

// The tag filter is compared with the element's tag, not its "name" attribute. A zero keyFlag
// selects only non-key elements, including those without a "type", so one pass never mixes keys
// and entries.
bool CoXMLStorageNodeList::Passes(const platform::XmlNode& child, const std::string* tag, LONG keyFlag) {
  if (child.nodeType() != platform::NODE_ELEMENT) return false;
  if (tag && child.nodeName() != *tag) return false;
  return IsKeyElement(child) == (keyFlag != 0);
}

HRESULT CoXMLStorageNodeList::GetMemberCount(BSTR tagFilter, LONG keyFlag, LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  auto lock = LockObject();
  return platform::Guarded("KRV.StorageHandler", [&] {
    if (children_.empty()) return S_OK;
    // Counting also rewinds the cursor shared with nextNode and GetNextMember, so a count in the
    // middle of a walk restarts that walk.
    position_ = 0;
    const std::string tag = NameOf(tagFilter);
    for (const platform::XmlNode& child : children_) {
      if (Passes(child, tagFilter ? &tag : nullptr, keyFlag)) ++*count;
    }
    return S_OK;
  });
}

HRESULT CoXMLStorageNodeList::GetNextMember(BSTR tagFilter, LONG keyFlag, DIZEBStorage** node) {
  if (!node) return E_POINTER;
  auto lock = LockObject();
  if (position_ >= children_.size()) return ZEB_NO_MORE_ITEMS;
  *node = nullptr;
  return platform::Guarded("KRV.StorageHandler", [&] {
    // A null filter is passed on as a null pointer and matches any tag.
    const std::string tag = NameOf(tagFilter);
    while (position_ < children_.size()) {
      const size_t index = position_++;
      if (Passes(children_[index], tagFilter ? &tag : nullptr, keyFlag)) return MakeNode(index, node);
    }
    return E_INVALIDARG;
  });
}

// ---- CoXmlStream ----

void CoXmlStream::Init(CoXmlStorage* node, const std::string& name, const platform::XmlNode& element, bool load) {
  node_ = node;
  name_ = name;
  element_ = element;
  position_ = 0;
  bytes_.clear();
  if (load) {
    const std::string text = element_.text();
    // The buffer is sized before decoding and then cut to the n bytes the decoder reports, so
    // bytes_ holds content only. Without load the element keeps its old text until the first
    // Write.
    bytes_.resize(Base64DecodedSize(text));
    size_t n = 0;
    Base64Decode(text, reinterpret_cast<BYTE*>(bytes_.data()), bytes_.size(), &n);
    bytes_.resize(n);
  }
}

HRESULT CoXmlStream::Read(void* buffer, ULONG size, ULONG* read) {
  if (!buffer && size) return STG_E_INVALIDPOINTER;
  auto lock = LockObject();
  // Reading at or past the end returns S_OK with a count of 0. With 10 bytes and the position at
  // 8, a request for 4 yields 2.
  const size_t n = position_ < bytes_.size() ? std::min<size_t>(size, bytes_.size() - position_) : 0;
  if (n) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  if (read) *read = static_cast<ULONG>(n);
  return S_OK;
}

HRESULT CoXmlStream::Write(const void* data, ULONG size, ULONG* written) {
  if (!data && size) return STG_E_INVALIDPOINTER;
  auto lock = LockObject();
  if (!node_) return E_FAIL;
  try {
    // A write beyond the end fills the gap with zeros: with 4 bytes held and the position at 6,
    // writing 2 bytes grows the content to 8, and bytes 4 and 5 are zero.
    if (position_ + size > bytes_.size()) bytes_.resize(position_ + size, '\0');
    if (size) std::memcpy(bytes_.data() + position_, data, size);
    position_ += size;
    // The element holds the whole content, under the storage's lock chain.
    ChainLock chain(node_.Get());
    element_.setText(Base64Encode(reinterpret_cast<const BYTE*>(bytes_.data()), bytes_.size()));
    // "size" is the decoded byte count, not the text length: 5 bytes become 8 Base64 characters
    // but are stored as 5. The enumerator reports this attribute.
    element_.setAttribute("size", std::to_string(bytes_.size()));
  } catch (...) {
    return E_FAIL;
  }
  if (written) *written = size;
  return S_OK;
}

HRESULT CoXmlStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  auto lock = LockObject();
  LONGLONG base = 0;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
    case STREAM_SEEK_END: base = static_cast<LONGLONG>(bytes_.size()); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  // The offset is signed, so -3 from the end of 10 bytes gives 7. A target past the end is
  // accepted and leaves the content alone until a Write; a rejected one leaves the position
  // unchanged.
  const LONGLONG target = base + move.QuadPart;
  // The content of a "bin" entry is counted in 32 bits.
  if (target < 0 || target > 0x7FFFFFFF) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<size_t>(target);
  if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(target);
  return S_OK;
}

HRESULT CoXmlStream::Stat(STATSTG* stat, DWORD flags) {
  if (!stat) return E_INVALIDARG;
  auto lock = LockObject();
  if (!node_) return E_FAIL;
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;
  if (!(flags & STATFLAG_NONAME)) {
    stat->pwcsName = TaskMemText(platform::Utf8ToUtf16(name_));
    if (!stat->pwcsName) return E_OUTOFMEMORY;
  }
  LONG size = 0;
  // The size is asked of the storage node by entry name, not taken from bytes_, and the result of
  // that lookup becomes the result of Stat.
  const HRESULT hr = node_->GetBinarySize(platform::Bstr(name_).Get(), &size);
  stat->cbSize.QuadPart = static_cast<DWORD>(size);
  return hr;
}

}  // namespace krvutils
