// The controller information client over arrays the fake host builds record by record.
#include <gtest/gtest.h>

#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/targdata/ControllerInfo.h"
#include "tests/support/FakeDebuggerHost.h"

using platform::ComPtr;
using Register = fakes::CFakeControllerInfo::Register;

namespace {

// Gives each test a fresh fake host with two registers of opposite shape: PSW has no pairs and no
// fields, CTRL has two pairs and three fields. Tests change the fake through host_ and then read
// it back through a CControllerInfo, so what is checked is how the client turns the host's answers
// into its own records.
class ControllerInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test goes through a null host_.
    ASSERT_EQ(platform::CreateInstance(&host_), S_OK);
    host_->registers = {Register{"PSW", 16, 0xF0000010, {}, {}},
                        Register{"CTRL", 32, 0xF0000020, {{0x10, 1}, {0x20, 2}}, {"EN", "MODE", "IRQ"}}};
  }
  // The cast picks one interface base as the way to IUnknown. No reference is added; host_ keeps
  // the object alive for the test.
  IUnknown* Host() { return static_cast<IZEBControllerInfo*>(host_.Get()); }
  ComPtr<fakes::CFakeControllerInfo> host_;
};

TEST_F(ControllerInfoTest, RecordsAreReadFromTheirPlaces) {
  CControllerInfo info;
  ASSERT_EQ(info.Init(Host()), 1);
  std::vector<SpecialFunctionRegisterTag> regs;
  ASSERT_EQ(info.SFRegisters(regs), 1);
  ASSERT_EQ(regs.size(), 2u);
  // The first record has no pairs and no fields, and still takes its whole slots.
  EXPECT_EQ(regs[0].m_strName, "PSW");
  EXPECT_EQ(regs[0].GetWidth(), 16u);
  EXPECT_TRUE(regs[0].m_addressValues.empty());
  EXPECT_TRUE(regs[0].m_fields.empty());
  const SpecialFunctionRegisterTag& ctrl = regs[1];
  EXPECT_EQ(ctrl.m_strName, "CTRL");
  EXPECT_EQ(ctrl.m_strDescription, "CTRL register");
  EXPECT_EQ(ctrl.m_strTexts[0], "text2");
  // The places checked hold different values, so a read that is off by one place fails: in
  // m_dwNumbers, 0x21 stands at index 0 and 0x24 at index 3.
  EXPECT_EQ(ctrl.m_dwFirstNumber, 0x11u);
  EXPECT_EQ(ctrl.m_dwNumbers[0], 0x21u);
  EXPECT_EQ(ctrl.GetWidth(), 32u);
  EXPECT_EQ(ctrl.m_dwNumbers[3], 0x24u);
  ASSERT_EQ(ctrl.m_addressValues.size(), 2u);
  EXPECT_EQ(ctrl.m_addressValues[1].m_space, 0x20u);
  EXPECT_EQ(ctrl.m_addressValues[1].m_address, 2u);
  ASSERT_EQ(ctrl.m_fields.size(), 3u);
  // The last field is checked because a wrong step from one field to the next would still leave
  // the first one right.
  EXPECT_EQ(ctrl.m_fields[2].m_strName, "IRQ");
  EXPECT_EQ(ctrl.m_fields[2].m_strDescription, "IRQ field");
  EXPECT_EQ(ctrl.m_fields[2].m_dwNumbers[0], 2u);
  EXPECT_EQ(ctrl.m_fields[2].m_dwNumbers[1], 1u);

  // One register by name; the user words of the record stay.
  SpecialFunctionRegisterTag one;
  one.m_dwUser[0] = 0x55;
  ASSERT_EQ(info.SFRegister("CTRL", one), 1);
  EXPECT_EQ(one.m_fields.size(), 3u);
  EXPECT_EQ(one.m_dwUser[0], 0x55u);
  // An unknown name gives 0 and must not touch the output, which still holds CTRL from the call
  // before.
  EXPECT_EQ(info.SFRegister("NONE", one), 0);
  EXPECT_EQ(one.m_strName, "CTRL");
}

