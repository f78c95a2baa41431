// CoUserStreamChannel: a named two-way byte channel between a program on the target and the
// host. Two rings that grow on demand: target-to-host (TH: bytes from the target waiting for
// the host) and host-to-target (HT: bytes the host wrote, waiting to be fetched for the target);
// optional log files of both directions, one sink told of arriving target bytes, the target
// address of the channel, per-channel counters and the target file requests taken out of the
// target's bytes.
//
// Host clients use DIZEBUserStreamChannel, IZEBUserStream, IZEBUserStream2 and
// IZEBTargetFileSystem; the family reaches the channel through the handler and the target
// interface's ITargIntfUserStream (the members under "family side" below).
//
// Locks: one lock per channel serves both sides. A host member takes the channel's lock, then
// the handler's; a family member only the channel's. The sink is called inside PutTargetData on
// the family's thread with the channel's lock held.
#pragma once

#include <memory>
#include <string>

#include "components/targintf/streams/TargIntfSymbolicValue.h"
#include "components/targintf/streams/TargetFileSystem.h"
#include "framework/header/SetupItem.h"
#include "framework/header/ZEBCompSetupImpl.h"
#include "interfaces/ZEBUserStream.h"
#include "platform/com/Com.h"

class CoUserStreamHandler;
class CZEBDiagHelper;

// The channel's setup: no items.
class CUserStreamChannelSetup : public CSetupItemCollection {};

// The channel's counters.
class CUserStreamChannelInfo : public CSetupItemCollection {
 public:
  CUserStreamChannelInfo();
  ~CUserStreamChannelInfo() override { RemoveAll(); }
  // Adds to a counter (wrapping at 2^32).
  static void Add(CSetupItem_int& counter, ULONG n) {
    counter.SetVariable(static_cast<int>(static_cast<ULONG>(counter.GetVariable()) + n));
  }

  CSetupItem_int m_thCount;       // "THCount": bytes stored for the host since the last reset
  CSetupItem_int m_htCount;       // "HTCount": bytes fetched for the target since the last reset
  CSetupItem_int m_thCountTotal;  // "THCountTotal"
  CSetupItem_int m_htCountTotal;  // "HTCountTotal"
};

// A byte ring: count bytes wait from the read position on, in arrival order.
struct CUserStreamRing {
  std::unique_ptr<BYTE[]> buffer;
  ULONG size = 0;
  ULONG count = 0;
  ULONG writePos = 0;
  ULONG readPos = 0;

  BOOL Allocate(ULONG bytes);
  ULONG Free() const { return size - count; }
  void Empty() { count = writePos = readPos = 0; }
  // Copies n bytes in (n <= Free()) or out (n <= count), in at most two moves.
  void Put(const BYTE* bytes, ULONG n);
  void Take(BYTE* bytes, ULONG n);
  // A ring of newSize bytes holding, from its start, the keep bytes before the read position
  // and the waiting bytes; FALSE (nothing changed) when it cannot be allocated.
  BOOL Rebuild(ULONG newSize, ULONG keep);
  void Release() {
    buffer.reset();
    size = 0;
    Empty();
  }
};

