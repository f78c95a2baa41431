// The device access setup:
// - CZanSetup, the abstract setup that CZanClient reads and that family setup objects implement;
// - CZanSetupData, the settings a target interface keeps (a CZanSetup itself);
// - CZanSetupDlg, the setup dialog's data and its rules (the fixed server paths, the radio choice,
//   the enabling rules, the checks on OK). DoModal shows the window on template 212 of the module
//   (ZanSetupDlg.cpp); -1 when it cannot be shown;
// - TargIntfZanSetupImpl<T>, ITargIntfZanSetup over a CZanSetupData.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "interfaces/ZEBZanSetup.h"
#include "platform/com/Bstr.h"
#include "platform/com/Com.h"
#include "platform/core/Types.h"

class CZEBDiagHelper;

class CZanSetup {
 public:
  virtual ~CZanSetup() = default;
  virtual std::string GetZanApiPath() const = 0;
  virtual void SetZanApiPath(const std::string& path) = 0;
  virtual std::string GetHostName() const = 0;
  virtual void SetHostName(const std::string& host) = 0;
  // TRUE when the host is empty or "localhost" (in any case).
  virtual BOOL IsLocalHost() const = 0;
  virtual void ClearHostName() = 0;
  virtual BOOL GetTryStartServer() const = 0;
  virtual void SetTryStartServer(BOOL on) = 0;
  virtual std::string GetServerPath() const = 0;
  virtual void SetServerPath(const std::string& path) = 0;
  virtual BOOL GetStopServerOnExit() const = 0;
  virtual void SetStopServerOnExit(BOOL on) = 0;
  virtual BOOL GetRemoveServerLog() const = 0;
  virtual void SetRemoveServerLog(BOOL on) = 0;
  // Index into the host's server list; -1 for any.
  virtual int GetServerSelection() const = 0;
  virtual void SetServerSelection(int selection) = 0;
  // zan_port_type; 0 for any.
  virtual int GetPortType() const = 0;
  virtual void SetPortType(int type) = 0;
  virtual int GetPortSelection() const = 0;
  virtual void SetPortSelection(int selection) = 0;
};

// The host rule of IsLocalHost.
BOOL ZanIsLocalHostName(const std::string& host);

class CZanSetupData : public CZanSetup {
 public:
  std::string GetZanApiPath() const override { return m_strApiPath; }
  void SetZanApiPath(const std::string& path) override { m_strApiPath = path; }
  std::string GetHostName() const override { return m_strHost; }
  void SetHostName(const std::string& host) override { m_strHost = host; }
  BOOL IsLocalHost() const override { return ZanIsLocalHostName(m_strHost); }
  void ClearHostName() override { m_strHost.clear(); }
  BOOL GetTryStartServer() const override { return m_bTryStart; }
  void SetTryStartServer(BOOL on) override { m_bTryStart = on ? TRUE : FALSE; }
  std::string GetServerPath() const override { return m_strServerPath; }
  void SetServerPath(const std::string& path) override { m_strServerPath = path; }
  BOOL GetStopServerOnExit() const override { return m_bStopOnExit; }
  void SetStopServerOnExit(BOOL on) override { m_bStopOnExit = on ? TRUE : FALSE; }
  BOOL GetRemoveServerLog() const override { return m_bRemoveLog; }
  void SetRemoveServerLog(BOOL on) override { m_bRemoveLog = on ? TRUE : FALSE; }
  int GetServerSelection() const override { return m_nServerSelection; }
  void SetServerSelection(int selection) override { m_nServerSelection = selection; }
  int GetPortType() const override { return m_nPortType; }
  void SetPortType(int type) override { m_nPortType = type; }
  int GetPortSelection() const override { return m_nPortSelection; }
  void SetPortSelection(int selection) override { m_nPortSelection = selection; }

  std::string m_strApiPath;
  std::string m_strHost;
  BOOL m_bTryStart = FALSE;
  std::string m_strServerPath;
  BOOL m_bStopOnExit = FALSE;
  BOOL m_bRemoveLog = FALSE;
  int m_nServerSelection = -1;
  int m_nPortType = 0;
  int m_nPortSelection = 0;
};

