/*
 * Looks up rows of one constant table of configuration entries and answers what the selected row
 * holds. A constructor or SetConfigEntry searches the table from the top and stores the row's
 * index together with its id; the getters then read through Row(), which gives null while nothing
 * is selected. A search that fails reports nothing and changes nothing, so IsValid has to be asked
 * before the texts are used. Only FormatKey keeps text in the object itself; the other texts point
 * into the table.
 */
#include "framework/base/config/ZebConfigDirector.h"

#include "framework/base/config/ZebCfgProfBaseWrapper.h"
#include "platform/core/Text.h"

// The rows are not sorted by id, so both searches run from the top and stop at the ZEBCFG_NONE
// row, which must stay last. Each row above it needs a section and a key, because the search by
// text compares both. The four closing numbers are server, protectWorkspace, protectIni and
// protectTargetCfg: MIXEDMODE with 1, 0, 1, 1 is a debug server value that may go to the workspace
// but not to the ini file or the target configuration. Defaults are texts, turned into typed
// values by GetDefaultValue.
const tagZEBConfigEntry CZebConfigDirector::m_configEntries[] = {
    {ZEBCFG_SYSTEM_SERVICE, "System", "SERVICE", "BOOL", nullptr, 1, 0, 0, 0},
    {ZEBCFG_SYSTEM_INT_LEVEL_CHK, "System", "INT_LEVEL_CHK", "BOOL", "ON", 1, 0, 0, 0},
    {ZEBCFG_SYSTEM_DEFAULT_HW_BREAKPOINT, "System", "DEFAULT_HW_BREAKPOINT", "BOOL", "FALSE", 1, 0, 0, 0},
    {ZEBCFG_SYSTEM_ENABLE_TARGET_FILE_SYSTEM, "System", "ENABLE_TARGET_FILE_SYSTEM", "BOOL", "TRUE", 1, 0, 0, 0},
    {ZEBCFG_SYSTEM_HOMEPATH_TARGET_FILE_SYSTEM, "System", "HOMEPATH_TARGET_FILE_SYSTEM", "PATH", nullptr, 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_START_AFTER_CONNECT, "System", "START_AFTER_CONNECT", "BOOL", "TRUE", 1, 0, 0, 0},
    {ZEBCFG_SYSTEM_REPORT_LEVEL, "System", "REPORT_LEVEL", "INT", "10", 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_BREAK_TRACE, "System", "BREAK_TRACE", "BOOL", nullptr, 1, 0, 0, 0},
    {ZEBCFG_SYSTEM_IGNOREPROGRAMFROMWSP, "System", "IgnoreProgramFromWsp", "BOOL", "FALSE", 1, 0, 0, 0},
    {ZEBCFG_SYSTEM_WAIT_TRACE, "System", "WAIT_TRACE", "BOOL", nullptr, 1, 0, 0, 0},
    {ZEBCFG_SYSTEM_PROGRAMN_SERVICE_MODE, "System", "PROGRAM%d_SERVICE_MODE", "INT", "0", 1, 0, 0, 0},
    {ZEBCFG_SYSTEM_LOG_TIMESTAMPS, "System", "LOG_TIMESTAMPS", "BOOL", nullptr, 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_EXISTING_CODE, "System", "EXISTING_CODE", "BOOL", nullptr, 1, 0, 0, 0},
    {ZEBCFG_SYSTEM_DONTSTOPP_PROGRAM, "System", "DONTSTOPP_PROGRAM", "BOOL", nullptr, 1, 0, 0, 0},
    {ZEBCFG_DBGFRAMEWORK_FRAMEWORK_COLOR, "DbgFramework", "FRAMEWORK_COLOR", "DWORD", "0xFFFFFF", 1, 0, 0, 0},
    {ZEBCFG_HISTORY_ADDBRPDLG, "History", "ADDBRPDLG", "BSTR", nullptr, 1, 0, 1, 1},
    {ZEBCFG_SYSTEM_SAVE_WSP_ALWAYS, "System", "SAVE_WSP_ALWAYS", "BOOL", "FALSE", 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_ZEBINI_WRITE_PROTECTION, "System", "ZEBINI_WRITE_PROTECTION", "BOOL", "TRUE", 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_USEXMLWSP, "System", "UseXmlWsp", "BOOL", "TRUE", 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_SAVE_COMMANDVIEWTO_WSP, "System", "SAVE_COMMANDVIEWTO_WSP", "BOOL", "FALSE", 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_DEBUGGER_CHANGE_FLAGS, "System", "DEBUGGER_CHANGE_FLAGS", "DWORD", "0xFFFF", 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_TARGETCFG_WRITE_PROTECTION, "System", "TARGETCFG_WRITE_PROTECTION", "BOOL", "TRUE", 0, 0, 0, 0},
    {ZEBCFG_WSPFRAMEWORK_FRAMEWORK_COLOR, "WspFramework", "FRAMEWORK_COLOR", "DWORD", "0xFFFFFF", 0, 0, 0, 0},
    {ZEBCFG_WSPFRAMEWORK_FRAMEWORK_DISABLETABCOLORS, "WspFramework", "FRAMEWORK_DISABLETABCOLORS", "BOOL", "FALSE", 0, 0, 0, 0},
    {ZEBCFG_WSPFRAMEWORK_DISABLE_ACTIVE_DEBUGGER_CHANGE, "WspFramework", "DISABLE_ACTIVE_DEBUGGER_CHANGE", "BOOL", "TRUE", 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_AUTORELOAD, "System", "AUTORELOAD", "BOOL", "FALSE", 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_MULTIPROGRAM, "System", "MULTIPROGRAM", "BOOL", "FALSE", 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_DATABASE_DIRECTORY, "System", "DATABASE_DIRECTORY", "BSTR", nullptr, 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_DATABASE_SPECIAL, "System", "DATABASE_SPECIAL", "BOOL", "FALSE", 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_AUTOLOADELF, "System", "AUTOLOADELF", "BOOL", "FALSE", 0, 0, 0, 0},
    {ZEBCFG_SYSTEM_MIXEDMODE, "System", "MIXEDMODE", "BOOL", "FALSE", 1, 0, 1, 1},
    {ZEBCFG_SYSTEM_SINGLEPROGRAMWINDOW, "System", "SINGLEPROGRAMWINDOW", "BOOL", "FALSE", 1, 0, 1, 1},
    {ZEBCFG_SYSTEM_VARED, "System", "VARED", "BOOL", "TRUE", 0, 0, 1, 1},
    {ZEBCFG_SYSTEM_CHECKTARGETFILETIME, "System", "CheckTargetFileTime", "BOOL", "TRUE", 0, 1, 0, 0},
    {ZEBCFG_SYSTEM_SOURCEFILELIMIT, "System", "SourceFileLimit", "INT", "30", 0, 0, 1, 1},
    {ZEBCFG_SYSTEM_SOURCEFILELIMITMODE, "System", "SourceFileLimitMode", "INT", "0", 0, 0, 1, 1},
    {ZEBCFG_SYSTEM_NOSRCFILEDLG, "System", "NoSrcFileDlg", "BOOL", "FALSE", 0, 1, 0, 0},
    {ZEBCFG_SYSTEM_MULTICOREDIALOGFILE1DEFAULTS, "System", "MulticoreDialogFile1Defaults", "BSTR", nullptr, 0, 1, 0, 0},
    {ZEBCFG_SYSTEM_SINGLECORERELOCATION, "System", "SingleCoreRelocation", "BOOL", "FALSE", 0, 0, 0, 0},
    {ZEBCFG_MONITOR_CRC_CHECK, "Monitor", "CRC_CHECK", "BOOL", "TRUE", 1, 0, 0, 0},
    {ZEBCFG_MONITOR_VIRTUAL_SECTION_UPDATE, "Monitor", "VIRTUAL_SECTION_UPDATE", "BOOL", "TRUE", 1, 0, 0, 0},
    {ZEBCFG_MONITOR_VIRTUAL_SECTION_IGNORE_BRPS, "Monitor", "VIRTUAL_SECTION_IGNORE_BRPS", "BOOL", "FALSE", 1, 0, 0, 0},
    {ZEBCFG_MONITOR_PROGRAMN_CRC_CHECK, "Monitor", "PROGRAM%d_CRC_CHECK", "INT", "0", 1, 0, 0, 0},
    {ZEBCFG_IP_TRACE_TRACE_POLLPERIOD, "IP_TRACE", "TRACE_POLLPERIOD", "INT", "1", 1, 0, 0, 0},
    {ZEBCFG_IP_TRACE_TRACE_MINREFRESHPERIOD, "IP_TRACE", "TRACE_MINREFRESHPERIOD", "INT", "2", 1, 0, 0, 0},
    {ZEBCFG_COMPILER_MAIN_FUNC, "Compiler", "MAIN_FUNC", "BSTR", nullptr, 1, 0, 0, 0},
    {ZEBCFG_COMPILER_START_PROC, "Compiler", "START_PROC", "BSTR", nullptr, 1, 0, 0, 0},
    {ZEBCFG_COMPILER_SOURCE_FILES_ROOT, "Compiler", "SOURCE_FILES_ROOT", "BSTR", nullptr, 0, 0, 1, 1},
    {ZEBCFG_COMPILER_SOURCEPATH1, "Compiler", "SOURCEPATH1", "BSTR", nullptr, 0, 0, 1, 1},
    {ZEBCFG_COMPILER_SOURCEPATH1_REPLACEMENT, "Compiler", "SOURCEPATH1_REPLACEMENT", "BSTR", nullptr, 0, 0, 1, 1},
    {ZEBCFG_COMPILER_SOURCEPATH2, "Compiler", "SOURCEPATH2", "BSTR", nullptr, 0, 0, 1, 1},
    {ZEBCFG_COMPILER_SOURCEPATH2_REPLACEMENT, "Compiler", "SOURCEPATH2_REPLACEMENT", "BSTR", nullptr, 0, 0, 1, 1},
    {ZEBCFG_LOADER_LOADER_REGKEY_INI, "Loader", "LOADER_REGKEY_INI", "BSTR", nullptr, 0, 1, 0, 1},
    {ZEBCFG_LOADER_LOADER_REGKEY_WSP, "Loader", "LOADER_REGKEY_WSP", "BSTR", nullptr, 0, 0, 1, 1},
    {ZEBCFG_REGISTERDOC_HOLDEDPERIOD, "RegisterDoc", "HoldedPeriod", "DWORD", "0", 0, 0, 0, 0},
    {ZEBCFG_REGISTERDOC_RUNNINGPERIOD, "RegisterDoc", "RunningPeriod", "DWORD", "0", 0, 0, 0, 0},
    {ZEBCFG_ZEBMEMWIN_HOLDEDPERIOD, "ZEBMemWin", "HoldedPeriod", "DWORD", "0", 0, 0, 0, 0},
    {ZEBCFG_ZEBMEMWIN_RUNNINGPERIOD, "ZEBMemWin", "RunningPeriod", "DWORD", "0", 0, 0, 0, 0},
    {ZEBCFG_ZEBGRAPHWIN_HOLDEDPERIOD, "ZEBGraphWin", "HoldedPeriod", "DWORD", "0", 0, 0, 0, 0},
    {ZEBCFG_ZEBGRAPHWIN_RUNNINGPERIOD, "ZEBGraphWin", "RunningPeriod", "DWORD", "0", 0, 0, 0, 0},
    {ZEBCFG_ZEBGRAPHWIN_AUTOMODEENABLE, "ZEBGraphWin", "AutoModeEnable", "BOOL", "TRUE", 0, 0, 0, 0},
    {ZEBCFG_ZEBGRAPHWIN_AUTOMODE, "ZEBGraphWin", "AutoMode", "INT", "1", 0, 0, 0, 0},
    {ZEBCFG_ZEBGRAPHWIN_FLOATINGWINDOWSIZE, "ZEBGraphWin", "FloatingWindowSize", "DOUBLE", "2.893518519e-7", 0, 0, 0, 0},
    {ZEBCFG_ZEBGRAPHWIN_MAXWINDOWSIZE, "ZEBGraphWin", "MaxWindowSize", "DOUBLE", nullptr, 0, 0, 0, 0},
    {ZEBCFG_ZEBGRAPHWIN_MINREFRESHPERIOD, "ZEBGraphWin", "MinRefreshPeriod", "INT", "2", 0, 0, 0, 0},
    {ZEBCFG_ZEBGRAPHWIN_MINZOOMRECTWIDTH, "ZEBGraphWin", "MinZoomRectWidth", "INT", "5", 0, 0, 0, 0},
    {ZEBCFG_ZEBTRACEGRAPHWIN_AUTOMODEENABLE, "ZEBTraceGraphWin", "AutoModeEnable", "BOOL", "TRUE", 0, 0, 0, 0},
    {ZEBCFG_ZEBTRACEGRAPHWIN_AUTOMODE, "ZEBTraceGraphWin", "AutoMode", "INT", "1", 0, 0, 0, 0},
    {ZEBCFG_ZEBTRACEGRAPHWIN_FLOATINGWINDOWSIZE, "ZEBTraceGraphWin", "FloatingWindowSize", "DOUBLE", "2.893518519e-7", 0, 0, 0, 0},
    {ZEBCFG_ZEBTRACEGRAPHWIN_MAXWINDOWSIZE, "ZEBTraceGraphWin", "MaxWindowSize", "DOUBLE", nullptr, 0, 0, 0, 0},
    {ZEBCFG_ZEBPROGRAMVIEW_HOLDEDPERIOD, "ZEBProgramView", "HoldedPeriod", "DWORD", "0", 0, 0, 1, 1},
    {ZEBCFG_ZEBPROGRAMVIEW_RUNNINGPERIOD, "ZEBProgramView", "RunningPeriod", "DWORD", "0", 0, 0, 1, 1},    {ZEBCFG_NONE, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0},
};

