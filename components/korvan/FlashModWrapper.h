// Client wrappers of a flash module and of the sector, range and section objects it hands out,
// for the server's own dialogs and worker threads. Each holds one reference to its interface,
// turns automation strings and variants into 8-bit texts and numbers, and raises CZEBException:
// E_UNEXPECTED when it holds nothing, else the failed HRESULT (see each member's rule).
//
// CFlashModWrapper also hears the module's events: with a window registered (m_hWnd) an action
// text, progress or info text is posted as KorvanEventMessage::ActionText, Progress (wParam the
// percentage) or InfoText, the text kept in the wrapper for the receiver; without a window the
// virtual handler gets the event's own string and nothing is kept.
#pragma once

#include <mutex>
#include <string>

#include "components/korvan/KorvanEventSink.h"
#include "interfaces/ZEBKorvan.h"

class CKorvanSectionWrapper {
 public:
  CKorvanSectionWrapper() = default;
  CKorvanSectionWrapper(const CKorvanSectionWrapper&) = delete;
  CKorvanSectionWrapper& operator=(const CKorvanSectionWrapper&) = delete;
  virtual ~CKorvanSectionWrapper() { Detach(); }

  // Releases what was held, then asks object for DIZEBKorvanSection; FALSE when it has none.
  BOOL Attach(IUnknown* object);
  void Detach();
  BOOL IsValid() const { return m_pSection != nullptr; }
  DIZEBKorvanSection* GetInterface() const { return m_pSection; }

  // Values; the call's result is not looked at (0 when it fails).
  LONG SectionStart();
  LONG SectionSize();
  LONG SectionHasData();
  LONG SectionSelected();
  LONG SectionCRC(LONG startValue);
  HRESULT SetSectionSelected(LONG selected);

 private:
  DIZEBKorvanSection* m_pSection = nullptr;
};

class CFlashRangeWrapper {
 public:
  CFlashRangeWrapper() = default;
  CFlashRangeWrapper(const CFlashRangeWrapper&) = delete;
  CFlashRangeWrapper& operator=(const CFlashRangeWrapper&) = delete;
  virtual ~CFlashRangeWrapper() { Detach(); }

  BOOL Attach(IUnknown* object);
  void Detach();
  BOOL IsValid() const { return m_pRange != nullptr; }
  DIZEBFlashRange* GetInterface() const { return m_pRange; }

  // Values; the call's result is not looked at.
  ULONG Size();
  ULONG StartAddr();
  ULONG TargetAddr();
  LONG NumOfSections();
  // FALSE only past the end (E_INVALIDARG).
  BOOL Section(LONG index, CKorvanSectionWrapper& section);
  HRESULT RemoveSections(LONG fillOnly);

 private:
  DIZEBFlashRange* m_pRange = nullptr;
};

class CFlashSectorWrapper {
 public:
  CFlashSectorWrapper() = default;
  CFlashSectorWrapper(const CFlashSectorWrapper&) = delete;
  CFlashSectorWrapper& operator=(const CFlashSectorWrapper&) = delete;
  virtual ~CFlashSectorWrapper() { Detach(); }

  BOOL Attach(IUnknown* object);
  void Detach();
  BOOL IsValid() const { return m_pSector != nullptr; }
  DIZEBFlashSector* GetInterface() const { return m_pSector; }

  // Values; the call's result is not looked at. EmptyState and Parameter are -1 when the call
  // gives nothing, the others 0.
  LONG NumOfRanges();
  ULONG RangeSize(LONG index);
  ULONG RangeStartAddr(LONG index);
  ULONG RangeTargetAddr(LONG index);
  LONG IsProtected();
  LONG NumOfSections();
  LONG Selected();
  LONG EmptyState();
  LONG Protected();
  LONG Unlocked();
  LONG SWProtection();
  LONG Locked();
  LONG Parameter();
  // Lookups: FALSE only past the end (E_INVALIDARG). The range wrapper lets go of what it held.
  BOOL Range(LONG index, CFlashRangeWrapper& range);
  BOOL Section(LONG index, CKorvanSectionWrapper& section);
  HRESULT SetSelected(LONG selected);
  HRESULT SetSWProtection(LONG marked);
  HRESULT RemoveSections(LONG fillOnly);

 private:
  DIZEBFlashSector* m_pSector = nullptr;
};

class CFlashModWrapper;
const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CFlashModWrapper>);

class CFlashModWrapper : public CKorvanEventSink<CFlashModWrapper> {
 public:
  CFlashModWrapper();
  ~CFlashModWrapper() override;

  // Detaches, then holds object's DIZEBFlashMod (raises the query's failure); advises when asked.
  void Attach(IUnknown* object, BOOL advise);
  // Unadvises when advised and releases the module.
  void Detach();
  // Connect or disconnect the event sink; each happens once, repeats are ignored.
  void Advise();
  void Unadvise();
  BOOL IsValid() const { return m_pFlashMod != nullptr; }
  BOOL IsAdvised() const { return m_bEventsAdvised; }
  DIZEBFlashMod* GetInterface() const { return m_pFlashMod; }

