// The level-1 trigger setup of a 32-bit core: eight trigger units (TR0EVT..TR7EVT with their
// address registers), the event sources EXEVT, SWEVT and CREVT and the break service request
// SBSRC, and the 25-word register image the core writes before the user application runs.
//
// CZr2PRAV is the register level: its encoders put setup records into the image. CPravEx2 holds
// the setup (the user set that the user configured, the event records, the download set that
// breakpoints are placed on for one start), reads and writes it (storage node "Prav2", .evt files
// under "Prav16"), evaluates the units' address texts and builds the image.
//
//   CPravEx2 model;
//   model.Attach(core, &diag);           // services of the core; evaluates the address texts
//   model.PrepareDownload();             // user set -> download set
//   model.AllocateCodeTrigger(0x80000100);
//   if (model.BuildRegisterImage()) Write(model.Image().Words);
//
// The core 1.6 variant (targintf/zircel) is the same model made with `core16`: no trigger line
// routing, a breakout-disable flag that is neither stored nor named, SBSRC0 with enable bit 12
// and the type of service at bit 10, the write mask in word 23, and the TTF trigger on the first
// free unit.
#pragma once

#include <map>
#include <string>

#include "framework/header/ZebPatternSink.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBMemAccess.h"
#include "platform/com/Com.h"

class CValidator;
class CZEBDiagHelper;
class CZEBStorageWrapper;

// The target memory service a model reads the event source through.
KRV_DEFINE_GUID(SID_ZebTargetMemAccess, "8B925F11-9638-46C6-B907-7B2C772A5500");

namespace Prav {

constexpr int kUnits = 8;
constexpr int kImageWords = 25;

// Image words.
constexpr int kWordTrEvt = 0;  // TR0EVT..TR7EVT
constexpr int kWordTrAdr = 8;  // TR0ADR..TR7ADR
constexpr int kWordSwEvt = 16;
constexpr int kWordExEvt = 17;
constexpr int kWordCrEvt = 18;
constexpr int kWordSbSrc = 19;  // core 1.6: SBSRC0..SBSRC3 in 19..22
constexpr int kWordMask = 20;   // core 1.6: 23
constexpr int kWordMask16 = 23;
constexpr int kWordExLine = 21;
constexpr int kWordExLineMask = 22;
constexpr int kWordTrLines = 23;
constexpr int kWordTrLineMasks = 24;

// The actions of an event ("Halt Zircel" and "Breakpoint Interrupt" are the ones placed).
constexpr DWORD kActionHalt = 2;
constexpr DWORD kActionInterrupt = 4;

}  // namespace Prav

struct EventAction {
  DWORD Susp = 1;  // suspend peripherals on the event
  DWORD Bbm = 0;   // break before make
  DWORD Bod = 0;   // breakout disable
  DWORD Action = 0;
  DWORD Reserved = 0;  // left to the application
};

struct TriggerAddress {
  DWORD Address = 0;  // the evaluated address text
  DWORD Code = 0;
  DWORD Read = 0;
  DWORD Write = 0;
  DWORD Range = 0;
  DWORD Line = 0;  // trigger line routing 0..7 (second generation)
  std::string Addr = "0x0";
};

struct ServiceRequest {
  DWORD Enable = 0;
  DWORD Priority = 0;
  DWORD Tos = 0;  // type of service
  DWORD Reserved = 0;
};

struct RegisterImage {
  DWORD Words[Prav::kImageWords] = {};
};

// A reservation profile: key, display text, reservation mask.
struct PravReservationProfile {
  const char* key;
  const char* text;
  DWORD mask;
};

class IPravProfileLister {
 public:
  virtual void OnProfile(const PravReservationProfile& profile) = 0;

 protected:
  ~IPravProfileLister() = default;
};

class CZr2PRAV {
 public:
  explicit CZr2PRAV(bool core16 = false);
  CZr2PRAV(const CZr2PRAV&) = delete;
  CZr2PRAV& operator=(const CZr2PRAV&) = delete;
  virtual ~CZr2PRAV();

  // Register-level operations; the setup level (CPravEx2) overrides those that store or copy.
  virtual BOOL PutTrigger(int unit, const EventAction& action, const TriggerAddress& address);
  virtual BOOL GetTrigger(int unit, EventAction& action, TriggerAddress& address);
  virtual BOOL PutServiceRequest(const ServiceRequest& request);
  virtual BOOL GetServiceRequest(ServiceRequest& request);
  virtual BOOL PutExternalEvent(const EventAction& action, DWORD line);
  virtual BOOL GetExternalEvent(EventAction& action, DWORD& line);
  virtual BOOL PutSoftwareEvent(const EventAction& action);
  virtual BOOL GetSoftwareEvent(EventAction& action);
  virtual BOOL PutCoreRegisterEvent(const EventAction& action);
  virtual BOOL GetCoreRegisterEvent(EventAction& action);

  // Service request `index` into word 19 + index (core 1.6: SBSRC0..SBSRC3).
  void EncodeServiceRequest(int index, const ServiceRequest& request);

  void SetRegisterBase(DWORD base) { m_dwRegisterBase = base; }
  DWORD GetRegisterBase() const { return m_dwRegisterBase; }
  // Bits 8..12 of the word at the register base + 0xFD00; -1 when it cannot be read.
  LONG GetEventSource();

  const RegisterImage& Image() const { return m_image; }
  bool IsCore16() const { return m_bCore16; }
  int MaskWord() const { return m_bCore16 ? Prav::kWordMask16 : Prav::kWordMask; }

