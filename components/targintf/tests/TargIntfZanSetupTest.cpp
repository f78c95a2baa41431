// The target interface's device access setup (ITargIntfZanSetup) and its workspace questions
// (ITargIntfDbgSrvProps), through the aggregating family.
#include "components/targintf/tests/TargIntfTestSupport.h"

namespace targintftest {
namespace {

using ZanSetupTest = TargIntfTest;

TEST_F(ZanSetupTest, TheSettingsStartEmptyAndKeepWhatIsSet) {
  ComPtr<ITargIntfZanSetup> zan;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&zan)), S_OK);
  Bstr text;
  // Starts at 7, a value neither getter is expected to give, so the -1 and the 0 checked below
  // must have been written by the calls.
  LONG number = 7;
  ASSERT_EQ(zan->GetZanApiPath(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "");
  // The yes/no questions answer through the HRESULT, S_OK for yes and S_FALSE for no. Both are
  // success codes, so callers have to compare the value and not use SUCCEEDED.
  EXPECT_EQ(zan->IsTryStartServer(), S_FALSE);
  EXPECT_EQ(zan->IsStopServerOnExit(), S_FALSE);
  ASSERT_EQ(zan->GetServerSelection(&number), S_OK);
  EXPECT_EQ(number, -1);
  ASSERT_EQ(zan->GetPortType(&number), S_OK);
  EXPECT_EQ(number, 0);

  EXPECT_EQ(zan->SetHostName(Bstr("probehost").Get()), S_OK);
  EXPECT_EQ(zan->SetPortType(3), S_OK);
  EXPECT_EQ(zan->SetTryStartServer(TRUE), S_OK);
  EXPECT_EQ(zan->IsTryStartServer(), S_OK);
  // The copy is taken from the inner object itself, which shows that settings made through the
  // family's interface arrive there. It is a snapshot, so the check after the dialog takes a fresh
  // one.
  const CZanSetupData copy = object_->Copy();
  EXPECT_EQ(copy.GetHostName(), "probehost");
  EXPECT_EQ(copy.GetPortType(), 3);
  // Without the dialog's window the dialog counts as cancelled and nothing changes.
  EXPECT_EQ(zan->ShowZanSetupDialog(nullptr, nullptr, 0), S_FALSE);
  EXPECT_EQ(object_->Copy().GetHostName(), "probehost");
}

TEST_F(ZanSetupTest, AWorkspaceIsNewUntilItWasStored) {
  ComPtr<ITargIntfDbgSrvProps> props;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&props)), S_OK);
  EXPECT_EQ(props->IsNewWorkspace(), S_FALSE);  // no workspace
  CZEBStorageWrapper workspace;
  ASSERT_TRUE(cfgRoot_.OpenKey("Workspace", TRUE, workspace));
  VARIANT setup1{}, setup2{};
  // The workspace node travels in setup2, while setup1 stays VT_EMPTY.
  setup2.vt = VT_UNKNOWN;
  setup2.punkVal = workspace.GetUnknown();
  ASSERT_EQ(component_->Init(setup1, setup2, nullptr), S_OK);
  EXPECT_EQ(props->IsNewWorkspace(), S_OK);
  // Storing is what turns the answer from S_OK to S_FALSE. S_FALSE therefore covers two cases: no
  // workspace at all, and one that was already stored.
  ASSERT_EQ(component_->StoreSettings(), S_OK);
  EXPECT_EQ(props->IsNewWorkspace(), S_FALSE);
  EXPECT_EQ(props->PrepareSave(3), S_OK);
}

}  // namespace
}  // namespace targintftest
