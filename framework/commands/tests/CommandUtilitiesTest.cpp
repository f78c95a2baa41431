// Creation straight from a server file, the read-only file stream and the string list.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <optional>

#include "framework/commands/FindStringArray.h"
#include "framework/commands/InFileStream.h"
#include "framework/commands/ZEBCOMHelper.h"
#include "framework/commands/tests/CmdTestModule.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedEnv.h"

using platform::ComPtr;

namespace {

// Points the registry at a temporary folder through an environment variable, so that registering
// the test class leaves the user's registry alone and each test starts without an entry.
class ComHelper : public ::testing::Test {
 protected:
  void SetUp() override { registryEnv_.emplace("KRV_REGISTRY_DIR", registry_.Path()); }
  // Ends the override before the members are destroyed. The folder is declared after it and would
  // otherwise be removed while the variable still named it.
  void TearDown() override { registryEnv_.reset(); }
  std::optional<ScopedEnv> registryEnv_;
  // Names the server file of the class in HKCR.
  void RegisterServer(const std::string& path) {
    HKEY key = nullptr;
    const std::string name = "CLSID\\" + platform::GuidToString(CLSID_CmdTestWidget) + "\\InprocServer32";
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The null value name selects the key's default value, where COM looks for the server path.
    // The size includes the terminating null, as REG_SZ data requires.
    ASSERT_EQ(RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                            static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  TempDir registry_;
};

TEST_F(ComHelper, CreatesFromTheRegisteredServerFile) {
  RegisterServer(KRV_TEST_BIN_DIR "/CmdTestModule.so");
  ComPtr<IPersist> widget;
  ASSERT_EQ(MfcExt::CZEBCOMHelper::CreateInstance(CLSID_CmdTestWidget, nullptr, IID_IPersist,
                                                  reinterpret_cast<void**>(&widget)),
            S_OK);
  CLSID clsid{};
  EXPECT_EQ(widget->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_CmdTestWidget);

  // The class object alone comes locked; the caller unlocks and releases it.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(MfcExt::CZEBCOMHelper::GetClassObject(CLSID_CmdTestWidget, IID_IClassFactory,
                                                  reinterpret_cast<void**>(&factory)),
            S_OK);
  factory->LockServer(FALSE);
  // The class is registered and would load, so the missing output pointer is the sole reason for
  // this failure.
  EXPECT_EQ(MfcExt::CZEBCOMHelper::CreateInstance(CLSID_CmdTestWidget, nullptr, IID_IPersist, nullptr),
            E_INVALIDARG);
}

// GetClassObject tells an unregistered or missing server from one that loads without an entry
// point, while CreateInstance answers E_POINTER for all three.
TEST_F(ComHelper, ServerFileFailures) {
  struct Case {
    const char* server;  // null: not registered
    HRESULT create;      // CreateInstance: no factory comes
    HRESULT classObject;
  };
  // The unregistered row has to stay first: the registration made by a later row lasts until the
  // test ends.
  const Case cases[] = {
      {nullptr, E_POINTER, REGDB_E_CLASSNOTREG},
      {"/nonexistent/folder/missing.so", E_POINTER, REGDB_E_CLASSNOTREG},
      {KRV_TEST_BIN_DIR "/CmdTestNoEntryModule.so", E_POINTER, CO_E_ERRORINDLL},
  };
  for (const auto& c : cases) {
    if (c.server) RegisterServer(c.server);
    // A value that is not null, so the check for null proves that a failed call clears the output.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(MfcExt::CZEBCOMHelper::GetClassObject(CLSID_CmdTestWidget, IID_IClassFactory, &out), c.classObject)
        << (c.server ? c.server : "(none)");
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(MfcExt::CZEBCOMHelper::CreateInstance(CLSID_CmdTestWidget, nullptr, IID_IPersist, &out), c.create);
  }
}

// Uses offsets that do not fit into 32 bits. The marker lies at 4294967306, which would become 10
// if the upper half were lost.
TEST(InFileStream, ReadsAndSeeksPastFourGigabytes) {
  TempDir files;
  const std::string path = files.File("sparse.bin");
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  const off_t fiveGiB = off_t{5} << 30;
  const off_t marker = (off_t{4} << 30) + 10;
  // Sets the length to 5 GiB before anything is written, so that the position counted from the end
  // is known.
  ASSERT_EQ(::ftruncate(fd, fiveGiB), 0);  // sparse: no blocks are written
  // pwrite takes its offset as an argument, so the two writes do not depend on a file position.
  ASSERT_EQ(::pwrite(fd, "KRV", 3, marker), 3);
  ASSERT_EQ(::pwrite(fd, "end", 3, fiveGiB - 3), 3);
  ::close(fd);

  ComPtr<CoInFileStream> stream;
  ASSERT_EQ(platform::CreateInstance(&stream), S_OK);
  // A failed open leaves the stream usable: the same object opens the real file next.
  EXPECT_EQ(stream->OpenFile(files.File("missing.bin").c_str()), E_FAIL);
  ASSERT_EQ(stream->OpenFile(path.c_str()), S_OK);

  LARGE_INTEGER move{};
  move.QuadPart = marker;
  ULARGE_INTEGER position{};
  ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, &position), S_OK);
  EXPECT_EQ(position.QuadPart, static_cast<ULONGLONG>(marker));
  char buffer[8] = {};
  ULONG read = 0;
  ASSERT_EQ(stream->Read(buffer, 3, &read), S_OK);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(std::string(buffer, 3), "KRV");
  // Reading 3 bytes moved the position to marker + 3, so one step back gives marker + 2.
  move.QuadPart = -1;
  ASSERT_EQ(stream->Seek(move, STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position.QuadPart, static_cast<ULONGLONG>(marker + 2));

  // A short read at the end of the file is a success with the count.
  move.QuadPart = -3;
  ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position.QuadPart, static_cast<ULONGLONG>(fiveGiB - 3));
  // Asks for 8 bytes where 3 are left.
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(std::string(buffer, 3), "end");
  // At the end of the file the result is still S_OK, so a reading loop has to stop on a count of 0
  // and not on the result.
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 0u);

  // Other origins, positions before the start and writing are refused.
  move.QuadPart = 0;
  // The valid origins are 0, 1 and 2, which makes 3 the first one outside the range.
  EXPECT_EQ(stream->Seek(move, 3, &position), E_FAIL);
  move.QuadPart = -1;
  EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, &position), E_FAIL);
  ULARGE_INTEGER size{};
  EXPECT_EQ(stream->SetSize(size), E_FAIL);  // opened for reading
  EXPECT_EQ(stream->Write("x", 1, &read), E_NOTIMPL);
  EXPECT_EQ(stream->Stat(nullptr, 0), E_NOTIMPL);
  ComPtr<IStream> clone;
  EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
}

// The list accepts the same text twice. The number decides what removal may take: an entry with 0
// goes, one with another number stays.
TEST(FindStringArray, RemovesOnlyTheEntriesWithNumberZero) {
  CFindStringArray list;
  EXPECT_TRUE(list.AddString("View", 0));
  EXPECT_TRUE(list.AddString("View", 1));
  EXPECT_TRUE(list.AddString("Other", 0));
  EXPECT_TRUE(list.FindString("View"));
  EXPECT_FALSE(list.FindString("view"));  // case-sensitive

  EXPECT_TRUE(list.RemoveString("View"));
  // The first of the three entries is gone and the others have moved down, so index 0 now holds
  // the "View" entry with number 1.
  ASSERT_EQ(list.GetSize(), 2);
  EXPECT_EQ(list.GetAt(0), "View");
  EXPECT_EQ(list.GetNumberAt(0), 1);
  EXPECT_TRUE(list.FindString("View"));
  EXPECT_FALSE(list.RemoveString("View"));  // only the repeatable entry is left
  EXPECT_FALSE(list.RemoveString("Missing"));
}

}  // namespace