// An id without a row leaves the new object at its initial state, index -1 and ZEBCFG_NONE, since
// a constructor has no result to report it with.
CZebConfigDirector::CZebConfigDirector(tagZEBConfigEntryId id) { SetConfigEntry(id); }

CZebConfigDirector::CZebConfigDirector(const char* section, const char* key) { SetConfigEntry(section, key); }

// The UTF-16 form ends in the same search as the UTF-8 one, so both select the same row for the
// same names.
CZebConfigDirector::CZebConfigDirector(const char16_t* section, const char16_t* key) {
  SetConfigEntry(section, key);
}

// Index and id are set together and only on a match, so they describe the same row. After a failed
// call on a director that was already in use, IsValid still answers for the earlier row; use a
// fresh director when a miss has to be noticed.
void CZebConfigDirector::SetConfigEntry(tagZEBConfigEntryId id) {
  if (id == ZEBCFG_NONE) return;
  for (int i = 0; m_configEntries[i].id != ZEBCFG_NONE; ++i) {
    // The position in the table is not the id: REPORT_LEVEL has id 12 but stands at index 6.
    if (m_configEntries[i].id == id) {
      m_nIndex = i;
      m_id = id;
      return;
    }
  }
}

// Both names have to match, since keys repeat across sections: HoldedPeriod stands under
// RegisterDoc, ZEBMemWin and others. "system" with "report_level" selects
// ZEBCFG_SYSTEM_REPORT_LEVEL. A key with "%d" is compared literally, so "PROGRAM3_SERVICE_MODE"
// finds no row; select such a row by its id or by the pattern text and then form the key with
// GetKey(3).
void CZebConfigDirector::SetConfigEntry(const char* section, const char* key) {
  if (!section || !key) return;
  for (int i = 0; m_configEntries[i].id != ZEBCFG_NONE; ++i) {
    if (platform::CompareNoCase(section, SectionFromIndex(i)) == 0 && platform::CompareNoCase(key, KeyFromIndex(i)) == 0) {
      m_nIndex = i;
      m_id = m_configEntries[i].id;
      return;
    }
  }
}

