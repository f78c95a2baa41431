/*
 * Keeps a local copy of a span of target memory and turns view requests and edits into queued,
 * asynchronous reads and writes. Switching the sink on makes the communication objects and issues
 * the first read; each completion comes back through UpdateRangeLoaded, which either takes over
 * the read bytes or finishes a write and starts the next. Edits move from the pending list to the
 * write queue and from there, one range at a time, to the write object. The loaded and the
 * previous bytes cover the same span, so comparing them at one offset tells which bytes changed.
 */
#include "framework/controls/MemDoc.h"

#include <algorithm>
#include <cstring>

#include "framework/commands/OleCmdTarHelper.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win/Window.h"

namespace {

// Kind of the debug server's communication object for memory blocks.
constexpr DWORD kMemDocArrayObjKind = 2;
// Spans of this many bytes or more are never reported as access errors.
constexpr ULONG kMemDocAccessCheckLimit = 26;

// The exclusive end of a range, without 32-bit overflow.
uint64_t MemDocEnd(ULONG start, ULONG size) { return uint64_t(start) + size; }

// The range must own an array made with new[]. Resetting it to empty makes a second call harmless.
void MemDocFree(tagRANGE& range) {
  delete[] range.data;
  range = {0, 0, nullptr};
}

[[noreturn]] void MemDocNoObject() { throw platform::ComException(E_POINTER, "no communication object"); }

}  // namespace

CMemDoc::CMemDoc(IUnknown* debugServer) : CAnimateObjectHelper(debugServer) {
  if (!debugServer) return;
  // A server without the queue interface is accepted and leaves m_pQueue null; CreateArrayObj then
  // makes nothing. Other failures throw.
  const HRESULT hr = debugServer->QueryInterface(IID_IZEBExecutionQueue, reinterpret_cast<void**>(&m_pQueue));
  if (FAILED(hr) && hr != E_NOINTERFACE) throw platform::ComException(hr, "debug server queue");
}

// m_deferred is not freed because it carries only a span, with a null data pointer.
CMemDoc::~CMemDoc() {
  MemDocFree(m_loaded);
  MemDocFree(m_previous);
  MemDocFree(m_writing);
  delete[] m_pErrBits;
  m_pending.RemoveAll();
  m_writeQueue.RemoveAll();
  m_pWriteObj = nullptr;
  m_pReadObj = nullptr;
  m_pQueue = nullptr;
}

void CMemDoc::Init() {
  m_ulMinAdr = 0;
  m_ulSize = 0;
}

void CMemDoc::Done() {
  // The write object goes with the sink, so the range in flight never completes.
  MemDocFree(m_writing);
  m_bWriteInFlight = 0;
  m_pending.RemoveAll();
  m_writeQueue.RemoveAll();
  SetbSink(0);
  if (m_pSink) m_pSink->OnDisconnect();
}

// The document holds one sink at a time and does not own it.
void CMemDoc::InsEvtSink(CMemDocEvt* sink) {
  m_pSink = sink;
  if (m_pSink) m_pSink->OnConnect(this);
}

// The argument is ignored: whichever sink is set gets disconnected.
void CMemDoc::DelEvtSink(CMemDocEvt*) {
  if (m_pSink) m_pSink->OnDisconnect();
  m_pSink = nullptr;
}

int CMemDoc::CreateArrayObj(platform::ComPtr<IZebCommArrayObj>& object) {
  object = nullptr;
  if (!m_pQueue) return 0;
  COleCmdTarHelper server(m_pQueue.Get(), &CMDGROUP_ZebDebugServer);
  IUnknown* made = nullptr;
  if (server.CreateCommObj(tagTARGET_COMM_OBJECTS(kMemDocArrayObjKind), &made, nullptr) != S_OK || !made) return 0;
  // On success `object` holds its own reference, so the one from the creation is released right
  // after. A failed query shows as a null `object`.
  made->QueryInterface(IID_IZebCommArrayObj, reinterpret_cast<void**>(&object));
  made->Release();
  if (!object) return 0;
  // The window is handed over only here, so SetMsgWnd has to come before SetbSink(1); a later call
  // does not reach objects already made.
  if (m_hMsgWnd && IsWindow(m_hMsgWnd)) object->SetNotifyWindow(m_hMsgWnd);
  object->SetNotifyMessage(m_uMsg);
  return 1;
}

