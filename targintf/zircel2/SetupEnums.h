// The enumerations of the 32-bit family's setup: the port type (with its target ports and the
// JTAG clocks it offers), the connection option, the reset mode and the QLK mode, each an
// enumeration setup item over a static table, with the look-ups and the lister interfaces the
// setup pages implement. Both generations of the family share these sources; the generation the
// module hands over picks the connection option, reset mode and QLK mode tables:
//
//   SetZircelModuleGeneration(ZircelGen1);    // once, when the first-generation module loads
//   CResetMode mode;                          // the first generation's modes 0 to 3
//   const tagResetModeStruct* r = FindResetMode(4, ZircelGen2);   // "Block"
#pragma once

#include "framework/header/SetupItem.h"
#include "platform/core/Types.h"
#include "targintf/common/CommDevPropMap.h"

// The generation of the family a module serves.
enum ZircelGeneration : int { ZircelGen1 = 1, ZircelGen2 = 2 };

// The generation the objects of this module take when none is given: ZircelGen2 until the
// module sets another.
void SetZircelModuleGeneration(ZircelGeneration generation);
ZircelGeneration GetZircelModuleGeneration();

enum tagZrQvyPortType : LONG { ZrQvyPortDefault = 1, ZrQvyPortZan = 2, ZrQvyPortCommDev = 3 };
enum tagZEBTargConnOption : LONG {
  ZEBTargConnDefault = 0,
  ZEBTargConnReset = 1,
  ZEBTargConnBreak = 2,
  ZEBTargConnKeepRunning = 3,
  ZEBTargConnResetPassive = 4  // first generation only
};
enum tagResetMode : LONG {
  ResetModeDefault = 0,
  ResetModeSystem = 1,
  ResetModeApplication = 2,
  ResetModeSoftware = 3,
  ResetModeBlock = 4  // second generation only
};
enum EQlkIoType : LONG { QlkIo2Pin = 2, QlkIoXwp = 3, QlkIoXwpCan = 4, QlkIoQlk2T = 5, QlkIoQlk2 = 6 };

// A target port of a port type.
struct tagTargetPortStruct {
  DWORD id;
  const char* name;
  const char* description;
};

// A port type; `value` is its id (0 ends the table).
struct tagPortTypeStruct {
  tagZrQvyPortType value;
  DWORD flags;  // 0 for "Default", bit 31 for the others
  const char* name;
  const char* description;
  const char* component;  // none in this table
  DWORD reserved1;
  DWORD reserved2;
  const tagTargetPortStruct* targetPorts;  // ended by an entry without a name
};

struct tagConnOption {
  tagZEBTargConnOption value;
  const char* name;  // null ends the table
  const char* description;
  int flag;  // handed to the lister
};

struct tagResetModeStruct {
  tagResetMode value;
  const char* name;  // null ends the table
  const char* description;
};

struct tagQlkModeStruct {
  EQlkIoType value;
  const char* name;  // null ends the table
  const char* description;
};

// The target port every port type offers.
constexpr DWORD kZrDefaultTargetPortId = 0x20FF0000;

// The static tables of a generation.
extern const tagPortTypeStruct g_zrPortTypes[];
const tagConnOption* ZrConnOptionTable(ZircelGeneration generation);
const tagResetModeStruct* ZrResetModeTable(ZircelGeneration generation);
const tagQlkModeStruct* ZrQlkModeTable(ZircelGeneration generation);

// The listers the setup pages implement.
class CConnOptionLister {
 public:
  virtual ~CConnOptionLister() = default;
  virtual int OnConnOption(int id, const char* description, int flag) = 0;
};
class CResetModeLister {
 public:
  virtual ~CResetModeLister() = default;
  virtual void OnResetMode(int id, const char* description) = 0;
};
class CQlkModeLister {
 public:
  virtual ~CQlkModeLister() = default;
  virtual void OnQlkMode(int id, const char* description) = 0;
};
class CJtagClkListerClient {
 public:
  virtual ~CJtagClkListerClient() = default;
  virtual int OnJtagClock(unsigned kHz, const char* text) = 0;
};
class CTargetPortLister {
 public:
  virtual ~CTargetPortLister() = default;
  virtual int OnTargetPort(const tagTargetPortStruct* port) = 0;
};

class CPortType : public CEnumSetupItem<tagZrQvyPortType, tagPortTypeStruct> {
 public:
  CPortType() : CEnumSetupItem(g_zrPortTypes, TRUE) {}
};
class CTargConnOption : public CEnumSetupItem<tagZEBTargConnOption, tagConnOption> {
 public:
  explicit CTargConnOption(ZircelGeneration generation = GetZircelModuleGeneration())
      : CEnumSetupItem(ZrConnOptionTable(generation)) {}
};
class CResetMode : public CEnumSetupItem<tagResetMode, tagResetModeStruct> {
 public:
  explicit CResetMode(ZircelGeneration generation = GetZircelModuleGeneration())
      : CEnumSetupItem(ZrResetModeTable(generation)) {}
};
class CQlkMode : public CEnumSetupItem<EQlkIoType, tagQlkModeStruct> {
 public:
  explicit CQlkMode(ZircelGeneration generation = GetZircelModuleGeneration())
      : CEnumSetupItem(ZrQlkModeTable(generation)) {}
  // Every mode of the item's table (id, description), in table order.
  void ListModes(CQlkModeLister* lister) const;
};

// The port type of a name (without regard to case) or of an id; null when none.
const tagPortTypeStruct* FindPortType(const char* name);
const tagPortTypeStruct* FindPortTypeById(int id);
// The target port of the port type with the name (without regard to case), else its port named
// "Default"; null when neither or when the port type is unknown.
const tagTargetPortStruct* FindTargetPort(int portType, const char* name);
const tagTargetPortStruct* FindTargetPortById(int portType, DWORD id);
// Hands every target port of the port type to the lister; nothing for an unknown port type.
void ListTargetPorts(int portType, CTargetPortLister* lister);
// The reset mode record of the id in the generation's table, or its name; null when none.
const tagResetModeStruct* FindResetMode(int id, ZircelGeneration generation = GetZircelModuleGeneration());
const char* GetResetModeName(int id, ZircelGeneration generation = GetZircelModuleGeneration());

// A communication-device selection whose "Type" names a port type.
class CMyCommDevPropMap : public CCommDevPropMap {
 public:
  // The id of the port type "Type" names; 0 when it is missing or names none.
  int GetPortTypeId() const;
};
