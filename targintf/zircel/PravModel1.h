// The level-1 trigger setup of an older first-generation core (versions 1 to 4): two trigger
// events TR0EVT and TR1EVT, each with the data and code range of its protection register set
// (two comparators a side and a combination function), the event sources EXEVT, SWEVT and CREVT,
// the break service request SBSRC, and the 112-byte register block the core's port writes into
// every protection register set of the active event mask.
//
// CZrPRAV is the register level: its encoders put setup records into the block, little-endian,
// field by field, and set the block's write mask. CPravEx holds the setup (the user set, the
// event records, the download set breakpoints are placed on, the trace presets), reads and
// writes it (node "Prav"; the flat layout of older setups is read through a profile), evaluates
// the address texts and builds the block.
//
//   CPravEx model;
//   model.Attach(core, &diag);            // services of the core; evaluates the address texts
//   model.PrepareDownload();              // user set -> download set, trace presets applied
//   model.AllocateCodeTrigger(0xA0000100);
//   if (model.BuildRegisterImage()) Write(model.Block().Bytes, model.GetActivePrs());
#pragma once

#include <map>
#include <string>

#include "framework/header/ZebPatternSink.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBMemAccess.h"
#include "platform/com/Com.h"
#include "targintf/zircel2/PravModel2.h"

class CValidator;
class CZEBDiagHelper;
class CZEBStorageWrapper;
namespace Profile {
class CProfile;
}

namespace PravL1 {

constexpr int kEvents = 2;
constexpr int kBlockSize = 112;

// Block offsets.
constexpr int kDataLower = 0;
constexpr int kDataUpper = 16;
constexpr int kDataMode = 32;
constexpr int kCodeLower = 36;
constexpr int kCodeUpper = 52;
constexpr int kCodeMode = 68;
constexpr int kTrEvt = 72;
constexpr int kSwEvt = 88;
constexpr int kExEvt = 92;
constexpr int kCrEvt = 96;
constexpr int kSbSrc = 100;
constexpr int kMask = 104;

// Write mask (and reservation mask) bits.
constexpr int kBitSwEvt = 4;
constexpr int kBitExEvt = 5;
constexpr int kBitCrEvt = 6;
constexpr int kBitSbSrc = 11;
constexpr int kBitCode = 16;  // + event
constexpr int kBitData = 24;  // + event

constexpr DWORD kActionBrkOut = 1;
constexpr DWORD kActionHalt = 2;
constexpr DWORD kActionInterrupt = 4;

}  // namespace PravL1

class CZrPRAV {
 public:
  struct EventAction {
    DWORD Susp = 1;  // suspend peripherals on the event
    DWORD Bbm = 0;   // break before make
    DWORD Action = 0;
    DWORD Reserved = 0;  // left to the application
  };

  // One trigger event's comparators: the data range (address 1 lower, address 2 upper bound)
  // and the code range, with the texts behind the addresses.
  struct TriggerSetup {
    DWORD DataAdr1 = 0;
    DWORD DataAdr2 = 0;
    DWORD bDataReadAdr1 = 0;
    DWORD bDataReadAdr2 = 0;
    DWORD bDataReadRange = 0;
    DWORD bDataWriteAdr1 = 0;
    DWORD bDataWriteAdr2 = 0;
    DWORD bDataWriteRange = 0;
    DWORD CodeAdr1 = 0;
    DWORD CodeAdr2 = 0;
    DWORD bCodeAdr1 = 0;
    DWORD bCodeAdr2 = 0;
    DWORD bCodeRange = 0;
    DWORD Fct = 0;  // bit 2*d + c: data condition d AND code condition c
    DWORD CprReserved = 0;
    DWORD DprReserved = 0;
    std::string sDataAdr1 = "0x0";
    std::string sDataAdr2 = "0x0";
    DWORD DataRangeLocked = 0;  // the data range follows the size of the object at address 1
    std::string sCodeAdr1 = "0x0";
    std::string sCodeAdr2 = "0x0";
    DWORD CodeRangeLocked = 0;
  };

  struct ServiceRequest {
    DWORD Enable = 0;
    DWORD Priority = 0;
    DWORD Tos = 0;  // type of service: 0 the core, 1 the co-processor
    DWORD Reserved = 0;
  };

