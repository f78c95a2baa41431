/*
 * Turns the calls of a COM communication device into request frames on a socket and their replies
 * into results. Methods that need the link check their arguments and then go through Call, which
 * connects on demand, sends a frame and reads its answer before returning. OpenChannel yields the
 * handle that SendCommand needs, and SendCommand files the reply under a transaction number until
 * WaitCommand collects it. The object lock is held over the round trip, so frames of several
 * threads cannot mix. The small setup object beside the device edits the device number in place.
 */
#include "components/commdev/CommDevStandIn.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"
#include "platform/com/Variant.h"
#include "platform/devices/SimBridgeSocket.h"

namespace {

namespace bridge = platform::sim_bridge;
using Bytes = std::vector<uint8_t>;

// The byte after the length in a request frame; a reply carries its status byte in the same
// position.
enum : uint8_t { kCdOpOpen = 1, kCdOpClose = 2, kCdOpCommand = 3, kCdOpTexts = 4 };
// Upper bound for a reply's announced length, checked before the buffer is sized, so a garbled
// length cannot ask for gigabytes.
constexpr uint32_t kCdMaxFrame = 1u << 20;
// The link answers each frame at once (time on the board is counted in batches); this only
// guards against a hang.
constexpr int kCdReplyTimeoutMs = 30000;
// Width of each text in the texts reply: type text at 0 to 63, serial at 64 to 67, firmware text
// at 68 to 131, 132 bytes together.
constexpr size_t kCdTextField = 64;

// Hands out a newly allocated BSTR that the caller has to free.
HRESULT CdGiveText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(platform::Bstr(text).Get());
  return S_OK;
}

// Little-endian read that gives 0 when the four bytes would pass the end. The callers test the
// reply's size first, so that a 0 they get was really sent.
uint32_t CdGet32(const Bytes& b, size_t at) {
  return at + 4 <= b.size() ? platform::GetLE<uint32_t>(b.data() + at) : 0;
}
uint16_t CdGet16(const Bytes& b, size_t at) {
  return at + 2 <= b.size() ? platform::GetLE<uint16_t>(b.data() + at) : 0;
}
// Low byte first, to match the reading side: 0x1234 is appended as 0x34, 0x12.
void CdPut16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// The device's component setup: "DeviceNumber" only.
class CCommDevStandInSetup : public platform::ObjectRoot, public platform::NoTypeInfo<DIZEBCompSetup> {
 public:
  BEGIN_COM_MAP(CCommDevStandInSetup)
  COM_INTERFACE_ENTRY(DIZEBCompSetup)
  COM_INTERFACE_ENTRY2(IDispatch, DIZEBCompSetup)
  END_COM_MAP()
  LONG* number = nullptr;

