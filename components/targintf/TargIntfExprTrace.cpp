// IZEBExpressionTrace: expression sets registered on the target, their sampled records fetched
// through command exchanges 0x0A01 to 0x0A07 on the trace channel of the communication device
// (1000 ms each). Fetched records wait in the pending list, oldest first, until they are
// delivered. Every count the target sends is checked against its reply and the caller's buffers;
// a reply that does not add up is refused like a short one.
#include <algorithm>
#include <cstring>

#include "components/targintf/TargIntfMessages.h"
#include "components/targintf/ZEBTargIntfObject.h"

namespace {

// Gates the whole feature: TraceChannel fails without this bit, and GetNextRequest then serves
// only records that are already pending.
constexpr ULONG kCapExpressionTrace = 0x200;  // bit 9 of capability word 1
constexpr ULONG kExchangeTimeout = 1000;
constexpr ULONG kCmdRegister = 0x0A01, kCmdReadRequests = 0x0A02, kCmdResetRequests = 0x0A03, kCmdReadLatest = 0x0A04,
                kCmdUnregister = 0x0A05, kCmdModify = 0x0A06, kCmdVersion = 0x0A07;
constexpr HRESULT kNoRecord = ZEB_E_EXPRTRACE_NO_RECORD;
// The sign bit is clear, so FAILED() would let this value pass. Exchange results are therefore
// compared with S_OK throughout.
constexpr HRESULT kInvalidInitCommand = 0x00008000;
// Fetches of one GetNextRequest at most, however many records the target says are waiting.
constexpr int kMaxFetches = 64;
// Largest reply buffer ReadSamples allocates.
constexpr uint64_t kMaxSampleBuffer = 64u << 20;

// Reads a little-endian word byte by byte, so the offset needs no alignment: 01 0A 00 00 gives
// 0x0A01. There is no bounds check; the caller must have made sure that offset + 4 lies within the
// bytes.
DWORD WordAt(const std::vector<BYTE>& bytes, size_t offset) {
  return static_cast<DWORD>(bytes[offset]) | static_cast<DWORD>(bytes[offset + 1]) << 8 |
         static_cast<DWORD>(bytes[offset + 2]) << 16 | static_cast<DWORD>(bytes[offset + 3]) << 24;
}

// Counterpart of WordAt: the lowest byte goes first, whatever the host's byte order.
void PutWord(std::vector<BYTE>& bytes, DWORD value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// first and count are in words, not bytes, and the reply's size must be checked beforehand. A null
// out skips the copy, which is what makes the result arrays of Register, ResetRequests and
// ModifyRegistration optional.
void CopyWords(const std::vector<BYTE>& reply, size_t first, size_t count, DWORD* out) {
  if (!out) return;
  for (size_t i = 0; i < count; ++i) out[i] = WordAt(reply, (first + i) * 4);
}

// The lengths are compared first because the last std::equal takes its length from a alone and
// would otherwise read past the end of b.
bool SameRecord(const CTargetExprReqDataHolder& a, const CTargetExprReqDataHolder& b) {
  return a.DataWords() == b.DataWords() && std::equal(a.Header(), a.Header() + 4, b.Header()) &&
         std::equal(a.Data(), a.Data() + a.DataWords(), b.Data());
}

}  // namespace

// Every exchange gets its channel here first. Without a communication device the number stays 0
// and the call still succeeds; only a reported -1 means that there is no channel.
HRESULT CoZEBTargIntf::TraceChannel(CTraceChannel& channel) {
  if (!(m_dwCapabilities1 & kCapExpressionTrace)) return E_FAIL;
  LONG number = 0;
  if (const auto commDev = FamilyCommDev()) commDev->GetChannel(&number);
  if (number == -1) return E_FAIL;
  channel.channel = number;
  return S_OK;
}

// Sends the parameters as little-endian words, with data as a separate second block, and waits for
// the answer. A null reply asks for the completion status only. The status is also kept in
// m_hrTraceResult for ReportTraceResult.
HRESULT CoZEBTargIntf::TraceExchange(const CTraceChannel& channel, ULONG code, const std::vector<DWORD>& params,
                                     const BYTE* data, ULONG dataBytes, std::vector<BYTE>* reply, ULONG capacity) {
  // Stays in place if something below throws, so that the result of an earlier exchange is not
  // reported for this one.
  m_hrTraceResult = E_UNEXPECTED;
  std::vector<BYTE> block;
  for (DWORD word : params) PutWord(block, word);
  const ULONG transaction = m_commDev.SendCommand(channel.channel, code, static_cast<ULONG>(block.size()),
                                                  block.empty() ? nullptr : block.data(), dataBytes, data);
  HRESULT status;
  if (reply) {
    // The buffer needs its full capacity before the wait, which writes straight into it.
    reply->assign(capacity, 0);
    ULONG length = 0;
    status = m_commDev.WaitCommandReply(transaction, kExchangeTimeout, capacity, reply->data(), &length);
    // A reply longer than the buffer is refused like a short one.
    if (status == S_OK && length > capacity) status = E_FAIL;
    // Cut to the received length, because the callers judge a reply by its size().
    reply->resize(std::min(length, capacity));
  } else {
    status = m_commDev.WaitCommand(transaction, kExchangeTimeout);
  }
  m_hrTraceResult = status;
  return status;
}

// Only this one status gets a message. A reply that arrived but failed its size or parse check
// leaves S_OK in m_hrTraceResult, so nothing is reported for it here.
void CoZEBTargIntf::ReportTraceResult() {
  if (m_hrTraceResult == kInvalidInitCommand) m_diag.ResourceError(IDS_TI_INVALID_INIT_COMMAND, E_FAIL, nullptr, nullptr, 0);
}

// Word 0 is the record count, word 1 the number still waiting (read by the callers), and records
// start at word 3. Each has three header words, then its entries, each a length n followed by n
// words. With count 1, one entry and n = 2, the reply has 9 words: the header ends at word 6 and
// the record holds words 6 to 8. On FALSE, records may already contain the ones parsed so far, so
// callers must discard it.
BOOL CoZEBTargIntf::ParseRequestReply(const std::vector<BYTE>& reply, DWORD handle,
                                      std::vector<std::unique_ptr<CTargetExprReqDataHolder>>& records) {
  if (reply.size() < 12) return FALSE;
  const size_t words = reply.size() / 4;
  const DWORD count = WordAt(reply, 0);
  size_t at = 3;
  for (DWORD r = 0; r < count; ++r) {
    // at never exceeds words, so this unsigned subtraction cannot wrap.
    if (words - at < 3) return FALSE;
    const DWORD flags = WordAt(reply, at * 4), second = WordAt(reply, at * 4 + 4), entries = WordAt(reply, at * 4 + 8);
    at += 3;
    const size_t first = at;
    // A huge entry count cannot keep this running, since each entry uses up at least its length
    // word and the loop stops at the end of the reply.
    for (DWORD e = 0; e < entries; ++e) {
      if (at >= words) return FALSE;
      const DWORD n = WordAt(reply, at * 4);
      // Compares n with what is left instead of adding it to at, so a very large n cannot overflow
      // the sum. The check above guarantees at least one word here.
      if (n > words - at - 1) return FALSE;
      at += 1 + n;
    }
    // The size includes the length words, which are kept in the data so that the receiver can
    // split the entries again.
    auto record = std::make_unique<CTargetExprReqDataHolder>(at - first);
    DWORD* header = record->Header();
    header[0] = flags;
    header[1] = second;
    header[2] = entries;
    // The reply does not carry the handle per record; it is taken from the request.
    header[3] = handle;
    CopyWords(reply, first, at - first, record->Data());
    records.push_back(std::move(record));
  }
  return TRUE;
}

// Runs one read exchange and appends its records to the pending list. Any failure gives S_FALSE
// with *waiting at 0, which ends the loop in GetNextRequest.
HRESULT CoZEBTargIntf::FetchRequests(const CTraceChannel& channel, DWORD handle, DWORD mask, LONG* waiting) {
  *waiting = 0;
  ULONG info[3] = {0, 0, 0};
  m_commDev.GetChannelInfo(info);
  std::vector<BYTE> reply;
  std::vector<std::unique_ptr<CTargetExprReqDataHolder>> records;
  // Records are parsed into a local list first, so a refused reply adds nothing to the pending
  // list.
  if (TraceExchange(channel, kCmdReadRequests, {handle, mask}, nullptr, 0, &reply, info[2]) != S_OK ||
      !ParseRequestReply(reply, handle, records)) {
    ReportTraceResult();
    return S_FALSE;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    // Drops the first fetched record if it equals the newest pending one, so that a record sent
    // again is not delivered twice. Later records of the reply are not compared.
    if (i == 0 && !m_pendingRequests.empty() && SameRecord(*m_pendingRequests.back(), *records[0])) continue;
    m_pendingRequests.push_back(std::move(records[i]));
  }
  *waiting = static_cast<LONG>(WordAt(reply, 4));
  return S_OK;
}

// Hands out the oldest matching record that ReadData accepts and counts the other matching ones.
// With three matches of which the first is accepted, *found is 1 and *remaining is 2.
HRESULT CoZEBTargIntf::DeliverRequest(DWORD handle, DWORD mask, ULONG capacity, LONG* found, LONG* remaining,
                                      DWORD* header, DWORD* data) {
  *found = 0;
  *remaining = 0;
  for (size_t i = 0; i < m_pendingRequests.size();) {
    CTargetExprReqDataHolder& record = *m_pendingRequests[i];
    if (!record.MatchesHandle(handle, mask)) {
      ++i;
      continue;
    }
    if (!*found && record.ReadData(capacity, header, data)) {
      // The erase moves the next record to index i, so i must not advance. It also destroys the
      // object behind the record reference, which must not be used after this.
      m_pendingRequests.erase(m_pendingRequests.begin() + static_cast<std::ptrdiff_t>(i));
      *found = 1;
      continue;
    }
    // Reached by matches after the delivered one and by those ReadData refused. Both stay pending,
    // so a later call with a larger capacity can still get them.
    ++*remaining;
    ++i;
  }
  return *found ? S_OK : kNoRecord;
}

// Sends the descriptors as the data block behind four parameter words. The answer must be exactly
// six words: the handle, three words for result12 and two for result8. A failed exchange or
// another size gives S_FALSE and leaves the outputs untouched.
HRESULT CoZEBTargIntf::Register(DWORD param1, DWORD param2, DWORD param3, ULONG count,
                                const tagTargetExprDescriptor* descriptors, DWORD* handle, DWORD* result12,
                                DWORD* result8) {
  return GuardedCall(TRUE, [&]() -> HRESULT {
    CTraceChannel channel;
    if (FAILED(TraceChannel(channel))) return E_FAIL;
    if (!handle) return E_POINTER;
    if (count > 0 && !descriptors) return E_INVALIDARG;
    ULONG info[3] = {0, 0, 0};
    m_commDev.GetChannelInfo(info);
    // info[1] limits the data block. The product is formed in 64 bits because a large count could
    // wrap in 32 bits and pass the check.
    if (static_cast<uint64_t>(count) * sizeof(tagTargetExprDescriptor) > info[1]) return E_INVALIDARG;
    std::vector<BYTE> block;
    for (ULONG i = 0; i < count; ++i) {
      const tagTargetExprDescriptor& d = descriptors[i];
      PutWord(block, d.dwKind);
      PutWord(block, d.dwType);
      for (DWORD word : d.dwWords) PutWord(block, word);
      PutWord(block, d.dwDataSize);
    }
    std::vector<BYTE> reply;
    // The buffer holds at least 24 bytes even if the channel reports less, since a valid answer
    // needs that many.
    if (TraceExchange(channel, kCmdRegister, {param1, param2, param3, count}, block.empty() ? nullptr : block.data(),
                      static_cast<ULONG>(block.size()), &reply, std::max<ULONG>(info[2], 24)) != S_OK ||
        reply.size() != 24) {
      ReportTraceResult();
      return S_FALSE;
    }
    *handle = WordAt(reply, 0);
    CopyWords(reply, 1, 3, result12);
    CopyWords(reply, 4, 2, result8);
    return S_OK;
  });
}

// Looks in the pending list first and asks the target only if nothing there can be delivered.
// Fetched records the caller cannot take now stay pending for later calls.
HRESULT CoZEBTargIntf::GetNextRequest(DWORD handle, DWORD mask, ULONG capacity, LONG* found, LONG* remaining,
                                      DWORD* header, DWORD* data) {
  if (!found || !remaining) return E_POINTER;
  return GuardedCall(TRUE, [&]() -> HRESULT {
    if (DeliverRequest(handle, mask, capacity, found, remaining, header, data) == S_OK) return S_OK;
    if (m_dwCapabilities1 & kCapExpressionTrace) {
      CTraceChannel channel;
      if (FAILED(TraceChannel(channel))) return E_FAIL;
      LONG waiting = 0;
      // A failed fetch only ends the loop. The result comes from the delivery below, so records
      // from earlier fetches still reach the caller.
      for (int fetches = 0; fetches < kMaxFetches; ++fetches)
        if (FetchRequests(channel, handle, mask, &waiting) != S_OK || waiting <= 0) break;
    }
    return DeliverRequest(handle, mask, capacity, found, remaining, header, data);
  });
}

// Uses the same command as FetchRequests but copies the records straight to the caller, neither
// reading nor filling the pending list.
HRESULT CoZEBTargIntf::ReadSamples(DWORD handle, DWORD mask, LONG maximum, LONG words, LONG* count, LONG* remaining,
                                   DWORD* headers, DWORD* data) {
  if (!count || !remaining) return E_POINTER;
  return GuardedCall(TRUE, [&]() -> HRESULT {
    CTraceChannel channel;
    if (FAILED(TraceChannel(channel))) return E_FAIL;
    if (maximum < 0 || words < 0) return E_INVALIDARG;
    // Room for maximum + 1 records of words data words and 3 header words each, plus the 12-byte
    // reply header. For maximum 10 and words 5 that is 11 * 8 * 4 + 12 = 364 bytes.
    const uint64_t bytes = (static_cast<uint64_t>(maximum) + 1) * (static_cast<uint64_t>(words) + 3) * 4 + 12;
    if (!headers || !data || bytes > kMaxSampleBuffer) return E_FAIL;
    std::vector<BYTE> reply;
    std::vector<std::unique_ptr<CTargetExprReqDataHolder>> records;
    try {
      if (TraceExchange(channel, kCmdReadRequests, {handle, mask}, nullptr, 0, &reply, static_cast<ULONG>(bytes)) !=
              S_OK ||
          !ParseRequestReply(reply, handle, records)) {
        ReportTraceResult();
        return S_FALSE;
      }
    } catch (...) {
      ReportTraceResult();
      return E_FAIL;
    }
    const size_t n = std::min(records.size(), static_cast<size_t>(maximum));
    // The entries of all records must fit the caller's words per record.
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) total += records[i]->DataWords();
    // The limit applies to the sum, not to each record: with maximum 2 and words 4, records of 6
    // and 2 words pass.
    if (total > static_cast<uint64_t>(maximum) * static_cast<uint64_t>(words)) {
      ReportTraceResult();
      return S_FALSE;
    }
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
      // The caller gets three header words per record; the fourth, the handle, is the one it
      // passed in.
      std::copy(records[i]->Header(), records[i]->Header() + 3, headers + i * 3);
      // Data is packed without gaps, so record i does not start at i * words. The entry counts in
      // the headers and the length words in the data give the boundaries.
      std::copy(records[i]->Data(), records[i]->Data() + records[i]->DataWords(), data + at);
      at += records[i]->DataWords();
    }
    *count = static_cast<LONG>(n);
    *remaining = static_cast<LONG>(WordAt(reply, 4));
    return S_OK;
  });
}

