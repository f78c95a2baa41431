// The framework's well-known configuration entries: one static table of sections, keys, value
// types, defaults and write protections, and CZebConfigDirector, a small value object that
// selects one row by number or by section and key and answers the row's texts, flags and typed
// default. Components bind a configuration entry through a director instead of spelling its
// section and key themselves.
#pragma once

#include <string>

#include "platform/com/Variant.h"
#include "platform/core/Types.h"

// The numbers of the well-known entries (section and key in the name).
enum tagZEBConfigEntryId : int32_t {
  ZEBCFG_NONE = 0,
  ZEBCFG_SYSTEM_SERVICE = 1,
  ZEBCFG_SYSTEM_INT_LEVEL_CHK = 7,
  ZEBCFG_SYSTEM_DEFAULT_HW_BREAKPOINT = 8,
  ZEBCFG_SYSTEM_ENABLE_TARGET_FILE_SYSTEM = 9,
  ZEBCFG_SYSTEM_HOMEPATH_TARGET_FILE_SYSTEM = 10,
  ZEBCFG_SYSTEM_START_AFTER_CONNECT = 11,
  ZEBCFG_SYSTEM_REPORT_LEVEL = 12,
  ZEBCFG_SYSTEM_BREAK_TRACE = 13,
  ZEBCFG_SYSTEM_IGNOREPROGRAMFROMWSP = 14,
  ZEBCFG_SYSTEM_WAIT_TRACE = 15,
  ZEBCFG_SYSTEM_PROGRAMN_SERVICE_MODE = 17,
  ZEBCFG_SYSTEM_LOG_TIMESTAMPS = 18,
  ZEBCFG_SYSTEM_EXISTING_CODE = 19,
  ZEBCFG_SYSTEM_DONTSTOPP_PROGRAM = 20,
  ZEBCFG_DBGFRAMEWORK_FRAMEWORK_COLOR = 21,
  ZEBCFG_HISTORY_ADDBRPDLG = 50,
  ZEBCFG_SYSTEM_SAVE_WSP_ALWAYS = 100,
  ZEBCFG_SYSTEM_ZEBINI_WRITE_PROTECTION = 101,
  ZEBCFG_SYSTEM_USEXMLWSP = 102,
  ZEBCFG_SYSTEM_SAVE_COMMANDVIEWTO_WSP = 103,
  ZEBCFG_SYSTEM_DEBUGGER_CHANGE_FLAGS = 104,
  ZEBCFG_SYSTEM_TARGETCFG_WRITE_PROTECTION = 105,
  ZEBCFG_WSPFRAMEWORK_FRAMEWORK_COLOR = 106,
  ZEBCFG_WSPFRAMEWORK_FRAMEWORK_DISABLETABCOLORS = 107,
  ZEBCFG_WSPFRAMEWORK_DISABLE_ACTIVE_DEBUGGER_CHANGE = 108,
  ZEBCFG_SYSTEM_AUTORELOAD = 200,
  ZEBCFG_SYSTEM_MULTIPROGRAM = 201,
  ZEBCFG_SYSTEM_DATABASE_DIRECTORY = 202,
  ZEBCFG_SYSTEM_DATABASE_SPECIAL = 203,
  ZEBCFG_SYSTEM_AUTOLOADELF = 204,
  ZEBCFG_SYSTEM_MIXEDMODE = 205,
  ZEBCFG_SYSTEM_SINGLEPROGRAMWINDOW = 206,
  ZEBCFG_SYSTEM_VARED = 207,
  ZEBCFG_SYSTEM_CHECKTARGETFILETIME = 208,
  ZEBCFG_SYSTEM_SOURCEFILELIMIT = 209,
  ZEBCFG_SYSTEM_SOURCEFILELIMITMODE = 210,
  ZEBCFG_SYSTEM_NOSRCFILEDLG = 211,
  ZEBCFG_SYSTEM_MULTICOREDIALOGFILE1DEFAULTS = 212,
  ZEBCFG_SYSTEM_SINGLECORERELOCATION = 213,
  ZEBCFG_MONITOR_CRC_CHECK = 2,
  ZEBCFG_MONITOR_VIRTUAL_SECTION_UPDATE = 3,
  ZEBCFG_MONITOR_VIRTUAL_SECTION_IGNORE_BRPS = 4,
  ZEBCFG_MONITOR_PROGRAMN_CRC_CHECK = 16,
  ZEBCFG_IP_TRACE_TRACE_POLLPERIOD = 5,
  ZEBCFG_IP_TRACE_TRACE_MINREFRESHPERIOD = 6,
  ZEBCFG_COMPILER_MAIN_FUNC = 250,
  ZEBCFG_COMPILER_START_PROC = 251,
  ZEBCFG_COMPILER_SOURCE_FILES_ROOT = 252,
  ZEBCFG_COMPILER_SOURCEPATH1 = 253,
  ZEBCFG_COMPILER_SOURCEPATH1_REPLACEMENT = 254,
  ZEBCFG_COMPILER_SOURCEPATH2 = 255,
  ZEBCFG_COMPILER_SOURCEPATH2_REPLACEMENT = 256,
  ZEBCFG_LOADER_LOADER_REGKEY_INI = 280,
  ZEBCFG_LOADER_LOADER_REGKEY_WSP = 281,
  ZEBCFG_REGISTERDOC_HOLDEDPERIOD = 400,
  ZEBCFG_REGISTERDOC_RUNNINGPERIOD = 401,
  ZEBCFG_ZEBMEMWIN_HOLDEDPERIOD = 440,
  ZEBCFG_ZEBMEMWIN_RUNNINGPERIOD = 441,
  ZEBCFG_ZEBGRAPHWIN_HOLDEDPERIOD = 420,
  ZEBCFG_ZEBGRAPHWIN_RUNNINGPERIOD = 421,
  ZEBCFG_ZEBGRAPHWIN_AUTOMODEENABLE = 422,
  ZEBCFG_ZEBGRAPHWIN_AUTOMODE = 423,
  ZEBCFG_ZEBGRAPHWIN_FLOATINGWINDOWSIZE = 424,
  ZEBCFG_ZEBGRAPHWIN_MAXWINDOWSIZE = 425,
  ZEBCFG_ZEBGRAPHWIN_MINREFRESHPERIOD = 426,
  ZEBCFG_ZEBGRAPHWIN_MINZOOMRECTWIDTH = 427,
  ZEBCFG_ZEBTRACEGRAPHWIN_AUTOMODEENABLE = 470,
  ZEBCFG_ZEBTRACEGRAPHWIN_AUTOMODE = 471,
  ZEBCFG_ZEBTRACEGRAPHWIN_FLOATINGWINDOWSIZE = 472,
  ZEBCFG_ZEBTRACEGRAPHWIN_MAXWINDOWSIZE = 473,
  ZEBCFG_ZEBPROGRAMVIEW_HOLDEDPERIOD = 460,
  ZEBCFG_ZEBPROGRAMVIEW_RUNNINGPERIOD = 461,};

