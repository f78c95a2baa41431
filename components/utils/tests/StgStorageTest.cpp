// The structured-storage backing: the handler's open rules for types 2 and 4, value streams,
// read-only keys, the temporary copy of type 2 and what happens when it cannot go back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "components/utils/tests/HandlerFixture.h"
#include "tests/support/ScopedEnv.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

class StgStorageTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    path_ = dir_ + "/s.stg";
    // Temporary copies of type 2 go to a folder of this test.
    temp_ = dir_ + "/tmp";
    std::filesystem::create_directory(temp_);
    tmpdir_.emplace("TMPDIR", temp_);
  }
  void TearDown() override {
    tmpdir_.reset();
    HandlerFixture::TearDown();
  }
  std::optional<ScopedEnv> tmpdir_;
  size_t TempFiles() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(temp_)) n += e.path().filename().string().rfind("ZEB", 0) == 0;
    return n;
  }
  ComPtr<DIZEBStorage> Create(LONG type = ZEBStorageStruct) {
    ComPtr<DIZEBStorage> root;
    EXPECT_EQ(handler_->CreateFile(type, Bstr(path_).Get(), &root), S_OK);
    return root;
  }

  std::string path_, temp_;
};

TEST_F(StgStorageTest, OpenRulesOfTheHandler) {
  ComPtr<DIZEBStorage> none;
  // A missing file: type 4 answers S_FALSE, type 2 E_FAIL.
  EXPECT_EQ(handler_->OpenFile(ZEBStorageStruct, Bstr(path_).Get(), 0, 0, &none), S_FALSE);
  EXPECT_EQ(handler_->OpenFile(ZEBStorageStructTemp, Bstr(path_).Get(), 0, 0, &none), E_FAIL);
  EXPECT_EQ(handler_->OpenFile(ZEBStorageStruct, Bstr(path_).Get(), 1, 1, &none), S_FALSE);  // create, read-only
  EXPECT_EQ(TempFiles(), 0u);
  {
    ComPtr<DIZEBStorage> held = Create();
    // Share-exclusive: a second open of the same file fails, also with create, and changes nothing.
    EXPECT_EQ(handler_->OpenFile(ZEBStorageStruct, Bstr(path_).Get(), 0, 1, &none), S_FALSE);
    EXPECT_EQ(handler_->OpenFile(ZEBStorageStruct, Bstr(path_).Get(), 1, 0, &none), S_FALSE);
    EXPECT_EQ(held->WriteLong(Bstr("v").Get(), 1, 0, 0), S_OK);
    Bstr path;
    EXPECT_EQ(held->GetPath(&path), S_OK);
    EXPECT_EQ(path.Utf8(), path_);
  }
  ComPtr<DIZEBStorage> again = OpenFile(ZEBStorageStruct, path_, 0, 1);
  EXPECT_EQ(ReadLong(again, "v"), 1);
}

TEST_F(StgStorageTest, ValueStreams) {
  ComPtr<DIZEBStorage> root = Create();
  // An empty string counts as missing.
  EXPECT_EQ(root->WriteString(Bstr("e").Get(), Bstr("").Get()), S_OK);
  EXPECT_EQ(ReadString(root, "e"), "S_FALSE:<untouched>");
  EXPECT_EQ(root->WriteString(Bstr("s").Get(), Bstr("abcdef").Get()), S_OK);
  Bstr limited;
  EXPECT_EQ(root->ReadStringExt(Bstr("s").Get(), 3, &limited), S_OK);
  EXPECT_EQ(limited.Utf8(), "abc");

  const BYTE data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(Ext(root)->WriteBinary(Bstr("b").Get(), 5, data), S_OK);
  BYTE buffer[8] = {};
  LONG count = 0, size = 7;
  EXPECT_EQ(Ext(root)->ReadBinary(Bstr("b").Get(), 5, buffer, &count), S_OK);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(Ext(root)->ReadBinary(Bstr("b").Get(), 8, buffer, &count), S_FALSE);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(Ext(root)->GetBinarySize(Bstr("b").Get(), &size), S_FALSE);
  EXPECT_EQ(size, 0);

  // A long from a stream shorter than 4 bytes is missing.
  EXPECT_EQ(Ext(root)->WriteBinary(Bstr("short").Get(), 2, data), S_OK);
  EXPECT_EQ(ReadLong(root, "short", S_FALSE), -77);
  EXPECT_EQ(root->WriteFlag(Bstr("f").Get(), 5, 0), S_OK);
  LONG flag = 0;
  EXPECT_EQ(root->ReadFlag(Bstr("f").Get(), 0, &flag), S_OK);
  EXPECT_EQ(flag, 1);

  // RemoveKey and RemoveEntry destroy any element of the name.
  EXPECT_EQ(root->RemoveKey(Bstr("s").Get()), S_OK);
  EXPECT_EQ(ReadString(root, "s"), "S_FALSE:<untouched>");
  ComPtr<DIZEBStorage> k = Key(root, "K");
  EXPECT_EQ(root->RemoveEntry(Bstr("K").Get()), S_OK);
  EXPECT_EQ(k->WriteLong(Bstr("x").Get(), 1, 0, 0), S_FALSE);  // its storage went with it
}

