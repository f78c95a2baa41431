// Throwing wrappers over the automation interfaces of the target interface and of the target
// information database (see ZEBWrapperBase.h for the rules and result shapes). Each method bears
// the name of the interface member it forwards to.
//
//   CZEBTargIntfWrapper2 target;
//   if (target.Attach(object) && target.IsConnected()) {
//     const DWORD word = target.ReadDword(0xD0000000);   // raises when the target fails
//     target.WriteByte(0xD0000010, 0x1FF);               // writes 0xFF
//   }
#pragma once

#include <string>

#include "framework/header/ZEBWrapperBase.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargbase.h"

class CZEBStorageWrapper;

class CZEBTargIntfWrapper2 : public ZEBWrapperBase<DIZEBTargIntf> {
 public:
  CZEBTargIntfWrapper2() = default;
  CZEBTargIntfWrapper2(const CZEBTargIntfWrapper2& other) : ZEBWrapperBase(other) {}
  CZEBTargIntfWrapper2& operator=(const CZEBTargIntfWrapper2& other);
  ~CZEBTargIntfWrapper2() override { CZEBTargIntfWrapper2::Detach(); }
  void Detach() override;

  void GetVersionText(std::string& text) const;
  void GetCompSetup(IUnknown** setup) const;
  void GetCompInfo(IUnknown** info) const;
  // option: 0 to 2, or "Reset", "Break", "KeepRunning".
  BOOL Connect(LONG option) const;
  BOOL Connect(const char* option) const;
  void Disconnect() const;
  BOOL IsConnected() const;
  BOOL ResetTarget() const;

  // ---- memory by number or by name; the width lets the target interface choose ----
  BOOL WriteMem(ULONG address, LONG value) const;
  BOOL WriteMem(const char* address, LONG value) const;
  BOOL WriteByte(ULONG address, ULONG value) const;   // masked to 0xFF
  BOOL WriteWord(ULONG address, ULONG value) const;   // masked to 0xFFFF
  BOOL WriteDword(ULONG address, ULONG value) const;
  // The value; E_FAIL when the target interface answers something that is no number.
  DWORD ReadMem(ULONG address) const;
  DWORD ReadMem(const char* address) const;
  BYTE ReadByte(ULONG address) const;
  WORD ReadWord(ULONG address) const;
  DWORD ReadDword(ULONG address) const;
  // TRUE with the value when the answer is a number.
  BOOL ReadMem(ULONG address, DWORD& value) const;
  BOOL ReadMem(const char* address, DWORD& value) const;
  BOOL ReadByte(ULONG address, BYTE& value) const;
  BOOL ReadWord(ULONG address, WORD& value) const;
  BOOL ReadDword(ULONG address, DWORD& value) const;

  BOOL WriteArray(ULONG address, IUnknown* array) const;
  BOOL ReadArray(ULONG address, IUnknown* array) const;
  BOOL WriteSections(IUnknown* sectionList, LONG mode) const;
  BOOL ReadSections(IUnknown* sectionList) const;
  DWORD GetUserAppPC() const;
  BOOL StartUserApp(ULONG address) const;
  BOOL BreakUserApp() const;
  BOOL IsUserAppRunning() const;
  void GetCommDev(IUnknown** device) const;
  // The objects of these two asked for what the caller needs; TRUE when both steps worked.
  // Neither raises for a failure of the target interface.
  BOOL GetPravCfg(void** object) const;
  BOOL GetSuspendCfg(void** object) const;
  BOOL GetMemMapHandler(IDispatch** handler) const;
  BOOL GetCoreInfo(IDispatch** core) const;
  BOOL GetName(std::string& name) const;
  BOOL GetUserStreamHandler(IDispatch** handler) const;
  BOOL IsRunning() const;
  BOOL GetTimeMeasurement(IDispatch** object) const;
  BOOL GetSyncSigSetup(IDispatch** object) const;
  BOOL GetStatistics(IDispatch** object) const;
  BOOL GetCore(IDispatch** core) const;
  BOOL CanStepToAddress() const;
  BOOL SingleStep(ULONG address) const;
  BOOL GetDebugSystem(IUnknown** object) const;

