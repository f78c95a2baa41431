// View-server registration: the test view-server library registers its control, a derived, an
// HTML and a network view server through their scripts; the registration reader reads them back
// and unregistration leaves the registry files as they were. The dump scripts show the
// replacement variables each function supplies.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <string>

#include "framework/commands/tests/RecordingViewSrvInfo.h"
#include "framework/commands/tests/ViewSrvTestModule.h"
#include "framework/commands/tests/res-viewsrv/viewsrv.h"
#include "framework/commands/ViewSrvRegistrar.h"
#include "framework/commands/ZEBATLCtrlRegistry.h"
#include "framework/commands/ZebViewSrvInfoObj.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/TempDir.h"
#include "platform/registry/tests/RegistryFixture.h"

namespace {

// Runs a shared library's exported registration functions against the fixture's registry files and
// looks at the outcome from two sides. The ordinary scripts are read back by a recording reader
// and then undone, after which the files must hold the same text as before. The dump scripts write
// their replacement variables as values under one key, which Dump collects into a map and deletes,
// so that a test can compare what a function supplied. Further checks cover a missing string
// resource and the rule that derives a server name from a path.
const std::string kModule = KRV_TEST_BIN_DIR "/ViewSrvTestModule.so";

// The exported functions of one loaded copy of the test library.
struct VsModule {
  explicit VsModule(const std::string& path)
      : handle(reinterpret_cast<HMODULE>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))) {
    // After a failed load the function pointers stay null, so a user has to check handle before
    // calling through them.
    if (!handle) return;
    // The lookup gives an untyped address; the cast type has to match the signature of the
    // exported function, as nothing checks it.
    control = reinterpret_cast<VsRegisterControlFn>(GetProcAddress(handle, "VsRegisterControl"));
    derived = reinterpret_cast<VsRegisterDerivedFn>(GetProcAddress(handle, "VsRegisterDerived"));
    html = reinterpret_cast<VsRegisterHtmlFn>(GetProcAddress(handle, "VsRegisterHtml"));
    net = reinterpret_cast<VsRegisterNetFn>(GetProcAddress(handle, "VsRegisterNet"));
    derivedField = reinterpret_cast<VsFieldFn>(GetProcAddress(handle, "VsDerivedField"));
    controlField = reinterpret_cast<VsControlFieldFn>(GetProcAddress(handle, "VsControlField"));
  }
  HMODULE handle;
  VsRegisterControlFn control = nullptr;
  VsRegisterDerivedFn derived = nullptr;
  VsRegisterHtmlFn html = nullptr;
  VsRegisterNetFn net = nullptr;
  VsFieldFn derivedField = nullptr;
  VsControlFieldFn controlField = nullptr;
};

class ViewSrvRegistration : public RegistryFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs_.handle) << platform::GetLastLoadError();
    ASSERT_TRUE(vs_.control && vs_.derived && vs_.html && vs_.net && vs_.derivedField && vs_.controlField);
    // What the registration tool and other components left: the suite's view-server key and
    // the class keys.
    SetString(HKEY_LOCAL_MACHINE, kZEBViewServerKey, "Keep", "me");
    SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}", "", "other");
    SetString(HKEY_CURRENT_USER, "Software\\Quendra", "User", "mine");
  }

  // Every value of HKCU\Software\VarDump, then the key removed.
  std::map<std::string, std::string> Dump() {
    std::map<std::string, std::string> values;
    HKEY key = nullptr;
    // Without the key the result is an empty map, not a failed test.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\VarDump", 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
      char name[128];
      char data[1024];
      // The sizes are set anew in each round because RegEnumValue replaces them with the lengths
      // it found.
      DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
      // Any result other than success ends the loop, so names and data have to fit these buffers.
      if (RegEnumValue(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize) !=
          ERROR_SUCCESS)
        break;
      // The data is taken as text up to its terminator, so the dump scripts have to write string
      // values.
      values[name] = data;
    }
    RegCloseKey(key);
    // Removed so that the next dump cannot show values left over from this registration.
    RegDeleteTree(HKEY_CURRENT_USER, "Software\\VarDump");
    return values;
  }

  VsModule vs_{kModule};
};

