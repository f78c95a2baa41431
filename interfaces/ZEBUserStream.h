// User streams: named two-way byte channels between a program on the target and the host, and
// the target's file requests carried in them.
// - Host clients use a channel through DIZEBUserStreamChannel, IZEBUserStream, IZEBUserStream2
//   and IZEBTargetFileSystem, the channel list through DIZEBUserStreamHandler; the target
//   interface offers the same three custom interfaces for its selected channel.
// - The family object moves the bytes between target memory and the channels by channel index
//   through the target interface's ITargIntfUserStream.
#pragma once

#include "platform/com/Com.h"

// IZEBUserStream::GetBufferSizes: the sizes of both rings in bytes.
struct tagUserStreamBufferSizes {
  ULONG dwHostToTargetSize;
  ULONG dwTargetToHostSize;
};

// IZEBUserStream::GetStatus.
struct tagUserStreamStatus {
  LONG bOpen;
  LONG nMode;
  ULONG dwHostToTargetCount;
  ULONG dwTargetToHostCount;
};

// A channel's automation interface. Flags are VARIANT_BOOL (VARIANT_TRUE and S_OK, or
// VARIANT_FALSE and S_FALSE). A channel that left its handler answers S_FALSE.
struct DIZEBUserStreamChannel : IDispatch {
  virtual HRESULT get_Name(BSTR* name) = 0;
  // Opens the channel for bytes; a text address becomes the channel's target address.
  virtual HRESULT Open(VARIANT address, VARIANT_BOOL* opened) = 0;
  // done must not be null; it is not written.
  virtual HRESULT Close(VARIANT_BOOL* done) = 0;
  // All of the text or nothing.
  virtual HRESULT WriteString(BSTR text, VARIANT_BOOL* written) = 0;
  // Every byte that waits for the host, as one text; empty and S_FALSE when none waits.
  virtual HRESULT ReadString(BSTR* text) = 0;
  virtual HRESULT Reserved1(LONG value, LONG* result) = 0;
  virtual HRESULT Reserved2(LONG value, LONG* result) = 0;
  // Empties both directions; the argument is ignored.
  virtual HRESULT Flush(VARIANT ignored) = 0;
  virtual HRESULT HasTargetData(VARIANT_BOOL* has) = 0;
  virtual HRESULT IsOpen(VARIANT_BOOL* open) = 0;
  // The log files of both directions; a bare name goes into the installation's log folder.
  virtual HRESULT put_TargetLogFile(BSTR path) = 0;
  virtual HRESULT get_TargetLogFile(BSTR* path) = 0;
  virtual HRESULT put_HostLogFile(BSTR path) = 0;
  virtual HRESULT get_HostLogFile(BSTR* path) = 0;
  virtual HRESULT SetLogging(VARIANT_BOOL target, VARIANT_BOOL host) = 0;
  virtual HRESULT TargetLogging(VARIANT_BOOL* on) = 0;
  virtual HRESULT HostLogging(VARIANT_BOOL* on) = 0;
  // The next target log write truncates the file (S_FALSE although it takes effect).
  virtual HRESULT RestartTargetLog() = 0;
  virtual HRESULT ContinueTargetLog() = 0;
  // The channel's setup (DIZEBCompSetup) and counters (DIZEBCompInfo: "THCount", "HTCount",
  // "THCountTotal", "HTCountTotal").
  virtual HRESULT Setup(IDispatch** setup) = 0;
  virtual HRESULT Info(IDispatch** info) = 0;
};
KRV_INTERFACE_IID(DIZEBUserStreamChannel, "6B3F2DD6-A54F-47C7-A1FE-C8D88FEE81AE")
KRV_DISPATCH_TABLE(DIZEBUserStreamChannel);

