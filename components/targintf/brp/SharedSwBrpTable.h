// A breakpoint table whose software breakpoints are shared per address between its breakpoints
// (Cortex and Zircel cores): a use-counted map of address to saved instruction, so that the
// family sets and removes each address once however many breakpoints hold it. The target losing
// its breakpoints empties the map.
#pragma once

#include <map>
#include <utility>

#include "components/targintf/brp/ZEBBrpTable.h"

template <class TTable, class T, class TContext>
class CZEBSharedSwBrpTable : public CZEBFamilyBrpTable<TTable, T, TContext> {
 public:
  using CZEBFamilyBrpTable<TTable, T, TContext>::CZEBFamilyBrpTable;

  // The answers of SharedSwSet.
  enum { kSwSet = 0, kSwUseHardware = 1, kSwSkip = 2, kSwFailed = -1 };

  // A software breakpoint at an address the map holds only counts one more use and hands out
  // the instruction saved by the first set; otherwise the family sets it.
  int SharedSwSet(DWORD address, DWORD type, ULONG* saved) {
    auto it = m_SwMap.find(address);
    if (it != m_SwMap.end()) {
      ++it->second.second;
      *saved = it->second.first;
      return kSwSet;
    }
    if (!this->m_pSwBrp) return kSwFailed;
    ULONG instruction = 0;
    const HRESULT hr = this->m_pSwBrp->SetSwBreakpoint(address, type, &instruction);
    if (hr == S_OK) {
      m_SwMap[address] = {instruction, 1};
      *saved = instruction;
      return kSwSet;
    }
    if (hr == 1) return kSwUseHardware;
    if (hr == 2) return kSwSkip;
    return kSwFailed;
  }

  // One use less; at the last one the family puts the saved instruction back. An address the map
  // does not hold changes nothing (FALSE).
  BOOL SharedSwRemove(DWORD address, DWORD type) {
    auto it = m_SwMap.find(address);
    if (it == m_SwMap.end()) return FALSE;
    if (--it->second.second > 0) return TRUE;
    const DWORD saved = it->second.first;
    m_SwMap.erase(it);
    return this->m_pSwBrp && this->m_pSwBrp->ClearSwBreakpoint(address, type, saved) == S_OK;
  }

  // The target has lost its breakpoints: the map is emptied.
  void OnResetStates() override { m_SwMap.clear(); }

  size_t GetSharedCount() const { return m_SwMap.size(); }

 private:
  // address -> (saved instruction, use count)
  std::map<DWORD, std::pair<DWORD, LONG>> m_SwMap;
};