TEST_F(ViewSrvRegistration, RoundTripThroughTheReader) {
  // Taken after SetUp has written its values and before the first registration; the end of the
  // test compares with these texts.
  const std::string machineBefore = ReadFile("machine.reg");
  const std::string userBefore = ReadFile("user.reg");
  // The control goes first because the three others name TraceView as their base, and reading them
  // back leads to its class.
  ASSERT_EQ(vs_.control(IDR_VS_CONTROL, IDS_VS_CONTROL, TRUE, nullptr), S_OK);
  ASSERT_EQ(vs_.derived(IDR_VS_DERIVED, IDS_VS_DERIVED, TRUE, FALSE), S_OK);
  // Uses the derived server's script with a string of its own; the string's fields supply the
  // different name and menu text.
  ASSERT_EQ(vs_.html(IDR_VS_DERIVED, IDS_VS_HTML, TRUE), S_OK);
  ASSERT_EQ(vs_.net(IDR_VS_NET, IDS_VS_NET, TRUE, nullptr), S_OK);

  RecordingInfo control;
  ASSERT_TRUE(control.InitZebViewSrvFromRegistry("TraceView"));
  EXPECT_EQ(control.Kind(), CZebViewSrvInfoObj::kKindControl);
  EXPECT_EQ(control.Clsid(), CLSID_VsTraceView);
  EXPECT_EQ(control.UserType(), "Trace view control");
  EXPECT_EQ(control.ViewServer(), "TraceView");
  EXPECT_EQ(control.FrameName(), "Trace");
  EXPECT_EQ(control.MultiInst(), 1);
  EXPECT_EQ(control.PreferedFrame(), 2);
  EXPECT_EQ(control.IconModule(), kModule);
  // A negative number in an icon entry means a resource id, here 310. In the unsigned index it is
  // 0xFFFFFECA.
  EXPECT_EQ(control.IconIndex(), static_cast<ULONG>(-310));
  EXPECT_EQ(control.calls, (std::vector<std::string>{"menu cat 4", "toolbar cat 6", "menu &Trace", "tooltip Trace tip",
                                                     "message Trace view control", "bitmap module " + kModule,
                                                     "bitmap 311", "hotkey module " + kModule, "hotkey 312"}));

  RecordingInfo derived;
  ASSERT_TRUE(derived.InitZebViewSrvFromRegistry("DerivedTrace"));
  EXPECT_EQ(derived.Clsid(), CLSID_VsTraceView) << "the base's class";
  EXPECT_EQ(derived.Kind(), CZebViewSrvInfoObj::kKindControl);
  EXPECT_EQ(derived.UserType(), "Derived trace");
  EXPECT_EQ(derived.FrameName(), "Derived title");
  EXPECT_EQ(derived.OpenDirect(), 1);
  EXPECT_EQ(derived.IconIndex(), static_cast<ULONG>(-IDS_VS_DERIVED)) << "the icon id is the string id";
  // The bitmap and hotkey numbers are the string id too, here 102, because a derived server's
  // string has no fields of its own for them.
  EXPECT_EQ(derived.calls, (std::vector<std::string>{"menu cat 2", "toolbar cat 8", "menu &Derived",
                                                     "tooltip Derived tip", "message Derived trace",
                                                     "bitmap module " + kModule, "bitmap 102",
                                                     "hotkey module " + kModule, "hotkey 102"}));

  RecordingInfo html;
  ASSERT_TRUE(html.InitZebViewSrvFromRegistry("HtmlView"));
  EXPECT_EQ(html.MultiInst(), 1);
  // The menu text follows the two category calls, hence index 2.
  EXPECT_EQ(html.calls.at(2), "menu &Html");

  RecordingInfo net;
  ASSERT_TRUE(net.InitZebViewSrvFromRegistry("NetTrace"));
  EXPECT_EQ(net.Clsid(), CLSID_VsTraceView);
  EXPECT_EQ(net.UserType(), "Net description");
  EXPECT_EQ(net.calls.at(0), "menu cat 7");

  // Undone in reverse order, so the control goes after the servers built on it. Each call repeats
  // the ids used to register, so that the script finds the same keys.
  EXPECT_EQ(vs_.net(IDR_VS_NET, IDS_VS_NET, FALSE, nullptr), S_OK);
  EXPECT_EQ(vs_.html(IDR_VS_DERIVED, IDS_VS_HTML, FALSE), S_OK);
  EXPECT_EQ(vs_.derived(IDR_VS_DERIVED, IDS_VS_DERIVED, FALSE, FALSE), S_OK);
  EXPECT_EQ(vs_.control(IDR_VS_CONTROL, IDS_VS_CONTROL, FALSE, nullptr), S_OK);
  // The whole text is compared, so both a leftover key and a lost value from SetUp would show.
  EXPECT_EQ(ReadFile("machine.reg"), machineBefore);
  EXPECT_EQ(ReadFile("user.reg"), userBefore);
}

