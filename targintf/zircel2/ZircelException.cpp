// The trap vector breakpoints of a core (ZircelException.h).
#include "targintf/zircel2/ZircelException.h"

void CZircelException::Attach(Reader reader, IZircelTargIntfBase* service) {
  m_reader = std::move(reader);
  m_pService = service;
  // A detach also drops the preparation, so the service attached after it is asked for its
  // breakpoint object again on the first activation.
  if (!service) m_bPrepared = FALSE;
}

BOOL CZircelException::Load(CZEBStorageWrapper& storage) {
  ULONG enabled = 0, automatic = 1, base = 0;
  storage.ReadLong("ExceptionEnabled", enabled, 0);
  int flag = 1;
  if (storage.ReadFlag("ExceptionAutoAdr", flag, 1)) automatic = flag ? 1 : 0;
  storage.ReadLong("ExceptionBaseAdr", base, 0);
  for (DWORD c = 0; c < 8; ++c) m_bWatched[c] = (enabled >> c) & 1;
  m_bAutomaticBase = automatic;
  m_dwConfiguredBase = base;
  return TRUE;
}

BOOL CZircelException::Store(CZEBStorageWrapper& storage) {
  ULONG enabled = 0;
  for (DWORD c = 0; c < 8; ++c)
    if (m_bWatched[c]) enabled |= 1u << c;
  const BOOL a = storage.WriteLong("ExceptionEnabled", enabled, 1, 8);
  const BOOL b = storage.WriteFlag("ExceptionAutoAdr", m_bAutomaticBase ? 1 : 0);
  const BOOL c = storage.WriteLong("ExceptionBaseAdr", m_dwConfiguredBase, 1, 8);
  return a && b && c;
}

int CZircelException::GetWatchedCount() const {
  int count = 0;
  for (BOOL watched : m_bWatched) count += watched ? 1 : 0;
  return count;
}

BOOL CZircelException::Activate(BOOL state) {
  state = state ? TRUE : FALSE;
  if (!m_bPrepared) {
    m_bPrepared = TRUE;
    const BOOL prepared = m_pService && m_pService->CreateExceptionBreakpoint() == S_OK;
    if (!prepared) return FALSE;
  }
  // A repeated activation sets everything again from a fresh vector base.
  if (state == m_bActive && !Switch(!state)) return FALSE;
  return Switch(state);
}

BOOL CZircelException::Switch(BOOL state) {
  m_bActive = state;
  if (!m_pService) return FALSE;
  if (!state) return m_pService->ExceptionBreakpointQuery() == S_OK;
  DWORD base = m_dwConfiguredBase;
  // The automatic base is read from the core again at each switch-on, since the program can move
  // its vector table; a failed read falls back to base 0.
  if (m_bAutomaticBase) {
    base = 0;
    if (!m_reader || !m_reader(m_dwCoreRegBase + kBtvOffset, &base)) base = 0;
  }
  m_dwVectorBase = base;
  // Vector entries lie 32 bytes apart: with base 0xA0000100, class 3 gets its breakpoint at
  // 0xA0000160. The first refused address ends the loop, with the earlier ones already handed
  // over.
  for (DWORD c = 0; c < 8; ++c)
    if (m_bWatched[c] && m_pService->ExceptionBreakpointCall((base & ~0x1Fu) + 32 * c) != S_OK) return FALSE;
  return TRUE;
}

DWORD CZircelException::GetHaltTrap() {
  void* image = nullptr;
  if (!m_pService || m_pService->GetRegisterImage(&image) != S_OK || !image) return kNoTrap;
  const DWORD* context = static_cast<const DWORD*>(image);
  const DWORD pc = context[34];
  const DWORD d15 = context[31];
  // Clearing bits 5 to 7 takes the class out of the PC, so only an exact entry address matches:
  // 0xA0000160 gives 0xA0000100, while 0xA0000164, inside the handler, is no trap.
  if ((pc & ~0xE0u) != (m_dwVectorBase & ~0x1Fu)) return kNoTrap;
  if (!IsWatched((pc & 0xFF) / 32)) return kNoTrap;
  // The class goes into bits 4 to 6 and the low four bits of D15 below it: class 4 with
  // identification 2 gives 66.
  return ((pc >> 5) & 7) << 4 | (d15 & 0xF);
}
