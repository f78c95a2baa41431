// The serial port of the Zircel controllers: the ASC bootstrap loader takes a zero byte and a
// loader of fixed length, the loader the monitor's sections; the loader's errata (the ED boot
// workaround, the K-line loader without its first byte, the loader sent twice) are served. After
// the boot the single chip reset mode command may raise the line's rate. The monitor speaks the
// 32-bit framing with 1000 ms waits and function calls without arguments.
#pragma once

#include "targintf/monitor/CortexMRs232SkiffTargetPort.h"

class CZrRs232SkiffTargetPort : public CCortexMRs232SkiffTargetPort {
 public:
  enum : BYTE { kFuncEInit = 0x31, kFuncSrst = 0x32, kFuncScrm = 0x33 };
  static constexpr DWORD kBootBufferSize = 256;

  CZrRs232SkiffTargetPort(CSetup* setup, CInfo* info) : CCortexMRs232SkiffTargetPort(setup, info) {}

  BOOL Connect(DWORD option, BOOL* running) override;
  // The Zircel monitor's calls carry the function code alone.
  BOOL CallFunction(BYTE function, DWORD argument, const DWORD* second, DWORD* result, DWORD timeoutMs) override;
  // The SCRM parameter block: 0x33, one to three PLL words and the generator word.
  std::vector<BYTE> MakeScrmBlock(DWORD baudGen) const;

 protected:
  DWORD ReplyMs() const override { return 1000; }
  DWORD BlockSumMs(DWORD piece) override;
  DWORD OpenBaudRate() const override { return m_pSetup->m_baudRate.GetItemValue(); }
  BOOL ReportPortError() override;
  BOOL ExecInitCmd(CInitCmdList& list, int index, const InitCmdEntry& cmd) override;

 private:
  BOOL Boot();
  // The zero byte and what the loader answers within 100 ms (plus ten bytes' time); count 0
  // when nothing came.
  BOOL WakeLoader(DWORD& count);
  BOOL ExecScrm();

  BYTE m_bootBuffer[kBootBufferSize] = {};
  BYTE m_ackBuffer[kBootBufferSize] = {};
};
