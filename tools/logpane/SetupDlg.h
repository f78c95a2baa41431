// The setup dialog of the command and log window: a property sheet with one page, the columns
// page, whose check boxes show and hide the log view's columns.
#pragma once

#include "platform/ui/Afx.h"
#include "platform/ui/PropertySheet.h"
#include "tools/logpane/ColumnInfo.h"

// A page of the setup sheet: its Help button does nothing.
class CSetupPage : public CPropertyPage {
 public:
  explicit CSetupPage(UINT templateId);

 protected:
  void OnHelp() {}
  DECLARE_MESSAGE_MAP()
};

class CColumnsPage : public CSetupPage {
 public:
  CColumnsPage();
  CColumnTable& GetColumns() { return m_columns; }
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnDefaults();
  DECLARE_MESSAGE_MAP()

 private:
  CColumnTable m_columns;
};

class CSetupDlg : public CPropertySheet {
 public:
  explicit CSetupDlg(CWnd* parent);
  CColumnsPage m_columnsPage;
};
