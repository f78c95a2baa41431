/*
 * Turns type and state words into dump text: a name for the low bits, then suffixes for certain
 * high bits.
 */
#include "components/targintf/brp/BrpWords.h"

#include <iterator>

// 0x40000011 holds kind 17 and bit 30, so it gives "Data_Read|Disabled"; a kind without a name
// leaves only the suffixes.
void BrpTypeText(DWORD type, std::string& text) {
  text.clear();
  switch (BrpKindOf(type)) {
    case 1: text = "SWCode"; break;
    case 2: text = "HWCode"; break;
    case 3: text = "HWCode_Range"; break;
    case 17: text = "Data_Read"; break;
    case 18: text = "Data_Write"; break;
    case 19: text = "Data_All"; break;
    case 21: text = "Data_Read_Range"; break;
    case 22: text = "Data_Write_Range"; break;
    case 23: text = "Data_All_Range"; break;
    default: break;
  }
  if (type & BRP_TYPE_NOCONV) text += "|NoConv";
  if (type & BRP_TYPE_DISABLED) text += "|Disabled";
  if (type & BRP_TYPE_OSTRELX) text += "|Ostrelx";
  if (type & BRP_TYPE_EXCEPTION) text += "|Exception";
}

void BrpStateText(DWORD state, std::string& text) {
  static const char* const kNames[] = {"", "Set", "BadType", "SetFailed", "RemoveFailed"};
  text.clear();
  const DWORD low = state & BRP_STATE_MASK;
  // The masked value can reach 15 but there are five names, so 5 to 15 add none.
  if (low < std::size(kNames)) text = kNames[low];
  if (state & BRP_STATE_CHANGEDTOHW) text += "|ChangedToHW";
}
