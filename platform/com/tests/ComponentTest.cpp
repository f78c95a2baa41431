// Registration, creation by CLSID and ProgID, and loading of component libraries.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/com/Runtime.h"
#include "platform/com/tests/TestComponent.h"
#include "platform/core/Module.h"
#include "platform/registry/Registry.h"
#include "platform/registry/tests/RegistryFixture.h"

using platform::ComPtr;
using platform::Variant;

namespace {

// The macro must expand to a string literal, since it is joined to the file name at compile time.
const std::string kLibrary = KRV_TEST_BIN_DIR "/krvcomtestcomp.so";

// Every key and value below HKCR as "path|name=value" lines.
void Dump(HKEY parent, const std::string& path, std::vector<std::string>* out) {
  // Appends one key's values, then each child followed by the child's own content. A key that
  // cannot be opened adds nothing.
  HKEY key = nullptr;
  // An empty path stands for the parent itself, which is opened by passing a null subkey name.
  if (RegOpenKeyEx(parent, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    char name[256];
    BYTE data[1024];
    // The sizes are set again on each pass, because RegEnumValue replaces them with the lengths it
    // actually returned.
    DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
    if (RegEnumValue(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
    out->push_back(path + "|" + name + "=" + std::string(reinterpret_cast<char*>(data), dataSize));
  }
  // The names are gathered first so that the key can be closed before descending; the recursion
  // then holds no chain of open handles.
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    if (RegEnumKeyEx(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.push_back(name);
  }
  RegCloseKey(key);
  for (const auto& c : children) {
    // The key gets a line of its own, so that even a leftover key without values makes two dumps
    // differ.
    out->push_back(path + "\\" + c);
    Dump(parent, path.empty() ? c : path + "\\" + c, out);
  }
}

// Gives a snapshot that can be compared with ==. The comparison depends on order, so an unchanged
// registry has to be enumerated in the same order each time.
std::vector<std::string> DumpClasses() {
  std::vector<std::string> out;
  Dump(HKEY_CLASSES_ROOT, "", &out);
  return out;
}

// Creates the key if needed and writes a string; a null name means the default value. A failed
// ASSERT_EQ leaves only this function, and the calling test goes on.
void SetText(const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // REG_SZ data includes the terminating zero, hence size() + 1.
  RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

// Returns one of two markers on failure, so that a test can tell a missing key from a key that
// exists without the value.
std::string GetText(const std::string& path, const char* name = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char buf[1024] = {};
  // One byte less than the zeroed buffer is offered, so the text is terminated even if the stored
  // data is not.
  DWORD size = sizeof buf - 1, type = 0;
  const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

// Each test runs on its own empty registry folder (dir_).
class ComponentTest : public RegistryFixture {
 protected:
  // The base class comes first, because it prepares the registry folder. The library is loaded
  // directly and its exports are looked up by name, so tests can register it and ask for its
  // object count without going through COM. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    RegistryFixture::SetUp();
    module_ = LoadLibrary(kLibrary.c_str());
    ASSERT_NE(module_, nullptr) << platform::GetLastLoadError();
    registerServer_ = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllRegisterServer"));
    unregisterServer_ = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllUnregisterServer"));
    canUnload_ = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllCanUnloadNow"));
    liveObjects_ = reinterpret_cast<LiveObjectsFn>(GetProcAddress(module_, "KrvComTestLiveObjects"));
    ASSERT_TRUE(registerServer_ && unregisterServer_ && canUnload_ && liveObjects_);
  }
  HMODULE module_ = nullptr;
  HRESULT (*registerServer_)() = nullptr;
  HRESULT (*unregisterServer_)() = nullptr;
  HRESULT (*canUnload_)() = nullptr;
  LiveObjectsFn liveObjects_ = nullptr;
};

// Takes a snapshot around registering and unregistering. Entries of another class are put in
// beforehand, so that removing too much shows up just like leaving something behind.
TEST_F(ComponentTest, RegistrationWritesTheKeysAndUnregistrationRemovesOnlyThem) {
  SetText("CLSID\\{00000000-1111-2222-3333-444444444444}", nullptr, "someone else's class");
  SetText("Other.Prog.1\\CLSID", nullptr, "{00000000-1111-2222-3333-444444444444}");
  const auto before = DumpClasses();

  ASSERT_EQ(registerServer_(), S_OK);
  const std::string greeter = "CLSID\\" + platform::GuidToString(CLSID_TestGreeter);
  const std::string solitary = "CLSID\\" + platform::GuidToString(CLSID_TestSolitary);
  const std::string path = platform::ModulePath(module_);
  EXPECT_EQ(GetText("KRV.ComTest.Greeter.4.5"), "KRV ComTest Greeter Class");
  EXPECT_EQ(GetText("KRV.ComTest.Greeter.4.5\\CLSID"), platform::GuidToString(CLSID_TestGreeter));
  // The name without a version points to the current versioned ProgID through CurVer, and also has
  // a CLSID key of its own.
  EXPECT_EQ(GetText("KRV.ComTest.Greeter\\CurVer"), "KRV.ComTest.Greeter.4.5");
  EXPECT_EQ(GetText("KRV.ComTest.Greeter\\CLSID"), platform::GuidToString(CLSID_TestGreeter));
  EXPECT_EQ(GetText(greeter), "KRV ComTest Greeter Class");
  EXPECT_EQ(GetText(greeter + "\\ProgID"), "KRV.ComTest.Greeter.4.5");
  EXPECT_EQ(GetText(greeter + "\\VersionIndependentProgID"), "KRV.ComTest.Greeter");
  // "<no value>" is the success case here: the key itself is the mark and has no default value,
  // while a missing key would give "<no key>".
  EXPECT_EQ(GetText(greeter + "\\Programmable"), "<no value>");
  EXPECT_EQ(GetText(greeter + "\\InprocServer32"), path);
  EXPECT_EQ(GetText(greeter + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(GetText(greeter + "\\TypeLib"), platform::GuidToString(LIBID_TestLib));
  EXPECT_EQ(GetText(solitary + "\\InprocServer32", "ThreadingModel"), "Apartment");
  // This class is registered without a version-independent ProgID, so neither the entry under its
  // CLSID nor the separate key may appear.
  EXPECT_EQ(GetText(solitary + "\\VersionIndependentProgID"), "<no key>");
  EXPECT_EQ(GetText("KRV.ComTest.Solitary"), "<no key>");
  EXPECT_EQ(GetText(solitary + "\\Control"), "<no value>");
  EXPECT_EQ(GetText(solitary + "\\ToolboxBitmap32"), path + ",101");
  EXPECT_EQ(GetText(solitary + "\\MiscStatus\\1"), "131473");

  ASSERT_EQ(unregisterServer_(), S_OK);
  EXPECT_EQ(DumpClasses(), before);

  // With nothing else in the registry, nothing at all is left.
  RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID");
  RegDeleteTree(HKEY_CLASSES_ROOT, "Other.Prog.1");
  // In the first round the CLSID key had to stay, because another class lived in it. Now
  // registration has to create that key, and unregistration has to remove it once it is empty.
  ASSERT_EQ(registerServer_(), S_OK);
  ASSERT_EQ(unregisterServer_(), S_OK);
  EXPECT_TRUE(DumpClasses().empty());
}

// Goes from ProgID to CLSID to object, calls the object directly and by name, and then checks that
// releasing it lets the library go.
TEST_F(ComponentTest, CreationByProgIdThroughTheRegistry) {
  ASSERT_EQ(registerServer_(), S_OK);
  CLSID clsid;
  // The lower-case spelling shows that ProgIDs are found regardless of case.
  ASSERT_EQ(CLSIDFromProgID(platform::Utf8ToUtf16("krv.comtest.greeter").c_str(), &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestGreeter);
  // Only CurVer left on the version-independent ProgID: it is followed.
  RegDeleteTree(HKEY_CLASSES_ROOT, "KRV.ComTest.Greeter\\CLSID");
  // The lookup now goes from KRV.ComTest.Greeter through CurVer to KRV.ComTest.Greeter.4.5 and
  // reads the CLSID there.
  ASSERT_EQ(platform::ClsidFromProgId("KRV.ComTest.Greeter", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestGreeter);

  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestGreeter, &progId), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(progId), "KRV.ComTest.Greeter.4.5");
  // The callee allocated the string with the COM task allocator, so it must be freed with
  // CoTaskMemFree.
  CoTaskMemFree(progId);

  ComPtr<IGreeter> greeter;
  // The CLSID key of this name is still deleted, so this creation depends on CurVer as well.
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.ComTest.Greeter", &greeter), S_OK);
  // S_FALSE means that the library must stay loaded, as one of its objects is alive.
  EXPECT_EQ(canUnload_(), S_FALSE);
  platform::Bstr text;
  ASSERT_EQ(greeter->Greet(platform::Bstr("Ann"), 2, VARIANT_FALSE, &text), S_OK);
  EXPECT_EQ(text.Utf8(), "hello Ann;hello Ann;");

  // By name through IDispatch, with arguments that need converting.
  std::vector<Variant> args{Variant("Bo"), Variant("1"), Variant(int32_t{1})};
  Variant result;
  // The name matches regardless of case, and the arguments are listed in the order of the method's
  // parameters. "1" becomes the count 1 and the integer 1 becomes true, which gives one greeting
  // in capitals.
  ASSERT_EQ(platform::InvokeByName(greeter, "GREET", DISPATCH_METHOD, args, &result), S_OK);
  EXPECT_EQ(result.ToUtf8(), "HELLO Bo;");
  std::vector<Variant> negative{Variant("Bo"), Variant(int32_t{-1}), Variant(false)};
  // An error raised by the method itself arrives as DISP_E_EXCEPTION; its description is fetched
  // separately, through the error info.
  EXPECT_EQ(platform::InvokeByName(greeter, "Greet", DISPATCH_METHOD, negative, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(platform::TakeErrorInfo().description, "A negative count");

  // The last reference has to go before the counts are read, or the library would still report a
  // live object.
  greeter = nullptr;
  EXPECT_EQ(liveObjects_(), 0);
  EXPECT_EQ(canUnload_(), S_OK);
}

// An object of the test executable that aggregates the library's greeter.
class COuterGreeter : public platform::ObjectRoot, public INamedThing {
 public:
  // INamedThing is answered by this class itself. A request for an interface not listed here is
  // passed on blindly to the inner object, so the map need not name IGreeter.
  BEGIN_COM_MAP(COuterGreeter)
    COM_INTERFACE_ENTRY(INamedThing)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(inner_.Get())
  END_COM_MAP()
  HRESULT FinalConstruct() {
    // Passes its own controlling unknown as the outer object. COM requires IID_IUnknown in an
    // aggregating call, because only the inner object's own IUnknown does not delegate to the
    // outer one.
    return CoCreateInstance(CLSID_TestGreeter, GetControllingUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(&inner_));
  }
  HRESULT Name(BSTR* name) override { return platform::Bstr("outer").CopyTo(name); }

 private:
  // Holds the non-delegating IUnknown, so this reference controls the inner object's lifetime
  // without forming a cycle with the outer one.
  ComPtr<IUnknown> inner_;
};

// The outer object lives in the test program and the inner one in the library, yet clients must
// see a single object with one identity.
TEST_F(ComponentTest, AggregationAcrossTheLibraryBoundary) {
  ASSERT_EQ(registerServer_(), S_OK);
  {
    ComPtr<COuterGreeter> outer;
    // FinalConstruct creates the greeter through the registry, so this works only after
    // registerServer_.
    ASSERT_EQ(platform::CreateInstance(&outer), S_OK);
    EXPECT_EQ(liveObjects_(), 1);
    auto greeter = outer.As<IGreeter>();
    ASSERT_TRUE(greeter);
    // COM identity is compared through IUnknown. Asked for it, the inner interface must return the
    // outer object's pointer, not its own.
    EXPECT_TRUE(greeter.IsEqualObject(outer->GetUnknown()));
    EXPECT_TRUE(greeter.As<INamedThing>());
    auto dispatch = greeter.As<IDispatch>();
    EXPECT_TRUE(dispatch.IsEqualObject(outer->GetUnknown()));
  }
  // All interface pointers went out of scope above; a remaining count would mean that the outer
  // object had not released its inner one.
  EXPECT_EQ(liveObjects_(), 0);

  // The solitary class refuses to be aggregated.
  ComPtr<COuterGreeter> outer;
  ASSERT_EQ(platform::CreateInstance(&outer), S_OK);
  ComPtr<IUnknown> inner;
  // The request is otherwise a proper aggregation, with an outer unknown and IID_IUnknown, so the
  // refusal comes from the class.
  EXPECT_EQ(CoCreateInstance(CLSID_TestSolitary, outer->GetUnknown(), CLSCTX_ALL, IID_IUnknown,
                             reinterpret_cast<void**>(&inner)),
            CLASS_E_NOAGGREGATION);
}

// SetUp has loaded the library but nothing has registered it, so lookups by CLSID and ProgID must
// fail: creation goes by the registry and not by what is in memory.
TEST_F(ComponentTest, UnregisteredClassesAndLibrariesThatDoNotLoad) {
  ComPtr<IUnknown> p;
  EXPECT_EQ(CoCreateInstance(CLSID_TestGreeter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&p)),
            REGDB_E_CLASSNOTREG);
  CLSID clsid;
  EXPECT_EQ(platform::ClsidFromProgId("No.Such.Thing", &clsid), CO_E_CLASSSTRING);
  LPOLESTR progId = nullptr;
  EXPECT_EQ(ProgIDFromCLSID(CLSID_TestGreeter, &progId), REGDB_E_CLASSNOTREG);

  const GUID broken = platform::MakeGuid("3F1E2D10-5C2B-4E7A-8B11-0000000000F1");
  const std::string notALibrary = dir_ + "/not-a-library.so";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // loader opens it.
  std::ofstream(notALibrary) << std::string(256, 'x');  // long enough to be read as a header
  SetText("CLSID\\" + platform::GuidToString(broken) + "\\InprocServer32", nullptr, notALibrary);
  // A file that exists but cannot be loaded gives CO_E_ERRORINDLL; the absent file further down
  // gives CO_E_DLLNOTFOUND.
  EXPECT_EQ(CoCreateInstance(broken, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&p)),
            CO_E_ERRORINDLL);
  auto error = platform::TakeErrorInfo();
  // The description must name the file, since the result code alone does not say which library
  // failed.
  EXPECT_NE(error.description.find(notALibrary), std::string::npos) << error.description;
  EXPECT_NE(error.description.find("ELF"), std::string::npos) << error.description;  // the loader's words

  // Overwrites the path of the same class, so only the reason for the failure changes.
  SetText("CLSID\\" + platform::GuidToString(broken) + "\\InprocServer32", nullptr, dir_ + "/missing.so");
  EXPECT_EQ(CoCreateInstance(broken, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&p)),
            CO_E_DLLNOTFOUND);
  EXPECT_NE(platform::TakeErrorInfo().description.find("missing.so"), std::string::npos);
}

// These checks need neither the registry folder nor the test library, so they run without the
// fixture.
TEST(RuntimeTest, GuidTextsInitialisationAndRunningObjects) {
  OLECHAR small[10];
  EXPECT_EQ(StringFromGUID2(CLSID_TestGreeter, small, 10), 0);
  // A GUID in braces has 38 characters, and the terminator makes 39. The return value counts the
  // terminator too, and a buffer that is too small gives 0.
  OLECHAR buffer[39];
  EXPECT_EQ(StringFromGUID2(CLSID_TestGreeter, buffer, 39), 39);
  CLSID back;
  ASSERT_EQ(CLSIDFromString(buffer, &back), S_OK);
  EXPECT_EQ(back, CLSID_TestGreeter);
  EXPECT_EQ(CLSIDFromString(platform::Utf8ToUtf16("{not a guid}").c_str(), &back), CO_E_CLASSSTRING);

  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // S_FALSE still counts as a successful initialisation, so both calls need their own
  // CoUninitialize. With one missing, the thread would stay multithreaded and the CoInitialize
  // below, which asks for an apartment, could not return S_OK.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();

  ComPtr<IUnknown> object;
  // An error info object serves merely as a handy COM object that can be made without a registered
  // class.
  ASSERT_EQ(CreateErrorInfo(reinterpret_cast<ICreateErrorInfo**>(&object)), S_OK);
  DWORD registration = 0;
  // A strong registration holds its own reference to the object until it is revoked with the
  // number returned here.
  ASSERT_EQ(RegisterActiveObject(object, CLSID_TestGreeter, ACTIVEOBJECT_STRONG, &registration), S_OK);
  ComPtr<IUnknown> found;
  ASSERT_EQ(GetActiveObject(CLSID_TestGreeter, nullptr, &found), S_OK);
  EXPECT_EQ(found.Get(), object.Get());
  EXPECT_EQ(RevokeActiveObject(registration, nullptr), S_OK);
  // The number is used up by the first revocation, so a second one is an invalid argument.
  EXPECT_EQ(RevokeActiveObject(registration, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetActiveObject(CLSID_TestGreeter, nullptr, &found), MK_E_UNAVAILABLE);
}

}  // namespace
