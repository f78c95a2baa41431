// The command handlers of the handler test library (CmdHandlerTestModule.so), created by ProgID,
// and its menu-items container with three GUI controls (a two-part text in toolbar 4, a control
// that cannot be loaded in toolbar 5, a one-part text in toolbar 6).
#pragma once

#include "platform/com/Com.h"

KRV_DEFINE_GUID(CMDGROUP_CmdTest, "5B0D7A2E-3C41-4F8B-9E26-D1A7C3E40B58");
KRV_DEFINE_GUID(CLSID_CmdTestHandlers, "C2E64F18-7A93-4D05-B1E8-26F0A9D35C71");
KRV_DEFINE_GUID(CLSID_CmdTestNullGroup, "8F3A61D4-2B7C-4E90-A5D3-97C0E1B24F66");
KRV_DEFINE_GUID(CLSID_CmdTestEmptyMap, "E4B91C07-6D28-43FA-8C15-0A7E3F9D2B84");
KRV_DEFINE_GUID(CLSID_CmdTestContainer, "19C4E8B2-5F7A-4D36-A0B9-E3F2D61C7A95");
inline constexpr const char* kCmdTestContainer = "KRV.CmdTestContainer.4.5";
inline constexpr const char* kCmdTestHandlers = "KRV.CmdTestHandlers.4.5";
inline constexpr const char* kCmdTestNullGroup = "KRV.CmdTestNullGroup.4.5";
inline constexpr const char* kCmdTestEmptyMap = "KRV.CmdTestEmptyMap.4.5";

// Commands of the test handler.
enum CmdTestCommands : ULONG {
  kCmdDuplicate = 10,     // two entries: the first declines when the argument is "decline"
  kCmdConnected = 11,     // needs the connection; its check state and text come from kCmdConfigure
  kCmdEntryForm = 12,     // the handler form with the entry
  kCmdScriptHtml = 13,    // a script resource "101,HTML" for view server CmdTestView
  kCmdPhaseOne = 14,      // inserted in phase 1
  kCmdPhaseTwo = 15,      // inserted in phase 2
  kCmdMarkerScript = 16,  // marker, but a script view server: the two-list form
  kCmdScriptData = 17,    // a script resource "102,10"
  kCmdResource = 20,      // the resource stream command
  kCmdConfigure = 30,     // [long check, text]
  kCmdRecentFiles = 40,   // the recently-used file command
};
