// The protection page of a flash module's setup sheet: the password that disables the protection
// (masked while typed; "Check" shows the words it parses to) and the boot mode index (BMI)
// configuration to install. CSarnAProtPage offers the SarnA series' configurations, 16 bits wide,
// without the bootstrap loader select pin.
#pragma once

#include "platform/ui/PropertySheet.h"

class CFlashModSettings;

class CProtPage : public CPropertyPage {
 public:
  enum { IDD = 218 };
  CProtPage();

  // Filled by the module's setup before the sheet runs.
  CFlashModSettings* m_pSettings = nullptr;
  ULONG m_nPasswordSize = 0;   // bits; 0: no password
  ULONG m_nPasswordParts = 0;  // words
  BOOL m_bBmi = FALSE;
  LONG m_nTargetBmi = -1;    // the target's configuration; -1: none
  BOOL m_bTargetBls = TRUE;  // the target's bootstrap loader select

  struct BmiEntry {
    const char* text;
    LONG value;  // -1: user defined
  };

 protected:
  // The page's BMI configurations into the drop-down (item data = value).
  virtual void FillBmiList();
  virtual void UpdateBmiEnabling();
  // The largest configuration plus 1 and the width of its hexadecimal form.
  virtual LONG BmiLimit() const { return 0x100; }
  virtual int BmiDigits() const { return 2; }
  void FillBmiTable(const BmiEntry* entries, size_t count);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnCheckPassword();
  void OnPasswordChange();
  void OnInstallBmi();
  void OnBmiChange();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  void LoadPage();
  void SavePage(CDataExchange* dx);
  void SelectBmi();
  // The drop-down's selected value; FALSE when nothing is selected.
  BOOL SelectedBmi(LONG& value) const;
  void Enable(int id, BOOL enable);
  std::string BmiText(ULONG value) const;
};

class CSarnAProtPage : public CProtPage {
 protected:
  void FillBmiList() override;
  void UpdateBmiEnabling() override;
  LONG BmiLimit() const override { return 0x10000; }
  int BmiDigits() const override { return 4; }
};
