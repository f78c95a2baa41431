// Test equipment for the breakpoint tables: a family target interface that offers the three
// breakpoint interfaces over a byte array standing for target memory, records every call and
// every write, and answers as the test scripts it per address; and a fixture with the real
// diagnostic helper over a recording log sink and error-info sink.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/targintf/brp/Arm7CtxObject.h"
#include "components/targintf/brp/BrpWords.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "platform/com/Com.h"

namespace brptest {

// What a software breakpoint writes into target memory.
inline constexpr ULONG kBreakOpcode = 0xBE00BE00;
inline constexpr ULONG kMemorySize = 0x10000;

class CFakeFamily : public platform::ObjectRoot,
                    public ITargIntfBreakpoints,
                    public ITargIntfHWCodeBreakpoints,
                    public ITargIntfDataBreakpoints {
 public:
  BEGIN_COM_MAP(CFakeFamily)
    COM_INTERFACE_ENTRY(ITargIntfBreakpoints)
    COM_INTERFACE_ENTRY_FUNC_BLIND(Offer)
  END_COM_MAP()

  CFakeFamily() {
    memory.resize(kMemorySize);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7 + 3);
  }

  // ---- what the test sets ----
  bool offerHw = true;
  bool offerData = true;
  std::set<ULONG> refuseCheck;                 // CheckSwBreakpoint answers S_FALSE
  std::map<ULONG, HRESULT> swAnswer;           // SetSwBreakpoint's answer (S_OK when absent)
  std::set<ULONG> refuseHw;                    // SetHwCodeBreakpoint fails
  std::set<ULONG> refuseData;                  // SetDataBreakpoint fails (by start)
  std::set<ULONG> hwHits, dataHits;            // handles the core stopped at
  HRESULT commitAnswer = S_OK;

  // ---- what the test reads ----
  struct Write {
    ULONG address, value;
  };
  struct Call {
    std::string what;
    ULONG a = 0, b = 0, c = 0, d = 0, e = 0;
    bool operator==(const Call&) const = default;
  };
  std::vector<uint8_t> memory;
  std::vector<Write> writes;
  std::vector<Call> calls;
  // Settings not removed yet: handle -> address (start for data). Removal takes the handle or,
  // as some tables record it, the address.
  std::map<ULONG, ULONG> liveHw, liveData;
  int commits = 0;
  ULONG nextHandle = 0x100;

