// The information dialog of a flash module: device type, location, burst size, fill pattern,
// driver version and path, and the driver's readme text in an area below that the dialog shows
// on request (loaded once). The module's show-info operation fills the texts.
#pragma once

#include <string>

#include "platform/ui/Dialog.h"

class CStdFlashMod;

class CFlashInfoDlg : public CDialog {
 public:
  enum { IDD = 203 };
  explicit CFlashInfoDlg(CWnd* parent = nullptr);

  // The readme of a driver: the driver path with the extension "txt", else "readme.txt" in the
  // driver's folder; empty when neither exists.
  static std::string FindReadme(const std::string& driverPath);

  std::string m_strType;
  std::string m_strLocation;
  std::string m_strBurstSize;
  std::string m_strFillPattern;
  std::string m_strVersion;
  std::string m_strPath;
  std::string m_strReadmePath;  // empty: no readme (the button disabled)

 protected:
  BOOL OnInitDialog() override;
  void OnReadme();
  void OnHelp();
  // F1 (WM_HELP): as the Help button.
  LRESULT OnHelpInfo(WPARAM, LPARAM) {
    OnHelp();
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()

 private:
  void LoadReadme();
  void Append(const std::string& text);
  void SetHeight(int height);
  void Centre();

  int m_nCollapsedHeight = 0;
  int m_nExpandedHeight = 0;
  BOOL m_bExpanded = FALSE;
  BOOL m_bReadmeLoaded = FALSE;
};

// The standard module's information dialog (SetStdFlashModInfoHook).
void ShowStdFlashModInfo(CStdFlashMod& module, HWND parent);
