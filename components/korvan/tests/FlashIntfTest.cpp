// The flash interface's own behaviour (what the base answers) and the fake flash interface that
// the engine's tests run on.
#include "components/korvan/engine/FlashIntf.h"

#include <gtest/gtest.h>

#include "components/korvan/tests/FakeFlashIntf.h"
#include "framework/base/system/ZEBCRCCalculator.h"

namespace {

// Calls qualified with CFlashIntf:: switch off virtual dispatch, so the base bodies run even
// though the object is a fake with overrides of its own. Dropping the qualifier would test the
// fake instead.
TEST(FlashIntfTest, FreshInterfaceAnswersZeroFromItsOwnOperations) {
  CFakeFlashIntf intf;
  CFlashIntf& base = intf;
  EXPECT_FALSE(base.CanChecksum16());
  EXPECT_FALSE(base.CanChecksum32());
  EXPECT_EQ(base.GetOwner(), nullptr);
  const BYTE header[5] = {};
  EXPECT_FALSE(base.CFlashIntf::SendHeaderBlock(0, header, 10));
  EXPECT_FALSE(base.CFlashIntf::SendDataBlock(32, 5, header, FALSE, 10));
  EXPECT_FALSE(base.CFlashIntf::CheckLoaderResult(0));
  EXPECT_FALSE(base.CFlashIntf::SynchronizeLoader());
  EXPECT_EQ(base.CFlashIntf::GetLastLoaderResult(), 0u);
  EXPECT_FALSE(base.CFlashIntf::WaitLoaderReady(10));
  IUnknown* info = nullptr;
  EXPECT_FALSE(base.CFlashIntf::GetComponentInfo(&info));
  EXPECT_EQ(base.CFlashIntf::QueryExtensionValue(), 0);
  EXPECT_FALSE(base.CFlashIntf::GetImplementationFlag());
  EXPECT_EQ(base.CFlashIntf::IsAbmModeDetected(), 0);

  // The pointer is stored and compared here but does not point to a CoKorvan, so nothing on this
  // path may dereference it.
  CoKorvan* owner = reinterpret_cast<CoKorvan*>(&intf);  // any non-null owner
  EXPECT_TRUE(base.Attach(owner));
  EXPECT_EQ(base.GetOwner(), owner);
  // Both capabilities are raised first, so the FALSE answers after Detach show that Detach clears
  // them and are not just the initial state. Detach itself answers FALSE even with an owner
  // attached.
  intf.SetChecksumCaps(TRUE, TRUE);
  EXPECT_FALSE(base.Detach());
  EXPECT_EQ(base.GetOwner(), nullptr);
  EXPECT_FALSE(base.CanChecksum16());
  EXPECT_FALSE(base.CanChecksum32());
}

TEST(FlashIntfTest, FakeKeepsTargetMemoryAndRecordsEveryCall) {
  CFakeFlashIntf intf;
  intf.AddMemory(0x20000000, 0x100);
  const BYTE data[4] = {1, 2, 3, 4};
  // The block covers 0x20000000 to 0x200000FF. Four bytes at 0x200000FC end exactly on its last
  // byte, so this write fits, while the same length one address later runs over by one byte.
  EXPECT_TRUE(intf.WriteMemory(CFlashIntf::kModuleAccess, 0x200000FC, 4, data));
  EXPECT_FALSE(intf.WriteMemory(CFlashIntf::kModuleAccess, 0x200000FD, 4, data));  // past the block
  EXPECT_FALSE(intf.WriteMemory(CFlashIntf::kModuleAccess, 0x1FFFFFFF, 1, data));  // before it
  BYTE back[4] = {};
  EXPECT_TRUE(intf.ReadMemory(CFlashIntf::kModuleAccess, 0x200000FC, 4, back, 0));
  EXPECT_EQ(std::vector<BYTE>(back, back + 4), intf.Memory(0x200000FC, 4));
  EXPECT_EQ(intf.Memory(0x200000FC, 4), (std::vector<BYTE>{1, 2, 3, 4}));
  ULONG value = 0;
  EXPECT_TRUE(intf.ReadValue(CFlashIntf::kModuleAccess, 0x200000FC, &value));
  // The value is assembled little-endian: the byte 1 at the lowest address becomes the lowest
  // byte.
  EXPECT_EQ(value, 0x04030201u);
  // The two refused writes are recorded like the accepted ones, while AddMemory and Memory leave
  // no entry.
  EXPECT_EQ(intf.calls, (std::vector<std::string>{
                            "WriteMemory(0x40000001, 0x200000FC, 4)", "WriteMemory(0x40000001, 0x200000FD, 4)",
                            "WriteMemory(0x40000001, 0x1FFFFFFF, 1)", "ReadMemory(0x40000001, 0x200000FC, 4, 0)",
                            "ReadValue(0x40000001, 0x200000FC)"}));
}

TEST(FlashIntfTest, FakeFailsOnRequestAndPlaysTheDriver) {
  CFakeFlashIntf intf;
  // The fill value 0xFF matters further down, where the expected checksums are calculated over
  // sixteen 0xFF bytes.
  intf.AddMemory(0, 16, 0xFF);
  BYTE buffer[16] = {};
  // The count limits the failures: two reads fail and the third succeeds. With -1, as for Connect
  // below, the failures do not run out over the calls made here.
  intf.FailNext("ReadMemory", 2);
  EXPECT_FALSE(intf.ReadMemory(CFlashIntf::kModuleAccess, 0, 16, buffer, 0));
  EXPECT_FALSE(intf.ReadMemory(CFlashIntf::kModuleAccess, 0, 16, buffer, 0));
  EXPECT_TRUE(intf.ReadMemory(CFlashIntf::kModuleAccess, 0, 16, buffer, 0));
  intf.FailNext("Connect", -1);
  EXPECT_EQ(intf.Connect(), 0);
  EXPECT_EQ(intf.Connect(), 0);

  // The checksum service: none without the capability, the 16-bit signature, the CRC-32.
  ULONG sum = 0;
  EXPECT_FALSE(intf.Checksum(1, 0, 16, &sum));
  intf.SetChecksumCaps(TRUE, FALSE);
  ASSERT_TRUE(intf.Checksum(1, 0, 16, &sum));
  EXPECT_EQ(sum, CZEBCRCCalculator().CalcBytes(0xFF, 16));
  // With both capabilities set the 32-bit sum wins over the 16-bit one.
  intf.SetChecksumCaps(TRUE, TRUE);
  ASSERT_TRUE(intf.Checksum(1, 0, 16, &sum));
  EXPECT_EQ(sum, CZEBCRCCalculator(32).CalcBytes(0xFF, 16));

  // The monitor extension answers through the test's driver function.
  intf.driver = [](ULONG start, std::vector<BYTE>& block) {
    block[0] = static_cast<BYTE>(start);
    return TRUE;
  };
  // The block starts with 9, so finding 0x20 at the end shows that the driver function's answer,
  // the start address cut to a byte, came back through the exchange.
  BYTE block[16] = {9};
  EXPECT_TRUE(intf.ExecuteMonitorExtension(0x20, 16, block, 10, 0));
  ULONG answered = 0;
  EXPECT_TRUE(intf.ExchangeMonitorData(16, block, 10, &answered));
  EXPECT_EQ(answered, 16u);
  EXPECT_EQ(block[0], 0x20);
}

}  // namespace
