/*
 * Holds the fixed tables behind the setup's enumerations and the look-ups over them. Connection
 * options, reset modes and QLK modes have one table per generation, chosen by the generation
 * passed in, while the port types and their target port are common to both. Each table ends in a
 * closing row instead of carrying a length. The look-ups return pointers into these static tables,
 * so a caller has nothing to release.
 */
#include "targintf/zircel2/SetupEnums.h"

#include <atomic>

#include "platform/core/Text.h"

namespace {

// The generation that CSetup and CInfo take when none is given. Changing it affects only objects
// constructed afterwards, so a first-generation module has to set it before it builds them.
std::atomic<int> g_zircelModuleGeneration{ZircelGen2};

// All three port types share the one target port.
const tagTargetPortStruct kZrTargetPorts[] = {{kZrDefaultTargetPortId, "Default", "(Default)"}, {0, nullptr, nullptr}};

// The closing row repeats the value of Default, so its null name marks the end, not its value.
const tagConnOption kZrConnOptionsGen2[] = {{ZEBTargConnDefault, "Default", "(default)", 0},
                                            {ZEBTargConnReset, "Reset", "Reset target system", 1},
                                            {ZEBTargConnBreak, "Break", "Break running application", 1},
                                            {ZEBTargConnKeepRunning, "KeepRunning", "Keep application running", 1},
                                            {ZEBTargConnDefault, nullptr, nullptr, 0}};

const tagConnOption kZrConnOptionsGen1[] = {{ZEBTargConnDefault, "Default", "(default)", 0},
                                            {ZEBTargConnReset, "Reset", "Reset target system", 1},
                                            {ZEBTargConnBreak, "Break", "Break running application", 1},
                                            {ZEBTargConnKeepRunning, "KeepRunning", "Keep application running", 1},
                                            {ZEBTargConnResetPassive, "ResetPassive", "Wait for target reset", 1},
                                            {ZEBTargConnDefault, nullptr, nullptr, 0}};

const tagResetModeStruct kZrResetModesGen2[] = {{ResetModeDefault, "Default", "Power-on / Hardware Reset"},
                                                {ResetModeSystem, "System", "System Reset"},
                                                {ResetModeApplication, "Application", "Application Reset"},
                                                {ResetModeSoftware, "Software", "Software Reset"},
                                                {ResetModeBlock, "Block", "Don't Reset"},
                                                {ResetModeDefault, nullptr, nullptr}};

// Block is absent here, so GetResetModeName returns null for it in the first generation.
const tagResetModeStruct kZrResetModesGen1[] = {{ResetModeDefault, "Default", "Power-on / Hardware Reset"},
                                                {ResetModeSystem, "System", "System Reset"},
                                                {ResetModeApplication, "Application", "Application Reset"},
                                                {ResetModeSoftware, "Software", "Software Reset"},
                                                {ResetModeDefault, nullptr, nullptr}};

const tagQlkModeStruct kZrQlkModesGen2[] = {{QlkIo2Pin, "2PIN", "2Pin QLK"},
                                            {QlkIoXwp, "XWP", "Single Pin"},
                                            {QlkIoXwpCan, "XWPCAN", "XWP over CAN"},
                                            {QlkIoQlk2T, "QLK2T", "3Pin QLK2 wide mode A-Step"},
                                            {QlkIoQlk2, "QLK2", "3Pin QLK2 wide mode"},
                                            {QlkIo2Pin, nullptr, nullptr}};

const tagQlkModeStruct kZrQlkModesGen1[] = {{QlkIo2Pin, "2PIN", "2Pin QLK"},
                                            {QlkIoXwp, "XWP", "Single Pin"},
                                            {QlkIoXwpCan, "XWPCAN", "XWP over CAN"},
                                            {QlkIo2Pin, nullptr, nullptr}};

}  // namespace

void SetZircelModuleGeneration(ZircelGeneration generation) { g_zircelModuleGeneration = generation; }

ZircelGeneration GetZircelModuleGeneration() { return static_cast<ZircelGeneration>(g_zircelModuleGeneration.load()); }

// The look-ups end this table at value 0, not at a null name, so no real port type may use 0. That
// leaves 0 free to mean that no port type was found.
const tagPortTypeStruct g_zrPortTypes[] = {
    {ZrQvyPortDefault, 0, "Default", "(default)", nullptr, 0, 0, kZrTargetPorts},
    {ZrQvyPortZan, 0x80000000, "ZAN", "Quendra Device Access Server", nullptr, 0, 0, kZrTargetPorts},
    {ZrQvyPortCommDev, 0x80000000, "CommDev", "", nullptr, 0, 0, kZrTargetPorts},
    {static_cast<tagZrQvyPortType>(0), 0, nullptr, nullptr, nullptr, 0, 0, nullptr}};

