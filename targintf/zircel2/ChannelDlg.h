// The channel dialog of the co-processor's "Invoke PVX Channel" command (template 211 "Invoke
// Channel"): the channel number as a number, a symbol or an expression, evaluated through the
// debug server's symbols. A text that does not evaluate keeps the dialog open with "Can not
// convert value to an address.". The entered texts are kept in a storage between uses; only OK
// writes them there.
//
//   CChannelDlg dialog(parent);
//   dialog.m_pStorage = storage;      // "ChannelHistory0".. (may stay null)
//   dialog.SetSymbolSite(debugServer);
//   if (dialog.DoModal() == IDOK) Invoke(dialog.m_dwChannel);
//
// User-interface thread only.
#pragma once

#include "framework/controls/HistoryWnd.h"
#include "platform/com/ComPtr.h"
#include "platform/ui/Afx.h"

class CChannelDlg : public CDialog {
 public:
  enum : UINT { IDD = 211 };
  enum : int { kChannelBox = 248 };
  static constexpr UINT kNoAddressString = 407;

  explicit CChannelDlg(CWnd* parent = nullptr);

  // The debug server whose symbols and expressions the box evaluates (null: numbers only).
  void SetSymbolSite(IUnknown* site) { m_pSite = site; }

  DWORD m_dwChannel = 0;
  platform::ComPtr<IStorage> m_pStorage;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

 private:
  CSymHistoryWnd m_channel{"ChannelHistory"};
  platform::ComPtr<IUnknown> m_pSite;
};