  // ---- the direct interface (asked for on first use; a refusal raises whatever the flag) ----
  BOOL WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress);
  BOOL ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags);

  // ---- further interfaces of the object ----
  // Shows the target interface's setup modally; its result.
  LONG ShowSetupDlg(HWND parent) const;
  // Shows the target interface's trigger dialog modally; 1 when the trigger setup changed.
  LONG ShowTriggerDlg(HWND parent) const;

 private:
  IZEBTargIntf* Direct();
  BOOL QueryObject(HRESULT (DIZEBTargIntf::*get)(IUnknown**), REFIID iid, void** object) const;
  BOOL Write(const VARIANT& address, LONG value, const VARIANT& width) const;

  IZEBTargIntf* m_pTargIntf = nullptr;  // one reference; null until first needed
};

class CZEBCoreInfoWrapper2 : public ZEBWrapperBase<DIZEBCoreInfo> {
 public:
  CZEBCoreInfoWrapper2() = default;
  CZEBCoreInfoWrapper2(const CZEBCoreInfoWrapper2& other) : ZEBWrapperBase(other) {}
  CZEBCoreInfoWrapper2& operator=(const CZEBCoreInfoWrapper2& other);
  ~CZEBCoreInfoWrapper2() override { CZEBCoreInfoWrapper2::Detach(); }
  void Detach() override;

  void GetName(std::string& text) const;
  void GetType(std::string& text) const;
  void GetFamily(std::string& text) const;
  void GetDescription(std::string& text) const;
  LONG IsEnabled() const;
  BOOL SetEnabled(LONG enabled) const;
  ULONG GetWordSize() const;
  BOOL GetProtName(std::string& text) const;
  BOOL SetProtocol(const char* name) const;
  BOOL GetProtDescription(std::string& text) const;
  LONG IsMasterCore() const;
  ULONG GetNumOfSlaves() const;
  BOOL QueryStringEntry(const char* name, std::string& value) const;
  ULONG QueryNumEntry(const char* name, ULONG defaultValue) const;
  void GetMcuInfo(IDispatch** mcu) const;
  BOOL GetMasterInfo(IDispatch** master) const;
  BOOL AddSlave(const char* core) const;
  BOOL RemoveSlave(const char* core) const;
  BOOL WriteStringEntry(const char* name, const char* value) const;
  BOOL WriteNumEntry(const char* name, ULONG value) const;
  // full 1: the core's full name.
  BOOL GetVisibleName(LONG full, std::string& text) const;
  BOOL GetVisibleType(std::string& text) const;
  BOOL GetControllerInfo(IDispatch** info) const;
  BOOL GetCpuDbName(std::string& text) const;
  ULONG GetCpuDbRegCount() const;
  ULONG GetRegAddrFromName(const char* name) const;
  BOOL GetRegNameFromAddr(ULONG address, std::string& name) const;
  BOOL Reserved37(const char* key, LONG value) const;

 private:
  IUnknown* m_pSecond = nullptr;  // released by Detach; no member fills it
};

class CZEBTargbaseWrapper2 : public ZEBWrapperBase<DIZEBTargbase> {
 public:
  void GetVersion(std::string& text) const;
  BOOL Init() const;
  void Cleanup() const;
  LONG IsLoaded() const;
  LONG IsEditMode() const;
  BOOL GetFilePath(std::string& path) const;
  BOOL LoadFile(const char* path) const;
  BOOL OpenFile(const char* path, LONG create) const;
  void CloseFile() const;
  BOOL GetDescription(std::string& text) const;
  BOOL SetDescription(const char* text) const;
  ULONG GetNumOfMcus() const;
  BOOL QueryStringEntry(const char* name, std::string& value) const;
  ULONG QueryNumEntry(const char* name, ULONG defaultValue) const;
  BOOL AddMcu(const char* name, const char* family, const char* type, IDispatch** mcu) const;
  BOOL WriteStringEntry(const char* name, const char* value) const;
  BOOL WriteNumEntry(const char* name, ULONG value) const;
  BOOL GetMcu(ULONG index, DIZEBMcuInfo** mcu) const;
  BOOL GetMcu(const char* name, DIZEBMcuInfo** mcu) const;
};

