// CoZEBKorvanUi, "KRV.KorvanUi.4.5": the server's user-interface object. A client attaches it to
// a server (ServerObject) and asks it to run one job on one flash module, or on all, in the job
// dialog (CExecCmdDlg); it also opens the erase and protection dialogs before their jobs and the
// server's about box. Every member runs under the object's lock: one job at a time.
//
// The module argument of the jobs: empty, null or missing for all modules, the text "all" (any
// case) for all, another text for the module of that name (any case), any other value for the
// module of that index. With ShowErrors clear a failed job's last error reaches the caller as
// the thread's error information.
#pragma once

#include <string>

#include "components/korvan/KorvanWrapper.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "interfaces/ZEBKorvan.h"
#include "platform/com/Com.h"

KRV_DEFINE_GUID(CLSID_CoZEBKorvanUi, "D1B7B9CB-92CD-4562-958E-A8F3C6A5F501");
KRV_DISPATCH_TABLE(DIZEBKorvanUi);

class CoZEBKorvanUi : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBKorvanUi> {
 public:
  static constexpr const char* kProgId = "KRV.KorvanUi.4.5";
  static constexpr const char* kDescription = "KRV Korvan User Interface";
  static constexpr const char* kNoServerText = "No korvan object attached !";
  static constexpr const char* kUnknownNameText = "Unknown FlashMod name !";
  static constexpr const char* kInvalidIndexText = "Invalid FlashMod index !";

  DECLARE_NOT_AGGREGATABLE(CoZEBKorvanUi)
  BEGIN_COM_MAP(CoZEBKorvanUi)
    COM_INTERFACE_ENTRY(DIZEBKorvanUi)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  void FinalRelease();

  HRESULT put_ServerObject(IDispatch* server) override;
  HRESULT get_ServerObject(IDispatch** server) override;
  HRESULT put_ParentWindow(LONG parent) override;
  HRESULT get_ParentWindow(LONG* parent) override;
  HRESULT put_StartImmediately(LONG on) override { return Put(m_bStartImmediately, on); }
  HRESULT get_StartImmediately(LONG* on) override { return Get(m_bStartImmediately, on); }
  HRESULT put_CloseWhenDone(LONG on) override { return Put(m_bCloseWhenDone, on); }
  HRESULT get_CloseWhenDone(LONG* on) override { return Get(m_bCloseWhenDone, on); }
  HRESULT put_ShowErrors(LONG on) override { return Put(m_bShowErrors, on); }
  HRESULT get_ShowErrors(LONG* on) override { return Get(m_bShowErrors, on); }
  HRESULT put_ShowTime(LONG on) override { return Put(m_bShowTime, on); }
  HRESULT get_ShowTime(LONG* on) override { return Get(m_bShowTime, on); }
  HRESULT put_AllowCancel(LONG on) override { return Put(m_bAllowCancel, on); }
  HRESULT get_AllowCancel(LONG* on) override { return Get(m_bAllowCancel, on); }
  HRESULT ExecEraseChip(VARIANT module) override;
  HRESULT ExecEraseSelectedSectors(VARIANT module) override;
  HRESULT ExecProgramSections(VARIANT module) override;
  HRESULT ExecVerifySections(VARIANT module, VARIANT protocolFile) override;
  HRESULT ExecCalcSectionsCheckSum(LONG onTarget, VARIANT module) override;
  HRESULT ExecCalcCheckSum(VARIANT module) override;
  HRESULT ExecProtectChip(VARIANT module) override;
  HRESULT ExecProtectSelectedSectors(VARIANT module) override;
  HRESULT ExecReadFileSections(LONG ignoreMapping) override;
  HRESULT AboutServer() override;
  HRESULT Reserved1(IUnknown** object, LONG a, LONG b, LONG c) override;
  HRESULT Reserved2(LONG a, LONG b, LONG c, LONG d) override;
  HRESULT EraseDialog(VARIANT module) override;
  HRESULT ProtectionDialog(VARIANT module) override;
  HRESULT get_Cancelled(LONG* cancelled) override { return GetAttached(m_nCancelled, cancelled); }
  HRESULT get_ResultCount(LONG* count) override { return GetAttached(m_nResultCount, count); }
  HRESULT get_ElapsedTime(LONG* milliseconds) override { return GetAttached(m_nElapsedTime, milliseconds); }
  HRESULT put_CloseOnError(LONG on) override { return Put(m_bCloseOnError, on); }
  HRESULT get_CloseOnError(LONG* on) override { return Get(m_bCloseOnError, on); }

 private:
  HRESULT Put(LONG& member, LONG value) {
    auto lock = LockObject();
    member = value;
    return S_OK;
  }
  HRESULT Get(const LONG& member, LONG* out) {
    if (!out) return E_POINTER;
    auto lock = LockObject();
    *out = member;
    return S_OK;
  }
  HRESULT GetAttached(const LONG& member, LONG* out);
  HRESULT NoServer();
  // Takes the shared sink back from the attached server and lets go of it.
  void DetachServer();
  // The module of the argument into module (left empty for all modules); E_FAIL with the error
  // information for a name or an index the server does not know. Raises CZEBException.
  HRESULT ResolveModule(const VARIANT& argument, CFlashModWrapper& module);
  HWND DialogParent();
  // Runs one job in the job dialog under the lock the caller holds.
  HRESULT RunJob(LONG job, const VARIANT& moduleArgument);

  CKorvanWrapper m_server;
  CZEBErrorInfoSinkWrapper m_errorSink;
  std::string m_strProtocolFile;
  LONG m_bStartImmediately = 1;
  LONG m_bCloseWhenDone = 0;
  LONG m_bCloseOnError = 0;
  LONG m_bShowErrors = 1;
  LONG m_hParentWindow = 0;
  LONG m_bShowTime = 0;
  LONG m_bAllowCancel = 1;
  LONG m_bOnTarget = 0;
  LONG m_nReadFlag = 0;
  LONG m_nCancelled = 0;
  LONG m_nElapsedTime = 0;
  LONG m_nResultCount = 0;
};

// Installs the windows that the server, its command handler, the flash modules and the 8-bit
// family's flash interface show through hooks: the about box, the main window, the software
// protection dialog, the standard module's setup sheet and information dialog, and the serial
// setup dialog. korvan.so does so when it loads.
void InstallKorvanDialogHooks();