// One row of the table.
struct tagZEBConfigEntry {
  tagZEBConfigEntryId id;
  const char* section;
  const char* key;            // may hold one "%d", filled by GetKey(int)
  const char* type;           // a type name of CZebCfgProfBaseWrapper::GetDefType
  const char* defaultValue;   // null: none
  int server;                 // a value of the debug server's own profile
  int protectWorkspace;       // never written to the workspace
  int protectIni;             // never written to the ini file
  int protectTargetCfg;       // never written to the target configuration
};

class CZebConfigDirector {
 public:
  // Selects the row of id (id 0: none).
  CZebConfigDirector(tagZEBConfigEntryId id = ZEBCFG_NONE);
  // Selects the first row with this section and key (compared without regard to case).
  CZebConfigDirector(const char* section, const char* key);
  CZebConfigDirector(const char16_t* section, const char16_t* key);

  // Id 0 and an id no row has leave the selection as it was.
  void SetConfigEntry(tagZEBConfigEntryId id);
  // No matching row leaves the selection as it was.
  void SetConfigEntry(const char* section, const char* key);
  void SetConfigEntry(const char16_t* section, const char16_t* key);

  int IsValid() const { return m_nIndex != -1; }
  tagZEBConfigEntryId GetConfigEntryId() const { return m_id; }
  // The row's texts; null when no row is selected.
  const char* GetSection() const;
  const char* GetKey() const;
  // The key with its "%d" replaced by n (a key without one is returned as it is). The text lives
  // in the director until its next formatting call.
  const char* GetKey(int n);
  // The key with its one conversion replaced by the text.
  const char* GetKey(const char* text);
  // The row's default as a value of the row's type; 0 (and an empty value) without a row or
  // with a type the vocabulary does not know. isPath tells a path entry.
  int GetDefaultValue(platform::Variant& value, int& isPath) const;
  int IsDebugServerValue() const;
  int ProtectWriteToWsp() const;
  int ProtectWriteToIni() const;
  int ProtectWriteToCfg() const;

  // The table, ended by a row of zeros.
  static const tagZEBConfigEntry m_configEntries[];

 protected:
  static const char* SectionFromIndex(int index) { return m_configEntries[index].section; }
  static const char* KeyFromIndex(int index) { return m_configEntries[index].key; }

 private:
  const tagZEBConfigEntry* Row() const { return m_nIndex == -1 ? nullptr : &m_configEntries[m_nIndex]; }
  const char* FormatKey(const std::string& replacement);

  tagZEBConfigEntryId m_id = ZEBCFG_NONE;
  std::string m_strText;  // the last formatted key
  int m_nIndex = -1;
};
