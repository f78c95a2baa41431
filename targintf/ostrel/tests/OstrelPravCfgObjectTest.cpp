// The PRAV configuration object "KRV.OstrelV2PravCfg.4.5": registration and aggregation, the named
// parameters, the breakpoint slots and the register image, clone, trigger files (read back by
// Python's configparser) and the master the 16-bit target interface creates at Init.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "framework/base/comext/ZEBException.h"
#include "platform/com/Variant.h"
#include "targintf/ostrel/OstrelV2PravCfg.h"
#include "targintf/ostrel/tests/OstrelGuiBench.h"
#include "tests/support/OutsideTool.h"

namespace {

using ostrelgui::Bstr;
using ostrelgui::ComPtr;

// Each test gets one new configuration object, held through three of its interfaces, so a value
// set through dispatch_ shows up in the image read through family_ and in the slots behind cfg_.
// No board is loaded and no target interface is created here. The three pointers are destroyed
// before the base's members, so the object goes before registry_ and the temporary folders.
class OstrelPravCfgObjectTest : public ostrelgui::OstrelGuiBench {
 protected:
  // The base runs first because it registers the modules; creating the object by ProgID depends on
  // that.
  void SetUp() override {
    OstrelGuiBench::SetUp();
    ASSERT_EQ(platform::CreateInstanceByProgId(kOstrelV2PravCfgProgId, &dispatch_), S_OK);
    ASSERT_EQ(dispatch_->QueryInterface(IID_PPV_ARGS(&cfg_)), S_OK);
    ASSERT_EQ(dispatch_->QueryInterface(IID_PPV_ARGS(&family_)), S_OK);
  }
  // The caller owns the result: a string value such as that of "LowLim" needs VariantClear, an
  // integer does not. A failed read is recorded with the parameter's name and the test goes on.
  VARIANT Get(const char* name) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(dispatch_->GetValue(Bstr(name).Get(), &value), S_OK) << name;
    return value;
  }

  ComPtr<DIZEBPravCfg> dispatch_;
  ComPtr<IZEBPravCfg> cfg_;
  ComPtr<IOstrelV2PravCfg> family_;
};

// An outer object that keeps the aggregated configuration.
class COstrelPravOuter : public platform::ObjectRoot, public IServiceProvider {
 public:
  // A query for an interface the map doesn't name falls through to the inner object; this is how
  // the outer comes to answer for IZEBPravCfg.
  BEGIN_COM_MAP(COstrelPravOuter)
  COM_INTERFACE_ENTRY(IServiceProvider)
  COM_INTERFACE_ENTRY_AGGREGATE_BLIND(inner.Get())
  END_COM_MAP()
  HRESULT QueryService(REFGUID, REFIID, void**) override { return E_NOINTERFACE; }
  void FinalRelease() { inner.Reset(); }
  // Holds the inner object's own IUnknown, whose references are not passed on to the outer, so
  // keeping it here makes no reference cycle.
  ComPtr<IUnknown> inner;
};

TEST_F(OstrelPravCfgObjectTest, IsRegisteredAggregatableAndNamesItsParameters) {
  Win32Ext::CRegKey key;
  ASSERT_TRUE(key.Open(HKEY_CLASSES_ROOT, "KRV.OstrelV2PravCfg.4.5\\CLSID", 0, 1));
  std::string clsid;
  ASSERT_TRUE(key.QueryValue("", clsid));
  EXPECT_EQ(clsid, "{EE3187B0-2DA5-48DD-9B8F-D9A409D0376E}");

  ComPtr<COstrelPravOuter> outer;
  ASSERT_EQ(platform::CreateInstance(&outer), S_OK);
  // COM allows only IID_IUnknown to be requested when an outer object is given.
  ASSERT_EQ(CoCreateInstance(CLSID_OstrelV2PravCfg, outer->GetUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer->inner)),
            S_OK);
  ComPtr<IZEBPravCfg> aggregated;
  ASSERT_EQ(outer->GetUnknown()->QueryInterface(IID_PPV_ARGS(&aggregated)), S_OK);
  // The inner object must hand queries on its interfaces to the outer, so IServiceProvider is
  // reachable from the aggregated interface.
  ComPtr<IServiceProvider> back;
  EXPECT_EQ(aggregated->QueryInterface(IID_PPV_ARGS(&back)), S_OK);
  // Interfaces of an aggregated object count their references on the outer, so they are released
  // before the inner IUnknown that keeps the object alive.
  back.Reset();
  aggregated.Reset();
  outer->inner.Reset();

  LONG count = 0;
  EXPECT_EQ(dispatch_->GetValueCount(&count), S_OK);
  EXPECT_EQ(count, 25);
  Bstr name;
  // With 25 names the indices run from 0 to 24, so 24 gives the last name and 25 is the first one
  // refused.
  EXPECT_EQ(dispatch_->GetValueName(24, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "CmAddr");
  Bstr none;
  EXPECT_EQ(dispatch_->GetValueName(25, &none), E_INVALIDARG);

  EXPECT_EQ(dispatch_->SetValue(Bstr("TrigUse").Get(), platform::Variant(int32_t{1})), S_OK);
  EXPECT_EQ(Get("TrigUse").lVal, 1);
  // Unlike "TrigUse", which comes back as an integer, this parameter is returned as text: the
  // integer 0x100 reads back as the string "0x100".
  EXPECT_EQ(dispatch_->SetValue(Bstr("LowLim").Get(), platform::Variant(int32_t{0x100})), S_OK);
  VARIANT low = Get("LowLim");
  ASSERT_EQ(low.vt, VT_BSTR);
  EXPECT_EQ(platform::BstrToUtf8(low.bstrVal), "0x100");
  VariantClear(&low);
  EXPECT_EQ(dispatch_->SetValue(Bstr("NoSuchValue").Get(), platform::Variant(int32_t{1})), E_INVALIDARG);
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(dispatch_->GetValue(Bstr("NoSuchValue").Get(), &out), E_INVALIDARG);
}

