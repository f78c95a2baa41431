// Reads the registration of one view server and hands the GUI description it finds (menu, tool
// tip and status-bar texts, toolbox bitmap, hotkey, categories) to the derived class through
// nine sinks. The GUI object derives from it to turn a registered view server into a menu and
// toolbar item.
//
// Where things are read: HKLM\Software\Quendra\Korvan4\4.5\View Server\<name> holds the class
// identifier (default value, else the 16-byte binary "Server"), the categories and the flags;
// its "BaseViewServer" makes it a derived view server, whose class identifier is the base's and
// whose GUI description lies under its own key. Otherwise the GUI description lies under
// HKCR\CLSID\{clsid} ("AuxUserType\1", "ToolFrameItems\...", "ToolBoxBitmap32", "DefaultIcon").
#pragma once

#include <string>

#include "platform/core/Guid.h"
#include "platform/registry/Registry.h"

// The machine-wide key of the view-server registrations (one sub key per view server); under
// HKEY_CURRENT_USER the same path holds the per-user script resources.
inline constexpr const char* kZEBViewServerKey = "Software\\Quendra\\Korvan4\\4.5\\View Server";

class CZebViewSrvInfoObj {
 public:
  CZebViewSrvInfoObj() = default;
  CZebViewSrvInfoObj(const CZebViewSrvInfoObj&) = default;
  CZebViewSrvInfoObj& operator=(const CZebViewSrvInfoObj&) = default;
  virtual ~CZebViewSrvInfoObj() = default;

  // Reads the registration of the view server name. FALSE at the first step that fails; the
  // object keeps what it read and the sinks already called keep their effect. The loaded flag is
  // set only on success.
  BOOL InitZebViewSrvFromRegistry(const char* name);

  // The view-server kinds.
  static constexpr LONG kKindControl = 1;
  static constexpr LONG kKindDocObject = 2;
  static constexpr LONG kKindFrameworkServer = 3;

 protected:
  virtual void OnMenuString(const char* text) = 0;
  virtual void OnTooltipString(const char* text) = 0;
  virtual void OnMessageString(const char* text) = 0;
  // FALSE stops the reading.
  virtual BOOL OnToolboxBitmapModule(const char* path) = 0;
  virtual void OnToolboxBitmapIndex(ULONG index) = 0;
  virtual BOOL OnHotkeyModule(const char* path) = 0;
  virtual void OnHotkeyIndex(ULONG index) = 0;
  virtual void OnMenuCat(ULONG category) = 0;
  virtual void OnToolbarCat(ULONG category) = 0;

  GUID m_clsid{};                  // the view server's (the base's when derived)
  std::string m_strUserType;       // class key default value, then "AuxUserType\1"
  std::string m_strViewServer;     // "ToolFrameItems\ViewServer"
  std::string m_strFrameName;      // "ToolFrameItems\FrameName"
  std::string m_strRegName;        // the name the view server was looked up under
  std::string m_strIconModule;     // "DefaultIcon" path
  ULONG m_iconIndex = 0xFFFFFFFF;  // "DefaultIcon" index, all bits set until read
  BOOL m_bLoaded = FALSE;
  LONG m_multiInst = 0;
  LONG m_openDirect = 0;
  LONG m_preferedFrame = 0;
  LONG m_kind = 0;
  std::string m_strDerivedName;    // the looked-up name when derived, else empty
  std::string m_strBaseName;       // "BaseViewServer", at most 30 characters
  HKEY m_itemRoot = nullptr;       // where the GUI description is read
  std::string m_strItemPath;       // its key, with a trailing backslash
  std::string m_strClsid;          // m_clsid in registry text form

 private:
  BOOL ReadSrvKey(const char* name);
  BOOL ChkViewServerRegistry();
  BOOL InitItemPath(const char* derivedName);
  // The default text value of the item path's sub key (at most 1021 characters).
  BOOL LoadObjectRegistryItem(const char* subKey, std::string& text);
  // A "path,index" item; index 0 without a comma.
  BOOL GetPicturePathIndexFromRegistry(const char* subKey, std::string& path, ULONG& index);
  // Kinds 1 and 2 carry a GUI description.
  BOOL GUIInfoFromReg() const { return m_kind == kKindControl || m_kind == kKindDocObject; }
};
