// Register names over the register context of Cortex-M and Cortex-A/R cores, the core family
// tests and the codes of the floating-point and SIMD registers.
#include <gtest/gtest.h>

#include "targintf/arm/CortexContextPort.h"

namespace {

// Word 38 serves APSR, IPSR and EPSR, and word 17 serves the four one-byte registers, so a read of
// those names has to pick out bits, while the others return a whole word.
TEST(CortexContextPort, CortexMNamesReachTheirWordsAndBits) {
  CCortexM3ContextPort port;
  DWORD context[40] = {};
  // The factor i % 15 stays below 15, so no sum overflows, and adding i makes all 40 words differ;
  // a name that reached the wrong word would fail.
  for (DWORD i = 0; i < 40; ++i) context[i] = 0x11111111 * (i % 15) + i;
  // Masked with 0xF8000000 this gives APSR, bit 24 alone gives EPSR, and the low nine bits give
  // IPSR 0x123.
  context[38] = 0xF9000123;
  context[17] = 0x44332211;
  // PC comes from word 39, not 15: words 15 and 16 hold SP_Main and SP_Process.
  const struct {
    const char* name;
    DWORD value;
  } reads[] = {{"R0", context[0]},         {"R12", context[12]},        {"SP", context[13]},
               {"R13", context[13]},       {"LR", context[14]},         {"PC", context[39]},
               {"R15", context[39]},       {"SP_Main", context[15]},    {"SP_Process", context[16]},
               {"APSR", 0xF8000000},       {"IPSR", 0x123},             {"EPSR", 0x01000000},
               {"PRIMASK", 0x11},          {"BASEPRI", 0x22},           {"FAULTMASK", 0x33},
               {"CONTROL", 0x44}};
  for (const auto& r : reads) {
    DWORD value = 0;
    EXPECT_TRUE(port.ReadRegister(r.name, context, &value)) << r.name;
    EXPECT_EQ(value, r.value) << r.name;
  }
  DWORD value = 0;
  // Names must match exactly, including case and without leading zeros. A refused read still
  // overwrites the result with 0xDEADBEEF, which is why value starts at 0.
  for (const char* bad : {"R16", "r0", "R01", "CPSR", ""}) {
    EXPECT_FALSE(port.ReadRegister(bad, context, &value)) << bad;
    EXPECT_EQ(value, 0xDEADBEEFu) << bad;
    EXPECT_FALSE(port.WriteRegister(bad, context, 1)) << bad;
  }
  EXPECT_FALSE(port.ReadRegister("R0", nullptr, &value));
  EXPECT_FALSE(port.WriteRegister("R0", nullptr, 1));
}

TEST(CortexContextPort, CortexMWritesKeepTheOtherBits) {
  CCortexM3ContextPort port;
  DWORD context[40] = {};
  context[17] = 0xAABBCCDD;
  context[38] = 0x01000000;
  // A byte register takes the low byte of the value and leaves the other three bytes alone.
  ASSERT_TRUE(port.WriteRegister("BASEPRI", context, 0x1234));
  EXPECT_EQ(context[17], 0xAABB34DDu);
  ASSERT_TRUE(port.WriteRegister("CONTROL", context, 0x02));
  EXPECT_EQ(context[17], 0x02BB34DDu);
  ASSERT_TRUE(port.WriteRegister("APSR", context, 0xFFFFFFFF));
  // The mask 0xF8000000 limits the write, so bit 24, set at the start, survives: 0xF8000000 |
  // 0x01000000.
  EXPECT_EQ(context[38], 0xF9000000u);
  ASSERT_TRUE(port.WriteRegister("IPSR", context, 0xFFFFFFFF));
  EXPECT_EQ(context[38], 0xF90001FFu);
  ASSERT_TRUE(port.WriteRegister("SP", context, 0x20001000));
  EXPECT_EQ(context[13], 0x20001000u);
}

// An unsuffixed name resolves through the mode in word 38, whereas a suffixed one names its bank
// whatever the mode.
TEST(CortexContextPort, CortexABanksFollowTheMode) {
  CCortexA8ContextPort port;
  DWORD context[40] = {};
  for (DWORD i = 0; i < 38; ++i) context[i] = 0x100 + i;
  context[38] = 0x12;  // IRQ mode
  ASSERT_TRUE(port.WriteRegister("R13", context, 0xCAFE));
  EXPECT_EQ(context[23], 0xCAFEu);
  DWORD value = 0;
  ASSERT_TRUE(port.ReadRegister("SP", context, &value));
  EXPECT_EQ(value, 0xCAFEu);
  ASSERT_TRUE(port.ReadRegister("R13USER", context, &value));
  // Word 13 still holds its fill value 0x100 + 13, so the IRQ-mode write left the user bank alone.
  EXPECT_EQ(value, 0x10Du);
  const struct {
    const char* name;
    DWORD mode;
    // In FIQ mode (0x11) R8 moves to word 15 and R14 to 21, but R7 stays in word 7; IRQ mode
    // leaves R12 shared.
    int word;
  } cases[] = {{"R8", 0x11, 15},       {"R14", 0x11, 21},      {"R7", 0x11, 7},         {"R14", 0x13, 27},
               {"R13", 0x17, 29},      {"R14", 0x1B, 33},      {"R13", 0x16, 35},       {"R12", 0x12, 12},
               {"R13", 0x10, 13},      {"R8_FIQ", 0x10, 15},   {"R13_SVC", 0x10, 26},   {"R14_ABORT", 0x10, 30},
               {"R13_UNDEF", 0x10, 32}, {"R14_MON", 0x10, 36}, {"SPSR_FIQ", 0x10, 22},  {"SPSR_MON", 0x10, 37},
               {"CPSR", 0x10, 38},     {"PC", 0x10, 39}};
  for (const auto& c : cases) {
    context[38] = c.mode;
    ASSERT_TRUE(port.ReadRegister(c.name, context, &value)) << c.name;
    EXPECT_EQ(value, c.word == 38 ? c.mode : context[c.word]) << c.name << " in mode " << c.mode;
  }
  // User mode has no SPSR and R15 has no banked copy.
  for (const char* bad : {"R8_XYZ", "SPSR_USR", "X0", "R15_FIQ"}) EXPECT_FALSE(port.ReadRegister(bad, context, &value)) << bad;
}

TEST(CortexContextPort, CoreKindsAndExtensionRegisters) {
  EXPECT_TRUE(CortexCoreKind("CORTEXM4").IsM4());
  EXPECT_TRUE(CortexCoreKind("CORTEXM4").IsM());
  EXPECT_FALSE(CortexCoreKind("CORTEXM4").IsAR());
  EXPECT_TRUE(CortexCoreKind("CORTEXR4").IsAR());
  EXPECT_TRUE(CortexCoreKind("CORTEXA8").IsA());
  const CortexCoreKind other("ARM7");
  EXPECT_FALSE(other.IsM() || other.IsAR());

  const auto registers = CortexExtensionRegisters();
  EXPECT_EQ(registers.size(), 101u);
  const struct {
    const char* name;
    // S codes step by 0x1000 per pair, plus 4 for the odd one: S3 is pair 1, odd, so 0xA1004. Q8H
    // shares D17's code because the upper half of Q8 is D17.
    DWORD code, kind;
  } cases[] = {{"S0", 0xA0000, kCortexRegister32},  {"S3", 0xA1004, kCortexRegister32},
               {"S31", 0xAF004, kCortexRegister32}, {"D17", 0xB1310, kCortexRegister64},
               {"D0", 0xB1100, kCortexRegister64},  {"Q8H", 0xB1310, kCortexRegister64},
               {"FPEXC", 0xA8700, kCortexRegister32}, {"MVFR1", 0xA6700, kCortexRegister32}};
  for (const auto& c : cases) {
    const auto it = registers.find(c.name);
    // The assertion must stop the test here, since the next lines dereference the iterator.
    ASSERT_NE(it, registers.end()) << c.name;
    EXPECT_EQ(it->second.code, c.code) << c.name;
    EXPECT_EQ(it->second.kind, c.kind) << c.name;
  }
}

}  // namespace
