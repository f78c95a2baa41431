#include "framework/commands/ZebViewSrvInfoObj.h"

#include <algorithm>

#include "framework/base/FileSystem.h"
#include "framework/base/RegKey.h"
#include "framework/base/RegKeyMan.h"
#include "platform/core/LittleEndian.h"

namespace {

// The default text value of root\path, at most `limit` characters; false when absent or longer.
bool ReadDefaultText(HKEY root, const std::string& path, size_t limit, std::string& text) {
  Win32Ext::CRegKey key;
  if (!key.Open(root, path.c_str(), 0, 1)) return false;
  std::string buffer(limit + 1, '\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!key.QueryValue(nullptr, size, buffer.data())) return false;
  buffer.resize(size > 0 ? size - 1 : 0);
  text = buffer.c_str();
  return true;
}

}  // namespace

BOOL CZebViewSrvInfoObj::InitZebViewSrvFromRegistry(const char* name) {
  if (!ReadSrvKey(name)) return FALSE;
  if (!InitItemPath(m_strDerivedName.empty() ? nullptr : m_strDerivedName.c_str())) return FALSE;
  if (!LoadObjectRegistryItem("AuxUserType\\1", m_strUserType) ||
      !LoadObjectRegistryItem("ToolFrameItems\\ViewServer", m_strViewServer) ||
      !LoadObjectRegistryItem("ToolFrameItems\\FrameName", m_strFrameName))
    return FALSE;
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
    m_preferedFrame = servers.GetDwordValue(name, "PreferedFrame", frame) == 0 ? static_cast<LONG>(frame) : 0;
  }
  return TRUE;
}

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
  if (control) m_kind = kKindControl, applied = true;
  if (insertable && docObject) m_kind = kKindDocObject, applied = true;
  if (framework) m_kind = kKindFrameworkServer, applied = true;
  return applied;
}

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

BOOL CZebViewSrvInfoObj::GetPicturePathIndexFromRegistry(const char* subKey, std::string& path, ULONG& index) {
  std::string item;
  if (!LoadObjectRegistryItem(subKey, item)) return FALSE;
  UINT parsed = 0;
  InternalGetIconInfo(item.c_str(), path, parsed);
  index = parsed;
  return TRUE;
}
