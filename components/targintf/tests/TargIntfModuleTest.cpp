// krvtarg as a family uses it: the test family's module and krvtarg registered in a private
// registry, the family created by ProgID aggregating "KRV.TargIntf.4.5".
#include <gtest/gtest.h>

#include "components/targintf/tests/TestFamily.h"
#include "framework/base/profile/RegKey.h"
#include "interfaces/ZEBExpressionTrace.h"
#include "interfaces/ZEBSyncSig.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "interfaces/ZEBTimeMeasurement.h"
#include "interfaces/ZEBUserStream.h"
#include "tests/support/ComponentRegistry.h"

namespace {

using platform::ComPtr;

// The fixture holds a ComponentRegistry of its own for each test, so nothing registered by one
// test reaches the next. SetUp registers krvtarg.so first and the test family's module second; the
// tests then create objects by ProgID and so go through the same class lookup a client uses. A
// failed registration ends SetUp with a fatal assertion that prints the registry's error, and the
// test body does not run. targ_ keeps krvtarg's handle for the unload question.
class TargIntfModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    targ_ = registry_.Register(KRV_BIN_DIR "/krvtarg.so");
    ASSERT_NE(targ_, nullptr) << registry_.error;
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestfamily.so"), nullptr) << registry_.error;
  }
  ComponentRegistry registry_;
  HMODULE targ_ = nullptr;
};

// Every interface of the generic object's map, in map order.
const GUID* const kMap[] = {
    &IID_IZEBComponent,          &IID_IZEBTargIntf,
    &IID_IZEBOstrelxTargIntf,    &IID_IZEBZrCoreTargIntf,
    &IID_IZEBZrPVXTargIntf,      &IID_IZEBGTMTargIntf,
    &IID_IZEBArm7TargIntf,       &IID_IZEBPpcTargIntf,
    &IID_IZEBEtpuTargIntf,       &IID_IZEBSuperHTargIntf,
    &IID_IZEBHandleMemoryFilter, &IID_IZEBHandleMemoryFilterExt,
    &IID_IZEBHandleMonExt2,      &IID_IZEBUserStream,
    &IID_IZEBUserStream2,        &IID_IZEBTargetFileSystem,
    &IID_IZEBProgExecTime,       &IID_IZEBOstrelV2RegAcc,
    &IID_IZEBTargIntfCommDev,    &IID_IZEBTargIntfSetupDlg,
    &IID_IZEBCommDevClient,      &IID_IZEBCompSetup,
    &IID_IRegister2,             &IID_IBaseCompInit,
    &IID_ITargIntfBase,          &IID_IProgExecTime,
    &IID_IOstrelxTargIntfBase,   &IID_IZircelTargIntfBase,
    &IID_IPVXTargIntfBase,       &IID_IGTMTargIntfBase,
    &IID_IArmTargIntfBase,       &IID_IPpcTargIntfBase,
    &IID_IEtpuTargIntfBase,      &IID_ISuperHTargIntfBase,
    &IID_ITargIntfContext,       &IID_ITargIntfBrpTable,
    &IID_ITargIntfAsyncHelper,   &IID_ITargIntfUserStream,
    &IID_ITargIntfDbgSrvProps,   &IID_ITargIntfSyncSigSetup,
    &IID_ITargIntfZanSetup,      &IID_IServiceProvider,
    &IID_IConnectionPointContainer, &IID_IZEBExpressionTrace,
    &IID_IZEBTargIntfPreSelCommDev, &IID_IZEBTargIntfConnFailedReport,
    &IID_IZEBSyncSigSetupDlg,    &IID_IZEBTargIntfResConnProb,
    &IID__IZEBLogSinkEvents,     &IID_IZEBManagedTargIntf,
    &IID_IZEBTargIntfSyncGroupHandling, &IID_IDispatch,
    &IID_DIZEBTargIntf};