void CMemDoc::SetbSink(int on) {
  if (!on && m_pQueue) {
    if (m_pReadObj) {
      m_pQueue->RemoveFromQueue(m_pReadObj.Get(), 1);
      m_pReadObj = nullptr;
      m_bReadRegistered = 0;
      ClearAll();
    }
    m_pWriteObj = nullptr;
    // The completion of a dropped read object no longer matches anything, so a flag left set would
    // keep deferring later requests.
    m_bReadInFlight = 0;
  }
  if (on && !m_bSink) {
    CreateArrayObj(m_pReadObj);
    CreateArrayObj(m_pWriteObj);
  }
  // Must be set before the request below, which UpdateViewPortChanged would otherwise only store
  // as deferred.
  m_bSink = on;
  if (on && !m_bReadRegistered) {
    // A deferred size of 0 means that no request is waiting; then the loaded span is read again.
    tagRANGE request = m_deferred.size ? m_deferred : tagRANGE{m_loaded.start, m_loaded.size, nullptr};
    const tagRANGE deferred = m_deferred;
    // Cleared first because the call may store a new deferred span itself. If it throws, the old
    // one is put back so the request is not lost.
    m_deferred = {0, 0, nullptr};
    try {
      UpdateViewPortChanged(&request);
    } catch (...) {
      m_deferred = deferred;
      throw;
    }
  }
}

void CMemDoc::UpdateViewPortChanged(tagRANGE* range) {
  if (!range) return;
  if (!m_bReadInFlight && m_bSink) {
    // Counts asked-for reads, so that LoadRead reports them even if no byte changed. Periodic
    // reads do not raise it.
    ++m_nRefreshes;
    m_bReadInFlight = 1;
    // The completion passes only the object, so LoadRead takes the span of the arriving bytes from
    // here.
    m_ulReqStart = range->start;
    m_ulReqLength = range->size;
    if (!m_pReadObj || !m_pQueue) {
      --m_nRefreshes;
      m_bReadInFlight = 0;
      MemDocNoObject();
    }
    m_pReadObj->SetAddress(range->start);
    m_pReadObj->SetSize(range->size);
    if (m_bReadRegistered) {
      m_pQueue->AddToStdQueue(m_pReadObj.Get(), tagVQUEUE_STD_QUEUES(0), tagQUEUE_OBJ_EXEC_MODE(0));
      return;
    }
    AddCommObjToQueue(m_pReadObj.Get(), tagQUEUE_OBJ_EXEC_MODE(0));
    if (SUCCEEDED(m_pQueue->AddToStdQueue(m_pReadObj.Get(), tagVQUEUE_STD_QUEUES(1), tagQUEUE_OBJ_EXEC_MODE(0)))) {
      // Set only on success, so a failed first attempt goes through both queue calls again next
      // time and its span is kept as deferred below.
      m_bReadRegistered = 1;
      return;
    }
    m_bReadInFlight = 0;
  }
  m_deferred = {range->start, range->size, nullptr};
}

// While a read is in flight this does nothing; passing the loaded span on would overwrite a newer
// deferred viewport.
void CMemDoc::Refresh() {
  if (m_bReadInFlight) return;
  tagRANGE loaded{m_loaded.start, m_loaded.size, nullptr};
  UpdateViewPortChanged(&loaded);
}

// Interface pointers to one COM object can differ in value, so a plain pointer comparison would
// not prove identity. A null `other` matches nothing, which is how completions of dropped objects
// get ignored.
bool CMemDoc::SameObject(IUnknown* object, IUnknown* other) {
  return other && platform::ComPtr<IUnknown>(other).IsEqualObject(object);
}

void CMemDoc::UpdateRangeLoaded(ULONG_PTR object) {
  IUnknown* unknown = reinterpret_cast<IUnknown*>(object);
  if (!unknown) return;
  if (SameObject(unknown, m_pWriteObj.Get()))
    LoadWritten();
  else if (SameObject(unknown, m_pReadObj.Get()))
    LoadRead(m_pReadObj.Get());
}

// Only m_loaded receives the written bytes. m_previous keeps the old ones, so the edit shows as
// changed until a later read brings the two together.
void CMemDoc::LoadWritten() {
  CopyRange(&m_loaded, &m_writing);
  if (m_pSink && m_writing.size) m_pSink->OnRefresh(m_writing.start, m_writing.start + m_writing.size - 1);
  MemDocFree(m_writing);
  // Has to be cleared before NextWrite, which returns at once while a write is in flight.
  m_bWriteInFlight = 0;
  NextWrite();
}

