// The communication device a target interface holds for its family: the component wrapper over
// IZEBCommDev, the sink of the device's own events (the fourth tells the wrapper's client through
// IZEBCommDevClient) and the channel exchanges (send a command, wait for its end or its reply).
// Every channel member raises the framework exception: E_UNEXPECTED without a device, the
// device's HRESULT when a call fails.
#pragma once

#include <string>

#include "framework/base/comext/AtlExtSimpleUnknown.h"
#include "framework/base/wrappers/ZEBComponentWrapper.h"
#include "interfaces/ZEBCommDev.h"

class CCommDevWrapper : public CZEBComponentWrapper<CCommDevWrapper, IZEBCommDev> {
 public:
  CCommDevWrapper() = default;
  CCommDevWrapper(const CCommDevWrapper&) = delete;
  CCommDevWrapper& operator=(const CCommDevWrapper&) = delete;
  ~CCommDevWrapper() override { Destroy(); }

  // The object told of the device's news (not counted: the target interface owns the wrapper).
  void SetClient(IUnknown* client) { m_pClient = client; }
  IUnknown* GetClient() const { return m_pClient; }

  // The device's events instead of the component events.
  void AdviseEvents() override;
  void UnadviseEvents() override;
  BOOL IsAdvised() const { return m_dwDevCookie != 0; }

  // ---- channels ----
  ULONG GetFirstChannelParam();
  ULONG GetSecondChannelParam();
  // The device's type and firmware text.
  std::string GetTypeText();
  // The text of an open channel (raises when the device does not answer).
  std::string GetChannelText(LONG channel);
  // Returns the new channel's handle.
  LONG OpenChannel(LONG kind, ULONG flags, ULONG argument);
  void CloseChannel(LONG channel);
  // words: three words; TRUE when the device answered S_OK.
  BOOL GetChannelInfo(ULONG* words);
  // Returns the transaction.
  ULONG SendCommand(LONG channel, ULONG code, ULONG paramBytes, const BYTE* params, ULONG dataBytes, const BYTE* data);
  // The completion status; with the abort flag set, a refused command (0x40400) raises E_PENDING.
  HRESULT WaitCommand(ULONG transaction, ULONG timeout);
  HRESULT WaitCommandReply(ULONG transaction, ULONG timeout, ULONG capacity, BYTE* reply, ULONG* replyBytes);

  void SetAbort(BOOL abort) { m_bAbort = abort; }
  ULONG GetLastCommand() const { return m_dwLastCommand; }
  HRESULT GetLastResult() const { return m_hrLastResult; }

 private:
  // The sink of _IZEBCommDevEvents; it lives inside the wrapper.
  class CEventSink : public AtlExt::CSimpleIUnknownImpl<_IZEBCommDevEvents> {
   public:
    explicit CEventSink(CCommDevWrapper& owner) : m_owner(owner) {}
    HRESULT OnCommDevEvent1() override { return S_OK; }
    HRESULT OnCommDevEvent2() override { return S_OK; }
    HRESULT OnCommDevEvent3() override { return S_OK; }
    HRESULT OnCommDevNotify() override;

   private:
    CCommDevWrapper& m_owner;
  };
  HRESULT Completed(HRESULT status);

  CEventSink m_sink{*this};
  DWORD m_dwDevCookie = 0;
  IUnknown* m_pClient = nullptr;
  BOOL m_bAbort = FALSE;
  ULONG m_dwLastCommand = 0;
  HRESULT m_hrLastResult = S_OK;
};
