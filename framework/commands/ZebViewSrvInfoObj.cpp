/*
 * Turns the registry entries of a view server into object state and sink calls, and separately
 * lists the view servers offered for a component. InitZebViewSrvFromRegistry drives the first
 * part: ReadSrvKey settles the name, class identifier and kind, InitItemPath derives from them the
 * key that holds the item texts, and the load helpers read below that key. Each stage uses members
 * filled by the one before, so the order is fixed. ReadComponentViewServers needs no object: it
 * walks the sub keys of a component and lets CheckViewSrvEntry decide which of them enter the
 * caller's list.
 */
#include "framework/commands/ZebViewSrvInfoObj.h"

#include <algorithm>
#include <cstring>

#include "framework/base/profile/RegKey.h"
#include "framework/base/profile/RegKeyMan.h"
#include "framework/base/system/FileSystem.h"
#include "framework/commands/BasicOleTarCmdObjContainerImpl.h"
#include "platform/com/Runtime.h"
#include "platform/core/LittleEndian.h"
#include "platform/core/Text.h"

namespace {

// The default text value of root\path, at most `limit` characters; false when absent or longer.
bool ReadDefaultText(HKEY root, const std::string& path, size_t limit, std::string& text) {
  Win32Ext::CRegKey key;
  if (!key.Open(root, path.c_str(), 0, 1)) return false;
  // The extra byte is for the terminator: a limit of 126 gives a buffer of 127 bytes.
  std::string buffer(limit + 1, '\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!key.QueryValue(nullptr, size, buffer.data())) return false;
  // The reported size includes the terminator, which is dropped here; the test keeps a size of 0
  // from wrapping round. Assigning through c_str then cuts the text at the first embedded null.
  buffer.resize(size > 0 ? size - 1 : 0);
  text = buffer.c_str();
  return true;
}

}  // namespace

BOOL CZebViewSrvInfoObj::InitZebViewSrvFromRegistry(const char* name) {
  if (!ReadSrvKey(name)) return FALSE;
  if (!InitItemPath(m_strDerivedName.empty() ? nullptr : m_strDerivedName.c_str())) return FALSE;
  // These three items are required for each kind. The first overwrites the user type that
  // ChkViewServerRegistry took from the class key.
  if (!LoadObjectRegistryItem("AuxUserType\\1", m_strUserType) ||
      !LoadObjectRegistryItem("ToolFrameItems\\ViewServer", m_strViewServer) ||
      !LoadObjectRegistryItem("ToolFrameItems\\FrameName", m_strFrameName))
    return FALSE;
  // A kind 3 server is complete at this point and no sink is called for it, since ReadSrvKey skips
  // the category sinks by the same test.
  if (!GUIInfoFromReg()) {
    m_bLoaded = TRUE;
    return TRUE;
  }
  std::string text;
  if (!LoadObjectRegistryItem("ToolFrameItems\\MenuString", text)) return FALSE;
  OnMenuString(text.c_str());
  if (!LoadObjectRegistryItem("ToolFrameItems\\ToolTipString", text)) return FALSE;
  OnTooltipString(text.c_str());
  if (!LoadObjectRegistryItem("ToolFrameItems\\MessageString", text)) return FALSE;
  OnMessageString(text.c_str());
  std::string path;
  ULONG index = 0;
  if (!GetPicturePathIndexFromRegistry("ToolBoxBitmap32", path, index) || !OnToolboxBitmapModule(path.c_str()))
    return FALSE;
  OnToolboxBitmapIndex(index);
  if (!GetPicturePathIndexFromRegistry("ToolFrameItems\\ActivateHotkey", path, index) || !OnHotkeyModule(path.c_str()))
    return FALSE;
  OnHotkeyIndex(index);
  // The icon is optional: a missing item clears only the module path and leaves m_iconIndex as it
  // was, so test the path before using the index.
  if (!GetPicturePathIndexFromRegistry("DefaultIcon", m_strIconModule, m_iconIndex)) m_strIconModule.clear();
  m_bLoaded = TRUE;
  return TRUE;
}

BOOL CZebViewSrvInfoObj::ReadSrvKey(const char* name) {
  if (name == nullptr) return FALSE;
  CRegKeyMan servers;
  if (servers.OpenKey(HKEY_LOCAL_MACHINE, kZEBViewServerKey, 0) != 0) return FALSE;
  std::string lookup = name;
  char base[31] = {};
  // For a derived server only the class identifier comes from the base. The lookup name switches
  // to the base, while the categories and flags further down are still read under the name passed
  // in.
  if (servers.GetSzValue(name, "BaseViewServer", base, sizeof base) == 0) {
    m_strDerivedName = name;
    m_strBaseName = base;
    lookup = base;
  }
  GUID clsid{};
  if (servers.GetCLSIDValue(lookup.c_str(), nullptr, &clsid) != 0) {
    Win32Ext::CRegKey key;
    BYTE bytes[16] = {};
    DWORD size = sizeof bytes;
    if (!key.Open(servers.GetKey(), lookup.c_str(), 0, 1) || !key.QueryValue("Server", size, bytes) ||
        size != sizeof bytes)
      return FALSE;
    // The identifier's memory layout: three little-endian words, then eight bytes.
    clsid.Data1 = platform::GetLE<uint32_t>(bytes);
    clsid.Data2 = platform::GetLE<uint16_t>(bytes + 4);
    clsid.Data3 = platform::GetLE<uint16_t>(bytes + 6);
    std::copy(bytes + 8, bytes + 16, clsid.Data4);
  }
  // The text form must be set before the check, which builds its class key from it; m_clsid and
  // m_strRegName are set only once the check has passed.
  m_strClsid = platform::GuidToString(clsid);
  if (!ChkViewServerRegistry()) return FALSE;
  m_clsid = clsid;
  m_strRegName = name;
  if (GUIInfoFromReg()) {
    ULONG menuCat = 0, toolbarCat = 0, multiInst = 0, openDirect = 0, frame = 0;
    if (servers.GetDwordValue(name, "MenuCat", menuCat) != 0) return FALSE;
    OnMenuCat(menuCat);
    if (servers.GetDwordValue(name, "ToolbarCat", toolbarCat) != 0) return FALSE;
    OnToolbarCat(toolbarCat);
    if (servers.GetDwordValue(name, "MultiInst", multiInst) != 0) return FALSE;
    m_multiInst = static_cast<LONG>(multiInst);
    if (servers.GetDwordValue(name, "OpenDirect", openDirect) != 0) return FALSE;
    m_openDirect = static_cast<LONG>(openDirect);
    // Unlike the four values before it, this one may be missing and then counts as 0.
    m_preferedFrame = servers.GetDwordValue(name, "PreferedFrame", frame) == 0 ? static_cast<LONG>(frame) : 0;
  }
  return TRUE;
}

// Derives m_kind from the sub keys present under the class key. A class without InprocServer32, or
// with none of the kind markers, is rejected and m_kind stays unchanged.
BOOL CZebViewSrvInfoObj::ChkViewServerRegistry() {
  const std::string classKey = "CLSID\\" + m_strClsid;
  if (!ReadDefaultText(HKEY_CLASSES_ROOT, classKey, 126, m_strUserType)) return FALSE;
  Win32Ext::CRegKey key;
  if (!key.Open(HKEY_CLASSES_ROOT, classKey.c_str(), 0, 1)) return FALSE;
  bool insertable = false, control = false, docObject = false, inproc = false, framework = false;
  char sub[256];
  key.BeginKeyEnum();
  while (key.GetNextKey(sub, sizeof sub)) {
    const std::string s = sub;
    insertable |= s == "Insertable";
    control |= s == "Control";
    docObject |= s == "DocObject";
    inproc |= s == "InprocServer32";
    framework |= s == "ZEBViewServer";
  }
  if (!inproc) return FALSE;
  bool applied = false;
  // The tests run from weakest to strongest and the last match wins: a class with both Control and
  // ZEBViewServer becomes kind 3. Insertable counts only together with DocObject.
  if (control) m_kind = kKindControl, applied = true;
  if (insertable && docObject) m_kind = kKindDocObject, applied = true;
  if (framework) m_kind = kKindFrameworkServer, applied = true;
  return applied;
}

// The trailing backslash lets LoadObjectRegistryItem append a sub key directly. For a derived
// server named Foo the path ends in "View Server\Foo\"; otherwise it is "CLSID\{...}\" under the
// classes root.
BOOL CZebViewSrvInfoObj::InitItemPath(const char* derivedName) {
  if (m_strClsid.empty()) return FALSE;
  if (derivedName != nullptr) {
    m_itemRoot = HKEY_LOCAL_MACHINE;
    m_strItemPath = std::string(kZEBViewServerKey) + "\\" + derivedName + "\\";
  } else {
    m_itemRoot = HKEY_CLASSES_ROOT;
    m_strItemPath = "CLSID\\" + m_strClsid + "\\";
  }
  return TRUE;
}

BOOL CZebViewSrvInfoObj::LoadObjectRegistryItem(const char* subKey, std::string& text) {
  if (m_strItemPath.empty()) return FALSE;
  return ReadDefaultText(m_itemRoot, m_strItemPath + subKey, 1021, text);
}

// When the item is missing, path and index keep the caller's values.
BOOL CZebViewSrvInfoObj::GetPicturePathIndexFromRegistry(const char* subKey, std::string& path, ULONG& index) {
  std::string item;
  if (!LoadObjectRegistryItem(subKey, item)) return FALSE;
  UINT parsed = 0;
  InternalGetIconInfo(item.c_str(), path, parsed);
  index = parsed;
  return TRUE;
}

// ---------------------------------------------------------------- the view servers of a component

namespace {

// A DWORD value of an open key; FALSE when it is missing or no DWORD.
BOOL ReadViewSrvDword(HKEY key, const char* name, DWORD& value) {
  DWORD type = 0;
  DWORD size = sizeof value;
  return RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
}

// The default value of a key below base (at most 127 characters); empty when there is none.
std::string ReadViewSrvDefault(HKEY base, const std::string& subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(base, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
  char text[128] = {};
  DWORD type = 0;
  // One byte of the zero-filled buffer is held back, so the text stays terminated even if the
  // stored string has no terminator.
  DWORD size = sizeof text - 1;
  std::string value;
  if (RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) == ERROR_SUCCESS &&
      type == REG_SZ)
    value.assign(text, strnlen(text, sizeof text - 1));
  RegCloseKey(key);
  return value;
}

BOOL ParseViewSrvClsid(const std::string& text, GUID& clsid) {
  return SUCCEEDED(CLSIDFromString(platform::Utf8ToUtf16(text).c_str(), &clsid));
}

// One offered view server: its own key must name the same CLSID.
void CheckViewSrvEntry(const std::string& name, const std::string& clsidText, CFindStringArray& list,
                       LONG& highestCategory) {
  GUID offered{};
  if (!ParseViewSrvClsid(clsidText, offered)) return;
  HKEY base = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kZEBViewServerKey, 0, KEY_READ, &base) != ERROR_SUCCESS) return;
  GUID registered{};
  HKEY key = nullptr;
  // The two registrations must agree: the component's sub key names a CLSID, and the server's own
  // key must hold the same one as its default value. Otherwise the entry is dropped silently.
  if (ParseViewSrvClsid(ReadViewSrvDefault(base, name), registered) && registered == offered &&
      RegOpenKeyEx(base, name.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD category = 0;
    DWORD value = 0;
    if (ReadViewSrvDword(key, "ViewCat", category)) {
      // A category of -1 (stored as 0xFFFFFFFF) is left out of the maximum but does not keep the
      // server off the list. Categories 2, -1 and 5 give 5.
      if (static_cast<LONG>(category) != -1) highestCategory = std::max(highestCategory, static_cast<LONG>(category));
      // MultiInst only has to exist, its value is not used; the number stored with the name is
      // MultipleUse, or 0 without it.
      if (ReadViewSrvDword(key, "MultiInst", value)) {
        DWORD multiple = 0;
        if (!ReadViewSrvDword(key, "MultipleUse", multiple)) multiple = 0;
        list.AddString(name.c_str(), static_cast<int>(multiple));
      }
    } else if (ReadViewSrvDword(key, "NetViewServer", value) && value == 1) {
      list.AddString(name.c_str(), 1);
    }
    RegCloseKey(key);
  }
  RegCloseKey(base);
}

}  // namespace

namespace zebcmd {

BOOL ReadComponentViewServers(const GUID& clsid, CFindStringArray& list, LONG& highestCategory) {
  OLECHAR wide[64] = {};
  if (StringFromGUID2(clsid, wide, 64) <= 0) return FALSE;
  const std::string clsidText = platform::Utf16ToUtf8(wide);
  HKEY component = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, (std::string(kZEBViewServerKey) + "\\" + clsidText).c_str(), 0, KEY_READ,
                   &component) != ERROR_SUCCESS)
    return FALSE;
  // The outputs are reset only after the component key has opened, so a FALSE return leaves both
  // as the caller had them. TRUE can still come with an empty list.
  highestCategory = 0;
  list = CFindStringArray();
  for (DWORD index = 0;; ++index) {
    char subKey[128] = {};
    DWORD length = sizeof subKey - 1;
    if (RegEnumKeyEx(component, index, subKey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // The sub key's name is the offered CLSID and its default value is the view server's name.
    const std::string name = ReadViewSrvDefault(component, subKey);
    if (!name.empty()) CheckViewSrvEntry(name, subKey, list, highestCategory);
  }
  RegCloseKey(component);
  return TRUE;
}

}  // namespace zebcmd
