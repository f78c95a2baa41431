// The configuration of the 16-bit core's on-chip debug support block (PRAV): what the trigger unit
// and the external break input are used for, their actions, the task identifier and four breakpoint
// slots (CPravCfg), with the trigger configuration (CTriggerCfg: comparator sources, combination and
// values). Both load from and save to a storage key (sub-key "TriggerCfg") or a trigger file, offer
// their fields as 25 named properties, allocate comparators to hardware breakpoints and build the
// 16-word register image the target interface writes to the core.
//
//   CPravCfg cfg;
//   cfg.Load(setupNode, FALSE);
//   if (cfg.AllocCodeBreakpoint(0xC00100)) { WORD image[16]; cfg.BuildRegisterImage(image); }
#pragma once

#include <string>

#include "framework/header/SymbolicValue.h"
#include "platform/com/Com.h"
#include "platform/core/Types.h"

class CZEBStorageWrapper;
class CZEBDiagHelper;

// The register image words, in order.
enum : int {
  kPravDbgsr = 0,
  kPravDexevt,
  kPravDswevt,
  kPravDtrevt,
  kPravDcmp0,
  kPravDcmp0x,
  kPravDcmp1,
  kPravDcmp1x,
  kPravDcmp2,
  kPravDcmp2x,
  kPravDcmpg,
  kPravDcmpgx,
  kPravDcmpl,
  kPravDcmplx,
  kPravDtidr,
  kPravSpare,
  kPravImageWords
};

// The property index of a name not in the table.
constexpr int kPravNoProperty = 25;

struct tagTriggerCfg {
  LONG RTrigSource = 0;
  LONG ETrigSource = 0;
  BOOL AndTrigs = FALSE;
  BOOL InRange = FALSE;
  BOOL UseMask = FALSE;
  BOOL UseVal2 = FALSE;
  BOOL UseVal3 = FALSE;
  CSymbolicValue LowLim;
  CSymbolicValue HighLim;
  CSymbolicValue Value1;
  CSymbolicValue Value2;
  CSymbolicValue Value3;
  DWORD Mask = 0;
};

struct tagPravBrkSlot {
  LONG Comparator;  // 2, 3, 4 the equal comparators 0-2; 1 the range comparator
  LONG Use;         // 0 free, 1 code breakpoint, 2 write access, 3 read access
  DWORD Addr1;
  DWORD Addr2;
};

class CTriggerCfg {
 public:
  CTriggerCfg() { SetDefaults(); }
  virtual ~CTriggerCfg() = default;

  void SetDefaults();
  BOOL Load(CZEBStorageWrapper& key, BOOL fileKeys);
  BOOL Save(CZEBStorageWrapper& key, BOOL fileKeys) const;
  void CopyTo(tagTriggerCfg& out) const { out = m_cfg; }
  void CopyFrom(const tagTriggerCfg& in) { m_cfg = in; }
  // Resolves the five values that are not valid yet; each failure goes to the sink. TRUE when all
  // five are valid.
  BOOL ResolveSymbols(IUnknown* symbols, CZEBDiagHelper* sink);
  // Properties 10-22.
  BOOL GetValue(int index, VARIANT* out) const;
  BOOL SetValue(int index, LONG number, const char* text);
  // DTREVT and the comparator words of the image.
  void BuildRegisterImage(WORD* image) const;

  tagTriggerCfg m_cfg;
};

struct tagPravCfg {
  LONG TrigUse = 0;
  LONG DbgiUse = 0;
  LONG BinpUse = 0;
  LONG TrigAction = 0;
  BOOL TrigBAM = FALSE;
  BOOL TrigPStop = FALSE;
  BOOL TrigActPin = FALSE;
  LONG BInpAction = 0;
  BOOL BInpPStop = FALSE;
  BOOL BInpActPin = FALSE;
  CTriggerCfg Trigger;
  WORD DbgsrValue = 0;
  WORD TaskId = 0;
  BOOL CallMon = FALSE;
  CSymbolicValue CmAddr;
  tagPravBrkSlot Slots[4];
};

class CPravCfg {
 public:
  CPravCfg();
  virtual ~CPravCfg() = default;

  void SetDefaults();
  BOOL Load(CZEBStorageWrapper& key, BOOL fileKeys);
  BOOL Save(CZEBStorageWrapper& key, BOOL fileKeys) const;
  BOOL LoadFile(const char* path);
  BOOL SaveFile(const char* path) const;
  void CopyTo(CPravCfg& other) const { other.m_cfg = m_cfg; }
  void CopyFrom(const CPravCfg& other) { m_cfg = other.m_cfg; }
  BOOL GetValue(int index, VARIANT* out) const;
  BOOL SetValue(int index, LONG number, const char* text);
  static int FindPropertyIndex(const char* name);
  // The name of the property at index (0-24), null outside.
  static const char* PropertyName(int index);
  BOOL ResolveSymbols(IUnknown* symbols, CZEBDiagHelper* sink);
  void InvalidateSymbols();

  BOOL AllocCodeBreakpoint(DWORD address);
  // The slot taken (0-2 an equal comparator, 3 the range comparator), 4 when neither flag is set,
  // -1 when no slot fits.
  int AllocDataBreakpoint(DWORD start, DWORD end, BOOL write, BOOL read);
  void ReleaseSlot(int slot);
  BOOL SetWriteTransferTrigger(DWORD address, BOOL* changed);
  void BuildRegisterImage(WORD* image) const;

  tagPravCfg m_cfg;
};
