// The dispatch tables of the section list, array, checksum and CAN calculator interfaces:
// identifiers are the member's place in its interface, counted from 1 (a property's get and put
// share one).
#include "interfaces/ZEBCfgFile.h"
#include "interfaces/ZEBSectionList.h"

using platform::DispGet;
using platform::DispMethod;
using platform::DispPut;

// The strings are the names that scripts look up, and the numbers are the DISPIDs a call then
// carries. Clients can store both, so neither may change for an existing member.
KRV_DISPATCH_TABLE(DIZEBArray) {
  using I = DIZEBArray;
  // A static local is built on the first call and reused by later ones; C++ makes that first
  // construction happen once even when threads race for it.
  static const platform::DispatchTable table{
      DispMethod("SetItem", 1, &I::SetItem),       DispMethod("GetItem", 2, &I::GetItem),
      DispMethod("GetSize", 3, &I::GetSize),       DispMethod("GetType", 4, &I::GetType),
      DispMethod("CanResize", 5, &I::CanResize),   DispMethod("Resize", 6, &I::Resize),
      DispMethod("CalcCheckSum", 7, &I::CalcCheckSum), DispMethod("Fill", 8, &I::Fill),
      DispMethod("GetText", 9, &I::GetText),
  };
  return table;
}

// Numbers have meaning only inside their own interface: 1 is MakeByteArray here and
// CreateByteArray in DIZEBArrayUtils.
KRV_DISPATCH_TABLE(DIZEBArrayMaker) {
  using I = DIZEBArrayMaker;
  static const platform::DispatchTable table{
      DispMethod("MakeByteArray", 1, &I::MakeByteArray),
      DispMethod("MakeWordArray", 2, &I::MakeWordArray),
      DispMethod("MakeDwordArray", 3, &I::MakeDwordArray),
  };
  return table;
}

KRV_DISPATCH_TABLE(DIZEBArrayUtils) {
  using I = DIZEBArrayUtils;
  // The member pointers name the interface, not a class that implements it, so one table serves
  // any implementation through virtual calls.
  static const platform::DispatchTable table{
      DispMethod("CreateByteArray", 1, &I::CreateByteArray),
      DispMethod("CreateWordArray", 2, &I::CreateWordArray),
      DispMethod("CreateDwordArray", 3, &I::CreateDwordArray),
      DispMethod("CloneArray", 4, &I::CloneArray),
      DispMethod("FillArray", 5, &I::FillArray),
      DispMethod("FillPattern", 6, &I::FillPattern),
      DispMethod("FillAddresses", 7, &I::FillAddresses),
      DispMethod("FillRandom", 8, &I::FillRandom),
      DispMethod("IsEqual", 9, &I::IsEqual),
      DispMethod("CountDifferences", 10, &I::CountDifferences),
  };
  return table;
}

// Several names recur in DIZEBSectionList under other numbers: GetStartAddr is 1 here and 14
// there, CalcCRC 11 here and 18 there. Rows can't be copied between the two tables without
// renumbering.
KRV_DISPATCH_TABLE(DIZEBSection) {
  using I = DIZEBSection;
  static const platform::DispatchTable table{
      DispMethod("GetStartAddr", 1, &I::GetStartAddr),
      DispMethod("GetEndAddr", 2, &I::GetEndAddr),
      DispMethod("GetSize", 3, &I::GetSize),
      DispMethod("IsAddrInSection", 4, &I::IsAddrInSection),
      DispMethod("IsOffsetInSection", 5, &I::IsOffsetInSection),
      DispMethod("IsSelected", 6, &I::IsSelected),
      DispMethod("SetSelection", 7, &I::SetSelection),
      DispMethod("HasData", 8, &I::HasData),
      DispMethod("GetAddData", 9, &I::GetAddData),
      DispMethod("SetAddData", 10, &I::SetAddData),
      DispMethod("CalcCRC", 11, &I::CalcCRC),
      DispMethod("GetDataArray", 12, &I::GetDataArray),
  };
  return table;
}

KRV_DISPATCH_TABLE(DIZEBSectionList) {
  using I = DIZEBSectionList;
  // ReadBinaryFile is 19, away from ReadFile at 11, because the number follows the member's place
  // and not its subject. Putting it next to ReadFile would move WriteFile from 12 to 13 and shift
  // the members after it, which breaks clients that stored the old numbers.
  static const platform::DispatchTable table{
      DispMethod("GetSectionCount", 1, &I::GetSectionCount),
      DispMethod("GetSectionByIndex", 2, &I::GetSectionByIndex),
      DispMethod("GetSectionByAddr", 3, &I::GetSectionByAddr),
      DispMethod("GetFirstSection", 4, &I::GetFirstSection),
      DispMethod("GetLastSection", 5, &I::GetLastSection),
      DispMethod("GetNextSection", 6, &I::GetNextSection),
      DispMethod("GetPrevSection", 7, &I::GetPrevSection),
      DispMethod("AddSection", 8, &I::AddSection),
      DispMethod("RemoveSectionByIndex", 9, &I::RemoveSectionByIndex),
      DispMethod("RemoveSections", 10, &I::RemoveSections),
      DispMethod("ReadFile", 11, &I::ReadFile),
      DispMethod("WriteFile", 12, &I::WriteFile),
      DispMethod("GetErrorText", 13, &I::GetErrorText),
      DispMethod("GetStartAddr", 14, &I::GetStartAddr),
      DispMethod("SetStartAddr", 15, &I::SetStartAddr),
      DispMethod("GetMaxSectionSize", 16, &I::GetMaxSectionSize),
      DispMethod("SetMaxSectionSize", 17, &I::SetMaxSectionSize),
      DispMethod("CalcCRC", 18, &I::CalcCRC),
      DispMethod("ReadBinaryFile", 19, &I::ReadBinaryFile),
  };
  return table;
}