TEST_F(ViewSrvRegistration, ControlVariables) {
  ASSERT_EQ(vs_.control(IDR_VS_DUMP_CONTROL, IDS_VS_CONTROL, TRUE, nullptr), S_OK);
  // The maps are compared whole: a variable too many fails the test just as a missing or wrong one
  // does.
  const std::map<std::string, std::string> expected{
      {"Module", kModule},
      {"CLSID", "{6A1E0C11-2B3D-4C5E-8F70-91A2B3C4D5E7}"},
      {"DBGSRV_CLSID", "{0D4C2B1A-5E6F-4A7B-8C9D-0E1F2A3B4C5D}"},
      {"LIBID", "{7b4c8caf-58eb-4a33-9256-bd52917cb2f7}"},
      {"LIB_VERSION", "4.5"},
      {"SERVER", "ViewSrvTestModule"},
      {"SERVERPROGID", "KRV.VsTraceView.4.5"},
      {"SERVERVIPROGID", "KRV.VsTraceView"},
      {"ZEB_VERSION", "4.5"},
      {"DESCRIPTION", "Trace view control"},
      {"DOC_TITLE", "Trace"},
      {"ICON_ID", "310"},
      {"BITMAP_ID", "311"},
      {"ACCELERATOR", "312"},
      {"VIEWSERV_NAME", "TraceView"},
      {"MENU_ITEM", "&Trace"},
      {"TOOLTIP_ITEM", "Trace tip"},
      {"TOOLBAR", "6"},
      {"VIEWCAT", "3"},
      {"MENUCAT", "4"},
      {"MULTIINSTANCE", "1"},
      {"SHOWDIRECT", "0"},
      {"FRAMETYPE", "2"},
      {"CX", "640"},
      {"CY", "480"}};
  EXPECT_EQ(Dump(), expected);
  // The record's description replaces field 0.
  ASSERT_EQ(vs_.control(IDR_VS_DUMP_CONTROL, IDS_VS_CONTROL, TRUE, "From the record"), S_OK);
  // Indexing the map gives an empty text for a missing name, so the check fails with a plain
  // difference instead of an exception.
  EXPECT_EQ(Dump()["DESCRIPTION"], "From the record");
  char text[64];
  // Asks for the field directly, without a script: a description that is given comes back in place
  // of the string's field 0.
  ASSERT_TRUE(vs_.controlField("From the record", ZEBCTRL_RES_DESCRIPTION, text, sizeof text));
  EXPECT_STREQ(text, "From the record");
  // Without a description the call still works, and the other fields come from the string
  // resource.
  ASSERT_TRUE(vs_.controlField(nullptr, ZEBCTRL_RES_TOOLTIP_ITEM, text, sizeof text));
  EXPECT_STREQ(text, "Trace tip");
}

TEST_F(ViewSrvRegistration, DerivedHtmlAndNetworkVariables) {
  // Five fields: the base name is empty; ICON_ID, BITMAP_ID and ACCELERATOR are the string id.
  ASSERT_EQ(vs_.derived(IDR_VS_DUMP_DERIVED, IDS_VS_FIVE, TRUE, TRUE), S_OK);
  const std::map<std::string, std::string> five{
      {"Module", kModule},   {"ZEB_VERSION", "4.5"},   {"DESCRIPTION", "Five"},   {"DOC_TITLE", "Five title"},
      {"ICON_ID", "103"},    {"BITMAP_ID", "103"},     {"ACCELERATOR", "103"},    {"BASEVIEWSERVER", ""},
      {"VIEWSERV_NAME", "FiveView"}, {"MENU_ITEM", "&Five"}, {"TOOLTIP_ITEM", "Five tip"}, {"TOOLBAR", "8"},
      {"VIEWCAT", "5"},      {"MENUCAT", "2"},         {"MULTIINSTANCE", "0"},    {"SHOWDIRECT", "1"},
      {"FRAMETYPE", "3"}};
  EXPECT_EQ(Dump(), five);
  // The last argument chooses the variant. The same script and string succeeded above with TRUE,
  // so the failure comes from the variable alone.
  EXPECT_EQ(vs_.derived(IDR_VS_DUMP_DERIVED, IDS_VS_FIVE, TRUE, FALSE), DISP_E_EXCEPTION)
      << "only the Ext variant supplies FRAMETYPE";

  ASSERT_EQ(vs_.html(IDR_VS_DUMP_HTML, IDS_VS_HTML, TRUE), S_OK);
  auto html = Dump();
  // The path is the library's folder with "/Script" added: a library /x/vs.so would give
  // /x/Script.
  EXPECT_EQ(html["SCRIPT_PATH"], std::filesystem::path(kModule).parent_path().string() + "/Script");
  EXPECT_EQ(html["BASEVIEWSERVER"], "TraceView");
  EXPECT_EQ(html["ICON_ID"], "105");

  ASSERT_EQ(vs_.net(IDR_VS_DUMP_NET, IDS_VS_NET, TRUE, nullptr), S_OK);
  // Four variables and no more. Module is not among them, which is why the script used at the end
  // of these calls fails.
  EXPECT_EQ(Dump(), (std::map<std::string, std::string>{{"ZEB_VERSION", "4.5"},
                                                        {"DESCRIPTION", "Net description"},
                                                        {"BASEVIEWSERVER", "TraceView"},
                                                        {"VIEWSERV_NAME", "NetTrace"}}));
  ASSERT_EQ(vs_.net(IDR_VS_DUMP_NET, IDS_VS_NET, TRUE, "OtherBase"), S_OK);
  EXPECT_EQ(Dump()["BASEVIEWSERVER"], "OtherBase") << "the caller's base name wins over field 4";
  EXPECT_EQ(vs_.net(IDR_VS_DUMP_NO_SERVER, IDS_VS_NET, TRUE, nullptr), DISP_E_EXCEPTION) << "no Module variable";

  char text[64];
  // The string has five fields, numbered 0 to 4. Asking for field 5 succeeds with an empty text,
  // whereas a string that does not exist makes the call return false, as the last check shows.
  EXPECT_TRUE(vs_.derivedField(IDS_VS_FIVE, 5, text, sizeof text));
  EXPECT_STREQ(text, "") << "a field past the last separator is empty";
  EXPECT_TRUE(vs_.derivedField(IDS_VS_DERIVED, 5, text, sizeof text));
  EXPECT_STREQ(text, "TraceView");
  EXPECT_FALSE(vs_.derivedField(IDS_VS_MISSING, 0, text, sizeof text));
}

