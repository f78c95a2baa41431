// The setup information list of the information pages: a report list of setup items with their
// index, name and value text.
#pragma once

#include "framework/header/SetupItem.h"
#include "platform/ui/Afx.h"

// Full-row selection and grid lines; the columns "#" (30), "Name" (200) and "Value" (400).
void InitInfoListCtrl(CListCtrl& list);
// Deletes every row.
void ClearInfoListCtrl(CListCtrl& list);
// Appends a row: the index ("%i"), the item's name and, when the item formats its value, that
// text. The new row's index, -1 when it could not be added.
int AddInfoListItem(CListCtrl& list, int index, const CSetupItemBase& item);