void CZebConfigDirector::SetConfigEntry(const char16_t* section, const char16_t* key) {
  // Tested before the conversion, so a null name selects nothing here just as in the UTF-8 form.
  if (!section || !key) return;
  // The converted texts need to live only for this call: the search compares them and keeps the
  // row's index, not the pointers.
  const std::string section8 = platform::Utf16ToUtf8(section);
  const std::string key8 = platform::Utf16ToUtf8(key);
  SetConfigEntry(section8.c_str(), key8.c_str());
}

// The pointer leads into the static table, so it outlives the director and must not be freed.
const char* CZebConfigDirector::GetSection() const { return Row() ? Row()->section : nullptr; }

// Gives the key as the table spells it, with "%d" still in place for numbered entries; the
// overloads with an argument fill it in.
const char* CZebConfigDirector::GetKey() const { return Row() ? Row()->key : nullptr; }

// The keys of the table hold at most one conversion ("%d"); it is replaced by the caller's value
// as text, so that a text never meets a number conversion.
const char* CZebConfigDirector::FormatKey(const std::string& replacement) {
  // Without a row the last formatted key stays in m_strText, and the caller gets null.
  if (!Row()) return nullptr;
  // Works on a copy, because the table's text is constant and shared by all directors.
  std::string key = Row()->key;
  const size_t at = key.find('%');
  // Takes out two characters, the percent sign and the letter after it. For
  // "PROGRAM%d_SERVICE_MODE" and "3" the sign is at position 7, which gives
  // "PROGRAM3_SERVICE_MODE". The size test leaves a percent sign at the very end of a key alone,
  // since no letter follows it.
  if (at != std::string::npos && at + 1 < key.size()) key.replace(at, 2, replacement);
  // The member keeps the text alive after the return. A second call on the same director changes
  // it, so a caller that needs two keys at once has to copy the first.
  m_strText = key;
  return m_strText.c_str();
}

