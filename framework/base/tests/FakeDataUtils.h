// Stand-ins for the data utility objects of the utility component (flag array, checksum, CAN
// calculator, arrays and the array maker) and for a target interface's memory operations.
// The test module FakeDataUtilsModule.so registers the utility ones under their class names,
// so that the fake utilities root object makes them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "framework/base/tests/FakeComponents.h"
#include "interfaces/ZEBDataUtils.h"
#include "interfaces/ZEBTargIntf.h"

KRV_DEFINE_GUID(CLSID_FakeFlagArray, "0C0E5A8E-3B55-4E8B-8F5A-51D2B27F6C01");
KRV_DEFINE_GUID(CLSID_FakeCheckSum, "0C0E5A8E-3B55-4E8B-8F5A-51D2B27F6C02");
KRV_DEFINE_GUID(CLSID_FakeCanCalc, "0C0E5A8E-3B55-4E8B-8F5A-51D2B27F6C03");
KRV_DEFINE_GUID(CLSID_FakeArrayMaker, "0C0E5A8E-3B55-4E8B-8F5A-51D2B27F6C04");
#ifdef KRV_TEST_BIN_DIR
inline const std::string kFakeDataUtilsLibrary = KRV_TEST_BIN_DIR "/FakeDataUtilsModule.so";
#endif

namespace fakes {

// One flag per bit, packed as the real flag array packs them.
class CFakeFlagArray : public platform::ObjectRoot, public IZEBFlagArray {
 public:
  BEGIN_COM_MAP(CFakeFlagArray)
    COM_INTERFACE_ENTRY(IZEBFlagArray)
  END_COM_MAP()

