// The trigger configuration of core 1.6: its register images, the TTF placement on the first
// free unit, its 88 value names, the "Prav16" storage (second-generation files included), the
// event source through the core's memory and the image through slot 16.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/com/Bstr.h"
#include "targintf/zircel/PravCfg16.h"
#include "targintf/zircel2/tests/PravFakes.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// `setup` changes a model whose download set is already made, and `words` lists the non-zero words
// expected in the image. A word missing from the map must be 0, so a bit that lands in the wrong
// word fails the case too.
struct Prav16ImageCase {
  const char* name;
  std::function<void(CPravEx16&)> setup;
  std::map<int, DWORD> words;
};

TEST(PravModel16, RegisterImages) {
  const Prav16ImageCase cases[] = {
      {"defaults", [](CPravEx16&) {}, {{16, 0x3A}, {17, 0x30}, {18, 0x30}, {23, 0x700}}},
      {"service request 0",
       [](CPravEx16& m) {
         // The two ones become bits 12 and 10 and the 5 stays in the low bits: 0x1000 + 0x400 + 5
         // = 0x1405.
         m.PutServiceRequest(0, ServiceRequest{1, 5, 1, 0});
       },
       {{16, 0x3A}, {17, 0x30}, {18, 0x30}, {19, 0x1405}, {23, 0x1700}}},
      {"priority kept to its field",
       [](CPravEx16& m) {
         // 0x1FF is one bit too wide for the 8-bit field, so 0xFF stays and nothing spills into
         // bit 8. Word 23 gains 0x1000 here as well, although the other fields are 0.
         m.PutServiceRequest(0, ServiceRequest{0, 0x1FF, 0, 0});
       },
       {{16, 0x3A}, {17, 0x30}, {18, 0x30}, {19, 0xFF}, {23, 0x1700}}},
      {"code breakpoint",
       [](CPravEx16& m) { m.AllocateCodeTrigger(0xA0000011); },
       {{0, 0x103A}, {8, 0xA0000010}, {16, 0x3A}, {17, 0x30}, {18, 0x30}, {23, 0x701}}},
      {"no lines",
       [](CPravEx16& m) {
         EventAction action;
         TriggerAddress address;
         address.Line = 3;
         m.SetTriggerUnit(0, action, address);
         m.PutExternalEvent(action, 4);
         m.PrepareDownload();
       },
       {{16, 0x3A}, {17, 0x20}, {18, 0x30}, {23, 0x700}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPravEx16 model;
    model.PrepareDownload();
    c.setup(model);
    ASSERT_TRUE(model.BuildRegisterImage());
    for (int word = 0; word < Prav::kImageWords; ++word) {
      const auto expected = c.words.find(word);
      EXPECT_EQ(model.Image().Words[word], expected == c.words.end() ? 0u : expected->second) << "word " << word;
    }
  }
  // Only index 0 exists.
  CPravEx16 model;
  ServiceRequest request;
  EXPECT_FALSE(model.PutServiceRequest(1, request));
  // The setter has no way to refuse an index, so the check is that the reservation is dropped:
  // getter and mask both stay 0.
  model.SetServiceRequestReserved(2, 1);
  EXPECT_EQ(model.GetServiceRequestReserved(2), 0u);
  EXPECT_EQ(model.GetReservedMask(), 0u);
}

// Drives one configuration object through three of its interfaces. SetUp leaves it unbound; a test
// that needs the core double's expressions or memory calls Init itself.
class PravCfg16Test : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    ASSERT_EQ(CreateZircel16PravCfg(nullptr, platform::IidOf<DIZEBPravCfg>(), reinterpret_cast<void**>(&disp_)), S_OK);
    ASSERT_EQ(disp_->QueryInterface(IID_PPV_ARGS(&cfg_)), S_OK);
    ASSERT_EQ(disp_->QueryInterface(IID_PPV_ARGS(&family_)), S_OK);
    ASSERT_EQ(platform::CreateInstance(&core_), S_OK);
  }
  void TearDown() override {
    // Runs after tests that never called Init too, so the configuration has to accept that. It
    // must come before the members are destroyed, because core_ is declared later and goes before
    // the configuration's pointers.
    family_->ReleaseTarget();
    HandlerFixture::TearDown();
  }
  static VARIANT Flag(bool on) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    return value;
  }
  static VARIANT Number(LONG number) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return value;
  }
  // The VARIANT owns its string, since Detach hands the BSTR over; the caller frees it with
  // VariantClear.
  static VARIANT Path(const std::string& path) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = Bstr(path).Detach();
    return value;
  }
  // Builds the image, then copies it out through CfgOp16, which takes the destination as an
  // integer. The buffer is one word longer than the image, and that word must keep 0xEEEEEEEE, so
  // a copy past the end is caught.
  std::vector<DWORD> Image() {
    std::vector<DWORD> image(Prav::kImageWords + 1, 0xEEEEEEEE);
    ULONG built = 0;
    EXPECT_EQ(family_->IsTriggerImagePending(&built), S_OK);
    EXPECT_EQ(family_->CfgOp16(reinterpret_cast<ULONG_PTR>(image.data())), S_OK);
    EXPECT_EQ(image.back(), 0xEEEEEEEEu);
    image.pop_back();
    return image;
  }
  CPravEx16& Model() { return static_cast<CoZircel16PravCfg*>(cfg_.Get())->Model16(); }

  ComPtr<DIZEBPravCfg> disp_;
  ComPtr<IZEBPravCfg> cfg_;
  ComPtr<IZircelPravCfg> family_;
  ComPtr<pravfakes::CoPravCore> core_;
  TempDir files_;
};

