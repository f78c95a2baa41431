// The sync signal setup object and what the target interface does with it: the family's flags
// and masks, loading at binding from the workspace or the target profile, storing, and the
// setup dialog's flow under a test component's call lock.
#include "components/targintf/timing/SyncSigSetup.h"

#include <gtest/gtest.h>

#include <array>

#include "components/targintf/FrameMessages.h"
#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBComponentImpl.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/CommonDialogs.h"
#include "tests/support/TempDir.h"

using platform::ComPtr;

namespace {

using Masks = std::array<ULONG, kSyncSigMaskCount>;

// Returns the masks by value so a test can compare all of them in one expression, and hands back
// the modified flag that GetMasks answers. With clear set the flag is consumed, so a second Read
// without a change in between reports FALSE.
Masks Read(CoSyncSigSetup& setup, BOOL clear, BOOL* modified) {
  Masks masks{};
  *modified = setup.GetMasks(masks.data(), clear);
  return masks;
}

// The steps share one setup object and its modified flag, so their order matters: a step that
// expects S_FALSE relies on an earlier call having cleared the flag.
TEST(SyncSigSetupTest, ModifiedOnlyByChanges) {
  ComPtr<CoSyncSigSetup> setup;
  ASSERT_EQ(platform::CreateInstance(&setup), S_OK);
  ULONG masks[kSyncSigMaskCount] = {};
  EXPECT_EQ(GetSyncSigMasks(setup.Get(), masks, TRUE), S_FALSE);  // nothing set yet

  EXPECT_EQ(setup->put_OnBreakSetSig(0x30), S_OK);
  EXPECT_EQ(GetSyncSigMasks(setup.Get(), masks, TRUE), S_OK);
  // The break set signal is the third entry of the block. The dialog tests below rely on the same
  // order, with the start set signal at index 0 and the pause mask at index 4.
  EXPECT_EQ(masks[2], 0x30u);
  EXPECT_EQ(GetSyncSigMasks(setup.Get(), masks, TRUE), S_FALSE);  // cleared by the first call
  // Storing the value already held must not raise the flag, or the family would be told to apply
  // unchanged masks.
  EXPECT_EQ(setup->put_OnBreakSetSig(0x30), S_OK);                // the same value
  EXPECT_EQ(GetSyncSigMasks(setup.Get(), masks, FALSE), S_FALSE);
  EXPECT_EQ(setup->put_PauseOnSigMask(1), S_OK);
  EXPECT_EQ(GetSyncSigMasks(setup.Get(), masks, FALSE), S_OK);  // kept without clear
  EXPECT_EQ(GetSyncSigMasks(setup.Get(), masks, TRUE), S_OK);
  ULONG mask = 0;
  EXPECT_EQ(setup->get_PauseOnSigMask(&mask), S_OK);
  EXPECT_EQ(mask, 1u);
  EXPECT_EQ(setup->get_OnStartClrSig(nullptr), E_POINTER);

  // Reset marks the setup modified even when every mask was 0 already; so does a target reset.
  EXPECT_EQ(setup->Reset(), S_OK);
  BOOL modified = FALSE;
  EXPECT_EQ(Read(*setup.Get(), TRUE, &modified), Masks{});
  EXPECT_TRUE(modified);
  // Every mask is 0 and Read has just cleared the flag, so the S_OK that follows can come from
  // nothing but Reset itself.
  EXPECT_EQ(setup->Reset(), S_OK);
  EXPECT_EQ(GetSyncSigMasks(setup.Get(), masks, TRUE), S_OK);
  setup->SetModified();
  EXPECT_EQ(GetSyncSigMasks(setup.Get(), masks, TRUE), S_OK);

  // Without a setup object the family gets S_FALSE and an untouched block.
  masks[0] = 0xAA;
  // The marker 0xAA has to survive: S_FALSE without a setup object means the caller's block was
  // not written.
  EXPECT_EQ(GetSyncSigMasks(nullptr, masks, TRUE), S_FALSE);
  EXPECT_EQ(masks[0], 0xAAu);
  // A null setup is accepted silently. The setup created above is unaffected and still answers
  // S_FALSE, which is how get_Supported reports an unsupported setup.
  EXPECT_EQ(SetSyncSigSupported(nullptr, 1), S_OK);
  VARIANT_BOOL supported = VARIANT_TRUE;
  EXPECT_EQ(setup->get_Supported(&supported), S_FALSE);
  EXPECT_EQ(SetSyncSigSupported(setup.Get(), 1), S_OK);
  EXPECT_EQ(setup->get_Supported(&supported), S_OK);
  EXPECT_EQ(supported, VARIANT_TRUE);
}

// Keeps a fresh setup object and a temporary directory for each test. The storage wrappers are
// locals of the test bodies, so they are gone before files_ is destroyed.
class SyncSigStorageTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    ASSERT_EQ(platform::CreateInstance(&setup_), S_OK);
  }
  // The workspace is an XML file, whose keys exist only once made; the target profile an ini file.
  CZEBStorageWrapper Open(const char* name, tagZEBStorageType type) {
    CZEBStorageWrapper root;
    EXPECT_TRUE(root.Create(OpenFile(type, files_.Path() + "/" + name, 1, 0).Get()));
    return root;
  }
  // Stores consecutive values in the order of kEntryNames, which makes a swapped entry visible:
  // first = 0x10 gives 0x10, 0x11, 0x12, 0x13 and 0x14 for masks 0 to 4. A failed assertion leaves
  // this helper but not the calling test.
  static void Write(CZEBStorageWrapper& root, ULONG first) {
    CZEBStorageWrapper key;
    ASSERT_TRUE(root.OpenKey("SyncSigSetup", TRUE, key));
    for (int i = 0; i < kSyncSigMaskCount; ++i) key.WriteLong(CoSyncSigSetup::kEntryNames[i], first + i, FALSE, 0);
  }
  ComPtr<CoSyncSigSetup> setup_;
  TempDir files_;
};

