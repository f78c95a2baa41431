// The communication-device command layer against replies of any size and content: the first bytes
// give the channel's maximum command and reply sizes and whether the device is gone, then each
// reply picks a command code, a completion status and its bytes. Every operation then runs once
// over the scripted device; nothing may read or write past a buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/targintf/tests/TestCommDev.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/seclist/SectionList.h"
#include "interfaces/ZEBDataUtils.h"
#include "targintf/common/CommDevCommonProtHandler.h"
#include "targintf/common/ZEBTargInitCmdList.h"

namespace {

KRV_DEFINE_GUID(kCdpFuzzComponent, "3F7A1C52-6E08-4B9D-A4F3-2C8E5D1B7A69");

class CFuzzHandler : public CCommDevCommonProtHandler {
 public:
  // One constant for all arguments, so the timeout does not vary with the transfer sizes that the
  // input leads to.
  DWORD GetTransferTimeout(DWORD, DWORD) override { return 10; }
};

class CFuzzCmdList : public CZEBTargInitCmdList {
 public:
  // Accepts each command code, so support is no reason to leave out the entries added to the list
  // below.
  BOOL IsCmdSupported(DWORD) const override { return TRUE; }
};

// A validity set over a bit vector with a cursor.
class CFuzzFlags : public platform::ObjectRoot, public IZEBFlagArray {
 public:
  BEGIN_COM_MAP(CFuzzFlags)
    COM_INTERFACE_ENTRY(IZEBFlagArray)
  END_COM_MAP()
  std::vector<bool> bits = std::vector<bool>(256);
  // Moves by whatever count the layer passes and may run beyond the 256 stored bits, so stores
  // must check the range first.
  ULONG cursor = 0;
  HRESULT InitFlags(ULONG, LONG) override { return S_OK; }
  HRESULT Unused4(ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT ClearFlags() override { return S_OK; }
  HRESULT WriteBits(ULONG, const BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT ReadBits(ULONG, BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Unused8(ULONG, BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetFlagCount(LONG, ULONG* count) override { return *count = 0, S_FALSE; }
  HRESULT SetFlag(ULONG) override { return S_OK; }
  HRESULT ClearFlag(ULONG) override { return S_OK; }
  HRESULT TestFlag(ULONG) override { return S_FALSE; }
  HRESULT IsAllocated() override { return S_OK; }
  HRESULT WriteBitsAtCursor(ULONG count, const BYTE* buffer, ULONG* written) override {
    // Reads every bit it is told to: the layer must hand over a bitmap that long.
    ULONG n = 0;
    for (; n < count; ++n) {
      // Bits are packed lowest first: n = 10 reads byte 1, bit 2.
      const bool bit = (buffer[n / 8] >> (n % 8)) & 1;
      // The input bit was already read above, so a short bitmap is touched even when the cursor
      // lies outside the stored range and nothing is kept.
      if (cursor + n < bits.size()) bits[cursor + n] = bit;
    }
    cursor += n;
    // Adds to the caller's count instead of setting it, so the caller must have initialised it.
    if (written) *written += n;
    return S_OK;
  }
  HRESULT AdvanceCursor(ULONG count) override { return cursor += count, S_OK; }
  HRESULT SetCursor(ULONG bit) override { return cursor = bit, S_OK; }
  HRESULT GetCursor(ULONG* bit) override { return *bit = cursor, S_OK; }
  HRESULT SetNextFlags(ULONG count) override { return cursor += count, S_OK; }
  HRESULT ClearNextFlags(ULONG count) override { return cursor += count, S_OK; }
};

const ULONG kCdpFuzzCodes[] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x114, 0x115, 0x120, 0x121, 0x122,
                               0x123, 0x124, 0x130, 0x131, 0x132, 0x133, 0x134, 0x141, 0x142, 0x160};

// A forward-only reader over the fuzzer's bytes, which it does not own. Reading past the end
// yields 0 and leaves the position alone, so short inputs need no special handling.
class CFuzzInput {
 public:
  CFuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_pos >= m_size; }
  uint8_t Byte() { return Empty() ? 0 : m_data[m_pos++]; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// Two of the six picks give S_OK. The 0x8009, 0x40400 and 0x8000-based values have the sign bit
// clear, so SUCCEEDED accepts them although they are not S_OK; only E_FAIL is a failing HRESULT.
HRESULT FuzzStatus(uint8_t pick, CFuzzInput& in) {
  switch (pick % 6) {
    case 0:
    case 1:
      return S_OK;
    case 2:
      return 0x8009;
    case 3:
      return 0x40400;
    case 4:
      // Takes one more input byte, which shifts the reply length and content that follow: a byte
      // of 0x09 gives 0x8009, the same as pick 2.
      return 0x8000 | in.Byte();
    default:
      return E_FAIL;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzInput in(data, size);
  platform::ComPtr<ITestCommDevScript> device;
  if (FAILED(CreateTestCommDev(nullptr, IID_ITestCommDevScript, reinterpret_cast<void**>(&device)))) return 0;
  CTestCommDevScript* script = device->Script();
  // Both limits fall in 0 to 95, for example 200 % 96 = 8. Zero and tiny sizes are meant to occur,
  // and the 200-byte transfers below always exceed the limit.
  script->channelInfo[1] = in.Byte() % 96;
  script->channelInfo[2] = in.Byte() % 96;
  script->lost = in.Byte() & 1;
  // Each pass consumes at least the code byte, so the loop ends.
  while (!in.Empty()) {
    // The table has 21 codes: byte 21 wraps to 0x100, and byte 255 gives index 3, 0x103.
    const ULONG code = kCdpFuzzCodes[in.Byte() % (sizeof kCdpFuzzCodes / sizeof kCdpFuzzCodes[0])];
    CTestCommDevScript::Reply reply;
    reply.status = FuzzStatus(in.Byte(), in);
    // At most 127 bytes, fewer when the input runs out first. A reply may therefore be longer than
    // the maximum set above.
    const size_t length = in.Byte() % 128;
    for (size_t i = 0; i < length && !in.Empty(); ++i) reply.bytes.push_back(in.Byte());
    // Replies for one code queue up in input order, so repeated commands can get different
    // answers.
    script->replies[code].push_back(reply);
  }

  CZEBDiagHelper diag(&kCdpFuzzComponent);
  CFuzzHandler handler;
  // The scripted replies can already make opening fail; such an input ends here, before any
  // operation runs.
  if (!handler.AttachCommDev(&diag, device.Get()) || !handler.OpenChannel(1, 0)) return 0;
  platform::ComPtr<CFuzzFlags> flags;
  if (FAILED(platform::CreateInstance(&flags))) return 0;

  // The vectors are exactly as long as the counts passed below, so an access beyond a count also
  // leaves the heap block, where a memory checker can see it.
  std::vector<BYTE> bytes(200, 0x5A);
  std::vector<DWORD> addresses(30, 0x1000), values(30, 0);
  DWORD word = 0, other = 0;
  BOOL ok = FALSE;
  WORD crc = 0;
  // Results are ignored from here on. With arbitrary replies any outcome is acceptable, and one
  // failed operation must not keep the later ones from running.
  handler.WriteValue(2, 0, 0, 1, ~0u, &ok);
  handler.ReadValue(2, 0, 0, &word, &ok);
  handler.WriteValues(2, 0, 30, addresses.data(), values.data(), nullptr, nullptr, &ok);
  handler.ReadValues(2, 0, 30, addresses.data(), values.data(), flags.Get(), &ok);
  // The same read again without a validity set, to run the path for a null flag array.
  handler.ReadValues(2, 0, 30, addresses.data(), values.data(), nullptr, &ok);
  handler.WriteBlock(1, 0, 0, 200, bytes.data(), nullptr, &ok);
  handler.ReadBlock(1, 0, 0, 200, bytes.data(), flags.Get(), &ok);
  handler.ReadBlock(1, 0, 0, 200, bytes.data(), nullptr, &ok);
  handler.FillMemory(2, 0, 0, 4, 0);
  handler.CopyMemory(0, 0, 4, 8);
  handler.CalcCrc16(0, 0, 200, &crc);
  handler.FamilyControl1();
  handler.FamilyControl2(1, &ok);
  handler.FamilyControl3(2);
  handler.EnableTimeMeasurement(TRUE);
  handler.PrepareTimeMeasurement(3);
  handler.ReadTimeMeasurement(1, &word);
  handler.ReadTimeBase(&word);
  handler.SetSwBreakpoint(0, &word, &other);
  handler.ClearSwBreakpoint(0, word, &other);
  handler.WriteUserStream(0, 200, bytes.data(), &word);
  handler.ReadUserStream(0, 200, bytes.data(), &word);
  const DWORD sync[5] = {1, 2, 3, 4, 5};
  handler.SetSyncConfig(sync);
  handler.CheckConnection();
  CFuzzCmdList list;
  for (WORD i = 0; i < 9; ++i) list.AddCmd({7, 1, {i, 0, 0}});
  handler.WriteInitCommands(list);
  SectionList::CSectionList boot, main, read;
  // The sections take 20, 90 and 3 bytes from the 200-byte buffer, so their sources stay inside
  // it.
  boot.AddSection(0x100, 20, bytes.data(), SectionList::ADD_SEPARATE);
  main.AddSection(0x200, 90, bytes.data(), SectionList::ADD_SEPARATE);
  main.AddSection(0x400, 3, bytes.data(), SectionList::ADD_SEPARATE);
  handler.WriteSections(boot, main);
  handler.ReadSections(read);
  handler.Close();
  return 0;
}