void CMemDoc::LoadRead(IZebCommArrayObj* object) {
  // The error map of this read replaces the old one, which stays aside for the comparison.
  BYTE* oldBits = m_pErrBits;
  const ULONG oldLength = m_ulErrLength;
  m_pErrBits = nullptr;
  m_ulErrStart = m_ulReqStart;
  m_ulErrLength = 0;
  platform::ComPtr<IZebCommErrorBits> bits;
  LONG hasBits = 0;
  if (SUCCEEDED(object->GetErrorBits(&bits)) && bits && SUCCEEDED(bits->GetBitInfo(1, &hasBits)) && hasBits) {
    // One bit per byte, rounded up: a span of 20 bytes needs 3 map bytes. The 64-bit sum keeps the
    // rounding from wrapping.
    const ULONG bytes = ULONG((uint64_t(m_ulReqLength) + 7) / 8);
    m_pErrBits = new BYTE[bytes]();
    ULONG copied = 0;
    bits->GetBits(bytes * 8, m_pErrBits, 0, &copied);
    m_ulErrLength = std::min(bytes, ULONG((uint64_t(copied) + 7) / 8));
  }

  const ULONG length = m_ulReqLength;
  BYTE* data = new BYTE[length];
  ULONG got = 0;
  if (FAILED(object->ReadData(0, length, data, &got)) || got < length) {
    // A short read keeps what was loaded.
    delete[] data;
  } else {
    const bool sameSpan = m_ulReqStart == m_loaded.start && length == m_loaded.size;
    // A shorter old map cannot be equal (and is not read beyond its end).
    const bool sameErrors = (oldLength == 0 && m_ulErrLength == 0) ||
                            (oldLength != 0 && m_ulErrLength != 0 && oldLength >= m_ulErrLength && oldBits &&
                             m_pErrBits && std::memcmp(oldBits, m_pErrBits, m_ulErrLength) == 0);
    // The last comparison matters when the data equals m_loaded but m_previous still differs: the
    // replacement below must then run once more to clear the change marks.
    if (sameSpan && sameErrors &&
        (length == 0 ||
         (std::memcmp(data, m_loaded.data, length) == 0 && std::memcmp(m_previous.data, m_loaded.data, length) == 0))) {
      delete[] data;
    } else {
      // Starts as the new bytes and is then overlaid with the old loaded ones, so bytes that just
      // came into view do not count as changed. Moving from 0x100-0x1FF to 0x180-0x27F, only
      // 0x180-0x1FF can differ. The overlay must come before m_loaded is freed.
      tagRANGE previous{m_ulReqStart, length, new BYTE[length]};
      std::memcpy(previous.data, data, length);
      CopyRange(&previous, &m_loaded);
      MemDocFree(m_previous);
      m_previous = previous;
      MemDocFree(m_loaded);
      m_loaded = {m_ulReqStart, length, data};
      m_bChanged = 1;
    }
  }

  delete[] oldBits;
  if (m_bReadInFlight) {
    // Cleared before the deferred request is issued, or that request would just be deferred again.
    m_bReadInFlight = 0;
    if (m_deferred.size) {
      tagRANGE deferred = m_deferred;
      m_deferred = {0, 0, nullptr};
      UpdateViewPortChanged(&deferred);
    }
  }
  // An asked-for read is reported even with equal bytes, a periodic one only after a change.
  if ((m_bChanged && !m_bReadInFlight) || m_nRefreshes) {
    if (m_nRefreshes) --m_nRefreshes;
    if (m_pSink) m_pSink->OnRefresh(m_loaded.start, m_loaded.start + m_loaded.size - 1);
    m_bChanged = 0;
  }
}

// An empty map means no errors were reported. Otherwise addresses below the map are skipped, and a
// span starting beyond its end counts as an error.
bool CMemDoc::AccessError(ULONG first, ULONG last) const {
  if (m_ulErrLength == 0) return false;
  if (!m_pErrBits) return true;
  const uint64_t mapLast = uint64_t(m_ulErrStart) + uint64_t(m_ulErrLength) * 8 - 1;
  const uint64_t from = std::max<uint64_t>(first, m_ulErrStart);
  const uint64_t to = std::min<uint64_t>(last, mapLast);
  if (from > mapLast) return true;
  for (uint64_t a = from; a <= to; ++a) {
    // The lowest bit of a map byte stands for the lowest address: with the map at 0x1000, address
    // 0x100B is bit 11, so bit 3 of byte 1.
    const uint64_t bit = a - m_ulErrStart;
    if ((m_pErrBits[bit / 8] >> (bit % 8)) & 1) return true;
  }
  return false;
}

