/*
 * Holds the fixed table of communication device types and turns a property map into a device
 * choice. The map's type name is looked up to give an id, and an id leads to a name, a description
 * or a ProgID. The setters rebuild a map from scratch, while LoadFromStorage adds to one whose
 * "Type" is already set, since that text decides which storage key is read. Absence carries
 * meaning, so the setters leave out empty values and unset flags.
 */
#include "targintf/common/CommDevPropMap.h"

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/NumberParsing.h"
#include "platform/core/Text.h"

namespace {

// Row order matters because both lookups stop at the first match: id 4 leads to "JTAG", while a
// lookup reaches the "FTDI" row only by name. New rows belong before the row with id 0, which ends
// the loops over the table.
const CommDevTypeEntry kCommDevTypes[] = {
    {7, "UBQ3", "UBQ3 Communication Device", "ZEB.UBQ3CommDev.4.5"},
    {5, "UBQ2", "UBQ2 Communication Device", "ZEB.UBQ2CommDev.4.5"},
    {3, "UBQ", "UBQ Communication Device", "ZEB.UBQCommDev.4.5"},
    {1, "KWMB", "KWMB Communication Card", "ZEB.KWMBCommDev.4.5"},
    {4, "JTAG", "JTAG-Port Communication Device", "ZEB.JtagCommDev.4.5"},
    {6, "COMX", "Serial Port Communication Device", "ZEB.COMxCommDev.4.5"},
    {4, "FTDI", "FTDI Chip based JTAG Port", "ZEB.FtdiCommDev.4.5"},
    {9, "DUMMY", "Dummy Communication Device", "ZEB.DummyCommDev.4.5"},
    {0, nullptr, nullptr, nullptr},
};

}  // namespace

const CommDevTypeEntry* GetCommDevTypeTable() { return kCommDevTypes; }

const CommDevTypeEntry* FindCommDevTypeById(int id) {
  // The end row is never compared, so id 0, which GetTypeId gives for an unknown type, yields null
  // here and in the getters built on it.
  for (const CommDevTypeEntry* row = kCommDevTypes; row->id != 0; ++row)
    if (row->id == id) return row;
  return nullptr;
}

const CommDevTypeEntry* FindCommDevType(const char* typeName) {
  if (!typeName) return nullptr;
  // Testing the id ends the loop before the last row's null name could reach the comparison.
  for (const CommDevTypeEntry* row = kCommDevTypes; row->id != 0; ++row)
    if (platform::EqualsNoCase(row->typeName, typeName)) return row;
  return nullptr;
}

const char* GetCommDevTypeName(int id) {
  const CommDevTypeEntry* row = FindCommDevTypeById(id);
  return row ? row->typeName : nullptr;
}

const char* GetCommDevTypeDesc(int id) {
  const CommDevTypeEntry* row = FindCommDevTypeById(id);
  return row ? row->description : nullptr;
}

const char* GetCommDevProgId(int id) {
  const CommDevTypeEntry* row = FindCommDevTypeById(id);
  return row ? row->progId : nullptr;
}

BOOL CCommDevPropMap::IsTrue(const char* name) const {
  std::string value;
  return Get(name, &value) && MfcExt::StrIsTrue(value) ? TRUE : FALSE;
}

BOOL CCommDevPropMap::HasPortSettings() const {
  return Has("PortName") || Has("PortDesc") || Has("ExtFwPath") || Has("MultiAccess") ? TRUE : FALSE;
}

void CCommDevPropMap::SetPortProps(const std::string& type, const std::string& portType,
                                   const std::string& deviceNumber, const std::string& fixedIp,
                                   const std::string& portName, const std::string& portDesc) {
  // Also drops properties that have no argument here, such as "ExtFwPath".
  RemoveAll();
  const std::pair<const char*, const std::string*> props[] = {
      {"Type", &type},       {"PortType", &portType}, {"DeviceNumber", &deviceNumber},
      {"FixedIP", &fixedIp}, {"PortName", &portName}, {"PortDesc", &portDesc}};
  // An empty argument leaves its property absent, which matters to HasPortSettings as it tests
  // presence, not content.
  for (const auto& [name, value] : props)
    if (!value->empty()) SetAt(name, *value);
}

void CCommDevPropMap::SetAllProps(const std::string& type, const std::string& portType, const std::string& deviceNumber,
                                  const std::string& fixedIp, const std::string& portName, const std::string& portDesc,
                                  const std::string& extFwPath, const std::string& extCfgRomPath, BOOL multiAccess,
                                  BOOL forceLoaderUpdate, BOOL forceCfgRomUpdate) {
  // Must run first: it empties the map and would wipe out the options added below.
  SetPortProps(type, portType, deviceNumber, fixedIp, portName, portDesc);
  if (!extFwPath.empty()) SetAt("ExtFwPath", extFwPath);
  if (!extCfgRomPath.empty()) SetAt("ExtCfgRomPath", extCfgRomPath);
  if (multiAccess) SetAt("MultiAccess", "1");
  if (forceLoaderUpdate) SetAt("ForceLoaderUpdate", "1");
  if (forceCfgRomUpdate) SetAt("ForceCfgROMUpdate", "1");
}

BOOL CCommDevPropMap::SetTypeById(int id) {
  const char* name = GetCommDevTypeName(id);
  // Checked before RemoveAll, so an unknown id does not cost the map its content.
  if (!name || !*name) return FALSE;
  RemoveAll();
  SetAt("Type", name);
  return TRUE;
}

int CCommDevPropMap::GetTypeId() const {
  std::string type;
  if (!GetType(type)) return 0;
  const CommDevTypeEntry* row = FindCommDevType(type.c_str());
  return row ? row->id : 0;
}

int CCommDevPropMap::GetDeviceIndex() const {
  std::string number;
  LONG value = 0;
  if (!GetDeviceNumber(number) || !StrVal(number.c_str(), &value, NumTypeDetect)) return -1;
  return value;
}

void CCommDevPropMap::LoadFromStorage(CZEBStorageWrapper& node) {
  std::string type;
  // The type text forms the key's name just as the map spells it: "Type=JTAG" opens "JTAGCommDev".
  if (!node.IsValid() || !GetType(type)) return;
  try {
    CZEBStorageWrapper key;
    if (!node.OpenKey(platform::Format("%sCommDev", type.c_str()).c_str(), FALSE, key)) return;
    std::string text;
    key.ReadString("PortType", text, "");
    // A stored "any" adds nothing, just like an empty text, and "1394" enters the map as
    // "Firewire".
    if (!text.empty() && !platform::EqualsNoCase(text, "any"))
      SetAt("PortType", platform::EqualsNoCase(text, "1394") ? std::string("Firewire") : text);
    // This type has its number under another entry, and the return keeps "DeviceNumber" and the
    // fixed address from being read for it.
    if (platform::EqualsNoCase(type, "KWMB")) {
      key.ReadString("UseKwmbSerialNo", text, "");
      if (!text.empty()) SetAt("DeviceNumber", text);
      return;
    }
    key.ReadString("DeviceNumber", text, "");
    // A device number takes precedence: once found, the fixed address is not looked at.
    if (!text.empty()) {
      SetAt("DeviceNumber", text);
      return;
    }
    const int useFixedIp = key.ReadFlag("UseFixedIp", 0);
    key.ReadString("FixedIP", text, "");
    if (useFixedIp && !text.empty()) SetAt("FixedIP", text);
  } catch (const CZEBException&) {
    // The device's own settings are optional: a failing storage leaves what was read so far.
  }
}
