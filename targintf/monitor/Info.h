// The runtime information of the monitor target interface: what the component learns about the
// target while it initialises and connects (family and architecture code, Zircel derivative,
// clocks, PLL calculator, bootstrap loader capabilities and errata, COM port and baud rate in use,
// the monitor image). Never loaded or stored; served through ZEBCompInfoImpl<CInfo>.
#pragma once

#include <string>

#include "framework/header/SetupItem.h"
#include "platform/core/Types.h"

class CInfo : public CSetupItemCollection {
 public:
  CInfo();
  ~CInfo() override;

  // "ArchType" 3.
  BOOL IsZircel() const { return m_archType.GetItemValue() == 3; }
  // "ZrDerivate" from a Zircel core type text, the whole text compared case-blind: "ZR-1-0" 1,
  // "ZR-1-2" 2, "ZR-1-3" 3, "ZR-1-3-1" 4, "ZR-1-6" 5; another text leaves it.
  void SetZrDerivate(const std::string& coreType);

  CSetupItem_ULONG m_archType;
  CSetupItem_CString m_architecture;
  CSetupItem_ULONG m_zrDerivate;
  CSetupItem_BOOL m_isFennicx;
  CSetupItem_BOOL m_isStm32;
  CSetupItem_ULONG m_extClock;
  CSetupItem_ULONG m_intClock;
  CSetupItem_ULONG m_sysClock;
  CSetupItem_CString m_pllCalc;
  CSetupItem_UINT m_pllValueCount;
  CSetupItem_UINT m_usedComPort;
  CSetupItem_ULONG m_currBaudRate;
  CSetupItem_CString m_currMonImage;
  CSetupItem_BOOL m_ascBslAllowed;
  CSetupItem_BOOL m_canBslAllowed;
  CSetupItem_BOOL m_scrmSupport;
  CSetupItem_BOOL m_canScrmSupport;
  CSetupItem_BOOL m_ascBslForceKLine;
  CSetupItem_BOOL m_canBslBug;
  CSetupItem_UINT m_zrCanBslMode;
  CSetupItem_BOOL m_zrkdAscBslBug;
  CSetupItem_BOOL m_lumeraKlineBug;
  CSetupItem_BOOL m_abmModeDetected;
};
