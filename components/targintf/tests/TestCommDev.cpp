/*
 * Scripted communication devices, a device information object and a device manager, all living in
 * memory. A test obtains a device's script, sets the answers it wants and lets the code under test
 * call the device through its COM interfaces; the device records what it was given in that same
 * script, where the test reads it back. Commands run in two steps: sending picks the reply and
 * issues a transaction number, waiting redeems that number. The manager hands out devices added
 * beforehand, and the information object lists entries only after Initialize and then Refresh. The
 * functions at the end are the creation entry points.
 */
#include "components/targintf/tests/TestCommDev.h"

#include <algorithm>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/core/Text.h"

namespace {

// IDispatch without type information or names: the stand-ins are called through their vtables.
template <class I>
class NoNames : public platform::NoTypeInfo<I> {
 public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// The temporary Bstr lives until the end of the statement, so its buffer is still valid while
// SysAllocString copies it. The caller owns the copy and frees it with SysFreeString.
HRESULT GiveText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(platform::Bstr(text).Get());
  return S_OK;
}

// The device's setup: records every value set and answers as scripted.
class CTestDevSetup : public platform::ObjectRoot, public NoNames<DIZEBCompSetup> {
 public:
  BEGIN_COM_MAP(CTestDevSetup)
    COM_INTERFACE_ENTRY(DIZEBCompSetup)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBCompSetup)
  END_COM_MAP()
  CTestCommDevScript* script = nullptr;
  HRESULT GetValue(BSTR, VARIANT*) override { return E_NOTIMPL; }
  // Needs script to be set, which GetCompSetup does right after creating the object. The answer
  // goes out twice, as the flag and as S_OK or S_FALSE; a refusal is S_FALSE, which still passes
  // SUCCEEDED.
  HRESULT SetValue(BSTR name, VARIANT value, VARIANT_BOOL* done) override {
    // Recorded before the answer is given, so a refused value shows up in setValues as well.
    script->setValues.emplace_back(platform::Bstr(name).Utf8(), platform::Variant(value));
    *done = script->setupAnswer;
    return script->setupAnswer == VARIANT_TRUE ? S_OK : S_FALSE;
  }
  HRESULT UpdateValue(BSTR) override { return E_NOTIMPL; }
  HRESULT Load(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Save(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT UpdateAll() override { return E_NOTIMPL; }
  HRESULT Count(LONG*) override { return E_NOTIMPL; }
  HRESULT Name(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT ValueText(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT Exists(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT EnumCount(BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT EnumValue(BSTR, VARIANT, LONG*) override { return E_NOTIMPL; }
  HRESULT EnumName(BSTR, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT EnumEntry(BSTR, LONG, BSTR*) override { return E_NOTIMPL; }
};

// The version object of the test device: its three numbers.
class CTestVersionInfo : public platform::ObjectRoot, public IZEBVersionInfo {
 public:
  BEGIN_COM_MAP(CTestVersionInfo)
    COM_INTERFACE_ENTRY(IZEBVersionInfo)
  END_COM_MAP()
  ULONG numbers[3] = {0, 0, 0};
  HRESULT Name(BSTR* name) override { return GiveText("testcommdev", name); }
  HRESULT Description(BSTR* text) override { return GiveText("", text); }
  // The comma operator does the assignment first and then yields S_OK as the return value. The
  // pointer is written without a check, so callers must pass a valid one.
  HRESULT MJRelease(ULONG* value) override { return *value = numbers[0], S_OK; }
  HRESULT MNRelease(ULONG* value) override { return *value = numbers[1], S_OK; }
  HRESULT Revision(ULONG* value) override { return *value = numbers[2], S_OK; }
  HRESULT Build(ULONG* value) override { return *value = 0, S_OK; }
  HRESULT IsDebug(BOOL* debug) override { return *debug = FALSE, S_OK; }
  HRESULT ModulePath(BSTR* path) override { return GiveText("", path); }
};

// All interfaces of the device work on the one m_script, so a change made through Script() takes
// effect at the next call on any of them.
class CTestCommDev : public platform::ObjectRoot,
                     public IZEBCommDev,
                     public IZEBCommDevSetupAccess,
                     public IZEBCommDevCalls,
                     public ITestCommDevScript,
                     public platform::ConnectionPointContainerImpl {
 public:
  DECLARE_NOT_AGGREGATABLE(CTestCommDev)
  BEGIN_COM_MAP(CTestCommDev)
    COM_INTERFACE_ENTRY(IZEBCommDev)
    COM_INTERFACE_ENTRY(IZEBComponent)
    COM_INTERFACE_ENTRY(ITestCommDevScript)
    COM_INTERFACE_ENTRY(IZEBCommDevCalls)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    if (m_script.offerSetup) {
      // The map is code that runs on each query, so offerSetup decides at that moment. Clearing it
      // hides the interface from later queries but does not affect a pointer already handed out; a
      // test clears it before the code under test asks.
      COM_INTERFACE_ENTRY(IZEBCommDevSetupAccess)
    }
  END_COM_MAP()

  // ---- ITestCommDevScript ----
  CTestCommDevScript* Script() override { return &m_script; }
  // With no sink advised the result is S_OK, the starting value of last. Numbers other than 1 to 3
  // all end in OnCommDevNotify, so 4 and 9 fire the same event.
  HRESULT FireEvent(int n) override {
    HRESULT last = S_OK;
    m_events.Fire([&](_IZEBCommDevEvents* sink) {
      switch (n) {
        case 1: last = sink->OnCommDevEvent1(); break;
        case 2: last = sink->OnCommDevEvent2(); break;
        case 3: last = sink->OnCommDevEvent3(); break;
        default: last = sink->OnCommDevNotify(); break;
      }
      return last;
    });
    return last;
  }
  // Counts by firing an event whose handler calls nothing on the sink, so the sinks do not notice
  // being counted.
  int SinkCount() override {
    int count = 0;
    m_events.Fire([&](_IZEBCommDevEvents*) {
      ++count;
      return S_OK;
    });
    return count;
  }

  // ---- IZEBComponent ----
  HRESULT GetName(BSTR*, BSTR* name) override { return GiveText("testcommdev", name); }
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) override {
    // Checked before anything is written, so a scripted failure leaves both outputs as the caller
    // had them.
    if (m_script.versionFails) return E_FAIL;
    // The version object is optional: with a null info only the text is given.
    if (info) {
      *info = nullptr;
      platform::ComPtr<CTestVersionInfo> object;
      if (FAILED(platform::CreateInstance(&object))) return E_FAIL;
      // The numbers are copied, so an object already handed out keeps its values when the test
      // changes the script later.
      std::copy(m_script.version, m_script.version + 3, object->numbers);
      *info = object.Detach();
    }
    return GiveText(m_script.versionText, text);
  }
  HRESULT ShowAbout(HWND) override { return E_NOTIMPL; }
  // Just the presence of a sink is noted and the sink itself is not kept. A later call with null
  // turns gotLogSink back to false, which lets a test see that the sink was withdrawn.
  HRESULT SetLogLevel(ULONG level, IZEBLogSink* sink) override {
    m_script.logLevel = level;
    m_script.gotLogSink = sink != nullptr;
    return S_OK;
  }
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) override {
    m_script.gotErrorSink = sink != nullptr;
    return S_OK;
  }
  HRESULT ShowSetup(HWND, LONG*) override { return E_NOTIMPL; }
  HRESULT QueryCapabilities(ULONG, ULONG*, ULONG*) override { return S_FALSE; }
  // Counts attempts, including those scripted to fail. Of the first argument only the variant type
  // is kept, so a test can check in which form the setup arrived but not its content.
  HRESULT Init(VARIANT setup1, VARIANT, IUnknown*) override {
    ++m_script.inits;
    m_script.initSetupType = setup1.vt;
    return m_script.initResult;
  }
  HRESULT Cleanup() override {
    ++m_script.cleanups;
    return m_script.cleanupResult;
  }
  // Compares counts instead of keeping a flag: after two Inits and one Cleanup 2 > 1 gives S_OK,
  // after one of each 1 > 1 is false and gives S_FALSE.
  HRESULT IsInitialized() override { return m_script.inits > m_script.cleanups ? S_OK : S_FALSE; }
  HRESULT RestoreSettings() override { return S_OK; }
  HRESULT StoreSettings() override { return S_OK; }
  HRESULT BeginCmdSequence() override { return S_OK; }
  HRESULT EndCmdSequence() override { return S_OK; }
  HRESULT ShowDiagSetup(HWND) override { return E_NOTIMPL; }
  HRESULT Test_IZEBComponent() override { return S_OK; }

  // ---- the channel ----
  HRESULT GetTypeText(BSTR* text) override { return GiveText(m_script.typeText, text); }
  HRESULT GetChannelText(LONG channel, BSTR* text) override {
    // The lost flag affects this query alone; sending commands and closing go on working. The
    // channel number is not compared with the opened ones, so 5 gives "channel 5" whether or not
    // it is open.
    if (m_script.lost) return E_FAIL;
    return GiveText(platform::Format("channel %d", static_cast<int>(channel)), text);
  }
  HRESULT GetFirstChannelParam(ULONG* value) override {
    if (!value) return E_POINTER;
    *value = m_script.serialNumber;
    return S_OK;
  }
  HRESULT GetSecondChannelParam(ULONG* value) override {
    if (!value) return E_POINTER;
    *value = m_script.secondValue;
    return S_OK;
  }
  HRESULT OpenChannel(LONG kind, ULONG flags, ULONG argument, LONG* channel) override {
    if (!channel) return E_POINTER;
    // A refused open returns before anything is recorded, so opened lists successful opens only
    // and no channel number is used up.
    if (FAILED(m_script.openResult)) return m_script.openResult;
    // The cast is needed because a braced list of ULONG does not accept a LONG variable. Channel
    // numbers count up from nextChannel, by default 5, then 6.
    m_script.opened.push_back({static_cast<ULONG>(kind), flags, argument});
    *channel = m_script.nextChannel++;
    return S_OK;
  }
  // Accepts any number and records each call, so closing a channel twice leaves two entries for a
  // test to find.
  HRESULT CloseChannel(LONG channel) override {
    m_script.closed.push_back(channel);
    return S_OK;
  }
  HRESULT GetChannelInfo(ULONG* words) override {
    if (!words) return E_POINTER;
    // Writes three values, so the caller's buffer must have room for three ULONGs.
    std::copy(m_script.channelInfo, m_script.channelInfo + 3, words);
    return S_OK;
  }
  HRESULT SendCommand(LONG channel, ULONG code, ULONG paramBytes, const BYTE* params, ULONG dataBytes,
                      const BYTE* data, ULONG* transaction) override {
    // A null params or data pointer is accepted only with a byte count of 0, which then records an
    // empty vector.
    if (!transaction || (paramBytes && !params) || (dataBytes && !data)) return E_POINTER;
    m_script.commands.push_back({channel, code, std::vector<BYTE>(params, params + paramBytes),
                                 std::vector<BYTE>(data, data + dataBytes)});
    CTestCommDevScript::Reply reply;
    // The reference matters: pop_front has to shorten the script's own queue, or the same reply
    // would be given again. Looking up an unscripted code just creates an empty queue, and the
    // default reply stands.
    auto& queue = m_script.replies[code];
    if (!queue.empty()) {
      reply = queue.front();
      queue.pop_front();
    }
    // The reply is bound to the transaction at send time, so waits may come in any order and
    // replies queued afterwards do not change it. Numbers start at 1 because the counter is raised
    // first.
    m_pending[++m_next] = reply;
    *transaction = m_next;
    return S_OK;
  }
  HRESULT WaitCommand(ULONG transaction, ULONG, ULONG capacity, BYTE* reply, ULONG* replyBytes) override {
    const auto it = m_pending.find(transaction);
    if (it == m_pending.end()) return E_INVALIDARG;
    // Copied because the next statement destroys the map entry. Removing it means a transaction
    // can be waited for once; a second wait gets E_INVALIDARG.
    const CTestCommDevScript::Reply answer = it->second;
    m_pending.erase(it);
    // Copies no more than fits, while the size reported below is the full one: a scripted reply of
    // 10 bytes with a capacity of 4 copies 4 and reports 10. Bytes are delivered even when the
    // scripted status is a failure.
    if (reply) std::copy_n(answer.bytes.begin(), std::min<size_t>(capacity, answer.bytes.size()), reply);
    if (replyBytes) *replyBytes = static_cast<ULONG>(answer.bytes.size());
    return answer.status;
  }

  // ---- IZEBCommDevSetupAccess, IZEBCommDevCalls ----
  HRESULT GetCompSetup(DIZEBCompSetup** setup) override {
    if (!setup) return E_POINTER;
    if (FAILED(platform::Creator<CTestDevSetup>::CreateInstance(nullptr, IID_DIZEBCompSetup,
                                                                 reinterpret_cast<void**>(setup))))
      return E_FAIL;
    // The downcast holds because the object was created as this class just above. Each call makes
    // a new setup, and all of them write to this device's script, whose lifetime is that of the
    // device.
    static_cast<CTestDevSetup*>(*setup)->script = &m_script;
    return S_OK;
  }
  HRESULT Call1(intptr_t a, LONG b) override {
    // The casts fix the argument widths to what the format expects, whatever the size of intptr_t.
    // The arguments 7 and 2 are recorded as "Call1(7,2)".
    m_script.calls.push_back(platform::Format("Call1(%lld,%d)", static_cast<long long>(a), static_cast<int>(b)));
    return S_OK;
  }
  HRESULT Call2(intptr_t a) override {
    m_script.calls.push_back(platform::Format("Call2(%lld)", static_cast<long long>(a)));
    return S_OK;
  }

 private:
  CTestCommDevScript m_script;
  // Transactions sent but not yet waited for, with the reply each will get.
  std::map<ULONG, CTestCommDevScript::Reply> m_pending;
  ULONG m_next = 0;
  platform::EventSource<_IZEBCommDevEvents> m_events{this};
};

// ---------------------------------------------------------------- the information object

class CTestDeviceEntry : public platform::ObjectRoot, public NoNames<DIZEBCommDevDeviceInfo> {
 public:
  BEGIN_COM_MAP(CTestDeviceEntry)
    COM_INTERFACE_ENTRY(DIZEBCommDevDeviceInfo)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBCommDevDeviceInfo)
  END_COM_MAP()
  std::string name;
  HRESULT GetName(BSTR* text) override { return GiveText(name, text); }
};

// Two devices of every kind, "Test device <index> kind <kind>", listed once refreshed.
class CTestCommDevInfo : public platform::ObjectRoot, public NoNames<DIZEBCommDevInfo> {
 public:
  BEGIN_COM_MAP(CTestCommDevInfo)
    COM_INTERFACE_ENTRY(DIZEBCommDevInfo)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBCommDevInfo)
  END_COM_MAP()
  HRESULT Initialize(VARIANT_BOOL) override {
    m_initialized = true;
    return S_OK;
  }
  HRESULT Uninitialize() override {
    // Both flags fall together, so after a new Initialize the lists stay empty until the next
    // Refresh.
    m_initialized = m_refreshed = false;
    return S_OK;
  }
  HRESULT GetEntryText(VARIANT index, BSTR* text) override {
    return ListedEntry(index, text, "Test device %d (listed)");
  }
  HRESULT GetEntryName(VARIANT index, BSTR* name) override { return ListedEntry(index, name, "TestDev%d"); }
  HRESULT Refresh() override {
    if (!m_initialized) return E_FAIL;
    m_refreshed = true;
    return S_OK;
  }
  HRESULT GetDevice(VARIANT index, LONG kind, IDispatch** entry) override {
    if (!entry) return E_POINTER;
    *entry = nullptr;
    // The index must be a VT_I4 of 0 or 1; other integer types are not converted. Here an index
    // past the end is an error, whereas the text queries answer S_FALSE. The kind is not checked
    // and only appears in the name: index 1 and kind 3 give "Test device 1 kind 3".
    if (!m_refreshed || index.vt != VT_I4 || index.lVal < 0 || index.lVal > 1) return E_INVALIDARG;
    DIZEBCommDevDeviceInfo* device = nullptr;
    if (FAILED(platform::Creator<CTestDeviceEntry>::CreateInstance(nullptr, IID_DIZEBCommDevDeviceInfo,
                                                                    reinterpret_cast<void**>(&device))))
      return E_FAIL;
    static_cast<CTestDeviceEntry*>(device)->name =
        platform::Format("Test device %d kind %d", static_cast<int>(index.lVal), static_cast<int>(kind));
    *entry = device;
    return S_OK;
  }

 private:
  // Two entries once refreshed; S_FALSE with no text past them.
  HRESULT ListedEntry(const VARIANT& index, BSTR* out, const char* format) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index.vt != VT_I4) return E_INVALIDARG;
    // S_FALSE lets a caller count up until the list ends: for names, 0 gives "TestDev0", 1 gives
    // "TestDev1" and 2 stops the loop. Before Refresh the loop stops at 0.
    if (!m_refreshed || index.lVal < 0 || index.lVal > 1) return S_FALSE;
    return platform::Bstr(platform::Format(format, static_cast<int>(index.lVal))).CopyTo(out);
  }
  bool m_initialized = false, m_refreshed = false;
};

// ---------------------------------------------------------------- the manager

class CTestManagerCall : public platform::ObjectRoot, public IZEBCommDevManagerCall {
 public:
  BEGIN_COM_MAP(CTestManagerCall)
    COM_INTERFACE_ENTRY(IZEBCommDevManagerCall)
  END_COM_MAP()
  ULONG sum = 0;
  // Answers the sum of the three values, as a success code.
  HRESULT Call(LONG value) override { return static_cast<HRESULT>((sum + static_cast<ULONG>(value)) & 0x7FFF); }
};

class CTestCommDevManager : public platform::ObjectRoot,
                            public NoNames<DIZEBCommDevManager>,
                            public IZEBCommDevManager,
                            public ITestCommDevManager {
 public:
  BEGIN_COM_MAP(CTestCommDevManager)
    COM_INTERFACE_ENTRY(DIZEBCommDevManager)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBCommDevManager)
    COM_INTERFACE_ENTRY(IZEBCommDevManager)
    COM_INTERFACE_ENTRY(ITestCommDevManager)
  END_COM_MAP()

