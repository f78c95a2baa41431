// The PowerPC, SuperH and eTPU members of the breakpoint family over the recording fake family:
// their contexts, the program counter word a hit compares with, and how data settings are logged.
#include <gtest/gtest.h>

#include <vector>

#include "components/targintf/brp/EtpuBrpTable.h"
#include "components/targintf/brp/PpcBrpTable.h"
#include "components/targintf/brp/SuperHBrpTable.h"
#include "components/targintf/tests/FakeBrpFamily.h"

using brptest::BrpOwner;
using brptest::CFakeFamily;
using platform::ComPtr;

namespace {

// A table of the family over its own context, the fake family and the owner's log.
template <class TTable, class TContext, HRESULT (*Create)(TContext**)>
struct FamilyBench {
  FamilyBench() {
    EXPECT_EQ(Create(&context), S_OK);
    table = std::make_unique<TTable>(&owner.diag, context.Get());
    table->AttachTargIntf(owner.family);
  }
  ComPtr<IZEBBrpObject> Make(ULONG type, std::initializer_list<ULONG> addresses, ULONG range = 0, ULONG value = 0) {
    ComPtr<IZEBBrpObject> brp;
    EXPECT_EQ(table->Add(&brp), S_OK);
    EXPECT_EQ(brp->SetType(type), S_OK);
    for (ULONG a : addresses) EXPECT_EQ(brp->AddAddress(a), S_OK);
    EXPECT_EQ(brp->SetRange(range), S_OK);
    EXPECT_EQ(brp->SetDataValue(value), S_OK);
    return brp;
  }
  BrpOwner owner;
  ComPtr<TContext> context;
  std::unique_ptr<TTable> table;
};

using PpcBench = FamilyBench<CPpcBrpTable, CoPpcCtxObject, &CreatePpcContext>;
using SuperHBench = FamilyBench<CSuperHBrpTable, CoSuperHCtxObject, &CreateSuperHContext>;
using EtpuBench = FamilyBench<CEtpuBrpTable, CoEtpuCtxObject, &CreateEtpuContext>;

constexpr ULONG kValueBit = 1u << 23;

TEST(PpcBrpTest, DataSettingsNameTheirValueWithBit23) {
  PpcBench bench;
  auto valued = bench.Make(23 | kValueBit, {0x2200}, 8, 0x55);
  ASSERT_TRUE(bench.table->SetAll(0));
  const auto calls = bench.owner.family->Calls("dataset");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (CFakeFamily::Call{"dataset", 0x2200, 0x2207, 0x55, 0, 23 | kValueBit}));
  EXPECT_TRUE(bench.owner.Logged("Data breakpoint set at 0x00002200, value 0x00000055"));
  ASSERT_TRUE(bench.table->RemoveAll());
  EXPECT_EQ(valued->Delete(), S_OK);
  bench.owner.log->lines.clear();
  auto plain = bench.Make(23, {0x2200}, 8, 0x55);
  ASSERT_TRUE(bench.table->SetAll(0));
  EXPECT_TRUE(bench.owner.Logged("Data breakpoint set at 0x00002200"));
  ASSERT_TRUE(bench.table->RemoveAll());
}

TEST(SuperHBrpTest, DataSettingsKeepTheCortexTexts) {
  SuperHBench bench;
  auto write = bench.Make(18 | kValueBit, {0x3000}, 0, 0x77);
  ASSERT_TRUE(bench.table->SetAll(0));
  EXPECT_TRUE(bench.owner.Logged("Data breakpoint set at 0x00003000"));
  ASSERT_TRUE(bench.table->RemoveAll());
}

// A software breakpoint at the program counter's word is hit; a new context is zero and its clone
// copies every word.
template <class Bench, class I, ULONG kWords, ULONG kPc>
void ExpectContextAndHit() {
  Bench bench;
  std::vector<ULONG> words(kWords, 0xFFFFFFFF);
  ASSERT_EQ(bench.context->GetRegisters(words.data()), S_OK);
  EXPECT_EQ(words, std::vector<ULONG>(kWords, 0));
  for (ULONG i = 0; i < kWords; ++i) words[i] = 0x1000 + i;
  ASSERT_EQ(bench.context->SetRegisters(words.data()), S_OK);
  ComPtr<I> clone;
  ASSERT_EQ(bench.context->Clone(&clone), S_OK);
  std::vector<ULONG> copied(kWords, 0);
  ASSERT_EQ(clone->GetRegisters(copied.data()), S_OK);
  EXPECT_EQ(copied, words);
  EXPECT_EQ(bench.context->GetPC(), 0x1000 + kPc);

  auto brp = bench.Make(1, {0x400});
  ASSERT_TRUE(bench.table->SetAll(0));
  bench.context->SetPC(0x404);
  EXPECT_EQ(bench.table->CheckHit(), 0);
  words[kPc] = 0x400;
  ASSERT_EQ(bench.context->SetRegisters(words.data()), S_OK);
  EXPECT_EQ(bench.table->CheckHit(), 2);  // a breakpoint that is not the user's
  ASSERT_TRUE(bench.table->RemoveAll());
}

TEST(PpcBrpTest, ContextOf556BytesWithThePcInWord128) { ExpectContextAndHit<PpcBench, IZEBPpcContext, 139, 128>(); }

TEST(SuperHBrpTest, ContextOf168BytesWithThePcInWord39) {
  ExpectContextAndHit<SuperHBench, IZEBSuperHContext, 42, 39>();
}

TEST(EtpuBrpTest, ContextOf80BytesWithThePcInWord18) { ExpectContextAndHit<EtpuBench, IZEBEtpuContext, 20, 18>(); }

}  // namespace
