// The breakpoint table of a core: it owns the breakpoints a debugger client created, in creation
// order, and is the only place where they are written to or taken off the target.
//
// CZEBBrpTableBase is what the generic target interface holds; CZEBBrpTable<T> keeps the list
// of breakpoints of class T and runs the table's algorithms; CZEBFamilyBrpTable adds the
// diagnostic helper, the context and the family's three breakpoint interfaces, through which
// the breakpoints set their addresses. One concrete table per architecture derives from it.
//
// Each table has one recursive lock. Every operation except GetCount's neighbours named below
// holds it for its whole run, including the calls into breakpoints and, through them, into the
// family interfaces; client members of the breakpoints take the same lock.
#pragma once

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "components/targintf/brp/BrpWords.h"
#include "components/targintf/brp/ZEBBrpObject.h"
#include "framework/base/system/CriticalSection.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "platform/com/ComPtr.h"

class CZEBBrpTableBase {
 public:
  CZEBBrpTableBase() = default;
  CZEBBrpTableBase(const CZEBBrpTableBase&) = delete;
  CZEBBrpTableBase& operator=(const CZEBBrpTableBase&) = delete;
  virtual ~CZEBBrpTableBase() = default;

  // Without the lock: lets go of what the table holds (see the classes below).
  virtual void Detach() = 0;
  virtual LONG GetCount() = 0;
  // A new breakpoint, owned by the table, with one reference for the caller.
  virtual HRESULT Add(IZEBBrpObject** breakpoint) = 0;
  // Enumeration and finds: TRUE with a reference, or FALSE and null.
  virtual BOOL GetFirst(IZEBBrpObject** breakpoint) = 0;
  virtual BOOL GetNext(IZEBBrpObject** breakpoint) = 0;
  virtual BOOL FindByAddress(DWORD address, IZEBBrpObject** breakpoint) = 0;
  virtual BOOL FindByDescription(const char* description, IZEBBrpObject** breakpoint) = 0;
  virtual BOOL GetHitBreakpoint(IZEBBrpObject** breakpoint) = 0;
  virtual BOOL GetFailedBreakpoint(IZEBBrpObject** breakpoint) = 0;
  // The client's delete: a set breakpoint is only marked and leaves once it is off the target.
  virtual void Remove(IZEBBrpObject* breakpoint) = 0;
  virtual void DetachLocked() = 0;
  // Under the lock: drops the hit and failed breakpoints and releases every breakpoint after
  // cutting its link to the table (the target is not touched). The family's interfaces stay.
  virtual void ReleaseAll() = 0;
  virtual BOOL IsReady() = 0;
  virtual void ResetHitCounts() = 0;
  // The target lost its breakpoints: every state becomes 0 without touching the target.
  virtual void ResetStates() = 0;
  // Sets every enabled breakpoint; user breakpoints only with a non-zero word.
  virtual BOOL SetAll(DWORD userBreakpoints) = 0;
  virtual BOOL RemoveAll() = 0;
  // Brings the target in line with the table after the client changed it.
  virtual BOOL Update(DWORD userBreakpoints) = 0;
  // 0 the core did not stop at a set breakpoint, 1 at a user breakpoint, 2 at another one.
  virtual int CheckHit() = 0;
  virtual void SetMode(DWORD userBreakpoints) = 0;
  virtual void Dump(CZEBDiagHelper* log) = 0;

  Win32Ext::CCriticalSection& GetLock() { return m_Lock; }

 protected:
  Win32Ext::CCriticalSection m_Lock;
};

template <class T>
class CZEBBrpTable : public CZEBBrpTableBase {
 public:
  explicit CZEBBrpTable(LONG growBy) : m_nGrowBy(growBy) {}
  ~CZEBBrpTable() override { CZEBBrpTable::Detach(); }

  // Every breakpoint loses its owner and the table's reference; the list is freed.
  void Detach() override {
    m_pHit = nullptr;
    m_pFailed = nullptr;
    std::vector<T*> list;
    list.swap(m_List);
    m_nCursor = 0;
    for (T* brp : list) Unlink(brp);
  }

  LONG GetCount() override {
    Lock lock(m_Lock);
    return static_cast<LONG>(m_List.size());
  }

  HRESULT Add(IZEBBrpObject** breakpoint) override {
    Lock lock(m_Lock);
    if (m_List.capacity() == m_List.size()) {
      try {
        m_List.reserve(m_List.size() + static_cast<size_t>(m_nGrowBy));
      } catch (const std::exception&) {
        return E_OUTOFMEMORY;
      }
    }
    if (!breakpoint) return E_POINTER;
    *breakpoint = nullptr;
    T* brp = nullptr;
    const HRESULT hr = T::Create(&brp);
    if (FAILED(hr)) return hr;
    brp->SetOwner(this);
    brp->Reset();
    m_List.push_back(brp);  // room was reserved above
    m_nCursor = 0;
    AttachBreakpoint(brp);
    Give(brp, breakpoint);
    return S_OK;
  }

