// The memory document of a memory view: the target memory last read for the view, the edits not
// yet written, and the two communication objects of the debug server that read and write it.
//
// A view asks for the span it shows (`UpdateViewPortChanged`); the read object goes to the debug
// server's immediate queue and, the first time, into the refresh queue that the document's
// base helper holds, so it is read again periodically. A communication object posts the
// completion message (1025) to the document's message window; lParam carries the object's
// IUnknown with one reference, which the window's owner releases after `UpdateRangeLoaded`:
//
//   case 1025: doc.UpdateRangeLoaded(lParam); reinterpret_cast<IUnknown*>(lParam)->Release();
//
// The event sink hears `OnRefresh` for every span that changed or was asked for. Everything runs
// on the user-interface thread. Calls that need a communication object or the queue interface
// while it is missing throw platform::ComException with E_POINTER (a request undoes the state it
// set before).
#pragma once

#include "framework/controls/Ranges.h"
#include "framework/targdata/AnimateQueue.h"
#include "framework/targdata/MemAccess.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/ComPtr.h"

class CMemDoc;

class CMemDocEvt {
 public:
  virtual void OnConnect(CMemDoc*) {}
  virtual void OnDisconnect() {}
  virtual void OnRefresh(ULONG /*first*/, ULONG /*last*/) {}

 protected:
  ~CMemDocEvt() = default;
};

class CMemDoc : public CAnimateObjectHelper {
 public:
  static constexpr UINT kCompletionMessage = 1025;  // WM_USER + 1

  explicit CMemDoc(IUnknown* debugServer);
  CMemDoc(const CMemDoc&) = delete;
  CMemDoc& operator=(const CMemDoc&) = delete;
  ~CMemDoc() override;

  virtual void Init();
  // Drops every edit not written, switches the sink off and tells the event sink.
  virtual void Done();

  void SetMsgWnd(HWND window) { m_hMsgWnd = window; }
  ULONG GetMinAdr() const { return m_ulMinAdr; }
  ULONG GetMaxAdr() const { return m_ulMinAdr + m_ulSize - 1; }

  void InsEvtSink(CMemDocEvt* sink);
  void DelEvtSink(CMemDocEvt* sink);

  // On: makes the communication objects and asks for the deferred (else the loaded) span.
  // Off: takes the read object out of the queues and drops both objects.
  void SetbSink(int on);
  int GetbSink() const { return m_bSink; }
  // Asks for the span; a request while a read is in flight (or that cannot be queued) waits as
  // the deferred viewport, the latest one winning.
  void UpdateViewPortChanged(tagRANGE* range);
  void Refresh();
  // A communication object has run (object: its IUnknown); others are ignored.
  void UpdateRangeLoaded(ULONG_PTR object);

  tagREADRES ReadRange(tagRANGE* range);
  tagREADRES Read(ULONG address, ULONG length, BYTE* buffer);
  tagREADRES Read8(ULONG address, BYTE& value);
  tagREADRES Read16(ULONG address, WORD& value);
  tagREADRES Read32(ULONG address, DWORD& value);
  // Keeps the edit as pending (1); 0 while the sink is off.
  int WriteRange(tagRANGE* range);
  int Write(ULONG address, ULONG length, const BYTE* buffer);
  int Write8(ULONG address, BYTE value);
  int Write16(ULONG address, WORD value);
  int Write32(ULONG address, DWORD value);
  // Commits the pending edits to the write queue and starts writing.
  void StartWrite();
  // With auto-write, moving the current address commits the pending edits.
  void SetCurAdr(ULONG address);
  // 1 when a byte of [address, address + n) differs from its value before the last change; the
  // span must lie in the loaded range.
  int IsChanged(ULONG address, ULONG n);

  const tagRANGE& GetLoadedRange() const { return m_loaded; }
  int IsReadInFlight() const { return m_bReadInFlight; }
  int IsWriteInFlight() const { return m_bWriteInFlight; }
  int HasPendingEdits() const { return !m_pending.IsEmpty(); }
  tagRANGE GetDeferredViewPort() const { return m_deferred; }

  // The document's address space, set by its owner.
  ULONG m_ulMinAdr = 0;
  ULONG m_ulSize = 0;
  int m_bAutoWrite = 1;
  // The write object runs with execution mode 2 when set, else 1.
  int m_bWriteExec = 1;

 private:
  // A communication object of kind 2 in `object` (the previous one released); 0 on failure.
  int CreateArrayObj(platform::ComPtr<IZebCommArrayObj>& object);
  void LoadRead(IZebCommArrayObj* object);
  void LoadWritten();
  void NextWrite();
  // Whether the loaded bytes in [first, last] have an access error.
  bool AccessError(ULONG first, ULONG last) const;
  static bool SameObject(IUnknown* object, IUnknown* other);

  CMemDocEvt* m_pSink = nullptr;
  CRanges m_writeQueue;
  CRanges m_pending;
  tagRANGE m_loaded{0, 0, nullptr};
  tagRANGE m_previous{0, 0, nullptr};
  ULONG m_ulReqStart = 0;
  ULONG m_ulReqLength = 0;
  ULONG m_ulErrStart = 0;
  ULONG m_ulErrLength = 0;
  BYTE* m_pErrBits = nullptr;
  tagRANGE m_deferred{0, 0, nullptr};
  tagRANGE m_writing{0, 0, nullptr};
  ULONG m_ulCurAdr = 0;
  int m_bReadInFlight = 0;
  int m_bChanged = 0;
  int m_bReadRegistered = 0;
  int m_nRefreshes = 0;
  int m_bWriteInFlight = 0;
  platform::ComPtr<IZEBExecutionQueue> m_pQueue;
  platform::ComPtr<IZebCommArrayObj> m_pReadObj;
  platform::ComPtr<IZebCommArrayObj> m_pWriteObj;
  UINT m_uMsg = kCompletionMessage;
  HWND m_hMsgWnd = nullptr;
  int m_bSink = 0;
};
