// The storage file dialog wrapper with the utility component's real dialog object, handed out by
// fakes of the host's factory (directly or through its debug server's service object), and the
// initial folders kept in a component owner's storage, found through fakes of the host's sites.
#include "framework/base/wrappers/ZEBLocalStgFileDialogWrapper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Object.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

// The string table of this program (res-stgdlg).
enum : unsigned int {
  kFirst = 1,
  kSecond = 2,
  kComment = 3,
  kXmlFilter = 10,
  kStgFilter = 11,
  kTextFilter = 20,
  kLogFilter = 21,
  kMissing = 99
};

// The host's factory: makes the utility component's dialog object, titled with the first text.
class FakeFactory : public platform::ObjectRoot, public IZEBLocalSettingsStorageFactory {
 public:
  BEGIN_COM_MAP(FakeFactory)
  COM_INTERFACE_ENTRY(IZEBLocalSettingsStorageFactory)
  END_COM_MAP()

  HRESULT CreateLocalSettingsStorage(BSTR first, BSTR second, IUnknown** object) override {
    texts.push_back(platform::BstrToUtf8(first));
    texts.push_back(platform::BstrToUtf8(second));
    *object = ZEBWrapper::CreateUtilityObject("ZEB.LocalStgFileCreator.4.5");
    if (!*object) return E_FAIL;
    ComPtr<IZEBLocalSettingsStorage> storage;
    (*object)->QueryInterface(platform::IidOf<IZEBLocalSettingsStorage>(), reinterpret_cast<void**>(&storage));
    storage->SetTitle(first);
    return S_OK;
  }
  std::vector<std::string> texts;
};

// The host's folder service with its default folder (none: the member fails).
class FakeFolders : public platform::ObjectRoot, public IZEBHostCollection {
 public:
  BEGIN_COM_MAP(FakeFolders)
  COM_INTERFACE_ENTRY(IZEBHostCollection)
  END_COM_MAP()

  HRESULT GetDefaultFolder(BSTR* folder) override {
    if (!hasFolder) return E_FAIL;
    return Bstr(defaultFolder).CopyTo(folder);
  }
  HRESULT GetCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetItem(LONG, IUnknown**) override { return E_NOTIMPL; }
  bool hasFolder = true;
  std::string defaultFolder;
};

// A host object as components see it: a debug server with a service object, and a site that
// names the owner of the component's storage (kind 2) and, as owner, its storage (kind 3).
class FakeHostObject : public platform::ObjectRoot, public IZEBDebugServer, public IZEBComponentSite {
 public:
  BEGIN_COM_MAP(FakeHostObject)
  COM_INTERFACE_ENTRY(IZEBDebugServer)
  COM_INTERFACE_ENTRY(IZEBComponentSite)
  END_COM_MAP()

