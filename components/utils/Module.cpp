// krvutils: the class table and the four entry points of the component library. The ZEB.*
// utility objects are in the table without being registered: the utilities root object makes
// them from it.
#include "platform/com/Module.h"
#include "components/utils/Array.h"
#include "components/utils/ArrayUtils.h"
#include "components/utils/CantConnectBox.h"
#include "components/utils/CfgFileUtils.h"
#include "components/utils/CommonDialog.h"
#include "components/utils/ErrorInfoSink.h"
#include "components/utils/FileDlg.h"
#include "components/utils/FilePathObject.h"
#include "components/utils/FlagArray.h"
#include "components/utils/InstInfo.h"
#include "components/utils/LogSink.h"
#include "components/utils/MsgBox.h"
#include "components/utils/RegKeyBrowser.h"
#include "components/utils/RimHelper.h"
#include "components/utils/SectionListObject.h"
#include "components/utils/StdioFile.h"
#include "components/utils/StorageHandler.h"
#include "components/utils/StringCollection.h"
#include "components/utils/StringTable.h"
#include "components/utils/Utilities.h"
#include "components/utils/ZEBCanCalcObject.h"
#include "components/utils/ZEBCheckSum.h"
#include "components/utils/ZipFile.h"

namespace {

using namespace krvutils;

// Builds the table row for a class that the utilities root object makes. The class is the template
// argument and has to be spelled out, because none of the function's parameters mention it. As a
// constexpr function it only gathers its arguments into an entry and creates no object; the
// creator is stored as a function for later use.
template <class T>
constexpr platform::ClassEntry Utility(const GUID& clsid, const char* progId, const char* description) {
  // Fields not named here, such as the threading model and the version-independent ProgID, keep
  // the defaults of ClassEntry. Designated initializers must follow the order in which the struct
  // declares its fields, so a new one has to go in at its proper place. The type library is given
  // by address, which means the row refers to the shared LIBID constant.
  return {.clsid = clsid,
          .progId = progId,
          .description = description,
          .create = platform::CreatorOf<T>,
          .typeLib = &LIBID_ZEBLib,
          .registered = false};
}

// One row for each class the library can create. Rows written out in full are those of registered
// classes: they leave the registered flag at its default and ask for the "Both" threading model,
// under which COM may create the object directly in a single-threaded or a multithreaded
// apartment. Rows made by Utility switch the flag off. CoZEBUtilities supplies its own create
// function where the others use CreatorOf. A new class needs its header included above and a row
// here, with a CLSID and ProgID no other row uses.
const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_CoZEBUtilities,
     .progId = "KRV.Utilities.4.5",
     .description = "KRV Utilities Class",
     .create = CoZEBUtilities::CreateSingleton,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
    {.clsid = CLSID_CoZEBStorageHandler,
     .progId = "KRV.StorageHandler.4.5",
     .versionIndependentProgId = "KRV.StorageHandler",
     .description = "KRV StorageHandler Class",
     .create = platform::CreatorOf<CCoZEBStorageHandler>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
    Utility<CoArrayMaker>(CLSID_CoArrayMaker, "ZEB.ArrayMaker", "array maker"),
    Utility<CoArrayUtils>(CLSID_CoArrayUtils, "ZEB.ArrayUtils", "array utilities"),
    Utility<CoSectionList>(CLSID_CoSectionList, "ZEB.SectionList", "section list object"),
    Utility<CoZEBCanCalc>(CLSID_CoZEBCanCalc, "ZEB.CanCalc", "CAN bit timing calculator"),
    Utility<CoZEBCheckSum>(CLSID_CoZEBCheckSum, "ZEB.CheckSum", "checksum object"),
    Utility<CoFlagArray>(CLSID_CoFlagArray, "ZEB.FlagArray", "flag array"),
    Utility<CoRimHelper>(CLSID_CoRimHelper, "ZEB.RimHelper", "array buffer access object"),
    Utility<CoCfgFileUtils>(CLSID_CoCfgFileUtils, "ZEB.CfgFileUtils", "target configuration file utilities"),
    Utility<CoZEBStringCollection>(CLSID_CoZEBStringCollection, "ZEB.StringCollection", "string collection object"),
    Utility<CoLogSink>(CLSID_CoLogSink, "ZEB.LogList", "log sink and log list"),
    Utility<CoZipFile>(CLSID_CoZipFile, "ZEB.ZipFile", "zip archive object"),
    Utility<CoZEBInstInfo>(CLSID_CoZEBInstInfo, "ZEB.InstInfo", "installation information"),
    Utility<CoZEBStdioFile>(CLSID_CoZEBStdioFile, "ZEB.StdioFile", "text file object"),
    Utility<CoZEBStringTable>(CLSID_CoZEBStringTable, "ZEB.StringTable", "string table object"),
    Utility<CoZEBFilePath>(CLSID_CoZEBFilePath, "ZEB.FilePath", "file path object"),
    {.clsid = CLSID_CoZEBRegKeyBrowser,
     .progId = "KRV.RegKeyBrowser.4.5",
     .description = "KRV RegKeyBrowser Class",
     .create = platform::CreatorOf<CCoZEBRegKeyBrowser>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
    {.clsid = CLSID_CoZEBErrorInfoSink,
     .progId = "KRV.ErrorInfoSink.4.5",
     .description = "KRV ErrorInfoSink Class",
     .create = platform::CreatorOf<CoZEBErrorInfoSink>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
    {.clsid = CLSID_CoZEBMsgBox,
     .progId = "KRV.MsgBox.4.5",
     .description = "KRV MsgBox Class",
     .create = platform::CreatorOf<CoZEBMsgBox>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
    {.clsid = CLSID_CoZEBCommonDialog,
     .progId = "KRV.CommonDialog.4.5",
     .versionIndependentProgId = "KRV.CommonDialog",
     .description = "KRV CommonDialog Class",
     .create = platform::CreatorOf<CoZEBCommonDialog>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
    {.clsid = CLSID_CoZEBCantConnectBox,
     .progId = "KRV.CantConnectBox.4.5",
     .description = "KRV CantConnectBox Class",
     .create = platform::CreatorOf<CoZEBCantConnectBox>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
    {.clsid = CLSID_CoZEBFileDlg,
     .progId = "KRV.FileDlg.4.5",
     .description = "KRV FileDlg Class",
     .create = platform::CreatorOf<CoZEBFileDlg>,
     .threadingModel = "Both",
     .typeLib = &LIBID_ZEBLib},
};

}  // namespace

// The table has internal linkage, being in an unnamed namespace, so the macro must be expanded in
// this source file and below the table. It stands outside all namespaces, after the closing brace,
// so what it defines does not land in the unnamed namespace, where it would be invisible to the
// outside.
KRV_COMPONENT_MODULE(kClasses)
