// The co-processor's side of the core's bridge (ICoreToPvxTargIntfBridge, interfaces/ZEBZircel.h):
// the two records that cross it and `CPvxCoreBridge`, the client the co-processor target interface
// keeps. Without a bound bridge every call answers its kind's neutral value: -1 for the memory
// calls, FALSE for the others, 0 for the two queries.
#pragma once

#include "interfaces/ZEBZircel.h"
#include "platform/com/Com.h"

// The co-processor's context as the port reads it (68 bytes); the caller fills `regsBase` and
// `dataBase`.
struct PvxContextRecord {
  DWORD context[8];       // the current channel's eight context words
  DWORD controlStatus;    // register-block base + 16
  DWORD channelRegister;  // register-block base + 20 (bits 8-15: the channel)
  DWORD reserved[2];
  DWORD register32;  // register-block base + 32
  DWORD regsBase;
  DWORD dataBase;
  DWORD channel;
  DWORD contextAddress;  // data base + 32 x channel
};
static_assert(sizeof(PvxContextRecord) == 68);

// What a channel start hands to the port (24 bytes).
struct PvxStartRecord {
  DWORD regsBase;
  DWORD intSrcAddress;  // the service request register of the co-processor
  DWORD contextAddress;
  DWORD contextWord0;  // the first cached context word (its upper half is the program counter)
  DWORD channel;
  DWORD delayMs;
};
static_assert(sizeof(PvxStartRecord) == 24);

class CPvxCoreBridge {
 public:
  // A bridge status as the co-processor's result: 0 done, 1 not done, 2 done after a retry-class
  // event, -1 failed.
  static int StatusToResult(HRESULT status) {
    if (status == S_OK) return 0;
    if (status == 0x00040400) return 1;
    if (status == 0x00040402) return 2;
    return -1;
  }

  // Binds the bridge of the object (TRUE when it offers one).
  BOOL Attach(IUnknown* object) {
    m_pBridge = nullptr;
    return object && SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&m_pBridge))) && m_pBridge;
  }
  void Release() { m_pBridge = nullptr; }
  BOOL IsBound() const { return m_pBridge != nullptr; }
  // The core's bridge itself (no reference added; null when unbound).
  ICoreToPvxTargIntfBridge* Get() const { return m_pBridge.Get(); }

  BOOL ConnectPvx(ULONG mode, ULONG* id, LONG* running) {
    return m_pBridge && m_pBridge->ConnectPvx(mode, id, running) == S_OK;
  }
  BOOL DisconnectPvx() { return m_pBridge && m_pBridge->DisconnectPvx() == S_OK; }
  BOOL ReadContext(ULONG client, PvxContextRecord& record) {
    return m_pBridge && m_pBridge->ReadPvxContext(client, reinterpret_cast<DWORD*>(&record)) == S_OK;
  }
  // 0 set, 1 not writable, 2, -1 failed.
  int SetBreakpoint(ULONG client, ULONG address, ULONG* saved) {
    if (!m_pBridge) return -1;
    const HRESULT hr = m_pBridge->SetPvxBreakpoint(client, address, saved);
    return hr == S_OK ? 0 : hr == 1 || hr == 2 ? static_cast<int>(hr) : -1;
  }
  BOOL ClearBreakpoint(ULONG client, ULONG address, ULONG saved) {
    return m_pBridge && m_pBridge->ClearPvxBreakpoint(client, address, saved) == S_OK;
  }
  BOOL Start(ULONG client, const PvxStartRecord& record, LONG* running) {
    return m_pBridge && m_pBridge->StartPvx(client, reinterpret_cast<const DWORD*>(&record), running) == S_OK;
  }
  int WriteWord(ULONG client, ULONG mode, ULONG address, ULONG value, ULONG mask) {
    return m_pBridge ? StatusToResult(m_pBridge->WriteWord(client, mode, address, value, mask)) : -1;
  }
  int ReadWord(ULONG client, ULONG mode, ULONG address, ULONG* value) {
    return m_pBridge ? StatusToResult(m_pBridge->ReadWord(client, mode, address, value)) : -1;
  }
  int WriteList(ULONG client, ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values, ULONG last) {
    return m_pBridge ? StatusToResult(m_pBridge->WriteList(client, mode, count, addresses, values, nullptr, last))
                     : -1;
  }
  int ReadList(ULONG client, ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IUnknown* option) {
    return m_pBridge ? StatusToResult(m_pBridge->ReadList(client, mode, count, addresses, values, option)) : -1;
  }
  int WriteBlock(ULONG client, ULONG address, ULONG size, const BYTE* data, IUnknown* progress) {
    return m_pBridge ? StatusToResult(m_pBridge->WriteBlock(client, address, size, data, progress)) : -1;
  }
  int ReadBlock(ULONG client, ULONG address, ULONG size, BYTE* data, IUnknown* progress) {
    return m_pBridge ? StatusToResult(m_pBridge->ReadBlock(client, address, size, data, progress)) : -1;
  }
  int Checksum(ULONG client, ULONG address, ULONG size, ULONG* checksum) {
    return m_pBridge ? StatusToResult(m_pBridge->Checksum(client, address, size, checksum)) : -1;
  }
  LONG GetSecondaryStatus() {
    LONG status = 0;
    if (m_pBridge && m_pBridge->GetSecondaryStatus(&status) != S_OK) status = 0;
    return status;
  }
  BOOL CheckReadable(ULONG client, ULONG address) {
    return m_pBridge && m_pBridge->CheckReadable(client, address) == S_OK;
  }
  LONG GetFilterMemAcc() {
    LONG value = 0;
    if (m_pBridge && m_pBridge->GetFilterMemAcc(&value) != S_OK) value = 0;
    return value;
  }
  void AttachCoprocessor(IUnknown* component) {
    if (m_pBridge) m_pBridge->AttachCoprocessor(component);
  }
  void DetachCoprocessor(IUnknown* component) {
    if (m_pBridge) m_pBridge->DetachCoprocessor(component);
  }

 private:
  platform::ComPtr<ICoreToPvxTargIntfBridge> m_pBridge;
};