  HRESULT GetServiceObject(IUnknown** out) override {
    *out = service.Get();
    if (!*out) return E_FAIL;
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT GetCoreObject(IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetSiteObject(LONG kind, IUnknown** out) override {
    kinds.push_back(kind);
    IUnknown* answer = kind == ZEB_SITE_STORAGE_OWNER ? owner : kind == ZEB_SITE_OWNER_STORAGE ? storage : nullptr;
    *out = answer;
    if (!answer) return E_FAIL;
    answer->AddRef();
    return S_OK;
  }

  ComPtr<IUnknown> service;
  IUnknown* owner = nullptr;    // not held (may be this object)
  IUnknown* storage = nullptr;  // not held
  std::vector<LONG> kinds;
};

template <class T>
ComPtr<T> Make() {
  ComPtr<T> object;
  EXPECT_EQ(platform::CreateInstance(&object), S_OK);
  return object;
}

class StgFileDialogTest : public RegisteredComponents {
 protected:
  void SetUp() override {
    Register(KRV_BIN_DIR "/krvutils.so");
    factory_ = Make<FakeFactory>();
  }
  static std::string Xpath(const std::string& file, const std::string& path) {
    return CommandOutput("xmllint --xpath '" + path + "' " + file + " 2>&1");
  }

  ComPtr<FakeFactory> factory_;
  TempDir files_;
};

TEST_F(StgFileDialogTest, CreateObjectMakesAStampedStorageFile) {
  const tagLocalStgFileDialogFilterEntry types[] = {{ZEBStorageXml, kXmlFilter}, {ZEBStorageStruct, kStgFilter}};
  const tagLocalStgFileDialogStruct dialog{kFirst, kSecond, kComment, 0x04050000, 2, types};
  CZEBLocalStgFileDialogWrapper files(factory_.Get(), dialog);
  ASSERT_TRUE(files.IsValid());
  EXPECT_EQ(factory_->texts, (std::vector<std::string>{"Trace recordings", "Trace"}));
  std::string comment;
  ASSERT_TRUE(files.GetComment(comment));
  EXPECT_EQ(comment, "Recorded on the bench");
  ULONG flags = 0;
  files.GetInterface()->GetMinimumVersion(&flags);
  EXPECT_EQ(flags, 0x04050000u);
  ASSERT_TRUE(files.SetStorageIdentifier("TraceTable"));

  const std::string path = files_.File("run.xml");
  CZEBLegacyStorageWrapper root;
  ASSERT_TRUE(files.CreateObject(path.c_str(), ZEBStorageXml, TRUE, FALSE, root));
  ASSERT_TRUE(root.IsValid());
  std::string last;
  ASSERT_TRUE(files.GetLastStoragePath(last));
  EXPECT_EQ(last, path);

  // The header reached the file; the XML backing reads it back.
  CZEBLegacyStorageWrapper header;
  ASSERT_TRUE(header.OpenExisting("Header", root, TRUE));
  std::string identifier;
  ASSERT_TRUE(header.ReadString("Identifier", identifier));
  EXPECT_EQ(identifier, "TraceTable");
  header.Close();
  root.Close();
  KRV_NEED_TOOL(HaveXmllint(), "xmllint (libxml2-utils)");
  EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
  EXPECT_EQ(Xpath(path, "string(/stg/Header/Comment)"), "Recorded on the bench\n") << CommandOutput("cat " + path);
  EXPECT_EQ(Xpath(path, "string(/stg/Header/Identifier)"), "TraceTable\n");

  // A file that cannot be made: FALSE, the target stays empty.
  CZEBLegacyStorageWrapper none;
  EXPECT_FALSE(files.CreateObject((files_.Path() + "/no/such/dir/x.xml").c_str(), ZEBStorageXml, TRUE, FALSE, none));
  EXPECT_FALSE(none.IsValid());
}

TEST_F(StgFileDialogTest, ObtainingTheDialogObject) {
  // Through the service object of the host's debug server.
  auto server = Make<FakeHostObject>();
  server->service = factory_.Get();
  CZEBLocalStgFileDialogWrapper files;
  EXPECT_TRUE(files.InitInterface(server->GetUnknown(), kFirst, kSecond, 0, 0x1000000));
  // Without a comment the flags are not passed on.
  ULONG flags = 7;
  files.GetInterface()->GetMinimumVersion(&flags);
  EXPECT_EQ(flags, 0u);
  // The texts given directly.
  EXPECT_TRUE(files.InitInterface(factory_.Get(), "One", "Two", "Note", 0x2000000));
  EXPECT_EQ(factory_->texts.back(), "Two");
  std::string comment;
  EXPECT_TRUE(files.GetComment(comment));
  EXPECT_EQ(comment, "Note");

  // No factory anywhere, no service object, a text that does not load: FALSE and empty.
  struct Case {
    const char* what;
    IUnknown* host;
    unsigned int first;
  };
  auto folders = Make<FakeFolders>();
  auto noService = Make<FakeHostObject>();
  auto noFactory = Make<FakeHostObject>();
  noFactory->service = folders.Get();
  const Case cases[] = {{"null host", nullptr, kFirst},
                        {"host without factory or debug server", folders.Get(), kFirst},
                        {"debug server without service object", noService->GetUnknown(), kFirst},
                        {"service object without factory", noFactory->GetUnknown(), kFirst},
                        {"missing string resource", factory_.Get(), kMissing}};
  for (const auto& c : cases) {
    ASSERT_TRUE(files.InitInterface(factory_.Get(), kFirst, kSecond, 0, 0));
    EXPECT_FALSE(files.InitInterface(c.host, c.first, kSecond, 0, 0)) << c.what;
    EXPECT_FALSE(files.IsValid()) << c.what;
  }

  // The legacy record: the entries as text, the comment with the flags 0x2040000.
  const tagLocalLegacyFileDialogFilterEntryStr legacy[] = {{tagLegacyStorageType(2), "Old traces|trc"}};
  tagLocalLegacyFileDialogStructStr record{kFirst, kSecond, kComment, 1, legacy};
  CZEBLocalStgFileDialogWrapper old(factory_.Get(), record);
  ASSERT_TRUE(old.IsValid());
  old.GetInterface()->GetMinimumVersion(&flags);
  EXPECT_EQ(flags, 0x2040000u);
  // A copy shares the object.
  CZEBLocalStgFileDialogWrapper copy(old);
  EXPECT_EQ(copy.GetInterface(), old.GetInterface());
}

TEST_F(StgFileDialogTest, ConfigurationAndEmptyWrapper) {
  CZEBLocalStgFileDialogWrapper files(factory_.Get(), kFirst, kSecond, 0, 0);
  ASSERT_TRUE(files.IsValid());
  CZEBLocalStgFileDialogWrapper empty;
  using Set = BOOL (CZEBLocalStgFileDialogWrapper::*)(const char*);
  using Get = BOOL (CZEBLocalStgFileDialogWrapper::*)(std::string&);
  struct Pair {
    Set set;
    Get get;
    const char* value;
  };
  const Pair pairs[] = {
      {&CZEBLocalStgFileDialogWrapper::SetComment, &CZEBLocalStgFileDialogWrapper::GetComment, "A comment"},
      {&CZEBLocalStgFileDialogWrapper::SetStorageIdentifier, &CZEBLocalStgFileDialogWrapper::GetStorageIdentifier,
       "Traces"},
      {&CZEBLocalStgFileDialogWrapper::SetLastStoragePath, &CZEBLocalStgFileDialogWrapper::GetLastStoragePath,
       "/data/last.xml"},
      {&CZEBLocalStgFileDialogWrapper::SetXSLForm, &CZEBLocalStgFileDialogWrapper::GetXSLForm, "form.xsl"},
      {&CZEBLocalStgFileDialogWrapper::SetRecentlyUsedPath, &CZEBLocalStgFileDialogWrapper::GetRecentlyUsedPath,
       "/data/recent.xml"},
  };
  for (const auto& p : pairs) {
    std::string read = "kept";
    EXPECT_FALSE((empty.*p.set)(p.value)) << p.value;
    EXPECT_FALSE((empty.*p.get)(read)) << p.value;
    EXPECT_EQ(read, "kept");
    EXPECT_TRUE((files.*p.set)(p.value)) << p.value;
    EXPECT_TRUE((files.*p.get)(read)) << p.value;
    EXPECT_EQ(read, p.value);
  }
  EXPECT_EQ(empty.GetSelectedFilterIndex(), -1);
  EXPECT_FALSE(empty.SetSelectedFilterIndex(1));
  EXPECT_EQ(files.GetSelectedFilterIndex(), -1);  // the object's own start value
  EXPECT_TRUE(files.SetSelectedFilterIndex(2));
  EXPECT_EQ(files.GetSelectedFilterIndex(), 2);
  EXPECT_FALSE(empty.AddStorageTypeString(ZEBStorageXml, kXmlFilter));
  EXPECT_FALSE(files.AddStorageTypeString(ZEBStorageXml, kMissing));

  // One legacy entry fails to load; the others are still added, as the dialog's filter shows.
  const tagLocalLegacyFileDialogFilterEntry legacy[] = {{tagLegacyStorageType(1), kTextFilter},
                                                        {tagLegacyStorageType(2), kMissing},
                                                        {tagLegacyStorageType(3), kLogFilter}};
  EXPECT_FALSE(files.AddLegacyTypeFilter({3, legacy}));
  EXPECT_TRUE(files.AddStorageTypeString({ZEBStorageXml, "Tables|xml"}));
  platform::ScopedFileAnswer cancel(std::vector<std::string>{});
  std::string path = "unchanged";
  tagZEBStorageType type = ZEBStorageXml;
  EXPECT_FALSE(files.ExistingFileDialogPath(nullptr, path, type));
  EXPECT_EQ(path, "unchanged");
  const auto requests = cancel.Requests();
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> filters;
  for (const auto& f : requests[0].filters) filters.push_back(f.first);
  EXPECT_EQ(filters, (std::vector<std::string>{"Tables (*.xml)", "Text traces (*.txt)", "Logs (*.log)"}));
}

TEST_F(StgFileDialogTest, DialogsAttachTheChosenStorage) {
  const tagLocalStgFileDialogFilterEntry types[] = {{ZEBStorageXml, kXmlFilter}};
  CZEBLocalStgFileDialogWrapper files(factory_.Get(), tagLocalStgFileDialogStruct{kFirst, kSecond, 0, 0, 1, types});
  ASSERT_TRUE(files.SetStorageIdentifier("Traces"));
  CZEBLegacyStorageWrapper target;
  EXPECT_FALSE(CZEBLocalStgFileDialogWrapper().SaveAsFileDialog(nullptr, target));

  const std::string first = files_.File("first.xml");
  {
    platform::ScopedFileAnswer answer(std::vector<std::string>{first});
    ASSERT_TRUE(files.SaveAsFileDialog(nullptr, target));
  }
  ASSERT_TRUE(target.IsValid());
  ASSERT_TRUE(target.WriteString("Kept", "yes"));
  target.FullSave();
  {
    // Cancelled: FALSE and the target still holds the first file.
    platform::ScopedFileAnswer cancel(std::vector<std::string>{});
    EXPECT_FALSE(files.SaveAsFileDialog(nullptr, target));
    EXPECT_FALSE(files.ExistingFileDialog(nullptr, target));
  }
  std::string kept;
  ASSERT_TRUE(target.ReadString("Kept", kept));
  EXPECT_EQ(kept, "yes");
  target.Close();
  {
    platform::ScopedFileAnswer answer(std::vector<std::string>{first});
    ASSERT_TRUE(files.ExistingFileDialog(nullptr, target));
    ASSERT_TRUE(target.ReadString("Kept", kept));
    std::string path;
    tagZEBStorageType type = tagZEBStorageType(0);
    ASSERT_TRUE(files.SaveFileDialogPath(nullptr, path, type));
    EXPECT_EQ(path, first);
    EXPECT_EQ(type, ZEBStorageXml);
  }
}

// ---- initial folders

class InitialDirTest : public StgFileDialogTest {
 protected:
  void SetUp() override {
    StgFileDialogTest::SetUp();
    CZEBLocalStgFileDialogWrapper files(factory_.Get(), kFirst, kSecond, 0, 0);
    ASSERT_TRUE(files.CreateObject(files_.File("owner.xml").c_str(), ZEBStorageXml, TRUE, FALSE, ownerStorage_));
    component_ = Make<FakeHostObject>();
    owner_ = Make<FakeHostObject>();
    folders_ = Make<FakeFolders>();
    folders_->defaultFolder = "/host/default";
    component_->owner = owner_->GetUnknown();
    component_->service = folders_.Get();
    owner_->storage = ownerStorage_.GetInterface();
  }

  CZEBLegacyStorageWrapper ownerStorage_;
  ComPtr<FakeHostObject> component_, owner_;
  ComPtr<FakeFolders> folders_;
};

TEST_F(InitialDirTest, OwnStorageThroughTheSites) {
  ComPtr<IStorage> storage;
  storage.Attach(GetOwnStorage(component_->GetUnknown()));
  EXPECT_EQ(storage.Get(), ownerStorage_.GetInterface());
  EXPECT_EQ(component_->kinds, std::vector<LONG>{ZEB_SITE_STORAGE_OWNER});
  EXPECT_EQ(owner_->kinds, std::vector<LONG>{ZEB_SITE_OWNER_STORAGE});

  // Its own owner: kind 3 goes to the object itself.
  owner_->owner = owner_->GetUnknown();
  storage.Attach(GetOwnStorage(owner_->GetUnknown()));
  EXPECT_EQ(storage.Get(), ownerStorage_.GetInterface());

  // No site, no owner: null. An owner without a site: E_POINTER.
  EXPECT_EQ(GetOwnStorage(folders_.Get()), nullptr);
  component_->owner = nullptr;
  EXPECT_EQ(GetOwnStorage(component_->GetUnknown()), nullptr);
  component_->owner = folders_.Get();
  HRESULT raised = S_OK;
  try {
    GetOwnStorage(component_->GetUnknown());
  } catch (const platform::ComException& e) {
    raised = e.Result();
  }
  EXPECT_EQ(raised, E_POINTER);
}

TEST_F(InitialDirTest, StoredFolderAndTheHostsFallback) {
  const std::string data = files_.Path() + "/data";
  std::filesystem::create_directory(data);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // Another thread watches the current folder throughout.
  std::atomic<bool> stop{false}, changed{false}, watching{false};
  std::thread watcher([&] {
    char now[4096];
    while (!stop) {
      if (!getcwd(now, sizeof now) || std::string(now) != before) changed = true;
      watching = true;
    }
  });
  while (!watching) std::this_thread::yield();

  int fallback = -1;
  // Nothing stored yet: the host's folder.
  EXPECT_EQ(GetInitialDir(component_->GetUnknown(), nullptr, "LastDir", &fallback), "/host/default");
  EXPECT_EQ(fallback, TRUE);
  SaveInitialDir(component_->GetUnknown(), nullptr, "LastDir", data);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(GetInitialDir(component_->GetUnknown(), nullptr, "LastDir", &fallback), data);
    EXPECT_EQ(fallback, FALSE);
  }
  // Stored relative to the storage's folder; a storage given directly is used as it is.
  std::string stored;
  ASSERT_TRUE(ownerStorage_.ReadString("LastDir", stored));
  EXPECT_EQ(stored.find(files_.Path()), std::string::npos) << stored;
  EXPECT_EQ(GetInitialDir(folders_.Get(), ownerStorage_.GetInterface(), "LastDir", nullptr), data);

  // The folder is gone: the host's default, then (the host has none) the stored text.
  std::filesystem::remove(data);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(GetInitialDir(component_->GetUnknown(), nullptr, "LastDir", &fallback), "/host/default");
    EXPECT_EQ(fallback, TRUE);
  }
  folders_->hasFolder = false;
  EXPECT_EQ(GetInitialDir(component_->GetUnknown(), nullptr, "LastDir", &fallback), data);
  EXPECT_EQ(fallback, TRUE);
  stop = true;
  watcher.join();
  EXPECT_FALSE(changed);
}

}  // namespace
