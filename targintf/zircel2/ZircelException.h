// CZircelException, the trap vector breakpoints of a core: per trap class (0-7) whether a halt
// on its vector entry is wanted, and where the vector table lies (the core's BTV or a configured
// base). Before a start the core activates them: the generic object's exception breakpoint
// (IZircelTargIntfBase operations 8-10) gets one address per watched class; after a halt
// GetHaltTrap tells the trap class and identification (D15) of a halt on a watched entry.
//
//   CZircelException exception;
//   exception.Attach(reader, zircelBase);   // reader: 32-bit reads of the core's view
//   exception.Load(storage);                // "ExceptionEnabled", "ExceptionAutoAdr", "ExceptionBaseAdr"
//   exception.Activate(1);                  // before the go
//   DWORD code = exception.GetHaltTrap();   // 113: no trap
#pragma once

#include <functional>

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBTargIntfArch.h"
#include "platform/com/ComPtr.h"

class CZircelException {
 public:
  // A 32-bit read of the core's own view; FALSE when it failed.
  using Reader = std::function<BOOL(DWORD address, DWORD* value)>;
  static constexpr DWORD kNoTrap = 113;
  static constexpr DWORD kBtvOffset = 0xFE24;

  CZircelException() = default;
  CZircelException(const CZircelException&) = delete;
  CZircelException& operator=(const CZircelException&) = delete;
  ~CZircelException() { Attach(nullptr, nullptr); }

  // Points the settings at a core (its reader) and the generic object's service; nulls detach.
  void Attach(Reader reader, IZircelTargIntfBase* service);
  void SetCoreRegisterBase(DWORD base) { m_dwCoreRegBase = base; }
  BOOL Load(CZEBStorageWrapper& storage);
  BOOL Store(CZEBStorageWrapper& storage);

  BOOL IsWatched(DWORD trapClass) const { return trapClass < 8 ? m_bWatched[trapClass] : FALSE; }
  DWORD SetWatched(DWORD trapClass, BOOL watched) {
    if (trapClass < 8) m_bWatched[trapClass] = watched ? 1 : 0;
    return trapClass;
  }
  void SetAutomaticBase(BOOL automatic, DWORD base) {
    m_bAutomaticBase = automatic ? 1 : 0;
    if (!automatic) m_dwConfiguredBase = base;
  }
  void GetAutomaticBase(BOOL* automatic, DWORD* base) const {
    if (automatic) *automatic = m_bAutomaticBase;
    if (base) *base = m_dwConfiguredBase;
  }
  // The number of watched classes and the base of the last activation.
  int GetWatchedCount() const;
  DWORD GetVectorBase() const { return m_dwVectorBase; }
  BOOL IsActive() const { return m_bActive; }

  BOOL Activate(BOOL state);
  DWORD GetHaltTrap();

 private:
  BOOL Switch(BOOL state);

  Reader m_reader;
  platform::ComPtr<IZircelTargIntfBase> m_pService;
  BOOL m_bActive = FALSE;
  DWORD m_dwVectorBase = 0;
  BOOL m_bWatched[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  BOOL m_bAutomaticBase = 1;
  DWORD m_dwConfiguredBase = 0;
  DWORD m_dwCoreRegBase = 0;
  BOOL m_bPrepared = FALSE;
};
