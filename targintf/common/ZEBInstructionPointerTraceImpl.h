// ZEBInstructionPointerTraceImpl<T>: the instruction-pointer trace part of a family target
// interface (IZEBIPTrace). The channel runs on the expression trace service of the generic target
// interface (IZEBExpressionTrace); the family object only names the program counter register at
// connect (SetSource with the generic interface, the register's address and width) and takes it
// away at disconnect (SetSource with null).
//
//   class CoMyTargIntf : ..., public TargIntfBaseImpl<CoMyTargIntf, IMyTargIntf>,
//                        public ZEBInstructionPointerTraceImpl<CoMyTargIntf> { ... };
//   if (SetSource(Base(), pcAddress, 32)) Base()->AddFeatures(0x400);    // connect
//   SetSource(nullptr, 0xFFFFFFFF, 0);                                   // disconnect
//
// T provides Base() (the generic interface's ITargIntfBase, whose target access section every
// operation runs in) and Diag() (the diagnostic helper whose stored error a refused section
// answers), as TargIntfBaseImpl does.
//
// How the channel maps onto the expression trace service (kind 8 is both the registration's first
// parameter and the record mask):
//   capability        GetVersion (0 when it fails)
//   open              Register(8, 0, mode, 1, the register's descriptor, handle, record, record + 12)
//   read              ReadSamples(handle, 8, count, entry words, count, lost, seconds, values)
//   status            ResetRequests(handle, 8, three status words)
//   reconfigure       ModifyRegistration(handle, 8, 0, mode, record + 12)
//   close             Unregister(handle)
// The channel record's first three words are the entry size in bytes, the entry count and the
// second count. A sample's value is word 1 of its entry, its second value word 1 of its record
// header.
#pragma once

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBExpressionTrace.h"
#include "interfaces/ZEBIPTrace.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Com.h"

template <class T>
class ZEBInstructionPointerTraceImpl : public IZEBIPTrace {
 public:
  // The channel kind and the constants handed to the service with the channel.
  static constexpr DWORD kIpTraceKind = 8;
  static constexpr DWORD kIpTraceConstants[3] = {12, 269, 1};

  virtual ~ZEBInstructionPointerTraceImpl() = default;

  // Closes an open channel, then keeps the source (null: none), the register's address
  // (0xFFFFFFFF: the defaults of GetIPTraceRegAddress and GetIPTraceRegSize at the next open) and
  // its width in bits. The answer is the service's capability (0 without a source or a service);
  // nonzero means the register can be sampled.
  ULONG SetSource(IUnknown* source, ULONG address, ULONG width) {
    try {
      if (m_dwHandle) {
        ULONG status = 0;
        CloseChannel(&status);
      }
      m_pSource = source;
      m_dwRegAddress = address;
      m_dwRegWidth = width;
      m_dwCapability = 0;
      if (IZEBExpressionTrace* service = Service()) {
        DWORD capability = 0;
        if (service->GetVersion(&capability) == S_OK) m_dwCapability = capability;
      }
    } catch (...) {
      m_dwCapability = 0;
    }
    return m_dwCapability;
  }

  // ---- IZEBIPTrace ----
  HRESULT OpenTrace(LONG mode) override {
    return IpTraceGuarded([&]() -> HRESULT {
      if (m_dwHandle) return E_FAIL;
      IZEBExpressionTrace* service = Service();
      if (!service) return E_FAIL;
      m_lMode = mode;
      if (m_dwRegAddress == 0xFFFFFFFF) {
        m_dwRegWidth = GetIPTraceRegSize() * 8;
        m_dwRegAddress = GetIPTraceRegAddress();
      }
      std::memset(m_dwRecord, 0, sizeof m_dwRecord);
      const tagTargetExprDescriptor descriptor = Descriptor();
      DWORD handle = 0;
      const HRESULT hr = service->Register(kIpTraceKind, 0, static_cast<DWORD>(mode), 1, &descriptor, &handle,
                                           m_dwRecord, m_dwRecord + 3);
      if (hr == S_OK) m_dwHandle = handle;
      return hr;
    });
  }

