// The QVY library handler against the test libraries (QvyTestLibrary.cpp): binding, the failed
// name of a missing export, the byte write through word accesses and the shared block.
#include "targintf/common/QvyDllHandler.h"

#include <gtest/gtest.h>

#include "framework/header/MemoryMappedFile.h"
#include "platform/core/HResult.h"

namespace {

const std::string kQvyDir = KRV_TEST_BIN_DIR;

TEST(QvyDllHandlerTest, BindsTheTableAndKeepsTheFailedName) {
  CQvyDllHandler qvy;
  EXPECT_FALSE(qvy.Load((kQvyDir + "/NoSuchQvyLibrary.so").c_str()));
  EXPECT_EQ(qvy.GetLastErrorCode(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(qvy.IsLoaded());

  ASSERT_TRUE(qvy.Load((kQvyDir + "/QvyTestLibrary.so").c_str()));
  EXPECT_EQ(qvy.GetFailedName(), nullptr);
  for (int entry = 0; entry < CQvyDllHandler::kEntryCount; ++entry)
    EXPECT_NE(qvy.GetEntry(entry), nullptr) << CQvyDllHandler::EntryName(entry);
  EXPECT_STREQ(CQvyDllHandler::EntryName(CQvyDllHandler::kTraceRegister), "qvy_trace_register");

  // A required export missing: FALSE, the name kept, the library stays with what was resolved.
  EXPECT_FALSE(qvy.Load((kQvyDir + "/QvyTestLibraryNoTrace.so").c_str()));
  EXPECT_STREQ(qvy.GetFailedName(), "qvy_trace");
  EXPECT_EQ(qvy.GetLastErrorCode(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(qvy.IsLoaded());
  EXPECT_NE(qvy.GetEntry(CQvyDllHandler::kSupervisor), nullptr);
  EXPECT_EQ(qvy.GetEntry(CQvyDllHandler::kWrite), nullptr);

  // An optional export missing: loads, the name kept.
  ASSERT_TRUE(qvy.Load((kQvyDir + "/QvyTestLibraryNoItraps.so").c_str()));
  EXPECT_STREQ(qvy.GetFailedName(), "qvy_itraps");
  EXPECT_EQ(qvy.GetEntry(CQvyDllHandler::kItraps), nullptr);
  EXPECT_NE(qvy.GetEntry(CQvyDllHandler::kPecTransferWord), nullptr);

  qvy.Unload();
  EXPECT_FALSE(qvy.IsLoaded());
  EXPECT_EQ(qvy.GetEntry(CQvyDllHandler::kOpen), nullptr);
  EXPECT_EQ(qvy.WriteByteViaWord(4, 1, 0, 0, 0, 0), -1);  // nothing bound
}

TEST(QvyDllHandlerTest, ByteWriteChangesOnlyItsByteOfTheWord) {
  CQvyDllHandler qvy;
  ASSERT_TRUE(qvy.Load((kQvyDir + "/QvyTestLibrary.so").c_str()));
  const auto read = reinterpret_cast<CQvyDllHandler::ReadFn>(qvy.GetEntry(CQvyDllHandler::kRead));
  ASSERT_EQ(qvy.WriteByteViaWord(4, 0x11223344, 2 /* no byte width: written as it is */, 0, 0, 0), 1);
  ASSERT_EQ(qvy.WriteByteViaWord(4, 0x11223344, 0, 0, 0, 0), 0);
  EXPECT_EQ(qvy.WriteByteViaWord(6, 0x1AB, 1, 0, 0, 0), 0);
  DWORD word = 0;
  ASSERT_EQ(read(4, &word, 0, 0, 0), 0);
  EXPECT_EQ(word, 0x11AB3344u);
  EXPECT_EQ(qvy.WriteByteViaWord(0x1000, 0x55, 1, 0, 0, 0), 1);  // the read fails: nothing written
}

TEST(QvyDllHandlerTest, ResetSharedMemoryZerosTheBlock) {
  Win32Ext::CMemoryMappedFile other;
  auto* block = static_cast<unsigned char*>(
      other.MapFile(nullptr, CQvyDllHandler::kSharedMemoryName, CQvyDllHandler::kSharedMemorySize, FALSE));
  ASSERT_NE(block, nullptr);
  for (DWORD i = 0; i < CQvyDllHandler::kSharedMemorySize; ++i) block[i] = 0xA5;
  EXPECT_TRUE(CQvyDllHandler::ResetSharedMemory());
  for (DWORD i = 0; i < CQvyDllHandler::kSharedMemorySize; ++i) ASSERT_EQ(block[i], 0) << i;
  other.Close();
  EXPECT_TRUE(CQvyDllHandler::ResetSharedMemory());  // made anew when nobody holds it
}

}  // namespace