  void AddDevice(const std::string& name, IUnknown* device) override { m_byName[name] = device; }
  // The map holds a reference, so the device lives at least as long as its entry. Adding under a
  // mask already present replaces the earlier device.
  void AddProtocol(uint64_t mask, IUnknown* device) override { m_byProtocol[mask] = device; }
  // Returns a copy made under the lock, so a test can walk through it while clients come and go.
  std::map<DWORD, std::pair<IUnknown*, LONG>> Clients() override {
    auto lock = LockObject();
    return m_clients;
  }

  // Cookies start at 1 and are not reused after UnregisterClient, so 0 can serve a caller as "not
  // registered".
  HRESULT RegisterClient(LONG flag, IUnknown* client, DWORD* cookie) override {
    if (!client || !cookie) return E_POINTER;
    auto lock = LockObject();
    *cookie = ++m_lastCookie;
    m_clients[*cookie] = {client, flag};
    return S_OK;
  }
  HRESULT UnregisterClient(DWORD cookie) override {
    auto lock = LockObject();
    // erase returns the number of entries removed, so an unknown cookie or a second unregistration
    // gives 0 and thus E_INVALIDARG.
    return m_clients.erase(cookie) ? S_OK : E_INVALIDARG;
  }

  HRESULT Initialize(VARIANT_BOOL, VARIANT_BOOL* ok) override {
    if (ok) *ok = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT GetCommDevInfo(IDispatch** info) override {
    if (!info) return E_POINTER;
    platform::ComPtr<IUnknown> object;
    if (FAILED(CreateTestCommDevInfo(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)))) return E_FAIL;
    platform::ComPtr<DIZEBCommDevInfo> typed;
    object->QueryInterface(IID_PPV_ARGS(&typed));
    // The object is handed out initialized but not refreshed, so the caller still has to call
    // Refresh before it lists anything. Each call creates a separate object.
    typed->Initialize(VARIANT_TRUE);
    *info = typed.Detach();
    return S_OK;
  }
  HRESULT GetCommDev(VARIANT key, IUnknown** device) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    platform::ComPtr<IUnknown> found;
    if (key.vt == VT_BSTR) {
      const auto it = m_byName.find(platform::Bstr(key.bstrVal).Utf8());
      if (it != m_byName.end()) found = it->second;
    } else if (key.vt == VT_I8) {
      // The mask is a plain key and has to match exactly: a device added under 6 is not found by
      // 2. Key types other than VT_BSTR and VT_I8 find nothing and end in S_FALSE.
      const auto it = m_byProtocol.find(static_cast<uint64_t>(key.llVal));
      if (it != m_byProtocol.end()) found = it->second;
    }
    if (!found) return S_FALSE;
    *device = found.Detach();
    return S_OK;
  }
  HRESULT SelectCommDev(VARIANT, BSTR, LONG, BSTR* chosen) override { return GiveText("", chosen); }
  // Usable are the devices added by name; each name shows as "<name> (test device)".
  HRESULT CheckCommDev(BSTR name, VARIANT_BOOL* ok) override {
    if (!ok) return E_POINTER;
    *ok = m_byName.count(platform::Bstr(name).Utf8()) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetDisplayName(BSTR name, BSTR* text) override {
    return GiveText(platform::Bstr(name).Utf8() + " (test device)", text);
  }
  HRESULT GetCallObject(ULONG a, ULONG b, IZEBCommDevManagerCall** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (a == 0) return S_FALSE;
    if (FAILED(platform::Creator<CTestManagerCall>::CreateInstance(nullptr, IID_IZEBCommDevManagerCall,
                                                                    reinterpret_cast<void**>(object))))
      return E_FAIL;
    // With a = 2 and b = 3, Call(4) on the object returns 9. Call keeps the low 15 bits, so a
    // total of 40000 comes back as 7232 and the sign bit that marks a failure stays clear.
    static_cast<CTestManagerCall*>(*object)->sum = a + b;
    return S_OK;
  }
  HRESULT GetProtocolText(ULONG low, ULONG high, BSTR* text) override {
    // The high half is printed first, in reverse of the parameter order: low 1 and high 2 give
    // "protocol 0000000200000001".
    return GiveText(platform::Format("protocol %08X%08X", high, low), text);
  }

 private:
  std::map<std::string, platform::ComPtr<IUnknown>> m_byName;
  std::map<uint64_t, platform::ComPtr<IUnknown>> m_byProtocol;
  std::map<DWORD, std::pair<IUnknown*, LONG>> m_clients;
  DWORD m_lastCookie = 0;
};

}  // namespace

