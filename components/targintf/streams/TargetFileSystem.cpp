/*
 * Finds the target's file requests in its output, hands them to the host in one common form and
 * sends the replies back. Deliver scans for two signatures, passes ordinary bytes to the store and
 * feeds request bytes to Parse, over several deliveries if needed. Finished requests wait in a
 * queue. GetRequest translates the operation into codes shared by both protocols; SetResponse and
 * SetReadData write the answer into the structure the request came in. TrySend sends it once the
 * request, the response and, for reads, the data are there.
 */
#include "components/targintf/streams/TargetFileSystem.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "framework/header/ZEBDiagHelper.h"
#include "platform/com/Com.h"

namespace {

constexpr size_t kSignatureSize = 8;

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;

// Keeps the low 16 bits with their sign: 0x1FFFF gives -1 and 0x18000 gives -32768.
LONG Low16(LONG value) { return static_cast<int16_t>(value & 0xFFFF); }

// Writes the low byte first whatever the host's byte order: 0x1234 with width 2 becomes 34 12.
void PutLe(BYTE* at, size_t width, DWORD value) {
  for (size_t i = 0; i < width; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

// The cases must match the GetRequest methods, which decide for each code which params hold a
// string; the other params are numbers and must not be freed.
void FreeTargetFileRequest(tagTargetFileRequest& request) {
  auto free = [&](int i) {
    SysFreeString(request.param[i].bstrValue);
    // With the pointer cleared, a second call frees nothing, since SysFreeString accepts null.
    request.param[i].bstrValue = nullptr;
  };
  switch (request.dwCode) {
    case 1: case 3: case 6: case 9:
      free(0);
      break;
    case 10:
      free(1);
      break;
    case 11:
      free(0);
      free(2);
      break;
    default:
      break;
  }
}

BOOL TargetFileTime(const FILETIME& time, DWORD* seconds) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // Whole seconds since 1970 in UTC, rounded towards minus infinity.
  const int64_t since1970 = static_cast<int64_t>(ticks / 10000000) - kEpochDifference / 10000000;
  const time_t utc = static_cast<time_t>(since1970);
  struct tm local = {};
  if (!localtime_r(&utc, &local)) return FALSE;
  // A zero FILETIME lies in 1601 and ends here as 0 seconds with TRUE, so an unset time is no
  // error.
  if (local.tm_year < 0) {  // before 1900
    *seconds = 0;
    return TRUE;
  }
  // Lets mktime work out whether summer time applies instead of taking it from localtime_r.
  local.tm_isdst = -1;
  const time_t converted = mktime(&local);
  // The value -1 is both mktime's error and the last second before 1970, so it counts as an error
  // unless that second was asked for.
  if (converted == static_cast<time_t>(-1) && since1970 != -1) return FALSE;
  *seconds = static_cast<DWORD>(static_cast<int64_t>(converted));
  return TRUE;
}

BOOL Vxtstat::Fill(const tagTargetFileResponse& response) {
  // All times are converted before the first byte is written, so a failure leaves the record as it
  // was.
  DWORD times[3] = {};
  for (int i = 0; i < 3; ++i)
    if (!TargetFileTime(response.times[i], &times[i])) return FALSE;
  // The order is that of the record and not of the field numbers. Seven 2-byte fields, one of 4
  // bytes and three times make 14 + 4 + 12 = 30 bytes.
  const WORD fields[7] = {LOWORD(response.nameOrStat1.dwValue), response.wStat4, response.wStat2, response.wStat3,
                          response.wStat5, response.wStat6, response.wStat7};
  BYTE* at = bytes;
  for (WORD field : fields) {
    PutLe(at, 2, field);
    at += 2;
  }
  PutLe(at, 4, response.wStat8);
  at += 4;
  for (DWORD t : times) {
    PutLe(at, 4, t);
    at += 4;
  }
  return TRUE;
}

// ---------------------------------------------------------------- CTargetFileSystemBase

CTargetFileSystemBase::CTargetFileSystemBase(CTargetFileSystemIntf* intf, size_t structSize, size_t width,
                                             const BYTE* signature)
    : m_struct(structSize + 1, 0), m_pIntf(intf), m_nStructSize(structSize), m_nWidth(width), m_pSignature(signature) {}

LONG CTargetFileSystemBase::Signed(size_t offset, size_t width) const {
  const DWORD value = Unsigned(offset, width);
  // A 2-byte field is sign-extended, so 0xFFFF reads as -1 in the 16-bit layouts too.
  return width == 2 ? static_cast<int16_t>(value) : static_cast<LONG>(value);
}

DWORD CTargetFileSystemBase::Unsigned(size_t offset, size_t width) const {
  DWORD value = 0;
  // Bytes beyond the structure read as zero.
  for (size_t i = 0; i < width && offset + i < m_nStructSize; ++i) value |= static_cast<DWORD>(m_struct[offset + i]) << (8 * i);
  return value;
}

void CTargetFileSystemBase::Put(size_t offset, size_t width, DWORD value) {
  // A field that would pass the end is dropped whole, not written in part.
  if (offset + width <= m_nStructSize) PutLe(&m_struct[offset], width, value);
}

void CTargetFileSystemBase::SetStructLength(LONG length) {
  m_nLength = length;
  // TrySend takes the number of bytes to send from this field, so the copy in the structure has to
  // follow the member.
  Put(0, m_nWidth, static_cast<DWORD>(length));
}

BSTR CTargetFileSystemBase::Text(const std::string& text) {
  // Going through c_str() cuts the text at its first zero byte, as a name's length may include its
  // terminator.
  return platform::AllocBstr(std::string(text.c_str()));
}

void CTargetFileSystemBase::PutRename(tagTargetFileRequest* request) const {
  request->dwCode = 11;
  for (int i = 0; i < 2; ++i) {
    request->param[2 * i].bstrValue = Text(m_names[i]);
    // The lengths go out as the target sent them and can be larger than the cut texts beside them.
    request->param[2 * i + 1].dwValue = static_cast<DWORD>(m_nNameLength[i]);
  }
}

BSTR CTargetFileSystemBase::StructText(size_t offset) const {
  if (offset >= m_nStructSize) return platform::AllocBstr(std::string());
  // The spare byte behind the structure ends a text that fills it.
  return platform::AllocBstr(std::string(reinterpret_cast<const char*>(&m_struct[offset])));
}

// Can be called again with the next delivery: the members remember how far it got, and pos moves
// past the bytes taken. TRUE means complete; an invalid request takes no more bytes.
BOOL CTargetFileSystemBase::Parse(size_t available, const BYTE* bytes, size_t& pos) {
  if (m_bComplete || !m_strInvalid.empty()) return m_bComplete;
  while (!m_bStructDone && pos < available) {
    // The length field comes first and is taken byte by byte, since a delivery may end inside it.
    if (m_nCollected < m_nWidth) {
      m_struct[m_nCollected++] = bytes[pos++];
      if (m_nCollected < m_nWidth) continue;
      m_nLength = Signed(0, m_nWidth);
      // The length counts its own field too. Above the structure size it would let the copy below
      // run past m_struct.
      if (m_nLength <= 0 || static_cast<size_t>(m_nLength) > m_nStructSize) {
        Invalidate("invalid structure length");
        return FALSE;
      }
    } else {
      // With width 2 and length 12, ten bytes are left after the length field; a delivery of four
      // copies four and leaves six for later.
      const size_t n = std::min(available - pos, static_cast<size_t>(m_nLength) - m_nCollected);
      std::memcpy(&m_struct[m_nCollected], bytes + pos, n);
      m_nCollected += n;
      pos += n;
    }
    if (m_nCollected >= static_cast<size_t>(m_nLength)) {
      m_bStructDone = TRUE;
      // Sets the payload lengths that the collecting below relies on, so it must come before it.
      OnStructureComplete();
      if (!m_strInvalid.empty()) return FALSE;
    }
  }
  if (!m_bStructDone) return FALSE;
  auto collect = [&](std::string& into, size_t length) {
    const size_t n = std::min(available - pos, length - into.size());
    into.append(reinterpret_cast<const char*>(bytes + pos), n);
    pos += n;
    return into.size() == length;
  };
  try {
    // The payloads follow the structure in this fixed order; one of length 0 is complete at once.
    if (!collect(m_writeData, m_nWriteCount)) return FALSE;
    if (!collect(m_names[0], m_nNameLength[0])) return FALSE;
    if (!collect(m_names[1], m_nNameLength[1])) return FALSE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  m_bComplete = TRUE;
  return TRUE;
}

HRESULT CTargetFileSystemBase::TrySend() {
  if (!m_bComplete || !m_bResponseSet || m_bReplySent) return S_OK;
  // A response without its read data is no error: S_OK comes back and SetReadData tries again.
  if (NeedsReadData()) return S_OK;
  std::vector<std::string> parts;
  // The length field may have been changed by the reply, so it is read again and limited to the
  // structure.
  const size_t length = std::min(static_cast<size_t>(std::max<LONG>(Signed(0, m_nWidth), 0)), m_nStructSize);
  parts.emplace_back(reinterpret_cast<const char*>(m_struct.data()), length);
  // Asked before the signature goes out, so that a refused reply sends nothing.
  if (!AppendReplyParts(parts)) return E_INVALIDARG;
  ULONG written = 0;
  m_pIntf->WriteToTarget(kSignatureSize, m_pSignature, &written);
  BOOL whole = TRUE;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    written = 0;
    if (FAILED(m_pIntf->WriteToTarget(static_cast<ULONG>(part.size()), reinterpret_cast<const BYTE*>(part.data()),
                                      &written)) ||
        written != part.size())
      whole = FALSE;
  }
  // RemoveIfSent goes by this flag, so a reply not written whole keeps its request in the queue.
  // The result is S_OK either way.
  if (whole) m_bReplySent = TRUE;
  return S_OK;
}

// ---------------------------------------------------------------- FSS

template <class L>
size_t TargetFileSystem<L>::NameLengthOffset(int which) const {
  if (L::kWidth == 4) return which == 0 ? 12 : 20;
  // The 16-bit rename structure comes in two layouts, told apart by its length: with 12 bytes the
  // second length sits at 10 and ends the structure.
  if (StructLength() == 12) return which == 0 ? 6 : 10;
  return which == 0 ? 8 : 14;
}

template <class L>
void TargetFileSystem<L>::OnStructureComplete() {
  // Saved now because SetResponse writes the result over this field, while the later methods still
  // switch on the operation.
  m_nOperation = Field(L::kCode);
  if (m_nOperation == 7) {
    const LONG count = Field(L::kArg2);
    // Refused before the cast, which would turn a negative count into a huge size.
    if (count < 0) return Invalidate("negative write count");
    m_nWriteCount = static_cast<size_t>(count);
  } else if (m_nOperation == 13) {
    for (int i = 0; i < 2; ++i) {
      const LONG length = Signed(NameLengthOffset(i), L::kWidth);
      if (length < 0) return Invalidate("negative name length");
      m_nNameLength[i] = static_cast<size_t>(length);
    }
  }
}

template <class L>
void TargetFileSystem<L>::GetRequest(tagTargetFileRequest* request) {
  // Params that an operation does not use read as zero. Strings from an earlier call are
  // overwritten here, so they must have been freed before.
  std::memset(request->param, 0, sizeof(request->param));
  auto& p = request->param;
  auto value = [](LONG v) { return static_cast<DWORD>(v); };
  switch (m_nOperation) {
    case 1:
      request->dwCode = 1;
      p[0].bstrValue = StructText(L::kArg2);
      p[1].dwValue = value(Field(L::kArg1));
      break;
    case 2:
      request->dwCode = 2;
      p[0].dwValue = value(Field(L::kArg1));
      break;
    case 3:
      request->dwCode = 3;
      p[0].bstrValue = StructText(L::kArg1);
      break;
    case 4:
    case 5:
      // The host sees one code for both; they differ in where the data go, inside the structure
      // for 4 and behind it for 5.
      request->dwCode = 4;
      p[0].dwValue = value(Field(L::kArg1));
      p[1].dwValue = value(Field(L::kArg2));
      break;
    case 6:
      request->dwCode = 5;
      p[0].dwValue = value(Field(L::kArg1));
      p[1].dwValue = value(InlineCount());
      break;
    case 7:
      request->dwCode = 5;
      p[0].dwValue = value(Field(L::kArg1));
      p[1].dwValue = static_cast<DWORD>(m_nWriteCount);
      break;
    case 8:
      request->dwCode = 6;
      p[0].bstrValue = StructText(L::kArg1);
      break;
    case 9:
      request->dwCode = 7;
      p[0].dwValue = value(Field(L::kArg1));
      // Four bytes wide in both layouts, unlike the fields beside it.
      p[1].dwValue = Unsigned(L::kArg2, 4);
      p[2].dwValue = value(Field(L::kOrigin));
      break;
    case 10:
      request->dwCode = 8;
      p[0].dwValue = value(Field(L::kArg1));
      break;
    case 11:
      request->dwCode = 9;
      p[0].bstrValue = StructText(L::kArg1);
      break;
    case 12:
      request->dwCode = 10;
      p[0].dwValue = value(Field(L::kArg1));
      p[1].bstrValue = StructText(L::kArg2);
      break;
    case 13:
      PutRename(request);
      break;
    default:
      request->dwCode = 0;
      break;
  }
}

template <class L>
HRESULT TargetFileSystem<L>::SetResponse(const tagTargetFileResponse* response) {
  const LONG result = Low16(response->lResult);
  const LONG error = Low16(response->lError);
  DWORD times[3] = {};
  if (m_nOperation == 8)
    for (int i = 0; i < 3; ++i)
      if (!TargetFileTime(response->times[i], &times[i])) return E_UNEXPECTED;
  // Stays 0 where no error is written below, as for operation 10 with a positive result.
  PutField(L::kArg1, 0);
  switch (m_nOperation) {
    case 8:
      PutField(L::kCode, static_cast<DWORD>(result));
      PutField(L::kArg1, static_cast<DWORD>(error));
      if (L::kWidth == 2) {
        // The 16-bit layout has 2-byte fields at 6, 8 and 10, a 4-byte one at 12 and the times at
        // 16, 20 and 24, hence the length 28.
        Put(6, 2, LOWORD(response->nameOrStat1.dwValue));
        Put(8, 2, response->wStat2);
        Put(10, 2, response->wStat3);
        Put(12, 4, static_cast<DWORD>(static_cast<int16_t>(response->wStat8)));
        for (int i = 0; i < 3; ++i) Put(16 + 4 * i, 4, times[i]);
        SetStructLength(28);
      } else {
        const WORD stat[4] = {LOWORD(response->nameOrStat1.dwValue), response->wStat2, response->wStat3,
                              response->wStat8};
        // Here four 4-byte fields start at 12 and the times at 28, 32 and 36, hence 40. The casts
        // extend the sign: 0x8000 becomes 0xFFFF8000.
        for (int i = 0; i < 4; ++i) Put(12 + 4 * i, 4, static_cast<DWORD>(static_cast<int16_t>(stat[i])));
        for (int i = 0; i < 3; ++i) Put(28 + 4 * i, 4, times[i]);
        SetStructLength(40);
      }
      break;
    case 9:
      PutField(L::kArg1, static_cast<DWORD>(error));
      // The whole 32-bit result is sent here; cut to 16 bits like the others, 0x12345 would arrive
      // as 0x2345.
      Put(L::kArg2, 4, static_cast<DWORD>(response->lResult));
      SetStructLength(L::kWidth == 2 ? 12 : 20);
      break;
    case 10:
      PutField(L::kCode, static_cast<DWORD>(result));
      if (result > 0) {
        std::string name = response->nameOrStat1.bstrValue ? platform::BstrToUtf8(response->nameOrStat1.bstrValue) : "";
        name = name.c_str();
        // With its ending zero the name takes at most 255 bytes of the structure.
        if (name.size() > 254) name.resize(254);
        std::memcpy(&m_struct[L::kArg2], name.c_str(), name.size() + 1);
        SetStructLength(static_cast<LONG>(L::kArg2 + name.size()));
      } else {
        PutField(L::kArg1, static_cast<DWORD>(error));
      }
      break;
    default:
      if ((m_nOperation >= 1 && m_nOperation <= 7) || (m_nOperation >= 11 && m_nOperation <= 13)) {
        PutField(L::kCode, static_cast<DWORD>(result));
        PutField(L::kArg1, static_cast<DWORD>(error));
      }
      break;
  }
  m_bResponseSet = TRUE;
  return TrySend();
}

template <class L>
HRESULT TargetFileSystem<L>::GetWriteData(ULONG size, BYTE* buffer) {
  if (m_nOperation == 6) {
    const size_t need = static_cast<size_t>(InlineCount());
    if (size < need) return E_INVALIDARG;
    std::memcpy(buffer, &m_struct[L::kArg2], need);
    return S_OK;
  }
  // The second test makes sure the payload has arrived whole before it is copied.
  if (m_nOperation == 7 && size >= m_nWriteCount && m_writeData.size() == m_nWriteCount) {
    std::memcpy(buffer, m_writeData.data(), m_nWriteCount);
    return S_OK;
  }
  return E_INVALIDARG;
}

template <class L>
HRESULT TargetFileSystem<L>::SetReadData(ULONG count, const BYTE* data) {
  if (m_nOperation == 4) {
    if (count > static_cast<ULONG>(InlineCount())) return E_INVALIDARG;
    if (count) std::memcpy(&m_struct[L::kArg2], data, count);
  } else if (m_nOperation == 5) {
    const LONG asked = Field(L::kArg2);
    // More data than the target asked for is refused, as is any data after a negative request.
    if (asked < 0 || count > static_cast<ULONG>(asked)) return E_INVALIDARG;
    m_replyData.assign(reinterpret_cast<const char*>(data), count);
  } else {
    return E_INVALIDARG;
  }
  // Set before TrySend, which would otherwise keep waiting. Whichever of SetResponse and
  // SetReadData comes last sends the reply.
  m_bDataSupplied = TRUE;
  return TrySend();
}

template <class L>
BOOL TargetFileSystem<L>::NeedsReadData() const {
  // A failed read, with a negative result, goes out without data. A result of 0 still waits for
  // SetReadData, with count 0. The field holds the result once SetResponse has run, which TrySend
  // tests first.
  return (m_nOperation == 4 || m_nOperation == 5) && !m_bDataSupplied && Field(L::kCode) >= 0;
}

template <class L>
BOOL TargetFileSystem<L>::AppendReplyParts(std::vector<std::string>& parts) {
  // Operation 4 has its data inside the structure already.
  if (m_nOperation != 5) return TRUE;
  const LONG result = Field(L::kCode);
  if (result <= 0) return TRUE;
  if (static_cast<size_t>(result) > m_replyData.size()) {
    Invalidate("read result beyond the data supplied");
    return FALSE;
  }
  // The result decides how much is sent: with 10 bytes supplied and a result of 6, the first 6 go
  // out.
  parts.push_back(m_replyData.substr(0, static_cast<size_t>(result)));
  return TRUE;
}

// The member bodies are in this source file, so other sources can link only to the layouts named
// here; a new one needs its own line.
template class TargetFileSystem<tagFSSTargetStruct>;
template class TargetFileSystem<tagFSSTargetStruct32>;

// ---------------------------------------------------------------- VX

template <class L, class S>
void VXTargetFileSystem<L, S>::OnStructureComplete() {
  m_nOperation = static_cast<int>(Unsigned(L::kCode, L::kWidth));
  // Takes a payload length from the structure, for the write data when which is -1, else for that
  // name. A negative one makes the request invalid.
  auto length = [&](int which, size_t offset) {
    const LONG value = Field(offset);
    if (value < 0) {
      Invalidate("negative payload length");
      return false;
    }
    (which < 0 ? m_nWriteCount : m_nNameLength[which]) = static_cast<size_t>(value);
    return true;
  };
  switch (m_nOperation) {
    case 3:
    case 9:
    case 10:
    case 12:
      length(0, L::kArg1);
      break;
    case 13:
      // The reply sends exactly one status record, so a target that expects another size cannot be
      // served.
      if (length(0, L::kArg1) && Field(L::kArg2) != static_cast<LONG>(S::kSize)) Invalidate("status record size");
      break;
    case 5:
      length(-1, L::kArg2);
      break;
    case 8:
      // The second length is read only if the first was valid, which keeps the first reason for
      // the warning.
      if (length(0, L::kArg1)) length(1, L::kArg2);
      break;
    default:
      break;
  }
}

template <class L, class S>
void VXTargetFileSystem<L, S>::GetRequest(tagTargetFileRequest* request) {
  std::memset(request->param, 0, sizeof(request->param));
  auto& p = request->param;
  auto value = [](LONG v) { return static_cast<DWORD>(v); };
  switch (m_nOperation) {
    case 3:
      request->dwCode = 1;
      // Names arrive behind the structure in this protocol, so they come from the collected
      // payload and not from StructText.
      p[0].bstrValue = Text(m_names[0]);
      p[1].dwValue = Word(L::kArg2);
      break;
    case 4:
    case 5:
      request->dwCode = m_nOperation == 4 ? 4 : 5;
      p[0].dwValue = Word(L::kArg1);
      p[1].dwValue = value(Field(L::kArg2));
      break;
    case 6:
      request->dwCode = 7;
      p[0].dwValue = Word(L::kArg1);
      p[1].dwValue = Unsigned(L::kOffset, 4);
      p[2].dwValue = Word(L::kArg2);
      break;
    case 7:
      request->dwCode = 2;
      p[0].dwValue = Word(L::kArg1);
      break;
    case 8:
      PutRename(request);
      break;
    case 9:
      request->dwCode = 3;
      p[0].bstrValue = Text(m_names[0]);
      break;
    case 10:
      request->dwCode = 10;
      p[0].dwValue = value(Field(L::kArg2));
      p[1].bstrValue = Text(m_names[0]);
      break;
    case 11:
      request->dwCode = 8;
      p[0].dwValue = value(Field(L::kArg1));
      break;
    case 12:
      request->dwCode = 9;
      p[0].bstrValue = Text(m_names[0]);
      break;
    case 13:
      request->dwCode = 6;
      p[0].bstrValue = Text(m_names[0]);
      break;
    default:
      request->dwCode = 0;
      break;
  }
}

template <class L, class S>
HRESULT VXTargetFileSystem<L, S>::SetResponse(const tagTargetFileResponse* response) {
  const LONG result = Low16(response->lResult);
  const LONG error = Low16(response->lError);
  S stat;
  // Filled before the structure changes, so a time that cannot be converted leaves the request
  // open. A failed status call needs no record.
  if (m_nOperation == 13 && result >= 0 && !stat.Fill(*response)) return E_UNEXPECTED;
  PutField(L::kError, 0);
  switch (m_nOperation) {
    case 6:
      // Written with all 32 bits, unlike the results cut by Low16.
      Put(L::kArg1, 4, static_cast<DWORD>(response->lResult));
      PutField(L::kError, static_cast<DWORD>(error));
      break;
    case 11:
      PutField(L::kArg1, static_cast<DWORD>(result));
      PutField(L::kError, static_cast<DWORD>(error));
      if (result > 0) {
        std::string name = response->nameOrStat1.bstrValue ? platform::BstrToUtf8(response->nameOrStat1.bstrValue) : "";
        name = name.c_str();
        // The target is told result bytes, so exactly that many must follow: with result 5, "abc"
        // gets two zero bytes and "abcdefg" is cut to "abcde". The request's name buffer then
        // carries the reply.
        name.resize(static_cast<size_t>(result), '\0');
        m_names[0] = name;
      }
      break;
    case 13:
      PutField(L::kArg1, static_cast<DWORD>(result));
      PutField(L::kError, static_cast<DWORD>(error));
      if (result >= 0) m_stat = stat;
      break;
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
      PutField(L::kArg1, static_cast<DWORD>(result));
      PutField(L::kError, static_cast<DWORD>(error));
      break;
    default:
      break;
  }
  m_bResponseSet = TRUE;
  return TrySend();
}

template <class L, class S>
HRESULT VXTargetFileSystem<L, S>::GetWriteData(ULONG size, BYTE* buffer) {
  if (m_nOperation != 5 || size < m_nWriteCount || m_writeData.size() != m_nWriteCount) return E_INVALIDARG;
  std::memcpy(buffer, m_writeData.data(), m_nWriteCount);
  return S_OK;
}

template <class L, class S>
HRESULT VXTargetFileSystem<L, S>::SetReadData(ULONG count, const BYTE* data) {
  if (m_nOperation != 4) return E_INVALIDARG;
  // A refused count leaves -1 in the result field; an accepted one replaces it below.
  PutField(L::kArg1, static_cast<DWORD>(-1));
  const LONG asked = Field(L::kArg2);
  if (asked < 0 || count > static_cast<ULONG>(asked)) return E_INVALIDARG;
  m_replyData.assign(reinterpret_cast<const char*>(data), count);
  // Called after SetResponse, this count replaces the result given there, so the target is told
  // the number of bytes that follow.
  PutField(L::kArg1, count);
  m_bDataSupplied = TRUE;
  return TrySend();
}

template <class L, class S>
BOOL VXTargetFileSystem<L, S>::NeedsReadData() const {
  // A negative result needs no data, so a failed read is sent at once.
  return m_nOperation == 4 && !m_bDataSupplied && Field(L::kArg1) >= 0;
}

template <class L, class S>
BOOL VXTargetFileSystem<L, S>::AppendReplyParts(std::vector<std::string>& parts) {
  const LONG result = Field(L::kArg1);
  if (m_nOperation == 4 && m_bDataSupplied) {
    parts.push_back(m_replyData);
  } else if (m_nOperation == 11 && result > 0) {
    parts.push_back(m_names[0]);
  } else if (m_nOperation == 13 && result >= 0) {
    parts.emplace_back(reinterpret_cast<const char*>(m_stat.bytes), S::kSize);
  }
  return TRUE;
}

template class VXTargetFileSystem<tagVxtDbgTargetStruct, Vxtstat>;
template class VXTargetFileSystem<tagVxtDbgTargetStruct32, Vxtstat>;

// ---------------------------------------------------------------- CTargetFileSystemRequests

std::unique_ptr<CTargetFileSystemBase> CTargetFileSystemRequests::NewRequest(int protocol) const {
  // The protocol is the index of the signature found in Deliver, so 0 must stay the first entry
  // there. A word size other than 16 gets the 32-bit layout.
  if (protocol == 0) {
    if (m_nWordSize == 16) return std::make_unique<TargetFileSystem<tagFSSTargetStruct>>(m_pIntf);
    return std::make_unique<TargetFileSystem<tagFSSTargetStruct32>>(m_pIntf);
  }
  if (m_nWordSize == 16) return std::make_unique<VXTargetFileSystem<tagVxtDbgTargetStruct, Vxtstat>>(m_pIntf);
  return std::make_unique<VXTargetFileSystem<tagVxtDbgTargetStruct32, Vxtstat>>(m_pIntf);
}

void CTargetFileSystemRequests::Warn(const char* reason) {
  if (m_pDiag && m_pDiag->IsLogLevel(10)) m_pDiag->WarningPrintf("Target file request dropped: %s", reason);
}

void CTargetFileSystemRequests::Took(std::unique_ptr<CTargetFileSystemBase> request) {
  // A request ends in one of three places: invalid ones are reported and destroyed, complete ones
  // are queued, and the rest waits for more bytes.
  if (!request->GetInvalidReason().empty()) {
    Warn(request->GetInvalidReason().c_str());
    m_nMatch[0] = m_nMatch[1] = 0;
  } else if (request->IsComplete()) {
    m_queue.push_back(std::move(request));
  } else {
    m_pAssembling = std::move(request);
  }
}

void CTargetFileSystemRequests::Deliver(const BYTE* bytes, ULONG count, ULONG* consumed) {
  *consumed = 0;
  // The bytes held back from the last delivery come first.
  std::string heldBefore;
  // Empties m_held, so each way out below has to put back what is still undecided.
  heldBefore.swap(m_held);
  std::vector<BYTE> joined;
  const BYTE* data = bytes;
  size_t size = count;
  if (!heldBefore.empty()) {
    joined.assign(heldBefore.begin(), heldBefore.end());
    joined.insert(joined.end(), bytes, bytes + count);
    data = joined.data();
    size = joined.size();
  }
  // These bytes were reported as consumed last time, so they are left out of *consumed now.
  const size_t held = heldBefore.size();
  size_t pos = 0;
  // The held bytes are the part of a signature matched so far: scanning them again from the
  // start gives the same match.
  m_nMatch[0] = m_nMatch[1] = 0;

  // Stores data[from, to); at a short store the rest stays with the target (held bytes that
  // were not stored stay held). FALSE then.
  auto store = [&](size_t from, size_t to) {
    if (to <= from) return TRUE;
    const ULONG stored = m_pStore->StoreTargetBytes(data + from, static_cast<ULONG>(to - from));
    if (stored == to - from) return TRUE;
    const size_t cut = from + stored;
    // With 3 held and 10 new bytes, a store that takes 2 leaves one byte held and *consumed 0; one
    // that takes 8 gives *consumed 5.
    if (cut < held) m_held.assign(reinterpret_cast<const char*>(data + cut), held - cut);
    *consumed = cut > held ? static_cast<ULONG>(cut - held) : 0;
    m_nMatch[0] = m_nMatch[1] = 0;
    return FALSE;
  };

  if (m_pAssembling) {
    // Moved out first, so that m_pAssembling is set again only if Took finds the request still
    // unfinished.
    std::unique_ptr<CTargetFileSystemBase> request = std::move(m_pAssembling);
    request->Parse(size, data, pos);
    Took(std::move(request));
    if (m_pAssembling) {
      *consumed = count;
      return;
    }
    m_nMatch[0] = m_nMatch[1] = 0;
  }
  // The first byte neither stored nor given to a request.
  size_t scanStart = pos;
  if (Detecting()) {
    const BYTE* signatures[2] = {kFSSSignature, kVXSignature};
    while (pos < size) {
      const BYTE b = data[pos++];
      int found = -1;
      for (int s = 0; s < 2; ++s) {
        if (b == signatures[s][m_nMatch[s]])
          ++m_nMatch[s];
        else  // a mismatch may still start the signature anew
          m_nMatch[s] = b == signatures[s][0] ? 1 : 0;
        if (m_nMatch[s] == static_cast<int>(kSignatureSize)) found = s;
      }
      if (found < 0) continue;
      const size_t signatureStart = pos >= kSignatureSize ? pos - kSignatureSize : 0;
      // Bytes ahead of the signature are stored before the request is made, which keeps the stream
      // in order. At a short store the signature stays with the target and is found again at the
      // next delivery.
      if (!store(scanStart, std::max(scanStart, signatureStart))) return;
      m_nMatch[0] = m_nMatch[1] = 0;
      std::unique_ptr<CTargetFileSystemBase> request = NewRequest(found);
      // Starts right behind the signature, in the same buffer, and may take all, some or none of
      // the rest.
      request->Parse(size, data, pos);
      Took(std::move(request));
      scanStart = pos;
      if (m_pAssembling) break;
    }
  }
  // The start of a signature at the end is held back until the next delivery tells.
  size_t keep = 0;
  // If five signature bytes match at the end, these five are kept. With detection switched off
  // keep stays 0 and bytes held earlier go to the store.
  if (!m_pAssembling && Detecting()) keep = std::min<size_t>(std::max(m_nMatch[0], m_nMatch[1]), size - scanStart);
  if (!store(scanStart, size - keep)) return;
  m_held.assign(reinterpret_cast<const char*>(data + size - keep), keep);
  *consumed = count;
}

void CTargetFileSystemRequests::RemoveIfSent(size_t index) {
  // The requests behind it move down by one index.
  if (index < m_queue.size() && m_queue[index]->IsReplySent()) m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(index));
}

void CTargetFileSystemRequests::Drop(size_t index, const char* reason) {
  if (index >= m_queue.size()) return;
  // Printed before the erase, so a reason text owned by the request is still valid.
  Warn(reason);
  m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(index));
}

void CTargetFileSystemRequests::Reset() {
  // Gives up the unfinished and the queued requests without a reply. Held bytes stay, since they
  // were reported as consumed and may be ordinary output.
  m_pAssembling.reset();
  m_queue.clear();
}
