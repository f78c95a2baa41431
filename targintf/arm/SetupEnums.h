// The enumerations of the Cortex target interface's setup and information: the access path to the
// probe (with its target ports and clock lists), the connection option, the debug port, the QLK
// mode, the system init type, the Cortex processor type and the multi-core run-control mode. Each
// is an enumeration setup item over a static table of the component, and the setup pages list
// the choices through the lister interfaces.
#pragma once

#include <string>

#include "framework/header/SetupItem.h"
#include "platform/core/Types.h"

enum tagJtagCortexPortType : LONG { JtagCortexPortDefault = 1, JtagCortexPortZan = 2, JtagCortexPortCommDev = 3 };
enum tagZEBTargConnOption : LONG {
  ZEBTargConnDefault = 0,
  ZEBTargConnReset = 1,
  ZEBTargConnBreak = 2,
  ZEBTargConnKeepRunning = 3
};
enum tagJtagCortexDpType : LONG {
  JtagCortexDpJtag = 1,
  JtagCortexDpSwd = 2,
  JtagCortexDpVargul = 3,
  JtagCortexDpCJtag = 4,
  JtagCortexDpXwp = 5
};
enum EQlkIoType : LONG { QlkIo2Pin = 2, QlkIoQlk2T = 5, QlkIoQlk2 = 6 };
enum tagZEBCortexSystemInitType : LONG {
  ZEBCortexSysInitUnknown = 0,
  ZEBCortexSysInitStm32 = 1,
  ZEBCortexSysInitOmap35 = 2,
  ZEBCortexSysInitImx51 = 3,
  ZEBCortexSysInitA2fxxxm3 = 4,
  ZEBCortexSysInitSarnB = 5
};
enum tagZEBCortexProcessorType : LONG {
  ZEBCortexProcUnknown = 0,
  ZEBCortexProcOmap35 = 1,
  ZEBCortexProcImx51 = 2,
  ZEBCortexProcTms570 = 3,
  ZEBCortexProcLpc18xx = 4,
  ZEBCortexProcKinetis = 5,
  ZEBCortexProcSarnB = 6,
  ZEBCortexProcZrtam3 = 7,
  ZEBCortexProcSarnA = 8,
  ZEBCortexProcLpc4xxx = 9
};
enum tagZEBCortexMultiCoreRunControlMode : LONG {
  ZEBCortexMcrcNone = 0,
  ZEBCortexMcrcLumeraHsm = 1,
  ZEBCortexMcrcLpc4000 = 2,
  ZEBCortexMcrcTms570 = 3
};

// A target port (I/O pod) of an access path.
struct tagTargetPortStruct {
  DWORD id;
  const char* name;
  const char* description;
};

// The JTAG clocks of an access path, in kHz, ended by 0.
using tagJtagClockList = const DWORD*;

struct tagPortTypeStruct {
  tagJtagCortexPortType value;
  const char* name;
  const char* description;
  DWORD adaptivePhase;
  DWORD serialWire;
  DWORD compactJtag;
  tagJtagClockList clocks;
  DWORD tracePod;
  DWORD ioPod;
  const tagTargetPortStruct* targetPorts;  // ended by an entry without a name
};

// value, name, description: the other tables.
template <class E>
struct tagEnumEntry {
  E value;
  const char* name;
  const char* description;
};
using tagConnOption = tagEnumEntry<tagZEBTargConnOption>;
using tagDpType = tagEnumEntry<tagJtagCortexDpType>;
using tagQlkModeStruct = tagEnumEntry<EQlkIoType>;
using tagSystemInitType = tagEnumEntry<tagZEBCortexSystemInitType>;
using tagCortexProcessorType = tagEnumEntry<tagZEBCortexProcessorType>;
using tagCortexMultiCoreRunControlMode = tagEnumEntry<tagZEBCortexMultiCoreRunControlMode>;

// The static tables (each ended as its item class expects).
extern const tagPortTypeStruct g_portTypes[];
extern const tagConnOption g_connOptions[];
extern const tagDpType g_dpTypes[];
extern const tagQlkModeStruct g_qlkModes[];
extern const tagSystemInitType g_systemInitTypes[];
extern const tagCortexProcessorType g_cortexProcessorTypes[];
extern const tagCortexMultiCoreRunControlMode g_multiCoreModes[];

// The identifier of the single target port every access path offers.
constexpr DWORD kDefaultTargetPortId = 0x20FF0000;

class CPortType : public CEnumSetupItem<tagJtagCortexPortType, tagPortTypeStruct> {
 public:
  CPortType() : CEnumSetupItem(g_portTypes, TRUE) {}
};
class CTargConnOption : public CEnumSetupItem<tagZEBTargConnOption, tagConnOption> {
 public:
  CTargConnOption() : CEnumSetupItem(g_connOptions) {}
};
class CDpType : public CEnumSetupItem<tagJtagCortexDpType, tagDpType> {
 public:
  CDpType() : CEnumSetupItem(g_dpTypes) {}
};
class CQlkMode : public CEnumSetupItem<EQlkIoType, tagQlkModeStruct> {
 public:
  CQlkMode() : CEnumSetupItem(g_qlkModes) {}
};
class CSystemInitType : public CEnumSetupItem<tagZEBCortexSystemInitType, tagSystemInitType> {
 public:
  CSystemInitType() : CEnumSetupItem(g_systemInitTypes) {}
};
class CCortexProcessorType : public CEnumSetupItem<tagZEBCortexProcessorType, tagCortexProcessorType> {
 public:
  CCortexProcessorType() : CEnumSetupItem(g_cortexProcessorTypes) {}
};
class CCortexMultiCoreRunControlMode
    : public CEnumSetupItem<tagZEBCortexMultiCoreRunControlMode, tagCortexMultiCoreRunControlMode> {
 public:
  CCortexMultiCoreRunControlMode() : CEnumSetupItem(g_multiCoreModes) {}
};

// The listers the setup pages implement.
class CConnOptionLister {
 public:
  virtual ~CConnOptionLister() = default;
  virtual void OnConnOption(tagZEBTargConnOption value, const char* description) = 0;
};
class CTargetPortLister {
 public:
  virtual ~CTargetPortLister() = default;
  virtual void OnTargetPort(const tagTargetPortStruct& entry) = 0;
};
class CPortTypeMaxJtagCLkLister {
 public:
  virtual ~CPortTypeMaxJtagCLkLister() = default;
  virtual void OnClockList(LONG portType, tagJtagClockList clocks) = 0;
};
class CDpTypeLister {
 public:
  virtual ~CDpTypeLister() = default;
  virtual void OnDpType(const tagDpType& entry) = 0;
};
class CQlkModeLister {
 public:
  virtual ~CQlkModeLister() = default;
  virtual void OnQlkMode(const tagQlkModeStruct& entry) = 0;
};

// The port type entry of a value or of a name (without regard to case); null when none.
const tagPortTypeStruct* FindPortType(LONG value);
const tagPortTypeStruct* FindPortTypeByName(const char* name);
// The value of property "Type" of a communication-device configuration text ("Name=Value, ...");
// empty when it has none.
std::string CommDevTypeOf(const std::string& config);
// The kind of the installed communication device that stands for port type 1: 4 or 5 by the
// registered device components, else 0.
LONG InstalledCommDevKind();
