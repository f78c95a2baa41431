/*
 * Runs flash jobs for automation clients. The Exec methods take the lock, store what extra
 * argument they have and give RunJob a job code; RunJob resolves the module argument, subscribes
 * to events, runs the modal job dialog and copies its outcome into members that the result getters
 * read later. A server has to be attached through put_ServerObject first, or jobs, dialogs and
 * result getters answer with the no-server error. Options are plain members that keep their value
 * from one job to the next, and the error sink is shared with the server so that both report to
 * one place.
 */
#include "components/korvan/ui/KorvanUi.h"

#include <strings.h>

#include "components/korvan/BravelFlashIntf.h"
#include "components/korvan/Korvan.h"
#include "components/korvan/KorvanDlgHandler.h"
#include "components/korvan/engine/FlashMod.h"
#include "components/korvan/engine/KorvanHelpers.h"
#include "components/korvan/engine/StdFlashMod.h"
#include "components/korvan/ui/AboutBox.h"
#include "components/korvan/ui/BravelTargIntfSetupDlg.h"
#include "components/korvan/ui/EraseDlg.h"
#include "components/korvan/ui/ExecCmdDlg.h"
#include "components/korvan/ui/FlashInfoDlg.h"
#include "components/korvan/ui/FlashSetupDlg.h"
#include "components/korvan/ui/KorvanAddinDlg.h"
#include "components/korvan/ui/ProtectionDlg.h"
#include "components/korvan/ui/SWProtDlg.h"
#include "framework/base/comext/ZEBException.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "platform/com/ErrorInfo.h"
#include "platform/core/Text.h"

using platform::DispGet;
using platform::DispMethod;
using platform::DispPut;

KRV_DISPATCH_TABLE(DIZEBKorvanUi) {
  using I = DIZEBKorvanUi;
  // Built once, on the first call. The numbers are the dispatch ids by which clients call, so an
  // existing one must keep its number; 18 and 19 are not used, and Reserved1 and Reserved2 have no
  // entry.
  static const platform::DispatchTable table{
      DispGet("ServerObject", 1, &I::get_ServerObject),
      DispPut("ServerObject", 1, &I::put_ServerObject),
      DispGet("ParentWindow", 2, &I::get_ParentWindow),
      DispPut("ParentWindow", 2, &I::put_ParentWindow),
      DispGet("StartImmediately", 3, &I::get_StartImmediately),
      DispPut("StartImmediately", 3, &I::put_StartImmediately),
      DispGet("CloseWhenDone", 4, &I::get_CloseWhenDone),
      DispPut("CloseWhenDone", 4, &I::put_CloseWhenDone),
      DispGet("ShowErrors", 5, &I::get_ShowErrors),
      DispPut("ShowErrors", 5, &I::put_ShowErrors),
      DispGet("ShowTime", 6, &I::get_ShowTime),
      DispPut("ShowTime", 6, &I::put_ShowTime),
      DispGet("AllowCancel", 7, &I::get_AllowCancel),
      DispPut("AllowCancel", 7, &I::put_AllowCancel),
      DispMethod("ExecEraseChip", 8, &I::ExecEraseChip),
      DispMethod("ExecEraseSelectedSectors", 9, &I::ExecEraseSelectedSectors),
      DispMethod("ExecProgramSections", 10, &I::ExecProgramSections),
      DispMethod("ExecVerifySections", 11, &I::ExecVerifySections),
      DispMethod("ExecCalcSectionsCheckSum", 12, &I::ExecCalcSectionsCheckSum),
      DispMethod("ExecCalcCheckSum", 13, &I::ExecCalcCheckSum),
      DispMethod("ExecProtectChip", 14, &I::ExecProtectChip),
      DispMethod("ExecProtectSelectedSectors", 15, &I::ExecProtectSelectedSectors),
      DispMethod("ExecReadFileSections", 16, &I::ExecReadFileSections),
      DispMethod("AboutServer", 17, &I::AboutServer),
      DispMethod("EraseDialog", 20, &I::EraseDialog),
      DispMethod("ProtectionDialog", 21, &I::ProtectionDialog),
      DispGet("Cancelled", 22, &I::get_Cancelled),
      DispGet("ResultCount", 23, &I::get_ResultCount),
      DispGet("ElapsedTime", 24, &I::get_ElapsedTime),
      DispGet("CloseOnError", 25, &I::get_CloseOnError),
      DispPut("CloseOnError", 25, &I::put_CloseOnError)};
  return table;
}

