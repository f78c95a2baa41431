// Stand-ins for the data utility objects of the utility component (flag array, checksum, CAN
// calculator, arrays and the array maker) and for a target interface's memory operations.
// The test module FakeDataUtilsModule.so registers the utility ones under their class names,
// so that the fake utilities root object makes them.
#pragma once

#include <cstring>
#include <map>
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

  HRESULT InitFlags(ULONG count, LONG fill) override;
  HRESULT Unused4(ULONG, ULONG, ULONG) override;
  HRESULT ClearFlags() override;
  HRESULT WriteBits(ULONG, const BYTE*, ULONG, ULONG*) override;
  HRESULT ReadBits(ULONG, BYTE*, ULONG, ULONG*) override;
  HRESULT Unused8(ULONG, BYTE*, ULONG, ULONG*) override;
  HRESULT GetFlagCount(LONG setOnly, ULONG* count) override;
  HRESULT SetFlag(ULONG bit) override;
  HRESULT ClearFlag(ULONG bit) override;
  HRESULT TestFlag(ULONG bit) override;
  HRESULT IsAllocated() override;
  HRESULT WriteBitsAtCursor(ULONG, const BYTE*, ULONG*) override;
  HRESULT AdvanceCursor(ULONG) override;
  HRESULT SetCursor(ULONG) override;
  HRESULT GetCursor(ULONG*) override;
  HRESULT SetNextFlags(ULONG) override;
  HRESULT ClearNextFlags(ULONG) override;

  std::vector<bool> bits;
  ULONG cursor = 0;  // the next bit SetNextFlags and ClearNextFlags write

 private:
  HRESULT Put(ULONG bit, bool value);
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

  HRESULT get_Value(LONG* out) override;
  HRESULT put_Value(LONG in) override;
  HRESULT get_Mode(tagZEBCheckSumMode* out) override;
  HRESULT put_Mode(tagZEBCheckSumMode in) override;
  HRESULT Add(IUnknown*, LONG*) override;
  HRESULT AddByte(BYTE value, VARIANT count, LONG* out) override;
  HRESULT AddWord(SHORT value, VARIANT count, LONG* out) override;
  HRESULT AddDword(LONG value, VARIANT count, LONG* out) override;
  HRESULT AddBlock(DWORD size, const BYTE* data, DWORD* out) override;

  ULONG sum = 0;
  std::vector<std::string> counts;  // how each count arrived: "<vt>:<value>"

 private:
  HRESULT Added(ULONG value, const VARIANT& count, LONG* out);
};

// The CAN calculator's properties as plain fields; a BaudRate of 0 is refused.
class CFakeCanCalc : public platform::ObjectRoot, public NoDispatch<DIZEBCanCalc> {
 public:
  BEGIN_COM_MAP(CFakeCanCalc)
    COM_INTERFACE_ENTRY(DIZEBCanCalc)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBCanCalc)
  END_COM_MAP()
  HRESULT get_BaseClock(ULONG* out) override;
  HRESULT put_BaseClock(ULONG in) override;
  HRESULT get_BRP(ULONG* out) override;
  HRESULT put_BRP(ULONG in) override;
  HRESULT get_TSEG1(ULONG* out) override;
  HRESULT put_TSEG1(ULONG in) override;
  HRESULT get_TSEG2(ULONG* out) override;
  HRESULT put_TSEG2(ULONG in) override;
  HRESULT get_SJW(ULONG* out) override;
  HRESULT put_SJW(ULONG in) override;
  HRESULT get_BTR(ULONG* out) override;
  HRESULT put_BTR(ULONG in) override;
  HRESULT get_BaudRate(ULONG* out) override;
  HRESULT put_BaudRate(ULONG in) override;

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

  HRESULT SetItem(LONG position, ULONG value) override;
  HRESULT GetItem(LONG position, ULONG* value) override;
  HRESULT GetSize(LONG* out) override;
  HRESULT GetType(LONG* out) override;
  HRESULT CanResize(LONG* out) override;
  HRESULT Resize(LONG newCount) override;
  HRESULT CalcCheckSum(ULONG start, ULONG* out) override;
  HRESULT Fill(ULONG value) override;
  HRESULT GetText(BSTR* text) override;
  HRESULT GetBuffer(BYTE** buffer) override;
  HRESULT GetByteSize(ULONG* size) override;

  void Init(LONG t, LONG n);
  LONG type = 1, count = 0;
  std::vector<BYTE> bytes;

 private:
  size_t Size() const;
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
  HRESULT MakeByteArray(LONG count, DIZEBArray** out) override;
  HRESULT MakeWordArray(LONG count, DIZEBArray** out) override;
  HRESULT MakeDwordArray(LONG count, DIZEBArray** out) override;

 private:
  static HRESULT Make(LONG type, LONG count, DIZEBArray** out);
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
  HRESULT GetName(BSTR*, BSTR*) override;
  HRESULT GetVersion(IZEBVersionInfo**, BSTR*) override;
  HRESULT ShowAbout(HWND) override;
  HRESULT SetLogLevel(ULONG, IZEBLogSink*) override;
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink*) override;
  HRESULT ShowSetup(HWND, LONG*) override;
  HRESULT QueryCapabilities(ULONG, ULONG*, ULONG*) override;
  HRESULT Init(VARIANT, VARIANT, IUnknown*) override;
  HRESULT Cleanup() override;
  HRESULT IsInitialized() override;
  HRESULT RestoreSettings() override;
  HRESULT StoreSettings() override;
  HRESULT BeginCmdSequence() override;
  HRESULT EndCmdSequence() override;
  HRESULT ShowDiagSetup(HWND) override;
  HRESULT Test_IZEBComponent() override;
  HRESULT GetConnectionState(BSTR*, LONG*) override;
  HRESULT Connect(LONG, ULONG*) override;
  HRESULT Disconnect(LONG) override;
  HRESULT GetTargetVersion(BSTR*) override;
  HRESULT TestConnection(ULONG*) override;
  HRESULT ResetTarget(ULONG*) override;
  HRESULT ExecSpecialCmd(BSTR) override;
  HRESULT ModifyMem(ULONG, ULONG, ULONG, ULONG) override;
  HRESULT WriteMemMulti(ULONG, ULONG, const ULONG*, const ULONG*, IUnknown*) override;
  HRESULT ReadMemMulti(ULONG, ULONG, const ULONG*, ULONG*, IZEBFlagArray*) override;
  HRESULT ModifyMemMulti(ULONG, ULONG, ULONG, const ULONG*, ULONG, IUnknown*) override;

  // ---- memory ----
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) override;
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;

  // ---- the site: serves itself as the target interface when `serve` is set ----
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override;

  HRESULT result = S_OK;
  ULONG word = 0;
  ULONG base = 0, readable = 0xFFFFFFFFu;
  bool serve = true;
  // Capability values by identifier (QueryCapabilities answers E_NOTIMPL while empty).
  std::map<ULONG, ULONG> capabilities;
  std::vector<BYTE> memory;
  std::vector<std::string> calls;

 private:
  static std::string Hex(ULONG value);
  static std::string Line(const char* op, ULONG mode, ULONG address, ULONG value);
};

}  // namespace fakes
