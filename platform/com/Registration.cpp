// Writing and removing the registry keys of a component library's classes.
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Module.h"
#include "platform/com/Runtime.h"
#include "platform/core/Text.h"
#include "platform/registry/Registry.h"

namespace platform {

// Finds classes in a component library's table, creates their objects, and writes or deletes the
// keys under HKEY_CLASSES_ROOT through which they are found by CLSID or ProgID. RegisterClasses
// has WriteClass write each entry and undoes the whole table through UnregisterClasses at the
// first failure. Both directions skip entries not marked registered. An entry's updateRegistry
// hook runs after its keys are written and before they are deleted, so it finds them in place
// either way.
const ClassEntry* FindClass(ClassTable table, REFCLSID clsid) {
  for (const auto& e : table)
    if (e.clsid == clsid) return &e;
  return nullptr;
}

// Either form of the ProgID matches, without regard to case, and the first entry in table order
// wins. Entries may leave one or both names null.
const ClassEntry* FindClass(ClassTable table, std::string_view progId) {
  for (const auto& e : table)
    if ((e.progId && EqualsNoCase(e.progId, progId)) ||
        (e.versionIndependentProgId && EqualsNoCase(e.versionIndependentProgId, progId)))
      return &e;
  return nullptr;
}

HRESULT CreateFromTable(ClassTable table, REFCLSID clsid, IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const ClassEntry* e = FindClass(table, clsid);
  // An entry may exist without a create function; callers cannot tell that from an unknown CLSID.
  if (!e || !e->create) return CLASS_E_CLASSNOTAVAILABLE;
  return e->create(outer, iid, object);
}

namespace {

// Writes a key under HKCR and, when value is given, one of its text values.
LONG WriteKey(const std::string& path, const char* name, const char* value) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                           &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // A null value leaves just the key, which is enough for marker keys such as Programmable. A null
  // name addresses the key's default value.
  if (value)
    rc = RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(key);
  return rc;
}

std::string ReadDefault(const std::string& path) {
  std::string text;
  ReadClassesRootText(path, &text);
  return text;
}

std::string ReplaceModule(std::string text, const std::string& modulePath) {
  const std::string token = "%MODULE%";
  // The search resumes behind the inserted path, so a path that itself contains the token cannot
  // loop. With "/lib/a.so", "%MODULE%,1" becomes "/lib/a.so,1" and the search goes on at 9.
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + modulePath.size()))
    text.replace(at, token.size(), modulePath);
  return text;
}

// Removes a ProgID key only when it names this class.
void RemoveProgId(const char* progId, const std::string& clsidText) {
  if (!progId || !*progId) return;
  // Another library may have taken the ProgID over since; its key must survive. A missing CLSID
  // sub-key reads as empty text, which does not match either.
  if (EqualsNoCase(ReadDefault(std::string(progId) + "\\CLSID"), clsidText)) RegDeleteTree(HKEY_CLASSES_ROOT, progId);
}

void RemoveClass(const ClassEntry& e, const std::string& modulePath) {
  const std::string clsidText = GuidToString(e.clsid);
  if (e.updateRegistry) e.updateRegistry(e, modulePath, false);
  RemoveProgId(e.progId, clsidText);
  RemoveProgId(e.versionIndependentProgId, clsidText);
  RegDeleteTree(HKEY_CLASSES_ROOT, ("CLSID\\" + clsidText).c_str());
}

// The CLSID key is shared with other libraries' classes, so it goes only when it holds neither
// sub-keys nor values.
void RemoveEmptyClsidKey() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD subKeys = 0, values = 0;
  const LONG rc = RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (rc == ERROR_SUCCESS && subKeys == 0 && values == 0) RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID");
}

LONG WriteClass(const ClassEntry& e, const std::string& modulePath) {
  const std::string clsidText = GuidToString(e.clsid);
  const std::string classKey = "CLSID\\" + clsidText;
  LONG rc = ERROR_SUCCESS;
  // After the first failure the remaining calls do nothing, so rc keeps that first error and the
  // sequence below needs no checks. Keys already written stay until RegisterClasses rolls back.
  auto write = [&](const std::string& path, const char* name, const char* value) {
    if (rc == ERROR_SUCCESS) rc = WriteKey(path, name, value);
  };
  if (e.progId && *e.progId) {
    write(e.progId, nullptr, e.description);
    write(std::string(e.progId) + "\\CLSID", nullptr, clsidText.c_str());
  }
  if (e.versionIndependentProgId && *e.versionIndependentProgId) {
    write(e.versionIndependentProgId, nullptr, e.description);
    write(std::string(e.versionIndependentProgId) + "\\CLSID", nullptr, clsidText.c_str());
    // ClsidFromProgId follows CurVer when a ProgID has no readable CLSID sub-key.
    if (e.progId && *e.progId) write(std::string(e.versionIndependentProgId) + "\\CurVer", nullptr, e.progId);
  }
  write(classKey, nullptr, e.description);
  if (e.progId && *e.progId) write(classKey + "\\ProgID", nullptr, e.progId);
  if (e.versionIndependentProgId && *e.versionIndependentProgId)
    write(classKey + "\\VersionIndependentProgID", nullptr, e.versionIndependentProgId);
  if (e.programmable) write(classKey + "\\Programmable", nullptr, nullptr);
  // CoGetClassObject reads this default value as the path of the library to load.
  write(classKey + "\\InprocServer32", nullptr, modulePath.c_str());
  if (e.threadingModel && *e.threadingModel) write(classKey + "\\InprocServer32", "ThreadingModel", e.threadingModel);
  if (e.typeLib) write(classKey + "\\TypeLib", nullptr, GuidToString(*e.typeLib).c_str());
  for (const auto& x : e.extraKeys) {
    // The replaced text needs a local of its own because write takes a bare pointer into it.
    const std::string value = x.value ? ReplaceModule(x.value, modulePath) : std::string();
    write(classKey + "\\" + x.subKey, x.valueName, x.value ? value.c_str() : nullptr);
  }
  return rc;
}

}  // namespace

HRESULT RegisterClasses(ClassTable table, const std::string& modulePath) {
  if (modulePath.empty()) return ReportError(SELFREG_E_CLASS, "registration", "The library's path is not known");
  for (const auto& e : table) {
    if (!e.registered) continue;
    LONG rc = WriteClass(e, modulePath);
    HRESULT hr = rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
    if (SUCCEEDED(hr) && e.updateRegistry) hr = e.updateRegistry(e, modulePath, true);
    if (FAILED(hr)) {
      // The rollback also covers entries the loop has not reached, so keys from an earlier
      // registration of this table go too.
      UnregisterClasses(table, modulePath);
      return ReportError(SELFREG_E_CLASS, "registration",
                         Format("Cannot register class %s (%s): error 0x%08lX",
                                GuidToString(e.clsid).c_str(), e.progId ? e.progId : "", static_cast<uint32_t>(hr)));
    }
  }
  return S_OK;
}

// Results of the deletions are not looked at, so removing classes that were never written still
// gives S_OK.
HRESULT UnregisterClasses(ClassTable table, const std::string& modulePath) {
  for (const auto& e : table)
    if (e.registered) RemoveClass(e, modulePath);
  RemoveEmptyClsidKey();
  return S_OK;
}

}  // namespace platform