class CoUserStreamChannel : public platform::ObjectRoot,
                            public platform::DispatchImpl<DIZEBUserStreamChannel>,
                            public IZEBUserStream,
                            public IZEBUserStream2,
                            public IZEBTargetFileSystem,
                            private CTargetFileSystemIntf,
                            private CTargetFileSystemRequests::CByteStore {
 public:
  BEGIN_COM_MAP(CoUserStreamChannel)
    COM_INTERFACE_ENTRY(DIZEBUserStreamChannel)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBUserStream)
    COM_INTERFACE_ENTRY(IZEBUserStream2)
    COM_INTERFACE_ENTRY(IZEBTargetFileSystem)
  END_COM_MAP()

  // The target-to-host ring stops growing here: a target that sends faster than the host reads
  // keeps the rest of its bytes.
  static constexpr ULONG kMaxTargetRing = 16u * 1024 * 1024;

  CoUserStreamChannel();
  ~CoUserStreamChannel();

  // A channel of the handler with rings of the given sizes; null when they cannot be allocated.
  static platform::ComPtr<CoUserStreamChannel> Create(CoUserStreamHandler* handler, const std::string& name,
                                                      LONG wordSize, ULONG htSize, ULONG thSize);
  // Leaves the handler: sink, setup and info released, rings freed, name emptied. Host members
  // then answer as for a channel without a handler.
  void Clear();
  // Warnings of the file requests (log level 10 and above); not owned, may be null.
  void SetDiagHelper(CZEBDiagHelper* diag);
  std::string GetChannelName();

  // ---- family side (the channel's lock only) ----
  // FALSE in a mode other than 0. consumed < count only when the target-to-host ring is full.
  BOOL PutTargetData(ULONG count, const BYTE* bytes, ULONG* consumed);
  BOOL GetHostData(ULONG size, BYTE* buffer, ULONG* count);
  BOOL ReturnHostData(ULONG count);
  void FlushChannel();
  BOOL IsChannelOpen();
  ULONG GetTargetDataSpace();
  ULONG GetHostDataCount();
  BOOL IsAddressValid();
  void InvalidateAddress();
  // The value (also when invalid); TRUE when valid.
  BOOL GetAddress(ULONG* address);
  void SetAddress(ULONG address);
  BOOL ResolveAddress(const char* expression, const CTargIntfSymbolicValue::Resolver& resolver, ULONG* address);
  // THCount and HTCount; with all also the totals.
  void ResetCounters(BOOL all);

  // ---- DIZEBUserStreamChannel ----
  HRESULT get_Name(BSTR* name) override;
  HRESULT Open(VARIANT address, VARIANT_BOOL* opened) override;
  HRESULT Close(VARIANT_BOOL* done) override;
  HRESULT WriteString(BSTR text, VARIANT_BOOL* written) override;
  HRESULT ReadString(BSTR* text) override;
  HRESULT Reserved1(LONG value, LONG* result) override;
  HRESULT Reserved2(LONG value, LONG* result) override;
  HRESULT Flush(VARIANT ignored) override;
  HRESULT HasTargetData(VARIANT_BOOL* has) override;
  HRESULT IsOpen(VARIANT_BOOL* open) override;
  HRESULT put_TargetLogFile(BSTR path) override;
  HRESULT get_TargetLogFile(BSTR* path) override;
  HRESULT put_HostLogFile(BSTR path) override;
  HRESULT get_HostLogFile(BSTR* path) override;
  HRESULT SetLogging(VARIANT_BOOL target, VARIANT_BOOL host) override;
  HRESULT TargetLogging(VARIANT_BOOL* on) override;
  HRESULT HostLogging(VARIANT_BOOL* on) override;
  HRESULT RestartTargetLog() override;
  HRESULT ContinueTargetLog() override;
  HRESULT Setup(IDispatch** setup) override;
  HRESULT Info(IDispatch** info) override;

  // ---- IZEBUserStream ----
  HRESULT GetBufferSizes(tagUserStreamBufferSizes* sizes) override;
  HRESULT GetStatus(tagUserStreamStatus* status) override;
  HRESULT Open(LONG mode) override;
  HRESULT Close() override;
  HRESULT Write(ULONG count, const BYTE* bytes, ULONG* written) override;
  HRESULT Read(ULONG size, BYTE* buffer, ULONG* read) override;
  HRESULT Reserved1(ULONG value, ULONG* result) override;
  HRESULT Reserved2(ULONG* result) override;
  HRESULT Reserved3(ULONG* result) override;
  HRESULT Flush() override;

  // ---- IZEBUserStream2 ----
  HRESULT Advise(IUnknown* sink) override;
  HRESULT Unadvise() override;
  HRESULT SetTargetDataThreshold(ULONG threshold) override;
  HRESULT Reserved1(ULONG a, ULONG b) override;
  HRESULT SetSecondThreshold(ULONG threshold) override;
  HRESULT Reserved2(ULONG value) override;

  // ---- IZEBTargetFileSystem ----
  HRESULT GetEnabled(LONG* enabled) override;
  HRESULT SetEnabled(LONG enabled) override;
  HRESULT GetRequestCount(ULONG* count) override;
  HRESULT GetRequest(ULONG index, tagTargetFileRequest* request) override;
  HRESULT GetWriteData(ULONG index, ULONG size, BYTE* buffer) override;
  HRESULT SetResponse(ULONG index, const tagTargetFileResponse* response) override;
  HRESULT SetReadData(ULONG index, ULONG count, const BYTE* data) override;
  HRESULT Reset() override;

 private:
  // Runs a host member: the channel's lock, then the handler's; without a handler the answer is
  // noHandler. Exceptions give E_UNEXPECTED.
  template <class F>
  HRESULT Host(HRESULT noHandler, F&& body);
  // The queued request at index after a file-system member changed it: removed when its reply
  // went out, dropped when it cannot be served.
  HRESULT Settle(ULONG index, HRESULT hr);

  void OpenChannel(LONG mode);
  void CloseChannel();
  ULONG WriteHost(const BYTE* bytes, ULONG n);
  ULONG ReadTarget(BYTE* bytes, ULONG n);
  BOOL EnsureHostSpace(ULONG n);
  BOOL EnsureTargetSpace(ULONG n);
  HRESULT PutLogPath(BSTR path, std::string& into);
  static void AppendToLog(const std::string& path, const BYTE* bytes, ULONG n, BOOL truncate);

  // CTargetFileSystemIntf
  HRESULT WriteToTarget(ULONG count, const BYTE* bytes, ULONG* written) override;
  // CTargetFileSystemRequests::CByteStore: into the TH ring, with sink, log and counter.
  ULONG StoreTargetBytes(const BYTE* bytes, ULONG count) override;

  platform::ComPtr<IZEBUserStreamSink> m_sink;
  ULONG m_dwThreshold = 0;
  ULONG m_dwSecondThreshold = 0;
  CoUserStreamHandler* m_pHandler = nullptr;
  std::string m_strName;
  LONG m_nWordSize = 32;
  CTargIntfSymbolicValue m_address;
  BOOL m_bOpen = FALSE;
  LONG m_nMode = 0;
  CUserStreamRing m_ht;
  ULONG m_dwLastFetched = 0;
  CUserStreamRing m_th;
  CTargetFileSystemRequests m_fileSystem{this, this};
  BOOL m_bTargetLogging = FALSE;
  BOOL m_bHostLogging = FALSE;
  std::string m_strTargetLog;
  std::string m_strHostLog;
  BOOL m_bRestartTargetLog = FALSE;
  platform::ComPtr<ZEBCompSetupImpl<CUserStreamChannelSetup>> m_setup;
  platform::ComPtr<ZEBCompInfoImpl<CUserStreamChannelInfo>> m_info;
};