namespace {

// The error information's source of the object.
constexpr const char* kKorvanUiSource = "ZEBKorvanUi";

// The variant behind a by-reference variant.
const VARIANT& KorvanUiPlainVariant(const VARIANT& value) {
  // Unwraps one level only: a type of 0x400C (VT_BYREF with VT_VARIANT) yields the variant pvarVal
  // points to, while a null pvarVal yields the argument itself. The result refers to the caller's
  // data and must not outlive it.
  return (value.vt & VT_BYREF) && (value.vt & VT_TYPEMASK) == VT_VARIANT && value.pvarVal ? *value.pvarVal : value;
}

}  // namespace

// Detaching comes first because it makes the server drop its error sink before this object lets go
// of its own hold on one.
void CoZEBKorvanUi::FinalRelease() {
  DetachServer();
  m_errorSink.Destroy();
}

HRESULT CoZEBKorvanUi::NoServer() { return platform::ReportError(E_FAIL, kKorvanUiSource, kNoServerText); }

// The server is checked before the pointer, so without a server even a null out gives the
// no-server error. The value is that of the last finished job dialog, or 0 before the first.
HRESULT CoZEBKorvanUi::GetAttached(const LONG& member, LONG* out) {
  auto lock = LockObject();
  if (!m_server.IsValid()) return NoServer();
  if (!out) return E_POINTER;
  *out = member;
  return S_OK;
}

void CoZEBKorvanUi::DetachServer() {
  if (!m_server.IsValid()) return;
  // Must come before Destroy, after which the wrapper no longer leads to the server.
  if (DIZEBKorvan* server = m_server.GetServer()) server->SetErrorInfoSink(nullptr);
  m_server.Destroy();
}

