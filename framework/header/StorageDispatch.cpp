// The dispatch tables of the storage interfaces: identifiers are the member's place in its
// interface, counted from 1.
#include "interfaces/ZEBStorage.h"
#include "interfaces/ZEBXmlStorage.h"

using platform::DispMethod;

// Ties the members of four storage interfaces to a text name and a number, so that a call can be
// matched to a member function pointer at run time. Each block builds one table and returns it;
// the blocks share no state. The numbers are literals and do not follow from a row's position, so
// moving a row leaves its identifier alone, while inserting a member means choosing its number by
// hand.
KRV_DISPATCH_TABLE(DIZEBStorage) {
  using I = DIZEBStorage;
  // A function-local static is constructed when control first passes here and reused on later
  // calls, so the rows are set up once.
  static const platform::DispatchTable table{
      DispMethod("GetName", 1, &I::GetName),
      DispMethod("IsReadOnly", 2, &I::IsReadOnly),
      DispMethod("GetType", 3, &I::GetType),
      DispMethod("GetPath", 4, &I::GetPath),
      DispMethod("OpenKey", 5, &I::OpenKey),
      DispMethod("RemoveKey", 6, &I::RemoveKey),
      DispMethod("ExistEntry", 7, &I::ExistEntry),
      DispMethod("RemoveEntry", 8, &I::RemoveEntry),
      DispMethod("WriteLong", 9, &I::WriteLong),
      DispMethod("ReadLong", 10, &I::ReadLong),
      DispMethod("WriteDouble", 11, &I::WriteDouble),
      DispMethod("ReadDouble", 12, &I::ReadDouble),
      DispMethod("WriteString", 13, &I::WriteString),
      DispMethod("ReadString", 14, &I::ReadString),
      DispMethod("WriteFlag", 15, &I::WriteFlag),
      DispMethod("ReadFlag", 16, &I::ReadFlag),
      DispMethod("CreateEnum", 17, &I::CreateEnum),
      DispMethod("GetValid", 18, &I::GetValid),
      DispMethod("GetFileModified", 19, &I::GetFileModified),
      DispMethod("GetSaveOnWrite", 20, &I::GetSaveOnWrite),
      DispMethod("SetSaveOnWrite", 21, &I::SetSaveOnWrite),
      DispMethod("Save", 22, &I::Save),
      DispMethod("RenameElement", 23, &I::RenameElement),
      DispMethod("Copy", 24, &I::Copy),
      DispMethod("GetFolder", 25, &I::GetFolder),
      DispMethod("WritePath", 26, &I::WritePath),
      DispMethod("ReadPath", 27, &I::ReadPath),
      DispMethod("WriteText", 28, &I::WriteText),
      DispMethod("ReadText", 29, &I::ReadText),
      DispMethod("RemoveText", 30, &I::RemoveText),
      DispMethod("GetParent", 31, &I::GetParent),
      DispMethod("GetRoot", 32, &I::GetRoot),
      DispMethod("WriteInt64", 33, &I::WriteInt64),
      DispMethod("ReadInt64", 34, &I::ReadInt64),
      DispMethod("GetNodeModified", 35, &I::GetNodeModified),
      DispMethod("ReadStringExt", 36, &I::ReadStringExt),
  };
  return table;
}

// The numbers count afresh for this interface: 2 is Reset here but IsReadOnly in DIZEBStorage. An
// identifier therefore means something only together with its interface.
KRV_DISPATCH_TABLE(DIZEBStorageEnum) {
  using I = DIZEBStorageEnum;
  // Two rows share a line here, numbered left to right and then down.
  static const platform::DispatchTable table{
      DispMethod("GetName", 1, &I::GetName),         DispMethod("Reset", 2, &I::Reset),
      DispMethod("GetNextKey", 3, &I::GetNextKey),   DispMethod("GetNextEntry", 4, &I::GetNextEntry),
      DispMethod("CanEnumKeys", 5, &I::CanEnumKeys),
  };
  return table;
}

KRV_DISPATCH_TABLE(DIZEBStorageHandler) {
  using I = DIZEBStorageHandler;
  static const platform::DispatchTable table{
      DispMethod("OpenFile", 1, &I::OpenFile),
      DispMethod("CreateFile", 2, &I::CreateFile),
  };
  return table;
}

// The names keep the mixed letter case of the members, "item" beside "GetMemberCount". length is
// entered with DispMethod like the others, so it is listed as a method.
KRV_DISPATCH_TABLE(IZEBXMLStorageNodeList) {
  using I = IZEBXMLStorageNodeList;
  static const platform::DispatchTable table{
      DispMethod("item", 1, &I::item),
      DispMethod("length", 2, &I::length),
      DispMethod("nextNode", 3, &I::nextNode),
      DispMethod("reset", 4, &I::reset),
      DispMethod("_newEnum", 5, &I::_newEnum),
      DispMethod("GetMemberCount", 6, &I::GetMemberCount),
      DispMethod("GetNextMember", 7, &I::GetNextMember),
  };
  return table;
}
