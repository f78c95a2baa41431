/*
 * Carries bytes in both directions between host clients and a program on the target, through one
 * growable ring per direction. PutTargetData sends incoming bytes through the file-request filter,
 * which hands ordinary ones back to StoreTargetBytes, where they wait for Read or ReadString.
 * Write and WriteString fill the other ring, GetHostData drains it, and ReturnHostData puts the
 * last block back. Interface calls that touch channel state run in Host, under the channel's lock
 * and then the handler's; the target-side calls take the channel's lock without the handler's.
 * PutTargetData, GetHostData, Read and Write refuse a mode other than 0.
 */
#include "components/targintf/streams/UserStreamChannel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "components/targintf/streams/UserStreamHandler.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/FilePath.h"
#include "platform/core/Text.h"

KRV_DISPATCH_TABLE(DIZEBUserStreamChannel) {
  using D = DIZEBUserStreamChannel;
  // Built once, on first use. Clients may bind by number, so an entry has to keep its number when
  // others are added. The put and the get of one property share a number, as with 11 and 12.
  static const platform::DispatchTable table{
      platform::DispGet("Name", 1, &D::get_Name),
      platform::DispMethod("Open", 2, &D::Open),
      platform::DispMethod("Close", 3, &D::Close),
      platform::DispMethod("WriteString", 4, &D::WriteString),
      platform::DispMethod("ReadString", 5, &D::ReadString),
      platform::DispMethod("Reserved1", 6, &D::Reserved1),
      platform::DispMethod("Reserved2", 7, &D::Reserved2),
      platform::DispMethod("Flush", 8, &D::Flush),
      platform::DispMethod("HasTargetData", 9, &D::HasTargetData),
      platform::DispMethod("IsOpen", 10, &D::IsOpen),
      platform::DispPut("TargetLogFile", 11, &D::put_TargetLogFile),
      platform::DispGet("TargetLogFile", 11, &D::get_TargetLogFile),
      platform::DispPut("HostLogFile", 12, &D::put_HostLogFile),
      platform::DispGet("HostLogFile", 12, &D::get_HostLogFile),
      platform::DispMethod("SetLogging", 13, &D::SetLogging),
      platform::DispMethod("TargetLogging", 14, &D::TargetLogging),
      platform::DispMethod("HostLogging", 15, &D::HostLogging),
      platform::DispMethod("RestartTargetLog", 16, &D::RestartTargetLog),
      platform::DispMethod("ContinueTargetLog", 17, &D::ContinueTargetLog),
      platform::DispMethod("Setup", 18, &D::Setup),
      platform::DispMethod("Info", 19, &D::Info)};
  return table;
}

