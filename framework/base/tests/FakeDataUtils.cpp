// The bodies of the fake data utility objects and the fake target interface.
#include "framework/base/tests/FakeDataUtils.h"

namespace fakes {

// Implements small working versions of the data utilities (bit flags, an additive checksum, CAN
// timing values and typed arrays) and a target interface over a byte vector. State lives in plain
// members, and operations the fakes do not serve answer E_NOTIMPL. The array maker creates an
// array and then initializes it with its type, which fixes the item width for later access. The
// target interface logs memory operations as text and, in ReadBlock, marks the bytes it could read
// in a flag array supplied by the caller.
HRESULT CFakeFlagArray::InitFlags(ULONG count, LONG fill) {
  if (count == 0) return E_INVALIDARG;
  bits.assign(count, fill != 0);
  return S_OK;
}

HRESULT CFakeFlagArray::Unused4(ULONG, ULONG, ULONG) { return E_NOTIMPL; }

HRESULT CFakeFlagArray::ClearFlags() {
  bits.clear();
  return S_OK;
}

HRESULT CFakeFlagArray::WriteBits(ULONG, const BYTE*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT CFakeFlagArray::ReadBits(ULONG, BYTE*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT CFakeFlagArray::Unused8(ULONG, BYTE*, ULONG, ULONG*) { return E_NOTIMPL; }

// With setOnly 0 this counts all flags, set or not, which gives the size of the array. A count of
// zero answers S_FALSE, so an array without flags and one with no flag set look alike when setOnly
// is nonzero.
HRESULT CFakeFlagArray::GetFlagCount(LONG setOnly, ULONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  for (bool bit : bits) *count += setOnly ? bit : 1;
  return *count ? S_OK : S_FALSE;
}

HRESULT CFakeFlagArray::SetFlag(ULONG bit) { return Put(bit, true); }

HRESULT CFakeFlagArray::ClearFlag(ULONG bit) { return Put(bit, false); }

HRESULT CFakeFlagArray::TestFlag(ULONG bit) {
  if (bit >= bits.size()) return E_INVALIDARG;
  return bits[bit] ? S_OK : S_FALSE;
}

HRESULT CFakeFlagArray::IsAllocated() { return bits.empty() ? S_FALSE : S_OK; }

HRESULT CFakeFlagArray::WriteBitsAtCursor(ULONG, const BYTE*, ULONG*) { return E_NOTIMPL; }

HRESULT CFakeFlagArray::AdvanceCursor(ULONG) { return E_NOTIMPL; }

// The position just past the last flag is allowed, as it is where the cursor stands after the last
// flag was written. Writing a flag from there fails.
HRESULT CFakeFlagArray::SetCursor(ULONG bit) {
  if (bit > bits.size()) return E_INVALIDARG;
  cursor = bit;
  return S_OK;
}

HRESULT CFakeFlagArray::GetCursor(ULONG* bit) {
  if (!bit) return E_POINTER;
  *bit = cursor;
  return S_OK;
}

// Works flag by flag and does not undo anything on failure. With 8 flags, the cursor at 6 and a
// count of 4, flags 6 and 7 are set, the cursor stops at 8 and the answer is E_INVALIDARG.
HRESULT CFakeFlagArray::SetNextFlags(ULONG count) {
  for (ULONG i = 0; i < count; ++i)
    if (FAILED(Put(cursor, true))) return E_INVALIDARG;
    else ++cursor;
  return S_OK;
}

HRESULT CFakeFlagArray::ClearNextFlags(ULONG count) {
  for (ULONG i = 0; i < count; ++i)
    if (FAILED(Put(cursor, false))) return E_INVALIDARG;
    else ++cursor;
  return S_OK;
}

// Shared range check for the single and cursor-based writers. Without flags every index is out of
// range, so InitFlags has to come first.
HRESULT CFakeFlagArray::Put(ULONG bit, bool value) {
  if (bit >= bits.size()) return E_INVALIDARG;
  bits[bit] = value;
  return S_OK;
}

HRESULT CFakeCheckSum::get_Value(LONG* out) { return *out = static_cast<LONG>(sum), S_OK; }

HRESULT CFakeCheckSum::put_Value(LONG in) { return sum = static_cast<ULONG>(in), S_OK; }

HRESULT CFakeCheckSum::get_Mode(tagZEBCheckSumMode* out) { return *out = ZEBCheckSumCRC16, S_OK; }

// Accepts the one mode that get_Mode reports and stores nothing. The mode does not affect the
// arithmetic, which is a plain sum, so expected values in tests are sums too.
HRESULT CFakeCheckSum::put_Mode(tagZEBCheckSumMode in) { return in == ZEBCheckSumCRC16 ? S_OK : E_INVALIDARG; }

HRESULT CFakeCheckSum::Add(IUnknown*, LONG*) { return E_NOTIMPL; }

HRESULT CFakeCheckSum::AddByte(BYTE value, VARIANT count, LONG* out) { return Added(value, count, out); }

// The cast to unsigned keeps the value at 16 bits: -1 adds 65535 instead of being sign-extended to
// the full width of the sum.
HRESULT CFakeCheckSum::AddWord(SHORT value, VARIANT count, LONG* out) {
  return Added(static_cast<USHORT>(value), count, out);
}

HRESULT CFakeCheckSum::AddDword(LONG value, VARIANT count, LONG* out) {
  return Added(static_cast<ULONG>(value), count, out);
}

// Adds byte by byte to the running sum, so the bytes 1, 2 and 3 after a sum of 10 give 16. Unlike
// the single-value methods it makes no entry in counts.
HRESULT CFakeCheckSum::AddBlock(DWORD size, const BYTE* data, DWORD* out) {
  if (!size || !data) return E_INVALIDARG;
  for (DWORD i = 0; i < size; ++i) sum += data[i];
  if (out) *out = sum;
  return S_OK;
}

// Records the count's variant type and value, then adds value that many times. A VT_I4 count of 3
// with value 5 adds 15 and records "3:3". Another type, such as VT_EMPTY, adds once and records -1
// as its value. A zero or negative VT_I4 count adds nothing.
HRESULT CFakeCheckSum::Added(ULONG value, const VARIANT& count, LONG* out) {
  counts.push_back(std::to_string(count.vt) + ":" + std::to_string(count.vt == VT_I4 ? count.lVal : -1));
  const LONG times = count.vt == VT_I4 ? count.lVal : 1;
  for (LONG i = 0; i < times; ++i) sum += value;
  if (out) *out = static_cast<LONG>(sum);
  return S_OK;
}

// Generates a getter and a setter over one slot of values. The slots are independent, so setting
// one property recalculates no other. Slot 1 is left out because the baud rate setter has a check
// of its own.
#define KRV_FAKE_PROPERTY(name, index)                                                                    \
  HRESULT CFakeCanCalc::get_##name(ULONG* out) { return out ? (*out = values[index], S_OK) : E_POINTER; } \
  HRESULT CFakeCanCalc::put_##name(ULONG in) { return values[index] = in, S_OK; }
KRV_FAKE_PROPERTY(BaseClock, 0)
KRV_FAKE_PROPERTY(BRP, 2)
KRV_FAKE_PROPERTY(TSEG1, 3)
KRV_FAKE_PROPERTY(TSEG2, 4)
KRV_FAKE_PROPERTY(SJW, 5)
KRV_FAKE_PROPERTY(BTR, 6)
#undef KRV_FAKE_PROPERTY

HRESULT CFakeCanCalc::get_BaudRate(ULONG* out) { return out ? (*out = values[1], S_OK) : E_POINTER; }

// Zero is refused and leaves the stored rate as it was.
HRESULT CFakeCanCalc::put_BaudRate(ULONG in) { return in ? (values[1] = in, S_OK) : E_INVALIDARG; }

// Copies the first Size() bytes of value, which are the low ones on a little-endian machine:
// 0x12345678 put into a word array is stored as 0x5678.
HRESULT CFakeArray::SetItem(LONG position, ULONG value) {
  if (position < 0 || position >= count) return E_INVALIDARG;
  std::memcpy(&bytes[position * Size()], &value, Size());
  return S_OK;
}

HRESULT CFakeArray::GetItem(LONG position, ULONG* value) {
  if (position < 0 || position >= count) return E_INVALIDARG;
  if (!value) return E_POINTER;
  *value = 0;
  std::memcpy(value, &bytes[position * Size()], Size());
  return S_OK;
}

HRESULT CFakeArray::GetSize(LONG* out) { return *out = count, S_OK; }

HRESULT CFakeArray::GetType(LONG* out) { return *out = type, S_OK; }

HRESULT CFakeArray::CanResize(LONG* out) { return *out = 1, S_OK; }

// Existing items stay and added ones are zero. A count of 0 is refused here, although the maker
// can create an empty array.
HRESULT CFakeArray::Resize(LONG newCount) {
  if (newCount <= 0) return E_INVALIDARG;
  count = newCount;
  bytes.resize(count * Size());
  return S_OK;
}

// Sums bytes, not items: a word item 0x0102 adds 3.
HRESULT CFakeArray::CalcCheckSum(ULONG start, ULONG* out) {
  ULONG sum = start;
  for (BYTE b : bytes) sum += b;
  *out = sum;
  return S_OK;
}

HRESULT CFakeArray::Fill(ULONG value) {
  for (LONG i = 0; i < count; ++i) SetItem(i, value);
  return S_OK;
}

HRESULT CFakeArray::GetText(BSTR* text) { return GiveText(std::string(bytes.begin(), bytes.end()), text); }

// Hands out the array's own storage, not a copy. The caller must not free it, and a Resize or Init
// may leave the pointer dangling.
HRESULT CFakeArray::GetBuffer(BYTE** buffer) { return *buffer = bytes.data(), bytes.empty() ? E_FAIL : S_OK; }

HRESULT CFakeArray::GetByteSize(ULONG* size) { return *size = static_cast<ULONG>(bytes.size()), S_OK; }

// Type has to be set before Size() is used, since it decides how many zero bytes the items need.
// Two words take 4 bytes, two dwords 8.
void CFakeArray::Init(LONG t, LONG n) {
  type = t;
  count = n;
  bytes.assign(n * Size(), 0);
}

size_t CFakeArray::Size() const { return type == 2 ? 2 : type == 3 ? 4 : 1; }

HRESULT CFakeArrayMaker::MakeByteArray(LONG count, DIZEBArray** out) { return Make(1, count, out); }

HRESULT CFakeArrayMaker::MakeWordArray(LONG count, DIZEBArray** out) { return Make(2, count, out); }

HRESULT CFakeArrayMaker::MakeDwordArray(LONG count, DIZEBArray** out) { return Make(3, count, out); }

// An empty array is still a real object: count 0 answers S_FALSE with out filled, so the caller
// has to release it as after S_OK.
HRESULT CFakeArrayMaker::Make(LONG type, LONG count, DIZEBArray** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (count < 0) return E_INVALIDARG;
  platform::ComPtr<CFakeArray> array;
  HRESULT hr = platform::CreateInstance(&array);
  if (FAILED(hr)) return hr;
  array->Init(type, count);
  *out = array.As<DIZEBArray>().Detach();
  return count ? S_OK : S_FALSE;
}

HRESULT CFakeTargIntf::GetName(BSTR*, BSTR*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::GetVersion(IZEBVersionInfo**, BSTR*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::ShowAbout(HWND) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::SetLogLevel(ULONG, IZEBLogSink*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::SetErrorInfoSink(IZEBErrorInfoSink*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::ShowSetup(HWND, LONG*) { return E_NOTIMPL; }

// An empty map stands for a target without capability queries. Once it has an entry, unknown ids
// answer 0 rather than an error.
HRESULT CFakeTargIntf::QueryCapabilities(ULONG count, ULONG* ids, ULONG* values) {
  if (capabilities.empty()) return E_NOTIMPL;
  for (ULONG i = 0; i < count; ++i) {
    auto it = capabilities.find(ids[i]);
    values[i] = it == capabilities.end() ? 0 : it->second;
  }
  return S_OK;
}

HRESULT CFakeTargIntf::Init(VARIANT, VARIANT, IUnknown*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::Cleanup() { return E_NOTIMPL; }

HRESULT CFakeTargIntf::IsInitialized() { return E_NOTIMPL; }

HRESULT CFakeTargIntf::RestoreSettings() { return E_NOTIMPL; }

HRESULT CFakeTargIntf::StoreSettings() { return E_NOTIMPL; }

HRESULT CFakeTargIntf::BeginCmdSequence() { return E_NOTIMPL; }

HRESULT CFakeTargIntf::EndCmdSequence() { return E_NOTIMPL; }

HRESULT CFakeTargIntf::ShowDiagSetup(HWND) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::Test_IZEBComponent() { return E_NOTIMPL; }

HRESULT CFakeTargIntf::GetConnectionState(BSTR*, LONG*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::Connect(LONG, ULONG*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::Disconnect(LONG) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::GetTargetVersion(BSTR*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::TestConnection(ULONG*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::ResetTarget(ULONG*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::ExecSpecialCmd(BSTR) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::ModifyMem(ULONG, ULONG, ULONG, ULONG) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::WriteMemMulti(ULONG, ULONG, const ULONG*, const ULONG*, IUnknown*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::ReadMemMulti(ULONG, ULONG, const ULONG*, ULONG*, IZEBFlagArray*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::ModifyMemMulti(ULONG, ULONG, ULONG, const ULONG*, ULONG, IUnknown*) { return E_NOTIMPL; }

HRESULT CFakeTargIntf::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  calls.push_back(Line("WriteMem", mode, address, value) + " " + Hex(mask));
  return result;
}

// The log line has a fixed 0 in the value place. word is handed out even when result is a failure.
HRESULT CFakeTargIntf::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  calls.push_back(Line("ReadMem", mode, address, 0));
  *value = word;
  return result;
}

// The call is logged first, so failed writes are visible too, but they leave memory unchanged.
HRESULT CFakeTargIntf::WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) {
  calls.push_back(Line("WriteBlock", mode, start, count) + (progress ? " progress" : ""));
  if (FAILED(result)) return result;
  // Memory begins at address base, so start must not lie below it. With base 0x100, start 0x104
  // and count 4, memory grows to 8 bytes, and bytes skipped on the way are zero.
  if (memory.size() < start - base + count) memory.resize(start - base + count);
  for (ULONG i = 0; i < count; ++i) memory[start - base + i] = data[i];
  return result;
}

HRESULT CFakeTargIntf::ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  calls.push_back(Line("ReadBlock", mode, start, count) + (flags ? " flags" : " noflags"));
  if (FAILED(result)) return result;
  ULONG known = 0;
  // Asks for the total number of flags. An array without flags answers S_FALSE, which is treated
  // as size 0.
  if (flags && flags->GetFlagCount(0, &known) != S_OK) known = 0;
  // Only an array that is too small is set up anew, so a larger one keeps its flags beyond count.
  // If the setup fails, the read goes on without flags.
  if (flags && known < count && FAILED(flags->InitFlags(count, 0))) flags = nullptr;
  bool partial = false;
  for (ULONG i = 0; i < count; ++i) {
    const ULONG at = start - base + i;
    // A byte must lie below the address limit readable and inside memory. With base 0x100, 8 bytes
    // of memory, readable 0x106, start 0x104 and count 4, the first two bytes are copied and the
    // last two places in data stay untouched.
    const bool readable_ = start + i < readable && at < memory.size();
    if (readable_) data[i] = memory[at];
    partial |= !readable_;
    if (flags) readable_ ? flags->SetFlag(i) : flags->ClearFlag(i);
  }
  // The partial code is positive, so SUCCEEDED accepts it. Callers must compare the code or check
  // the flags to notice the gaps.
  return partial ? 0x00040402 : result;
}

// Answers only while serve is set and the service asked for is the target interface itself. The
// interface returned may then be any that the object supports.
HRESULT CFakeTargIntf::QueryService(REFGUID service, REFIID iid, void** object) {
  *object = nullptr;
  if (!serve || service != platform::IidOf<IZEBTargIntf>()) return E_NOINTERFACE;
  return static_cast<IZEBTargIntf*>(this)->QueryInterface(iid, object);
}

std::string CFakeTargIntf::Hex(ULONG value) { return platform::Format("0x%lX", value); }

// Mode is printed in decimal, the rest in uppercase hex without leading zeros: a WriteBlock in
// mode 1 at 256 with 16 bytes gives "WriteBlock 1 0x100 0x10". Tests that compare calls depend on
// this exact form.
std::string CFakeTargIntf::Line(const char* op, ULONG mode, ULONG address, ULONG value) {
  return std::string(op) + " " + std::to_string(mode) + " " + Hex(address) + " " + Hex(value);
}

}  // namespace fakes
