// Test equipment of the user stream tests: a handler with its channels, a recording sink, and
// byte helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/targintf/streams/UserStreamHandler.h"

using Bytes = std::vector<BYTE>;

inline Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes Le16(int v) { return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)}; }
inline Bytes Le32(uint32_t v) {
  return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
}
inline Bytes Pattern(size_t n, int start = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>(start + i * 7);
  return b;
}

// Counts the channel's calls.
class CRecordingSink : public platform::ObjectRoot, public IZEBUserStreamSink {
 public:
  BEGIN_COM_MAP(CRecordingSink)
    COM_INTERFACE_ENTRY(IZEBUserStreamSink)
  END_COM_MAP()
  HRESULT OnTargetData() override {
    ++calls;
    return S_OK;
  }
  int calls = 0;
};

// A handler set up as the target interface sets it up, with its first channel.
class UserStreamFixture : public ::testing::Test {
 protected:
  void MakeHandler(LONG wordSize, ULONG htSize = 4096, ULONG thSize = 4096) {
    ASSERT_EQ(platform::CreateInstance(&handler_), S_OK);
    ASSERT_TRUE(handler_->Init(wordSize, htSize, thSize));
    channel_ = handler_->FindByIndex(0);
    ASSERT_TRUE(channel_);
  }
  void SetUp() override { MakeHandler(32); }
  void TearDown() override {
    if (handler_) handler_->RemoveAll();
  }

  IZEBUserStream* Stream() { return channel_.Get(); }
  // Delivers target bytes; the count the channel took.
  ULONG Put(const Bytes& bytes) {
    ULONG consumed = 0;
    EXPECT_TRUE(channel_->PutTargetData(static_cast<ULONG>(bytes.size()), bytes.data(), &consumed));
    return consumed;
  }
  // Everything the host may read.
  Bytes ReadAll() {
    Bytes out(1 << 16);
    ULONG read = 0;
    EXPECT_EQ(Stream()->Read(static_cast<ULONG>(out.size()), out.data(), &read), S_OK);
    out.resize(read);
    return out;
  }
  // Everything waiting for the target.
  Bytes Fetch(ULONG size = 1 << 16) {
    Bytes out(size);
    ULONG count = 0;
    EXPECT_TRUE(channel_->GetHostData(size, out.data(), &count));
    out.resize(count);
    return out;
  }
  void Write(const Bytes& bytes) {
    ULONG written = 0;
    ASSERT_EQ(Stream()->Write(static_cast<ULONG>(bytes.size()), bytes.data(), &written), S_OK);
    ASSERT_EQ(written, bytes.size());
  }

  platform::ComPtr<CoUserStreamHandler> handler_;
  platform::ComPtr<CoUserStreamChannel> channel_;
};
