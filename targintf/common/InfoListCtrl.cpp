/*
 * Fills a three-column report list with numbered setup items; InitInfoListCtrl has to run first,
 * as the rows write into the columns it creates.
 */
#include "targintf/common/InfoListCtrl.h"

#include <cstdio>
#include <string>

void InitInfoListCtrl(CListCtrl& list) {
  list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  list.InsertColumn(0, "#", LVCFMT_LEFT, 30);
  list.InsertColumn(1, "Name", LVCFMT_LEFT, 200);
  list.InsertColumn(2, "Value", LVCFMT_LEFT, 400);
}

void ClearInfoListCtrl(CListCtrl& list) { list.DeleteAllItems(); }

int AddInfoListItem(CListCtrl& list, int index, const CSetupItemBase& item) {
  char number[16];
  std::snprintf(number, sizeof number, "%i", index);
  // The number shown is the caller's index and need not match the row. Later texts use the row
  // InsertItem returns.
  const int row = list.InsertItem(list.GetItemCount(), number);
  if (row < 0) return -1;
  list.SetItemText(row, 1, item.GetName());
  std::string value;
  // An item that cannot format its value still gets its row, with the value cell left empty.
  if (item.Format(value)) list.SetItemText(row, 2, value.c_str());
  return row;
}
