// The settings of a communication device as a property set: which device ("Type"), on which
// port and with which options, written as a property string ("Type=JTAG,PortName=LPT1"). The
// table of known device types gives each type's id, display text and the ProgID of its device
// component; LoadFromStorage completes a map from the framework's per-device settings
// ("<type>CommDev" keys) without overriding what the map already holds.
//
//   CCommDevPropMap props;
//   props.Parse(stored);                 // "Type=UBQ2,DeviceNumber=3"
//   props.LoadFromStorage(setupNode);    // adds what the device's own settings say
//   const char* progId = GetCommDevProgId(props.GetTypeId());
#pragma once

#include <string>

#include "framework/header/PropMap.h"

class CZEBStorageWrapper;

// A row of the communication-device type table.
struct CommDevTypeEntry {
  int id;
  const char* typeName;
  const char* description;
  const char* progId;
};

// The rows in table order, ended by a row with id 0.
const CommDevTypeEntry* GetCommDevTypeTable();
// The first row of the id (id 4 appears twice: "JTAG" is found); null when none.
const CommDevTypeEntry* FindCommDevTypeById(int id);
// The row of the type name, compared case-blind; null when none.
const CommDevTypeEntry* FindCommDevType(const char* typeName);
// The type name, display description and ProgID of the row of the id; null when none.
const char* GetCommDevTypeName(int id);
const char* GetCommDevTypeDesc(int id);
const char* GetCommDevProgId(int id);

class CCommDevPropMap : public MfcExt::CPropMap {
 public:
  // TRUE when the property is present and a true text ("1", "on", "yes").
  BOOL IsMultiAccess() const { return IsTrue("MultiAccess"); }
  BOOL IsForceLoaderUpdate() const { return IsTrue("ForceLoaderUpdate"); }
  BOOL IsForceCfgROMUpdate() const { return IsTrue("ForceCfgROMUpdate"); }
  // TRUE when "PortName", "PortDesc", "ExtFwPath" or "MultiAccess" is present, whatever its value.
  BOOL HasPortSettings() const;

  // Empties the map, then adds each property whose argument is not empty.
  void SetPortProps(const std::string& type, const std::string& portType, const std::string& deviceNumber,
                    const std::string& fixedIp, const std::string& portName, const std::string& portDesc);
  // SetPortProps, the two image paths when not empty, and "1" for each flag that is set.
  void SetAllProps(const std::string& type, const std::string& portType, const std::string& deviceNumber,
                   const std::string& fixedIp, const std::string& portName, const std::string& portDesc,
                   const std::string& extFwPath, const std::string& extCfgRomPath, BOOL multiAccess,
                   BOOL forceLoaderUpdate, BOOL forceCfgRomUpdate);
  // Empties the map and sets "Type" to the type name of the id; FALSE (map unchanged) when the
  // table has no such id.
  BOOL SetTypeById(int id);

  BOOL GetType(std::string& type) const { return Get("Type", &type) ? TRUE : FALSE; }
  BOOL GetDeviceNumber(std::string& number) const { return Get("DeviceNumber", &number) ? TRUE : FALSE; }
  // The id of the row "Type" names; 0 when absent or unknown.
  int GetTypeId() const;
  // "DeviceNumber" as a number (radix detected); -1 when absent or no number.
  int GetDeviceIndex() const;

  // Completes the map from the "<type>CommDev" key of node (read-only); nothing without an
  // attached node or a "Type". Storage failures end the reading silently; what was added stays.
  void LoadFromStorage(CZEBStorageWrapper& node);

 private:
  BOOL IsTrue(const char* name) const;
};