// Mode takes the enumeration tagZEBCheckSumMode, which dispatch does not carry; its only value
// is 0, so scripts have no need of it.
KRV_DISPATCH_TABLE(DIZEBCheckSum) {
  using I = DIZEBCheckSum;
  // Identifier 2 stays free as the place of Mode, which is why Add has 3 and not 2. Value has 1
  // and not 0, the DISPID_VALUE of a default member, so scripts have to write the property's name.
  static const platform::DispatchTable table{
      DispGet("Value", 1, &I::get_Value),    DispPut("Value", 1, &I::put_Value),
      DispMethod("Add", 3, &I::Add),         DispMethod("AddByte", 4, &I::AddByte),
      DispMethod("AddWord", 5, &I::AddWord), DispMethod("AddDword", 6, &I::AddDword),
  };
  return table;
}

// Each property fills two rows with one name and one identifier. The kind of call tells them
// apart: reading BRP and assigning to it both arrive as 3, once as a property get and once as a
// property put.
KRV_DISPATCH_TABLE(DIZEBCanCalc) {
  using I = DIZEBCanCalc;
  static const platform::DispatchTable table{
      DispGet("BaseClock", 1, &I::get_BaseClock), DispPut("BaseClock", 1, &I::put_BaseClock),
      DispGet("BaudRate", 2, &I::get_BaudRate),   DispPut("BaudRate", 2, &I::put_BaudRate),
      DispGet("BRP", 3, &I::get_BRP),             DispPut("BRP", 3, &I::put_BRP),
      DispGet("TSEG1", 4, &I::get_TSEG1),         DispPut("TSEG1", 4, &I::put_TSEG1),
      DispGet("TSEG2", 5, &I::get_TSEG2),         DispPut("TSEG2", 5, &I::put_TSEG2),
      DispGet("SJW", 6, &I::get_SJW),             DispPut("SJW", 6, &I::put_SJW),
      DispGet("BTR", 7, &I::get_BTR),             DispPut("BTR", 7, &I::put_BTR),
  };
  return table;
}

// GetEnumerator has the ordinary number 3, and the table has no row for DISPID_NEWENUM (-4), the
// identifier that For Each asks for. Through these rows a script walks the collection with
// GetCount and GetItem.
KRV_DISPATCH_TABLE(DIZEBStringCollection) {
  using I = DIZEBStringCollection;
  static const platform::DispatchTable table{
      DispMethod("GetItem", 1, &I::GetItem),     DispMethod("SetItem", 2, &I::SetItem),
      DispMethod("GetEnumerator", 3, &I::GetEnumerator), DispMethod("GetCount", 4, &I::GetCount),
      DispMethod("GetOption", 5, &I::GetOption), DispMethod("Add", 6, &I::Add),
      DispMethod("RemoveAll", 7, &I::RemoveAll), DispMethod("Clone", 8, &I::Clone),
      DispMethod("Insert", 9, &I::Insert),       DispMethod("Remove", 10, &I::Remove),
  };
  return table;
}

// The rows are methods, also those whose names begin with Get, so there is no property to read or
// assign. A further member would take 10.
KRV_DISPATCH_TABLE(DIZEBCfgFile) {
  using I = DIZEBCfgFile;
  static const platform::DispatchTable table{
      DispMethod("IsValid", 1, &I::IsValid),
      DispMethod("GetPath", 2, &I::GetPath),
      DispMethod("GetArchitecture", 3, &I::GetArchitecture),
      DispMethod("GetVendor", 4, &I::GetVendor),
      DispMethod("GetBoard", 5, &I::GetBoard),
      DispMethod("GetCfgName", 6, &I::GetCfgName),
      DispMethod("GetDescription", 7, &I::GetDescription),
      DispMethod("GetFullDescription", 8, &I::GetFullDescription),
      DispMethod("OpenStorage", 9, &I::OpenStorage),
  };
  return table;
}

// ExtractCfgFile takes its destination in and out (a string by reference before the result),
// which dispatch does not carry; it is reached through the interface.
KRV_DISPATCH_TABLE(DIZEBCfgFileUtils) {
  using I = DIZEBCfgFileUtils;
  static const platform::DispatchTable table{
      DispMethod("HasTargetsLib", 1, &I::HasTargetsLib),
      DispMethod("GetTargetsLibPath", 2, &I::GetTargetsLibPath),
      DispMethod("ListLibCfgFiles", 4, &I::ListLibCfgFiles),
      DispMethod("ListCfgFiles", 5, &I::ListCfgFiles),
      DispMethod("GetTargetSelections", 6, &I::GetTargetSelections),
      DispMethod("GetBrowsedFolders", 7, &I::GetBrowsedFolders),
      DispMethod("OpenCfgFile", 8, &I::OpenCfgFile),
  };
  return table;
}
