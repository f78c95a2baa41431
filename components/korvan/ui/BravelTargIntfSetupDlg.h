// The serial interface setup of the 8-bit family's flash interface: the port (offered as the
// interface lists them, "COM%d: %s") and how to remember it, and the baud rate. The caller sets
// m_nBaudRate before DoModal and takes it after IDOK; the port is handed to the interface.
#pragma once

#include <string>

#include "components/korvan/BravelFlashIntf.h"
#include "platform/ui/Dialog.h"

class CBravelTargIntfSetupDlg : public CDialog {
 public:
  enum { IDD = 222 };
  CBravelTargIntfSetupDlg(CBravelPortSelection* flashIntf, CWnd* parent = nullptr);

  LONG m_nBaudRate = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnRefresh();
  DECLARE_MESSAGE_MAP()

 private:
  // The lister part: adds each port text to the drop-down, selecting the remembered one.
  class CPortListerPart : public CBravelPortLister {
   public:
    explicit CPortListerPart(CBravelTargIntfSetupDlg& owner) : m_owner(owner) {}
    void AddPort(const std::string& portText) override;

   private:
    CBravelTargIntfSetupDlg& m_owner;
  };

  void FillPortList();
  LRESULT Combo(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  CBravelPortSelection* m_pFlashIntf;
  CPortListerPart m_portLister;
};

// The serial setup dialog over the interface's port choice (SetBravelSetupDialogHook): IDOK with
// baudRate taken from the dialog, IDCANCEL otherwise.
INT_PTR RunBravelSetupDialog(HWND parent, CBravelPortSelection& ports, LONG& baudRate);