tagREADRES CMemDoc::ReadRange(tagRANGE* range) {
  if (!range || !m_bSink || m_bReadInFlight) return READRES_FAILED;
  // The ends are compared in 64 bits: start 0xFFFFFFF0 with size 0x20 would otherwise end at 0x10
  // and seem to fit.
  if (range->start < m_loaded.start || MemDocEnd(range->start, range->size) > MemDocEnd(m_loaded.start, m_loaded.size))
    return READRES_FAILED;
  const ULONG offset = range->start - m_loaded.start;
  // The loaded bytes go in first, before the edit lists are asked. An access error found below
  // therefore returns READRES_FAILED with the buffer already filled.
  if (range->size) std::memcpy(range->data, m_loaded.data + offset, range->size);
  // Pending edits are newer than queued ones, so they are asked first.
  if (m_pending.Read(range->start, range->size, range->data)) return READRES_UNWRITTEN;
  if (m_writeQueue.Read(range->start, range->size, range->data)) return READRES_UNWRITTEN;
  if (range->size && range->size < kMemDocAccessCheckLimit && AccessError(range->start, range->start + range->size - 1))
    return READRES_FAILED;
  if (range->size && std::memcmp(m_loaded.data + offset, m_previous.data + offset, range->size) != 0)
    return READRES_CHANGED;
  return READRES_READ;
}

tagREADRES CMemDoc::Read(ULONG address, ULONG length, BYTE* buffer) {
  tagRANGE range{address, length, buffer};
  return ReadRange(&range);
}

tagREADRES CMemDoc::Read8(ULONG address, BYTE& value) { return Read(address, 1, &value); }

// Bytes are combined lowest address first: 34 12 gives 0x1234. A span outside the loaded range
// yields 0.
tagREADRES CMemDoc::Read16(ULONG address, WORD& value) {
  BYTE bytes[2] = {};
  const tagREADRES result = Read(address, 2, bytes);
  value = WORD(bytes[0] | bytes[1] << 8);
  return result;
}

tagREADRES CMemDoc::Read32(ULONG address, DWORD& value) {
  BYTE bytes[4] = {};
  const tagREADRES result = Read(address, 4, bytes);
  value = DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
  return result;
}

// Nothing is sent to the target here; the edit waits until StartWrite.
int CMemDoc::WriteRange(tagRANGE* range) {
  if (!m_bSink || !range) return 0;
  m_pending.Insert(range);
  return 1;
}

int CMemDoc::Write(ULONG address, ULONG length, const BYTE* buffer) {
  // The lists copy the bytes.
  tagRANGE range{address, length, const_cast<BYTE*>(buffer)};
  return WriteRange(&range);
}

int CMemDoc::Write8(ULONG address, BYTE value) { return Write(address, 1, &value); }

int CMemDoc::Write16(ULONG address, WORD value) {
  const BYTE bytes[2] = {BYTE(value), BYTE(value >> 8)};
  return Write(address, 2, bytes);
}

// Mirrors Read32: 0x12345678 is stored as 78 56 34 12.
int CMemDoc::Write32(ULONG address, DWORD value) {
  const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
  return Write(address, 4, bytes);
}

void CMemDoc::StartWrite() {
  if (!m_bSink || m_pending.IsEmpty()) return;
  for (const tagRANGE& pending : m_pending.GetRanges()) {
    tagRANGE range = pending;
    m_writeQueue.Insert(&range);
  }
  // The queue has its own copies by now, so the pending bytes can go.
  m_pending.RemoveAll();
  NextWrite();
}

// One write object serves all writes, so a new range starts only after LoadWritten has finished
// the last one.
void CMemDoc::NextWrite() {
  if (m_bWriteInFlight || m_writeQueue.IsEmpty()) return;
  // Checked before RemoveHead, so that the range stays queued when this throws.
  if (!m_pWriteObj || !m_pQueue) MemDocNoObject();
  // m_writing keeps the bytes until completion, when LoadWritten copies them into m_loaded and
  // frees them.
  m_writing = m_writeQueue.RemoveHead();
  m_pWriteObj->SetAddress(m_writing.start);
  m_pWriteObj->SetSize(m_writing.size);
  ULONG taken = 0;
  m_pWriteObj->WriteData(0, m_writing.size, m_writing.data, &taken);
  m_pQueue->AddToStdQueue(m_pWriteObj.Get(), tagVQUEUE_STD_QUEUES(0), tagQUEUE_OBJ_EXEC_MODE(m_bWriteExec ? 2 : 1));
  m_bWriteInFlight = 1;
}

// Setting the same address again commits nothing. If StartWrite throws, the old address is kept.
void CMemDoc::SetCurAdr(ULONG address) {
  if (address != m_ulCurAdr && !m_pending.IsEmpty() && m_bAutoWrite) StartWrite();
  m_ulCurAdr = address;
}

// Compares loaded bytes only: edits not yet written do not count, and unlike ReadRange it also
// answers while a read is in flight. An empty or outside span gives 0.
int CMemDoc::IsChanged(ULONG address, ULONG n) {
  if (address < m_loaded.start || MemDocEnd(address, n) > MemDocEnd(m_loaded.start, m_loaded.size)) return 0;
  const ULONG offset = address - m_loaded.start;
  return n && std::memcmp(m_loaded.data + offset, m_previous.data + offset, n) != 0 ? 1 : 0;
}