TEST_F(ViewSrvRegistration, MissingStringResourceFailsCleanly) {
  // Taken before the three failing calls, to show that a script that cannot be completed leaves no
  // partial entries behind.
  const std::string machineBefore = ReadFile("machine.reg");
  EXPECT_EQ(vs_.control(IDR_VS_CONTROL, IDS_VS_MISSING, TRUE, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(vs_.derived(IDR_VS_DERIVED, IDS_VS_MISSING, TRUE, FALSE), DISP_E_EXCEPTION);
  EXPECT_EQ(vs_.net(IDR_VS_NET, IDS_VS_MISSING, TRUE, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(ReadFile("machine.reg"), machineBefore) << "nothing written";
  platform::ComPtr<IErrorInfo> info;
  // Fetches the error object left on this thread by the last failing call; fetching it also clears
  // it there.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR text = nullptr;
  info->GetDescription(&text);
  // Without its string the function cannot supply the view server's name, and the message has to
  // name the variable the script could not replace.
  EXPECT_NE(platform::BstrToUtf8(text).find("%VIEWSERV_NAME%"), std::string::npos) << platform::BstrToUtf8(text);
  SysFreeString(text);
}

TEST_F(ViewSrvRegistration, ServerNameFromTheFileName) {
  // A copy of the library in a folder with a dot: SERVER is the file name up to its first dot.
  TempDir folder;
  std::filesystem::create_directories(folder.File("dotted.dir"));
  // The dot in the folder catches a search over the whole path: the first dot there lies in
  // "dotted.dir", while the file name vs.module.so has to give "vs".
  const std::string copy = folder.File("dotted.dir/vs.module.so");
  std::filesystem::copy_file(kModule, copy);
  // Loaded from another path, so the copy works out its server name from its own file name.
  VsModule dotted(copy);
  ASSERT_TRUE(dotted.handle) << dlerror();
  ASSERT_EQ(dotted.control(IDR_VS_DUMP_CONTROL, IDS_VS_CONTROL, TRUE, nullptr), S_OK);
  EXPECT_EQ(Dump()["SERVER"], "vs");
  EXPECT_EQ(vs_.derived(IDR_VS_DUMP_NO_SERVER, IDS_VS_CONTROL, TRUE, FALSE), DISP_E_EXCEPTION)
      << "the derived variants supply no SERVER";

  // In the first path the only dot is in the folder, so the file name has none to cut at. In the
  // second the first dot opens the file name and would leave nothing before it. The third has no
  // folder and is cut at the first of its two dots.
  const struct {
    const char* path;
    const char* server;  // null: none
  } cases[] = {{"/opt/a.b/vsmodule", nullptr}, {"/opt/vs/.hidden.so", nullptr}, {"trace.view.so", "trace"}};
  for (const auto& c : cases) {
    std::string name;
    EXPECT_EQ(CViewSrvRegistrar::ServerNameOf(c.path, name), c.server != nullptr) << c.path;
    // The name is compared only where one is expected; after a refusal its content is left open.
    if (c.server) {
      EXPECT_EQ(name, c.server);
    }
  }
}

}  // namespace
