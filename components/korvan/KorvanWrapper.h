// Client wrappers of the flash programming server and of its user-interface object, for the
// server's own dialogs and worker threads.
//
// CKorvanWrapper is a component wrapper over IZEBKorvan (it hears _IZEBComponentEvents) that also
// holds the server's DIZEBKorvan and hears _DZEBKorvanEvents. Every event text is kept in the
// wrapper first; then, with a window registered (m_hWnd), the event is posted as its
// KorvanEventMessage (progress with the percentage in wParam), else its virtual handler runs.
// Forwarding members raise CZEBException (E_UNEXPECTED when detached, else the failed HRESULT)
// by the rule each comment gives; the "safe" getters answer 0 when detached and never raise.
//
// CKorvanUiWrapper holds the user-interface object; its members never raise and answer 0 when
// it holds nothing.
#pragma once

#include <mutex>
#include <string>

#include "components/korvan/FlashModWrapper.h"
#include "framework/base/wrappers/ZEBComponentWrapper.h"

class CKorvanWrapper;
const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CKorvanWrapper>);

class CKorvanWrapper : public CZEBComponentWrapper<CKorvanWrapper, IZEBKorvan>,
                       public CKorvanEventSink<CKorvanWrapper> {
 public:
  CKorvanWrapper();
  ~CKorvanWrapper() override;

  // The component wrapper's advise plus the server's own events.
  void AdviseEvents() override;
  void UnadviseEvents() override;

  // ---- the server's events without a window; they do nothing here ----
  virtual void OnTargetAttached() {}
  virtual void OnTargetReleased() {}
  virtual void OnActionText(const std::string& /*text*/) {}
  virtual void OnProgress(LONG /*percent*/) {}
  virtual void OnFlashModName(const std::string& /*name*/) {}
  virtual void OnInfoText(const std::string& /*text*/) {}

  DIZEBKorvan* GetServer() const { return m_pKorvan; }
  // Copies: the texts are written by the thread that fires the events.
  std::string GetActionText() const { return KeptText(m_strActionText); }
  std::string GetFlashModName() const { return KeptText(m_strFlashModName); }
  std::string GetInfoText() const { return KeptText(m_strInfoText); }

  // ---- raise on failure ----
  using CZEBComponentWrapper<CKorvanWrapper, IZEBKorvan>::Init;
  void NotImplemented(LONG argument);
  // Initialises the server with a target configuration file (stand-alone mode).
  void Init(const char* configFile);
  // 1 when the target is connected (preset 1).
  LONG ConnectTarget();
  void DisconnectTarget();
  void SaveFileDefault(const char* fileName);
  // TRUE when every byte was taken.
  BOOL AddFileSections(LONG selectedOnly);
  LONG CalcFileSectionsCheckSum(LONG selectedOnly, LONG startValue);
  // The new section goes into section when one is given.
  void AddFileSection(ULONG start, ULONG size, CKorvanSectionWrapper* section);
  void ReadFileSections(LONG ignoreMapping);
  void RemoveLoadedSections(LONG selectedOnly);
  void SetErrorInfoSink(IUnknown* sink);
  void SetLogSink(IUnknown* sink, LONG level);
  // negativeOffset: the offset is subtracted from the file's addresses.
  void OpenFile(const char* fileName, BOOL load, ULONG offset, BOOL negativeOffset);
  // format: "sre", "bin" or anything else for Intel hex.
  void SaveFile(const char* fileName, const char* format);
  // TRUE only when the server answers its automation true.
  BOOL LoadBinaryFile(const char* fileName, ULONG address, BOOL overwrite);
  BOOL AddLoadedSectors(ULONG start, ULONG size, BOOL skipBadSectors);

  // ---- jobs: anything but S_OK raises ----
  void EraseChip();
  void EraseSelectedSectors();
  void ProgramSections();
  LONG VerifySections(const char* logFile);
  LONG CalcSectionsCheckSum(LONG onTarget);

  // ---- values; the call's result is not looked at ----
  LONG GetChecksumMode();
  LONG GetNumOfFlashMods();
  LONG IsTargetConnected(LONG check);
  LONG GetNumOfFileSections();

  // ---- the server's HRESULT, nothing raised ----
  HRESULT PutChecksumMode(LONG mode);
  HRESULT SelectAllFileSections();
  HRESULT UnselectAllFileSections();
  HRESULT RemoveFileSections(LONG selectedOnly);
  HRESULT Cancel();

  // ---- lookups: FALSE only past the end or for no match (E_INVALIDARG) ----
  BOOL GetFlashMod(LONG index, CFlashModWrapper& module);
  BOOL GetFlashMod(const char* name, CFlashModWrapper& module);
  BOOL GetFileSection(LONG index, CKorvanSectionWrapper& section);

  // ---- configuration parameters: TRUE for S_OK; raise on failure ----
  BOOL GetConfigParam(const char* name, LONG& value);
  BOOL GetConfigParam(const char* name, std::string& value);
  void PutConfigParam(const char* name, LONG value);
  void PutConfigParam(const char* name, const char* value);

  // ---- safe getters: 0 when detached ----
  LONG AnyFlashModCanEraseChip();
  LONG AnyFlashModCanEraseSector();
  LONG AnyFlashModCanProgram();
  LONG AnyFlashModCanVerify();
  LONG GetFlashIntfCap3();
  LONG AnyFlashModCanCalcCheckSum();
  LONG GetFlashIntfCap20();
  LONG ShowTargetSetupStandalone(HWND parent);
  BOOL GetTargetCompInfo(IUnknown** info);
  BOOL GetFlashModByAddr(ULONG address, CFlashModWrapper& module);

  // ---- the direct interface ----
  void GetTargIntf(IUnknown** targetInterface);
  BOOL GetWorkspace(DIZEBStorage** storage);
  HWND GetParentWindow();
  void StartAfterDownload();
  void Test_IZEBKorvan();
  // The error-info sink the server reports to (a reference for the caller): TRUE for S_OK; FALSE
  // when detached or when the server has no error-info source.
  BOOL GetErrorInfoSink(IZEBErrorInfoSink** sink);

  // The window that receives the event messages; null: the virtual handlers run.
  HWND m_hWnd = nullptr;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  friend const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CKorvanWrapper>);
  HRESULT EventTargetAttached();
  HRESULT EventTargetReleased();
  HRESULT EventActionText(BSTR text);
  HRESULT EventProgress(LONG percent);
  HRESULT EventFlashModName(BSTR text);
  HRESULT EventInfoText(BSTR text);
  // Posts when a window is registered; TRUE when it did (the handler is then not called).
  BOOL Post(UINT message, WPARAM wParam);

  DIZEBKorvan* Server() const;
  // The server for a safe getter; null when detached.
  DIZEBKorvan* ServerIfAny() const { return m_pKorvan; }
  BOOL FlashModLookup(const VARIANT& selector, CFlashModWrapper& module);

  BOOL m_bEventsAdvised = FALSE;
  DIZEBKorvan* m_pKorvan = nullptr;
  std::string KeptText(const std::string& kept) const {
    std::lock_guard<std::mutex> lock(m_textLock);
    return kept;
  }
  // Keeps the event's text; the copy for the handler.
  std::string KeepText(std::string& kept, BSTR text);

  mutable std::mutex m_textLock;
  std::string m_strActionText;
  std::string m_strFlashModName;
  std::string m_strInfoText;
};

