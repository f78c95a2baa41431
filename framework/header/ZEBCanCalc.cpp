/*
 * Converts between a baud rate and the bit timing fields, by formula one way and by trying
 * prescalers the other; the register is packed from the fields last stored.
 */
#include "framework/header/ZEBCanCalc.h"

void CZEBCanCalc::Init(DWORD clock, BYTE brp, BYTE tseg1, BYTE tseg2, BYTE sjw) {
  m_clock = clock;
  m_BRP = brp;
  m_TSEG1 = tseg1;
  m_TSEG2 = tseg2;
  m_SJW = sjw;
  CalcBaudRate();
}

void CZEBCanCalc::SetBaudRate(DWORD clock, DWORD baud) {
  m_clock = clock;
  m_baud = baud;
  Search();
}

void CZEBCanCalc::CalcBaudRate() {
  m_baud = m_clock / ((DWORD{m_TSEG1} + m_TSEG2 + 3) * (DWORD{m_BRP} + 1) * 2);
}

void CZEBCanCalc::Search() {
  const DWORD c = m_clock, b = m_baud;
  if (b == 0) return;
  DWORD best = 1000;
  BYTE brp = 0, tseg1 = 0, tseg2 = 0, sjw = 0;
  for (DWORD p = 1; p <= 64; ++p) {
    const DWORD q = ((c * 10) / (2 * b * p) + 5) / 10;
    // q falls as p grows, so below 8 the search can end. The limit of 25 keeps the fields within
    // their register bits: it gives tseg1 = 15 and tseg2 = 7.
    if (q < 8) break;
    if (q > 25) continue;
    const DWORD actual = c / (q * p * 2);
    const DWORD ratio = actual * 1000 / b;
    const DWORD error = ratio > 1000 ? ratio - 1000 : 1000 - ratio;
    if (error < best) {
      brp = static_cast<BYTE>(p - 1);
      // Clock 16000 and baud 500 give q = 16 at p = 1, then tseg1 = 9, tseg2 = 4, sjw = 3; 9 + 4 +
      // 3 is q again.
      tseg1 = static_cast<BYTE>((2 * (q - 1)) / 3 - 1);
      tseg2 = static_cast<BYTE>(q - tseg1 - 3);
      sjw = tseg2 < 3 ? tseg2 : 3;
      best = error;
      if (error < 5) break;
    }
  }
  m_BRP = brp;
  m_TSEG1 = tseg1;
  m_TSEG2 = tseg2;
  m_SJW = sjw;
}

WORD CZEBCanCalc::GetBTR() const {
  return static_cast<WORD>((m_BRP & 0x3F) | ((m_SJW & 3) << 6) | ((m_TSEG1 & 0xF) << 8) | ((m_TSEG2 & 7) << 12));
}
