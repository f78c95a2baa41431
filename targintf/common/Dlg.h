// The property-page base of the trigger and event dialogs: a hook that fetches a dialog's data
// before its controls are initialised, and helpers that read and write check boxes, combo-box
// selections and integer texts by control id.
#pragma once

#include "platform/ui/Afx.h"

class CSymHistoryWnd;

class CDlg : public CPropertyPage {
 public:
  explicit CDlg(UINT templateId, UINT captionId = 0) : CPropertyPage(templateId, captionId) {}

  // LoadData, then the page's own initialisation.
  BOOL OnInitDialog() override;
  // Fetches the dialog's data before its controls are initialised.
  virtual BOOL LoadData() { return TRUE; }

  BOOL IsButtonChecked(int id) const;
  void CheckButton(int id, int state);
  // -1 for none.
  int GetComboSel(int id) const;
  void SetComboSel(int id, int index);
  // The first 31 characters of the text scanned with "%i" (decimal, 0x hexadecimal, leading 0
  // octal, a sign). FALSE only for a text with nothing to scan (empty or blank); a text that
  // does not start with a number leaves `value` unchanged and answers TRUE.
  BOOL GetItemInt(int id, int& value) const;
  void SetItemInt(int id, int value);
  // The box's text as an address; a text that does not evaluate shows "Invalide Address!",
  // gives the box the focus and fails the exchange.
  void GetSymAddress(CDataExchange* dx, CSymHistoryWnd& box, ULONG& address);
};