  struct RegisterBlock {
    BYTE Bytes[PravL1::kBlockSize] = {};
    DWORD Word(int offset) const;
    void SetWord(int offset, DWORD value);
  };

  CZrPRAV() = default;
  CZrPRAV(const CZrPRAV&) = delete;
  CZrPRAV& operator=(const CZrPRAV&) = delete;
  virtual ~CZrPRAV();

  virtual BOOL PutTrigger(int event, const EventAction& action, const TriggerSetup& setup);
  virtual BOOL GetTrigger(int event, EventAction& action, TriggerSetup& setup);
  virtual BOOL PutServiceRequest(int index, const ServiceRequest& request);
  virtual BOOL GetServiceRequest(int index, ServiceRequest& request);
  virtual BOOL PutExternalEvent(const EventAction& action);
  virtual BOOL GetExternalEvent(EventAction& action);
  virtual BOOL PutSoftwareEvent(const EventAction& action);
  virtual BOOL GetSoftwareEvent(EventAction& action);
  virtual BOOL PutCoreRegisterEvent(const EventAction& action);
  virtual BOOL GetCoreRegisterEvent(EventAction& action);

  void SetRegisterBase(DWORD base) { m_dwRegisterBase = base; }
  DWORD GetRegisterBase() const { return m_dwRegisterBase; }
  // Bits 8..12 of the debug status register at the register base + 0xFD00; -1 when it cannot
  // be read.
  LONG ReadEventSource();

  const RegisterBlock& Block() const { return m_block; }

  // Bits 0..2 Action, 3 Bbm, 5 Susp.
  static DWORD EventWord(const EventAction& action);
  // Bit 0 read at address 2, 1 write at 2, 2 read at 1, 3 write at 1, 4 read in the range,
  // 5 write in the range.
  static BYTE DataModeByte(const TriggerSetup& setup);
  // Bit 0 fetch at address 2, 3 fetch at address 1, 5 fetch in the range.
  static BYTE CodeModeByte(const TriggerSetup& setup);
  // Priority bits 0..7, Tos << 10, bit 12 Enable.
  static DWORD ServiceRequestWord(const ServiceRequest& request);

 protected:
  // An encoded field: taken when it is 0, else kept with a level-1 log line naming the register
  // when it differs. The mask bit is set when the field is then non-zero.
  void Merge32(int offset, DWORD value, int maskBit, const std::string& name);
  void Merge8(int offset, BYTE value, int maskBit, const std::string& name);
  void ReleaseMemory();

  RegisterBlock m_block;
  IZebMemAccess* m_pMemory = nullptr;
  DWORD m_dwRegisterBase = 0;
};

// The comparator fields of a trigger event in the order of the storage entries and value names
// (after Susp, Bbm, Action, Reserved): an address field has its text, a flag or number none.
struct PravL1SetupField {
  enum Kind { kFlag, kNumber, kAddress };
  const char* name;
  Kind kind;
  DWORD CZrPRAV::TriggerSetup::*number;
  std::string CZrPRAV::TriggerSetup::*text;  // kAddress only
  const char* flatText;                      // the flat layout's text entry (kAddress only)
};
constexpr int kPravL1SetupFields = 18;
extern const PravL1SetupField g_pravL1SetupFields[kPravL1SetupFields];

class CPravEx : public CZrPRAV, public CZebPatternSink {
 public:
  CPravEx();
  ~CPravEx() override;

  // The store operations keep the records (the encoders are reached as CZrPRAV::...).
  BOOL PutServiceRequest(int index, const ServiceRequest& request) override;
  BOOL GetServiceRequest(int index, ServiceRequest& request) override;
  BOOL PutExternalEvent(const EventAction& action) override;
  BOOL GetExternalEvent(EventAction& action) override;
  BOOL PutSoftwareEvent(const EventAction& action) override;
  BOOL GetSoftwareEvent(EventAction& action) override;
  BOOL PutCoreRegisterEvent(const EventAction& action) override;
  BOOL GetCoreRegisterEvent(EventAction& action) override;
  // Trigger event n of the user set with its texts; storing clears the addresses-evaluated flag.
  virtual BOOL SetTriggerUnit(int event, const EventAction& action, const TriggerSetup& setup);
  virtual BOOL GetTriggerUnit(int event, EventAction& action, TriggerSetup& setup);