class CZEBMcuInfoWrapper2 : public ZEBWrapperBase<DIZEBMcuInfo> {
 public:
  void GetName(std::string& text) const;
  void GetType(std::string& text) const;
  BOOL GetStep(std::string& text) const;
  BOOL Reserved10(const char* text) const;
  void GetFamily(std::string& text) const;
  void GetDescription(std::string& text) const;
  BOOL Reserved13(const char* text) const;
  LONG IsEnabled() const;
  BOOL SetEnabled(LONG enabled) const;
  ULONG GetIntClock() const;
  BOOL SetIntClock(ULONG clock) const;
  ULONG GetExtClock() const;
  void Reserved19(LONG value) const;
  ULONG GetHighestAddr() const;
  ULONG GetNumOfCores() const;
  ULONG GetNumOfMemDevs() const;
  BOOL AddMemDev(const char* name, IDispatch** device) const;
  BOOL QueryStringEntry(const char* name, std::string& value) const;
  ULONG QueryNumEntry(const char* name, ULONG defaultValue) const;
  void Reserved30(LONG value) const;
  BOOL Remove() const;
  BOOL WriteStringEntry(const char* name, const char* value) const;
  BOOL WriteNumEntry(const char* name, ULONG value) const;
  BOOL GetCoreInfoEx(ULONG index, DIZEBCoreInfo** core) const;
  BOOL GetCoreInfoEx(const char* name, DIZEBCoreInfo** core) const;
  BOOL GetMemDevInfoEx(ULONG index, DIZEBMemDevInfo** device) const;
  BOOL GetMemDevInfoEx(const char* name, DIZEBMemDevInfo** device) const;
};

class CZEBMemDevInfoWrapper2 : public ZEBWrapperBase<DIZEBMemDevInfo> {
 public:
  void GetName(std::string& text) const;
  void GetDescription(std::string& text) const;
  BOOL SetDescription(const char* text) const;
  // 1 disabled, 0 enabled.
  LONG IsEnabled() const;
  BOOL SetEnabled(LONG enabled) const;
  // 1 external, 0 on chip.
  LONG IsOnChip() const;
  ULONG GetNumOfMapVars() const;
  ULONG Reserved15() const;
  ULONG GetNumOfRanges() const;
  ULONG GetRangeSize(ULONG range) const;
  BOOL SetRangeSize(ULONG range, ULONG size) const;
  ULONG GetRangeStart(ULONG range, ULONG variant) const;
  BOOL SetRangeStart(ULONG range, ULONG variant, ULONG start) const;
  BOOL AddRange(ULONG start, ULONG size) const;
  BOOL RemoveRange(ULONG range) const;
  BOOL QueryHandler(std::string& text) const;
  BOOL QueryStringEntry(const char* name, std::string& value) const;
  ULONG QueryNumEntry(const char* name, ULONG defaultValue) const;
  void GetMcuInfo(IDispatch** mcu) const;
  BOOL Remove() const;
  BOOL WriteStringEntry(const char* name, const char* value) const;
  BOOL WriteNumEntry(const char* name, ULONG value) const;
};

class CZEBRegInfoWrapper2 : public ZEBWrapperBase<DIZEBRegInfo> {
 public:
  void GetName(std::string& text) const;
  DWORD GetAddress() const;
  DWORD GetResetValue() const;
  ULONG GetWidth() const;
  BOOL IsReadOnly() const;
  ULONG GetFieldCount() const;
  BOOL IsWriteOnly() const;
  BOOL IsVolatile() const;
  BOOL IsProtected() const;
};

// TRUE when the storage's root holds a signature of the target information database: it starts
// with "ZEB_TARGBASE", in any case (every version of the files); FALSE for any other signature, a
// missing root or a failing storage.
BOOL IsTargbaseStorage(CZEBStorageWrapper& storage);
