// The job dialog: runs one flash job of a flash module, or of the whole target through the
// server, on a worker thread, and shows the device, the operation, the progress and the result.
//
//   CExecCmdDlg dialog(server, module, &errorSink, parent);   // module may hold nothing
//   dialog.JobCode = CExecCmdDlg::JobProgram;
//   dialog.DoModal();
//   if (dialog.ResultCode < 0) ...   // ResultCount, ElapsedTime and Cancelled tell the rest
//
// The dialog never ends while its worker runs: Exit reads "Cancel" then and asks the module (or
// the server) to cancel; the window's close button and Escape do the same. The worker only posts
// to the dialog. A window its owner destroys while the job runs cancels the job and waits for
// the worker; the outcome is then the worker's (cancelled, or what it ended with).
#pragma once

#include <string>
#include <thread>

#include "components/korvan/KorvanWrapper.h"
#include "platform/ui/Dialog.h"

class CZEBErrorInfoSinkWrapper;

class CExecCmdDlg : public CDialog {
 public:
  enum { IDD = 132 };
  enum JobCodes : LONG {
    JobEraseChip = 1,
    JobEraseSelectedSectors = 2,
    JobProgram = 3,
    JobVerify = 4,
    JobProtectChip = 5,
    JobProtectSelectedSectors = 6,
    JobReadFileSections = 7,
    JobSectionsCheckSum = 8,
    JobCheckSum = 9,
  };
  // Messages of the dialog: start the job; the worker's end (wParam the result code, lParam the count).
  static constexpr UINT kStartJobMessage = WM_USER + 13;
  static constexpr UINT kJobDoneMessage = WM_USER + 15;

  CExecCmdDlg(CKorvanWrapper& server, CFlashModWrapper& module, CZEBErrorInfoSinkWrapper* errorSink, CWnd* parent);
  ~CExecCmdDlg() override;

  // ---- set by the caller before the dialog is shown ----
  LONG JobCode = 0;
  BOOL StartImmediately = TRUE;
  BOOL CloseWhenDone = FALSE;
  BOOL CloseOnError = FALSE;
  BOOL ShowErrors = TRUE;
  BOOL DisableHelp = FALSE;
  BOOL ShowTime = FALSE;
  BOOL AllowCancel = TRUE;
  std::string VerifyLogPath;
  BOOL ChecksumOnTarget = FALSE;
  LONG ChecksumMode = 0;
  LONG ReadArgument = 0;

  // ---- the outcome, read after the dialog ended ----
  BOOL Cancelled = FALSE;
  DWORD ElapsedTime = 0;
  LONG ResultCount = 0;
  HRESULT ResultCode = S_OK;  // 0 success, 1 cancelled (or differences found), else the failure

  BOOL IsRunning() const { return m_worker.joinable(); }

  // The worker; param is the dialog.
  static DWORD ExecCmdThreadProc(void* param);

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnDestroy();
  void OnStart();
  void OnHelp();
  LRESULT OnStartJob(WPARAM, LPARAM);
  LRESULT OnJobDone(WPARAM result, LPARAM count);
  LRESULT OnActionText(WPARAM, LPARAM);
  LRESULT OnProgress(WPARAM percent, LPARAM);
  LRESULT OnFlashModName(WPARAM, LPARAM);
  LRESULT OnInfoText(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL HasModule() const { return m_module.IsValid(); }
  // Job 7 and jobs without a module are driven by the server wrapper.
  BOOL DrivenByServer() const { return JobCode == JobReadFileSections || !HasModule(); }
  // Runs the job of JobCode on the worker; the count it posts. Raises CZEBException.
  LONG RunJob();
  // After a failure or a cancel: disconnects when the server finds the connection unusable.
  void CheckConnection();
  // Asks the module (job 7 and whole-target jobs: the server) to cancel the job.
  void RequestCancel();
  void GiveBackEventWindow();
  std::string Text(UINT id) const;

  CKorvanWrapper& m_server;
  CFlashModWrapper& m_module;
  CZEBErrorInfoSinkWrapper* m_pErrorSink;
  std::thread m_worker;
  HWND m_hWndWorkerTarget = nullptr;
  // What the worker posts, kept for a window that goes before its end message arrives.
  HRESULT m_workerResult = S_OK;
  LONG m_workerCount = 0;
  BOOL m_bStarted = FALSE;
  BOOL m_bEventWindowTaken = FALSE;
  HWND m_hWndPrevious = nullptr;  // the driving wrapper's window before the dialog took its events
};
