// The breakpoint object of the families whose table shares software breakpoints by address
// (SharedSwBrpTable.h) and keeps hardware code and data settings by the family's handles: the
// Cortex, eTPU, PowerPC and SuperH members differ only in their context and table (and the eTPU
// one in the bits of the program counter a hit compares). Software settings go through the
// table's use-counted map, so the family sets and removes each address once; the family's answer
// to a software set decides between set, hardware fallback, skip and failure. Settings are logged
// from log level 50.
#pragma once

#include <algorithm>
#include <vector>

#include "components/targintf/brp/BrpMessages.h"
#include "components/targintf/brp/BrpWords.h"
#include "components/targintf/brp/ZEBBrpObject.h"

template <class T, class TTable, class TContext>
class CSharedSwBrpObject : public ZEBFamilyBrpObjectImpl<T, TTable, TContext> {
  using Base = ZEBFamilyBrpObjectImpl<T, TTable, TContext>;

 public:
  // What the family offers for the kind.
  BOOL IsTypeSupported(DWORD type) override { return m_pTable && m_pTable->IsKindSupported(type); }

  // Software: the program counter is one of the addresses. Hardware: the family reports a hit
  // for one of the handles and the program counter is one of the addresses. Data: the family
  // reports a hit for one of the handles.
  BOOL IsHit() override {
    if (!m_pTable || !m_pContext) return FALSE;
    const DWORD kind = BrpKindOf(m_dwType);
    const DWORD pc = m_pContext->GetPC();
    if (kind == BRP_KIND_SWCODE) return IsAtAddress(pc);
    if (kind == BRP_KIND_HWCODE) {
      for (size_t i = 0; i < m_Addresses.size(); ++i)
        if (m_pTable->IsHwBreakpointHit(HandleOf(i)) == S_OK && IsAtAddress(pc)) return TRUE;
      return FALSE;
    }
    if (kind > BRP_KIND_HWCODE) {
      for (size_t i = 0; i < m_Addresses.size(); ++i) {
        if (m_pTable->IsDataBreakpointHit(HandleOf(i)) != S_OK) continue;
        if (m_pDiag && m_pDiag->IsLogLevel(10))
          m_pDiag->LevelPrintf(2, "Halted on data breakpoint '%s'", m_strDescription.c_str());
        return TRUE;
      }
    }
    return FALSE;
  }

  BOOL SetOnTarget() override {
    const DWORD type = m_dwType;
    const DWORD kind = BrpKindOf(type);
    const size_t count = m_Addresses.size();
    if (count == 0 || kind == 0) return TRUE;
    if (!m_pTable) return FALSE;
    m_dwSetType = type;
    // Records parallel to the addresses, nothing set yet.
    m_SwRecords.assign(kind == BRP_KIND_SWCODE ? count : 0, SwRecord{});
    m_HandleRecords.assign(count, HandleRecord{});
    if (kind == BRP_KIND_SWCODE) {
      for (size_t i = 0; i < count; ++i) {
        const DWORD address = m_Addresses[i];
        if (m_pTable->CanSetSwBreakpoint(address, type)) {
          ULONG saved = 0;
          const int answer = m_pTable->SharedSwSet(address, type, &saved);
          if (answer == TTable::kSwSet) {
            m_SwRecords[i] = {address, saved, TRUE};
            LogSet("SW", address);
            continue;
          }
          if (answer == TTable::kSwSkip) continue;
          if (answer == TTable::kSwFailed) {
            if (m_pDiag && m_pDiag->IsLogLevel(50))
              m_pDiag->LevelPrintf(0, "Failed to set SW breakpoint at 0x%08X", address);
            RemoveFromTarget();
            return FALSE;
          }
        }
        if (!SetHardware(i, address, type)) return FALSE;
      }
    } else if (kind == BRP_KIND_HWCODE) {
      for (size_t i = 0; i < count; ++i)
        if (!SetHardware(i, m_Addresses[i], type)) return FALSE;
    } else if (IsRangeBrpKind(type)) {
      const DWORD start = m_Addresses[0];
      const DWORD end = count == 2 ? m_Addresses[1] : start + m_dwRange - 1;
      if (!SetData(0, start, end, type)) return FALSE;
    } else {
      for (size_t i = 0; i < count; ++i)
        if (!SetData(i, m_Addresses[i], kNoEnd, type)) return FALSE;
    }
    return TRUE;
  }

