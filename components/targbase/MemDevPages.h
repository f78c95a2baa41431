// The configuration editor's pages for memory devices (on-chip and external), the listers of the
// external page's handler parameters, and the dialog in which one address range is entered with
// its arithmetic (CRangeCalc: ends computed in 64 bits, so that an end beyond the highest address
// is always recognised and cut).
#pragma once

#include <cstdint>
#include <string>

#include "components/targbase/EditorPages.h"
#include "components/targbase/Listers.h"
#include "framework/controls/NumericEdit.h"
#include "platform/ui/Afx.h"

class CoZEBTargbase;
class CoZEBMemDevInfo;

// Start and size of one range as the range dialog edits them.
class CRangeCalc {
 public:
  static constexpr ULONG kDefaultSize = 1u << 20;
  static constexpr ULONG kLargestSize = 1u << 28;

  ULONG start = 0;
  ULONG size = kDefaultSize;
  ULONG highest = 0xFFFFFFFF;
  ULONG largest = kLargestSize;

  // start + size - 1 without 32-bit wrap-around.
  uint64_t End() const { return static_cast<uint64_t>(start) + size - 1; }
  // Below 1024 the plain number, else in K or M with three decimals.
  static std::string SizeText(ULONG size);
  std::string SizeText() const { return SizeText(size); }
  // Cuts the size so that the end is not beyond the highest address; true when it cut.
  bool CutAtHighest();
  // The spin control moved by delta (-1: its upper arrow): the next power of two up, or down.
  void Spin(int delta);
  // A start typed in; false (nothing changed) when it is beyond the highest address.
  bool SetStart(ULONG value);
  enum class EndResult { kTaken, kBelowStart, kTooLarge, kCut };
  // An end typed in; what became of it (all but kTaken want a beep).
  EndResult SetEnd(ULONG value);
};

// "Specify Range": start and size of one range.
class CRangeEditDlg : public CDialog {
 public:
  CRangeEditDlg(DWORD digits, CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(CDataExchange*) override {}

  ULONG m_dwStart = 0;
  ULONG m_dwSize = CRangeCalc::kDefaultSize;
  ULONG m_dwHighest = 0xFFFFFFFF;
  ULONG m_dwLargest = CRangeCalc::kLargestSize;

 protected:
  void OnStartKillFocus();
  void OnEndKillFocus();
  void OnSpin(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowEnd();
  void ShowSize();

  CRangeCalc m_calc;
  MfcExt::CNumericEdit m_startEdit, m_endEdit;
};

// The values of handler parameter 0 or 1 of the external page, shown in its combo box.
class CMyMemDevHandlerParamLister : public CMemDevHandlerParamLister {
 public:
  CMyMemDevHandlerParamLister(int number, UINT comboId, UINT labelId)
      : m_nParam(number), m_nComboId(comboId), m_nLabelId(labelId) {}
  int m_nParam;
  UINT m_nComboId;
  UINT m_nLabelId;
  CComboBox m_combo;

 protected:
  void OnValueAdded(int index, const std::string& description, const std::string& value) override;
};

// The ranges of a device in a list view: "Start" and "End".
class CMemDevPageBase : public CEditorPage {
 public:
  using CEditorPage::CEditorPage;
  void SetDevice(CoZEBTargbase* target, CoZEBMemDevInfo* device) {
    m_pTarget = target;
    m_pDevice = device;
  }
  CoZEBMemDevInfo* GetDevice() const { return m_pDevice; }

 protected:
  void FillRanges(bool secondView);
  // "Enable Handling": the editor switches the device, the box shows what it now is.
  void ToggleEnabled();

  CListCtrl m_ranges;
  CoZEBTargbase* m_pTarget = nullptr;
  CoZEBMemDevInfo* m_pDevice = nullptr;
  int m_nEnabled = 0;
};

// An on-chip memory device: its ranges and the enable state.
class CIntMemPage : public CMemDevPageBase {
 public:
  explicit CIntMemPage(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnPageActivate() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnEnable() { ToggleEnabled(); }
  DECLARE_MESSAGE_MAP()
};

// An external memory device: description, handler with up to two parameters, enable state and
// the editable range list. Its writes can be switched off while the editor gives it another
// device, so that nothing of the device shown before reaches the next one.
class CExtMemPage : public CMemDevPageBase, public CMemDevHandlerLister {
 public:
  explicit CExtMemPage(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnPageActivate() override;
  void DoDataExchange(CDataExchange* dx) override;

  void EnableWrites(bool enable) { m_bWritesEnabled = enable; }
  // Clears the page's device when it is this one.
  void ForgetDevice(CoZEBMemDevInfo* device) {
    if (m_pDevice == device) m_pDevice = nullptr;
  }

  // Edits range index (-1: a new one) through the range dialog.
  void EditRange(int index);
  // Removes the selected rows' ranges.
  void RemoveSelectedRanges();

 protected:
  void OnHandlerAdded(int index, const std::string& key, const std::string& description) override;
  void OnHandlerChanged();
  void OnDescriptionChange();
  void OnEnable() { ToggleEnabled(); }
  void OnAdd();
  void OnModify();
  void OnRemove() { RemoveSelectedRanges(); }
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnListDblClick(NMHDR* header, LRESULT* result);
  void OnListRClick(NMHDR* header, LRESULT* result);
  void OnListKeyDown(NMHDR* header, LRESULT* result);
  void OnMenuAdd() { EditRange(m_nMenuIndex); }
  void OnMenuModify() { EditRange(m_nMenuIndex); }
  void OnMenuRemove() { RemoveSelectedRanges(); }
  DECLARE_MESSAGE_MAP()

 private:
  void FillParams();
  void UpdateRangeButtons();
  int FirstSelectedRange() const;

  std::string m_strDescription;
  std::string m_strName;
  int m_nHandler = -1;
  bool m_bDescriptionChanged = false;
  bool m_bWritesEnabled = true;
  CComboBox m_handler;
  CMyMemDevHandlerParamLister m_params[2];
  CMenu m_menu;
  int m_nMenuIndex = -1;
};
