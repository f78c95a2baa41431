/*
 * Holds the part of the storage layer that needs no backing type: text conversions, the list of
 * live child nodes, the enumerator's walk and the path conversions. Node methods find, drop and
 * flag their children through the shared children_ list. The child functions take no lock
 * themselves, so the caller has to hold the node's lock chain first.
 */
#include "components/utils/StorageBase.h"

#include <strings.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "components/utils/FilePath2.h"

namespace krvutils {

std::string NameOf(BSTR text) { return text ? platform::BstrToUtf8(text) : std::string(); }

// The caller owns the result and frees it with CoTaskMemFree; the extra unit holds the terminating
// zero.
OLECHAR* TaskMemText(std::u16string_view text) {
  auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = 0;
  return copy;
}

// "A.B.C" gives "A" and "B.C". Neither output may be the same string as name, which is read again
// after *first is written.
bool CStorageBase::SplitAtDot(const std::string& name, std::string* first, std::string* rest) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) {
    *first = name;
    rest->clear();
    return false;
  }
  *first = name.substr(0, dot);
  *rest = name.substr(dot + 1);
  return true;
}

double CStorageBase::DoubleFromText(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::string CStorageBase::DoubleToText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.20G", value);
  return buffer;
}

int CStorageBase::FlagFromText(const std::string& text) {
  // Whole texts are compared, so "yes " with a trailing space gives -1.
  static const char* const kPairs[][2] = {{"True", "False"}, {"On", "Off"}, {"Yes", "No"}, {"1", "0"}};
  for (const auto& pair : kPairs) {
    if (strcasecmp(text.c_str(), pair[0]) == 0) return 1;
    if (strcasecmp(text.c_str(), pair[1]) == 0) return 0;
  }
  return -1;
}

CStorageBase* CStorageBase::FindChild(const std::string& name) const {
  for (const auto& [key, node] : children_) {
    if (key == name) return node;
  }
  return nullptr;
}

void CStorageBase::RemoveChild(CStorageBase* child) {
  std::erase_if(children_, [&](const auto& pair) { return pair.second == child; });
}

void CStorageBase::SetReadOnlyTree(LONG flag) {
  readOnly_ = flag;
  for (const auto& pair : children_) pair.second->SetReadOnlyTree(flag);
}

HRESULT CStorageEnumBase::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  auto lock = LockObject();
  return platform::Bstr(name_).CopyTo(name);
}

HRESULT CStorageEnumBase::NextOfKind(LONG kind, BSTR* name) {
  if (!name) return E_POINTER;
  auto lock = LockObject();
  for (;;) {
    LONG isKey = 0;
    BSTR element = nullptr;
    const HRESULT hr = GetNextElement(&isKey, &element);
    // Anything but S_OK, the end of the sequence included, leaves with *name unwritten.
    if (hr != S_OK) return hr;
    if ((isKey != 0) == (kind != 0)) {
      *name = element;
      return S_OK;
    }
    // A skipped name belongs to this loop and has to be freed here.
    SysFreeString(element);
  }
}

std::string StorageFolderOf(const std::string& path) {
  // "/data/a.xml" gives "/data/", and a bare "a.xml" gives an empty text.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string StorageStoredPathOf(const std::string& path, const std::string& base) {
  CFilePath2 full('/'), folder('/'), relative('/');
  // If any step fails, the path is stored unchanged.
  if (full.Parse(path) && folder.Parse(base) && full.MakeRelative(folder, relative)) return relative.GetPath();
  return path;
}

std::string StorageFullPathOf(const std::string& stored, const std::string& base) {
  CFilePath2 relative('/'), folder('/'), full('/');
  if (relative.Parse(stored) && folder.Parse(base) && relative.MakeAbsolute(folder, full)) return full.GetPath();
  return stored;
}

}  // namespace krvutils
