// The driver page of a flash module's setup sheet: the driver (the library's default or one of
// its entries, or a driver file), its checks and the placement of driver and transfer buffer
// ("(default)" for the server's choice). Works on the sheet's copy of the settings.
#pragma once

#include <string>

#include "platform/ui/PropertySheet.h"

class CDrvLibHandler;
class CFlashModSettings;

class CDriverPage : public CPropertyPage {
 public:
  enum { IDD = 213 };
  CDriverPage();

  // The initial filter of the file dialog by the extension of a path: 1 "dat", 2 "hex" or
  // "h86", 3 any other.
  static DWORD FilterIndexOf(const std::string& path);

  // Filled by the module's setup before the sheet runs.
  CFlashModSettings* m_pSettings = nullptr;
  CDrvLibHandler* m_pDrvLib = nullptr;
  std::string m_strDefEntry;  // the default library entry
  BOOL m_bOnChip = TRUE;
  LONG m_nBusMode = 1;
  std::string m_strExtType;
  std::string m_strMcuFamily;
  std::string m_strMcuType;
  std::string m_strCoreType;
  std::string m_strMemDevName;
  ULONG m_nDefDrvStart = 0xFFFFFFFFu;
  ULONG m_nDefTrBufStart = 0xFFFFFFFFu;
  ULONG m_nDefTrBufSize = 0xFFFFFFFFu;
  BOOL m_bAutoDetect = FALSE;  // ExtType "auto"
  BOOL m_bCfi = FALSE;         // the CFI option applies

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnLibraryDriver();
  void OnDriverFile();
  void OnDriverChoice(int radio);
  void OnLibDefault();
  void OnBrowseLibrary();
  void OnBrowseFile();
  void OnDrvStartDefault();
  void OnTrBufStartDefault();
  void OnTrBufSizeDefault();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  void LoadPage();
  void SavePage(CDataExchange* dx);
  void UpdateEnabling();
  void ShowLibraryEntry();
  void SavePlacement(CDataExchange* dx, int id, ULONG& value, const char* message);
  void Enable(int id, BOOL enable);

  std::string m_strSelEntry;  // the chosen library entry; empty: the default driver
};
