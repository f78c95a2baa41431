// The Arm7 execution context: register block, clones and time stamps.
#include "components/targintf/brp/Arm7CtxObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/com/Com.h"

using platform::ComPtr;

namespace {

// Now as an automation date, from the platform's own conversion of a text date.
DATE Now() {
  // The detour through text leaves local time in whole seconds. The clone case uses such values as
  // lower and upper bounds, which fits only stamps of the same kind: one with a fraction could lie
  // above an upper bound taken in the same second.
  const time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  DATE date = 0;
  EXPECT_TRUE(platform::ParseDate(text, &date));
  return date;
}

TEST(Arm7CtxObject, NewContextIsZero) {
  ComPtr<CoArm7CtxObject> context;
  ASSERT_EQ(CreateArm7Context(&context), S_OK);
  EXPECT_EQ(CreateArm7Context(nullptr), E_POINTER);
  ULONG registers[kArm7ContextWords];
  // A nonzero fill makes sure that the zeros come from the context and not from the buffer.
  std::fill(std::begin(registers), std::end(registers), 0xCCCCCCCC);
  EXPECT_EQ(context->GetRegisters(registers), S_OK);
  for (ULONG word : registers) EXPECT_EQ(word, 0u);
  DATE date = 1;
  EXPECT_EQ(context->GetTimeStamp(&date), S_OK);
  EXPECT_EQ(date, 0.0);
  EXPECT_EQ(context->GetRegisters(nullptr), E_POINTER);
  EXPECT_EQ(context->SetRegisters(nullptr), E_POINTER);
  EXPECT_EQ(context->GetTimeStamp(nullptr), E_POINTER);
  EXPECT_EQ(context->Clone(nullptr), E_POINTER);
}

TEST(Arm7CtxObject, RegistersRoundTripAndTheProgramCounter) {
  ComPtr<CoArm7CtxObject> context;
  ASSERT_EQ(CreateArm7Context(&context), S_OK);
  ULONG in[kArm7ContextWords], out[kArm7ContextWords] = {};
  // Gives each word its own value with the top bit set: word 0 is 0x81010101 and word 39 is
  // 0xA8282828, so swapped or shifted words would be noticed.
  for (ULONG i = 0; i < kArm7ContextWords; ++i) in[i] = 0x01010101u * (i + 1) ^ 0x80000000u;
  EXPECT_EQ(context->SetRegisters(in), S_OK);
  EXPECT_EQ(context->GetRegisters(out), S_OK);
  EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
  // Word 39 is the program counter; the family writes the block in place.
  EXPECT_EQ(context->GetPC(), in[39]);
  // The block is the context's own storage, so a write through it shows in GetPC without
  // SetRegisters.
  context->GetRegisterBlock()[kArm7ContextPC] = 0x08000100;
  EXPECT_EQ(context->GetPC(), 0x08000100u);
  context->ClearRegisters();
  // Word 38 held 0xA7272727 from the pattern, so reading zero proves the clearing.
  EXPECT_EQ(context->GetRegister(38), 0u);
}

TEST(Arm7CtxObject, CloneIsIndependentWithAFreshStamp) {
  ComPtr<CoArm7CtxObject> context;
  ASSERT_EQ(CreateArm7Context(&context), S_OK);
  ULONG block[kArm7ContextWords] = {};
  block[0] = 7;
  block[39] = 0x1234;
  context->SetRegisters(block);
  // Taken just before and after cloning, so the clone's stamp must lie between them.
  const DATE before = Now();
  ComPtr<IZEBArm7Context> clone;
  ASSERT_EQ(context->Clone(&clone), S_OK);
  const DATE after = Now();
  ULONG copy[kArm7ContextWords] = {};
  EXPECT_EQ(clone->GetRegisters(copy), S_OK);
  EXPECT_EQ(std::memcmp(copy, block, sizeof block), 0);
  DATE stamp = 0;
  EXPECT_EQ(clone->GetTimeStamp(&stamp), S_OK);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(static_cast<CoArm7CtxObject*>(clone.Get())->GetTimeStampStatus(), 0);
  // The original keeps its unstamped time and its block when the clone changes.
  DATE original = 1;
  EXPECT_EQ(context->GetTimeStamp(&original), S_OK);
  EXPECT_EQ(original, 0.0);
  // Changing the clone must not reach the original, whose word 0 stays 7.
  copy[0] = 99;
  clone->SetRegisters(copy);
  EXPECT_EQ(context->GetRegister(0), 7u);
  // StampTime stamps the context itself.
  EXPECT_EQ(context->StampTime(), S_OK);
  EXPECT_EQ(context->GetTimeStamp(&original), S_OK);
  EXPECT_GE(original, before);
}

}  // namespace