TEST_F(OstrelPravCfgObjectTest, SlotsImagePairAndCloneBehaveAsTheTargetInterfaceNeedsThem) {
  ULONG slot = 0;
  EXPECT_EQ(cfg_->SetDataBreakpoint(0x1000, 0x1000, 0, &slot), S_OK);
  EXPECT_EQ(slot, 4u);
  // The slot output is optional for a code breakpoint, whereas the trigger call below refuses a
  // null one with E_POINTER.
  EXPECT_EQ(cfg_->SetCodeBreakpoint(0xC00100, nullptr), S_OK);
  EXPECT_EQ(cfg_->SetTtfTrigger(0xF000, 0xFFFFFFFF, nullptr), E_POINTER);

  WORD image[kPravImageWords];
  // The filler makes writes visible: 0xFFFF in the last word shows that the call filled the image
  // to its end.
  std::fill(std::begin(image), std::end(image), 0x1234);
  EXPECT_EQ(family_->GetRegisterSet(image), S_OK);
  EXPECT_EQ(image[kPravImageWords - 1], 0xFFFF);

  ULONG first = 1, second = 2;
  // Until a pair has been set the call returns S_FALSE and leaves the caller's 1 in place. S_FALSE
  // passes SUCCEEDED, so callers must compare with S_OK.
  EXPECT_EQ(family_->GetRegisterPair(&first, &second), S_FALSE);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(family_->GetRegisterPair(nullptr, &second), E_POINTER);
  EXPECT_EQ(family_->SetRegisterPair(0x11, 0x22), S_OK);
  EXPECT_EQ(family_->GetRegisterPair(&first, &second), S_OK);
  EXPECT_EQ(first, 0x11u);
  EXPECT_EQ(second, 0x22u);

  // A symbol nothing resolves leaves the image untouched.
  EXPECT_EQ(dispatch_->SetValue(Bstr("HighLim").Get(), platform::Variant("no_such_symbol")), S_OK);
  EXPECT_EQ(dispatch_->SetValue(Bstr("RTrigSource").Get(), platform::Variant(int32_t{1})), S_OK);
  EXPECT_EQ(dispatch_->SetValue(Bstr("TrigUse").Get(), platform::Variant(int32_t{1})), S_OK);
  // The earlier successful call overwrote the image, so the filler is put back before checking
  // that a failed resolve writes nothing.
  std::fill(std::begin(image), std::end(image), 0x1234);
  EXPECT_EQ(family_->GetRegisterSet(image), S_FALSE);
  EXPECT_EQ(image[0], 0x1234);

  ComPtr<IDispatch> copy;
  ASSERT_EQ(dispatch_->Clone(&copy), S_OK);
  ComPtr<DIZEBPravCfg> clone;
  ASSERT_EQ(copy->QueryInterface(IID_PPV_ARGS(&clone)), S_OK);
  VARIANT text;
  VariantInit(&text);
  // The clone carries the unresolved symbol as its text, not as a number.
  ASSERT_EQ(clone->GetValue(Bstr("HighLim").Get(), &text), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text.bstrVal), "no_such_symbol");
  VariantClear(&text);
  // Starts as true so that the false checked below can only come from the call.
  VARIANT_BOOL reserved = VARIANT_TRUE;
  EXPECT_EQ(clone->DispatchQuery14(&reserved), S_FALSE);
  EXPECT_EQ(reserved, VARIANT_FALSE);
  // The clone has the code breakpoint's slot: the same address again takes no further slot.
  ComPtr<IZEBPravCfg> cloneCfg;
  ASSERT_EQ(clone->QueryInterface(IID_PPV_ARGS(&cloneCfg)), S_OK);
  auto& ownSlots = static_cast<CoOstrelV2PravCfg*>(cloneCfg.Get())->Config().m_cfg.Slots;
  // A reference, not a copy: the loop after DispSetDefaults sees the slots as the object has them
  // then.
  auto& slots = static_cast<CoOstrelV2PravCfg*>(cfg_.Get())->Config().m_cfg.Slots;
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(ownSlots[k].Use, slots[k].Use);
    EXPECT_EQ(ownSlots[k].Addr1, slots[k].Addr1);
  }
  // The dispatch defaults free the slots.
  EXPECT_EQ(dispatch_->DispSetDefaults(), S_OK);
  for (const auto& entry : slots) EXPECT_EQ(entry.Use, 0);
}