  // IDispatch is in the interface map, but names are not resolved and Invoke is refused, so
  // clients have to call the interface's own methods.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetValue(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    if (!IsDeviceNumber(name)) return E_INVALIDARG;
    value->vt = VT_I4;
    value->lVal = *number;
    return S_OK;
  }
  // An unknown name or an unsupported type answers S_FALSE, which still passes SUCCEEDED; a caller
  // has to look at done. Text goes through atoi: "12abc" stores 12, and "abc" stores 0 and still
  // counts as done.
  HRESULT SetValue(BSTR name, VARIANT value, VARIANT_BOOL* done) override {
    if (done) *done = VARIANT_FALSE;
    if (!IsDeviceNumber(name)) return S_FALSE;
    const platform::Variant v(value);
    LONG n = 0;
    if (value.vt == VT_I4)
      n = value.lVal;
    else if (value.vt == VT_I2)
      n = value.iVal;
    else if (value.vt == VT_BSTR)
      n = std::atoi(v.ToUtf8().c_str());
    else
      return S_FALSE;
    *number = n;
    if (done) *done = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT UpdateValue(BSTR) override { return S_OK; }
  // There is no storage behind this object: Load and Save report success without touching the
  // number, which lives in the device.
  HRESULT Load(VARIANT, VARIANT_BOOL* done) override { return Answer(done); }
  HRESULT Save(VARIANT, VARIANT_BOOL* done) override { return Answer(done); }
  HRESULT UpdateAll() override { return S_OK; }
  HRESULT Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  // Zero-based, in step with Count: index 0 is the one valid entry.
  HRESULT Name(LONG index, BSTR* name) override { return index == 0 ? CdGiveText("DeviceNumber", name) : E_INVALIDARG; }
  HRESULT ValueText(BSTR name, BSTR* text) override {
    if (!IsDeviceNumber(name)) return E_INVALIDARG;
    return CdGiveText(std::to_string(*number), text);
  }
  HRESULT Exists(BSTR name, VARIANT_BOOL* exists) override {
    if (!exists) return E_POINTER;
    *exists = IsDeviceNumber(name) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT EnumCount(BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT EnumValue(BSTR, VARIANT, LONG*) override { return E_NOTIMPL; }
  HRESULT EnumName(BSTR, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT EnumEntry(BSTR, LONG, BSTR*) override { return E_NOTIMPL; }

 private:
  // The comparison is exact, upper and lower case included; a null name simply does not match.
  static bool IsDeviceNumber(BSTR name) { return name && platform::Bstr(name).Utf8() == "DeviceNumber"; }
  static HRESULT Answer(VARIANT_BOOL* done) {
    if (done) *done = VARIANT_TRUE;
    return S_OK;
  }
};

class CCommDevStandIn : public platform::ObjectRoot,
                        public IZEBCommDev,
                        public IZEBCommDevSetupAccess,
                        public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CCommDevStandIn)
  COM_INTERFACE_ENTRY(IZEBCommDev)
  COM_INTERFACE_ENTRY(IZEBComponent)
  COM_INTERFACE_ENTRY(IZEBCommDevSetupAccess)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  ~CCommDevStandIn() { Disconnect(); }

  // ---- IZEBComponent ----
  HRESULT GetName(BSTR* description, BSTR* name) override {
    // The description is optional, while the result is decided by name: a null name gives
    // E_POINTER.
    if (description) CdGiveText("UBQ3 Communication Device", description);
    return CdGiveText("UBQ3CommDev", name);
  }
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) override {
    if (info) *info = nullptr;
    return CdGiveText("4.5", text);
  }
  HRESULT ShowAbout(HWND) override { return E_NOTIMPL; }
  HRESULT SetLogLevel(ULONG, IZEBLogSink*) override { return S_OK; }
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink*) override { return S_OK; }
  HRESULT ShowSetup(HWND, LONG* result) override {
    if (result) *result = 0;
    return E_NOTIMPL;
  }
  HRESULT QueryCapabilities(ULONG, ULONG*, ULONG*) override { return S_FALSE; }
  // Opens no connection. The flag serves IsInitialized alone; the channel methods do not test it.
  HRESULT Init(VARIANT, VARIANT, IUnknown*) override {
    auto lock = LockObject();
    m_bInitialized = true;
    m_componentEvents.Fire([](_IZEBComponentEvents* sink) { return sink->OnInit(); });
    return S_OK;
  }
  // Closing the link drops the channel handles and the replies not yet collected. The texts
  // already read and the lost mark survive, so another Init does not revive a device whose link
  // failed.
  HRESULT Cleanup() override {
    auto lock = LockObject();
    m_bInitialized = false;
    Disconnect();
    m_componentEvents.Fire([](_IZEBComponentEvents* sink) { return sink->OnCleanup(); });
    return S_OK;
  }
  HRESULT IsInitialized() override { return m_bInitialized ? S_OK : S_FALSE; }
  HRESULT RestoreSettings() override { return S_OK; }
  HRESULT StoreSettings() override { return S_OK; }
  HRESULT BeginCmdSequence() override { return S_OK; }
  HRESULT EndCmdSequence() override { return S_OK; }
  HRESULT ShowDiagSetup(HWND) override { return E_NOTIMPL; }
  HRESULT Test_IZEBComponent() override { return S_OK; }

  // ---- the device ----
  HRESULT GetTypeText(BSTR* text) override {
    auto lock = LockObject();
    if (!text) return E_POINTER;
    *text = nullptr;
    // The first successful read costs a round trip and fills type, serial and firmware together;
    // later calls answer from memory.
    if (!ReadTexts()) return E_FAIL;
    return CdGiveText(m_strType, text);
  }
  HRESULT GetFirmwareText(BSTR* text) override {
    auto lock = LockObject();
    if (!text) return E_POINTER;
    *text = nullptr;
    if (!ReadTexts()) return E_FAIL;
    return CdGiveText(m_strFirmware, text);
  }
  HRESULT GetChannelText(LONG channel, BSTR* text) override {
    auto lock = LockObject();
    if (!text) return E_POINTER;
    *text = nullptr;
    // Answered without a frame: handle 3 gives "channel 3" as long as it is open on the present
    // connection.
    if (m_fd < 0 || !m_channels.count(channel)) return E_FAIL;
    return CdGiveText("channel " + std::to_string(channel), text);
  }
  HRESULT GetFirstChannelParam(ULONG* value) override {
    auto lock = LockObject();
    if (!value) return E_POINTER;
    if (!ReadTexts()) return E_FAIL;
    *value = m_dwSerial;
    return S_OK;
  }
  // Returns the device number set through the setup object; works without a connection.
  HRESULT GetSecondChannelParam(ULONG* value) override {
    if (!value) return E_POINTER;
    *value = static_cast<ULONG>(m_lDeviceNumber);
    return S_OK;
  }
  // The description of the command channel opened last.
  HRESULT GetChannelInfo(ULONG* words) override {
    auto lock = LockObject();
    if (!words) return E_POINTER;
    if (m_lastCommandChannel < 0) return E_FAIL;
    // The caller provides room for three words. The handle is sure to be in the map because
    // CloseChannel and Disconnect reset it; otherwise the index operator would insert an empty
    // channel here.
    std::copy_n(m_channels[m_lastCommandChannel].description, 3, words);
    return S_OK;
  }
  // Sends the kind as 16 bits and the flags as 32; the third argument is not used. A refusal by
  // status leaves the link up, whereas a failed Call gives up the device, yet both answer E_FAIL.
  HRESULT OpenChannel(LONG kind, ULONG flags, ULONG, LONG* channel) override {
    auto lock = LockObject();
    if (!channel) return E_POINTER;
    *channel = -1;
    Bytes p, f;
    CdPut16(p, static_cast<uint16_t>(kind));
    bridge::PutU32(p, flags);
    uint8_t status = 0;
    if (!Call(kCdOpOpen, p, &status, &f)) return E_FAIL;
    if (status != 0 || f.size() < 16) return E_FAIL;
    const LONG handle = static_cast<LONG>(CdGet32(f, 0));
    Channel& c = m_channels[handle];
    c.kind = kind;
    // The handle fills bytes 0 to 3 and the words start at 4, 8 and 12, hence the minimum of 16
    // bytes above.
    for (int i = 0; i < 3; ++i) c.description[i] = CdGet32(f, 4 + 4 * i);
    // The command channel and the monitor firmware's channel carry commands.
    if (kind == 0x27 || kind == 22) m_lastCommandChannel = handle;
    *channel = handle;
    return S_OK;
  }
  HRESULT CloseChannel(LONG channel) override {
    auto lock = LockObject();
    // Forgotten before the frame goes out, so the handle is gone here even if the link refuses the
    // close. An unknown handle costs no frame.
    if (!m_channels.erase(channel)) return E_INVALIDARG;
    // There is no falling back to an earlier command channel: GetChannelInfo fails until another
    // one is opened.
    if (channel == m_lastCommandChannel) m_lastCommandChannel = -1;
    Bytes p, f;
    bridge::PutU32(p, static_cast<uint32_t>(channel));
    uint8_t status = 0;
    if (!Call(kCdOpClose, p, &status, &f)) return E_FAIL;
    return status == 0 ? S_OK : E_FAIL;
  }
  // The command is carried at once; its reply waits for WaitCommand.
  HRESULT SendCommand(LONG channel, ULONG code, ULONG paramBytes, const BYTE* params, ULONG dataBytes, const BYTE* data,
                      ULONG* transaction) override {
    auto lock = LockObject();
    if (!transaction || (paramBytes && !params) || (dataBytes && !data)) return E_POINTER;
    *transaction = 0;
    if (!m_channels.count(channel)) return E_INVALIDARG;
    Bytes p, f;
    // Payload order is channel, code, parameter count, parameters, data count, data. With 4
    // parameter bytes and 8 data bytes that is 4 + 2 + 4 + 4 + 4 + 8 = 26 bytes.
    bridge::PutU32(p, static_cast<uint32_t>(channel));
    CdPut16(p, static_cast<uint16_t>(code));
    bridge::PutU32(p, paramBytes);
    if (paramBytes) p.insert(p.end(), params, params + paramBytes);
    bridge::PutU32(p, dataBytes);
    if (dataBytes) p.insert(p.end(), data, data + dataBytes);
    uint8_t status = 0;
    if (!Call(kCdOpCommand, p, &status, &f)) return E_FAIL;
    // The fields are a 16-bit command status, a 32-bit count and that many bytes: 10 reply bytes
    // make 16. Testing for 6 first keeps the subtraction from wrapping. The link's own status is
    // separate from the command status stored below.
    if (status != 0 || f.size() < 6 || CdGet32(f, 2) != f.size() - 6) return E_FAIL;
    // Counting starts at 1, so the 0 set above means no transaction. Disconnect does not reset the
    // counter, so numbers from an earlier connection do not match newer replies.
    Reply& reply = m_pending[++m_lastTransaction];
    reply.status = CdGet16(f, 0);
    reply.bytes.assign(f.begin() + 6, f.end());
    *transaction = m_lastTransaction;
    return S_OK;
  }
  // The probe status as the completion status.
  HRESULT WaitCommand(ULONG transaction, ULONG, ULONG capacity, BYTE* reply, ULONG* replyBytes) override {
    auto lock = LockObject();
    const auto it = m_pending.find(transaction);
    if (it == m_pending.end()) return E_INVALIDARG;
    const Reply answer = std::move(it->second);
    // A reply can be collected once; a second call with the same number gets E_INVALIDARG. What
    // does not fit is dropped with it: capacity 4 for a 10-byte reply copies 4 and reports 4.
    m_pending.erase(it);
    const size_t n = std::min<size_t>(capacity, answer.bytes.size());
    if (reply && n) std::memcpy(reply, answer.bytes.data(), n);
    if (replyBytes) *replyBytes = static_cast<ULONG>(reply ? n : 0);
    // A 16-bit status never sets the HRESULT's sign bit, so FAILED is false even for a non-zero
    // probe status; callers have to compare with 0.
    return static_cast<HRESULT>(answer.status);
  }

  // ---- IZEBCommDevSetupAccess ----
  HRESULT GetCompSetup(DIZEBCompSetup** setup) override {
    if (!setup) return E_POINTER;
    *setup = nullptr;
    platform::ComPtr<CCommDevStandInSetup> object;
    if (FAILED(platform::CreateInstance(&object))) return E_FAIL;
    // Setup objects of one device share this number, so a value set through one is seen by the
    // others and by GetSecondChannelParam.
    object->number = &m_lDeviceNumber;
    *setup = object.Detach();
    return S_OK;
  }

 private:
  struct Channel {
    LONG kind = 0;
    ULONG description[3] = {};
  };
  struct Reply {
    uint16_t status = 0;
    Bytes bytes;
  };

  // A missing address or a refused connection is not remembered, so a later call tries again; only
  // an exchange that broke off sets the lost mark.
  bool Connect() {
    if (m_fd >= 0) return true;
    if (m_bLost) return false;
    const char* address = std::getenv("KRV_COMMDEV_SIM");
    if (!address || !*address) return false;
    m_fd = bridge::ConnectTo(address);
    return m_fd >= 0;
  }
  // Handles and pending replies belong to the connection and go with it. Repeated calls do no
  // harm, as the descriptor is set to -1.
  void Disconnect() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_channels.clear();
    m_pending.clear();
    m_lastCommandChannel = -1;
  }
  // One frame and its reply; a failed link is a lost device from then on.
  bool Call(uint8_t op, const Bytes& payload, uint8_t* status, Bytes* fields) {
    if (!Connect()) return false;
    Bytes frame;
    // The length counts the operation byte and the payload but not itself: OpenChannel's 6 payload
    // bytes give length 7 and an 11-byte frame.
    bridge::PutU32(frame, static_cast<uint32_t>(payload.size() + 1));
    frame.push_back(op);
    frame.insert(frame.end(), payload.begin(), payload.end());
    // One deadline covers both reads, so a reply arriving in pieces cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCdReplyTimeoutMs);
    uint8_t head[5];
    bool ok = bridge::SendAll(m_fd, frame.data(), frame.size()) && bridge::ReadAll(m_fd, head, 5, deadline);
    const uint32_t len = ok ? platform::GetLE<uint32_t>(head) : 0;
    // The length includes the status byte, so 1 is a reply without fields and 17 one with 16 field
    // bytes.
    ok = ok && len >= 1 && len <= kCdMaxFrame;
    if (ok) {
      fields->assign(len - 1, 0);
      ok = len == 1 || bridge::ReadArrived(m_fd, fields->data(), len - 1, deadline);
    }
    // After a partial exchange the start of the next reply is unknown, so the connection cannot be
    // used again.
    if (!ok) {
      Disconnect();
      m_bLost = true;
      return false;
    }
    *status = head[4];
    return true;
  }
  // Only success is remembered; after a refusal or a reply of the wrong size the next call asks
  // again.
  bool ReadTexts() {
    if (m_bTexts) return true;
    Bytes f;
    uint8_t status = 0;
    if (!Call(kCdOpTexts, {}, &status, &f) || status != 0 || f.size() != 2 * kCdTextField + 4) return false;
    // A text that fills its 64 bytes has no terminator, so the search for one is bounded by the
    // field.
    auto text = [&f](size_t at) {
      const char* p = reinterpret_cast<const char*>(f.data() + at);
      return std::string(p, strnlen(p, kCdTextField));
    };
    m_strType = text(0);
    m_dwSerial = CdGet32(f, kCdTextField);
    m_strFirmware = text(kCdTextField + 4);
    m_bTexts = true;
    return true;
  }

  int m_fd = -1;
  bool m_bLost = false;
  bool m_bInitialized = false;
  bool m_bTexts = false;
  std::string m_strType, m_strFirmware;
  ULONG m_dwSerial = 0;
  LONG m_lDeviceNumber = 0;
  std::map<LONG, Channel> m_channels;
  // -1 when no command channel is open; otherwise a key of m_channels.
  LONG m_lastCommandChannel = -1;
  std::map<ULONG, Reply> m_pending;
  ULONG m_lastTransaction = 0;
  platform::EventSource<_IZEBComponentEvents> m_componentEvents{this};
  platform::EventSource<_IZEBCommDevEvents> m_deviceEvents{this};
};

}  // namespace

// Both class entries of the module create through this function.
HRESULT CreateCommDevStandIn(IUnknown* outer, REFIID iid, void** object) {
  return platform::Creator<CCommDevStandIn>::CreateInstance(outer, iid, object);
}
