// A trigger configuration object for the client wrapper tests: every operation is recorded by
// name with its arguments, answers `result` and fills its out values with `word`, `text` and
// `flag` (also when it fails, so that a wrapper must free what it got). `family` and
// `logSource` off make the object refuse those interfaces. Header-only, so that a test can reach
// the fields of an object that FakePravCfgModule made.
#pragma once

#include <string>
#include <vector>

#include "framework/base/tests/FakeComponents.h"
#include "interfaces/ZEBLogSink.h"
#include "interfaces/ZEBPravCfg.h"
#include "platform/core/Text.h"

namespace fakes {

// Stands in for a trigger configuration object by recording calls instead of acting on them.
// Nearly every interface method ends in Note, which appends one line to `calls` and returns
// `result`; Out and Image fill the caller's memory first and then go the same way. A test sets the
// public fields before it drives a wrapper and compares `calls` afterwards. The three log source
// getters stand apart: they answer E_NOTIMPL and leave no line.
inline constexpr const char* kFakePravCfgProgId = "KRV.Zircel2PravCfg.4.5";
KRV_DEFINE_GUID(CLSID_FakePravCfg, "4D1C2B8E-5F63-4A7B-9E02-6C3D8A1F7B95");

// Several bases bring their own IUnknown, so conversions and AddRef calls here go through
// DIZEBPravCfg to stay unambiguous.
class CFakePravCfg : public platform::ObjectRoot,
                     public NoDispatch<DIZEBPravCfg>,
                     public IZEBPravCfg,
                     public IZircelPravCfg,
                     public IZEBLogSource {
 public:
  // The blind entry passes ids not matched above it to Optional, so the two switchable interfaces
  // are decided at query time and not by the map.
  BEGIN_COM_MAP(CFakePravCfg)
  COM_INTERFACE_ENTRY(DIZEBPravCfg)
  COM_INTERFACE_ENTRY2(IDispatch, DIZEBPravCfg)
  COM_INTERFACE_ENTRY(IZEBPravCfg)
  COM_INTERFACE_ENTRY_FUNC_BLIND(Optional)
  END_COM_MAP()

  // DIZEBPravCfg
  HRESULT DispSetDefaults() override { return Note("Op7"); }
  // The recorded text is Op8, not the method's name. In the same way DispSetDefaults leaves Op7
  // while SetDefaults of IZEBPravCfg leaves its own name, so a test can tell which interface a
  // wrapper used.
  HRESULT LoadFromFile(VARIANT) override { return Note("Op8"); }
  HRESULT SaveToFile(VARIANT) override { return Note("Op9"); }
  HRESULT DispatchOp10(VARIANT object) override {
    // Only a non-null object passed as VT_UNKNOWN is recorded as 0x1; the same object passed as
    // VT_DISPATCH gives 0x0.
    return Note("DispatchOp10", object.vt == VT_UNKNOWN && object.punkVal ? 1 : 0);
  }
  HRESULT Clone(IDispatch** copy) override {
    *copy = static_cast<DIZEBPravCfg*>(this);
    // The copy is this very object, so the caller's reference must be counted or its release would
    // take away someone else's. Calls made on the copy land in the same `calls`.
    AddRef();
    return Note("Clone");
  }
  // Each call allocates a new string that the caller owns, and does so before `result` is
  // returned.
  HRESULT DispatchGetText(BSTR* out) override {
    *out = platform::AllocBstr(text);
    return Note("DispatchGetText");
  }
  HRESULT DispatchQuery13(BSTR name, VARIANT_BOOL* answer) override {
    *answer = flag;
    return Note("DispatchQuery13 " + platform::BstrToUtf8(name));
  }
  HRESULT DispatchQuery14(VARIANT_BOOL* answer) override {
    *answer = flag;
    return Note("DispatchQuery14");
  }
  HRESULT Apply(VARIANT_BOOL* applied) override {
    *applied = flag;
    return Note("Apply");
  }
  // GetValue, GetValueCount and GetValueName leave their out values untouched, so a caller sees
  // whatever it put there beforehand.
  HRESULT GetValue(BSTR, VARIANT*) override { return Note("GetValue"); }
  HRESULT SetValue(BSTR, VARIANT) override { return Note("SetValue"); }
  HRESULT DispatchOp18(VARIANT) override { return Note("Op18"); }
  HRESULT GetValueCount(LONG*) override { return Note("GetValueCount"); }
  HRESULT GetValueName(LONG, BSTR*) override { return Note("GetValueName"); }
  HRESULT DispatchOp21(VARIANT, VARIANT) override { return Note("Op21"); }
  // IZEBPravCfg
  HRESULT SetDefaults() override { return Note("SetDefaults"); }
  HRESULT Load(DIZEBStorage*) override { return Note("Load"); }
  HRESULT Save(DIZEBStorage*) override { return Note("Save"); }
  // No window appears; `confirmed` simply receives `word`, so a zero `word` plays the unconfirmed
  // dialog.
  HRESULT ShowDialog(HWND, ULONG* confirmed) override { return Out("ShowDialog", confirmed); }
  HRESULT SetCodeBreakpoint(ULONG address, ULONG* handle) override { return Out("SetCodeBreakpoint", handle, address); }
  HRESULT PravCfgOp8(ULONG value) override { return Note("PravCfgOp8", value); }
  HRESULT PravCfgOp9(ULONG value) override { return Note("PravCfgOp9", value); }
  // The handle is an out value and is not part of the line; the two addresses and the access
  // follow the name in parameter order.
  HRESULT SetDataBreakpoint(ULONG address, ULONG address2, ULONG access, ULONG* handle) override {
    return Out("SetDataBreakpoint", handle, address, address2, access);
  }
  HRESULT PravCfgOp11(ULONG value) override { return Note("PravCfgOp11", value); }
  HRESULT PravCfgOp12(ULONG value) override { return Note("PravCfgOp12", value); }
  HRESULT SetTtfTrigger(ULONG address, ULONG mask, ULONG* handle) override {
    return Out("SetTtfTrigger", handle, address, mask);
  }
  HRESULT PravCfgOp14(ULONG value) override { return Note("PravCfgOp14", value); }
  // IZircelPravCfg
  HRESULT Init(BSTR name, IUnknown* provider, IUnknown* owner, DIZEBStorage* storage) override {
    // Pointers are recorded as 1 or 0 because their addresses differ from run to run: a call
    // without storage ends in 0x0.
    return Note("Init " + platform::BstrToUtf8(name), provider ? 1 : 0, owner ? 1 : 0, storage ? 1 : 0);
  }
  HRESULT ReleaseTarget() override { return Note("ReleaseTarget"); }
  HRESULT SetRegsBaseAddr(ULONG address) override { return Note("SetRegsBaseAddr", address); }
  HRESULT PrepareTriggerSetup(ULONG* out) override { return Out("PrepareTriggerSetup", out); }
  HRESULT IsTriggerImagePending(ULONG* out) override { return Out("IsTriggerImagePending", out); }
  // Writes 28 words, so the caller's buffer must hold that many; GetTriggerImage2 writes 25.
  HRESULT GetTriggerImage(ULONG* image) override { return Image("GetTriggerImage", image, 28); }
  HRESULT GetCfgState(ULONG* out) override { return Out("GetCfgState", out); }
  HRESULT GetNumCodeTriggers(ULONG* out) override { return Out("GetNumCodeTriggers", out); }
  HRESULT SetTraceTriggerAddr(ULONG unit, ULONG index, ULONG enable, ULONG address, ULONG* done) override {
    return Out("SetTraceTriggerAddr", done, unit, index, enable, address);
  }
  HRESULT GetFreeTriggerCount(ULONG* out) override { return Out("GetFreeTriggerCount", out); }
  HRESULT ClearRegisterValues() override { return Note("ClearRegisterValues"); }
  HRESULT CanSetBreakpoint(ULONG* out) override { return Out("CanSetBreakpoint", out); }
  HRESULT GetCfgFlag15(ULONG* out) override { return Out("GetCfgFlag15", out); }
  // Note narrows the value to unsigned, so on a 64-bit build 0x100000002 is recorded as 0x2.
  HRESULT CfgOp16(ULONG_PTR value) override { return Note("CfgOp16", value); }
  HRESULT SetReserveMode(ULONG mode) override { return Note("SetReserveMode", mode); }
  HRESULT GetReservedTriggerMask(ULONG* out) override { return Out("GetReservedTriggerMask", out); }
  HRESULT SetReserveModeByName(BSTR name) override {
    return Note("SetReserveModeByName " + platform::BstrToUtf8(name));
  }
  HRESULT SetEventMask(ULONG mask) override { return Note("SetEventMask", mask); }
  HRESULT GetEventMask(ULONG* out) override { return Out("GetEventMask", out); }
  HRESULT SetActiveEventMask(ULONG mask) override { return Note("SetActiveEventMask", mask); }
  HRESULT GetActiveEventMask(ULONG* out) override { return Out("GetActiveEventMask", out); }
  HRESULT GetCfgFlag24(ULONG* out) override { return Out("GetCfgFlag24", out); }
  HRESULT GetTriggerImage2(ULONG* image) override { return Image("GetTriggerImage2", image, 25); }
  HRESULT SetCoreName(BSTR name) override { return Note("SetCoreName " + platform::BstrToUtf8(name)); }
  // IZEBLogSource
  HRESULT SetLogSink(IZEBLogSink* sink) override { return Note("SetLogSink", sink ? 1 : 0); }
  HRESULT GetLogSink(IZEBLogSink**) override { return E_NOTIMPL; }
  // A negative level shows as its unsigned pattern: -1 is recorded as 0xFFFFFFFF.
  HRESULT SetLogLevel(LONG level) override { return Note("SetLogLevel", static_cast<ULONG>(level)); }
  HRESULT GetLogLevel(LONG*) override { return E_NOTIMPL; }
  HRESULT GetSourceName(BSTR*) override { return E_NOTIMPL; }

  // Lines stay in call order and nothing here clears them, so a test that reuses the object must
  // empty the list itself.
  std::vector<std::string> calls;
  // One answer serves every recorded method until the test changes it.
  HRESULT result = S_OK;
  ULONG word = 0;
  std::string text = "configured";
  VARIANT_BOOL flag = VARIANT_TRUE;
  // Read at each query, so they must be switched off before the wrapper asks for the interface.
  bool family = true, logSource = true;

 private:
  // The family and log source interfaces unless they are switched off.
  HRESULT Optional(REFIID iid, void** out) {
    if (iid == platform::IidOf<IZircelPravCfg>() && family) {
      *out = static_cast<IZircelPravCfg*>(this);
    } else if (iid == platform::IidOf<IZEBLogSource>() && logSource) {
      *out = static_cast<IZEBLogSource*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // The map does not count references for a function entry, so the one handed out is added here.
    static_cast<DIZEBPravCfg*>(this)->AddRef();
    return S_OK;
  }
  template <class... A>
  HRESULT Note(const std::string& name, A... args) {
    // Arguments follow the name in upper-case hex: SetEventMask with 31 gives "SetEventMask 0x1F".
    std::string line = name;
    ((line += " " + platform::Format("0x%X", static_cast<unsigned>(args))), ...);
    calls.push_back(line);
    return result;
  }
  // `out` must not be null. It is written before Note runs, hence also when `result` is a failure.
  template <class... A>
  HRESULT Out(const std::string& name, ULONG* out, A... args) {
    *out = word;
    return Note(name, args...);
  }
  HRESULT Image(const std::string& name, ULONG* image, int words) {
    // Rising values expose a lost or swapped word: with `word` 0x10, the 28-word image runs from
    // 0x10 to 0x2B.
    for (int i = 0; i < words; ++i) image[i] = word + static_cast<ULONG>(i);
    return Note(name);
  }
};

}  // namespace fakes
