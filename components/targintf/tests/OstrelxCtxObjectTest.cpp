// The 16-bit execution context: registers by index, name and address, the byte, word and 32-bit
// accesses of the generic target interface, the saved program counter, the trap causes and the
// two register extensions.
#include "components/targintf/brp/OstrelxCtxObject.h"

#include <gtest/gtest.h>

#include "platform/com/Com.h"

using platform::ComPtr;

namespace {

ComPtr<CoOstrelxCtxObject> MakeOstrelx(BOOL ostrelV2, BOOL st10) {
  ComPtr<CoOstrelxCtxObject> context;
  EXPECT_EQ(CreateOstrelxContext(&context), S_OK);
  context->SetOstrelV2(ostrelV2);
  context->SetSt10F2xx(st10);
  USHORT* r = context->RegisterBlock();
  for (ULONG i = 0; i < kOstrelxContextWords; ++i) r[i] = static_cast<USHORT>(0x1000 + i);
  return context;
}

TEST(OstrelxCtxObject, RegistersByIndexNameAndAddress) {
  ComPtr<CoOstrelxCtxObject> context = MakeOstrelx(FALSE, FALSE);
  BYTE byte = 0;
  ASSERT_EQ(context->GetByteRegister(5, &byte), S_OK);
  EXPECT_EQ(byte, 0x10);  // the high byte of R2 (word 3)
  ASSERT_EQ(context->GetByteRegister(4, &byte), S_OK);
  EXPECT_EQ(byte, 0x03);
  EXPECT_EQ(context->GetByteRegister(16, &byte), E_INVALIDARG);
  USHORT word = 0;
  EXPECT_EQ(context->GetGPR(16, &word), E_INVALIDARG);
  EXPECT_EQ(context->GetPagingWord(4, &word), E_INVALIDARG);
  EXPECT_EQ(context->GetGPR(0, nullptr), E_POINTER);
  ULONG pc = 0;
  ASSERT_EQ(context->GetPC32(&pc), S_OK);
  EXPECT_EQ(pc, 0x10191018u);
  EXPECT_EQ(context->GetPC(), 0x10191018u);

  struct Case {
    ULONG address;
    ULONG word;  // index into the register block; 99: unknown
  } cases[] = {{0, 1},       {30, 16},     {31, 99},     {32, 99},     {0xFE10, 0},  {0xFE06, 20}, {0xFFFE, 24},
               {0xFE08, 25}, {0xFF10, 26}, {0xFE14, 29}, {0xFFAC, 32}, {0xFF0C, 99}, {0xF000, 99}, {0xFE0C, 22}};
  for (const Case& c : cases) {
    const HRESULT hr = context->ReadRegister(c.address, &word);
    if (c.word == 99) {
      EXPECT_EQ(hr, E_INVALIDARG) << std::hex << c.address;
    } else {
      EXPECT_EQ(hr, S_OK) << std::hex << c.address;
      EXPECT_EQ(word, 0x1000 + c.word) << std::hex << c.address;
    }
  }
  ULONG address = 0;
  ASSERT_EQ(context->GetRegisterAddress(4, 1, &address), S_OK);
  EXPECT_EQ(address, 0x1004u);  // the base word plus the offset
  ASSERT_EQ(context->GetRegisterAddress(4, 0, &address), S_OK);
  EXPECT_EQ(address, 4u);
  ASSERT_EQ(context->GetRegisterAddress(0xFF10, 1, &address), S_OK);
  EXPECT_EQ(address, 0xFF10u);

  struct Name {
    const char* name;
    int word;  // -1: no register
  } names[] = {{"R0", 1}, {"R15", 16}, {"R16", -1}, {"r1", -1}, {"R01", -1}, {"R", -1}, {"PSW", -1}};
  for (const Name& n : names) {
    USHORT* at = nullptr;
    EXPECT_EQ(context->MapName(n.name, &at), n.word >= 0) << n.name;
    if (n.word >= 0) {
      EXPECT_EQ(at, context->RegisterBlock() + n.word) << n.name;
    }
  }
}

TEST(OstrelxCtxObject, ByteWordAndLongAccessesByAddress) {
  ComPtr<CoOstrelxCtxObject> context = MakeOstrelx(FALSE, FALSE);
  USHORT* r = context->RegisterBlock();
  r[24] = 0x1234;  // 0xFFFE
  r[25] = 0x00AB;  // 0xFE08
  ULONG value = 0;
  struct Read {
    ULONG size, address;
    BOOL known;
    ULONG value;
  } reads[] = {{2, 0xFFFE, TRUE, 0x1234},     {1, 0xFFFF, TRUE, 0x12}, {1, 0xFFFE, TRUE, 0x34},
               {3, 0xFE06, TRUE, 0x00AB1014}, {3, 0xFE07, FALSE, 0},   {3, 0xFFFE, FALSE, 0},
               {2, 0xF000, FALSE, 0}};
  for (const Read& c : reads) {
    EXPECT_EQ(context->ReadByAddress(c.size, c.address, &value), c.known) << std::hex << c.address;
    if (c.known) {
      EXPECT_EQ(value, c.value) << std::hex << c.address;
    }
  }
  // Masks: an active half merges, an inactive one (0 or all ones) writes plainly; a byte goes
  // into the lane of its address under the mask's low byte.
  struct Write {
    ULONG size, address, value, mask;
    BOOL known;
    USHORT low, high;  // words 24 and 25 after the write
  } writes[] = {{2, 0xFFFE, 0xAAAA, 0x00FF, TRUE, 0x12AA, 0x00AB},
                {2, 0xFFFE, 0x5555, 0, TRUE, 0x5555, 0x00AB},
                {1, 0xFFFE, 0x77, 0xFF, TRUE, 0x5577, 0x00AB},
                {1, 0xFFFF, 0x1234, 0xFFFFFFFF, TRUE, 0x3477, 0x00AB},
                {1, 0xFFFF, 0xF0, 0x0F, TRUE, 0x3077, 0x00AB},
                {3, 0xF000, 1, 0xFFFFFFFF, FALSE, 0x3077, 0x00AB}};
  for (const Write& c : writes) {
    EXPECT_EQ(context->WriteByAddress(c.size, c.address, c.value, c.mask), c.known) << std::hex << c.value;
    EXPECT_EQ(r[24], c.low) << std::hex << c.value;
    EXPECT_EQ(r[25], c.high) << std::hex << c.value;
  }
  // 32 bits over 0xFE06 (word 20) and 0xFE08 (word 25).
  EXPECT_TRUE(context->WriteByAddress(3, 0xFE06, 0xCCCCDDDD, 0xFF00FFFF));
  EXPECT_EQ(r[20], 0xDDDD);
  EXPECT_EQ(r[25], 0xCCAB);
  // The low word is written even when the high one is not known.
  EXPECT_FALSE(context->WriteByAddress(3, 0xFFFE, 0x99998888, 0xFFFFFFFF));
  EXPECT_EQ(r[24], 0x8888);
}

TEST(OstrelxCtxObject, SavedPcTrapCausesAndExtensions) {
  ComPtr<CoOstrelxCtxObject> context = MakeOstrelx(TRUE, FALSE);
  USHORT* r = context->RegisterBlock();
  r[30] = 0x0420;
  r[31] = 0x0003;
  r[25] = 0x0011;
  ULONG pc = 0;
  const LONG flag = 1;
  ASSERT_EQ(context->GetSavedPC(&flag, &pc), S_OK);
  EXPECT_EQ(pc, 0x030420u);
  ASSERT_EQ(context->GetSavedPC(nullptr, &pc), S_OK);
  EXPECT_EQ(pc, 0x110420u);
  context->MakeSavedPCCurrent();
  EXPECT_EQ(context->GetPC(), 0x030420u);
  context->OstrelV2Words()[3] = 0x0800;  // segment 0 for the saved PC
  context->MakeSavedPCCurrent();
  EXPECT_EQ(context->GetPC(), 0x000420u);

  struct Trap {
    USHORT flags;
    ULONG code;
  } traps[] = {{0x4000, 1}, {0x2000, 2}, {0x0080, 3},  {0x0008, 4}, {0x0004, 5}, {0x0002, 6}, {0x0001, 7},
               {0x8000, 8}, {0x0010, 9}, {0x1000, 10}, {0x0020, 0}, {0x4001, 0}, {0, 0}};
  for (const Trap& t : traps) {
    EXPECT_EQ(context->DecodeTrapCause(t.flags), t.code) << std::hex << t.flags;
    ULONG cause = 99;
    ASSERT_EQ(context->GetTrapCause(&cause), S_OK);
    EXPECT_EQ(cause, t.code);
  }
  EXPECT_TRUE(context->IsTrapFlagAddress(0xFFAC));
  EXPECT_FALSE(context->IsTrapFlagAddress(0xFFAE));

  // The OstrelV2 words by address with the flag; the ST10F2XX ones only with theirs.
  USHORT word = 0;
  context->OstrelV2Words()[1] = 0x0077;
  ASSERT_EQ(context->ReadRegister(0xFF0C, &word), S_OK);
  EXPECT_EQ(word, 0x0077);
  ASSERT_EQ(context->WriteRegister(0xF002, 0x4242), S_OK);
  ASSERT_EQ(context->GetWordF000(1, &word), S_OK);
  EXPECT_EQ(word, 0x4242);
  EXPECT_EQ(context->GetWordF000(2, &word), E_INVALIDARG);
  EXPECT_EQ(context->GetSt10WordF000(1, &word), S_OK);
  EXPECT_EQ(word, 0);
  context->SetOstrelV2(FALSE);
  EXPECT_EQ(context->ReadRegister(0xFF0C, &word), E_INVALIDARG);
  context->SetSt10F2xx(TRUE);
  ASSERT_EQ(context->WriteRegister(0xFF0A, 0x5151), S_OK);
  ASSERT_EQ(context->GetSt10WordFF08(1, &word), S_OK);
  EXPECT_EQ(word, 0x5151);
  EXPECT_EQ(context->ReadRegister(0xFF0C, &word), E_INVALIDARG);

  // A clone takes the registers and the whole extension block.
  context->ExtensionBlock()[19] = 0x5A;
  ComPtr<IZEBOstrelxContext> clone;
  ASSERT_EQ(context->Clone(&clone), S_OK);
  auto* copy = static_cast<CoOstrelxCtxObject*>(clone.Get());
  EXPECT_EQ(copy->GetPC(), context->GetPC());
  EXPECT_EQ(copy->ExtensionBlock()[19], 0x5A);
  ComPtr<IZEBOstrelV2CtxtExt> ext;
  EXPECT_EQ(clone->QueryInterface(IID_PPV_ARGS(&ext)), S_OK);
}

}  // namespace