  ULONG Read32(ULONG address) const {
    ULONG value;
    std::memcpy(&value, &memory.at(address), 4);
    return value;
  }
  void Write32(ULONG address, ULONG value) {
    if (address + 4 > memory.size()) throw std::out_of_range("write outside the fake memory");
    std::memcpy(&memory[address], &value, 4);
    writes.push_back({address, value});
  }
  size_t Count(const std::string& what) const {
    size_t n = 0;
    for (const Call& c : calls) n += c.what == what;
    return n;
  }
  std::vector<Call> Calls(const std::string& what) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.what == what) out.push_back(c);
    return out;
  }

  // ---- ITargIntfBreakpoints ----
  HRESULT CheckSwBreakpoint(ULONG address, ULONG) override { return refuseCheck.count(address) ? S_FALSE : S_OK; }
  HRESULT SetSwBreakpoint(ULONG address, ULONG type, ULONG* saved) override {
    calls.push_back({"swset", address, type});
    auto it = swAnswer.find(address);
    const HRESULT answer = it == swAnswer.end() ? S_OK : it->second;
    if (answer != S_OK) return answer;
    if (Read32(address) == kBreakOpcode) return 2;  // holds a breakpoint already: leave it out
    *saved = Read32(address);
    Write32(address, kBreakOpcode);
    return S_OK;
  }
  HRESULT ClearSwBreakpoint(ULONG address, ULONG type, ULONG saved) override {
    calls.push_back({"swclear", address, type, saved});
    Write32(address, saved);
    return S_OK;
  }
  HRESULT Reserved(ULONG) override { return E_NOTIMPL; }
  HRESULT CommitBreakpoints() override {
    ++commits;
    return commitAnswer;
  }

  // ---- ITargIntfHWCodeBreakpoints ----
  HRESULT SetHwCodeBreakpoint(ULONG address, ULONG type, ULONG* handle) override {
    calls.push_back({"hwset", address, type});
    if (refuseHw.count(address)) return E_FAIL;
    *handle = nextHandle++;
    liveHw[*handle] = address;
    return S_OK;
  }
  HRESULT RemoveHwCodeBreakpoint(ULONG handle) override {
    calls.push_back({"hwclear", handle});
    return Erase(liveHw, handle);
  }
  HRESULT IsHwBreakpointHit(ULONG handle) override { return hwHits.count(handle) ? S_OK : S_FALSE; }
  HRESULT ReservedHwCode() override { return S_OK; }
  HRESULT ReservedData() override { return S_OK; }

  // ---- ITargIntfDataBreakpoints ----
  HRESULT SetDataBreakpoint(ULONG start, ULONG end, ULONG value, ULONG mask, ULONG type, ULONG* handle) override {
    calls.push_back({"dataset", start, end, value, mask, type});
    if (refuseData.count(start)) return E_FAIL;
    *handle = nextHandle++;
    liveData[*handle] = start;
    return S_OK;
  }
  HRESULT RemoveDataBreakpoint(ULONG handle) override {
    calls.push_back({"dataclear", handle});
    return Erase(liveData, handle);
  }
  HRESULT IsDataBreakpointHit(ULONG handle) override { return dataHits.count(handle) ? S_OK : S_FALSE; }

 private:
  static HRESULT Erase(std::map<ULONG, ULONG>& live, ULONG value) {
    if (live.erase(value)) return S_OK;
    for (auto it = live.begin(); it != live.end(); ++it) {
      if (it->second == value) {
        live.erase(it);
        return S_OK;
      }
    }
    return E_FAIL;
  }

  HRESULT Offer(REFIID iid, void** out) {
    if (iid == IID_ITargIntfHWCodeBreakpoints && offerHw) {
      *out = static_cast<ITargIntfHWCodeBreakpoints*>(this);
    } else if (iid == IID_ITargIntfDataBreakpoints && offerData) {
      *out = static_cast<ITargIntfDataBreakpoints*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
};

// The component id the helper reports errors with.
KRV_DEFINE_GUID(kBrpTestComponent, "6F0D1B2E-5A47-4C1B-8E2A-3D9C0B7A5E14");

// The owner side of a table: the diagnostic helper (log level 100 unless a test changes it)
// over a recording log sink and error-info sink, the context and the family.
struct BrpOwner {
  platform::ComPtr<hostfakes::CLogSink> log = hostfakes::Make<hostfakes::CLogSink>();
  platform::ComPtr<hostfakes::CErrorSink> errors = hostfakes::Make<hostfakes::CErrorSink>();
  platform::ComPtr<CFakeFamily> family = hostfakes::Make<CFakeFamily>();
  platform::ComPtr<CoArm7CtxObject> context;
  CZEBDiagHelper diag{&kBrpTestComponent};

  BrpOwner() {
    EXPECT_EQ(CreateArm7Context(&context), S_OK);
    diag.SetSourceName("KRVTargIntf");
    diag.SetLogLevel(100, log, nullptr);
    diag.SetErrorInfoSink(errors);
  }
  ~BrpOwner() { diag.DisconnectLogSink(); }

  // The texts of the log lines of a kind (-1: every kind).
  std::vector<std::string> Lines(LONG kind = -1) const {
    std::vector<std::string> out;
    for (const auto& line : log->lines)
      if (kind < 0 || line.kind == kind) out.push_back(line.text);
    return out;
  }
  bool Logged(const std::string& text) const {
    for (const auto& line : log->lines)
      if (line.text == text) return true;
    return false;
  }
  // The description of every error object pushed so far.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& info : errors->pushed) {
      platform::Bstr text;
      info->GetDescription(&text);
      out.push_back(text.Utf8());
    }
    return out;
  }
};

}  // namespace brptest