HRESULT CoZEBTargIntf::ResetRequests(DWORD handle, DWORD mask, DWORD* result12) {
  return GuardedCall(TRUE, [&]() -> HRESULT {
    // Done before the exchange, so matching pending records are gone even if the target cannot be
    // reached.
    std::erase_if(m_pendingRequests, [&](const auto& record) { return record->MatchesHandle(handle, mask); });
    CTraceChannel channel;
    if (FAILED(TraceChannel(channel))) return E_FAIL;
    std::vector<BYTE> reply;
    if (TraceExchange(channel, kCmdResetRequests, {handle, mask}, nullptr, 0, &reply, 64) != S_OK || reply.size() != 12) {
      ReportTraceResult();
      return S_FALSE;
    }
    CopyWords(reply, 0, 3, result12);
    return S_OK;
  });
}

HRESULT CoZEBTargIntf::ReadLatest(DWORD handle, ULONG capacity, DWORD* header, DWORD* data) {
  return GuardedCall(TRUE, [&]() -> HRESULT {
    CTraceChannel channel;
    if (FAILED(TraceChannel(channel))) return E_FAIL;
    ULONG info[3] = {0, 0, 0};
    m_commDev.GetChannelInfo(info);
    std::vector<BYTE> reply;
    std::vector<std::unique_ptr<CTargetExprReqDataHolder>> records;
    // 32 bytes are the three reply words, one record header and two more words, the least for a
    // record with one non-empty entry.
    if (TraceExchange(channel, kCmdReadLatest, {handle}, nullptr, 0, &reply, info[2]) != S_OK || reply.size() < 32 ||
        !ParseRequestReply(reply, handle, records)) {
      ReportTraceResult();
      return S_FALSE;
    }
    // The first record that matches and is accepted by ReadData goes to the caller. The pending
    // list is not involved.
    for (const auto& record : records)
      if (record->MatchesHandle(handle, 2) && record->ReadData(capacity, header, data)) break;
    return S_OK;
  });
}