  BOOL GetFirst(IZEBBrpObject** breakpoint) override {
    Lock lock(m_Lock);
    m_nCursor = 0;
    return Give(m_List.empty() ? nullptr : m_List[0], breakpoint);
  }

  BOOL GetNext(IZEBBrpObject** breakpoint) override {
    Lock lock(m_Lock);
    if (m_nCursor < m_List.size()) ++m_nCursor;
    return Give(m_nCursor < m_List.size() ? m_List[m_nCursor] : nullptr, breakpoint);
  }

  BOOL FindByAddress(DWORD address, IZEBBrpObject** breakpoint) override {
    Lock lock(m_Lock);
    for (T* brp : m_List)
      if (brp->HasCodeAddress(address)) return Give(brp, breakpoint);
    return Give(nullptr, breakpoint);
  }

  BOOL FindByDescription(const char* description, IZEBBrpObject** breakpoint) override {
    Lock lock(m_Lock);
    if (description)
      for (T* brp : m_List)
        if (std::strcmp(brp->GetDescriptionText().c_str(), description) == 0) return Give(brp, breakpoint);
    return Give(nullptr, breakpoint);
  }

  BOOL GetHitBreakpoint(IZEBBrpObject** breakpoint) override {
    Lock lock(m_Lock);
    return Give(m_List.empty() ? nullptr : m_pHit.Get(), breakpoint);
  }

  BOOL GetFailedBreakpoint(IZEBBrpObject** breakpoint) override {
    Lock lock(m_Lock);
    return Give(m_List.empty() ? nullptr : m_pFailed.Get(), breakpoint);
  }

