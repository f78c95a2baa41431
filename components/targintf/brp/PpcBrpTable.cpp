/*
 * Creates and clones PowerPC contexts through the shared helpers, and words the log line for data
 * breakpoints, adding the compared value where the type has one.
 */
#include "components/targintf/brp/PpcBrpTable.h"

// ---- CoPpcCtxObject ----

HRESULT CoPpcCtxObject::CreateClone(IZEBPpcContext** clone) { return CreateContextClone<CoPpcCtxObject>(clone); }

HRESULT CreatePpcContext(CoPpcCtxObject** context) { return CreateContextObject(context); }

// ---- CoPpcBrpObject ----

void CoPpcBrpObject::LogDataSet(DWORD start, DWORD type) {
  if (!(type & (1u << 23))) {
    LogSet("Data", start);
    return;
  }
  // LogSet tests the log level itself; this branch bypasses it and must do so here.
  if (!m_pDiag || !m_pDiag->IsLogLevel(50)) return;
  if (m_strDescription.empty())
    m_pDiag->LevelPrintf(2, "Data breakpoint set at 0x%08X, value 0x%08X", start, m_dwDataValue);
  else
    m_pDiag->LevelPrintf(2, "Data breakpoint set at 0x%08X, value 0x%08X (%s)", start, m_dwDataValue,
                         m_strDescription.c_str());
}