  HRESULT ReadTrace(LONG maximum, LONG* count, LONG* lost, ULONG* values, ULONG* seconds) override {
    if (count) *count = 0;
    if (lost) *lost = 0;
    return IpTraceGuarded([&]() -> HRESULT {
      if (!m_dwHandle || maximum <= 0) return E_INVALIDARG;
      if (!count || !lost || !values || !seconds) return E_POINTER;
      IZEBExpressionTrace* service = Service();
      if (!service) return E_FAIL;
      const LONG entries = std::min(static_cast<LONG>(EntryCount()), maximum);
      const LONG words = static_cast<LONG>(EntrySize() / 4);
      if (entries <= 0 || words < 2) return E_FAIL;
      std::vector<DWORD> headers, data;
      try {
        headers.assign(static_cast<size_t>(entries) * 3, 0);
        data.assign(static_cast<size_t>(entries) * static_cast<size_t>(words), 0);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      LONG read = 0, remaining = 0;
      if (service->ReadSamples(m_dwHandle, kIpTraceKind, entries, words, &read, &remaining, headers.data(),
                               data.data()) != S_OK)
        return E_FAIL;
      read = std::clamp<LONG>(read, 0, entries);
      for (LONG i = 0; i < read; ++i) {
        values[i] = data[static_cast<size_t>(i) * static_cast<size_t>(words) + 1];
        seconds[i] = headers[static_cast<size_t>(i) * 3 + 1];
      }
      *count = read;
      *lost = remaining == -1 ? 0 : remaining;
      return read > 0 ? S_OK : E_FAIL;
    });
  }

  HRESULT SetTraceMode(LONG mode) override {
    return IpTraceGuarded([&]() -> HRESULT {
      if (!m_dwHandle) return E_INVALIDARG;
      if (mode == m_lMode) return S_OK;
      IZEBExpressionTrace* service = Service();
      if (!service) return E_FAIL;
      const HRESULT hr =
          service->ModifyRegistration(m_dwHandle, kIpTraceKind, 0, static_cast<DWORD>(mode), m_dwRecord + 3);
      if (hr == S_OK) m_lMode = mode;
      return hr;
    });
  }

  HRESULT GetTraceStatus(ULONG* status) override {
    if (!status) return E_POINTER;
    *status = 0;
    return IpTraceGuarded([&]() -> HRESULT {
      if (!m_dwHandle) return E_INVALIDARG;
      return ReadStatus(status);
    });
  }

  HRESULT CloseTrace(ULONG* status) override {
    if (!status) return E_POINTER;
    *status = 0;
    return IpTraceGuarded([&]() -> HRESULT {
      if (!m_dwHandle) return E_INVALIDARG;
      return CloseChannel(status);
    });
  }

  HRESULT GetTraceEntryCount(LONG* count) override {
    if (!count) return E_POINTER;
    return IpTraceGuarded([&]() -> HRESULT {
      if (m_dwHandle) *count = static_cast<LONG>(EntryCount());
      return E_FAIL;
    });
  }

  HRESULT GetTraceSecondCount(LONG* count) override {
    if (!count) return E_POINTER;
    return IpTraceGuarded([&]() -> HRESULT {
      if (m_dwHandle) *count = static_cast<LONG>(m_dwRecord[2]);
      return E_FAIL;
    });
  }

  // The part's state (for the family object and the tests).
  ULONG GetIPTraceCapability() const { return m_dwCapability; }
  DWORD GetIPTraceHandle() const { return m_dwHandle; }
  ULONG GetIPTraceRegister() const { return m_dwRegAddress; }
  ULONG GetIPTraceRegWidth() const { return m_dwRegWidth; }

 protected:
  // The register sampled when the source named none: its address and its size in bytes.
  virtual ULONG GetIPTraceRegAddress() { return 0; }
  virtual ULONG GetIPTraceRegSize() { return 4; }

 private:
  DWORD EntrySize() const { return m_dwRecord[0]; }
  DWORD EntryCount() const { return m_dwRecord[1]; }

  IZEBExpressionTrace* Service() {
    m_pService = nullptr;
    if (m_pSource) m_pSource->QueryInterface(IID_PPV_ARGS(&m_pService));
    return m_pService.Get();
  }

  // The register as the channel's one expression: the constants, the address and the width.
  tagTargetExprDescriptor Descriptor() const {
    tagTargetExprDescriptor descriptor{};
    descriptor.dwKind = kIpTraceConstants[0];
    descriptor.dwType = kIpTraceConstants[1];
    descriptor.dwWords[0] = kIpTraceConstants[2];
    descriptor.dwWords[1] = m_dwRegAddress;
    descriptor.dwWords[2] = m_dwRegWidth;
    descriptor.dwDataSize = m_dwRegWidth / 8;
    return descriptor;
  }

  HRESULT ReadStatus(ULONG* status) {
    IZEBExpressionTrace* service = Service();
    if (!service) return E_FAIL;
    DWORD words[3] = {};
    const HRESULT hr = service->ResetRequests(m_dwHandle, kIpTraceKind, words);
    if (hr == S_OK) *status = words[1];
    return hr;
  }

  // Status into the out word, then the close; the handle goes when the close succeeded.
  HRESULT CloseChannel(ULONG* status) {
    ReadStatus(status);
    IZEBExpressionTrace* service = m_pService.Get();
    if (!service) return E_FAIL;
    const HRESULT hr = service->Unregister(m_dwHandle);
    if (hr == S_OK) m_dwHandle = 0;
    return hr;
  }

  // The operation inside the generic interface's target access section; a refused section
  // answers the stored error (E_FAIL when none is stored).
  template <class F>
  HRESULT IpTraceGuarded(F&& call) {
    T* self = static_cast<T*>(this);
    ITargIntfBase* base = self->Base();
    if (!base || base->BeginTargetAccess() != S_OK) {
      const HRESULT stored = self->Diag().GetLastErrorCode();
      return FAILED(stored) ? stored : E_FAIL;
    }
    HRESULT hr;
    try {
      hr = call();
    } catch (...) {
      hr = E_UNEXPECTED;
    }
    base->EndTargetAccess();
    return hr;
  }

  platform::ComPtr<IUnknown> m_pSource;
  platform::ComPtr<IZEBExpressionTrace> m_pService;
  ULONG m_dwRegAddress = 0xFFFFFFFF;
  ULONG m_dwRegWidth = 32;
  ULONG m_dwCapability = 0;
  DWORD m_dwHandle = 0;
  LONG m_lMode = 0;
  // Entry size in bytes, entry count, second count, then the service's further two words.
  DWORD m_dwRecord[5] = {};
};