// The byte face of a channel: E_FAIL when the channel is closed, E_NOTIMPL in a mode other than
// 0 (the byte stream).
struct IZEBUserStream : IUnknown {
  virtual HRESULT GetBufferSizes(tagUserStreamBufferSizes* sizes) = 0;
  virtual HRESULT GetStatus(tagUserStreamStatus* status) = 0;
  virtual HRESULT Open(LONG mode) = 0;
  virtual HRESULT Close() = 0;
  // Into the host-to-target direction; count 0 is E_INVALIDARG.
  virtual HRESULT Write(ULONG count, const BYTE* bytes, ULONG* written) = 0;
  // From the target-to-host direction; a null buffer only with size 0.
  virtual HRESULT Read(ULONG size, BYTE* buffer, ULONG* read) = 0;
  virtual HRESULT Reserved1(ULONG value, ULONG* result) = 0;
  virtual HRESULT Reserved2(ULONG* result) = 0;
  virtual HRESULT Reserved3(ULONG* result) = 0;
  virtual HRESULT Flush() = 0;
};
KRV_INTERFACE_IID(IZEBUserStream, "AD433B20-FC0A-11D3-9EA6-00105AAF26D3")

// Implemented by a host client that wants to hear of arriving target bytes.
struct IZEBUserStreamSink : IUnknown {
  // Called on the family's thread while the target-to-host count is at or above the threshold.
  virtual HRESULT OnTargetData() = 0;
};
KRV_INTERFACE_IID(IZEBUserStreamSink, "0B288600-FC10-11D3-9EA6-00105AAF26D3")

struct IZEBUserStream2 : IUnknown {
  // One sink per channel (IZEBUserStreamSink); E_FAIL when one is registered already.
  virtual HRESULT Advise(IUnknown* sink) = 0;
  virtual HRESULT Unadvise() = 0;
  // 0: the sink is never called.
  virtual HRESULT SetTargetDataThreshold(ULONG threshold) = 0;
  virtual HRESULT Reserved1(ULONG a, ULONG b) = 0;
  virtual HRESULT SetSecondThreshold(ULONG threshold) = 0;
  virtual HRESULT Reserved2(ULONG value) = 0;
};
KRV_INTERFACE_IID(IZEBUserStream2, "26D901D0-FC0E-11D3-9EA6-00105AAF26D3")

// A request parameter: a number, or a path as an automation string that the caller frees.
union tagTargetFileParam {
  DWORD dwValue;
  BSTR bstrValue;
};

// A target file request as the host service sees it. Host codes: 1 open (path, flags), 2 close
// (handle), 3 path command (path), 4 read (handle, count), 5 write (handle, count), 6 status of
// a file (path), 7 seek (handle, offset, origin), 8 read directory entry (handle), 9 path
// command (path), 10 path command with mode (mode, path), 11 rename (first name, its length,
// second name, its length).
struct tagTargetFileRequest {
  DWORD dwReserved0;
  DWORD dwCode;
  DWORD dwReserved8;
  DWORD dwReserved12;
  tagTargetFileParam param[4];
};

// The host service's answer. The result and the error number count with their low 16 bits
// (signed), except a seek's result, which is the new position.
struct tagTargetFileResponse {
  DWORD dwReserved0;
  DWORD dwReserved4;
  LONG lResult;
  LONG lError;
  DWORD dwReserved16;
  // Read directory entry: the entry's name; status: status field 1 (16 bits used).
  tagTargetFileParam nameOrStat1;
  WORD wStat2;  // status fields 2 to 7
  WORD wReserved26;
  WORD wStat3;
  WORD wStat4;
  WORD wStat5;
  WORD wStat6;
  WORD wStat7;
  WORD wReserved38;
  WORD wStat8;  // the field the replies widen to 32 bits
  WORD wReserved42;
  FILETIME times[3];
};