class CKorvanUiWrapper {
 public:
  static constexpr const char* kProgId = "KRV.KorvanUi.4.5";

  CKorvanUiWrapper() = default;
  CKorvanUiWrapper(const CKorvanUiWrapper&) = delete;
  CKorvanUiWrapper& operator=(const CKorvanUiWrapper&) = delete;
  virtual ~CKorvanUiWrapper() { Detach(); }

  // Lets go of the held object and creates one in-process; FALSE on any failure.
  BOOL Create();
  // Lets go of the held object and asks object for DIZEBKorvanUi; FALSE for null or without it.
  BOOL Attach(IUnknown* object);
  // Disconnects the held object from its server, then releases it.
  void Detach();
  BOOL IsValid() const { return m_pUi != nullptr; }
  DIZEBKorvanUi* GetInterface() const { return m_pUi; }

  // ---- settings (results not looked at) ----
  void SetServerObject(IDispatch* server);
  void SetParentWindow(HWND parent);
  void SetStartImmediately(LONG on);
  void SetCloseWhenDone(LONG on);
  void SetShowErrors(LONG on);
  void SetShowTime(LONG on);
  void SetCloseOnError(LONG on);
  HWND GetParentWindow();  // 0 when the call fails
  LONG GetStartImmediately();
  LONG GetCloseWhenDone();
  LONG GetShowErrors();
  LONG GetShowTime();
  LONG GetCloseOnError();
  LONG GetCancelled();
  LONG GetResultCount();
  LONG GetElapsedTime();

  // ---- TRUE for S_OK; module -1 runs the job on all modules ----
  BOOL GetServerObject(IDispatch** server);
  BOOL ExecEraseChip(LONG module);
  BOOL ExecEraseSelectedSectors(LONG module);
  BOOL ExecProgramSections(LONG module);
  BOOL ExecVerifySections(LONG module, const char* protocolFile);
  BOOL ExecCalcSectionsCheckSum(LONG onTarget, LONG module);
  BOOL ExecCalcCheckSum(LONG module);
  BOOL ExecProtectChip(LONG module);
  BOOL ExecProtectSelectedSectors(LONG module);
  BOOL ExecReadFileSections(LONG ignoreMapping);
  BOOL ProtectionDialog(LONG module);

  // ---- results not looked at ----
  void AboutServer();
  void EraseDialog(LONG module);
  void Reserved1(LONG a, LONG b, LONG c);
  void Reserved2(LONG a, LONG b, LONG c, LONG d);

 private:
  DIZEBKorvanUi* m_pUi = nullptr;
};