// Covers the order of precedence in three steps: an invalid workspace, a valid workspace without
// the key, and a workspace whose own key wins over the profile.
TEST_F(SyncSigStorageTest, LoadsFromTheWorkspaceElseFromTheTargetProfile) {
  CZEBStorageWrapper workspace = Open("workspace.xml", ZEBStorageXml), profile = Open("target.ini", ZEBStorageIni);
  CZEBStorageWrapper none;
  Write(profile, 0x10);
  BOOL modified = TRUE;
  // An invalid workspace loads nothing, not even from the profile.
  EXPECT_FALSE(LoadSyncSigSetup(*setup_.Get(), none, profile));
  EXPECT_EQ(Read(*setup_.Get(), TRUE, &modified), Masks{});
  EXPECT_FALSE(modified);

  // The workspace is valid but has no SyncSigSetup key yet, so the profile's values are taken.
  // Loading raises the modified flag, so the next query passes the masks on to the family.
  EXPECT_TRUE(LoadSyncSigSetup(*setup_.Get(), workspace, profile));
  EXPECT_EQ(Read(*setup_.Get(), TRUE, &modified), (Masks{0x10, 0x11, 0x12, 0x13, 0x14}));
  EXPECT_TRUE(modified);

  // Both storages now hold the key. The 0x20 series shows that the profile's 0x10 series is no
  // longer consulted.
  Write(workspace, 0x20);
  EXPECT_TRUE(LoadSyncSigSetup(*setup_.Get(), workspace, profile));
  EXPECT_EQ(Read(*setup_.Get(), TRUE, &modified), (Masks{0x20, 0x21, 0x22, 0x23, 0x24}));
}

TEST_F(SyncSigStorageTest, StoresOnlyASupportedSetup) {
  CZEBStorageWrapper workspace = Open("workspace.xml", ZEBStorageXml);
  setup_->put_OnStartSetSig(0x8001);
  EXPECT_FALSE(StoreSyncSigSetup(setup_.Get(), workspace));
  CZEBStorageWrapper key;
  // Opening without the create argument shows that the refused store did not leave even an empty
  // key behind.
  EXPECT_FALSE(workspace.OpenKey("SyncSigSetup", FALSE, key));

  setup_->SetSupported(TRUE);
  EXPECT_TRUE(StoreSyncSigSetup(setup_.Get(), workspace));
  ASSERT_TRUE(workspace.OpenKey("SyncSigSetup", FALSE, key));
  EXPECT_EQ(key.ReadLong("OnStartSetSig", 0), 0x8001u);
  // The default 7 differs from the expected 0, so this proves that a zero mask is written too and
  // not skipped.
  EXPECT_EQ(key.ReadLong("PauseOnSigMask", 7), 0u);
  EXPECT_FALSE(StoreSyncSigSetup(nullptr, workspace));
}

