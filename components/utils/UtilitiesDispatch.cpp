// The automation tables of the root object, the log and the system utility objects.
#include "interfaces/ZEBLogSink.h"
#include "interfaces/ZEBUtilities.h"

using platform::DispGet;
using platform::DispMethod;

namespace {

// The members of the root object's base interface, shared by both of its tables.
#define KRV_UTILITIES_BASE_MEMBERS(I)                                                                  \
  DispMethod("GetVersion", 1, &I::GetVersion), DispMethod("CreateObject", 2, &I::CreateObject),       \
      DispMethod("GetObject", 3, &I::GetObject), DispMethod("StoreObject", 4, &I::StoreObject),       \
      DispMethod("RemoveObject", 5, &I::RemoveObject)

}  // namespace

// The caller gets a reference to one table that is built on first use. Late-bound clients may have
// the numbers compiled in, so a member has to keep its id even when the rows are reordered.
KRV_DISPATCH_TABLE(DIZEBUtilities) {
  using I = DIZEBUtilities;
  static const platform::DispatchTable table{KRV_UTILITIES_BASE_MEMBERS(I)};
  return table;
}

// The base members come from the same macro as above, so ids 1 to 5 mean the same through either
// interface, and the added members go on from 6. The macro takes the interface as its argument, so
// a new base member is written once and appears in both tables; it would need an id that is free
// in both, which 6 to 13 are not.
KRV_DISPATCH_TABLE(DIZEBUtilitiesEx) {
  using I = DIZEBUtilitiesEx;
  static const platform::DispatchTable table{
      KRV_UTILITIES_BASE_MEMBERS(I),
      DispMethod("Reserved", 6, &I::Reserved),
      DispMethod("CreateDispObject", 7, &I::CreateDispObject),
      DispMethod("FindObjectName", 8, &I::FindObjectName),
      DispMethod("CountObjects", 9, &I::CountObjects),
      DispMethod("IsObjectClaimed", 10, &I::IsObjectClaimed),
      DispMethod("ClaimObject", 11, &I::ClaimObject),
      DispMethod("ReleaseClaim", 12, &I::ReleaseClaim),
      DispMethod("GetObjectOwner", 13, &I::GetObjectOwner),
  };
  return table;
}

// LogLevel is entered with DispGet and not DispMethod, so clients read it as a property. There is
// no row for setting it.
KRV_DISPATCH_TABLE(DIZEBLogSink) {
  using I = DIZEBLogSink;
  static const platform::DispatchTable table{
      DispMethod("Error", 1, &I::Error),
      DispMethod("Warning", 2, &I::Warning),
      DispMethod("Message", 3, &I::Message),
      DispGet("LogLevel", 4, &I::get_LogLevel),
  };
  return table;
}

// The number in a row decides what a client reaches by id, not its place; two rows on a line are
// only layout.
KRV_DISPATCH_TABLE(DIZEBInstInfo) {
  using I = DIZEBInstInfo;
  static const platform::DispatchTable table{
      DispMethod("GetProduct", 1, &I::GetProduct),   DispMethod("GetRelease", 2, &I::GetRelease),
      DispMethod("GetBuild", 3, &I::GetBuild),       DispMethod("GetUpdate", 4, &I::GetUpdate),
      DispMethod("GetPath", 5, &I::GetPath),         DispMethod("CheckCompReg", 6, &I::CheckCompReg),
      DispMethod("GetProductVersion", 7, &I::GetProductVersion),
      DispMethod("CheckUserData", 8, &I::CheckUserData),
  };
  return table;
}

// The ids go from 8 straight to 10. WriteString and Flush must not move up to close the gap, since
// that would change what existing clients call.
KRV_DISPATCH_TABLE(DIZEBStdioFile) {
  using I = DIZEBStdioFile;
  static const platform::DispatchTable table{
      DispMethod("IsOpen", 1, &I::IsOpen),           DispMethod("Open", 2, &I::Open),
      DispMethod("Create", 3, &I::Create),           DispMethod("Close", 4, &I::Close),
      DispMethod("GetReadOnly", 5, &I::GetReadOnly), DispMethod("GetPath", 6, &I::GetPath),
      DispMethod("SetLength", 7, &I::SetLength),     DispMethod("GetLength", 8, &I::GetLength),
      // ReadString has two results, which the dispatch layer cannot hand back: it is reached
      // through the interface only.
      DispMethod("WriteString", 10, &I::WriteString),
      DispMethod("Flush", 11, &I::Flush),
  };
  return table;
}

// From 5 to 18 the getter of a path part has the odd id and its setter the next even one, for
// example GetHost 5 and SetHost 6. GetFolderNoSlash, 23, has no setter beside it.
KRV_DISPATCH_TABLE(DIZEBFilePath) {
  using I = DIZEBFilePath;
  static const platform::DispatchTable table{
      DispMethod("GetPath", 1, &I::GetPath),          DispMethod("SetPath", 2, &I::SetPath),
      DispMethod("IsFullPath", 3, &I::IsFullPath),    DispMethod("IsRelPath", 4, &I::IsRelPath),
      DispMethod("GetHost", 5, &I::GetHost),          DispMethod("SetHost", 6, &I::SetHost),
      DispMethod("GetDrive", 7, &I::GetDrive),        DispMethod("SetDrive", 8, &I::SetDrive),
      DispMethod("GetDir", 9, &I::GetDir),            DispMethod("SetDir", 10, &I::SetDir),
      DispMethod("GetFile", 11, &I::GetFile),         DispMethod("SetFile", 12, &I::SetFile),
      DispMethod("GetExt", 13, &I::GetExt),           DispMethod("SetExt", 14, &I::SetExt),
      DispMethod("GetFolder", 15, &I::GetFolder),     DispMethod("SetFolder", 16, &I::SetFolder),
      DispMethod("GetFileName", 17, &I::GetFileName), DispMethod("SetFileName", 18, &I::SetFileName),
      DispMethod("ExistFile", 19, &I::ExistFile),     DispMethod("DirUp", 20, &I::DirUp),
      DispMethod("DirDown", 21, &I::DirDown),         DispMethod("AddRelPath", 22, &I::AddRelPath),
      DispMethod("GetFolderNoSlash", 23, &I::GetFolderNoSlash),
      DispMethod("ResolvePath", 24, &I::ResolvePath),
  };
  return table;
}

// The ids are used up to 6 without a gap, so a new member would take 7.
KRV_DISPATCH_TABLE(DIZEBStringTable) {
  using I = DIZEBStringTable;
  static const platform::DispatchTable table{
      DispMethod("GetSize", 1, &I::GetSize),         DispMethod("Clear", 2, &I::Clear),
      DispMethod("GetString", 3, &I::GetString),     DispMethod("AddString", 4, &I::AddString),
      DispMethod("RemoveString", 5, &I::RemoveString), DispMethod("SetString", 6, &I::SetString),
  };
  return table;
}

// A method added to the interface stays out of reach of late-bound clients until it has a row
// here.
KRV_DISPATCH_TABLE(DIZEBZipFile) {
  using I = DIZEBZipFile;
  static const platform::DispatchTable table{
      DispMethod("IsOpen", 1, &I::IsOpen), DispMethod("Open", 2, &I::Open), DispMethod("Close", 3, &I::Close),
      DispMethod("ExtractFileByName", 4, &I::ExtractFileByName),
  };
  return table;
}
