// CAN bit timing: the module clock and a baud rate against the four fields of the bit timing
// register. clock is in units of 500 Hz (twice the frequency in kHz), baud in kbit/s; a bit takes
// TSEG1 + TSEG2 + 3 time quanta of BRP + 1 module clock periods each:
//   baud = clock / ((TSEG1 + TSEG2 + 3) * (BRP + 1) * 2)
// All arithmetic is unsigned 32-bit with truncating division, as the controllers' tools compute it.
#pragma once

#include "platform/core/Types.h"

class CZEBCanCalc {
 public:
  CZEBCanCalc(DWORD clock = 0, BYTE brp = 0, BYTE tseg1 = 0, BYTE tseg2 = 0, BYTE sjw = 0) {
    Init(clock, brp, tseg1, tseg2, sjw);
  }

  void Init(DWORD clock, BYTE brp, BYTE tseg1, BYTE tseg2, BYTE sjw);
  // Stores clock and baud and searches the register fields for them.
  void SetBaudRate(DWORD clock, DWORD baud);
  // The baud of the clock and the register fields.
  void CalcBaudRate();
  // The fields that come closest to the stored baud: for the prescalers 1 to 64 in turn, the
  // quanta per bit rounded; the first setting with the smallest error in per mille wins, and one
  // below 5 per mille ends the search; the sample point lies near two thirds of the bit. Nothing
  // changes for a baud of 0; all fields are 0 when no prescaler gives 8 to 25 quanta.
  void Search();
  // The packed register: BRP bits 0-5, SJW 6-7, TSEG1 8-11, TSEG2 12-14.
  WORD GetBTR() const;

  DWORD m_clock = 0;
  DWORD m_baud = 0;
  BYTE m_BRP = 0;
  BYTE m_TSEG1 = 0;
  BYTE m_TSEG2 = 0;
  BYTE m_SJW = 0;
};