// A negative number is put in with its sign; no range is checked here.
const char* CZebConfigDirector::GetKey(int n) { return FormatKey(std::to_string(n)); }

// A null text counts as an empty one and just removes the conversion, so "PROGRAM%d_CRC_CHECK"
// becomes "PROGRAM_CRC_CHECK".
const char* CZebConfigDirector::GetKey(const char* text) { return FormatKey(text ? text : ""); }

// Both outputs are reset first, so that a caller who reuses its variables never sees the value or
// path mark of an earlier row after a 0. The row's type name decides the variant type, and the
// default text is then converted to it: REPORT_LEVEL has type "INT" and text "10".
int CZebConfigDirector::GetDefaultValue(platform::Variant& value, int& isPath) const {
  value.Clear();
  isPath = 0;
  if (!Row() || !Row()->type) return 0;
  const VARTYPE type = CZebCfgProfBaseWrapper::GetDefType(Row()->type, isPath);
  // VT_EMPTY is the sign for a type name that GetDefType does not know; the default text is then
  // not converted.
  if (type == VT_EMPTY) return 0;
  // A row without a default hands on an empty text and still answers 1, so the result tells that
  // the type is known, not that the table names a default.
  CZebCfgProfBaseWrapper::SetDefValue(Row()->defaultValue ? Row()->defaultValue : "", type, value);
  return 1;
}

// Without a selected row this and the three protection queries answer 0. An entry that is not in
// the table therefore counts as an ordinary one, with no store closed to it.
int CZebConfigDirector::IsDebugServerValue() const { return Row() ? Row()->server : 0; }
int CZebConfigDirector::ProtectWriteToWsp() const { return Row() ? Row()->protectWorkspace : 0; }
int CZebConfigDirector::ProtectWriteToIni() const { return Row() ? Row()->protectIni : 0; }
int CZebConfigDirector::ProtectWriteToCfg() const { return Row() ? Row()->protectTargetCfg : 0; }
