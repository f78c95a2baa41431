// The utility component wrappers against fake utility objects, and their creation through the
// utilities root object "KRV.Utilities.4.5" of krvutils.
#include <gtest/gtest.h>

#include <functional>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/WrapperTestSupport.h"

using fakes::RefCount;
using platform::ComPtr;

namespace {

// Tests the wrappers of the utility objects in two ways: created through the root object of the
// registered library, and attached to fakes whose fields and recorded calls are read directly. A
// creation that finds nothing answers 0 and leaves the wrapper empty, and getters on an empty
// wrapper raise E_UNEXPECTED. Tests that need the library register it themselves, so the first one
// can rely on an empty registry. The tests with fakes then follow references, absent values and
// the state kept by files, paths and string tables.
class UtilitiesWrapperTest : public RegisteredComponents {};

TEST_F(UtilitiesWrapperTest, CreationWithoutTheUtilityComponentGivesEmptyWrappers) {
  // nothing registered in the test's registry
  CZEBUtilitiesWrapper root;
  EXPECT_EQ(root.Create(), 0);
  EXPECT_FALSE(root.IsValid());
  IUnknown* object = nullptr;
  // On an empty root the members that handle stored objects answer 0 or simply return. GetVersion
  // has no result that could report the problem, so it raises.
  EXPECT_EQ(root.CreateObject(&object, "ZEB.InstInfo", ""), 0);
  EXPECT_EQ(root.GetObject(&object, "x", nullptr), 0);
  EXPECT_EQ(root.StoreObject("x", nullptr), 0);
  root.RemoveObject("x");
  std::string version;
  EXPECT_EQ(ThrownBy([&] { root.GetVersion(version); }), E_UNEXPECTED);

  CZEBInstInfoWrapper info;
  EXPECT_EQ(info.Create(), 0);
  // A static query: it needs no wrapper object and answers from the registration, giving 1 in the
  // next test once the library is registered.
  EXPECT_EQ(CZEBInstInfoWrapper::IsAvailable(), 0);
  EXPECT_EQ(ThrownBy([&] { info.GetBasePath(version); }), E_UNEXPECTED);
}

TEST_F(UtilitiesWrapperTest, RootObjectCreatesKeepsAndReleases) {
  Register(KRV_BIN_DIR "/krvutils.so");
  EXPECT_EQ(CZEBInstInfoWrapper::IsAvailable(), 1);
  {
    CZEBUtilitiesWrapper root;
    ASSERT_EQ(root.Create(""), 1);
    std::string version;
    root.GetVersion(version);
    EXPECT_EQ(version, "Quendra Korvan Utilities V2.6.13");

    ComPtr<IUnknown> first, again, got;
    EXPECT_EQ(root.CreateObject(&first, "ZEB.StringTable", "Shared"), 1);
    // Asking twice for the same class under the same name gives the object already kept, not a
    // second one. The pointer comparison below depends on that.
    EXPECT_EQ(root.CreateObject(&again, "ZEB.StringTable", "Shared"), 1);
    EXPECT_EQ(first.Get(), again.Get());
    EXPECT_EQ(root.GetObject(&got, "Shared", "ZEB.StringTable"), 1);
    EXPECT_EQ(got.Get(), first.Get());
    EXPECT_EQ(root.CreateObject(&got, "ZEB.Unknown", nullptr), 0);  // E_FAIL is a plain 0
    EXPECT_EQ(root.StoreObject("Shared", first), 0);                 // the name is taken
    EXPECT_EQ(root.StoreObject("Other", first), 1);
    // Removing "Other" drops that name alone. The same object stays reachable as "Shared", which
    // the copy still finds after the first wrapper is destroyed.
    root.RemoveObject("Other");
    EXPECT_EQ(root.GetObject(&got, "Other", nullptr), 0);

    // Copies hold their own reference on the root object.
    CZEBUtilitiesWrapper copy(root);
    root.Destroy();
    EXPECT_EQ(copy.GetObject(&got, "Shared", nullptr), 1);
    // The root object lives as long as its library: leave its store as it was.
    copy.RemoveObject("Shared");
    EXPECT_EQ(copy.GetObject(&got, "Shared", nullptr), 0);
  }

  // Each utility wrapper gets its object from a root object that it lets go again.
  CZEBInstInfoWrapper info;
  CZEBStdioFileWrapper file;
  CZEBFilePathWrapper path;
  CZEBStringTableWrapper table;
  EXPECT_EQ(info.Create(), 1);
  EXPECT_EQ(file.Create(), 1);
  EXPECT_EQ(path.Create(), 1);
  EXPECT_EQ(table.Create(), 1);
  std::string base = "unchanged";
  EXPECT_EQ(info.GetBasePath(base), 1);  // the installation folder: here the library's own
  EXPECT_EQ(base, KRV_BIN_DIR);
  // One reference means that the wrapper is the sole holder; a root object that still kept the new
  // object would show up as a second.
  EXPECT_EQ(RefCount(info.GetUnknown()), 1u);
  info.Destroy();
  file.Destroy();
  path.Destroy();
  table.Destroy();
}

TEST_F(UtilitiesWrapperTest, AttachmentAndReferences) {
  ComPtr<fakes::CFakeInstInfo> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  IUnknown* object = fake->GetUnknown();
  const ULONG before = RefCount(object);
  {
    CZEBInstInfoWrapper info;
    EXPECT_EQ(info.Create(nullptr), 0);
    EXPECT_EQ(info.Create(object), 1);
    EXPECT_EQ(RefCount(object), before + 1);
    // Here 0 doesn't mean that the wrapper is empty: attaching the object it already holds is
    // answered with 0 and changes nothing. Check IsValid to learn whether something is attached.
    EXPECT_EQ(info.Create(info.GetUnknown()), 0);  // the object already held stays
    EXPECT_TRUE(info.IsValid());
    info.PrepareInstInfoAccess();  // the direct interface: a reference of its own
    EXPECT_EQ(RefCount(object), before + 2);
    // Two references are held now, the object and its direct interface, and a copy takes both: 2 +
    // 2 = 4. The assignment adds two more for 6, and destroying the copy brings it back to 4.
    CZEBInstInfoWrapper copy(info);
    EXPECT_EQ(RefCount(object), before + 4);
    CZEBInstInfoWrapper assigned;
    assigned = copy;
    EXPECT_EQ(RefCount(object), before + 6);
    copy.Destroy();
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(RefCount(object), before + 4);
  }
  EXPECT_EQ(RefCount(object), before);

  // A file object without the direct interface: attached, but the direct members refuse.
  ComPtr<fakes::CFakeStdioFileDispatchOnly> plain;
  ASSERT_EQ(platform::CreateInstance(&plain), S_OK);
  CZEBStdioFileWrapper file;
  // The result 0 reports the missing direct interface, although the object is attached. Open still
  // works on such an object, while GetPosition and OpenExt need the direct interface.
  EXPECT_EQ(file.Create(plain->GetUnknown()), 0);
  EXPECT_TRUE(file.IsValid());
  EXPECT_EQ(file.Open("/tmp/x.txt", 1), 1);
  EXPECT_EQ(ThrownBy([&] { file.GetPosition(); }), E_UNEXPECTED);
  EXPECT_EQ(ThrownBy([&] { file.OpenExt("/tmp/x.txt", 0); }), E_UNEXPECTED);

  // Installation information that refuses its direct interface.
  ComPtr<fakes::CFakeInstInfoDispatchOnly> dispatchOnly;
  ASSERT_EQ(platform::CreateInstance(&dispatchOnly), S_OK);
  CZEBInstInfoWrapper info;
  // Unlike the file wrapper, this one answers 1, because the direct interface isn't requested
  // until a member needs it. The refusal therefore appears late and with the object's own
  // E_NOINTERFACE.
  EXPECT_EQ(info.Create(dispatchOnly->GetUnknown()), 1);
  std::string text;
  EXPECT_EQ(ThrownBy([&] { info.PrepareInstInfoAccess(); }), E_NOINTERFACE);
  EXPECT_EQ(ThrownBy([&] { info.GetDefAppDataPath(text); }), E_NOINTERFACE);
}

TEST_F(UtilitiesWrapperTest, InstallationInformation) {
  ComPtr<fakes::CFakeInstInfo> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  // Paths asked for by number are stored under "#" and that number, paths asked for by name under
  // the name. GetTargetsPath reads "#7"; GetUserOrAppDataPath tries "#2" and falls back to "#1".
  fake->paths = {{"#0", "/opt/korvan"}, {"#1", "/var/lib/korvan"}, {"#7", "/opt/korvan/Targets"},
                 {"Drivers", "/opt/korvan/Drivers"}};
  CZEBInstInfoWrapper info;
  ASSERT_EQ(info.Create(fake->GetUnknown()), 1);

  std::string path = "unchanged";
  EXPECT_EQ(info.GetTargetsPath(path), 1);
  EXPECT_EQ(path, "/opt/korvan/Targets");
  EXPECT_EQ(info.GetPath("Drivers", path), 1);
  EXPECT_EQ(path, "/opt/korvan/Drivers");
  EXPECT_EQ(info.GetHelpPath(path), 0);
  EXPECT_EQ(path, "");  // an absent text empties it
  EXPECT_EQ(info.GetUserOrAppDataPath(path), 1);  // no user data folder: the application data folder
  EXPECT_EQ(path, "/var/lib/korvan");
  fake->paths["#2"] = "/home/user/korvan";
  EXPECT_EQ(info.GetUserOrAppDataPath(path), 1);
  EXPECT_EQ(path, "/home/user/korvan");
  EXPECT_EQ(info.CheckUserData(), 1);

  std::string text = "unchanged";
  info.GetUpdate(text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(info.GetBuild(), 1203);
  EXPECT_EQ(info.CheckCompReg("KRV.Korvan.4.5"), 1);
  EXPECT_EQ(info.CheckCompReg("KRV.Other.4.5"), 0);

  EXPECT_EQ(info.GetDefUserDataPath(1, text), 1);
  EXPECT_EQ(text, "/home/user/Quendra/Korvan");
  EXPECT_EQ(info.SetUserDataRegEntry(1, "/data/user"), 1);
  // The refused entry for 0 gives a plain 0 and leaves the one written for 1 untouched, as the
  // read below shows.
  EXPECT_EQ(info.SetUserDataRegEntry(0, "/data/machine"), 0);
  EXPECT_EQ(info.GetUserDataRegEntry(1, text), 1);
  EXPECT_EQ(text, "/data/user");

  // The literal 0 selects the integer overload and is recorded as false. A null text is recorded
  // as true for the user data but as empty for the application data, so null has a different
  // meaning in the two calls.
  info.CreateUserData(0);
  info.CreateUserData(nullptr);
  info.CreateUserData("/data/new");
  info.CreateAppData(nullptr);
  EXPECT_EQ(info.CreateVokData("/data/vok"), 1);
  EXPECT_EQ(fake->made, (std::vector<std::string>{"UserData:false", "UserData:true", "UserData:text:/data/new",
                                                   "AppData:empty", "VokData:text:/data/vok"}));
}

TEST_F(UtilitiesWrapperTest, TextFile) {
  ComPtr<fakes::CFakeStdioFile> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBStdioFileWrapper file;
  ASSERT_EQ(file.Create(fake->GetUnknown()), 1);

  EXPECT_EQ(file.IsOpen(), 0);
  EXPECT_EQ(file.Create("/tmp/log.txt", 0), 1);
  file.WriteString("first");
  // The empty line is written on purpose: reading it back gives 1 and an empty string, so the end
  // of the file has to be recognized by the result 0 and not by the text.
  file.WriteString("");
  EXPECT_EQ(file.Open("/tmp/log.txt", 1), 1);
  EXPECT_EQ(file.GetReadOnly(), 1);
  std::string line = "unchanged", path;
  EXPECT_EQ(file.ReadString(line), 1);
  EXPECT_EQ(line, "first");
  EXPECT_EQ(file.ReadString(line), 1);
  EXPECT_EQ(line, "");
  line = "unchanged";
  EXPECT_EQ(file.ReadString(line), 0);  // the end: the string stays
  EXPECT_EQ(line, "unchanged");
  file.GetPath(path);
  EXPECT_EQ(path, "/tmp/log.txt");
  // The file is still open read-only here. Flush returns nothing, so the refusal arrives as an
  // exception.
  EXPECT_EQ(ThrownBy([&] { file.Flush(); }), E_ACCESSDENIED);

  const BYTE bytes[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(file.OpenExt("/tmp/data.bin", 32768 | 4096 | 2), 1);
  EXPECT_EQ(fake->openFlags, 32768u | 4096u | 2u);
  file.Write(sizeof bytes, bytes);
  EXPECT_EQ(file.GetLength(), 5u);
  // Two bytes back from the end of five gives position 3. The read then asks for 4 bytes and gets
  // the 2 that are left, 4 and 5, which moves the position to 5.
  EXPECT_EQ(file.Seek(-2, 2), 3u);
  BYTE back[4] = {};
  EXPECT_EQ(file.Read(sizeof back, back), 2u);
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(file.GetPosition(), 5u);
}

TEST_F(UtilitiesWrapperTest, FilePathGettersKeepTheStringForEmptyParts) {
  ComPtr<fakes::CFakeFilePath> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBFilePathWrapper path;
  ASSERT_EQ(path.Create(fake->GetUnknown()), 1);

  path.SetPath("/opt/korvan/readme");
  path.SetFile("readme");
  std::string text = "unchanged";
  path.GetExt(text);
  EXPECT_EQ(text, "unchanged");
  path.GetFile(text);
  EXPECT_EQ(text, "readme");
  path.SetExt("txt");
  path.GetExt(text);
  EXPECT_EQ(text, "txt");
  EXPECT_EQ(path.IsFullPath(), 1);
  EXPECT_EQ(path.IsRelPath(), 0);
  EXPECT_EQ(path.ExistFile(), 0);
  path.DirUp();
  path.DirDown("Targets");
  // A part of 300 characters is refused with 0 and no exception.
  EXPECT_EQ(path.AddRelPath(std::string(300, 'a').c_str()), 0);
  EXPECT_EQ(path.ResolvePath("flash.dat", fake->GetUnknown()), 1);
  // DirUp, DirDown, AddRelPath and ResolvePath are recorded, the refused one included. The setters
  // and queries above leave no entry, so DirDown is at index 1.
  EXPECT_EQ(fake->calls.size(), 4u);
  EXPECT_EQ(fake->calls[1], "DirDown:Targets");
}

TEST_F(UtilitiesWrapperTest, StringTableByPositionAndKey) {
  ComPtr<fakes::CFakeStringTable> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBStringTableWrapper table;
  ASSERT_EQ(table.Create(fake->GetUnknown()), 1);

  table.AddString("first text", "One");
  table.AddString("no key", nullptr);  // an empty variant
  EXPECT_EQ(table.GetSize(), 2u);
  std::string text = "unchanged";
  // Keys are compared without regard to case: the text was added as "One".
  EXPECT_EQ(table.GetString("one", text), 1);
  EXPECT_EQ(text, "first text");
  // The unsigned suffix selects access by position. It matters most for 0u, since a plain 0 could
  // also be a null key and the call would be ambiguous.
  EXPECT_EQ(table.GetString(1u, text), 1);
  EXPECT_EQ(text, "no key");
  text = "unchanged";
  EXPECT_EQ(table.GetString("Two", text), 0);
  EXPECT_EQ(table.GetString(2u, text), 0);
  EXPECT_EQ(text, "unchanged");

  table.SetString("One", "changed");
  table.SetString(1u, "also changed");
  table.GetString(0u, text);
  EXPECT_EQ(text, "changed");
  table.RemoveString(0u);
  // Removing an unknown key is silently ignored, so the size goes from 2 to 1 through the removal
  // by position alone.
  table.RemoveString("missing");
  EXPECT_EQ(table.GetSize(), 1u);
  table.Clear();
  EXPECT_EQ(table.GetSize(), 0u);
}

TEST_F(UtilitiesWrapperTest, UnattachedUtilityWrappersRaiseUnexpected) {
  CZEBInstInfoWrapper info;
  CZEBStdioFileWrapper file;
  CZEBFilePathWrapper path;
  CZEBStringTableWrapper table;
  std::string text;
  BYTE byte = 0;
  // The calls are kept as functions with a name, so one loop can run them all and a failure still
  // tells which member was at fault. The lambdas refer to the local wrappers, which must stay
  // unattached until the loop has run.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"GetProduct", [&] { info.GetProduct(text); }},
      {"GetPath", [&] { info.GetPath(3u, text); }},
      {"PrepareInstInfoAccess", [&] { info.PrepareInstInfoAccess(); }},
      {"CreateAppData", [&] { info.CreateAppData(nullptr); }},
      {"IsOpen", [&] { file.IsOpen(); }},
      {"WriteString", [&] { file.WriteString("x"); }},
      {"Read", [&] { file.Read(1, &byte); }},
      {"GetExt", [&] { path.GetExt(text); }},
      {"DirUp", [&] { path.DirUp(); }},
      {"GetSize", [&] { table.GetSize(); }},
      {"AddString", [&] { table.AddString("a", "b"); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(ThrownBy(call), E_UNEXPECTED) << name;
}

}  // namespace
