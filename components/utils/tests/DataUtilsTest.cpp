// The small utility objects: arrays and their utilities, the checksum object against the
// framework's calculator, the CAN bit-timing calculator in Hz and bit/s, the flag array and the
// rim helper without its outside component.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "interfaces/ZEBDataUtils.h"
#include "interfaces/ZEBSectionList.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// The array tests build their subjects with MakeArray and compare whole contents through Items, so
// one expectation covers both the size and every element.
class DataUtilsTest : public HandlerFixture {
 protected:
  // A type other than byte or word gives a 32-bit array. Failures are reported with EXPECT because
  // the ASSERT macros need a function returning void, so after a failure the caller may receive an
  // empty pointer.
  ComPtr<DIZEBArray> MakeArray(LONG type, LONG count) {
    ComPtr<DIZEBArrayMaker> maker;
    EXPECT_EQ(Make(CLSID_CoArrayMaker, &maker), S_OK);
    ComPtr<DIZEBArray> array;
    HRESULT hr = type == ZEBArrayByte   ? maker->MakeByteArray(count, &array)
                 : type == ZEBArrayWord ? maker->MakeWordArray(count, &array)
                                        : maker->MakeDwordArray(count, &array);
    EXPECT_EQ(hr, S_OK);
    return array;
  }
  // Reads through GetItem, which widens each element to ULONG, so one helper serves every element
  // width. The vector starts zeroed and the results are not checked, so an element whose read
  // failed would show as 0.
  static std::vector<ULONG> Items(DIZEBArray* array) {
    LONG count = 0;
    array->GetSize(&count);
    std::vector<ULONG> items(count);
    for (LONG i = 0; i < count; ++i) array->GetItem(i, &items[i]);
    return items;
  }
  TempDir files_;
};

TEST_F(DataUtilsTest, ArrayElements) {
  ComPtr<DIZEBArray> words = MakeArray(ZEBArrayWord, 10);
  // A word element keeps the low 16 bits of what is set: 0x1FFFF is stored as 0xFFFF.
  EXPECT_EQ(words->SetItem(0, 0x1FFFF), S_OK);
  ULONG v = 0;
  EXPECT_EQ(words->GetItem(0, &v), S_OK);
  EXPECT_EQ(v, 0xFFFFu);  // zero-extended, never -1
  EXPECT_EQ(words->SetItem(-1, 1), E_INVALIDARG);
  EXPECT_EQ(words->SetItem(10, 1), E_INVALIDARG);
  EXPECT_EQ(words->GetItem(3, nullptr), E_POINTER);
  EXPECT_EQ(words->SetItem(3, 7), S_OK);
  // Shrinking from 10 to 4 keeps the leading elements, with the 7 at index 3 as the last survivor.
  // Growing to 6 then appends zeros.
  EXPECT_EQ(words->Resize(4), S_OK);
  EXPECT_EQ(Items(words), (std::vector<ULONG>{0xFFFF, 0, 0, 7}));
  EXPECT_EQ(words->Resize(6), S_OK);
  EXPECT_EQ(Items(words), (std::vector<ULONG>{0xFFFF, 0, 0, 7, 0, 0}));
  EXPECT_EQ(words->Resize(0), E_INVALIDARG);
  ULONG size = 0;
  ComPtr<IZEBArray> raw;
  // The size in bytes is asked through the raw interface of the same object: 6 words of 2 bytes
  // make 12.
  ASSERT_EQ(words->QueryInterface(IID_PPV_ARGS(&raw)), S_OK);
  EXPECT_EQ(raw->GetByteSize(&size), S_OK);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(words->Fill(0x12345), S_OK);
  EXPECT_EQ(Items(words)[5], 0x2345u);

  // The expected value repeats by hand what the array should do: start from 9 and add each of its
  // six words. The loop count and the word therefore have to follow the Resize and Fill above.
  CZEBCRCCalculator crc(CZEBCRCCalculator::c_dwCRC16Polynom);
  crc.SetCRC(9);
  for (int i = 0; i < 6; ++i) crc.AddWord(0x2345);
  EXPECT_EQ(words->CalcCheckSum(9, &v), S_OK);
  EXPECT_EQ(v, crc.GetCRC());

  ComPtr<DIZEBArray> bytes = MakeArray(ZEBArrayByte, 4);
  const ULONG text[] = {0x41, 0x42, 0x00, 0x43};
  // The text ends at the first zero byte, so 0x41 and 0x42 give "AB" and the 0x43 behind the zero
  // is left out.
  for (LONG i = 0; i < 4; ++i) bytes->SetItem(i, text[i]);
  Bstr s;
  EXPECT_EQ(bytes->GetText(&s), S_OK);
  EXPECT_EQ(s.Utf8(), "AB");

  ComPtr<DIZEBArrayMaker> maker;
  ASSERT_EQ(Make(CLSID_CoArrayMaker, &maker), S_OK);
  ComPtr<DIZEBArray> none;
  EXPECT_EQ(maker->MakeDwordArray(-1, &none), E_INVALIDARG);
  EXPECT_FALSE(none);
  // 1 << 30 elements of 4 bytes would take 2^32 bytes, one more than a 32-bit size can hold.
  EXPECT_EQ(maker->MakeDwordArray(1 << 30, &none), E_INVALIDARG);
  EXPECT_EQ(maker->MakeByteArray(1, nullptr), E_POINTER);
}