// Pending records of the handle are left alone; ResetRequests removes them.
HRESULT CoZEBTargIntf::Unregister(DWORD handle) {
  return GuardedCall(TRUE, [&]() -> HRESULT {
    CTraceChannel channel;
    if (FAILED(TraceChannel(channel))) return E_FAIL;
    if (TraceExchange(channel, kCmdUnregister, {handle}, nullptr, 0, nullptr, 0) != S_OK) {
      ReportTraceResult();
      return S_FALSE;
    }
    return S_OK;
  });
}

// Same pattern as Register, but the handle goes first and the answer must be exactly two words.
HRESULT CoZEBTargIntf::ModifyRegistration(DWORD handle, DWORD param1, DWORD param2, DWORD param3, DWORD* result8) {
  return GuardedCall(TRUE, [&]() -> HRESULT {
    CTraceChannel channel;
    if (FAILED(TraceChannel(channel))) return E_FAIL;
    std::vector<BYTE> reply;
    if (TraceExchange(channel, kCmdModify, {handle, param1, param2, param3}, nullptr, 0, &reply, 64) != S_OK ||
        reply.size() != 8) {
      ReportTraceResult();
      return S_FALSE;
    }
    CopyWords(reply, 0, 2, result8);
    return S_OK;
  });
}

HRESULT CoZEBTargIntf::GetVersion(DWORD* version) {
  if (!version) return E_POINTER;
  return GuardedCall(TRUE, [&]() -> HRESULT {
    CTraceChannel channel;
    if (FAILED(TraceChannel(channel))) return E_FAIL;
    std::vector<BYTE> reply;
    // The reply is not one little-endian word: bytes 0 and 1 form the upper half, high byte first,
    // and bytes 2 and 3 the lower half, low byte first. 01 02 03 04 gives 0x01020403.
    if (TraceExchange(channel, kCmdVersion, {}, nullptr, 0, &reply, 64) != S_OK || reply.size() != 4) return S_FALSE;
    *version = static_cast<DWORD>(reply[0]) << 24 | static_cast<DWORD>(reply[1]) << 16 |
               (static_cast<DWORD>(reply[2]) | static_cast<DWORD>(reply[3]) << 8);
    return S_OK;
  });
}
