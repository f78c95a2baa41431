// The control storage profile in a compound file that stands in for the host main frame's
// storage, reached through fakes of the debug server, the frame and the host.
#include "framework/commands/ZEBOleCtrlStgProfile.h"

#include <gtest/gtest.h>

#include "framework/base/profile/RegKey.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/Bstr.h"
#include "platform/core/Text.h"
#include "platform/storage/Storage.h"

namespace {

using platform::ComPtr;

// The class identifier that SetUp gives a ProgID in the registry; the tests look profiles up by
// it.
constexpr GUID kControlClsid = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

class FakeHost : public platform::ObjectRoot, public IZEBDesktop {
 public:
  BEGIN_COM_MAP(FakeHost)
  COM_INTERFACE_ENTRY(IZEBDesktop)
  END_COM_MAP()
  HRESULT GetDebugServer(LONG, IUnknown**) override { return E_NOTIMPL; }
  // The caller gets its own reference, so it can release the storage without touching the
  // fixture's. With no storage set, the out pointer is null and the call fails, which is how a
  // test plays a host without main frame storage.
  HRESULT GetMainFrameStorage(IUnknown** storage) override {
    *storage = frameStorage;
    if (frameStorage) frameStorage->AddRef();
    return frameStorage ? S_OK : E_FAIL;
  }
  // Borrowed, not counted: the fixture's storage_ owns the storage, so this pointer must be
  // cleared before storage_ lets go of it.
  IStorage* frameStorage = nullptr;
};

class FakeFrame : public platform::ObjectRoot, public IZEBNamedFrame, public IZEBFrameWithHost {
 public:
  BEGIN_COM_MAP(FakeFrame)
  COM_INTERFACE_ENTRY(IZEBNamedFrame)
  COM_INTERFACE_ENTRY(IZEBFrameWithHost)
  END_COM_MAP()
  HRESULT GetFrameName(LONG kind, BSTR* name) override {
    // Only kind 1 has a name here, and an empty name_ is reported as a failure rather than as an
    // empty string.
    if (kind != 1 || name_.empty()) return E_FAIL;
    *name = platform::Bstr(name_).Detach();
    return S_OK;
  }
  HRESULT GetHostObject(IUnknown** host) override { return host_.CopyTo(reinterpret_cast<FakeHost**>(host)); }
  std::string name_ = "frame";
  ComPtr<FakeHost> host_;
};

class FakeServer : public platform::ObjectRoot, public IZEBDebugServer {
 public:
  BEGIN_COM_MAP(FakeServer)
  COM_INTERFACE_ENTRY(IZEBDebugServer)
  END_COM_MAP()
  HRESULT GetServiceObject(IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetCoreObject(IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetMainFrame(IUnknown** frame) override { return frame_.CopyTo(reinterpret_cast<FakeFrame**>(frame)); }
  ComPtr<FakeFrame> frame_;
};

class OleCtrlStgProfileTest : public RegisteredComponents {
 protected:
  void SetUp() override {
    Register(KRV_BIN_DIR "/krvutils.so");
    // The profile name takes its second half from this ProgID, up to its first dot:
    // "KRV.Logpane.4.5" gives "KRV", and with the frame name "frame" the result is "frame.KRV".
    Win32Ext::CRegKey key(HKEY_CURRENT_USER,
                          ("Software\\Classes\\CLSID\\" + platform::GuidToString(kControlClsid) + "\\ProgID").c_str(),
                          1);
    ASSERT_TRUE(key.IsOpen());
    key.SetValue(nullptr, "KRV.Logpane.4.5");
    // The order matters: each object is stored in a member of the one created before it.
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&server_->frame_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&server_->frame_->host_), S_OK);
    path_ = platform::Utf8ToUtf16(files_.File("frame.stg"));
  }
  // With create the file is made anew; without it the existing file is opened, so what an earlier
  // session wrote can be read back. Attach takes over the reference from the open call, and the
  // host is lent the same pointer.
  void OpenFrameStorage(bool create) {
    IStorage* storage = nullptr;
    const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    ASSERT_EQ(create ? StgCreateDocfile(path_.c_str(), mode | STGM_CREATE, 0, &storage)
                     : StgOpenStorage(path_.c_str(), nullptr, mode, nullptr, 0, &storage),
              S_OK);
    storage_.Attach(storage);
    server_->frame_->host_->frameStorage = storage;
  }
  // Commits, then clears the host's borrowed pointer before the owning reference is dropped. The
  // storage is opened for exclusive access, so it has to be released before the file can be opened
  // again.
  void CloseFrameStorage() {
    storage_->Commit(STGC_DEFAULT);
    server_->frame_->host_->frameStorage = nullptr;
    storage_ = nullptr;
  }