  void SetDefaults();
  BOOL ReadSetup(CZEBStorageWrapper& node);
  BOOL WriteSetup(CZEBStorageWrapper& node);
  // The flat layout of older setups: entries of `section` (null: the profile's own node).
  BOOL ReadFlatSetup(Profile::CProfile& profile, const char* section = nullptr);
  BOOL RemoveFlatEntries(CZEBStorageWrapper& parent);
  // The .evt form: node "Prav" of an ini storage file; a "Prav" section without "TR0EVT.Susp"
  // is read in the flat layout.
  BOOL LoadFile(const char* path);
  BOOL SaveFile(const char* path);

  void Attach(IUnknown* provider, CZEBDiagHelper* log);
  BOOL EvaluateAddresses(IUnknown* site);
  BOOL PrepareDownload();
  BOOL BuildRegisterImage();
  bool AddressesEvaluated() const { return m_bAddressesEvaluated; }

  void SetRegisterValue(const std::string& name, DWORD value) { m_registerValues[name] = value; }
  void ClearRegisterValues() { m_registerValues.clear(); }

  // The protection register sets (bits 0..3): the active mask is always read masked.
  void SetAvailablePrs(DWORD mask) { m_dwAvailablePrs = mask; }
  DWORD GetAvailablePrs() const { return m_dwAvailablePrs; }
  void SetActivePrs(DWORD mask) { m_dwActivePrs = mask & m_dwAvailablePrs; }
  DWORD GetActivePrs() const { return m_dwActivePrs & m_dwAvailablePrs; }

  // Bits 0, 1 the trigger events, 4 SWEVT, 5 EXEVT, 6 CREVT, 11 SBSRC, 16 + n CprReserved,
  // 24 + n DprReserved.
  void SetReservedMask(DWORD mask);
  DWORD GetReservedMask() const;
  BOOL SelectReservationProfile(const char* key);
  void ListReservationProfiles(IPravProfileLister& lister) const;

  LONG CountUnusedUnits() const;
  LONG CountFreeTriggers() const;

  // Placement on the download set; TRUE when something was placed.
  BOOL AllocateCodeTrigger(DWORD address);
  BOOL AllocateDataTrigger(DWORD address, DWORD accessType, LONG& handle);
  BOOL AllocateDataRange(DWORD lower, DWORD upper, DWORD accessType, LONG& handle);
  BOOL AllocateTtfTrigger(DWORD address, DWORD eventMask, DWORD& handle);
  BOOL SetTraceTrigger(int event, int comparator, BOOL enable, DWORD address);

  const EventAction& DownloadAction(int event) const { return m_dlAction[event]; }
  const TriggerSetup& DownloadSetup(int event) const { return m_dlSetup[event]; }

  // A target pattern change: the address texts are evaluated again before the next download.
  void OnPatternChanged() { m_bAddressesEvaluated = false; }

 protected:
  void OnPatternStart(UINT) override { OnPatternChanged(); }

 private:
  static bool InUse(const TriggerSetup& setup);
  bool MayTake(int event, bool code) const;
  bool ApplyTracePreset(int event, int comparator, DWORD address);
  bool EvaluateText(CValidator& validator, int event, const std::string& text, bool code, bool lookup, DWORD& address,
                    unsigned* size);
  bool FindAddressRegister(const std::string& text, DWORD& address);
  void PutTriggerFromDownload(int event);

  EventAction m_userAction[PravL1::kEvents];
  TriggerSetup m_userSetup[PravL1::kEvents];
  EventAction m_crevt;
  EventAction m_exevt;
  EventAction m_swevt;
  ServiceRequest m_sbsrc;
  EventAction m_dlAction[PravL1::kEvents];
  TriggerSetup m_dlSetup[PravL1::kEvents];
  DWORD m_tracePresetAddress[4] = {};
  DWORD m_tracePresetEnabled[4] = {};

  IUnknown* m_pDebugServer = nullptr;
  CZEBDiagHelper* m_pLog = nullptr;
  bool m_bAddressesEvaluated = false;
  std::map<std::string, DWORD> m_registerValues;
  DWORD m_dwAvailablePrs = 0;
  DWORD m_dwActivePrs = 0;
  IZEBControllerInfo* m_pControllerInfo = nullptr;
};
