// The communication device of the communication-device port: the component wrapper over
// IZEBCommDev with the two event connections (the component events, then the device's own, each
// made once: a held cookie means the connection stands; detaching ends them in the opposite
// order) and the channel operations the port uses. Every member raises the framework exception:
// E_UNEXPECTED without a device, the device's HRESULT when a call fails.
//
//   CZrCommDevWrapper device;
//   device.Create(object, TRUE);                 // attaches and connects both event interfaces
//   const LONG channel = device.OpenChannel(0x27, 0x50000, 0);
//   ULONG t = device.SendCommand(channel, 0x400, 0, nullptr, 0, nullptr);
//   device.WaitCommandReply(t, 5000, 32, buffer, &got);   // the probe status
#pragma once

#include <string>

#include "framework/base/comext/AtlExtSimpleUnknown.h"
#include "framework/base/wrappers/ZEBComponentWrapper.h"
#include "interfaces/ZEBCommDev.h"

class CZrCommDevWrapper : public CZEBComponentWrapper<CZrCommDevWrapper, IZEBCommDev> {
 public:
  CZrCommDevWrapper() = default;
  CZrCommDevWrapper(const CZrCommDevWrapper&) = delete;
  CZrCommDevWrapper& operator=(const CZrCommDevWrapper&) = delete;
  ~CZrCommDevWrapper() override { Destroy(); }

  // The object the device's news is forwarded to (IZEBCommDevClient, not counted).
  void SetClient(IUnknown* client) { m_pClient = client; }

  // Both event connections, each once; the device's after the component's.
  void AdviseEvents() override;
  void UnadviseEvents() override;
  BOOL IsComponentAdvised() const { return m_dwCookie != 0; }
  BOOL IsDeviceAdvised() const { return m_dwDevCookie != 0; }

  // ---- the device ----
  // The type and revision text; FALSE for a null text.
  BOOL GetTypeText(std::string& text);
  // The firmware text; FALSE for a null text.
  BOOL GetFirmwareText(std::string& text);
  ULONG GetFirstChannelParam();
  // Three words: the second the largest parameter block, the third the largest reply.
  BOOL GetChannelInfo(ULONG* words);
  LONG OpenChannel(LONG kind, ULONG flags, ULONG argument);
  void CloseChannel(LONG channel);
  ULONG SendCommand(LONG channel, ULONG code, ULONG paramBytes, const BYTE* params, ULONG dataBytes, const BYTE* data);
  // The probe status; with the abort flag set, a refused command (0x40400) raises E_PENDING.
  HRESULT WaitCommand(ULONG transaction, ULONG timeout);
  HRESULT WaitCommandReply(ULONG transaction, ULONG timeout, ULONG capacity, BYTE* reply, ULONG* replyBytes);

  void SetAbort(BOOL abort) { m_bAbort = abort; }
  ULONG GetLastCommand() const { return m_dwLastCommand; }
  HRESULT GetLastResult() const { return m_hrLastResult; }

 private:
  // The sink of _IZEBCommDevEvents, living inside the wrapper (AddRef 1, Release 0).
  class CDevEventSink : public _IZEBCommDevEvents {
   public:
    explicit CDevEventSink(CZrCommDevWrapper& owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 0; }
    HRESULT OnCommDevEvent1() override { return S_OK; }
    HRESULT OnCommDevEvent2() override { return S_OK; }
    HRESULT OnCommDevEvent3() override { return S_OK; }
    HRESULT OnCommDevNotify() override { return m_owner.Notify(); }

   private:
    CZrCommDevWrapper& m_owner;
  };
  HRESULT Notify();
  HRESULT Completed(HRESULT status);

  CDevEventSink m_sink{*this};
  DWORD m_dwDevCookie = 0;
  IUnknown* m_pClient = nullptr;
  BOOL m_bAbort = FALSE;
  ULONG m_dwLastCommand = 0;
  HRESULT m_hrLastResult = S_OK;
};