// The queue of file requests a channel took out of the target's bytes. Indices count the
// queued requests, 0 the oldest. S_FALSE when the channel left its handler.
struct IZEBTargetFileSystem : IUnknown {
  virtual HRESULT GetEnabled(LONG* enabled) = 0;
  virtual HRESULT SetEnabled(LONG enabled) = 0;
  virtual HRESULT GetRequestCount(ULONG* count) = 0;
  virtual HRESULT GetRequest(ULONG index, tagTargetFileRequest* request) = 0;
  virtual HRESULT GetWriteData(ULONG index, ULONG size, BYTE* buffer) = 0;
  // Builds the reply and sends it once it is complete; a sent request leaves the queue.
  virtual HRESULT SetResponse(ULONG index, const tagTargetFileResponse* response) = 0;
  virtual HRESULT SetReadData(ULONG index, ULONG count, const BYTE* data) = 0;
  virtual HRESULT Reset() = 0;
};
KRV_INTERFACE_IID(IZEBTargetFileSystem, "29738D6D-DD90-4A2D-9B90-120E83EDCE88")

// The channel list's automation interface.
struct DIZEBUserStreamHandler : IDispatch {
  // A text finds by name (without case), anything else by index; S_FALSE when none matches.
  virtual HRESULT Item(VARIANT index, IDispatch** channel) = 0;
  virtual HRESULT Count(LONG* count) = 0;
  virtual HRESULT Channel(VARIANT index, IDispatch** channel) = 0;
  virtual HRESULT ChannelCount(LONG* count) = 0;
  virtual HRESULT Reserved() = 0;
  virtual HRESULT _NewEnum(IUnknown** enumerator) = 0;
};
KRV_INTERFACE_IID(DIZEBUserStreamHandler, "A8CCA0FE-6A41-4CF4-B51B-5721513542DF")
KRV_DISPATCH_TABLE(DIZEBUserStreamHandler);

// The family object's access to the channels by index. S_FALSE when there is no such channel;
// no member takes a lock.
struct ITargIntfUserStream : IUnknown {
  virtual HRESULT IsChannelOpen(ULONG channel) = 0;
  // S_FALSE with free 0 when the target-to-host ring is full.
  virtual HRESULT GetTargetDataSpace(ULONG channel, ULONG* free) = 0;
  virtual HRESULT PutTargetData(ULONG channel, ULONG count, const BYTE* bytes, ULONG* consumed) = 0;
  // S_FALSE when nothing waits for the target.
  virtual HRESULT GetHostDataCount(ULONG channel, ULONG* count) = 0;
  virtual HRESULT GetHostData(ULONG channel, ULONG size, BYTE* buffer, ULONG* count) = 0;
  // Gives back the part of the last fetched block that the target did not take.
  virtual HRESULT ReturnHostData(ULONG channel, ULONG count) = 0;
  virtual HRESULT FlushChannel(ULONG channel) = 0;
  virtual HRESULT FlushAllChannels() = 0;
  virtual HRESULT GetChannelCount(ULONG* count) = 0;
  // An empty name is "Channel%d" with the number of channels; S_FALSE when the name exists.
  virtual HRESULT CreateChannel(BSTR name) = 0;
  virtual HRESULT IsAddressValid(ULONG channel) = 0;
  virtual HRESULT InvalidateAddress(ULONG channel) = 0;
  virtual HRESULT InvalidateAllAddresses() = 0;
  // The value is always written; S_FALSE when it is not valid.
  virtual HRESULT GetAddress(ULONG channel, ULONG* address) = 0;
  virtual HRESULT SetAddress(ULONG channel, ULONG address) = 0;
  // A number, or a symbol resolved through the target interface's symbol service.
  virtual HRESULT ResolveAddress(ULONG channel, BSTR expression, ULONG* address) = 0;
  // The channel the target interface's IZEBUserStream, IZEBUserStream2 and IZEBTargetFileSystem
  // serve; an index equal to the number of channels is taken (they answer E_FAIL until it exists).
  virtual HRESULT SelectChannel(ULONG index) = 0;
};
KRV_INTERFACE_IID(ITargIntfUserStream, "1B1010BC-BE13-4EFC-9014-448FD048C8B5")