// The fixed server paths, relative to the device access installation folder.
constexpr const char* kZanLomaServerPath = "servers/LOMA/LOMA";
constexpr const char* kZanUsbChipServerPath = "servers/zan_server_jtag_over_usb_chip/zan_server_jtag_over_usb_chip";
constexpr const char* kZanUsbBoxServerPath =
    "servers/zan_server_usb11_jtag_over_usb_box/zan_server_usb11_jtag_over_usb_box";

class CZanClient;

class CZanSetupDlg {
 public:
  static constexpr int kTemplateId = 212;
  // Controls of the template.
  enum : int {
    IDC_API_PATH = 320,
    IDC_API_BROWSE = 287,
    IDC_USE_REMOTE = 234,
    IDC_HOST = 256,
    IDC_PORT_TYPE = 201,
    IDC_SELECT = 293,
    IDC_TRY_START = 262,
    IDC_LOMA = 334,
    IDC_USB_CHIP = 331,
    IDC_USB_BOX = 332,
    IDC_OTHER = 333,
    IDC_SERVER_PATH = 321,
    IDC_SERVER_BROWSE = 288,
    IDC_STOP = 263,
    IDC_REMOVE_LOG = 264,
    IDC_HELP = 203,
  };
  // The radio choice: LOMA, the USB chip, the USB box, another server.
  enum Radio : int { kRadioLoma = 0, kRadioUsbChip, kRadioUsbBox, kRadioOther };

  explicit CZanSetupDlg(HWND parent = nullptr) : m_hParent(parent) {}
  virtual ~CZanSetupDlg() = default;

  virtual INT_PTR DoModal();

  // The radio button the stored server path selects (the fixed paths compared ignoring case).
  static Radio RadioOfPath(const std::string& path);
  // The fixed path of a radio button; null for "other server :".
  static const char* PathOfRadio(Radio radio);
  // The enabled state of a control under the enabling rules (the check boxes and radio as set).
  bool IsEnabled(int control) const;
  // The checks on OK, in order: FALSE with the message and the control to focus. A radio button
  // other than "other server :" puts its fixed path into the server path first.
  BOOL Validate(std::string* message, int* focus);
  // The port type list: texts and port types in list order.
  static constexpr int kPortTypeCount = 4;
  static const char* PortTypeText(int index);
  static int PortTypeOfIndex(int index);

  HWND m_hParent;
  std::string m_strApiPath;
  std::string m_strHost;
  BOOL m_bUseRemoteHost = FALSE;
  BOOL m_bTryStart = FALSE;
  std::string m_strServerPath;
  BOOL m_bStopOnExit = FALSE;
  BOOL m_bRemoveLog = FALSE;
  int m_nServerSelection = -1;
  int m_nPortType = 0;
  int m_nPortSelection = 0;
  std::string m_strHelpFile;
  LONG m_lHelpContext = 0;
  CZanClient* m_pClient = nullptr;
  Radio m_radio = kRadioOther;
};

// What the target interface's ShowZanSetupDialog does: a client loaded for the dialog's queries
// (a failure is only reported), the dialog filled from the setup, run (default: DoModal) and,
// after OK, the setup stored back. S_OK after OK, S_FALSE otherwise.
HRESULT ShowZanSetupDialog(CZEBDiagHelper* diag, CZanSetupData& setup, HWND owner, const std::string& helpFile,
                           LONG helpContext, const std::function<INT_PTR(CZanSetupDlg&)>& run = nullptr);