TEST_F(PravCfg16Test, MembersThatDiffer) {
  ULONG word = 7;
  BSTR text = nullptr;
  LONG count = 0;
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(family_->GetCfgFlag24(&word), S_FALSE);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(family_->GetTriggerImage2(&word), E_NOTIMPL);
  EXPECT_EQ(family_->SetCoreName(Bstr("Core0").Get()), S_FALSE);
  EXPECT_EQ(static_cast<CoZircel16PravCfg*>(cfg_.Get())->GetCfgName(), "");
  EXPECT_EQ(family_->CfgOp16(0), E_INVALIDARG);
  EXPECT_EQ(family_->GetCfgState(nullptr), E_POINTER);
  EXPECT_EQ(family_->GetCfgState(&word), S_OK);
  EXPECT_EQ(word, 0xFFFFFFFFu);  // no memory service yet

  EXPECT_EQ(disp_->GetValueCount(&count), S_OK);
  EXPECT_EQ(count, 88);
  // Each unit has nine names, so unit n starts at 9n and TR7EVT.Range is 7 * 9 + 8 = 71. The
  // indexes picked lie at the edges of groups, where one name too many or too few would show.
  const std::pair<LONG, const char*> names[] = {{0, "TR0EVT.Susp"},    {8, "TR0EVT.Range"}, {9, "TR1EVT.Susp"},
                                                {71, "TR7EVT.Range"},  {72, "EXEVT.Susp"},  {80, "CREVT.Susp"},
                                                {87, "SBSRC.Reserved"}};
  for (const auto& [index, name] : names) {
    ASSERT_EQ(disp_->GetValueName(index, &text), S_OK);
    EXPECT_EQ(platform::BstrToUtf8(text), name);
    SysFreeString(text);
  }
  EXPECT_EQ(disp_->GetValueName(88, &text), E_INVALIDARG);
  EXPECT_EQ(disp_->GetValue(Bstr("TR0EVT.Bod").Get(), &value), E_INVALIDARG);
  EXPECT_EQ(disp_->GetValue(Bstr("EXEVT.Line").Get(), &value), E_INVALIDARG);

  // The lookup ignores case. The reservation is bit 11, 0x800, and SetDefaults leaves it standing.
  EXPECT_EQ(disp_->SetValue(Bstr("sbsrc.reserved").Get(), Flag(true)), S_OK);
  EXPECT_EQ(family_->GetReservedTriggerMask(&word), S_OK);
  EXPECT_EQ(word, 0x800u);
  EXPECT_EQ(cfg_->SetDefaults(), S_OK);
  EXPECT_EQ(family_->GetReservedTriggerMask(&word), S_OK);
  EXPECT_EQ(word, 0x800u);
  // A reserved service request still goes into the image.
  EXPECT_EQ(disp_->SetValue(Bstr("SBSRC.Enable").Get(), Flag(true)), S_OK);
  EXPECT_EQ(Image()[19], 0x1000u);
}

TEST_F(PravCfg16Test, TtfOnTheFirstFreeUnit) {
  ASSERT_EQ(family_->Init(Bstr("").Get(), core_->GetUnknown(), nullptr, nullptr), S_OK);
  core_->exprs["0x0"] = 0;
  // Gives unit 6 a user setting, which PrepareTriggerSetup carries into the download set, where
  // the placements below must leave it alone.
  disp_->SetValue(Bstr("TR6EVT.Write").Get(), Flag(true));
  ULONG prepared = 0;
  ULONG handle = 0;
  family_->PrepareTriggerSetup(&prepared);
  EXPECT_EQ(cfg_->SetTtfTrigger(0x5000, 0, &handle), S_OK);
  // The TTF handle for unit 0 is 1, which leaves 0 to mean that nothing was placed.
  // SetDataBreakpoint answers the plain unit number instead: 1 for unit 1, 2 for unit 2.
  EXPECT_EQ(handle, 1u);
  std::vector<DWORD> image = Image();
  EXPECT_EQ(image[0], 0x08000004u);  // write access, Bod 0, action 4
  EXPECT_EQ(image[8], 0x5000u);
  EXPECT_EQ(image[6], 0x08000030u);  // the user's unit 6, Bod 1 from the defaults
  ULONG unit = 0;
  EXPECT_EQ(cfg_->SetDataBreakpoint(0x6000, 0x6000, 22, &unit), S_OK);
  EXPECT_EQ(unit, 1u);
  EXPECT_EQ(Model().DownloadAction(1).Bod, 1u);
  // An end address of all ones is a breakpoint without a range: one unit, one address.
  EXPECT_EQ(cfg_->SetDataBreakpoint(0x7000, 0xFFFFFFFF, 22, &unit), S_OK);
  EXPECT_EQ(unit, 2u);
  image = Image();
  EXPECT_EQ(image[2] & 0x2000u, 0u);  // no range bit
  EXPECT_EQ(image[10], 0x7000u);
  EXPECT_EQ(image[11], 0u);  // unit 3 stays free
  // Bits 0 to 7 reserve all eight units. The download set is made again so that the reservation,
  // not the earlier placements, is what leaves no room.
  family_->SetReserveMode(0xFF);
  family_->PrepareTriggerSetup(&prepared);
  EXPECT_EQ(cfg_->SetTtfTrigger(0x5000, 0, &handle), S_FALSE);
  EXPECT_EQ(handle, 0u);
}