TEST_F(StgStorageTest, KeysUnderAReadOnlyNode) {
  {
    ComPtr<DIZEBStorage> root = Create();
    EXPECT_EQ(Key(root, "A")->WriteLong(Bstr("a").Get(), 1, 0, 0), S_OK);
  }
  ComPtr<DIZEBStorage> root = OpenFile(ZEBStorageStruct, path_, 0, 0);
  LONG out = 0;
  EXPECT_EQ(Ext(root)->SetReadOnly(1, &out), S_OK);
  Key(root, "A", 1, S_FALSE);  // create is refused, also for a key that exists
  ComPtr<DIZEBStorage> a = Key(root, "A", 0);
  EXPECT_EQ(a->IsReadOnly(&out), S_OK);
  EXPECT_EQ(ReadLong(a, "a"), 1);
  EXPECT_EQ(a->WriteLong(Bstr("a").Get(), 2, 0, 0), S_FALSE);
}

TEST_F(StgStorageTest, TemporaryCopyGoesBackOnSaveAndRelease) {
  {
    ComPtr<DIZEBStorage> root = Create(ZEBStorageStruct);
    root->WriteLong(Bstr("v").Get(), 1, 0, 0);
  }
  const auto before = std::filesystem::last_write_time(path_);
  {
    // Read-only: the copy is dropped, the file untouched.
    ComPtr<DIZEBStorage> root = OpenFile(ZEBStorageStructTemp, path_, 0, 1);
    EXPECT_EQ(TempFiles(), 1u);
    EXPECT_EQ(ReadLong(root, "v"), 1);
    Bstr path;
    EXPECT_EQ(root->GetPath(&path), S_OK);
    EXPECT_EQ(path.Utf8(), path_);
  }
  EXPECT_EQ(TempFiles(), 0u);
  EXPECT_EQ(std::filesystem::last_write_time(path_), before);
  {
    ComPtr<DIZEBStorage> root = OpenFile(ZEBStorageStructTemp, path_, 0, 0);
    EXPECT_EQ(root->WriteLong(Bstr("v").Get(), 2, 0, 0), S_OK);
    EXPECT_EQ(ReadLong(OpenFile(ZEBStorageStruct, path_, 0, 1), "v"), 1);  // not yet back
    EXPECT_EQ(root->Save(), S_OK);
    EXPECT_EQ(ReadLong(OpenFile(ZEBStorageStruct, path_, 0, 1), "v"), 2);
    EXPECT_EQ(Key(root, "K")->WriteLong(Bstr("k").Get(), 3, 0, 0), S_OK);
  }
  EXPECT_EQ(TempFiles(), 0u);
  EXPECT_EQ(ReadLong(Key(OpenFile(ZEBStorageStruct, path_, 0, 1), "K", 0), "k"), 3);
}

TEST_F(StgStorageTest, FailedCopyBackKeepsBothFiles) {
  {
    ComPtr<DIZEBStorage> root = Create(ZEBStorageStruct);
    root->WriteLong(Bstr("v").Get(), 1, 0, 0);
  }
  ComPtr<DIZEBStorage> root = OpenFile(ZEBStorageStructTemp, path_, 0, 0);
  EXPECT_EQ(root->WriteLong(Bstr("v").Get(), 2, 0, 0), S_OK);
  // The file's place is taken by a folder: nothing can be written there.
  std::filesystem::rename(path_, dir_ + "/kept.stg");
  std::filesystem::create_directory(path_);
  EXPECT_EQ(root->Save(), S_FALSE);
  root.Reset();
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  EXPECT_TRUE(std::filesystem::is_empty(path_));
  // The changes are still in the temporary copy.
  ASSERT_EQ(TempFiles(), 1u);
  for (const auto& e : std::filesystem::directory_iterator(temp_)) {
    EXPECT_EQ(ReadLong(OpenFile(ZEBStorageStruct, e.path().string(), 0, 1), "v"), 2);
  }
}

TEST_F(StgStorageTest, AttachedStorageAndTheOleView) {
  ComPtr<IStorage> stg;
  ASSERT_EQ(StgCreateDocfile(platform::Utf8ToUtf16(path_).c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE,
                             0, &stg),
            S_OK);
  ComPtr<IZEBStorageHandler> handler;
  ASSERT_EQ(handler_->QueryInterface(IID_PPV_ARGS(&handler)), S_OK);
  ComPtr<DIZEBStorage> root;
  EXPECT_EQ(handler->AttachStg(nullptr, 0, 0, &root), E_INVALIDARG);
  ASSERT_EQ(handler->AttachStg(stg, 0, 0, &root), S_OK);
  LONG type = 0;
  EXPECT_EQ(root->GetType(&type), S_OK);
  EXPECT_EQ(type, ZEBStorageStructTemp);
  Bstr path;
  EXPECT_EQ(root->GetPath(&path), S_OK);
  EXPECT_EQ(path.Utf8(), "");
  ComPtr<DIZEBStorage> k = Key(root, "K");
  EXPECT_EQ(k->WriteLong(Bstr("k").Get(), 4, 0, 0), S_OK);
  // The node's IStorage is the file's storage.
  ComPtr<IStorage> view;
  ASSERT_EQ(root->QueryInterface(IID_PPV_ARGS(&view)), S_OK);
  ComPtr<IStream> stream;
  EXPECT_EQ(view->OpenStream(u"missing", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream), STG_E_FILENOTFOUND);
  EXPECT_EQ(root->RenameElement(Bstr("K").Get(), Bstr("L").Get()), S_FALSE);  // its node is open

  // Copy merges another storage's elements.
  ComPtr<DIZEBStorage> other = OpenFile(ZEBStorageStruct, dir_ + "/o.stg", 1, 0);
  EXPECT_EQ(other->WriteString(Bstr("s").Get(), Bstr("x").Get()), S_OK);
  EXPECT_EQ(root->Copy(other), S_OK);
  EXPECT_EQ(ReadString(root, "s"), "x");
  EXPECT_EQ(Names(root, true), std::vector<std::string>{"K"});
}

}  // namespace