namespace {

// Gives the state twice, in out and as the result. S_FALSE means "off" here and still counts as
// success for SUCCEEDED().
HRESULT Flag(BOOL on, VARIANT_BOOL* out) {
  *out = platform::ToVariantBool(on);
  return on ? S_OK : S_FALSE;
}

HRESULT GiveText(const std::string& text, BSTR* out) {
  *out = platform::AllocBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Takes the length from SysStringLen, so embedded NULs survive. The result is UTF-8 and can be
// longer than the text: one UTF-16 unit such as U+00E9 becomes two bytes. A null text gives an
// empty string.
std::string BstrBytes(BSTR text) {
  if (!text) return {};
  return platform::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
}

}  // namespace

// ---------------------------------------------------------------- counters and rings

CUserStreamChannelInfo::CUserStreamChannelInfo() {
  m_thCount.Init(this, "THCount", 0, 0x1, FALSE, FALSE);
  m_htCount.Init(this, "HTCount", 0, 0x2, FALSE, FALSE);
  m_thCountTotal.Init(this, "THCountTotal", 0, 0x4, FALSE, FALSE);
  m_htCountTotal.Init(this, "HTCountTotal", 0, 0x8, FALSE, FALSE);
  AddItem(&m_thCount);
  AddItem(&m_htCount);
  AddItem(&m_thCountTotal);
  AddItem(&m_htCountTotal);
}

BOOL CUserStreamRing::Allocate(ULONG bytes) {
  // At least one byte is allocated, so a non-null buffer means success even for a request of 0.
  // Size then stays 0, and Rebuild treats such a ring as having nothing to copy.
  buffer.reset(new (std::nothrow) BYTE[bytes ? bytes : 1]());
  size = buffer ? bytes : 0;
  Empty();
  return buffer != nullptr;
}

// Appends n bytes, in two pieces when they run past the end: with size 8, writePos 6 and n 5, two
// bytes go to 6 and 7, three to 0 to 2, and writePos becomes 3. The caller must have limited n to
// the free space, or unread bytes are overwritten.
void CUserStreamRing::Put(const BYTE* bytes, ULONG n) {
  // Also keeps the modulo below from dividing by zero in a ring of size 0.
  if (n == 0) return;
  const ULONG first = std::min(n, size - writePos);
  std::memcpy(buffer.get() + writePos, bytes, first);
  std::memcpy(buffer.get(), bytes + first, n - first);
  writePos = (writePos + n) % size;
  count += n;
}

// Removes the n oldest bytes; n must not exceed count. The bytes themselves stay in the buffer
// until a later Put overwrites them, which is what lets ReturnHostData bring them back.
void CUserStreamRing::Take(BYTE* bytes, ULONG n) {
  if (n == 0) return;
  const ULONG first = std::min(n, size - readPos);
  std::memcpy(bytes, buffer.get() + readPos, first);
  std::memcpy(bytes + first, buffer.get(), n - first);
  readPos = (readPos + n) % size;
  count -= n;
}

// Moves the content into a buffer of newSize and unwraps it on the way. Besides the waiting bytes
// it saves up to keep bytes already read, which lie just before readPos. newSize must be at least
// keep + count. When the allocation fails, the ring is unchanged.
BOOL CUserStreamRing::Rebuild(ULONG newSize, ULONG keep) {
  std::unique_ptr<BYTE[]> grown(new (std::nothrow) BYTE[newSize]());
  if (!grown) return FALSE;
  if (size == 0) {
    buffer = std::move(grown);
    size = newSize;
    Empty();
    return TRUE;
  }
  // Bytes already read can survive only in the free part, so no more than that is carried over.
  keep = std::min(keep, size - count);
  // The kept bytes and the waiting ones lie back to back from readPos - keep on.
  const ULONG start = (readPos + size - keep) % size;
  // With size 8, readPos 2, count 4 and keep 3, start is 7 and total is 7: one byte is copied from
  // index 7 and six from index 0. The new readPos is 3, so the three kept bytes stand in front of
  // the waiting ones.
  const ULONG total = keep + count;
  const ULONG first = std::min(total, size - start);
  std::memcpy(grown.get(), buffer.get() + start, first);
  std::memcpy(grown.get() + first, buffer.get(), total - first);
  buffer = std::move(grown);
  size = newSize;
  readPos = keep;
  // Becomes 0 when the new buffer is exactly full.
  writePos = total % newSize;
  return TRUE;
}

// ---------------------------------------------------------------- life

CoUserStreamChannel::CoUserStreamChannel() = default;
CoUserStreamChannel::~CoUserStreamChannel() = default;

// Returns a channel with both rings, the setup and the info object in place, or null when one step
// fails; the smart pointer then releases the partly built object.
platform::ComPtr<CoUserStreamChannel> CoUserStreamChannel::Create(CoUserStreamHandler* handler,
                                                                  const std::string& name, LONG wordSize,
                                                                  ULONG htSize, ULONG thSize) {
  platform::ComPtr<CoUserStreamChannel> channel;
  if (FAILED(platform::CreateInstance(&channel))) return nullptr;
  channel->m_pHandler = handler;
  channel->m_strName = name;
  channel->m_nWordSize = wordSize;
  channel->m_fileSystem.SetWordSize(wordSize);
  if (!channel->m_ht.Allocate(htSize) || !channel->m_th.Allocate(thSize)) return nullptr;
  if (FAILED(platform::CreateInstance(&channel->m_setup)) || FAILED(platform::CreateInstance(&channel->m_info)))
    return nullptr;
  return channel;
}

// Cuts the channel off from its handler and releases what it holds. Clients may still have
// references to it: their later calls find m_pHandler null in Host and get the fallback result
// chosen there.
void CoUserStreamChannel::Clear() {
  auto lock = LockObject();
  m_info = nullptr;
  m_setup = nullptr;
  m_sink = nullptr;
  m_dwThreshold = m_dwSecondThreshold = 0;
  m_fileSystem.Reset();
  m_ht.Release();
  m_th.Release();
  m_dwLastFetched = 0;
  m_bOpen = FALSE;
  m_nMode = 0;
  m_strName.clear();
  m_pHandler = nullptr;
}

void CoUserStreamChannel::SetDiagHelper(CZEBDiagHelper* diag) {
  auto lock = LockObject();
  m_fileSystem.SetDiagHelper(diag);
}

std::string CoUserStreamChannel::GetChannelName() {
  auto lock = LockObject();
  return m_strName;
}

template <class F>
HRESULT CoUserStreamChannel::Host(HRESULT noHandler, F&& body) {
  // Keeps exceptions, a failed allocation included, from crossing the COM boundary; the caller
  // sees E_UNEXPECTED.
  try {
    // The order is channel first, handler second. Code that needs both locks must keep to it, or
    // two threads can block each other.
    auto lock = LockObject();
    if (!m_pHandler) return noHandler;
    std::lock_guard<std::recursive_mutex> handlerLock(m_pHandler->ObjectMutex());
    return body();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// ---------------------------------------------------------------- ring operations

void CoUserStreamChannel::OpenChannel(LONG mode) {
  // An open channel keeps its mode and its data; a second open has no effect. Runs with the
  // channel's lock held.
  if (m_bOpen) return;
  m_nMode = mode;
  m_bOpen = TRUE;
  // Target bytes are accepted while the channel is closed, too. Whatever came in before the
  // opening is dropped here.
  m_ht.Empty();
  m_th.Empty();
}

// Discards unread bytes of both directions and unanswered file requests. The sink, its threshold,
// the address and the log settings stay for the next opening.
void CoUserStreamChannel::CloseChannel() {
  m_fileSystem.Reset();
  m_bOpen = FALSE;
  m_nMode = 0;
  m_ht.Empty();
  m_th.Empty();
}

// Makes room for n bytes in addition to the last fetched block, which counts as occupied so that
// new data does not overwrite it while it may still be returned. Sums are in 64 bits, so they
// cannot wrap.
BOOL CoUserStreamChannel::EnsureHostSpace(ULONG n) {
  const uint64_t need = static_cast<uint64_t>(n) + m_dwLastFetched;
  if (m_ht.Free() >= need) return TRUE;
  // Rounds n up to whole kilobytes and adds one more: 1 byte grows the ring by 2048, 1025 bytes by
  // 3072.
  const uint64_t grow = ((static_cast<uint64_t>(n) + 1023) / 1024 + 1) * 1024;
  const uint64_t newSize = m_ht.size + grow;
  if (newSize > 0xFFFFFFFFu) return FALSE;
  // The last fetched block stays in front of the waiting bytes, so that it can be returned.
  return m_ht.Rebuild(static_cast<ULONG>(newSize), m_dwLastFetched);
}

// Grows to what is needed plus 100 spare bytes, but not beyond kMaxTargetRing. With count 50, size
// 64 and n 40, the new size is 190. A capped ring may still be too small for n, so the caller has
// to look at Free() again.
BOOL CoUserStreamChannel::EnsureTargetSpace(ULONG n) {
  if (m_th.Free() >= n) return TRUE;
  const uint64_t need = static_cast<uint64_t>(m_th.count) + n + 100;
  const ULONG newSize = static_cast<ULONG>(std::min<uint64_t>(need, kMaxTargetRing));
  // Too little room means the need exceeds the present size, so this holds only when the ring has
  // already reached the cap.
  if (newSize <= m_th.size) return FALSE;
  return m_th.Rebuild(newSize, 0);
}

// Stores as much as fits and returns that number; it is below n when the ring could not grow.
ULONG CoUserStreamChannel::WriteHost(const BYTE* bytes, ULONG n) {
  EnsureHostSpace(n);
  n = std::min(n, m_ht.Free());
  m_ht.Put(bytes, n);
  return n;
}

ULONG CoUserStreamChannel::ReadTarget(BYTE* bytes, ULONG n) {
  n = std::min(n, m_th.count);
  m_th.Take(bytes, n);
  return n;
}

// Called back by the request filter with bytes that belong to no file request. It may store fewer
// than offered; the returned number leads to the consumed count that PutTargetData reports. Log,
// counter and sink deal only with the bytes stored.
ULONG CoUserStreamChannel::StoreTargetBytes(const BYTE* bytes, ULONG count) {
  EnsureTargetSpace(count);
  const ULONG n = std::min(count, m_th.Free());
  if (n == 0) return 0;
  m_th.Put(bytes, n);
  if (m_bTargetLogging) {
    AppendToLog(m_strTargetLog, bytes, n, m_bRestartTargetLog);
    // A restart empties the log once; later blocks are appended again.
    m_bRestartTargetLog = FALSE;
  }
  if (m_info) {
    auto infoLock = m_info->LockObject();
    CUserStreamChannelInfo::Add(m_info->Collection().m_thCount, n);
  }
  // The sink is called on each store that leaves at least the threshold waiting, not just when the
  // level is first crossed. A threshold of 0 turns the notice off.
  if (m_sink && m_dwThreshold != 0 && m_th.count >= m_dwThreshold) {
    // The extra reference keeps the sink alive if it calls Unadvise from within the notification.
    platform::ComPtr<IZEBUserStreamSink> sink = m_sink;
    sink->OnTargetData();
  }
  return n;
}

// Opens and closes the file for each block. Logging is best effort: when the file cannot be opened
// or another process holds its lock, the block is left out of the log and the stream goes on.
void CoUserStreamChannel::AppendToLog(const std::string& path, const BYTE* bytes, ULONG n, BOOL truncate) {
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
  if (fd < 0) return;
  // Other writers are kept out while the bytes go in.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lseek(fd, 0, SEEK_END) >= 0) {
    ULONG done = 0;
    while (done < n) {
      // write may take only part of the block, hence the loop; an error ends it.
      const ssize_t w = ::write(fd, bytes + done, n - done);
      if (w <= 0) break;
      done += static_cast<ULONG>(w);
    }
  }
  ::close(fd);
}

// ---------------------------------------------------------------- family side

BOOL CoUserStreamChannel::PutTargetData(ULONG count, const BYTE* bytes, ULONG* consumed) {
  auto lock = LockObject();
  if (consumed) *consumed = 0;
  // Only the mode is checked, not whether the channel is open.
  if (m_nMode != 0 || (!bytes && count)) return FALSE;
  ULONG taken = 0;
  m_fileSystem.Deliver(bytes, count, &taken);
  if (consumed) *consumed = taken;
  return TRUE;
}

BOOL CoUserStreamChannel::GetHostData(ULONG size, BYTE* buffer, ULONG* count) {
  auto lock = LockObject();
  if (count) *count = 0;
  if (m_nMode != 0) return FALSE;
  const ULONG n = std::min(size, m_ht.count);
  if (n && !buffer) return FALSE;
  m_ht.Take(buffer, n);
  // Replaces the previous value, so only the block of the latest fetch is protected by
  // EnsureHostSpace.
  m_dwLastFetched = n;
  if (count) *count = n;
  // Host data is logged when the target side fetches it, not when a client writes it.
  if (m_bHostLogging && n) AppendToLog(m_strHostLog, buffer, n, FALSE);
  if (m_info) {
    auto infoLock = m_info->LockObject();
    CUserStreamChannelInfo::Add(m_info->Collection().m_htCount, n);
  }
  return TRUE;
}

// Undoes the end of the last fetch without copying: the bytes are still in the ring, so moving
// readPos back and raising count is enough. It is meant for bytes from the latest GetHostData,
// since older ones may be overwritten.
BOOL CoUserStreamChannel::ReturnHostData(ULONG count) {
  auto lock = LockObject();
  if (m_nMode != 0 || m_ht.Free() < count) return FALSE;
  m_ht.count += count;
  // Steps back across the start of the buffer where needed: size 8, readPos 2 and count 5 give 5.
  m_ht.readPos = m_ht.readPos >= count ? m_ht.readPos - count : m_ht.size + m_ht.readPos - count;
  return TRUE;
}

void CoUserStreamChannel::FlushChannel() {
  auto lock = LockObject();
  m_ht.Empty();
  m_th.Empty();
}

BOOL CoUserStreamChannel::IsChannelOpen() {
  auto lock = LockObject();
  return m_bOpen;
}

ULONG CoUserStreamChannel::GetTargetDataSpace() {
  auto lock = LockObject();
  return m_th.Free();
}

ULONG CoUserStreamChannel::GetHostDataCount() {
  auto lock = LockObject();
  return m_ht.count;
}

BOOL CoUserStreamChannel::IsAddressValid() {
  auto lock = LockObject();
  return m_address.IsValid();
}

void CoUserStreamChannel::InvalidateAddress() {
  auto lock = LockObject();
  m_address.Invalidate();
}

// The value is written in either case; the result tells whether it may be used.
BOOL CoUserStreamChannel::GetAddress(ULONG* address) {
  auto lock = LockObject();
  *address = m_address.GetValue();
  return m_address.IsValid();
}

void CoUserStreamChannel::SetAddress(ULONG address) {
  auto lock = LockObject();
  m_address.SetValue(address, 4);
}

// Replaces the channel's address text with the expression, also when the evaluation fails. The
// output is written only on success.
BOOL CoUserStreamChannel::ResolveAddress(const char* expression, const CTargIntfSymbolicValue::Resolver& resolver,
                                         ULONG* address) {
  auto lock = LockObject();
  m_address.SetText(expression);
  if (!m_address.Evaluate(resolver)) return FALSE;
  *address = m_address.GetValue();
  return TRUE;
}

// The info object has its own lock, taken after the channel's, as in StoreTargetBytes and
// GetHostData.
void CoUserStreamChannel::ResetCounters(BOOL all) {
  auto lock = LockObject();
  if (!m_info) return;
  auto infoLock = m_info->LockObject();
  CUserStreamChannelInfo& info = m_info->Collection();
  info.m_thCount.SetVariable(0);
  info.m_htCount.SetVariable(0);
  if (all) {
    info.m_thCountTotal.SetVariable(0);
    info.m_htCountTotal.SetVariable(0);
  }
}

// File requests send their replies this way, from inside SetResponse or SetReadData. Host is then
// entered a second time on the same thread, so its locks must be recursive. A reply needs an open
// channel in mode 0, like other writes.
HRESULT CoUserStreamChannel::WriteToTarget(ULONG count, const BYTE* bytes, ULONG* written) {
  return Write(count, bytes, written);
}

// ---------------------------------------------------------------- DIZEBUserStreamChannel

HRESULT CoUserStreamChannel::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  return Host(S_FALSE, [&] { return GiveText(m_strName, name); });
}

HRESULT CoUserStreamChannel::Open(VARIANT address, VARIANT_BOOL* opened) {
  if (!opened) return E_POINTER;
  return Host(S_FALSE, [&] {
    OpenChannel(0);
    // Other variant types leave the address as it was, and the channel opens all the same. A text
    // replaces the address even if the channel was already open.
    if (address.vt == VT_BSTR) {
      m_address.SetText(BstrBytes(address.bstrVal).c_str());
      m_address.ParseNumber();
    }
    *opened = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::Close(VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  return Host(S_FALSE, [&] {
    CloseChannel();
    return S_OK;
  });
}

// Writes the text as UTF-8 without a terminator. Unlike Write, it is all or nothing: when the ring
// cannot hold the whole text, nothing is stored and the result is S_FALSE. An empty text succeeds.
HRESULT CoUserStreamChannel::WriteString(BSTR text, VARIANT_BOOL* written) {
  if (!written) return E_POINTER;
  return Host(S_FALSE, [&] {
    *written = VARIANT_FALSE;
    if (!m_bOpen) return S_FALSE;
    const std::string bytes = BstrBytes(text);
    const ULONG n = static_cast<ULONG>(bytes.size());
    EnsureHostSpace(n);
    // The growth above can fail, so the room is checked again before Put.
    if (m_ht.Free() < n) return S_FALSE;
    m_ht.Put(reinterpret_cast<const BYTE*>(bytes.data()), n);
    *written = VARIANT_TRUE;
    return S_OK;
  });
}

// Takes everything that is waiting in one call. With nothing waiting, or on a closed channel, the
// caller gets an empty string and S_FALSE.
HRESULT CoUserStreamChannel::ReadString(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return Host(S_FALSE, [&] {
    std::string bytes;
    if (m_bOpen && m_th.count) {
      bytes.resize(m_th.count);
      bytes.resize(ReadTarget(reinterpret_cast<BYTE*>(bytes.data()), m_th.count));
    }
    const HRESULT hr = GiveText(bytes, text);
    if (FAILED(hr)) return hr;
    return bytes.empty() ? S_FALSE : S_OK;
  });
}

HRESULT CoUserStreamChannel::Reserved1(LONG, LONG* result) { return result ? E_NOTIMPL : E_POINTER; }
HRESULT CoUserStreamChannel::Reserved2(LONG, LONG* result) { return result ? E_NOTIMPL : E_POINTER; }

// Empties both rings, whether or not the channel is open. File requests stay queued.
HRESULT CoUserStreamChannel::Flush(VARIANT) {
  return Host(S_FALSE, [&] {
    m_ht.Empty();
    m_th.Empty();
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::HasTargetData(VARIANT_BOOL* has) {
  if (!has) return E_POINTER;
  return Host(S_FALSE, [&] { return Flag(m_th.count > 0, has); });
}

HRESULT CoUserStreamChannel::IsOpen(VARIANT_BOOL* open) {
  if (!open) return E_POINTER;
  return Host(S_FALSE, [&] { return Flag(m_bOpen, open); });
}

// A full path is taken as given; another is placed in the installation's log folder, so "th.log"
// with folder "/var/log" gives "/var/log/th.log". On failure the previous path remains. Setting a
// path does not start logging; SetLogging does.
HRESULT CoUserStreamChannel::PutLogPath(BSTR path, std::string& into) {
  const std::string text = BstrBytes(path);
  if (text.empty()) return E_INVALIDARG;
  Win32Ext::CFilePath file(text.c_str());
  if (file.IsFullPath()) {
    into = text;
    return S_OK;
  }
  CZEBInstInfoWrapper instInfo;
  std::string folder;
  try {
    if (!instInfo.Create() || !instInfo.GetLogPath(folder) || folder.empty()) return E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
  // Either kind of separator at the end of the folder is accepted, so none is doubled.
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  into = folder + text;
  return S_OK;
}

HRESULT CoUserStreamChannel::put_TargetLogFile(BSTR path) {
  return Host(S_FALSE, [&] { return PutLogPath(path, m_strTargetLog); });
}

HRESULT CoUserStreamChannel::get_TargetLogFile(BSTR* path) {
  if (!path) return E_POINTER;
  return Host(S_FALSE, [&] { return GiveText(m_strTargetLog, path); });
}

HRESULT CoUserStreamChannel::put_HostLogFile(BSTR path) {
  return Host(S_FALSE, [&] { return PutLogPath(path, m_strHostLog); });
}

HRESULT CoUserStreamChannel::get_HostLogFile(BSTR* path) {
  if (!path) return E_POINTER;
  return Host(S_FALSE, [&] { return GiveText(m_strHostLog, path); });
}

// Only VARIANT_TRUE, which is -1, switches a log on; another value, even 1, switches it off.
// Without a path nothing is written although the flag is on.
HRESULT CoUserStreamChannel::SetLogging(VARIANT_BOOL target, VARIANT_BOOL host) {
  return Host(S_FALSE, [&] {
    m_bTargetLogging = target == VARIANT_TRUE;
    m_bHostLogging = host == VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::TargetLogging(VARIANT_BOOL* on) {
  if (!on) return E_POINTER;
  return Host(S_FALSE, [&] { return Flag(m_bTargetLogging, on); });
}

HRESULT CoUserStreamChannel::HostLogging(VARIANT_BOOL* on) {
  if (!on) return E_POINTER;
  return Host(S_FALSE, [&] { return Flag(m_bHostLogging, on); });
}

// Only sets a flag: the file is emptied by the next logged block of target data, not by this call.
// ContinueTargetLog takes the request back if no such block has come in between.
HRESULT CoUserStreamChannel::RestartTargetLog() {
  return Host(S_FALSE, [&] {
    m_bRestartTargetLog = TRUE;
    return S_FALSE;
  });
}

HRESULT CoUserStreamChannel::ContinueTargetLog() {
  return Host(S_FALSE, [&] {
    m_bRestartTargetLog = FALSE;
    return S_FALSE;
  });
}

// QueryInterface adds a reference, which the caller has to release.
HRESULT CoUserStreamChannel::Setup(IDispatch** setup) {
  if (!setup) return E_POINTER;
  *setup = nullptr;
  return Host(S_FALSE, [&] {
    if (!m_setup) return S_FALSE;
    return m_setup->QueryInterface(platform::IidOf<DIZEBCompSetup>(), reinterpret_cast<void**>(setup));
  });
}

HRESULT CoUserStreamChannel::Info(IDispatch** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return Host(S_FALSE, [&] {
    if (!m_info) return S_FALSE;
    return m_info->QueryInterface(platform::IidOf<DIZEBCompInfo>(), reinterpret_cast<void**>(info));
  });
}

// ---------------------------------------------------------------- IZEBUserStream

HRESULT CoUserStreamChannel::GetBufferSizes(tagUserStreamBufferSizes* sizes) {
  if (!sizes) return E_POINTER;
  return Host(S_FALSE, [&] {
    // These are the current sizes; they rise as the rings grow.
    sizes->dwHostToTargetSize = m_ht.size;
    sizes->dwTargetToHostSize = m_th.size;
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::GetStatus(tagUserStreamStatus* status) {
  if (!status) return E_POINTER;
  return Host(S_FALSE, [&] {
    status->bOpen = m_bOpen;
    status->nMode = m_nMode;
    status->dwHostToTargetCount = m_ht.count;
    status->dwTargetToHostCount = m_th.count;
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::Open(LONG mode) {
  return Host(S_FALSE, [&] {
    // Another mode than 0 is accepted and reported by GetStatus, but Read and Write then answer
    // E_NOTIMPL.
    OpenChannel(mode);
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::Close() {
  // Closing a channel that has lost its handler counts as success, unlike the other calls of this
  // interface.
  return Host(S_OK, [&] {
    CloseChannel();
    return S_OK;
  });
}

// S_OK does not mean that everything was stored: the caller must compare written with count, as
// the ring may have reached its limit. An empty write is refused with E_INVALIDARG.
HRESULT CoUserStreamChannel::Write(ULONG count, const BYTE* bytes, ULONG* written) {
  if (!written || (!bytes && count)) return E_POINTER;
  *written = 0;
  return Host(E_FAIL, [&] {
    if (count == 0) return E_INVALIDARG;
    if (!m_bOpen) return E_FAIL;
    if (m_nMode != 0) return E_NOTIMPL;
    *written = WriteHost(bytes, count);
    return S_OK;
  });
}

// Does not wait for data: with an empty ring it returns S_OK and a count of 0.
HRESULT CoUserStreamChannel::Read(ULONG size, BYTE* buffer, ULONG* read) {
  if (!read || (!buffer && size)) return E_POINTER;
  *read = 0;
  return Host(E_FAIL, [&] {
    if (!m_bOpen) return E_FAIL;
    if (m_nMode != 0) return E_NOTIMPL;
    *read = ReadTarget(buffer, size);
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::Reserved1(ULONG, ULONG* result) {
  if (!result) return E_POINTER;
  return Host(E_FAIL, [&] { return m_bOpen ? E_NOTIMPL : E_FAIL; });
}

HRESULT CoUserStreamChannel::Reserved2(ULONG* result) { return result ? E_NOTIMPL : E_POINTER; }

HRESULT CoUserStreamChannel::Reserved3(ULONG* result) {
  if (!result) return E_POINTER;
  return Host(E_FAIL, [&] { return m_bOpen ? E_NOTIMPL : E_FAIL; });
}

HRESULT CoUserStreamChannel::Flush() {
  return Host(E_FAIL, [&] {
    m_ht.Empty();
    m_th.Empty();
    return S_OK;
  });
}

// ---------------------------------------------------------------- IZEBUserStream2

HRESULT CoUserStreamChannel::Advise(IUnknown* sink) {
  return Host(E_FAIL, [&] {
    // One sink at a time: a second Advise fails until Unadvise has removed the first.
    if (m_sink || !sink) return E_FAIL;
    platform::ComPtr<IZEBUserStreamSink> s;
    if (FAILED(sink->QueryInterface(IID_PPV_ARGS(&s)))) return E_FAIL;
    m_sink = s;
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::Unadvise() {
  return Host(E_FAIL, [&] {
    m_sink = nullptr;
    // A later sink starts without a threshold and is not called until SetTargetDataThreshold sets
    // one.
    m_dwThreshold = m_dwSecondThreshold = 0;
    return S_OK;
  });
}

// The level is tested only when target bytes are stored, so data already waiting is not announced
// until the next block arrives.
HRESULT CoUserStreamChannel::SetTargetDataThreshold(ULONG threshold) {
  return Host(E_FAIL, [&] {
    m_dwThreshold = threshold;
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::Reserved1(ULONG, ULONG) { return E_NOTIMPL; }

HRESULT CoUserStreamChannel::SetSecondThreshold(ULONG threshold) {
  return Host(E_FAIL, [&] {
    m_dwSecondThreshold = threshold;
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::Reserved2(ULONG) { return E_NOTIMPL; }

// ---------------------------------------------------------------- IZEBTargetFileSystem

HRESULT CoUserStreamChannel::GetEnabled(LONG* enabled) {
  if (!enabled) return E_POINTER;
  return Host(S_FALSE, [&] {
    *enabled = m_fileSystem.IsEnabled() ? 1 : 0;
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::SetEnabled(LONG enabled) {
  return Host(S_FALSE, [&] {
    // Requests already queued stay there when detection is switched off and can still be answered.
    m_fileSystem.SetEnabled(enabled != 0);
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::GetRequestCount(ULONG* count) {
  if (!count) return E_POINTER;
  return Host(S_FALSE, [&] {
    *count = static_cast<ULONG>(m_fileSystem.GetCount());
    return S_OK;
  });
}

// The index is a position in the queue, not a lasting identifier: once a request is answered and
// removed, those behind it move up.
HRESULT CoUserStreamChannel::GetRequest(ULONG index, tagTargetFileRequest* request) {
  if (!request) return E_POINTER;
  return Host(S_FALSE, [&] {
    CTargetFileSystemBase* r = m_fileSystem.Get(index);
    if (!r) return E_INVALIDARG;
    r->GetRequest(request);
    return S_OK;
  });
}

HRESULT CoUserStreamChannel::GetWriteData(ULONG index, ULONG size, BYTE* buffer) {
  if (!buffer) return E_POINTER;
  return Host(S_FALSE, [&] {
    CTargetFileSystemBase* r = m_fileSystem.Get(index);
    return r ? r->GetWriteData(size, buffer) : E_INVALIDARG;
  });
}

// Decides what becomes of a request after an answer was handed to it; hr is the result of that
// step. A request that turned out invalid is dropped, and the caller gets E_INVALIDARG in place of
// hr. One whose reply went out leaves the queue, and one still waiting for more stays at its
// index.
HRESULT CoUserStreamChannel::Settle(ULONG index, HRESULT hr) {
  CTargetFileSystemBase* r = m_fileSystem.Get(index);
  if (!r) return hr;
  if (!r->GetInvalidReason().empty()) {
    m_fileSystem.Drop(index, r->GetInvalidReason().c_str());
    return E_INVALIDARG;
  }
  m_fileSystem.RemoveIfSent(index);
  return hr;
}

// For a read this may be only half of the answer: the request stays queued until SetReadData has
// supplied the data as well.
HRESULT CoUserStreamChannel::SetResponse(ULONG index, const tagTargetFileResponse* response) {
  if (!response) return E_POINTER;
  return Host(S_FALSE, [&] {
    CTargetFileSystemBase* r = m_fileSystem.Get(index);
    if (!r) return E_INVALIDARG;
    return Settle(index, r->SetResponse(response));
  });
}

HRESULT CoUserStreamChannel::SetReadData(ULONG index, ULONG count, const BYTE* data) {
  // A null pointer is allowed with a count of 0, so a read that found no data can be answered.
  if (!data && count) return E_POINTER;
  return Host(S_FALSE, [&] {
    CTargetFileSystemBase* r = m_fileSystem.Get(index);
    if (!r) return E_INVALIDARG;
    return Settle(index, r->SetReadData(count, data));
  });
}

// Drops file requests without a reply; bytes in the two rings are not touched.
HRESULT CoUserStreamChannel::Reset() {
  return Host(S_FALSE, [&] {
    m_fileSystem.Reset();
    return S_OK;
  });
}