TEST_F(PravCfg16Test, EventSourceThroughTheCoresMemory) {
  ASSERT_EQ(family_->SetRegsBaseAddr(0xF0000000), S_OK);
  ASSERT_EQ(family_->Init(Bstr("").Get(), core_->GetUnknown(), nullptr, nullptr), S_OK);
  // The register is read at the base plus 0xFD00. The source is taken from bit 8 upwards, giving
  // 0x17, and the ones in the upper half must be masked off.
  core_->memory[0xF000FD00] = 0xFFFF1700;
  ULONG source = 0;
  EXPECT_EQ(family_->GetCfgState(&source), S_OK);
  EXPECT_EQ(source, 0x17u);
  core_->readFails = true;
  // A failed read does not show in the HRESULT; a caller has to look for the all-ones value.
  EXPECT_EQ(family_->GetCfgState(&source), S_OK);
  EXPECT_EQ(source, 0xFFFFFFFFu);
}

TEST_F(PravCfg16Test, Prav16StorageAndSecondGenerationFiles) {
  // A second-generation file: its Bod and Line entries are not taken.
  ComPtr<DIZEBPravCfg> second;
  ASSERT_EQ(CreateZircel2PravCfg(nullptr, platform::IidOf<DIZEBPravCfg>(), reinterpret_cast<void**>(&second)), S_OK);
  // The file's Bod entries are 0 and its Line is 5, while this core's setup has 1 and 0, so an
  // entry taken over would show. Action 3 proves that the file was read at all.
  second->SetValue(Bstr("TR0EVT.Bod").Get(), Flag(false));
  second->SetValue(Bstr("TR0EVT.Action").Get(), Number(3));
  second->SetValue(Bstr("TR2EVT.Line").Get(), Number(5));
  second->SetValue(Bstr("CREVT.Bod").Get(), Flag(false));
  const std::string evt = files_.Path() + "/second.evt";
  VARIANT path = Path(evt);
  ASSERT_EQ(second->SaveToFile(path), S_OK);
  ASSERT_EQ(disp_->LoadFromFile(path), S_OK);
  VariantClear(&path);
  EventAction action;
  TriggerAddress address;
  Model().GetTriggerUnit(0, action, address);
  EXPECT_EQ(action.Action, 3u);
  EXPECT_EQ(action.Bod, 1u);
  Model().GetTriggerUnit(2, action, address);
  EXPECT_EQ(address.Line, 0u);
  Model().GetCoreRegisterEvent(action);
  EXPECT_EQ(action.Bod, 1u);

  // The component storage uses "Prav16" too, without Bod entries.
  ComPtr<DIZEBStorage> setup = OpenFile(ZEBStorageXml, files_.Path() + "/setup.xml", 1, 0);
  // The new storage has no "Prav16" node, so Load answers S_FALSE and leaves the setup as it was:
  // the Save below still writes the Action 3 that came from the second-generation file.
  EXPECT_EQ(cfg_->Load(setup.Get()), S_FALSE);
  ASSERT_EQ(cfg_->Save(setup.Get()), S_OK);
  ComPtr<DIZEBStorage> key = Key(setup.Get(), "Prav16", 0);
  ASSERT_TRUE(key);
  LONG exists = 1;
  key->ExistEntry(Bstr("TR0EVT.Bod").Get(), &exists);
  EXPECT_EQ(exists, 0);
  key->ExistEntry(Bstr("TR0EVT.Action").Get(), &exists);
  EXPECT_EQ(exists, 1);
  ComPtr<IZEBPravCfg> other;
  ASSERT_EQ(CreateZircel16PravCfg(nullptr, platform::IidOf<IZEBPravCfg>(), reinterpret_cast<void**>(&other)), S_OK);
  ASSERT_EQ(other->Load(setup.Get()), S_OK);
  static_cast<CoZircel16PravCfg*>(other.Get())->Model16().GetTriggerUnit(0, action, address);
  EXPECT_EQ(action.Action, 3u);
}

}  // namespace