// ---------------------------------------------------------------- the setup dialog's flow

struct ITestTargIntf : IZEBComponent {};
KRV_INTERFACE_IID(ITestTargIntf, "A3C2D9E1-5B7F-4E6A-9C21-7D0E4B8F1A62")

class CTestTargIntf : public ZEBComponentImpl<ITestTargIntf> {
 public:
  CTestTargIntf() : ZEBComponentImpl(kTargIntfFrameMessages, "TargIntf", "Test target interface", "4.5") {}
  BEGIN_COM_MAP(CTestTargIntf)
    COM_INTERFACE_ENTRY(ITestTargIntf)
    COM_INTERFACE_ENTRY(IZEBComponent)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
};

// Pairs an initialised component with a separate setup object, since the dialog functions check
// the state of both.
class SyncSigDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&targ_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&setup_), S_OK);
    ASSERT_EQ(targ_->Init(platform::Variant(), platform::Variant(), nullptr), S_OK);
  }
  // This also runs after a test that has already cleaned the component up, so Cleanup must bear a
  // second call.
  void TearDown() override { targ_->Cleanup(); }
  ComPtr<CTestTargIntf> targ_;
  ComPtr<CoSyncSigSetup> setup_;
};

TEST_F(SyncSigDialogTest, ShownOnlyWhenSupportedAndTakenBackOnOk) {
  // Starts as TRUE so that the later FALSE proves the function writes the result even when it
  // shows nothing.
  BOOL changed = TRUE;
  EXPECT_EQ(IsSyncSigSetupAvailable(*targ_.Get(), setup_.Get()), S_FALSE);
  EXPECT_EQ(ShowSyncSigSetup(*targ_.Get(), setup_.Get(), "Mcu1.C0", nullptr, &changed), S_FALSE);
  EXPECT_FALSE(changed);

  setup_->SetSupported(TRUE);
  setup_->put_OnStartSetSig(0x5);
  ULONG masks[kSyncSigMaskCount];
  // Consumes the flag raised by put_OnStartSetSig, so the later queries speak about the dialog
  // alone.
  setup_->GetMasks(masks, TRUE);
  EXPECT_EQ(IsSyncSigSetupAvailable(*targ_.Get(), setup_.Get()), S_OK);
  // Nobody at the screen: answered as not shown, which counts as cancelled.
  EXPECT_EQ(ShowSyncSigSetup(*targ_.Get(), setup_.Get(), "Mcu1.C0", nullptr, &changed), S_FALSE);
  EXPECT_FALSE(changed);
  EXPECT_EQ(GetSyncSigMasks(setup_.Get(), masks, FALSE), S_FALSE);

  std::string shownTitle, shownFirst;
  // Takes the place of the user: it receives the dialog object, moves the texts out and back in,
  // and its return value counts as the button pressed.
  auto edit = [&](CSyncSigSetupDlg& dialog) -> INT_PTR {
    shownTitle = dialog.Title("Synchronisation Signaling Setup");
    std::string fields[kSyncSigMaskCount];
    dialog.ExchangeOut(fields);
    shownFirst = fields[0];
    fields[2] = "zzz";
    int bad = 0;
    EXPECT_FALSE(dialog.ExchangeIn(fields, &bad));  // the dialog stays open on that field
    // The bad field is reported by its control number, which is 204 plus the mask index: index 2
    // gives 206. The window test below addresses the fields by the same numbers.
    EXPECT_EQ(bad, 206);
    fields[2] = "0x40";
    EXPECT_TRUE(dialog.ExchangeIn(fields, &bad));
    return IDOK;
  };
  EXPECT_EQ(ShowSyncSigSetup(*targ_.Get(), setup_.Get(), "Mcu1.C0", nullptr, &changed, edit), S_OK);
  EXPECT_TRUE(changed);
  EXPECT_EQ(shownTitle, "Mcu1.C0 - Synchronisation Signaling Setup");
  EXPECT_EQ(shownFirst, "0x00000005");
  EXPECT_EQ(GetSyncSigMasks(setup_.Get(), masks, TRUE), S_OK);
  // The untouched first field survives the trip through its text form: 5 is shown as 0x00000005
  // and read back as 5.
  EXPECT_EQ(masks[0], 5u);
  EXPECT_EQ(masks[2], 0x40u);

  EXPECT_EQ(ShowSyncSigSetup(*targ_.Get(), setup_.Get(), "Mcu1.C0", nullptr, &changed,
                             [](CSyncSigSetupDlg&) -> INT_PTR { return IDCANCEL; }),
            S_FALSE);
  // An uninitialised target interface shows nothing.
  targ_->Cleanup();
  // The setup is still supported and edit would answer IDOK, so S_FALSE here can come only from
  // the component's state.
  EXPECT_EQ(ShowSyncSigSetup(*targ_.Get(), setup_.Get(), "Mcu1.C0", nullptr, &changed, edit), S_FALSE);
  EXPECT_EQ(IsSyncSigSetupAvailable(*targ_.Get(), setup_.Get()), S_FALSE);
}