  void Remove(IZEBBrpObject* breakpoint) override {
    Lock lock(m_Lock);
    if (!breakpoint) return;
    if (Is(m_pHit.Get(), breakpoint)) m_pHit = nullptr;
    if (Is(m_pFailed.Get(), breakpoint)) m_pFailed = nullptr;
    for (size_t i = 0; i < m_List.size(); ++i) {
      T* brp = m_List[i];
      if (!Is(brp, breakpoint)) continue;
      if (IsBrpStateSet(brp->GetStateWord())) {
        brp->MarkForRemove();
      } else {
        m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(i));
        Unlink(brp);
      }
      break;
    }
    m_nCursor = 0;
  }

  void DetachLocked() override {
    Lock lock(m_Lock);
    Detach();
  }

  void ReleaseAll() override {
    Lock lock(m_Lock);
    CZEBBrpTable::Detach();
  }

  void ResetHitCounts() override {
    Lock lock(m_Lock);
    for (T* brp : m_List) brp->ResetHitCount();
  }

  void ResetStates() override {
    Lock lock(m_Lock);
    OnResetStates();
    for (T* brp : m_List) brp->SetStateWord(0);
    Purge();
  }

  // Three passes: the ordinary breakpoints, the user breakpoints (only with a non-zero word and
  // when the first pass had no failure), then always the exception breakpoints. A breakpoint
  // that is set already stays as it is: setting it again would save the breakpoint instruction
  // in place of the program's.
  BOOL SetAll(DWORD userBreakpoints) override {
    Lock lock(m_Lock);
    m_pFailed = nullptr;
    m_dwUserBrps.store(userBreakpoints);
    BOOL result = TRUE;
    if (m_List.empty()) return result;
    const BOOL first = SetPass(result, [](DWORD type) {
      return (type & (BRP_TYPE_DISABLED | BRP_TYPE_USER | BRP_TYPE_EXCEPTION)) == 0;
    });
    if (userBreakpoints != 0 && first)
      SetPass(result, [](DWORD type) { return IsUserBrp(type) && !IsDisabledBrp(type); });
    SetPass(result, [](DWORD type) { return IsExceptionBrp(type) && !IsDisabledBrp(type); });
    return result;
  }

  BOOL RemoveAll() override {
    Lock lock(m_Lock);
    BOOL result = TRUE;
    for (size_t i = 0; i < m_List.size(); ++i) {
      T* brp = m_List[i];
      if (!IsBrpStateSet(brp->GetStateWord())) continue;
      if (brp->RemoveFromTarget())
        brp->SetStateWord(0);
      else
        result = FALSE;
    }
    Purge();
    return result;
  }

  // Only while the word equals the one SetAll stored. A breakpoint whose type changed after it
  // was set is taken off with what it set and set again with its new type.
  BOOL Update(DWORD userBreakpoints) override {
    Lock lock(m_Lock);
    m_pFailed = nullptr;
    BOOL result = TRUE;
    if (userBreakpoints == m_dwUserBrps.load()) {
      for (size_t i = 0; i < m_List.size(); ++i) {
        T* brp = m_List[i];
        const DWORD type = brp->GetTypeWord();
        const BOOL allowed = (userBreakpoints != 0 || !IsUserBrp(type)) && !IsDisabledBrp(type);
        BOOL ok = TRUE;
        if (IsBrpStateSet(brp->GetStateWord())) {
          if (brp->IsMarkedForRemove()) {
            if (brp->RemoveFromTarget())
              brp->SetStateWord(0);
            else
              result = FALSE;
            continue;
          }
          // Unchanged and enabled: removed and set again (its addresses may have changed).
          const BOOL setAgain = brp->IsChangedAfterSet() ? allowed : !IsDisabledBrp(type);
          ok = brp->RemoveFromTarget();
          if (ok && setAgain) {
            ok = brp->SetOnTarget();
            if (ok) brp->SetStateWord(BrpStateAfterSet(brp->GetStateWord()));
          } else if (ok) {
            brp->SetStateWord(0);
          }
        } else if (!brp->IsMarkedForRemove() && allowed) {
          ok = brp->SetOnTarget();
          if (ok) brp->SetStateWord(BrpStateAfterSet(brp->GetStateWord()));
        }
        if (!ok) {
          m_pFailed = brp;
          result = FALSE;
          break;
        }
      }
    }
    // Marked breakpoints that are off the target leave the table.
    for (;;) {
      T* gone = nullptr;
      for (T* brp : m_List)
        if (brp->IsMarkedForRemove() && !IsBrpStateSet(brp->GetStateWord())) gone = brp;
      if (!gone) break;
      Remove(gone);
    }
    return result;
  }

  int CheckHit() override {
    Lock lock(m_Lock);
    m_pHit = nullptr;
    int result = 0;
    for (size_t i = 0; i < m_List.size(); ++i) {
      T* brp = m_List[i];
      if (!IsBrpStateSet(brp->GetStateWord()) || !brp->IsHit()) continue;
      brp->CountHit();
      m_pHit = brp;
      result = IsUserBrp(brp->GetTypeWord()) ? 1 : 2;
    }
    return result;
  }

  void SetMode(DWORD userBreakpoints) override { m_dwUserBrps.store(userBreakpoints); }

  void Dump(CZEBDiagHelper* log) override {
    if (!log) return;
    Lock lock(m_Lock);
    log->LevelPrintf(2, "BreakpointTable contains %d breakpoints", static_cast<int>(m_List.size()));
    for (size_t i = 0; i < m_List.size(); ++i) {
      log->LevelPrintf(2, "Breakpoint %d:", static_cast<int>(i));
      m_List[i]->Dump(log);
    }
  }

  // Hands the breakpoint what the architecture gives it (the concrete tables).
  virtual BOOL AttachBreakpoint(T* breakpoint) = 0;
  // Run by ResetStates before anything else.
  virtual void OnResetStates() {}

 protected:
  using Lock = Win32Ext::CLocalCriticalSection;

  static bool Is(T* brp, IZEBBrpObject* other) { return brp && static_cast<IZEBBrpObject*>(brp) == other; }

  static BOOL Give(T* brp, IZEBBrpObject** out) {
    if (!out) return FALSE;
    *out = brp;
    if (!brp) return FALSE;
    brp->AddRef();
    return TRUE;
  }

  // The breakpoint leaves the table: no owner, nothing attached, the table's reference dropped.
  static void Unlink(T* brp) {
    brp->SetOwner(nullptr);
    brp->Detach();
    brp->Release();
  }

  // Breakpoints marked for removal leave the list.
  void Purge() {
    for (size_t i = 0; i < m_List.size();) {
      T* brp = m_List[i];
      if (!brp->IsMarkedForRemove()) {
        ++i;
        continue;
      }
      if (m_pHit.Get() == brp) m_pHit = nullptr;
      m_List.erase(m_List.begin() + static_cast<std::ptrdiff_t>(i));
      Unlink(brp);
    }
  }

  // One pass of SetAll over the breakpoints the filter picks; FALSE when one failed (the pass
  // ends there and the breakpoint is the failed one).
  template <class Filter>
  BOOL SetPass(BOOL& result, Filter filter) {
    for (size_t i = 0; i < m_List.size(); ++i) {
      T* brp = m_List[i];
      if (!filter(brp->GetTypeWord()) || IsBrpStateSet(brp->GetStateWord())) continue;
      if (brp->SetOnTarget()) {
        brp->SetStateWord(BrpStateAfterSet(brp->GetStateWord()));
        continue;
      }
      m_pFailed = brp;
      result = FALSE;
      return FALSE;
    }
    return TRUE;
  }

  std::vector<T*> m_List;  // one reference each
  size_t m_nCursor = 0;
  LONG m_nGrowBy;
  platform::ComPtr<T> m_pHit;
  platform::ComPtr<T> m_pFailed;
  std::atomic<DWORD> m_dwUserBrps{0};
};

