/*
 * Holds the constant tables behind the enumeration setup items and the few lookups that go with
 * them. A table is a plain array that ends with an entry without a name, so a reader walks it
 * without knowing its length, and a new choice is a new row before the last one. The port table
 * also ends with the value 0, which its two search functions test. Two further functions read the
 * device type out of a configuration text and tell which device component is registered.
 */
#include "targintf/arm/SetupEnums.h"

#include "framework/base/wrappers/InstallPaths.h"
#include "platform/core/Text.h"

namespace {

const tagTargetPortStruct kDefaultTargetPorts[] = {{kDefaultTargetPortId, "Default", "(Default)"},
                                                   {0, nullptr, nullptr}};

}  // namespace

// No access path uses the value 0, so 0 can mark the end here. None of the three paths has a clock
// list, and all of them share the one target port table.
const tagPortTypeStruct g_portTypes[] = {
    {JtagCortexPortDefault, "Default", "(default)", 0, 1, 1, nullptr, 0, 0, kDefaultTargetPorts},
    {JtagCortexPortZan, "ZAN", "Quendra Device Access Server", 0, 1, 0, nullptr, 0, 0, kDefaultTargetPorts},
    {JtagCortexPortCommDev, "CommDev", "", 0, 1, 1, nullptr, 0, 0, kDefaultTargetPorts},
    {static_cast<tagJtagCortexPortType>(0), nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, nullptr}};

// The end entry repeats the value of the first one, so only its missing name marks the end; the
// same holds for the tables below.
const tagConnOption g_connOptions[] = {{ZEBTargConnDefault, "Default", "(default)"},
                                       {ZEBTargConnReset, "Reset", "Reset target system"},
                                       {ZEBTargConnBreak, "Break", "Break running application"},
                                       {ZEBTargConnKeepRunning, "KeepRunning", "Keep application running"},
                                       {ZEBTargConnDefault, nullptr, nullptr}};

const tagDpType g_dpTypes[] = {{JtagCortexDpJtag, "Jtag", "Jtag debug"},
                               {JtagCortexDpSwd, "Swd", "Serial wire debug"},
                               {JtagCortexDpVargul, "Vargul", "Vargul debug port"},
                               {JtagCortexDpCJtag, "cJtag", "2Pin compact Jtag debug"},
                               {JtagCortexDpXwp, "XWP", "Single Pin debug port"},
                               {JtagCortexDpJtag, nullptr, nullptr}};

const tagQlkModeStruct g_qlkModes[] = {{QlkIo2Pin, "2PIN", "2Pin QLK"},
                                       {QlkIoQlk2T, "QLK2T", "3Pin QLK2 wide mode A-Step"},
                                       {QlkIoQlk2, "QLK2", "3Pin QLK2 wide mode"},
                                       {QlkIo2Pin, nullptr, nullptr}};

const tagSystemInitType g_systemInitTypes[] = {
    {ZEBCortexSysInitUnknown, "Unknown", "(unknown)"},
    {ZEBCortexSysInitStm32, "STM32", "STM32 compatible init"},
    {ZEBCortexSysInitOmap35, "OMAP35", "OMAP35xx compatible init"},
    {ZEBCortexSysInitImx51, "IMX51", "i.MX51 compatible init"},
    {ZEBCortexSysInitA2fxxxm3, "A2FXXXM3", "Actel Smart Fusion A2FxxxM3"},
    {ZEBCortexSysInitSarnB, "SarnB", "Quendra SarnB compatible init"},
    {ZEBCortexSysInitUnknown, nullptr, nullptr}};

const tagCortexProcessorType g_cortexProcessorTypes[] = {
    {ZEBCortexProcUnknown, "UNKNOWN", "(unknown)"},
    {ZEBCortexProcOmap35, "OMAP35", "OMAP35 compatible processor"},
    {ZEBCortexProcImx51, "IMX51", "IMX51 compatible processor"},
    {ZEBCortexProcTms570, "TMS570", "TMS570 compatible processor"},
    {ZEBCortexProcLpc18xx, "LPC18XX", "LPC18XX compatible processor"},
    {ZEBCortexProcLpc4xxx, "LPC4XXX", "LPC4XXX compatible processor"},
    {ZEBCortexProcKinetis, "KINETIS", "Freescale Kinetis compatible processor"},
    {ZEBCortexProcSarnB, "SarnB", "Quendra SarnB series processor"},
    {ZEBCortexProcZrtam3, "ZRTAM3", "ZRTA High Security Module"},
    {ZEBCortexProcSarnA, "SarnA", "Quendra SarnA series processor"},
    {ZEBCortexProcUnknown, nullptr, nullptr}};

const tagCortexMultiCoreRunControlMode g_multiCoreModes[] = {
    {ZEBCortexMcrcNone, "NONE", "(none)"},
    {ZEBCortexMcrcLumeraHsm, "LUMERAHSM", "ZRTX+HSM multicore runcontrol type"},
    {ZEBCortexMcrcLpc4000, "LPC4000", "LPC4000 dualcore multicore runcontrol type"},
    {ZEBCortexMcrcTms570, "TMS570", "TMS570 dualcore multicore runcontrol type"},
    {ZEBCortexMcrcNone, nullptr, nullptr}};

// The value 0 finds nothing, because the loop stops at the end entry before comparing.
const tagPortTypeStruct* FindPortType(LONG value) {
  for (const tagPortTypeStruct* entry = g_portTypes; entry->value != 0; ++entry)
    if (entry->value == value) return entry;
  return nullptr;
}

const tagPortTypeStruct* FindPortTypeByName(const char* name) {
  if (!name) return nullptr;
  for (const tagPortTypeStruct* entry = g_portTypes; entry->value != 0; ++entry)
    if (platform::EqualsNoCase(entry->name, name)) return entry;
  return nullptr;
}

// Walks the comma-separated entries and cuts each at its first equals sign. For "Name=Probe,
// Type=4" the first entry is passed over, the second starts at index 11 and gives "4" once blanks
// are trimmed. The name must match Type in exact case, and the first match wins.
std::string CommDevTypeOf(const std::string& config) {
  size_t start = 0;
  while (start <= config.size()) {
    size_t end = config.find(',', start);
    if (end == std::string::npos) end = config.size();
    const std::string entry = config.substr(start, end - start);
    const size_t eq = entry.find('=');
    if (eq != std::string::npos && platform::Trim(entry.substr(0, eq)) == "Type")
      return std::string(platform::Trim(entry.substr(eq + 1)));
    start = end + 1;
  }
  return {};
}

LONG InstalledCommDevKind() {
  // The order decides when both components are registered: the first gives 4 and the second is not
  // asked.
  if (CheckCompReg("ZEB.UBQ2CommDev.4.5")) return 4;
  if (CheckCompReg("ZEB.UBQ3CommDev.4.5")) return 5;
  return 0;
}
