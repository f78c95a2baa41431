/*
 * Serves storage reads from a data file that the root node loads whole into memory. Each read
 * looks the name up among the children of the node's own key and lets the view decode the entry,
 * so a missing name and a wrong value type both come back as false. Child nodes copy the root's
 * view, which is a bare pointer and size, and differ from it in the key position. The enumerator
 * walks the same child table by index.
 */
#include "components/utils/DatStorage.h"

#include <fstream>

#include "components/utils/SectionListObject.h"

namespace krvutils {

bool CoDatStorage::OpenRoot(const std::string& path) {
  path_ = path;
  name_.clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 0) return false;
  file.seekg(0);
  try {
    bytes_.resize(static_cast<size_t>(size));
  } catch (const std::exception&) {  // too large to hold
    return false;
  }
  // A file that shrinks while it is read gives a short read: no storage.
  if (!file.read(reinterpret_cast<char*>(bytes_.data()), size)) return false;
  // The view points into bytes_, so the vector must not be resized or reassigned while this node
  // or a child still reads through it.
  view_.Attach(bytes_.data(), bytes_.size());
  hasKey_ = view_.RootKey(&key_);
  return hasKey_;
}

void CoDatStorage::Detach() {
  hasKey_ = false;
  view_.Attach(nullptr, 0);
  bytes_.clear();
  // clear alone would keep the capacity; this asks for the memory of the file to be given back. On
  // a child node bytes_ is empty anyway.
  bytes_.shrink_to_fit();
  path_.clear();
  name_.clear();
}

bool CoDatStorage::OpOpenChild(CoDatStorage* parent, const std::string& name, bool create, LONG readOnly) {
  // Keys of a data file are never created.
  if (create || !parent || name.empty()) return false;
  DatEntry entry;
  // Only direct children are searched. key_ is set by SubKey on success alone, so an entry that
  // isn't a key leaves this node without one.
  if (!parent->Find(name, &entry) || !parent->view_.SubKey(entry, &key_)) return false;
  view_ = parent->view_;
  hasKey_ = true;
  // The caller's spelling is kept, which may differ in case from the name in the file.
  name_ = name;
  AttachToParent(parent, name, readOnly);
  return true;
}

bool CoDatStorage::OpExistEntry(const std::string& name) {
  DatEntry entry;
  return Find(name, &entry);
}

bool CoDatStorage::OpReadLong(const std::string& name, LONG* value) {
  DatEntry entry;
  return Find(name, &entry) && view_.ReadLong(entry, value);
}

bool CoDatStorage::OpReadInt64(const std::string& name, LONGLONG* value) {
  DatEntry entry;
  return Find(name, &entry) && view_.ReadInt64(entry, value);
}

bool CoDatStorage::OpReadDouble(const std::string& name, double* value) {
  DatEntry entry;
  return Find(name, &entry) && view_.ReadDouble(entry, value);
}

bool CoDatStorage::OpReadString(const std::string& name, std::string* value) {
  DatEntry entry;
  return Find(name, &entry) && view_.ReadString(entry, value);
}

bool CoDatStorage::OpReadBinary(const std::string& name, LONG size, BYTE* buffer, LONG* count) {
  DatEntry entry;
  DWORD copied = 0;
  // A buffer smaller than the value still succeeds, with *count giving the bytes copied;
  // OpGetBinarySize tells the full size.
  if (!Find(name, &entry) || !view_.ReadBinary(entry, static_cast<DWORD>(size), buffer, &copied)) return false;
  *count = static_cast<LONG>(copied);
  return true;
}

bool CoDatStorage::OpGetBinarySize(const std::string& name, LONG* size) {
  DatEntry entry;
  DWORD n = 0;
  if (!Find(name, &entry) || !view_.BinarySize(entry, &n)) return false;
  *size = static_cast<LONG>(n);
  return true;
}

bool CoDatStorage::OpReadSectionList(const std::string& name, DIZEBSectionList** list) {
  DatEntry entry;
  platform::ComPtr<CoSectionList> sections;
  // The type is tested before the list object is created, so none is made for another kind of
  // value.
  if (!Find(name, &entry) || entry.type != DatSectionList || FAILED(CreateSectionList(&sections))) return false;
  // A damaged record, an overlap or a wrong CRC gives no list at all.
  if (!view_.ReadSections(entry, sections.Get())) return false;
  return SUCCEEDED(sections->QueryInterface(IID_PPV_ARGS(list)));
}

HRESULT CoDatStorage::OpCreateEnum(DIZEBStorageEnum** enumerator) {
  platform::ComPtr<CoDatStorageEnum> e;
  if (FAILED(platform::CreateInstance(&e))) return E_OUTOFMEMORY;
  // Init stores a counted reference, so the node stays alive as long as its enumerator.
  e->Init(this);
  return e->QueryInterface(platform::IidOf<DIZEBStorageEnum>(), reinterpret_cast<void**>(enumerator));
}

HRESULT CoDatStorageEnum::Reset() {
  auto lock = LockObject();
  position_ = 0;
  return S_OK;
}

// For a key with 3 sound children, three calls give S_OK and the fourth S_FALSE. The outputs are
// written only with S_OK, after the string was allocated, and the caller then owns that string.
HRESULT CoDatStorageEnum::GetNextElement(LONG* isKey, BSTR* name) {
  if (!isKey || !name) return E_POINTER;
  auto lock = LockObject();
  if (!node_) return E_FAIL;
  // The position moves on also past the end and past a damaged child, which ends the walk.
  const size_t index = position_++;
  DatEntry entry;
  // OpValid is asked on every call because the node may have been detached since the walk began.
  if (!node_->OpValid() || !node_->View().EntryAt(node_->KeyRecord(), index, &entry)) return S_FALSE;
  BSTR text = nullptr;
  if (FAILED(platform::Bstr(std::string(entry.name)).CopyTo(&text))) return E_OUTOFMEMORY;
  *isKey = entry.type == DatKey ? 1 : 0;
  *name = text;
  return S_OK;
}

}  // namespace krvutils