// Walks kMap through the family object and checks COM's identity rule for aggregation: an
// interface of the inner object, asked for IUnknown, has to lead back to the outer object. An
// entry that answered with the inner object's own IUnknown would fail the pointer comparison.
TEST_F(TargIntfModuleTest, AggregatedUnderTheFamilyEveryEntryHasTheFamilysIdentity) {
  ComPtr<IUnknown> family;
  ASSERT_EQ(platform::CreateInstanceByProgId(kTestFamilyProgId, &family), S_OK);
  // An interface of no map is refused: the entries below are answered because they are mapped.
  {
    constexpr GUID kForeign = platform::MakeGuid("0F3C2B1A-5D4E-4F60-8A7B-9C0D1E2F3A4B");
    ComPtr<IUnknown> none;
    EXPECT_EQ(family->QueryInterface(kForeign, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
  }
  ComPtr<IUnknown> identity;
  ASSERT_EQ(family->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // An interface added to the object's map has to be added to kMap as well, or this loop passes
  // without having looked at it.
  for (const GUID* iid : kMap) {
    ComPtr<IUnknown> entry;
    ASSERT_EQ(family->QueryInterface(*iid, reinterpret_cast<void**>(&entry)), S_OK) << platform::GuidToString(*iid);
    ComPtr<IUnknown> back;
    // Interface pointers of one object may differ, so entry itself says nothing about identity;
    // only the pointers returned for IID_IUnknown can be compared.
    ASSERT_EQ(entry->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back.Get(), identity.Get()) << platform::GuidToString(*iid);
  }
  // The inner object lives as long as the family does.
  EXPECT_EQ(ComponentRegistry::CanUnload(targ_), S_FALSE);
  // Both remaining references have to go before the second question. The pointers taken inside the
  // loop were released at the end of each round, but identity holds the family just as family
  // does.
  identity = nullptr;
  family = nullptr;
  EXPECT_EQ(ComponentRegistry::CanUnload(targ_), S_OK);
}

// Version 28 is the one that matches, and its neighbours on both sides are refused. The refusal is
// S_FALSE, which SUCCEEDED() accepts, so a caller has to compare with S_OK. The second half shows
// that the name starts as "krvtarg" and that SetName on one interface is seen through GetName on
// another.
TEST_F(TargIntfModuleTest, VersionHandshakeAndName) {
  ComPtr<IBaseCompInit> init;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.TargIntf.4.5", &init), S_OK);
  EXPECT_EQ(init->CheckVersion(28), S_OK);
  EXPECT_EQ(init->CheckVersion(27), S_FALSE);
  EXPECT_EQ(init->CheckVersion(29), S_FALSE);
  ComPtr<IZEBComponent> component;
  ASSERT_EQ(init->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
  platform::Bstr name;
  ASSERT_EQ(component->GetName(nullptr, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "krvtarg");
  ASSERT_EQ(init->SetName("zirctarg"), S_OK);
  ASSERT_EQ(component->GetName(nullptr, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "zirctarg");

  // The family object set its own name.
  ComPtr<IZEBComponent> family;
  // This is a new object with its own inner instance, so the "zirctarg" set above cannot show up
  // here.
  ASSERT_EQ(platform::CreateInstanceByProgId(kTestFamilyProgId, &family), S_OK);
  ASSERT_EQ(family->GetName(nullptr, &name), S_OK);
  EXPECT_EQ(name.Utf8(), kTestFamilyName);
}

TEST_F(TargIntfModuleTest, RegistrationWritesTheClassKeys) {
  // COM finds a class in two steps, and both are read back: the ProgID's CLSID key gives the class
  // identifier, and InprocServer32 below that identifier describes the server.
  Win32Ext::CRegKey progId(HKEY_CLASSES_ROOT, "KRV.TargIntf.4.5\\CLSID", 0, 1);
  std::string clsid;
  ASSERT_TRUE(progId.QueryValue(nullptr, clsid));
  // The hexadecimal digits of a GUID may be written in either case, so the comparison ignores it.
  EXPECT_TRUE(strcasecmp(clsid.c_str(), "{b5b2f2a7-009a-4881-a07c-475de308f147}") == 0) << clsid;
  Win32Ext::CRegKey server(HKEY_CLASSES_ROOT, "CLSID\\{B5B2F2A7-009A-4881-A07C-475DE308F147}\\InprocServer32", 0, 1);
  std::string threading;
  ASSERT_TRUE(server.QueryValue("ThreadingModel", threading));
  EXPECT_EQ(threading, "Both");
}

}  // namespace
