// The dispatch tables of the dialog objects: identifiers are the member's place in its
// interface, counted from 1 (a property's get and put share one).
#include "interfaces/ZEBDialogs.h"

using platform::DispGet;
using platform::DispMethod;
using platform::DispPut;

// Late-bound calls to the error-info sink find their member here by name or number. ShowMessages
// is the one entry, so the sink's other interface cannot be reached through this table.
KRV_DISPATCH_TABLE(DIZEBErrorInfoSink) {
  using I = DIZEBErrorInfoSink;
  // The table is a function-local static: the first call builds it, the language makes that safe
  // against concurrent first calls, and later calls reuse it.
  static const platform::DispatchTable table{DispMethod("ShowMessages", 1, &I::ShowMessages)};
  return table;
}

// Many properties here have a put entry but no get, so a script can set Title or FileMask but
// cannot read them back through this table. A getter added to the interface stays out of reach of
// late-bound callers until it has an entry here.
KRV_DISPATCH_TABLE(DIZEBFileDlg) {
  using I = DIZEBFileDlg;
  // The numbers follow the interface order, which is why DoModal is 25 while the check properties
  // come after it as 26 to 28. A client may have stored the numbers, so append new members instead
  // of renumbering. LastUsed (7) and Folder (11) are gets that take an index argument.
  static const platform::DispatchTable table{
      DispPut("FileName", 1, &I::put_FileName),
      DispGet("FileName", 1, &I::get_FileName),
      DispPut("Title", 2, &I::put_Title),
      DispPut("HelpButton", 3, &I::put_HelpButton),
      DispPut("BrowseMode", 4, &I::put_BrowseMode),
      DispGet("BrowseMode", 4, &I::get_BrowseMode),
      DispPut("FileMask", 5, &I::put_FileMask),
      DispGet("LastUsedCount", 6, &I::get_LastUsedCount),
      DispGet("LastUsed", 7, &I::get_LastUsed),
      DispMethod("ClearLastUsed", 8, &I::ClearLastUsed),
      DispMethod("AddLastUsed", 9, &I::AddLastUsed),
      DispGet("FolderCount", 10, &I::get_FolderCount),
      DispGet("Folder", 11, &I::get_Folder),
      DispMethod("ClearFolders", 12, &I::ClearFolders),
      DispMethod("AddFolder", 13, &I::AddFolder),
      DispPut("IniFiles", 14, &I::put_IniFiles),
      DispPut("DescriptionSection", 15, &I::put_DescriptionSection),
      DispPut("DescriptionKey", 16, &I::put_DescriptionKey),
      DispPut("ShowDescriptions", 17, &I::put_ShowDescriptions),
      DispGet("ShowDescriptions", 17, &I::get_ShowDescriptions),
      DispPut("AllowNew", 18, &I::put_AllowNew),
      DispPut("AllowCopy", 19, &I::put_AllowCopy),
      DispPut("AllowEdit", 20, &I::put_AllowEdit),
      DispPut("AllowRemove", 21, &I::put_AllowRemove),
      DispPut("CopyTitle", 22, &I::put_CopyTitle),
      DispPut("CopyFilter", 23, &I::put_CopyFilter),
      DispPut("CopyDefExt", 24, &I::put_CopyDefExt),
      DispMethod("DoModal", 25, &I::DoModal),
      DispPut("CheckSection", 26, &I::put_CheckSection),
      DispPut("CheckKey", 27, &I::put_CheckKey),
      DispPut("CheckValue", 28, &I::put_CheckValue),
      DispPut("BrowseFromCurrentDir", 29, &I::put_BrowseFromCurrentDir),
  };
  return table;
}

// Each of the properties 1 to 7 is readable and writable, so each number appears twice, and the
// entry kind tells the get from the put.
KRV_DISPATCH_TABLE(DIZEBCommonDialog) {
  using I = DIZEBCommonDialog;
  // ShowOpen and ShowSave take 8 and 9, directly after the last property number.
  static const platform::DispatchTable table{
      DispGet("FileName", 1, &I::get_FileName),
      DispPut("FileName", 1, &I::put_FileName),
      DispGet("Title", 2, &I::get_Title),
      DispPut("Title", 2, &I::put_Title),
      DispGet("Filter", 3, &I::get_Filter),
      DispPut("Filter", 3, &I::put_Filter),
      DispGet("DefaultExtension", 4, &I::get_DefaultExtension),
      DispPut("DefaultExtension", 4, &I::put_DefaultExtension),
      DispGet("InitialDirectory", 5, &I::get_InitialDirectory),
      DispPut("InitialDirectory", 5, &I::put_InitialDirectory),
      DispGet("FailOnCancel", 6, &I::get_FailOnCancel),
      DispPut("FailOnCancel", 6, &I::put_FailOnCancel),
      DispGet("Number", 7, &I::get_Number),
      DispPut("Number", 7, &I::put_Number),
      DispMethod("ShowOpen", 8, &I::ShowOpen),
      DispMethod("ShowSave", 9, &I::ShowSave),
  };
  return table;
}
