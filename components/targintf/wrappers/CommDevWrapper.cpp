/*
 * Forwards channel calls to the held device and turns failed results into exceptions, so callers
 * see only success codes. A command runs in two steps: SendCommand returns a transaction, which
 * WaitCommand or WaitCommandReply then waits for. In the other direction, the sink passes the
 * device's notification on to the client.
 */
#include "components/targintf/wrappers/CommDevWrapper.h"

#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/ConnectionPoint.h"

namespace {
// The top bit is clear, so as an HRESULT this is a success code and needs its own test in
// Completed.
constexpr HRESULT kCommandRefused = 0x40400;
}

HRESULT CCommDevWrapper::CEventSink::OnCommDevNotify() {
  IUnknown* client = m_owner.m_pClient;
  if (!client) return E_NOINTERFACE;
  // The client is queried anew for each event, and this reference keeps it alive during the call.
  platform::ComPtr<IZEBCommDevClient> target;
  if (FAILED(client->QueryInterface(IID_PPV_ARGS(&target))) || !target) return E_NOINTERFACE;
  return target->OnCommDevEvent();
}

void CCommDevWrapper::AdviseEvents() {
  if (m_dwDevCookie != 0) return;
  DWORD cookie = 0;
  ZEBWrapper::Check(platform::Advise(ZEBWrapper::Held(m_pI), static_cast<_IZEBCommDevEvents*>(&m_sink),
                                     IID__IZEBCommDevEvents, &cookie));
  // Stored only after the check, so a failed advise leaves the wrapper unadvised and it can be
  // tried again.
  m_dwDevCookie = cookie;
}

void CCommDevWrapper::UnadviseEvents() {
  if (m_dwDevCookie == 0) return;
  DWORD cookie = m_dwDevCookie;
  // Cleared before the call, so a repeated or nested call finds nothing left to undo.
  m_dwDevCookie = 0;
  if (m_pI) platform::Unadvise(m_pI, IID__IZEBCommDevEvents, &cookie);
}

ULONG CCommDevWrapper::GetFirstChannelParam() {
  ULONG value = 0;
  ZEBWrapper::Check(Component()->GetFirstChannelParam(&value));
  return value;
}

ULONG CCommDevWrapper::GetSecondChannelParam() {
  ULONG value = 0;
  ZEBWrapper::Check(Component()->GetSecondChannelParam(&value));
  return value;
}

std::string CCommDevWrapper::GetTypeText() {
  platform::Bstr text;
  ZEBWrapper::Check(Component()->GetTypeText(&text));
  return text.Utf8();
}

std::string CCommDevWrapper::GetChannelText(LONG channel) {
  platform::Bstr text;
  ZEBWrapper::Check(Component()->GetChannelText(channel, &text));
  return text.Utf8();
}

LONG CCommDevWrapper::OpenChannel(LONG kind, ULONG flags, ULONG argument) {
  LONG channel = -1;
  ZEBWrapper::Check(Component()->OpenChannel(kind, flags, argument, &channel));
  return channel;
}

void CCommDevWrapper::CloseChannel(LONG channel) { ZEBWrapper::Check(Component()->CloseChannel(channel)); }

BOOL CCommDevWrapper::GetChannelInfo(ULONG* words) { return ZEBWrapper::Check(Component()->GetChannelInfo(words)) == S_OK; }

ULONG CCommDevWrapper::SendCommand(LONG channel, ULONG code, ULONG paramBytes, const BYTE* params, ULONG dataBytes,
                                   const BYTE* data) {
  IZEBCommDev* device = Component();
  // Recorded before sending, so it names the command even when the send raises; without a device,
  // Component() raises first and the old code stays.
  m_dwLastCommand = code;
  ULONG transaction = 0;
  ZEBWrapper::Check(device->SendCommand(channel, code, paramBytes, params, dataBytes, data, &transaction));
  return transaction;
}

HRESULT CCommDevWrapper::Completed(HRESULT status) {
  ZEBWrapper::Check(status);
  if (m_bAbort && status == kCommandRefused) ThrowZEBException(E_PENDING, nullptr, nullptr);
  return status;
}

HRESULT CCommDevWrapper::WaitCommand(ULONG transaction, ULONG timeout) {
  return Completed(Component()->WaitCommand(transaction, timeout, 0, nullptr, nullptr));
}

HRESULT CCommDevWrapper::WaitCommandReply(ULONG transaction, ULONG timeout, ULONG capacity, BYTE* reply,
                                          ULONG* replyBytes) {
  const HRESULT status = Completed(Component()->WaitCommand(transaction, timeout, capacity, reply, replyBytes));
  // Keeps the latest status other than S_OK: a later success does not reset it, and a status that
  // raised in Completed never gets here.
  if (status != S_OK) m_hrLastResult = status;
  return status;
}