  // Members are destroyed in reverse order, so the storage is released before files_, which
  // supplied its path.
  TempDir files_;
  std::u16string path_;
  ComPtr<FakeServer> server_;
  ComPtr<IStorage> storage_;
};

TEST_F(OleCtrlStgProfileTest, NewThenSavedProfile) {
  OpenFrameStorage(true);
  {
    // The inner block destroys this profile before the frame storage is closed.
    CZEBOleCtrlStgProfile profile(server_->GetUnknown(), &kControlClsid);
    ASSERT_TRUE(profile.IsValid());
    EXPECT_EQ(profile.GetProfileName(), "frame.KRV");
    EXPECT_FALSE(profile.SavedProfileExist());
    // Written before the second CreateProfile, so the later read also shows that naming the
    // profile again keeps its contents.
    profile.WriteLong("View", "Columns", 7);
    // A second call names the same sub storage, which exists now.
    ASSERT_TRUE(profile.CreateProfile(server_->GetUnknown(), &kControlClsid));
    EXPECT_EQ(profile.GetProfileName(), "frame.KRV");
    EXPECT_TRUE(profile.SavedProfileExist());
  }
  CloseFrameStorage();

  OpenFrameStorage(false);
  ComPtr<IStorage> sub;
  ASSERT_EQ(storage_->OpenStorage(u"frame.KRV", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub), S_OK);
  // Released first because the sub storage was opened exclusively and the profile below needs to
  // open it too.
  sub = nullptr;
  CZEBOleCtrlStgProfile profile(server_->GetUnknown(), &kControlClsid);
  EXPECT_TRUE(profile.SavedProfileExist());
  // The default is 0, so 7 can only come from the reopened file.
  EXPECT_EQ(profile.ReadLong("View", "Columns", 0), 7);

  // Without a frame name the name is the dot and the ProgID's first part.
  server_->frame_->name_.clear();
  EXPECT_TRUE(profile.CreateProfile(server_->GetUnknown(), &kControlClsid));
  EXPECT_EQ(profile.GetProfileName(), ".KRV");
  // No sub storage called ".KRV" was made before, so the profile counts as new although
  // "frame.KRV" exists beside it.
  EXPECT_FALSE(profile.SavedProfileExist());
}

TEST_F(OleCtrlStgProfileTest, MissingHostPiecesGiveFalse) {
  OpenFrameStorage(true);
  CZEBOleCtrlStgProfile profile;
  // No debug server on the host object.
  EXPECT_FALSE(profile.CreateProfile(server_->frame_->GetUnknown(), &kControlClsid));
  EXPECT_FALSE(profile.CreateProfile(nullptr, &kControlClsid));
  // A class without ProgID.
  const GUID unknown = {0x1A2B3C4D, 0x0001, 0x0002, {0, 0, 0, 0, 0, 0, 0, 9}};
  EXPECT_FALSE(profile.CreateProfile(server_->GetUnknown(), &unknown));
  // No main frame storage.
  server_->frame_->host_->frameStorage = nullptr;
  // storage_ still holds the open file; only the host's answer changes, to E_FAIL.
  EXPECT_FALSE(profile.CreateProfile(server_->GetUnknown(), &kControlClsid));
  // None of the calls above succeeded, so the default-constructed profile has stayed invalid.
  EXPECT_FALSE(profile.IsValid());
}

}  // namespace
