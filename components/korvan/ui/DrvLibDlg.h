// The driver browser: the drivers of the flash driver library that fit a module (on-chip: the
// entries of the controller type and memory device; external: those of the bus mode and chip
// family) with each one's version, placement, CRC capability and note. OK takes the selected
// entry's path.
#pragma once

#include <string>
#include <vector>

#include "components/korvan/engine/DrvLibHandler.h"
#include "platform/ui/Dialog.h"

class CDrvLibDlg : public CDialog, public CDrvLibLister {
 public:
  enum { IDD = 214 };
  CDrvLibDlg(CDrvLibHandler& library, CWnd* parent = nullptr);

  // The selection: the entry path (in on opening, out after OK).
  std::string m_strSelection;
  // The listing parameters, copied from the driver page.
  BOOL m_bOnChip = TRUE;
  std::string m_strMemDevName;
  LONG m_nBusMode = 1;
  std::string m_strExtType;
  std::string m_strMcuFamily;
  std::string m_strMcuType;
  std::string m_strDefEntry;
  // The server's placement, shown for an entry value of -1.
  ULONG m_nDefDrvStart = 0xFFFFFFFFu;
  ULONG m_nDefTrBufStart = 0xFFFFFFFFu;
  ULONG m_nDefTrBufSize = 0xFFFFFFFFu;

  void AddDriver(const char* title, const char* entryPath, const DrvLibEntryInfo& info) override;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSelChange();
  void OnDefault();
  void OnHelp();
  // F1 (WM_HELP): as the Help button.
  LRESULT OnHelpInfo(WPARAM, LPARAM) {
    OnHelp();
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()

 private:
  BOOL ListDrivers();
  void ShowDetails(int index);

  CDrvLibHandler& m_library;
  std::vector<std::string> m_paths;
  std::vector<DrvLibEntryInfo> m_infos;
  int m_nPrevious = -1;  // the line of the selection given on opening
};