HRESULT CreateTestCommDev(IUnknown* outer, REFIID iid, void** object) {
  return platform::Creator<CTestCommDev>::CreateInstance(outer, iid, object);
}
// Asks for the script interface first, so the refusal is in place before the caller receives the
// device. If the requested interface is not supported, the local pointer releases the device on
// return.
HRESULT CreateRefusingTestCommDev(IUnknown* outer, REFIID iid, void** object) {
  platform::ComPtr<ITestCommDevScript> device;
  if (const HRESULT hr = platform::Creator<CTestCommDev>::CreateInstance(outer, IID_ITestCommDevScript,
                                                                         reinterpret_cast<void**>(&device));
      FAILED(hr))
    return hr;
  device->Script()->setupAnswer = VARIANT_FALSE;
  return device->QueryInterface(iid, object);
}
// Creation itself succeeds; the failure appears only when the caller calls Init.
HRESULT CreateInitFailingTestCommDev(IUnknown* outer, REFIID iid, void** object) {
  platform::ComPtr<ITestCommDevScript> device;
  if (const HRESULT hr = platform::Creator<CTestCommDev>::CreateInstance(outer, IID_ITestCommDevScript,
                                                                         reinterpret_cast<void**>(&device));
      FAILED(hr))
    return hr;
  device->Script()->initResult = E_FAIL;
  return device->QueryInterface(iid, object);
}
HRESULT CreateTestCommDevInfo(IUnknown* outer, REFIID iid, void** object) {
  return platform::Creator<CTestCommDevInfo>::CreateInstance(outer, iid, object);
}
// Each manager starts with empty maps, so a test has to add its devices to the very instance that
// the code under test uses.
HRESULT CreateTestCommDevManager(IUnknown* outer, REFIID iid, void** object) {
  return platform::Creator<CTestCommDevManager>::CreateInstance(outer, iid, object);
}