  // Takes back what the records say was set, whatever the type is now, and clears the records so
  // that nothing is taken back twice.
  BOOL RemoveFromTarget() override {
    const size_t count = std::max(m_SwRecords.size(), m_HandleRecords.size());
    for (size_t i = 0; i < count; ++i) {
      if (i < m_SwRecords.size() && m_SwRecords[i].set) {
        m_SwRecords[i].set = FALSE;
        if (m_pTable) m_pTable->SharedSwRemove(m_SwRecords[i].address, m_dwSetType);
        continue;
      }
      if (i >= m_HandleRecords.size() || !m_HandleRecords[i].set) continue;
      HandleRecord& record = m_HandleRecords[i];
      record.set = FALSE;
      if (!m_pTable) continue;
      const HRESULT hr =
          record.data ? m_pTable->RemoveDataBreakpoint(record.handle) : m_pTable->RemoveHwCodeBreakpoint(record.handle);
      if (FAILED(hr) && m_pDiag && m_pDiag->IsLogLevel(50))
        m_pDiag->LevelPrintf(0, record.data ? "Failed to remove DATA breakpoint ID 0x%08X"
                                            : "Failed to remove HW breakpoint ID 0x%08X",
                             record.handle);
    }
    return TRUE;
  }

 protected:
  using Base::m_pContext;
  using Base::m_pDiag;
  using Base::m_pTable;
  using Base::m_Addresses;
  using Base::m_dwDataMask;
  using Base::m_dwDataValue;
  using Base::m_dwRange;
  using Base::m_dwType;
  using Base::m_strDescription;

  // The hit test of a code breakpoint: the program counter is one of the addresses. A family
  // whose program counter holds fewer bits compares only those.
  virtual BOOL IsAtAddress(DWORD pc) const { return this->HasCodeAddress(pc); }

  // The log line of a data setting at start; a family may name more of it.
  virtual void LogDataSet(DWORD start, DWORD /*type*/) { LogSet("Data", start); }

  void LogSet(const char* what, DWORD address) {
    if (!m_pDiag || !m_pDiag->IsLogLevel(50)) return;
    if (m_strDescription.empty())
      m_pDiag->LevelPrintf(2, "%s breakpoint set at 0x%08X", what, address);
    else
      m_pDiag->LevelPrintf(2, "%s breakpoint set at 0x%08X (%s)", what, address, m_strDescription.c_str());
  }

 private:
  static constexpr DWORD kNoEnd = 0xFFFFFFFF;

  // A software setting through the table's map.
  struct SwRecord {
    DWORD address = 0;
    DWORD saved = 0;
    BOOL set = FALSE;
  };
  // A hardware code or data setting by the family's handle.
  struct HandleRecord {
    DWORD handle = 0;
    BOOL set = FALSE;
    BOOL data = FALSE;
  };

  DWORD HandleOf(size_t i) const {
    return i < m_HandleRecords.size() && m_HandleRecords[i].set ? m_HandleRecords[i].handle : 0;
  }

  BOOL Fail(DWORD address) {
    RemoveFromTarget();
    if (m_pDiag) m_pDiag->FormatResourceError(IDS_BRP_HW_SET_FAILED, E_FAIL, 0, address);
    return FALSE;
  }

  // One hardware code breakpoint into record i; FALSE after taking back and reporting.
  BOOL SetHardware(size_t i, DWORD address, DWORD type) {
    ULONG handle = 0;
    if (FAILED(m_pTable->SetHwCodeBreakpoint(address, type, &handle))) return Fail(address);
    m_HandleRecords[i] = {handle, TRUE, FALSE};
    LogSet("HW", address);
    return TRUE;
  }

  // One data breakpoint into record i; FALSE after taking back and reporting.
  BOOL SetData(size_t i, DWORD start, DWORD end, DWORD type) {
    ULONG handle = 0;
    if (FAILED(m_pTable->SetDataBreakpoint(start, end, m_dwDataValue, m_dwDataMask, type, &handle))) return Fail(start);
    m_HandleRecords[i] = {handle, TRUE, TRUE};
    LogDataSet(start, type);
    return TRUE;
  }

  std::vector<SwRecord> m_SwRecords;
  std::vector<HandleRecord> m_HandleRecords;
  // The type word the settings were made with; removal hands the family the same.
  DWORD m_dwSetType = 0;
};