// Replaces the attached server. The old one is detached before the argument is looked at, so
// passing null is the way to detach. Exceptions end here as E_FAIL because they must not cross the
// COM boundary.
HRESULT CoZEBKorvanUi::put_ServerObject(IDispatch* server) {
  auto lock = LockObject();
  try {
    DetachServer();
    if (!server) return S_OK;
    m_server.Create(server, FALSE);
    platform::ComPtr<IZEBErrorInfoSink> shared;
    m_server.GetErrorInfoSink(&shared);
    // A sink the server already has is adopted; otherwise a new one is created and handed to the
    // server. Either way the errors of module calls and of the dialogs gather in the same sink.
    if (shared) {
      m_errorSink.Attach(shared.Get());
    } else {
      if (!m_errorSink.Create()) return E_FAIL;
      m_server.SetErrorInfoSink(m_errorSink.GetSink());
    }
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// The caller receives a reference of its own, hence the AddRef, and has to release it.
HRESULT CoZEBKorvanUi::get_ServerObject(IDispatch** server) {
  auto lock = LockObject();
  if (!m_server.IsValid()) return NoServer();
  if (!server) return E_POINTER;
  *server = m_server.GetServer();
  if (!*server) return E_FAIL;
  (*server)->AddRef();
  return S_OK;
}

// The window handle travels as a LONG; 0 means none was set, and DialogParent then asks the
// server.
HRESULT CoZEBKorvanUi::put_ParentWindow(LONG parent) { return Put(m_hParentWindow, parent); }
HRESULT CoZEBKorvanUi::get_ParentWindow(LONG* parent) { return Get(m_hParentWindow, parent); }

// S_OK with module left empty means all modules, so callers have to test module.IsValid() to tell
// the two outcomes apart.
HRESULT CoZEBKorvanUi::ResolveModule(const VARIANT& argument, CFlashModWrapper& module) {
  const VARIANT& value = KorvanUiPlainVariant(argument);
  const VARTYPE type = value.vt & VT_TYPEMASK;
  // VT_ERROR is how automation passes an optional argument that was left out.
  if (type == VT_EMPTY || type == VT_NULL || type == VT_ERROR) return S_OK;
  if (type == VT_BSTR) {
    BSTR text = (value.vt & VT_BYREF) ? (value.pbstrVal ? *value.pbstrVal : nullptr) : value.bstrVal;
    const std::string name = text ? platform::BstrToUtf8(text) : std::string();
    // Tested before the names, so a module that is itself called "all" can only be chosen by
    // index.
    if (strcasecmp(name.c_str(), "all") == 0) return S_OK;
    const LONG count = m_server.GetNumOfFlashMods();
    for (LONG index = 0; index < count; ++index) {
      // Names are compared through a temporary wrapper, and only the match is fetched again into
      // the caller's, which therefore stays empty when the search fails. Indexes that cannot be
      // fetched are skipped, and of two modules with the same name the lower index wins.
      CFlashModWrapper candidate;
      if (!m_server.GetFlashMod(index, candidate)) continue;
      if (strcasecmp(candidate.Name().c_str(), name.c_str()) != 0) continue;
      m_server.GetFlashMod(index, module);
      return S_OK;
    }
    return platform::ReportError(E_FAIL, kKorvanUiSource, kUnknownNameText);
  }
  platform::Variant number;
  // Brings other types to a LONG, so a VT_I2 of 3 selects index 3; what cannot be converted counts
  // as an invalid index.
  if (FAILED(VariantChangeType(&number, &value, 0, VT_I4)))
    return platform::ReportError(E_FAIL, kKorvanUiSource, kInvalidIndexText);
  try {
    if (m_server.GetFlashMod(number.lVal, module) && module.IsValid()) return S_OK;
  } catch (const CZEBException&) {
  }
  // Reached both when the fetch fails and when it raises. Detaching makes sure no half-filled
  // wrapper goes back with the error.
  module.Detach();
  return platform::ReportError(E_FAIL, kKorvanUiSource, kInvalidIndexText);
}

// The client's window takes precedence over the server's. Null is a valid answer, also when the
// server call raises; the dialogs then open without a parent.
HWND CoZEBKorvanUi::DialogParent() {
  if (m_hParentWindow) return korvan::ToWindow(m_hParentWindow);
  try {
    return m_server.GetParentWindow();
  } catch (const CZEBException&) {
    return nullptr;
  }
}

// Expects the caller to hold the object's lock, which stays held while the modal dialog is open.
// The wrapper for the module lives here and outlasts the dialog that works with it.
HRESULT CoZEBKorvanUi::RunJob(LONG job, const VARIANT& moduleArgument) {
  if (!m_server.IsValid()) return NoServer();
  try {
    CFlashModWrapper module;
    const HRESULT resolved = ResolveModule(moduleArgument, module);
    if (FAILED(resolved)) return resolved;
    // A single module delivers its own events; for all modules the server's are subscribed. The
    // same test picks the matching unadvise after the dialog.
    if (module.IsValid())
      module.Advise();
    else
      m_server.AdviseEvents();
    const HWND parent = DialogParent();
    HRESULT result = S_OK;
    {
      // The inner block destroys the dialog, which was given these wrappers, before the events are
      // unsubscribed. What is needed from it is therefore copied out before the block ends.
      CExecCmdDlg dialog(m_server, module, m_errorSink.IsValid() ? &m_errorSink : nullptr,
                         parent ? CWnd::FromHandle(parent) : nullptr);
      dialog.JobCode = job;
      dialog.StartImmediately = m_bStartImmediately;
      dialog.CloseWhenDone = m_bCloseWhenDone;
      dialog.CloseOnError = m_bCloseOnError;
      dialog.ShowErrors = m_bShowErrors;
      dialog.ShowTime = m_bShowTime;
      dialog.AllowCancel = m_bAllowCancel;
      dialog.ChecksumOnTarget = m_bOnTarget;
      dialog.ChecksumMode = 0;
      dialog.ReadArgument = m_nReadFlag;
      dialog.VerifyLogPath = m_strProtocolFile;
      // Drops errors of earlier calls, so the last error read after the dialog belongs to this
      // job.
      if (m_errorSink.IsValid()) m_errorSink.Clear();
      dialog.DoModal();
      m_nCancelled = dialog.Cancelled ? 1 : 0;
      m_nElapsedTime = static_cast<LONG>(dialog.ElapsedTime);
      m_nResultCount = dialog.ResultCount;
      result = dialog.ResultCode;
    }
    // With ShowErrors set the dialog is the one to report, so the thread's error information is
    // filled only when it is clear and the job failed.
    if (!m_bShowErrors && FAILED(result) && m_errorSink.IsValid()) {
      platform::ComPtr<IErrorInfo> last;
      if (m_errorSink.GetLastErrorInfo(FALSE, &last) && last) SetErrorInfo(0, last.Get());
    }
    if (module.IsValid())
      module.Unadvise();
    else
      m_server.UnadviseEvents();
    return result;
  } catch (const CZEBException& e) {
    // An exception that carries a success code still returns E_FAIL, so a job that raised is never
    // reported as done.
    return FAILED(e.m_hr) ? e.m_hr : E_FAIL;
  }
}

HRESULT CoZEBKorvanUi::ExecEraseChip(VARIANT module) {
  auto lock = LockObject();
  return RunJob(CExecCmdDlg::JobEraseChip, module);
}

HRESULT CoZEBKorvanUi::ExecEraseSelectedSectors(VARIANT module) {
  auto lock = LockObject();
  return RunJob(CExecCmdDlg::JobEraseSelectedSectors, module);
}

HRESULT CoZEBKorvanUi::ExecProgramSections(VARIANT module) {
  auto lock = LockObject();
  return RunJob(CExecCmdDlg::JobProgram, module);
}

// The path is set anew on each call, and any argument that is not text clears it, so a verify
// without a file does not reuse the protocol of the one before.
HRESULT CoZEBKorvanUi::ExecVerifySections(VARIANT module, VARIANT protocolFile) {
  auto lock = LockObject();
  const VARIANT& file = KorvanUiPlainVariant(protocolFile);
  if ((file.vt & VT_TYPEMASK) == VT_BSTR) {
    BSTR text = (file.vt & VT_BYREF) ? (file.pbstrVal ? *file.pbstrVal : nullptr) : file.bstrVal;
    m_strProtocolFile = text ? platform::BstrToUtf8(text) : std::string();
  } else {
    m_strProtocolFile.clear();
  }
  return RunJob(CExecCmdDlg::JobVerify, module);
}

HRESULT CoZEBKorvanUi::ExecCalcSectionsCheckSum(LONG onTarget, VARIANT module) {
  auto lock = LockObject();
  m_bOnTarget = onTarget;
  return RunJob(CExecCmdDlg::JobSectionsCheckSum, module);
}

HRESULT CoZEBKorvanUi::ExecCalcCheckSum(VARIANT module) {
  auto lock = LockObject();
  return RunJob(CExecCmdDlg::JobCheckSum, module);
}

HRESULT CoZEBKorvanUi::ExecProtectChip(VARIANT module) {
  auto lock = LockObject();
  return RunJob(CExecCmdDlg::JobProtectChip, module);
}

HRESULT CoZEBKorvanUi::ExecProtectSelectedSectors(VARIANT module) {
  auto lock = LockObject();
  return RunJob(CExecCmdDlg::JobProtectSelectedSectors, module);
}

HRESULT CoZEBKorvanUi::ExecReadFileSections(LONG ignoreMapping) {
  auto lock = LockObject();
  m_nReadFlag = ignoreMapping;
  // VariantInit leaves VT_EMPTY, which ResolveModule reads as all modules.
  VARIANT all;
  VariantInit(&all);
  return RunJob(CExecCmdDlg::JobReadFileSections, all);
}

// Once a server is attached the result is S_OK, even if showing the box raises.
HRESULT CoZEBKorvanUi::AboutServer() {
  auto lock = LockObject();
  if (!m_server.IsValid()) return NoServer();
  try {
    m_server.ShowAbout(DialogParent());
  } catch (const CZEBException&) {
  }
  return S_OK;
}

HRESULT CoZEBKorvanUi::Reserved1(IUnknown** object, LONG, LONG, LONG) {
  auto lock = LockObject();
  // The out pointer is cleared even though the call fails, so the caller is not left with a stray
  // pointer to release.
  if (object) *object = nullptr;
  return m_server.IsValid() ? E_NOTIMPL : NoServer();
}

HRESULT CoZEBKorvanUi::Reserved2(LONG, LONG, LONG, LONG) {
  auto lock = LockObject();
  return m_server.IsValid() ? E_NOTIMPL : NoServer();
}

// Resolves the module for the dialog only; RunJob resolves the original argument again. S_FALSE
// means the user closed the dialog without OK and no job ran, while other results are those of
// RunJob or of a failed lookup.
HRESULT CoZEBKorvanUi::EraseDialog(VARIANT module) {
  auto lock = LockObject();
  if (!m_server.IsValid()) return NoServer();
  try {
    CFlashModWrapper chosen;
    const HRESULT resolved = ResolveModule(module, chosen);
    if (FAILED(resolved)) return resolved;
    const HWND parent = DialogParent();
    CEraseDlg dialog(chosen, parent ? CWnd::FromHandle(parent) : nullptr);
    if (dialog.DoModal() != IDOK) return S_FALSE;
    return RunJob(dialog.m_bEraseChip ? CExecCmdDlg::JobEraseChip : CExecCmdDlg::JobEraseSelectedSectors, module);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Unlike EraseDialog this starts no job through RunJob: the dialog reports by m_bDone whether
// anything was carried out, and S_FALSE says it was not.
HRESULT CoZEBKorvanUi::ProtectionDialog(VARIANT module) {
  auto lock = LockObject();
  if (!m_server.IsValid()) return NoServer();
  try {
    CFlashModWrapper chosen;
    const HRESULT resolved = ResolveModule(module, chosen);
    if (FAILED(resolved)) return resolved;
    if (chosen.IsValid()) chosen.Advise();
    // The dialog takes the sink by reference, so one has to exist before it is built.
    if (!m_errorSink.IsValid() && !m_errorSink.Create()) return E_UNEXPECTED;
    const HWND parent = DialogParent();
    CProtectionDlg dialog(chosen, m_errorSink, parent ? CWnd::FromHandle(parent) : nullptr);
    dialog.DoModal();
    if (chosen.IsValid()) chosen.Unadvise();
    return dialog.m_bDone ? S_OK : S_FALSE;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

void InstallKorvanDialogHooks() {
  SetKorvanAboutBoxHook(&ShowKorvanAboutBox);
  SetKorvanMainWindowHook(&CreateKorvanMainWindow);
  SetSWProtDialogHook(&ShowKorvanSWProtDialog);
  SetStdFlashModSetupHook(&ShowStdFlashModSetup);
  SetStdFlashModInfoHook(&ShowStdFlashModInfo);
  SetBravelSetupDialogHook(&RunBravelSetupDialog);
}
