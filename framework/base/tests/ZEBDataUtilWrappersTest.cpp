// The data utility wrappers (CAN calculator, checksum, arrays, array maker) and the version
// information wrapper against fakes: creation through the utilities root object, the result
// rules and the references they hold.
#include <gtest/gtest.h>

#include "framework/base/tests/FakeDataUtils.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/base/wrappers/ZEBDataUtilWrappers.h"
#include "framework/base/wrappers/ZEBVersionInfoWrapper.h"

using fakes::RefCount;
using platform::ComPtr;

namespace {

// Drives the utility wrappers against fakes and checks values, error rules and reference counts.
// Tests that call Create() without an object need both libraries registered, which this fixture
// does before each test; others attach a wrapper to a fake they made themselves, to look inside
// it. Failures of the calculator, checksum and array wrappers arrive as exceptions, while the
// array maker and the version information wrapper answer 0. Several wrappers hold a second, direct
// interface besides the main one, so the expected counts often move by two.
class DataUtilWrappersTest : public RegisteredComponents {
 protected:
  void SetUp() override {
    Register(kFakeComponentsLibrary);
    Register(kFakeDataUtilsLibrary);
  }
};

TEST_F(DataUtilWrappersTest, CanCalcPropertiesAndFailures) {
  CZEBCanCalcWrapper calc;
  EXPECT_EQ(ThrownBy([&] { calc.GetBTR(); }), E_UNEXPECTED);
  ASSERT_EQ(calc.Create(), 1);
  calc.SetBaseClock(20000000);
  calc.SetBRP(3);
  calc.SetSJW(1);
  EXPECT_EQ(calc.GetBaseClock(), 20000000u);
  EXPECT_EQ(calc.GetBRP(), 3u);
  EXPECT_EQ(calc.GetSJW(), 1u);
  // The fake's failure code comes through as an exception with the same code.
  EXPECT_EQ(ThrownBy([&] { calc.SetBaudRate(0); }), E_INVALIDARG);
}

TEST_F(DataUtilWrappersTest, CheckSumCountsAndBlocks) {
  CZEBCheckSumWrapper checksum;
  ASSERT_EQ(checksum.Create(), 1);
  // The second argument is a repeat count: 0x10 added three times gives 0x30. The sum runs on from
  // call to call until SetValue resets it.
  EXPECT_EQ(checksum.AddByte(0x10, 3), 0x30u);
  EXPECT_EQ(checksum.AddWord(0xFFFF), 0x30u + 0xFFFF);  // a 16-bit word, not sign-extended
  checksum.SetValue(0);
  EXPECT_EQ(checksum.AddDword(0x80000000u, 1), 0x80000000u);
  EXPECT_EQ(checksum.GetValue(), 0x80000000u);
  const BYTE block[] = {1, 2, 3};
  checksum.SetValue(0);
  EXPECT_EQ(checksum.AddBlock(3, block), 6u);
  EXPECT_EQ(ThrownBy([&] { checksum.AddBlock(0, block); }), E_INVALIDARG);
  EXPECT_EQ(ThrownBy([&] { checksum.Add(nullptr); }), E_NOTIMPL);
  EXPECT_EQ(ThrownBy([&] { checksum.SetMode(static_cast<tagZEBCheckSumMode>(1)); }), E_INVALIDARG);
  // The refused mode left the current one in place.
  EXPECT_EQ(checksum.GetMode(), ZEBCheckSumCRC16);

  // The count goes as a 32-bit number.
  ComPtr<fakes::CFakeCheckSum> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBCheckSumWrapper attached;
  ASSERT_EQ(attached.Create(fake->GetUnknown()), 1);
  attached.AddByte(1, 7);
  // The fake records the variant type and the value of each count it receives, so this checks the
  // type as well as the 7.
  EXPECT_EQ(fake->counts, std::vector<std::string>{std::to_string(VT_I4) + ":7"});

  // The direct interface is held once fetched, and released with the wrapper.
  const ULONG before = RefCount(fake->GetUnknown());
  attached.AddBlock(3, block);
  EXPECT_EQ(RefCount(fake->GetUnknown()), before + 1);
  {
    CZEBCheckSumWrapper copy(attached);
    // The copy takes a reference for each of the two interfaces, so before + 1 becomes before + 3.
    EXPECT_EQ(RefCount(fake->GetUnknown()), before + 3);
  }
  attached.Destroy();
  // Destroy drops both interfaces. One of them was part of the starting count, hence one less than
  // before.
  EXPECT_EQ(RefCount(fake->GetUnknown()), before - 1);
}

TEST_F(DataUtilWrappersTest, ArraysFromTheMaker) {
  CZEBArrayMakerWrapper maker;
  CZEBArrayWrapper array;
  EXPECT_EQ(maker.CreateByteArray(4, array), 0);  // empty maker: 0, no exception
  EXPECT_EQ(maker.Create(nullptr), 0);
  ASSERT_EQ(maker.Create(), 1);

  // The maker places the new array in the wrapper passed as the last argument.
  ASSERT_EQ(maker.CreateWordArray(3, array), 1);
  EXPECT_EQ(array.GetType(), 2);
  EXPECT_EQ(array.GetSize(), 3);
  array.SetItem(1, 0xFFFF);
  EXPECT_EQ(array.GetItem(1), 0xFFFFu);
  array.Fill(0x1234);
  BYTE* buffer = array.GetBuffer();
  // Three words of 0x1234 take six bytes, low byte first: the buffer starts with 0x34 and ends
  // with 0x12 at index 5.
  EXPECT_EQ(buffer[0], 0x34);
  EXPECT_EQ(buffer[5], 0x12);
  EXPECT_EQ(ThrownBy([&] { array.SetItem(3, 0); }), E_INVALIDARG);
  EXPECT_EQ(ThrownBy([&] { array.Resize(0); }), E_INVALIDARG);
  array.Resize(4);
  EXPECT_EQ(array.GetSize(), 4);
  EXPECT_EQ(array.CanResize(), 1);

  // Only S_OK counts: an empty array answers S_FALSE.
  EXPECT_EQ(maker.CreateDwordArray(0, array), 0);
}

TEST_F(DataUtilWrappersTest, ArrayAttachmentAndDirectAccess) {
  CZEBArrayWrapper array;
  // Unlike the maker's Create, which answers 0 for a null object, the array wrapper raises.
  EXPECT_EQ(ThrownBy([&] { array.Create(nullptr); }), E_UNEXPECTED);
  EXPECT_EQ(ThrownBy([&] { array.GetSize(); }), E_UNEXPECTED);
  ComPtr<fakes::CFakeCheckSum> notAnArray;
  ASSERT_EQ(platform::CreateInstance(&notAnArray), S_OK);
  EXPECT_EQ(ThrownBy([&] { array.Create(notAnArray->GetUnknown()); }), E_NOINTERFACE);
  EXPECT_FALSE(array.IsValid());

  // This fake offers no direct interface. Size and items still work, but GetBuffer has no memory
  // to point to and raises.
  ComPtr<fakes::CFakeArrayDispatchOnly> plain;
  ASSERT_EQ(platform::CreateInstance(&plain), S_OK);
  plain->Init(1, 8);
  array.Create(plain->GetUnknown());
  EXPECT_EQ(array.GetSize(), 8);
  EXPECT_EQ(ThrownBy([&] { array.GetBuffer(); }), E_UNEXPECTED);  // no direct access

  ComPtr<fakes::CFakeArray> direct;
  ASSERT_EQ(platform::CreateInstance(&direct), S_OK);
  direct->Init(3, 2);
  const ULONG before = RefCount(direct->GetUnknown());
  array.Create(direct->GetUnknown());
  EXPECT_EQ(array.GetBuffer(), direct->bytes.data());
  // One reference for the main interface and one for the direct access that GetBuffer uses. A copy
  // doubles both, and Release gives both back.
  EXPECT_EQ(RefCount(direct->GetUnknown()), before + 2);
  {
    CZEBArrayWrapper copy(array);
    EXPECT_EQ(RefCount(direct->GetUnknown()), before + 4);
  }
  array.Release();
  EXPECT_EQ(RefCount(direct->GetUnknown()), before);
}

// Version information with fixed values.
class CFakeVersionInfo : public platform::ObjectRoot, public IZEBVersionInfo {
 public:
  BEGIN_COM_MAP(CFakeVersionInfo)
    COM_INTERFACE_ENTRY(IZEBVersionInfo)
  END_COM_MAP()
  HRESULT Name(BSTR* out) override { return fakes::GiveText("krvutils", out); }
  // The flag makes only this method and Revision fail; the others keep succeeding.
  HRESULT Description(BSTR* out) override { return fail ? E_FAIL : fakes::GiveText("KRV utilities", out); }
  HRESULT MJRelease(ULONG* out) override { return *out = 4, S_OK; }
  HRESULT MNRelease(ULONG* out) override { return *out = 5, S_OK; }
  // The comma operator stores 2 first and then yields the result, so even a failing call leaves a
  // number behind. The wrapper has to discard it and return 0.
  HRESULT Revision(ULONG* out) override { return *out = 2, fail ? E_FAIL : S_OK; }
  HRESULT Build(ULONG* out) override { return *out = 1203, S_OK; }
  HRESULT IsDebug(BOOL* out) override { return *out = TRUE, S_OK; }
  HRESULT ModulePath(BSTR* out) override { return fakes::GiveText("/opt/korvan/krvutils.so", out); }
  bool fail = false;
};

TEST(VersionInfoWrapperTest, ReadsAndNeverRaises) {
  CZEBVersionInfoWrapper info;
  std::string text = "kept";
  EXPECT_EQ(info.MJRelease(), 0u);  // empty: 0
  info.Name(text);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(info.IsDebug(), 0);

  ComPtr<CFakeVersionInfo> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  // The wrapper converts to the address of its inner pointer. Detach then hands over a reference
  // without releasing it, and from there the wrapper owns it.
  IZEBVersionInfo** slot = info;
  *slot = fake.As<IZEBVersionInfo>().Detach();
  EXPECT_TRUE(info.IsValid());
  info.Name(text);
  EXPECT_EQ(text, "krvutils");
  EXPECT_EQ(info.MJRelease(), 4u);
  EXPECT_EQ(info.Build(), 1203u);
  EXPECT_EQ(info.IsDebug(), 1);
  info.ModulePath(text);
  EXPECT_EQ(text, "/opt/korvan/krvutils.so");

  fake->fail = true;
  EXPECT_EQ(info.Revision(), 0u);  // a failed call gives 0
  info.Description(text);
  EXPECT_EQ(text, "/opt/korvan/krvutils.so");  // and leaves the string
  info.Release();
  // Only the local pointer's reference remains, so the wrapper released the one it was handed.
  EXPECT_EQ(RefCount(fake->GetUnknown()), 1u);
}

}  // namespace
