/*
 * Attaches a sink inside the wrapper to the device's events and turns each device call into a
 * plain result, with ZEBWrapper::Check raising the failures. A command takes two steps:
 * SendCommand returns a transaction number, and one of the two wait methods takes it and ends in
 * Completed, which applies the abort rule and keeps the status. Device news runs the other way,
 * from the sink through Notify to the client.
 */
#include "targintf/zircel2/ZrCommDevWrapper.h"

#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Bstr.h"
#include "platform/com/ConnectionPoint.h"

namespace {
constexpr HRESULT kZrCommandRefused = 0x40400;
}

HRESULT CZrCommDevWrapper::CDevEventSink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID__IZEBCommDevEvents) {
    *object = static_cast<_IZEBCommDevEvents*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CZrCommDevWrapper::Notify() {
  if (!m_pClient) return E_NOINTERFACE;
  platform::ComPtr<IZEBCommDevClient> client;
  // The client is queried afresh for each notification, and the counted reference lasts only for
  // this call.
  if (FAILED(m_pClient->QueryInterface(IID_PPV_ARGS(&client))) || !client) return E_NOINTERFACE;
  return client->OnCommDevEvent();
}

void CZrCommDevWrapper::AdviseEvents() {
  CZEBComponentWrapper::AdviseEvents();
  if (m_dwDevCookie != 0) return;
  // The cookie arrives in a local first, so a failed connection raises with m_dwDevCookie still 0
  // and a later call can try again.
  DWORD cookie = 0;
  ZEBWrapper::Check(platform::Advise(ZEBWrapper::Held(m_pI), static_cast<_IZEBCommDevEvents*>(&m_sink),
                                     IID__IZEBCommDevEvents, &cookie));
  m_dwDevCookie = cookie;
}

void CZrCommDevWrapper::UnadviseEvents() {
  if (m_dwDevCookie != 0) {
    // The member is cleared before the call, so a repeated detach finds no connection to end.
    DWORD cookie = m_dwDevCookie;
    m_dwDevCookie = 0;
    if (m_pI) platform::Unadvise(m_pI, IID__IZEBCommDevEvents, &cookie);
  }
  CZEBComponentWrapper::UnadviseEvents();
}

BOOL CZrCommDevWrapper::GetTypeText(std::string& text) {
  platform::Bstr value;
  ZEBWrapper::Check(Component()->GetTypeText(&value));
  // A null text leaves the caller's string as it was.
  if (!value.Get()) return FALSE;
  text = value.Utf8();
  return TRUE;
}

BOOL CZrCommDevWrapper::GetFirmwareText(std::string& text) {
  platform::Bstr value;
  ZEBWrapper::Check(Component()->GetFirmwareText(&value));
  if (!value.Get()) return FALSE;
  text = value.Utf8();
  return TRUE;
}

ULONG CZrCommDevWrapper::GetFirstChannelParam() {
  ULONG value = 0;
  ZEBWrapper::Check(Component()->GetFirstChannelParam(&value));
  return value;
}

BOOL CZrCommDevWrapper::GetChannelInfo(ULONG* words) {
  return ZEBWrapper::Check(Component()->GetChannelInfo(words)) == S_OK;
}

LONG CZrCommDevWrapper::OpenChannel(LONG kind, ULONG flags, ULONG argument) {
  LONG channel = -1;
  ZEBWrapper::Check(Component()->OpenChannel(kind, flags, argument, &channel));
  return channel;
}

void CZrCommDevWrapper::CloseChannel(LONG channel) { ZEBWrapper::Check(Component()->CloseChannel(channel)); }

ULONG CZrCommDevWrapper::SendCommand(LONG channel, ULONG code, ULONG paramBytes, const BYTE* params, ULONG dataBytes,
                                     const BYTE* data) {
  // The device is fetched before the code is recorded, so a missing device leaves m_dwLastCommand
  // unchanged, while a failed send still records its code.
  IZEBCommDev* device = Component();
  m_dwLastCommand = code;
  ULONG transaction = 0;
  ZEBWrapper::Check(device->SendCommand(channel, code, paramBytes, params, dataBytes, data, &transaction));
  return transaction;
}

HRESULT CZrCommDevWrapper::Completed(HRESULT status) {
  // 0x40400 has the sign bit clear, so it counts as a success code and gets past Check. When
  // either line raises, m_hrLastResult keeps the status of an earlier command.
  ZEBWrapper::Check(status);
  if (m_bAbort && status == kZrCommandRefused) ThrowZEBException(E_PENDING, nullptr, nullptr);
  m_hrLastResult = status;
  return status;
}

HRESULT CZrCommDevWrapper::WaitCommand(ULONG transaction, ULONG timeout) {
  return Completed(Component()->WaitCommand(transaction, timeout, 0, nullptr, nullptr));
}

HRESULT CZrCommDevWrapper::WaitCommandReply(ULONG transaction, ULONG timeout, ULONG capacity, BYTE* reply,
                                            ULONG* replyBytes) {
  // Zeroed before the wait, so a wait that raises does not leave an old count behind.
  if (replyBytes) *replyBytes = 0;
  return Completed(Component()->WaitCommand(transaction, timeout, capacity, reply, replyBytes));
}
