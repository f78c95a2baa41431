// "KRV.CantConnectBox.4.5": the dialog "Can't establish Connection to Target" (template 206). It
// lists the messages the components left in an error-info sink (newest first), opens the target
// interface setup and the connection failure report, retries by itself every few seconds when
// asked, and answers retry (1), ignore or cancel (2) or exit (3).
#pragma once

#include <string>

#include "interfaces/ZEBDialogs.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "platform/ui/Dialog.h"

namespace krvutils {

class CCantConnectDlg : public CDialog {
 public:
  enum { IDD = 206 };
  enum { kRetryTimer = 100, kRetryPeriodMs = 1000 };
  explicit CCantConnectDlg(CWnd* parent = nullptr);

  int m_bBeep = 0;
  int m_bPeriodicRetry = 0;
  UINT m_nRetryInterval = 5;
  LONG m_bNoExit = 0;
  IZEBErrorInfoSink* m_pErrorSource = nullptr;        // borrowed for the run
  platform::ComPtr<IUnknown> m_pTargIntf;             // one reference
  IZEBCantConnectSetupCallback* m_pCallback = nullptr;  // borrowed for the run
  int m_nResult = 0;

  // The report the "&View ..." button opens (empty: none).
  const std::string& ReportPath() const { return m_strReportPath; }
  // The error sink's messages as edit 216 shows them: newest first, CR LF line ends.
  static std::string MessagesText(IZEBErrorInfoSink* sink);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnRetry() { End(1); }
  void OnIgnore() { End(2); }
  void OnExit() { End(3); }
  void OnPeriodicRetry();
  void OnIntervalChange();
  void OnChange();
  void OnView();
  void OnTimer(UINT_PTR id);
  LRESULT OnCaretToStart(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void End(int result);
  void StartRetryTimer();
  void StopRetryTimer();

  UINT m_nTicks = 0;
  UINT_PTR m_nTimerId = 0;
  std::string m_strReportPath;
};

class CoZEBCantConnectBox : public platform::ObjectRoot, public IZEBCantConnectBox, public IZEBCantConnectBox2 {
 public:
  BEGIN_COM_MAP(CoZEBCantConnectBox)
    COM_INTERFACE_ENTRY(IZEBCantConnectBox)
    COM_INTERFACE_ENTRY(IZEBCantConnectBox2)
  END_COM_MAP()

  HRESULT SetBeep(LONG beep) override;
  HRESULT GetBeep(LONG* beep) override;
  HRESULT SetPeriodicRetry(LONG retry) override;
  HRESULT GetPeriodicRetry(LONG* retry) override;
  HRESULT SetRetryInterval(ULONG seconds) override;
  HRESULT GetRetryInterval(LONG* seconds) override;
  HRESULT SetErrorSource(IZEBErrorInfoSink* sink) override;
  HRESULT SetTargetInterface(IUnknown* targetInterface) override;
  HRESULT ShowDialog(HWND parent, LONG* result) override;
  HRESULT SetNoExit(LONG noExit) override;
  HRESULT GetNoExit(LONG* noExit) override;
  HRESULT SetSetupCallback(IZEBCantConnectSetupCallback* callback) override;

 private:
  LONG m_bBeep = 0;
  LONG m_bPeriodicRetry = 0;
  ULONG m_nRetryInterval = 5;
  LONG m_bNoExit = 0;
  platform::ComPtr<IZEBErrorInfoSink> m_pErrorSource;
  platform::ComPtr<IUnknown> m_pTargIntf;
  platform::ComPtr<IZEBCantConnectSetupCallback> m_pCallback;
};

}  // namespace krvutils