  HRESULT InitFlags(ULONG count, LONG fill) override {
    if (count == 0) return E_INVALIDARG;
    bits.assign(count, fill != 0);
    return S_OK;
  }
  HRESULT Unused4(ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT ClearFlags() override {
    bits.clear();
    return S_OK;
  }
  HRESULT WriteBits(ULONG, const BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT ReadBits(ULONG, BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Unused8(ULONG, BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetFlagCount(LONG setOnly, ULONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    for (bool bit : bits) *count += setOnly ? bit : 1;
    return *count ? S_OK : S_FALSE;
  }
  HRESULT SetFlag(ULONG bit) override { return Put(bit, true); }
  HRESULT ClearFlag(ULONG bit) override { return Put(bit, false); }
  HRESULT TestFlag(ULONG bit) override {
    if (bit >= bits.size()) return E_INVALIDARG;
    return bits[bit] ? S_OK : S_FALSE;
  }
  HRESULT IsAllocated() override { return bits.empty() ? S_FALSE : S_OK; }
  HRESULT WriteBitsAtCursor(ULONG, const BYTE*, ULONG*) override { return E_NOTIMPL; }
  HRESULT AdvanceCursor(ULONG) override { return E_NOTIMPL; }
  HRESULT SetCursor(ULONG) override { return E_NOTIMPL; }
  HRESULT GetCursor(ULONG*) override { return E_NOTIMPL; }
  HRESULT SetNextFlags(ULONG) override { return E_NOTIMPL; }
  HRESULT ClearNextFlags(ULONG) override { return E_NOTIMPL; }

  std::vector<bool> bits;

 private:
  HRESULT Put(ULONG bit, bool value) {
    if (bit >= bits.size()) return E_INVALIDARG;
    bits[bit] = value;
    return S_OK;
  }
};

// A checksum that adds values into a plain sum (enough to see what arrives) and records the
// counts it was given.
class CFakeCheckSum : public platform::ObjectRoot, public NoDispatch<DIZEBCheckSum>, public IZEBCheckSum {
 public:
  BEGIN_COM_MAP(CFakeCheckSum)
    COM_INTERFACE_ENTRY(DIZEBCheckSum)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBCheckSum)
    COM_INTERFACE_ENTRY(IZEBCheckSum)
  END_COM_MAP()

  HRESULT get_Value(LONG* out) override { return *out = static_cast<LONG>(sum), S_OK; }
  HRESULT put_Value(LONG in) override { return sum = static_cast<ULONG>(in), S_OK; }
  HRESULT get_Mode(tagZEBCheckSumMode* out) override { return *out = ZEBCheckSumCRC16, S_OK; }
  HRESULT put_Mode(tagZEBCheckSumMode in) override { return in == ZEBCheckSumCRC16 ? S_OK : E_INVALIDARG; }
  HRESULT Add(IUnknown*, LONG*) override { return E_NOTIMPL; }
  HRESULT AddByte(BYTE value, VARIANT count, LONG* out) override { return Added(value, count, out); }
  HRESULT AddWord(SHORT value, VARIANT count, LONG* out) override { return Added(static_cast<USHORT>(value), count, out); }
  HRESULT AddDword(LONG value, VARIANT count, LONG* out) override { return Added(static_cast<ULONG>(value), count, out); }
  HRESULT AddBlock(DWORD size, const BYTE* data, DWORD* out) override {
    if (!size || !data) return E_INVALIDARG;
    for (DWORD i = 0; i < size; ++i) sum += data[i];
    if (out) *out = sum;
    return S_OK;
  }

  ULONG sum = 0;
  std::vector<std::string> counts;  // how each count arrived: "<vt>:<value>"

 private:
  HRESULT Added(ULONG value, const VARIANT& count, LONG* out) {
    counts.push_back(std::to_string(count.vt) + ":" + std::to_string(count.vt == VT_I4 ? count.lVal : -1));
    const LONG times = count.vt == VT_I4 ? count.lVal : 1;
    for (LONG i = 0; i < times; ++i) sum += value;
    if (out) *out = static_cast<LONG>(sum);
    return S_OK;
  }
};

// The CAN calculator's properties as plain fields; a BaudRate of 0 is refused.
class CFakeCanCalc : public platform::ObjectRoot, public NoDispatch<DIZEBCanCalc> {
 public:
  BEGIN_COM_MAP(CFakeCanCalc)
    COM_INTERFACE_ENTRY(DIZEBCanCalc)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBCanCalc)
  END_COM_MAP()
#define KRV_FAKE_PROPERTY(name, index)                                                  \
  HRESULT get_##name(ULONG* out) override { return out ? (*out = values[index], S_OK) : E_POINTER; } \
  HRESULT put_##name(ULONG in) override { return values[index] = in, S_OK; }
  KRV_FAKE_PROPERTY(BaseClock, 0)
  KRV_FAKE_PROPERTY(BRP, 2)
  KRV_FAKE_PROPERTY(TSEG1, 3)
  KRV_FAKE_PROPERTY(TSEG2, 4)
  KRV_FAKE_PROPERTY(SJW, 5)
  KRV_FAKE_PROPERTY(BTR, 6)
#undef KRV_FAKE_PROPERTY
  HRESULT get_BaudRate(ULONG* out) override { return out ? (*out = values[1], S_OK) : E_POINTER; }
  HRESULT put_BaudRate(ULONG in) override { return in ? (values[1] = in, S_OK) : E_INVALIDARG; }

  ULONG values[7] = {10000000, 0, 0, 0, 0, 0, 0};
};

// An array of `type` (1, 2, 3) over an owned buffer.
class CFakeArray : public platform::ObjectRoot, public NoDispatch<DIZEBArray>, public IZEBArray {
 public:
  BEGIN_COM_MAP(CFakeArray)
    COM_INTERFACE_ENTRY(DIZEBArray)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBArray)
    COM_INTERFACE_ENTRY(IZEBArray)
  END_COM_MAP()

  HRESULT SetItem(LONG position, ULONG value) override {
    if (position < 0 || position >= count) return E_INVALIDARG;
    std::memcpy(&bytes[position * Size()], &value, Size());
    return S_OK;
  }
  HRESULT GetItem(LONG position, ULONG* value) override {
    if (position < 0 || position >= count) return E_INVALIDARG;
    if (!value) return E_POINTER;
    *value = 0;
    std::memcpy(value, &bytes[position * Size()], Size());
    return S_OK;
  }
  HRESULT GetSize(LONG* out) override { return *out = count, S_OK; }
  HRESULT GetType(LONG* out) override { return *out = type, S_OK; }
  HRESULT CanResize(LONG* out) override { return *out = 1, S_OK; }
  HRESULT Resize(LONG newCount) override {
    if (newCount <= 0) return E_INVALIDARG;
    count = newCount;
    bytes.resize(count * Size());
    return S_OK;
  }
  HRESULT CalcCheckSum(ULONG start, ULONG* out) override {
    ULONG sum = start;
    for (BYTE b : bytes) sum += b;
    *out = sum;
    return S_OK;
  }
  HRESULT Fill(ULONG value) override {
    for (LONG i = 0; i < count; ++i) SetItem(i, value);
    return S_OK;
  }
  HRESULT GetText(BSTR* text) override { return GiveText(std::string(bytes.begin(), bytes.end()), text); }
  HRESULT GetBuffer(BYTE** buffer) override { return *buffer = bytes.data(), bytes.empty() ? E_FAIL : S_OK; }
  HRESULT GetByteSize(ULONG* size) override { return *size = static_cast<ULONG>(bytes.size()), S_OK; }

  void Init(LONG t, LONG n) {
    type = t;
    count = n;
    bytes.assign(n * Size(), 0);
  }
  LONG type = 1, count = 0;
  std::vector<BYTE> bytes;

 private:
  size_t Size() const { return type == 2 ? 2 : type == 3 ? 4 : 1; }
};

// An array without the buffer interface.
class CFakeArrayDispatchOnly : public CFakeArray {
 public:
  BEGIN_COM_MAP(CFakeArrayDispatchOnly)
    COM_INTERFACE_ENTRY(DIZEBArray)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBArray)
  END_COM_MAP()
};

class CFakeArrayMaker : public platform::ObjectRoot, public NoDispatch<DIZEBArrayMaker> {
 public:
  BEGIN_COM_MAP(CFakeArrayMaker)
    COM_INTERFACE_ENTRY(DIZEBArrayMaker)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBArrayMaker)
  END_COM_MAP()
  HRESULT MakeByteArray(LONG count, DIZEBArray** out) override { return Make(1, count, out); }
  HRESULT MakeWordArray(LONG count, DIZEBArray** out) override { return Make(2, count, out); }
  HRESULT MakeDwordArray(LONG count, DIZEBArray** out) override { return Make(3, count, out); }