// What the concrete tables of the architectures that reach the family through all three
// breakpoint interfaces share. TTable is the concrete table, T its breakpoint class and TContext
// the architecture's context. The diagnostic helper and the context belong to the generic target
// interface; the table holds no reference on them.
template <class TTable, class T, class TContext>
class CZEBFamilyBrpTable : public CZEBBrpTable<T> {
 public:
  using Context = TContext;

  CZEBFamilyBrpTable(CZEBDiagHelper* diag, TContext* context, LONG growBy)
      : CZEBBrpTable<T>(growBy), m_pDiag(diag), m_pContext(context) {}

  // Keeps the software breakpoint interface and asks it for the hardware and data ones.
  BOOL AttachTargIntf(ITargIntfBreakpoints* breakpoints) {
    m_pSwBrp = breakpoints;
    m_pHwBrp = nullptr;
    m_pDataBrp = nullptr;
    if (breakpoints) {
      breakpoints->QueryInterface(IID_ITargIntfHWCodeBreakpoints, reinterpret_cast<void**>(&m_pHwBrp));
      breakpoints->QueryInterface(IID_ITargIntfDataBreakpoints, reinterpret_cast<void**>(&m_pDataBrp));
    }
    return TRUE;
  }

  // Releases the family's interfaces; the breakpoints stay.
  void Detach() override {
    m_pSwBrp = nullptr;
    m_pHwBrp = nullptr;
    m_pDataBrp = nullptr;
  }

  BOOL IsReady() override { return TRUE; }

  BOOL AttachBreakpoint(T* breakpoint) override {
    return breakpoint->Attach(m_pDiag, m_pContext, static_cast<TTable*>(this));
  }

  // ---- the family calls of the breakpoints ----
  BOOL CanSetSwBreakpoint(DWORD address, DWORD type) {
    return m_pSwBrp && m_pSwBrp->CheckSwBreakpoint(address, type) == S_OK;
  }
  HRESULT SetHwCodeBreakpoint(DWORD address, DWORD type, ULONG* handle) {
    return m_pHwBrp ? m_pHwBrp->SetHwCodeBreakpoint(address, type, handle) : E_FAIL;
  }
  HRESULT RemoveHwCodeBreakpoint(DWORD value) { return m_pHwBrp ? m_pHwBrp->RemoveHwCodeBreakpoint(value) : E_FAIL; }
  HRESULT IsHwBreakpointHit(DWORD value) { return m_pHwBrp ? m_pHwBrp->IsHwBreakpointHit(value) : E_FAIL; }
  HRESULT SetDataBreakpoint(DWORD start, DWORD end, DWORD value, DWORD mask, DWORD type, ULONG* handle) {
    return m_pDataBrp ? m_pDataBrp->SetDataBreakpoint(start, end, value, mask, type, handle) : E_FAIL;
  }
  HRESULT RemoveDataBreakpoint(DWORD value) { return m_pDataBrp ? m_pDataBrp->RemoveDataBreakpoint(value) : E_FAIL; }
  HRESULT IsDataBreakpointHit(DWORD value) { return m_pDataBrp ? m_pDataBrp->IsDataBreakpointHit(value) : E_FAIL; }
  // After removals. E_FAIL once the family's interfaces are released.
  HRESULT Commit() { return m_pSwBrp ? m_pSwBrp->CommitBreakpoints() : E_FAIL; }
  // Kind 1 needs the software interface, kind 2 the hardware one, the others the data one.
  BOOL IsKindSupported(DWORD type) const {
    const DWORD kind = BrpKindOf(type);
    if (kind == 0) return FALSE;
    if (kind == BRP_KIND_SWCODE) return m_pSwBrp != nullptr;
    if (kind == BRP_KIND_HWCODE) return m_pHwBrp != nullptr;
    return m_pDataBrp != nullptr;
  }

 protected:
  // The table's RemoveAll followed by the family's commit.
  BOOL RemoveAllAndCommit() {
    typename CZEBBrpTable<T>::Lock lock(this->m_Lock);
    if (!CZEBBrpTable<T>::RemoveAll()) return FALSE;
    return Commit() == S_OK;
  }

  CZEBDiagHelper* m_pDiag;
  TContext* m_pContext;
  platform::ComPtr<ITargIntfBreakpoints> m_pSwBrp;
  platform::ComPtr<ITargIntfHWCodeBreakpoints> m_pHwBrp;
  platform::ComPtr<ITargIntfDataBreakpoints> m_pDataBrp;
};