TEST_F(OstrelPravCfgObjectTest, TriggerFilesRoundTripAndConfigparserReadsThem) {
  // A variant that is no string and a path without a file both give S_FALSE rather than an error
  // code.
  EXPECT_EQ(dispatch_->LoadFromFile(platform::Variant(int32_t{5})), S_FALSE);
  EXPECT_EQ(dispatch_->LoadFromFile(platform::Variant(install_ / "missing.trg")), S_FALSE);
  EXPECT_EQ(dispatch_->SetValue(Bstr("TrigUse").Get(), platform::Variant(int32_t{1})), S_OK);
  EXPECT_EQ(dispatch_->SetValue(Bstr("Value1").Get(), platform::Variant("main")), S_OK);
  const std::string path = install_ / "setup.trg";
  ASSERT_EQ(dispatch_->SaveToFile(platform::Variant(path)), S_OK);

  // Setting optionxform to str keeps the case of the keys, which configparser would otherwise
  // lower; strict=False accepts repeated sections and keys.
  const std::string script = install_.Write("read.py",
                                            "import configparser, sys\n"
                                            "c = configparser.ConfigParser(strict=False)\n"
                                            "c.optionxform = str\n"
                                            "c.read(sys.argv[1])\n"
                                            "print(c['TriggerCfg']['TrigUse'], 'main' in c['TriggerCfg'].values())\n");
  std::string output;
  // Python's error output is merged in, so a parse failure appears in the text compared below.
  if (FILE* pipe = popen(("/usr/bin/python3 " + script + " " + path + " 2>&1").c_str(), "r")) {
    char line[256];
    while (fgets(line, sizeof line, pipe)) output += line;
    pclose(pipe);
  }
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  EXPECT_EQ(output, "1 True\n");

  // A new object has none of the values set above, so "TrigUse" can be 1 only through the file.
  ComPtr<DIZEBPravCfg> fresh;
  ASSERT_EQ(platform::CreateInstanceByProgId(kOstrelV2PravCfgProgId, &fresh), S_OK);
  ASSERT_EQ(fresh->LoadFromFile(platform::Variant(path)), S_OK);
  VARIANT use;
  VariantInit(&use);
  ASSERT_EQ(fresh->GetValue(Bstr("TrigUse").Get(), &use), S_OK);
  EXPECT_EQ(use.lVal, 1);
}

// ---------------------------------------------------------------- the target interface's master

using OstrelPravMasterTest = ostrelgui::OstrelGuiBench;

TEST_F(OstrelPravMasterTest, InitCreatesTheMasterAndCleanupReleasesIt) {
  ASSERT_EQ(platform::CreateInstanceByProgId(kOstrelV2TargIntfProgId, &object_), S_OK);
  ComPtr<ITargIntfGetPravCfg> access;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&access)), S_OK);
  ComPtr<IUnknown> prav;
  // Before Init there is no master to hand out.
  EXPECT_EQ(access->GetPravCfg(&prav), E_FAIL);
  // Both pointers hold the uninitialised object, so both are dropped before CreateAndInit puts a
  // new one into object_.
  object_ = nullptr;
  access = nullptr;

  // An ASSERT inside the helper leaves only the helper; this wrapper makes the test stop too.
  ASSERT_NO_FATAL_FAILURE(CreateAndInit("pemrel"));
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&access)), S_OK);
  ASSERT_EQ(access->GetPravCfg(&prav), S_OK);
  ComPtr<IZEBLogSource> source;
  ASSERT_EQ(prav->QueryInterface(IID_PPV_ARGS(&source)), S_OK);
  Bstr name;
  EXPECT_EQ(source->GetSourceName(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "PRAV");
  // The master holds the target: the configuration applies through it.
  ComPtr<DIZEBPravCfg> dispatch;
  ASSERT_EQ(prav->QueryInterface(IID_PPV_ARGS(&dispatch)), S_OK);
  auto* master = static_cast<CoOstrelV2PravCfg*>(dispatch.Get());
  EXPECT_EQ(master->Config().m_cfg.TrigUse, 0);
  ComPtr<ITargIntfGetSuspendCfg> suspend;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&suspend)), S_OK);
  ComPtr<IUnknown> none;
  EXPECT_EQ(suspend->GetSuspendCfg(&none), E_FAIL);

  // The local pointers keep the master alive past this point, which lets Apply be tried on it
  // without a target. TearDown calls Cleanup on the component a second time.
  ASSERT_EQ(component_->Cleanup(), S_OK);
  EXPECT_EQ(access->GetPravCfg(&none), E_FAIL);
  VARIANT_BOOL applied = VARIANT_TRUE;
  EXPECT_EQ(dispatch->Apply(&applied), E_FAIL);  // the target was given back
  EXPECT_EQ(applied, VARIANT_FALSE);
}

}  // namespace