  // The handlers without a window; they do nothing here.
  virtual HRESULT OnActionText(BSTR /*text*/) { return S_OK; }
  virtual HRESULT OnProgress(LONG /*percent*/) { return S_OK; }
  virtual HRESULT OnInfoText(BSTR /*text*/) { return S_OK; }

  // ---- strings and settings (raise on failure) ----
  std::string Name();
  std::string Description();
  LONG Enabled();  // value
  void SetEnabled(BOOL enabled);
  // Configuration parameters and internal values: TRUE for S_OK; a number answered as VT_BOOL
  // (parameters) or VT_I2 (internal values) is read as its signed 16-bit value. The text forms
  // copy a text answer and give an empty text for any other.
  BOOL GetConfigParam(const char* name, LONG& value);
  BOOL GetConfigParam(const char* name, std::string& value);
  void PutConfigParam(const char* name, LONG value);
  void PutConfigParam(const char* name, const char* value);
  BOOL GetInternalValue(const char* name, LONG& value);
  BOOL GetInternalValue(const char* name, std::string& value);

  // ---- lookups: FALSE only past the end (E_INVALIDARG) ----
  BOOL Sector(LONG index, CFlashSectorWrapper& sector);
  BOOL Section(LONG index, CKorvanSectionWrapper& section);
  BOOL Unimplemented3(LONG argument, LONG& value);
  HRESULT Unimplemented1(LONG argument);
  HRESULT ClearLoadedData(LONG flag);

  // ---- values; the call's result is not looked at ----
  LONG IsReady();
  LONG NumOfSectors();
  LONG Unimplemented2();
  LONG NumOfSections();
  LONG ChipProtectionActive();
  LONG CanEraseChip();
  LONG CanEraseSector();
  LONG ReservedCapability();
  LONG CanProgram();
  LONG CanRead();
  LONG CanVerify();
  LONG CanCalcCheckSum();
  LONG CanEmptyTest();
  LONG CanProtectChip();
  LONG CanProtectSector();
  LONG FamilyCapability2();
  LONG FamilyCapability3();
  LONG FamilyCapability4();

  // ---- jobs: anything but S_OK raises, S_FALSE with its own code ----
  void EraseChip();
  void EraseSector(LONG index);
  void EraseSelectedSectors();
  void Unimplemented4(LONG argument);
  void Unimplemented5();
  void ProgramSections();
  // The differences; an empty log file name writes no verify log.
  LONG VerifySections(const char* logFile);
  LONG CalcSectionsCheckSum(LONG onTarget, LONG startValue);
  LONG CalcCheckSum(LONG startValue);
  void Unimplemented6();
  void Unimplemented7();
  void Unimplemented8(LONG argument);
  void Unimplemented9();
  void ProtectChip();
  void ProtectSector(LONG index);
  void ProtectSelectedSectors();

  // ---- answers: raise only on a failure ----
  LONG EmptyTestChip();
  LONG EmptyTestSector(LONG index);
  LONG EmptyTestSelectedSectors();
  BOOL InstallProtection(LONG globalProtection, LONG areas);

  // ---- raise on failure ----
  void RemoveProtection();
  void DisableProtection();
  LONG ProtectionInstalled();
  LONG ReadProtectionInstalled();
  LONG ReadProtectionDisabled();
  void Cancel();
  LONG ShowSetup(HWND parent);
  void Unimplemented10(LONG argument);
  void ShowInfo(HWND parent);
  LONG ShowSWProtection(HWND parent);
  void FamilyCommand(LONG argument);
  LONG ShowSetupEx(HWND parent, LONG start);

  // The first or last address of the sector with the index; 0 when the call fails or the answer
  // is no number.
  DWORD GetSectorRangeStart(LONG index);
  DWORD GetSectorRangeEnd(LONG index);

  // Copies: the texts are written by the thread that fires the events.
  std::string GetActionText() const {
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_strActionText;
  }
  std::string GetInfoText() const {
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_strInfoText;
  }

  // The window that receives the event messages; null: the virtual handlers run. The owner sets
  // it before a job starts and clears it before the window goes.
  HWND m_hWnd = nullptr;

 private:
  friend const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CFlashModWrapper>);
  HRESULT EventActionText(BSTR text);
  HRESULT EventProgress(LONG percent);
  HRESULT EventInfoText(BSTR text);

  DIZEBFlashMod* Module() const;
  void SetText(std::string& kept, BSTR text);

  DIZEBFlashMod* m_pFlashMod = nullptr;
  BOOL m_bEventsAdvised = FALSE;
  mutable std::mutex m_textLock;
  std::string m_strActionText;
  std::string m_strInfoText;
};