// ITargIntfZanSetup of a target interface over its settings. T, the target interface object,
// derives from TargIntfZanSetupImpl<T>, lists ITargIntfZanSetup in its interface map and provides
//   CZEBDiagHelper* GetZanDiagHelper();   // where the dialog's client reports
// Every member keeps the object's own lock of the settings.
template <class T>
class TargIntfZanSetupImpl : public ITargIntfZanSetup {
 public:
  HRESULT SetZanApiPath(BSTR path) override { return Put(&CZanSetupData::m_strApiPath, path); }
  HRESULT GetZanApiPath(BSTR* path) override { return Get(&CZanSetupData::m_strApiPath, path); }
  HRESULT SetHostName(BSTR host) override { return Put(&CZanSetupData::m_strHost, host); }
  HRESULT GetHostName(BSTR* host) override { return Get(&CZanSetupData::m_strHost, host); }
  HRESULT SetTryStartServer(BOOL on) override { return Flag(&CZanSetupData::m_bTryStart, on); }
  HRESULT IsTryStartServer() override { return Query(&CZanSetupData::m_bTryStart); }
  HRESULT SetServerPath(BSTR path) override { return Put(&CZanSetupData::m_strServerPath, path); }
  HRESULT GetServerPath(BSTR* path) override { return Get(&CZanSetupData::m_strServerPath, path); }
  HRESULT SetStopServerOnExit(BOOL on) override { return Flag(&CZanSetupData::m_bStopOnExit, on); }
  HRESULT IsStopServerOnExit() override { return Query(&CZanSetupData::m_bStopOnExit); }
  HRESULT SetRemoveServerLog(BOOL on) override { return Flag(&CZanSetupData::m_bRemoveLog, on); }
  HRESULT IsRemoveServerLog() override { return Query(&CZanSetupData::m_bRemoveLog); }
  HRESULT SetServerSelection(LONG v) override { return Number(&CZanSetupData::m_nServerSelection, v); }
  HRESULT GetServerSelection(LONG* v) override { return NumberOut(&CZanSetupData::m_nServerSelection, v); }
  HRESULT SetPortType(LONG v) override { return Number(&CZanSetupData::m_nPortType, v); }
  HRESULT GetPortType(LONG* v) override { return NumberOut(&CZanSetupData::m_nPortType, v); }
  HRESULT SetPortSelection(LONG v) override { return Number(&CZanSetupData::m_nPortSelection, v); }
  HRESULT GetPortSelection(LONG* v) override { return NumberOut(&CZanSetupData::m_nPortSelection, v); }
  HRESULT ShowZanSetupDialog(HWND owner, BSTR helpFile, LONG helpContext) override {
    CZanSetupData copy = Copy();
    const HRESULT hr = ::ShowZanSetupDialog(static_cast<T*>(this)->GetZanDiagHelper(), copy, owner,
                                            platform::BstrToUtf8(helpFile), helpContext, m_runZanSetupDialog);
    if (hr == S_OK) {
      std::lock_guard<std::recursive_mutex> guard(m_zanSetupLock);
      m_zanSetup = copy;
    }
    return hr;
  }

  // A copy of the settings (what a family hands to its client).
  CZanSetupData Copy() {
    std::lock_guard<std::recursive_mutex> guard(m_zanSetupLock);
    return m_zanSetup;
  }
  // Shows the dialog in place of DoModal (tests).
  std::function<INT_PTR(CZanSetupDlg&)> m_runZanSetupDialog;

 protected:
  CZanSetupData m_zanSetup;
  std::recursive_mutex m_zanSetupLock;

 private:
  HRESULT Put(std::string CZanSetupData::*field, BSTR text) {
    std::lock_guard<std::recursive_mutex> guard(m_zanSetupLock);
    m_zanSetup.*field = text ? platform::BstrToUtf8(text) : std::string();
    return S_OK;
  }
  HRESULT Get(std::string CZanSetupData::*field, BSTR* text) {
    std::lock_guard<std::recursive_mutex> guard(m_zanSetupLock);
    if (text) *text = platform::AllocBstr(m_zanSetup.*field);
    return S_OK;
  }
  HRESULT Flag(BOOL CZanSetupData::*field, BOOL on) {
    std::lock_guard<std::recursive_mutex> guard(m_zanSetupLock);
    m_zanSetup.*field = on ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT Query(BOOL CZanSetupData::*field) {
    std::lock_guard<std::recursive_mutex> guard(m_zanSetupLock);
    return m_zanSetup.*field ? S_OK : S_FALSE;
  }
  HRESULT Number(int CZanSetupData::*field, LONG v) {
    std::lock_guard<std::recursive_mutex> guard(m_zanSetupLock);
    m_zanSetup.*field = v;
    return S_OK;
  }
  HRESULT NumberOut(int CZanSetupData::*field, LONG* v) {
    std::lock_guard<std::recursive_mutex> guard(m_zanSetupLock);
    if (v) *v = m_zanSetup.*field;
    return S_OK;
  }
};