// Item access and resizing from two threads: positions are checked under the array's lock.
TEST_F(DataUtilsTest, ItemAccessDuringResize) {
  ComPtr<DIZEBArray> array = MakeArray(ZEBArrayDword, 1000);
  std::atomic<bool> stop{false};
  std::thread resizer([&] {
    // Even turns shrink the array to one element and odd turns restore 1000. Index 999 is thus the
    // last valid position or out of range, depending on when the other thread looks.
    for (int i = 0; i < 2000; ++i) array->Resize(i % 2 ? 1000 : 1);
    stop = true;
  });
  while (!stop) {
    ULONG v = 0;
    const HRESULT hr = array->GetItem(999, &v);
    // Both results are legitimate here. EXPECT matters too: an ASSERT would leave the test before
    // the join, and destroying a joinable std::thread terminates the process.
    EXPECT_TRUE(hr == S_OK || hr == E_INVALIDARG);
    array->SetItem(999, 5);
  }
  resizer.join();
}

TEST_F(DataUtilsTest, ArrayUtilities) {
  ComPtr<DIZEBArrayUtils> utils;
  ASSERT_EQ(Make(CLSID_CoArrayUtils, &utils), S_OK);
  ComPtr<DIZEBArray> words;
  // Words are read low byte first, so 01 02 becomes 0x0201. The odd fifth byte is completed with a
  // zero high byte to 0x0005.
  ASSERT_EQ(utils->CreateWordArray(Variant(files_.Write("five.bin", "\x01\x02\x03\x04\x05")), &words), S_OK);
  EXPECT_EQ(Items(words), (std::vector<ULONG>{0x0201, 0x0403, 0x0005}));
  ComPtr<DIZEBArray> other;
  EXPECT_EQ(utils->CreateWordArray(Variant(files_ / "missing.bin"), &other), E_INVALIDARG);
  // An empty file gives S_FALSE, not an error code like the missing one. SUCCEEDED accepts
  // S_FALSE, so a caller who needs elements must compare with S_OK.
  EXPECT_EQ(utils->CreateWordArray(Variant(files_.Write("empty.bin", "")), &other), S_FALSE);
  // A borrowed pointer without its own reference; words still owns the array, and the refused call
  // must leave the slot as it was.
  DIZEBArray* held = words.Get();
  EXPECT_EQ(utils->CreateByteArray(Variant(3), &held), E_POINTER);  // the out slot must be empty
  EXPECT_EQ(held, words.Get());

  ComPtr<DIZEBArray> a, b, c;
  ASSERT_EQ(utils->CreateByteArray(Variant(6), &a), S_OK);
  // Two elements of 1 and one of 9 repeat until the six elements are full. A numeric Variant to
  // the Create methods is an element count, where a string was a file path.
  EXPECT_EQ(utils->FillPattern(a, Variant(1), 2, Variant(9), 1), S_OK);
  EXPECT_EQ(Items(a), (std::vector<ULONG>{1, 1, 9, 1, 1, 9}));
  EXPECT_EQ(utils->FillPattern(a, Variant(7), 0, Variant(8), 0), S_FALSE);  // no run fills anything
  EXPECT_EQ(Items(a), (std::vector<ULONG>{1, 1, 9, 1, 1, 9}));
  ASSERT_EQ(utils->CloneArray(a, &b), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(utils->IsEqual(a, b, &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
  // The clone has its own storage: with 2 written at indexes 0 and 5, where a holds 1 and 9,
  // exactly two differences appear. Shared storage would give none.
  b->SetItem(0, 2);
  b->SetItem(5, 2);
  Variant diff;
  EXPECT_EQ(utils->CountDifferences(a, b, &diff), S_OK);
  EXPECT_EQ(diff.ToInt32(), 2);
  EXPECT_EQ(utils->IsEqual(a, b, &equal), S_FALSE);
  ASSERT_EQ(utils->CreateByteArray(Variant(5), &c), S_OK);
  // Arrays of 6 and 5 elements are not compared. The count is then 0, so only the S_FALSE tells
  // this apart from equal arrays.
  EXPECT_EQ(utils->CountDifferences(a, c, &diff), S_FALSE);
  EXPECT_EQ(diff.ToInt32(), 0);

  ComPtr<DIZEBArray> dwords;
  ASSERT_EQ(utils->CreateDwordArray(Variant(3), &dwords), S_OK);
  // The addresses advance by the element size, here 4 bytes, and not by 1.
  EXPECT_EQ(utils->FillAddresses(dwords, Variant(0x1000)), S_OK);
  EXPECT_EQ(Items(dwords), (std::vector<ULONG>{0x1000, 0x1004, 0x1008}));
  EXPECT_EQ(utils->FillArray(dwords, Variant(7)), S_OK);
  EXPECT_EQ(Items(dwords), (std::vector<ULONG>{7, 7, 7}));
  EXPECT_EQ(utils->FillRandom(dwords), S_OK);
  EXPECT_EQ(utils->FillArray(dwords, Variant("x")), E_INVALIDARG);
  ComPtr<DIZEBArrayMaker> notAnArray;
  ASSERT_EQ(Make(CLSID_CoArrayMaker, &notAnArray), S_OK);
  EXPECT_EQ(utils->FillAddresses(notAnArray, Variant(0)), E_UNEXPECTED);
}

TEST_F(DataUtilsTest, CheckSumAgreesWithTheCalculator) {
  ComPtr<DIZEBCheckSum> sum;
  ASSERT_EQ(Make(CLSID_CoZEBCheckSum, &sum), S_OK);
  // A second interface on the same object, so both work on one running value: the put_Value(0)
  // through sum further down is what makes AddBlock start from 0.
  ComPtr<IZEBCheckSum> block;
  ASSERT_EQ(sum->QueryInterface(IID_PPV_ARGS(&block)), S_OK);
  LONG value = -1;
  EXPECT_EQ(sum->get_Value(&value), S_OK);
  EXPECT_EQ(value, 0);

  // Bytes, words and 32-bit words, each fed as the calculator takes them.
  CZEBCRCCalculator crc(CZEBCRCCalculator::c_dwCRC16Polynom);
  // The Variant is a repeat count, and the value returned is the running checksum over everything
  // added so far. The calculator must therefore be fed the same data in the same order.
  EXPECT_EQ(sum->AddByte(0x12, Variant(3), &value), S_OK);
  for (int i = 0; i < 3; ++i) crc.AddByte(0x12);
  EXPECT_EQ(static_cast<ULONG>(value), crc.GetCRC());
  // An empty Variant counts as one repetition. 0xBEEF is negative as a SHORT, and the checksum
  // must still take it as the plain 16 bits.
  EXPECT_EQ(sum->AddWord(static_cast<SHORT>(0xBEEF), Variant(), &value), S_OK);
  crc.AddWord(0xBEEF);
  EXPECT_EQ(static_cast<ULONG>(value), crc.GetCRC());
  // The out pointer may be null. Both additions still count, which the next call shows by adding
  // nothing and reading the value.
  EXPECT_EQ(sum->AddDword(0x01020304, Variant(2), nullptr), S_OK);
  crc.AddDword(0x01020304);
  crc.AddDword(0x01020304);
  EXPECT_EQ(sum->AddDword(0, Variant(0), &value), S_OK);  // a count of 0 adds nothing
  EXPECT_EQ(static_cast<ULONG>(value), crc.GetCRC());
  const BYTE data[3] = {0x12, 0x12, 0x12};
  DWORD blockValue = 0;
  EXPECT_EQ(sum->put_Value(0), S_OK);
  EXPECT_EQ(block->AddBlock(3, data, &blockValue), S_OK);
  EXPECT_EQ(blockValue, CZEBCRCCalculator(CZEBCRCCalculator::c_dwCRC16Polynom).CalcBlock(3, data));
  EXPECT_EQ(block->AddBlock(0, data, &blockValue), E_INVALIDARG);
  // Putting a value continues from it.
  EXPECT_EQ(sum->put_Value(0x1234), S_OK);
  EXPECT_EQ(sum->AddByte(0x55, Variant(1), &value), S_OK);
  CZEBCRCCalculator from(CZEBCRCCalculator::c_dwCRC16Polynom);
  from.SetCRC(0x1234);
  from.AddByte(0x55);
  EXPECT_EQ(static_cast<ULONG>(value), from.GetCRC());
  EXPECT_EQ(sum->put_Mode(static_cast<tagZEBCheckSumMode>(1)), E_INVALIDARG);
  // Preset to a value other than the expected one, so that the comparison proves get_Mode wrote it
  // and that the refused put_Mode changed nothing.
  tagZEBCheckSumMode mode = static_cast<tagZEBCheckSumMode>(5);
  EXPECT_EQ(sum->get_Mode(&mode), S_OK);
  EXPECT_EQ(mode, ZEBCheckSumCRC16);
  EXPECT_EQ(sum->Add(nullptr, &value), E_NOTIMPL);
}

TEST_F(DataUtilsTest, CanCalculatorInHertz) {
  ComPtr<DIZEBCanCalc> can;
  ASSERT_EQ(Make(CLSID_CoZEBCanCalc, &can), S_OK);
  ULONG v = 0;
  EXPECT_EQ(can->get_BaseClock(&v), S_OK);
  EXPECT_EQ(v, 10000000u);
  EXPECT_EQ(can->get_BaudRate(&v), S_OK);
  // The rate is clock / ((BRP + 1) * (TSEG1 + TSEG2 + 3)), cut down to whole thousands. 10000000 /
  // 3 is 3333333, which reads as 3333000.
  EXPECT_EQ(v, 3333000u);
  // BTR packs the fields from the low end: BRP in bits 0 to 5, SJW in 6 and 7, TSEG1 in 8 to 11,
  // TSEG2 in 12 to 14. For the first case, 0x6BC1 splits into 1, 3, 11 and 6, and 20000000 / (2 *
  // 20) gives 500000.
  struct Case {
    ULONG clock, baud, brp, tseg1, tseg2, sjw, btr;
  } cases[] = {
      {20000000, 500000, 1, 11, 6, 3, 0x6BC1},
      {10000000, 1000000, 0, 5, 2, 2, 0x2580},
      {16000000, 125000, 7, 9, 4, 3, 0x49C7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(can->put_BaseClock(c.clock), S_OK);
    EXPECT_EQ(can->put_BaudRate(c.baud), S_OK);
    ULONG brp = 0, tseg1 = 0, tseg2 = 0, sjw = 0, btr = 0;
    can->get_BRP(&brp);
    can->get_TSEG1(&tseg1);
    can->get_TSEG2(&tseg2);
    can->get_SJW(&sjw);
    can->get_BTR(&btr);
    EXPECT_EQ((std::vector<ULONG>{brp, tseg1, tseg2, sjw, btr}),
              (std::vector<ULONG>{c.brp, c.tseg1, c.tseg2, c.sjw, c.btr}));
    EXPECT_EQ(can->get_BaudRate(&v), S_OK);
    EXPECT_EQ(v, c.baud);
  }
  // Below 1000 bit/s the fields stay; the clock alone changes the rate read.
  EXPECT_EQ(can->put_BaudRate(999), S_OK);
  EXPECT_EQ(can->get_BTR(&v), S_OK);
  EXPECT_EQ(v, 0x49C7u);
  // The fields of the last case remain, so the divisor is 8 * 16 = 128: 8000000 / 128 is 62500,
  // read as 62000.
  EXPECT_EQ(can->put_BaseClock(8000000), S_OK);
  EXPECT_EQ(can->get_BaudRate(&v), S_OK);
  EXPECT_EQ(v, 62000u);
  // Bit 15 belongs to no field and is dropped.
  EXPECT_EQ(can->put_BTR(0xFFFF), S_OK);
  EXPECT_EQ(can->get_BTR(&v), S_OK);
  EXPECT_EQ(v, 0x7FFFu);
  EXPECT_EQ(can->get_TSEG1(&v), S_OK);
  EXPECT_EQ(v, 15u);
  // BRP on its own keeps eight bits, more than the six it has inside BTR.
  EXPECT_EQ(can->put_BRP(0x1FF), S_OK);
  EXPECT_EQ(can->get_BRP(&v), S_OK);
  EXPECT_EQ(v, 0xFFu);
  EXPECT_EQ(can->get_SJW(nullptr), E_POINTER);
}

TEST_F(DataUtilsTest, FlagArray) {
  ComPtr<IZEBFlagArray> flags;
  ASSERT_EQ(Make(CLSID_CoFlagArray, &flags), S_OK);
  DWORD n = 0;
  EXPECT_EQ(flags->IsAllocated(), S_FALSE);
  EXPECT_EQ(flags->InitFlags(0, 1), E_INVALIDARG);
  // The count is kept exactly and not rounded up to whole bytes: ten flags set, not sixteen.
  EXPECT_EQ(flags->InitFlags(10, 1), S_OK);
  EXPECT_EQ(flags->GetFlagCount(1, &n), S_OK);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(flags->InitFlags(16, 0), S_OK);
  EXPECT_EQ(flags->SetFlag(3), S_OK);
  EXPECT_EQ(flags->SetFlag(3), S_OK);
  EXPECT_EQ(flags->GetFlagCount(1, &n), S_OK);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(flags->SetFlag(16), E_INVALIDARG);
  EXPECT_EQ(flags->TestFlag(3), S_OK);
  EXPECT_EQ(flags->TestFlag(4), S_FALSE);

  // 12 bits from bit 5 of 16: 11 fit.
  const BYTE ones[2] = {0xFF, 0xFF};
  DWORD written = 0;
  EXPECT_EQ(flags->WriteBits(12, ones, 5, &written), S_FALSE);
  EXPECT_EQ(written, 11u);
  EXPECT_EQ(flags->GetFlagCount(1, &n), S_OK);
  EXPECT_EQ(n, 12u);  // bit 3 and bits 5 to 15
  BYTE out[2] = {0xAA, 0xAA};
  DWORD read = 0;
  EXPECT_EQ(flags->ReadBits(8, out, 0, &read), S_OK);
  // Bit 0 is the lowest bit of the first byte, so bits 3, 5, 6 and 7 give 0x08 + 0x20 + 0x40 +
  // 0x80 = 0xE8.
  EXPECT_EQ(out[0], 0xE8);
  EXPECT_EQ(out[1], 0xAA);  // bits beyond the count stay

  EXPECT_EQ(flags->InitFlags(16, 0), S_OK);
  EXPECT_EQ(flags->SetCursor(13), S_OK);
  // 13 + 4 passes the end at 16, and the call sets none of the flags, whereas WriteBits wrote the
  // part that fitted. From 12 the run fits exactly and leaves the cursor at 16, one past the last
  // flag.
  EXPECT_EQ(flags->SetNextFlags(4), E_FAIL);
  EXPECT_EQ(flags->GetFlagCount(1, &n), S_FALSE);
  EXPECT_EQ(flags->SetCursor(12), S_OK);
  EXPECT_EQ(flags->SetNextFlags(4), S_OK);
  EXPECT_EQ(flags->GetCursor(&n), S_OK);
  EXPECT_EQ(n, 16u);
  EXPECT_EQ(flags->AdvanceCursor(0), S_FALSE);
  EXPECT_EQ(flags->SetCursor(0), S_OK);
  written = 1;
  EXPECT_EQ(flags->WriteBitsAtCursor(4, ones, &written), S_OK);
  EXPECT_EQ(written, 5u);  // added to what the caller had
  EXPECT_EQ(flags->GetFlagCount(1, &n), S_OK);
  // Bits 12 to 15 from SetNextFlags and bits 0 to 3 just written.
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(flags->InitFlags(8, 0), S_OK);  // the buffer is reused
  EXPECT_EQ(flags->GetFlagCount(0, &n), S_OK);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(flags->GetFlagCount(1, &n), S_FALSE);
  EXPECT_EQ(flags->Unused4(0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(flags->Unused8(1, nullptr, 0, nullptr), E_POINTER);
  // This gives up the allocation and does not merely zero the flags, so IsAllocated answers as for
  // a new object.
  EXPECT_EQ(flags->ClearFlags(), S_OK);
  EXPECT_EQ(flags->IsAllocated(), S_FALSE);
}

// Bad arguments are still reported as errors; valid requests mostly answer S_FALSE, which is no
// failure code. GetNumber is the exception: it returns S_OK, and only the -1 shows that there is
// no number.
TEST_F(DataUtilsTest, RimHelperWithoutItsComponent) {
  ComPtr<IZEBRimHelper> rim;
  ASSERT_EQ(Make(CLSID_CoRimHelper, &rim), S_OK);
  Bstr text;
  LONG n = 0;
  EXPECT_EQ(rim->GetText(&text), S_FALSE);
  EXPECT_EQ(rim->Query(Bstr("").Get(), 1, &n), E_INVALIDARG);
  EXPECT_EQ(rim->Query(Bstr("x").Get(), 0, &n), E_INVALIDARG);
  EXPECT_EQ(rim->Query(Bstr("x").Get(), 1, &n), S_FALSE);
  EXPECT_EQ(rim->Check(1), S_FALSE);
  ComPtr<IDispatch> object;
  EXPECT_EQ(rim->GetObject(Bstr("x").Get(), nullptr), E_POINTER);
  EXPECT_EQ(rim->GetObject(Bstr("x").Get(), &object), S_FALSE);
  EXPECT_EQ(rim->GetNumber(&n), S_OK);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(rim->GetTextOf(3, &text), S_FALSE);
  EXPECT_EQ(text.Utf8(), "");
}

}  // namespace