 private:
  static HRESULT Make(LONG type, LONG count, DIZEBArray** out) {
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
};

// A target interface whose memory is a map of bytes from `base`; it records every memory call
// as "<operation> <mode> <address> <value or count> [<mask>|flags|noflags]" and answers
// `result` (the read words are `word`). Bytes at or above `readable` are not readable: a block
// read over them answers 0x00040402 and marks them in the flag array.
class CFakeTargIntf : public platform::ObjectRoot, public IZEBTargIntf, public IServiceProvider {
 public:
  BEGIN_COM_MAP(CFakeTargIntf)
    COM_INTERFACE_ENTRY(IZEBTargIntf)
    COM_INTERFACE_ENTRY(IServiceProvider)
  END_COM_MAP()

  // ---- the component operations are not used ----
  HRESULT GetName(BSTR*, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetVersion(IZEBVersionInfo**, BSTR*) override { return E_NOTIMPL; }
  HRESULT ShowAbout(HWND) override { return E_NOTIMPL; }
  HRESULT SetLogLevel(ULONG, IZEBLogSink*) override { return E_NOTIMPL; }
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink*) override { return E_NOTIMPL; }
  HRESULT ShowSetup(HWND, LONG*) override { return E_NOTIMPL; }
  HRESULT QueryCapabilities(ULONG, ULONG*, ULONG*) override { return E_NOTIMPL; }
  HRESULT Init(VARIANT, VARIANT, IUnknown*) override { return E_NOTIMPL; }
  HRESULT Cleanup() override { return E_NOTIMPL; }
  HRESULT IsInitialized() override { return E_NOTIMPL; }
  HRESULT RestoreSettings() override { return E_NOTIMPL; }
  HRESULT StoreSettings() override { return E_NOTIMPL; }
  HRESULT BeginCmdSequence() override { return E_NOTIMPL; }
  HRESULT EndCmdSequence() override { return E_NOTIMPL; }
  HRESULT ShowDiagSetup(HWND) override { return E_NOTIMPL; }
  HRESULT Test_IZEBComponent() override { return E_NOTIMPL; }
  HRESULT GetConnectionState(BSTR*, LONG*) override { return E_NOTIMPL; }
  HRESULT Connect(LONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Disconnect(LONG) override { return E_NOTIMPL; }
  HRESULT GetTargetVersion(BSTR*) override { return E_NOTIMPL; }
  HRESULT TestConnection(ULONG*) override { return E_NOTIMPL; }
  HRESULT ResetTarget(ULONG*) override { return E_NOTIMPL; }
  HRESULT ExecSpecialCmd(BSTR) override { return E_NOTIMPL; }
  HRESULT ModifyMem(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT WriteMemMulti(ULONG, ULONG, const ULONG*, const ULONG*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT ReadMemMulti(ULONG, ULONG, const ULONG*, ULONG*, IZEBFlagArray*) override { return E_NOTIMPL; }
  HRESULT ModifyMemMulti(ULONG, ULONG, ULONG, const ULONG*, ULONG, IUnknown*) override { return E_NOTIMPL; }

  // ---- memory ----
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override {
    calls.push_back(Line("WriteMem", mode, address, value) + " " + Hex(mask));
    return result;
  }
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override {
    calls.push_back(Line("ReadMem", mode, address, 0));
    *value = word;
    return result;
  }
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) override {
    calls.push_back(Line("WriteBlock", mode, start, count) + (progress ? " progress" : ""));
    if (FAILED(result)) return result;
    if (memory.size() < start - base + count) memory.resize(start - base + count);
    for (ULONG i = 0; i < count; ++i) memory[start - base + i] = data[i];
    return result;
  }
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override {
    calls.push_back(Line("ReadBlock", mode, start, count) + (flags ? " flags" : " noflags"));
    if (FAILED(result)) return result;
    ULONG known = 0;
    if (flags && flags->GetFlagCount(0, &known) != S_OK) known = 0;
    if (flags && known < count && FAILED(flags->InitFlags(count, 0))) flags = nullptr;
    bool partial = false;
    for (ULONG i = 0; i < count; ++i) {
      const ULONG at = start - base + i;
      const bool readable_ = start + i < readable && at < memory.size();
      if (readable_) data[i] = memory[at];
      partial |= !readable_;
      if (flags) readable_ ? flags->SetFlag(i) : flags->ClearFlag(i);
    }
    return partial ? 0x00040402 : result;
  }

  // ---- the site: serves itself as the target interface when `serve` is set ----
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    *object = nullptr;
    if (!serve || service != platform::IidOf<IZEBTargIntf>()) return E_NOINTERFACE;
    return static_cast<IZEBTargIntf*>(this)->QueryInterface(iid, object);
  }

  HRESULT result = S_OK;
  ULONG word = 0;
  ULONG base = 0, readable = 0xFFFFFFFFu;
  bool serve = true;
  std::vector<BYTE> memory;
  std::vector<std::string> calls;

 private:
  static std::string Hex(ULONG value) { return platform::Format("0x%lX", value); }
  static std::string Line(const char* op, ULONG mode, ULONG address, ULONG value) {
    return std::string(op) + " " + std::to_string(mode) + " " + Hex(address) + " " + Hex(value);
  }
};

}  // namespace fakes
