// The COM port list's fillers of dialog controls; kept apart so that the list itself does not
// need the user-interface layer.
#include "framework/header/ComPortDeviceList.h"

#include "platform/ui/Afx.h"
#include "platform/ui/AfxCmn.h"

// Fills dialog controls with the listed ports and reads the user's choice back into the list's
// selection. The fillers store each added item's entry pointer as item data, and the SelectFrom
// methods pass that pointer to Select. Items therefore belong to the entries that existed when the
// control was filled. The fillers call GetCount before GetEntry, which also reads a deferred list.
BOOL CComPortDeviceList::FillComboBox(CComboBox& combo, BOOL selectFirst) {
  combo.ResetContent();
  const int count = GetCount();
  if (count == 0) return FALSE;
  if (selectFirst) ClearSelection();
  int added = 0;
  for (int i = 0; i < count; ++i) {
    CWDMDeviceEntry* entry = GetEntry(i);
    if (!entry) continue;
    const int item = combo.AddString(entry->GetName().c_str());
    if (item < 0) continue;
    if (i == 0 && selectFirst) Select(entry);
    // The data goes to the position AddString returned, which differs from i in a sorted combo
    // box.
    combo.SetItemData(item, reinterpret_cast<DWORD_PTR>(entry));
    ++added;
  }
  const BOOL result = added == count ? TRUE : FALSE;
  // Room for every item and one more below the selection field.
  RECT rect{};
  combo.GetWindowRect(&rect);
  // Index -1 asks for the height of the selection field. With a field of 16, items of 14 and 3
  // ports this gives 16 + 14 * 4 = 72.
  const int height = combo.GetItemHeight(-1) + combo.GetItemHeight(0) * (combo.GetCount() + 1);
  combo.SetWindowPos(nullptr, 0, 0, rect.right - rect.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  int shown = CB_ERR;
  if (HasSelection()) shown = combo.FindStringExact(-1, GetSelectedName().c_str());
  if (shown != CB_ERR) combo.SetCurSel(shown);
  else if (combo.GetCount() > 0) combo.SetCurSel(0);
  return result;
}

BOOL CComPortDeviceList::FillListBox(CListBox& list, BOOL selectFirst) {
  list.ResetContent();
  const int count = GetCount();
  if (count == 0) return FALSE;
  // A multiple-selection list box needs SetSel; SetCurSel works for single selection.
  const bool multiple = (list.GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  int added = 0;
  for (int i = 0; i < count; ++i) {
    CWDMDeviceEntry* entry = GetEntry(i);
    if (!entry) continue;
    const int item = list.AddString(entry->GetName().c_str());
    if (item < 0) continue;
    if (IsEntrySelected(entry)) {
      if (multiple) list.SetSel(item, TRUE);
      else list.SetCurSel(item);
    }
    if (i == 0 && selectFirst) Select(entry);
    list.SetItemData(item, reinterpret_cast<DWORD_PTR>(entry));
    ++added;
  }
  return added == count ? TRUE : FALSE;
}

BOOL CComPortDeviceList::SelectFromListBox(CListBox& list) {
  ClearSelection();
  const int item = list.GetCurSel();
  // GetCurSel is negative when no item is selected, and the selection then stays cleared.
  if (item >= 0 && item < GetCount()) Select(reinterpret_cast<CWDMDeviceEntry*>(list.GetItemData(item)));
  return HasSelection();
}

BOOL CComPortDeviceList::SelectFromListCtrl(CListCtrl& list) {
  // The item data must be entry pointers, put there by whoever filled the control.
  ClearSelection();
  for (int item = list.GetNextItem(-1, LVNI_SELECTED); item >= 0; item = list.GetNextItem(item, LVNI_SELECTED))
    Select(reinterpret_cast<CWDMDeviceEntry*>(list.GetItemData(item)));
  return HasSelection();
}
