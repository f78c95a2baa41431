/*
 * Keeps a storage tree in one INI file through the private-profile functions, each node being a
 * section. The root is bound to the file by OpenRoot, and children get their section name from the
 * parent in OpOpenChild. Entries pass through Value and Put as text, while multi-line texts get a
 * section of their own through CScript. A missing entry and one with an empty value look the same
 * to Value. OpSave passes up to the root, which compares the file's count of failed writes with
 * the count taken at opening.
 */
#include "components/utils/IniStorage.h"

#include <strings.h>
#include <unistd.h>

#include "components/utils/Script.h"
#include "framework/base/system/NumberParsing.h"
#include "platform/core/Text.h"
#include "platform/profile/PrivateProfile.h"

namespace krvutils {

namespace {

// Names of sections (section null) or of a section's keys, read with a buffer that grows until
// the whole list fits.
std::vector<std::string> ListNames(const char* section, const std::string& path) {
  for (DWORD size = 4096;; size *= 4) {
    std::string buffer(size, '\0');
    const DWORD n = GetPrivateProfileString(section, nullptr, "", buffer.data(), size, path.c_str());
    // A list that does not fit is cut and reported as size - 2, so 4094 for the first buffer means
    // trying again with 16384. Growth ends at 64 MB, where the list is taken as it is.
    if (n + 2 >= size && size < (1u << 26)) continue;
    std::vector<std::string> names;
    // The names follow one another, each with its own zero, and an empty name ends the list. For
    // "a\0bc\0\0" the positions are 0, 2 and 5.
    for (size_t pos = 0; pos < n && buffer[pos];) {
      names.emplace_back(buffer.c_str() + pos);
      pos += names.back().size() + 1;
    }
    return names;
  }
}

// Compares without regard to case, as the profile functions do for section and key names.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const auto& n : names) {
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

bool CoIniStorage::OpenRoot(const std::string& path, bool create, bool readOnly) {
  readOnly_ = openedReadOnly_ = readOnly ? 1 : 0;
  path_ = path;
  section_.clear();
  // The starting point for OpSave: only failures counted after this moment make a save fail.
  failuresAtOpen_ = platform::ProfileWriteFailures(path.c_str());
  // With create set, a missing file is accepted without being made here; the first write produces
  // it.
  if (!create && access(path.c_str(), F_OK) != 0) return false;
  return true;
}

void CoIniStorage::Detach() {
  // The parent reference stays until release: another thread may be inside this node's lock
  // chain. Without a section and path the node answers as invalid.
  section_.clear();
  path_.clear();
  detached_ = true;
}

bool CoIniStorage::OpValid() { return !detached_ && !OpFilePath().empty(); }

// Succeeds without looking into the file, so true does not mean that the section exists.
bool CoIniStorage::OpOpenChild(CoIniStorage* parent, const std::string& name, bool, LONG readOnly) {
  section_ = parent->ChildSection(name);
  AttachToParent(parent, name, readOnly);
  return true;
}

// The size includes the terminating zero, so at most size - 1 characters come back and a longer
// value is cut.
std::string CoIniStorage::Value(const std::string& name, size_t size) {
  std::string buffer(size, '\0');
  const DWORD n = GetPrivateProfileString(EntrySection().c_str(), name.c_str(), "", buffer.data(),
                                          static_cast<DWORD>(size), OpFilePath().c_str());
  buffer.resize(n);
  return buffer;
}

bool CoIniStorage::Put(const std::string& name, const std::string& value) {
  return WritePrivateProfileString(EntrySection().c_str(), name.c_str(), value.c_str(), OpFilePath().c_str()) != 0;
}

bool CoIniStorage::SectionExists(const std::string& section) {
  return Contains(ListNames(nullptr, OpFilePath()), section);
}

bool CoIniStorage::OpRemoveKey(const std::string& name) {
  const std::string section = ChildSection(name);
  // Checked first so that removing a key that is not there answers false.
  if (!SectionExists(section)) return false;
  // A null key name deletes the whole section.
  return WritePrivateProfileString(section.c_str(), nullptr, nullptr, OpFilePath().c_str()) != 0;
}

// Two bytes hold one character and the zero, which is enough to tell an empty value from a filled
// one.
bool CoIniStorage::OpExistEntry(const std::string& name) { return !detached_ && !Value(name, 2).empty(); }

bool CoIniStorage::OpRemoveEntry(const std::string& name) {
  // Looks in the list of names and not at the value, so an entry with an empty value can be
  // removed although OpExistEntry denies it.
  if (!Contains(ListNames(EntrySection().c_str(), OpFilePath()), name)) return false;
  return WritePrivateProfileString(EntrySection().c_str(), name.c_str(), nullptr, OpFilePath().c_str()) != 0;
}

bool CoIniStorage::OpWriteLong(const std::string& name, LONG value, bool hex, LONG) {
  // The cast gives negative numbers their 32-bit pattern in hex: -1 becomes 0xFFFFFFFF, while the
  // decimal form is "-1".
  return Put(name, hex ? platform::Format("0x%X", static_cast<unsigned>(value)) : std::to_string(value));
}

bool CoIniStorage::OpReadLong(const std::string& name, LONG* value) {
  const std::string text = Value(name, 30);
  return !text.empty() && StrVal(text.c_str(), value, NumTypeDetect) != 0;
}

bool CoIniStorage::OpWriteInt64(const std::string& name, LONGLONG value, bool hex, LONG) {
  return Put(name, hex ? platform::Format("0x%llX", static_cast<unsigned long long>(value)) : std::to_string(value));
}

bool CoIniStorage::OpReadInt64(const std::string& name, LONGLONG* value) {
  const std::string text = Value(name, 48);
  // Parsed into a local first, so the caller's value stays unchanged when the text is missing or
  // is not a number.
  int64_t v = 0;
  if (text.empty() || StrVal64(text.c_str(), &v, NumTypeDetect) == 0) return false;
  *value = v;
  return true;
}

bool CoIniStorage::OpWriteDouble(const std::string& name, double value) { return Put(name, DoubleToText(value)); }

bool CoIniStorage::OpReadDouble(const std::string& name, double* value) {
  const std::string text = Value(name, 30);
  if (text.empty()) return false;
  *value = DoubleFromText(text);
  return true;
}

bool CoIniStorage::OpWriteString(const std::string& name, const std::string& value) { return Put(name, value); }

bool CoIniStorage::OpReadString(const std::string& name, std::string* value) {
  *value = Value(name, 260);
  return !value->empty();
}

bool CoIniStorage::OpReadStringExt(const std::string& name, LONG maxLength, std::string* value) {
  *value = Value(name, static_cast<size_t>(maxLength) + 1);
  return !value->empty();
}

bool CoIniStorage::OpWriteFlag(const std::string& name, bool flag) { return Put(name, flag ? "1" : "0"); }

bool CoIniStorage::OpReadFlag(const std::string& name, LONG* flag) {
  const int f = FlagFromText(Value(name, 30));
  // A negative result means that the text is no flag, and the caller's value is then kept.
  if (f < 0) return false;
  *flag = f;
  return true;
}

bool CoIniStorage::OpWriteText(const std::string& name, const std::string& text) {
  CScript script;
  script.SetText(text);
  // A line that reads back as a section header would cut the text short and start a section
  // of its own.
  for (const auto& line : script.Lines()) {
    // Leading blanks are skipped, so "  [x]" is refused but "a [x]" is accepted. The check covers
    // all lines before anything is written.
    const size_t first = line.find_first_not_of(" \t\f\v");
    if (first != std::string::npos && line[first] == '[') return false;
  }
  return script.WriteSection(OpFilePath(), ChildSection(name));
}

bool CoIniStorage::OpReadText(const std::string& name, std::string* text) {
  CScript script;
  if (!script.ReadSection(OpFilePath(), ChildSection(name)) || script.Lines().empty()) return false;
  *text = script.GetText();
  return true;
}

bool CoIniStorage::OpRename(const std::string& oldName, const std::string& newName) {
  const std::string value = Value(oldName, 260);
  // The new entry is written before the old one is deleted, so a failed write leaves the old entry
  // in place.
  if (value.empty() || !Put(newName, value)) return false;
  return WritePrivateProfileString(EntrySection().c_str(), oldName.c_str(), nullptr, OpFilePath().c_str()) != 0;
}

HRESULT CoIniStorage::OpCreateEnum(DIZEBStorageEnum** enumerator) {
  platform::ComPtr<CoIniStorageEnum> e;
  HRESULT hr = platform::CreateInstance(&e);
  if (FAILED(hr)) return hr;
  // The root lists the entries of [Main], where its entries are read and written.
  e->Init(section_, ListNames(EntrySection().c_str(), OpFilePath()));
  // QueryInterface takes the caller's reference; the local pointer drops its own on return.
  return e->QueryInterface(platform::IidOf<DIZEBStorageEnum>(), reinterpret_cast<void**>(enumerator));
}

bool CoIniStorage::OpIsFileWritable() { return access(OpFilePath().c_str(), W_OK) == 0; }

// Each node on the way up clears its modified flag, and the root gives the answer. If the count
// was 2 at opening and a write fails, 3 no longer matches, and saving answers false until the root
// is opened again.
bool CoIniStorage::OpSave() {
  OpSetModified(false);
  if (parent_) return parent_->OpSave();
  return platform::ProfileWriteFailures(OpFilePath().c_str()) == failuresAtOpen_;
}

HRESULT CoIniStorageEnum::Reset() {
  auto lock = LockObject();
  position_ = 0;
  return S_OK;
}

// The enumerator hands out entries only, so keys are not supported here and CanEnumKeys answers 0.
HRESULT CoIniStorageEnum::GetNextKey(BSTR* name) { return name ? E_NOTIMPL : E_POINTER; }

HRESULT CoIniStorageEnum::CanEnumKeys(LONG* can) {
  if (!can) return E_POINTER;
  *can = 0;
  return S_FALSE;
}

HRESULT CoIniStorageEnum::GetNextElement(LONG* isKey, BSTR* name) {
  if (!isKey || !name) return E_POINTER;
  auto lock = LockObject();
  if (position_ >= entries_.size()) return S_FALSE;
  if (FAILED(platform::Bstr(entries_[position_]).CopyTo(name))) return S_FALSE;
  *isKey = 0;
  // Advances only after the name was copied, so a failed copy does not skip the entry.
  ++position_;
  return S_OK;
}

}  // namespace krvutils
