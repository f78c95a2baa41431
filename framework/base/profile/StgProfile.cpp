/*
 * Keeps profile settings in the storage node held by m_node. A read, a write or an entry removal
 * first has Section pick the node to work on: m_node itself, or a child key opened into a wrapper
 * that lives just for that call. Writes ask for the child to be created, while reads and removals
 * open an existing one. A constructor or Open has to attach a node beforehand, otherwise Section
 * gives null and the call answers 0.
 */
#include "framework/base/profile/StgProfile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/base/system/StringHelpers.h"

namespace Profile {

// Open is virtual, but a call from a constructor stays in this class, so an override in a derived
// class is not reached.
CStgProfile::CStgProfile(IStorage* node) { Open(node); }

CStgProfile::CStgProfile(const char* name, int create, IUnknown* parent) {
  CZEBStorageWrapper parentNode;
  if (parentNode.Create(parent) && name) parentNode.OpenKey(name, create, m_node);
}

CStgProfile::CStgProfile(const char* name, int create, IStorage* parent) { Open(name, create, parent); }

int CStgProfile::Open(IUnknown* node) {
  if (!node) return 0;
  return m_node.Create(node) ? 1 : 0;
}

int CStgProfile::Open(const char* name, int create, IStorage* parent) {
  // Released before the arguments are checked, so a failed call leaves the profile without a node,
  // unlike Open(IUnknown*), which keeps the current one when given null.
  m_node.Destroy();
  CZEBStorageWrapper parentNode;
  if (!name || !parentNode.Create(parent)) return 0;
  return parentNode.OpenKey(name, create, m_node) ? 1 : 0;
}

// The cast selects the IUnknown overload; without it the call would pick this same overload and
// recurse without end.
int CStgProfile::Open(IStorage* node) { return Open(static_cast<IUnknown*>(node)); }

void CStgProfile::Close() { m_node.Destroy(); }

void CStgProfile::Commit() {
  if (m_node.IsValid()) m_node.Save();
}

IStorage* CStgProfile::Detach() {
  Win32Ext::CStorage view;
  // The view has to be taken while the node is still attached; view.Detach() then gives up the
  // reference instead of releasing it with the local.
  m_node.AttachTo(view);
  m_node.Destroy();
  return view.Detach();
}

// The result may point at holder, so the caller's holder must outlive its use.
CZEBStorageWrapper* CStgProfile::Section(const char* section, bool create, CZEBStorageWrapper& holder) {
  if (!m_node.IsValid()) return nullptr;
  if (IsStrEmpty(section)) return &m_node;
  return m_node.OpenKey(section, create ? 1 : 0, holder) ? &holder : nullptr;
}

// The writes answer what the node answered: a node that refused the value (a read-only one)
// gives 0, so that a failed write is never reported as done.

int CStgProfile::_WriteLong(const char* section, const char* key, LONG value, tagNumType) {
  CZEBStorageWrapper holder;
  CZEBStorageWrapper* node = key ? Section(section, true, holder) : nullptr;
  return node && node->WriteLong(key, static_cast<ULONG>(value), 0, 0) ? 1 : 0;
}

int CStgProfile::_ReadLong(const char* section, const char* key, LONG defaultValue, LONG* value) {
  CZEBStorageWrapper holder;
  CZEBStorageWrapper* node = key ? Section(section, false, holder) : nullptr;
  // When the section cannot be opened, value is left untouched and the answer is 0; a value
  // missing from an open section answers 1 with the default.
  if (!node) return 0;
  const ULONG v = node->ReadLong(key, static_cast<ULONG>(defaultValue));
  if (value) *value = static_cast<LONG>(v);
  return 1;
}

int CStgProfile::_WriteLongLong(const char* section, const char* key, LONGLONG value, tagNumType) {
  CZEBStorageWrapper holder;
  CZEBStorageWrapper* node = key ? Section(section, true, holder) : nullptr;
  return node && node->WriteInt64(key, static_cast<ULONGLONG>(value), 0, 0) ? 1 : 0;
}

int CStgProfile::_ReadLongLong(const char* section, const char* key, LONGLONG defaultValue, LONGLONG* value) {
  CZEBStorageWrapper holder;
  CZEBStorageWrapper* node = key ? Section(section, false, holder) : nullptr;
  if (!node) return 0;
  const ULONGLONG v = node->ReadInt64(key, static_cast<ULONGLONG>(defaultValue));
  if (value) *value = static_cast<LONGLONG>(v);
  return 1;
}

int CStgProfile::_WriteString(const char* section, const char* key, const char* text) {
  CZEBStorageWrapper holder;
  CZEBStorageWrapper* node = key ? Section(section, true, holder) : nullptr;
  return node && node->WriteString(key, text ? text : "") ? 1 : 0;
}

int CStgProfile::_ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                             ULONG size) {
  // A size of 0 would make size - 1 below wrap round to a huge count.
  if (!buffer || size == 0) return 0;
  CZEBStorageWrapper holder;
  CZEBStorageWrapper* node = key ? Section(section, false, holder) : nullptr;
  if (!node) return 0;
  const std::string fallback = defaultValue ? defaultValue : "";
  std::string text;
  node->ReadString(key, text, fallback.c_str());
  // With default "auto", a stored "auto" answers 0 and a stored "off" answers 1; the buffer gets
  // the text either way.
  const bool stored = text != fallback;
  const std::string& result = stored ? text : fallback;
  const size_t n = std::min<size_t>(result.size(), size - 1);
  std::memcpy(buffer, result.data(), n);
  buffer[n] = '\0';
  return stored ? 1 : 0;
}

int CStgProfile::_WriteBin(const char* section, const char* key, BYTE* data, ULONG size) {
  CZEBStorageWrapper holder;
  CZEBStorageWrapper* node = key ? Section(section, true, holder) : nullptr;
  return node && node->WriteBinary(key, size, data) ? 1 : 0;
}

int CStgProfile::_ReadBin(const char* section, const char* key, BYTE* buffer, ULONG size, ULONG* read) {
  CZEBStorageWrapper holder;
  CZEBStorageWrapper* node = key ? Section(section, false, holder) : nullptr;
  if (!node) return 0;
  const ULONG count = node->ReadBinary(key, size, buffer);
  if (read) *read = count;
  return 1;
}

int CStgProfile::RemoveKey(const char* section) {
  if (!m_node.IsValid() || IsStrEmpty(section)) return 0;
  try {
    return m_node.RemoveKey(section) ? 1 : 0;
  } catch (const CZEBException&) {
    return 0;
  }
}

int CStgProfile::RemoveEntry(const char* section, const char* key) {
  if (!key) return 0;
  // Section is called inside the try because opening the child key can raise as well.
  try {
    CZEBStorageWrapper holder;
    CZEBStorageWrapper* node = Section(section, false, holder);
    return node && node->RemoveEntry(key) ? 1 : 0;
  } catch (const CZEBException&) {
    return 0;
  }
}

}  // namespace Profile