TEST_F(ControllerInfoTest, AnswersOutsideTheFormatAreRefused) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&, std::vector<ULONG>&)> mangle;
  };
  // A record takes 68 strings and 79 numbers, so two registers give 136 and 158. Adding 68 strings
  // makes three records of strings against two of numbers. Index 79 + 5 is the pair count of CTRL,
  // the second record, 79 + 14 is its field count, and 14 is the field count of PSW. An all-ones
  // count read as a signed value would be -1 and slip under an upper limit.
  const Case cases[] = {
      {"a string short", [](auto& s, auto&) { s.pop_back(); }},
      {"a number short", [](auto&, auto& n) { n.pop_back(); }},
      {"a record more strings than numbers", [](auto& s, auto&) { s.resize(s.size() + 68); }},
      {"five pairs", [](auto&, auto& n) { n[79 + 5] = 5; }},
      {"33 fields", [](auto&, auto& n) { n[79 + 14] = 33; }},
      {"an all-ones count", [](auto&, auto& n) { n[14] = 0xFFFFFFFF; }},
  };
  CControllerInfo info;
  ASSERT_EQ(info.Init(Host()), 1);
  for (const Case& c : cases) {
    host_->mangle = c.mangle;
    // The list starts with one marked entry, so a client that clears or partly fills it before
    // finding the bad answer is caught.
    std::vector<SpecialFunctionRegisterTag> regs(1);
    regs[0].m_strName = "kept";
    EXPECT_EQ(info.SFRegisters(regs), 0) << c.what;
    ASSERT_EQ(regs.size(), 1u) << c.what;
    EXPECT_EQ(regs[0].m_strName, "kept") << c.what;
  }
  host_->mangle = [](auto& s, auto&) { s.pop_back(); };
  SpecialFunctionRegisterTag one;
  EXPECT_EQ(info.SFRegister("PSW", one), 0);
  EXPECT_TRUE(one.m_strName.empty());
}

TEST_F(ControllerInfoTest, AddressesBlocksAndTheSmallQueries) {
  CControllerInfo info;
  ASSERT_EQ(info.Init(Host()), 1);
  ULONG address = 0;
  EXPECT_EQ(info.SFRegisterAddress("PSW", address), 1);
  EXPECT_EQ(address, 0xF0000010u);
  // All ones counts as no address: the call returns 0, yet the value is still written to the
  // output.
  host_->registers[0].address = 0xFFFFFFFF;
  EXPECT_EQ(info.SFRegisterAddress("PSW", address), 0);
  EXPECT_EQ(address, 0xFFFFFFFFu);

  // Strings are taken in pairs of name and description. Five strings make two blocks, and the
  // fifth, having no partner, is dropped.
  host_->blockStrings = {"B0", "first", "B1", "second", "odd"};
  std::vector<SpecialFunctionRegisterBlockTag> blocks;
  ASSERT_EQ(info.SFRBlocks(blocks), 1);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].m_strName, "B1");
  EXPECT_EQ(blocks[1].m_strDescription, "second");
  EXPECT_EQ(blocks[1].m_dwValue, 0u);

  std::vector<std::string> names;
  ASSERT_EQ(info.SFRsByBlock("B0", names), 1);
  EXPECT_EQ(names, (std::vector<std::string>{"PSW", "CTRL"}));
  std::string core = "old";
  ASSERT_EQ(info.CoreRegisters(core), 1);
  EXPECT_EQ(core, "R0 R1 PC");
  ULONG size = 0, bit = 0;
  EXPECT_EQ(info.WordSize(size), 1);
  EXPECT_EQ(size, 4u);
  // The load and unload results are 7 and 8, not 1, so a client that reduced them to success or
  // failure would fail here.
  EXPECT_EQ(info.LoadSFRegisters("regs.dat"), 7);
  EXPECT_EQ(host_->loaded, "regs.dat");
  EXPECT_EQ(info.UnloadSFRegisters(), 8);
  EXPECT_EQ(info.SFRegisterBitAddress("CTRL", address, bit, 0), 1);
  EXPECT_EQ(bit, 3u);
}

TEST_F(ControllerInfoTest, InitRoutes) {
  // Only the first interface: 0, but the first one is kept and works.
  host_->offerSecond = false;
  CControllerInfo info;
  // The result 0 does not mean the client is unusable: the address query still works, and only the
  // bit address query, which needs the second interface, gives 0.
  EXPECT_EQ(info.Init(Host()), 0);
  ULONG address = 0, bit = 0;
  EXPECT_EQ(info.SFRegisterAddress("PSW", address), 1);
  EXPECT_EQ(info.SFRegisterBitAddress("PSW", address, bit, 0), 0);

  // A debug server: its current core's controller information.
  host_->offerSecond = true;
  ComPtr<fakes::CFakeCoreInfo> core;
  ComPtr<fakes::CFakeDebugServer> server;
  ASSERT_EQ(platform::CreateInstance(&core), S_OK);
  ASSERT_EQ(platform::CreateInstance(&server), S_OK);
  core->controllerInfo = Host();
  server->core = static_cast<IZEBCoreInfo*>(core.Get());
  CControllerInfo viaServer;
  EXPECT_EQ(viaServer.Init(static_cast<IZEBDebugServer*>(server.Get())), 1);
  std::vector<SpecialFunctionRegisterTag> regs;
  EXPECT_EQ(viaServer.SFRegisters(regs), 1);
  EXPECT_EQ(regs.size(), 2u);

  // Nothing at all.
  CControllerInfo none;
  EXPECT_EQ(none.Init(nullptr), 0);
  EXPECT_EQ(none.SFRegisters(regs), 0);
  EXPECT_EQ(none.WordSize(address), 0);
  std::string text = "x";
  EXPECT_EQ(none.CoreRegisters(text), 0);
  // Unlike the register list, which a refused read leaves alone, this text is emptied even when
  // there is no host to ask.
  EXPECT_TRUE(text.empty());
}

}  // namespace
