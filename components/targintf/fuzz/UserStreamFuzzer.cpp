// A user stream channel with target file requests on, driven by any bytes: the first byte picks
// the word size, then each step byte picks what happens next: the target delivers a slice of
// the input, the host service answers, reads or supplies data for a queued request, the family
// fetches and returns host bytes, or the queue is reset.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "components/targintf/streams/TargetFileSystem.h"
#include "components/targintf/streams/UserStreamHandler.h"

namespace {

class CInput {
 public:
  CInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_pos >= m_size; }
  uint8_t Byte() { return Empty() ? 0 : m_data[m_pos++]; }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  // The next n bytes (fewer at the end).
  const uint8_t* Take(size_t n, size_t* got) {
    *got = std::min(n, m_size - std::min(m_pos, m_size));
    const uint8_t* at = m_data + std::min(m_pos, m_size);
    m_pos += *got;
    return at;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CInput in(data, size);
  platform::ComPtr<CoUserStreamHandler> handler;
  if (FAILED(platform::CreateInstance(&handler))) return 0;
  const uint8_t kind = in.Byte();
  const LONG wordSize = kind % 3 == 0 ? 16 : kind % 3 == 1 ? 32 : static_cast<LONG>(kind);
  if (!handler->Init(wordSize, 64 + (kind & 0x70), 64)) return 0;
  platform::ComPtr<CoUserStreamChannel> channel = handler->FindByIndex(0);
  IZEBUserStream* stream = channel.Get();
  IZEBTargetFileSystem* fs = channel.Get();
  stream->Open(0);
  fs->SetEnabled(1);
  static std::vector<BYTE> buffer(1 << 16);
  int steps = 0;
  while (!in.Empty() && ++steps < 4096) {
    const uint8_t op = in.Byte();
    const ULONG index = op >> 4;
    switch (op & 0x0F) {
      default: {  // the target delivers
        size_t n = 0;
        const uint8_t* bytes = in.Take(1 + in.Byte(), &n);
        ULONG consumed = 0;
        channel->PutTargetData(static_cast<ULONG>(n), bytes, &consumed);
        if (consumed > n) __builtin_trap();
        break;
      }
      case 1: {
        tagTargetFileRequest request{};
        if (fs->GetRequest(index, &request) == S_OK) FreeTargetFileRequest(request);
        break;
      }
      case 2: {
        // The host service knows from the request whether the answer carries a name.
        tagTargetFileRequest request{};
        const bool listing = fs->GetRequest(index, &request) == S_OK && request.dwCode == 8;
        FreeTargetFileRequest(request);
        tagTargetFileResponse response{};
        response.lResult = static_cast<LONG>(in.Word());
        response.lError = static_cast<LONG>(in.Word());
        platform::Bstr name("name.txt");
        if (listing) response.nameOrStat1.bstrValue = (in.Byte() & 1) ? static_cast<BSTR>(name) : nullptr;
        else response.nameOrStat1.dwValue = in.Word();
        for (FILETIME& t : response.times) t = {in.Word(), in.Word()};
        fs->SetResponse(index, &response);
        break;
      }
      case 3: {
        const ULONG count = in.Word() & 0x3FF;
        fs->SetReadData(index, count, buffer.data());
        break;
      }
      case 4: {
        const ULONG bytes = in.Word() & 0xFFFF;
        fs->GetWriteData(index, bytes, buffer.data());
        break;
      }
      case 5: {
        ULONG got = 0;
        channel->GetHostData(in.Byte() * 4, buffer.data(), &got);
        if (in.Byte() & 1) channel->ReturnHostData(in.Byte());
        break;
      }
      case 6: {
        ULONG got = 0;
        stream->Read(in.Byte() * 16, buffer.data(), &got);
        break;
      }
      case 7:
        if (in.Byte() == 0x5A) fs->Reset();
        break;
      case 8:
        fs->SetEnabled(in.Byte() & 1);
        break;
    }
  }
  handler->RemoveAll();
  return 0;
}