// Any value other than ZircelGen1 selects the second generation's table; the two functions below
// choose the same way.
const tagConnOption* ZrConnOptionTable(ZircelGeneration generation) {
  return generation == ZircelGen1 ? kZrConnOptionsGen1 : kZrConnOptionsGen2;
}

const tagResetModeStruct* ZrResetModeTable(ZircelGeneration generation) {
  return generation == ZircelGen1 ? kZrResetModesGen1 : kZrResetModesGen2;
}

const tagQlkModeStruct* ZrQlkModeTable(ZircelGeneration generation) {
  return generation == ZircelGen1 ? kZrQlkModesGen1 : kZrQlkModesGen2;
}

void CQlkMode::ListModes(CQlkModeLister* lister) const {
  if (!lister) return;
  // The loop relies on GetEntry returning null past the last mode.
  for (int i = 0; const tagQlkModeStruct* mode = GetEntry(i); ++i) lister->OnQlkMode(mode->value, mode->description);
}

const tagPortTypeStruct* FindPortType(const char* name) {
  if (!name) return nullptr;
  for (const tagPortTypeStruct* entry = g_zrPortTypes; entry->value != 0; ++entry)
    if (platform::EqualsNoCase(entry->name, name)) return entry;
  return nullptr;
}

const tagPortTypeStruct* FindPortTypeById(int id) {
  // The closing row ends the loop before it is compared, so id 0 gives null and not that row.
  for (const tagPortTypeStruct* entry = g_zrPortTypes; entry->value != 0; ++entry)
    if (entry->value == id) return entry;
  return nullptr;
}

// A matching name wins; otherwise the port called "Default" is returned, also for a null name. For
// example, "abc" in the ZAN port type does not match the only row, which becomes the fallback and
// is returned. A result that is not null therefore does not prove that the name was known.
const tagTargetPortStruct* FindTargetPort(int portType, const char* name) {
  const tagPortTypeStruct* type = FindPortTypeById(portType);
  if (!type || !type->targetPorts) return nullptr;
  const tagTargetPortStruct* fallback = nullptr;
  for (const tagTargetPortStruct* port = type->targetPorts; port->name; ++port) {
    if (name && platform::EqualsNoCase(port->name, name)) return port;
    if (!fallback && std::string(port->name) == "Default") fallback = port;
  }
  return fallback;
}

// Has no fallback, unlike the look-up by name: an unknown id gives null. The loop ends on the null
// name, so the closing row with id 0 is not taken for a port.
const tagTargetPortStruct* FindTargetPortById(int portType, DWORD id) {
  const tagPortTypeStruct* type = FindPortTypeById(portType);
  if (!type || !type->targetPorts) return nullptr;
  for (const tagTargetPortStruct* port = type->targetPorts; port->name; ++port)
    if (port->id == id) return port;
  return nullptr;
}

void ListTargetPorts(int portType, CTargetPortLister* lister) {
  const tagPortTypeStruct* type = FindPortTypeById(portType);
  if (!lister || !type || !type->targetPorts) return;
  // The lister's return value is ignored, so it cannot end the listing early.
  for (const tagTargetPortStruct* port = type->targetPorts; port->name; ++port) lister->OnTargetPort(port);
}

const tagResetModeStruct* FindResetMode(int id, ZircelGeneration generation) {
  // The closing row carries ResetModeDefault, which is also the value of the first row. The loop
  // must therefore test the name; stopping at that value would end it before the first comparison.
  for (const tagResetModeStruct* mode = ZrResetModeTable(generation); mode->name; ++mode)
    if (mode->value == id) return mode;
  return nullptr;
}

const char* GetResetModeName(int id, ZircelGeneration generation) {
  const tagResetModeStruct* mode = FindResetMode(id, generation);
  return mode ? mode->name : nullptr;
}

int CMyCommDevPropMap::GetPortTypeId() const {
  std::string type;
  // A missing type and a type that names no port type both give 0. Case does not matter: "zan"
  // gives ZrQvyPortZan.
  if (!GetType(type)) return 0;
  const tagPortTypeStruct* entry = FindPortType(type.c_str());
  return entry ? entry->value : 0;
}