TEST_F(SyncSigDialogTest, TheWindowKeepsABadFieldAndTakesTheMasksBackOnOk) {
  setup_->SetSupported(TRUE);
  setup_->put_PauseOnSigMask(0xA5);
  ULONG masks[kSyncSigMaskCount];
  setup_->GetMasks(masks, TRUE);
  std::string caption, pause, focusedAfterBadOk;
  bool openAfterBadOk = false;
  // The callback runs while ShowSyncSigSetup is waiting on its window, so it must be installed
  // before that call. It records what it sees in locals, which are checked after the window has
  // closed.
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    caption = r.Caption();
    pause = r.Item(208).Text();
    r.Shot("targintf-syncsig-setup");
    r.Item(204).SetText("0x10");
    r.Item(206).SetText("zzz");
    // This first OK meets the bad text in 206. The window must stay open with the focus on that
    // field, and no mask may be taken over yet.
    r.Item(IDOK).Click();
    openAfterBadOk = r.IsOpen();
    focusedAfterBadOk = r.Item(206).HasFocus() ? "206" : "";
    r.Item(206).SetText("7");
    r.Item(IDOK).Click();
  });
  BOOL changed = FALSE;
  EXPECT_EQ(ShowSyncSigSetup(*targ_.Get(), setup_.Get(), "Mcu1.C0", nullptr, &changed), S_OK);
  EXPECT_TRUE(changed);
  EXPECT_EQ(caption, "Mcu1.C0 - Synchronisation Signaling Setup");
  EXPECT_EQ(pause, "0x000000A5");
  EXPECT_TRUE(openAfterBadOk);
  EXPECT_EQ(focusedAfterBadOk, "206");
  EXPECT_EQ(GetSyncSigMasks(setup_.Get(), masks, TRUE), S_OK);
  EXPECT_EQ(masks[0], 0x10u);
  EXPECT_EQ(masks[2], 7u);
  // The pause field was not edited and keeps 0xA5, while fields 204 and 206 arrive at indexes 0
  // and 2.
  EXPECT_EQ(masks[4], 0xA5u);

  // Cancel copies nothing back.
  platform::ui::ScopedResponder cancel([](platform::ui::Responder& r) {
    r.Item(204).SetText("0x99");
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(ShowSyncSigSetup(*targ_.Get(), setup_.Get(), "Mcu1.C0", nullptr, &changed), S_FALSE);
  EXPECT_FALSE(changed);
  // The flag was cleared by the query after OK, so S_FALSE shows that the cancelled 0x99 never
  // reached the setup.
  EXPECT_EQ(GetSyncSigMasks(setup_.Get(), masks, FALSE), S_FALSE);
  EXPECT_EQ(masks[0], 0x10u);
}

}  // namespace