  // Bits 0..2 Action, 3 Bbm, 4 Bod, 5 Susp.
  static DWORD EventWord(const EventAction& action);
  static void DecodeEventWord(DWORD word, EventAction& action);
  // The SBSRC word of the generation.
  DWORD ServiceRequestWord(const ServiceRequest& request) const;

 protected:
  // An encoded word into the image: taken when the word is 0, else kept with a level-1 log line
  // naming the register when it differs. The mask bit is set when the word is then non-zero.
  void Merge(int word, DWORD value, int maskBit, const char* registerName);
  void ReleaseMemory();

  RegisterImage m_image;
  IZebMemAccess* m_pMemory = nullptr;
  DWORD m_dwRegisterBase = 0;
  bool m_bCore16;
};

class CPravEx2 : public CZr2PRAV, public CZebPatternSink {
 public:
  explicit CPravEx2(bool core16 = false);
  ~CPravEx2() override;

  BOOL PutServiceRequest(const ServiceRequest& request) override;
  BOOL GetServiceRequest(ServiceRequest& request) override;
  BOOL PutExternalEvent(const EventAction& action, DWORD line) override;
  BOOL GetExternalEvent(EventAction& action, DWORD& line) override;
  BOOL PutSoftwareEvent(const EventAction& action) override;
  BOOL GetSoftwareEvent(EventAction& action) override;
  BOOL PutCoreRegisterEvent(const EventAction& action) override;
  BOOL GetCoreRegisterEvent(EventAction& action) override;
  // One unit of the user set, with its address text; storing clears the addresses-evaluated flag.
  virtual BOOL SetTriggerUnit(int unit, const EventAction& action, const TriggerAddress& address);
  virtual BOOL GetTriggerUnit(int unit, EventAction& action, TriggerAddress& address);

  void SetDefaults();
  BOOL ReadSetup(CZEBStorageWrapper& node);
  BOOL WriteSetup(CZEBStorageWrapper& node);
  // The .evt form: node "Prav16" of an ini storage file.
  BOOL LoadFile(const char* path);
  BOOL SaveFile(const char* path);

  // Binds the services of provider (null: Detach) and evaluates the address texts.
  void Attach(IUnknown* provider, CZEBDiagHelper* log);
  void Detach() { Attach(nullptr, nullptr); }
  BOOL EvaluateAddresses(IUnknown* site);
  BOOL PrepareDownload();
  BOOL BuildRegisterImage();
  bool AddressesEvaluated() const { return m_bAddressesEvaluated; }

  void SetRegisterValue(const std::string& name, DWORD value) { m_registerValues[name] = value; }
  void ClearRegisterValues() { m_registerValues.clear(); }

  // Bits 0..7 the units, 8 SWEVT, 9 EXEVT, 10 CREVT, 11 SBSRC.
  void SetReservedMask(DWORD mask);
  DWORD GetReservedMask() const;
  BOOL SelectReservationProfile(const char* key);
  void ListReservationProfiles(IPravProfileLister& lister) const;

  LONG CountUnusedUnits() const;
  LONG CountFreeTriggers() const;

  // Placement on the download set; TRUE when a unit was taken.
  BOOL AllocateCodeTrigger(DWORD address);
  BOOL AllocateDataTrigger(DWORD address, DWORD accessType, DWORD& unit);
  BOOL AllocateDataRange(DWORD lower, DWORD upper, DWORD accessType, DWORD& unit);
  BOOL AllocateTtfTrigger(DWORD address, DWORD eventMask, DWORD& handle);
  // The access type (1 read, 2 write, 3 both) of a data breakpoint's kind word; 0 for a word
  // that names none.
  static DWORD AccessTypeOfKind(DWORD kind);

  // Direct access to the reservation flags (the reservation page).
  DWORD& UnitReserved(int unit) { return m_userAction[unit].Reserved; }
  DWORD& SoftwareEventReserved() { return m_swevt.Reserved; }
  DWORD& ExternalEventReserved() { return m_exevt.Reserved; }
  DWORD& CoreRegisterEventReserved() { return m_crevt.Reserved; }
  DWORD& ServiceRequestReserved() { return m_sbsrc.Reserved; }

  // The download set, as the placements left it.
  const EventAction& DownloadAction(int unit) const { return m_dlAction[unit]; }
  const TriggerAddress& DownloadAddress(int unit) const { return m_dlAddress[unit]; }

 protected:
  // A target pattern change: the address texts are evaluated again before the next download.
  void OnPatternStart(UINT pattern) override;

 private:
  bool IsFree(int unit) const;
  BOOL EvaluateUnit(CValidator& validator, int unit, bool code);
  void ReadEvent(CZEBStorageWrapper& node, const char* name, EventAction& action);
  void WriteEvent(CZEBStorageWrapper& node, const char* name, const EventAction& action);

  // The user set.
  EventAction m_userAction[Prav::kUnits];
  TriggerAddress m_userAddress[Prav::kUnits];
  EventAction m_crevt;
  EventAction m_exevt;
  DWORD m_dwExevtLine = 0;
  EventAction m_swevt;
  ServiceRequest m_sbsrc;
  // The download set.
  EventAction m_dlAction[Prav::kUnits];
  TriggerAddress m_dlAddress[Prav::kUnits];

  IUnknown* m_pDebugServer = nullptr;
  CZEBDiagHelper* m_pLog = nullptr;
  bool m_bAddressesEvaluated = false;
  std::map<std::string, DWORD> m_registerValues;
  IZEBControllerInfo* m_pControllerInfo = nullptr;
};
