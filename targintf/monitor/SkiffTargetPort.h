// The base of every port of the monitor target interface: the shared target port contract plus
// the setup, the runtime information, the chip kind, the monitor image, four monitor operations
// and the baud rate and clock calculations the boots send to the target.
//
// Chip kinds: 0x100 classic 16-bit parts, 0x200 Pemrelx, 0x210 Fennicx, 0x300 Zircel,
// 0x400 PowerPC, 0x500-0x502 Cortex-M.
#pragma once

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/header/ZEBDiagHelper.h"
#include "platform/core/Types.h"
#include "targintf/common/TargetPort.h"

class CSetup;
class CInfo;
class CSkiffTargMon;

// The default PLL dividers of a Fennicx SCRM switch.
struct SkiffFennicxPll {
  DWORD k1 = 0;
  DWORD k2 = 0;
  DWORD p = 0;
  DWORD n = 0;
  DWORD fRef = 0;
  DWORD fVco = 0;
  DWORD sysClock = 0;
};

// The seven words of the Fennicx SCRM command, in their order on the line.
struct SkiffFennicxScrmBlock {
  WORD pllcon0 = 0;
  WORD pllcon1 = 0;
  WORD pllcon2 = 0;
  WORD pllcon3Init = 0;
  WORD pllcon3Final = 0;
  WORD brgl = 0;
  WORD brgh = 0;
};

class CSkiffTargetPort : public CTargetPort {
 public:
  CSkiffTargetPort(CSetup* setup, CInfo* info) : m_pSetup(setup), m_pInfo(info) {}
  ~CSkiffTargetPort() override = default;

  // The four monitor operations after the shared ones.
  virtual BOOL AttachCommDev(CZEBDiagHelper* owner, IUnknown* commDev) = 0;
  virtual void SetTargMon(CSkiffTargMon* mon) { m_pTargMon = mon; }
  virtual BOOL WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) = 0;
  virtual BOOL ReadMonExtData(DWORD timeoutMs, DWORD elementSize, DWORD count, BYTE* buffer, BOOL* done) = 0;

  // The COM port of a serial port (0 for the others).
  virtual int GetComPortNumber() const { return 0; }
  virtual void SetComPortNumber(int) {}

  void SetChipKind(int kind) { m_nChipKind = kind; }
  int GetChipKind() const { return m_nChipKind; }
  void SetBslErratum(BOOL on) { m_bBslErratum = on; }
  BOOL GetBslErratum() const { return m_bBslErratum; }
  CSetup* GetSetup() const { return m_pSetup; }
  CInfo* GetInfo() const { return m_pInfo; }
  CSkiffTargMon* GetTargMon() const { return m_pTargMon; }

  // ---- calculations ----
  // floor(clock / (32 × baud) − 0.5), 8 bits.
  static BYTE CalcAscReload(DWORD baud, DWORD clock);
  // floor(clock / (16 × baud) − 1), 16 bits.
  static WORD CalcAscBaudGen(DWORD baud, DWORD clock);
  // The clock "ZEB.PemrelxPllCalc" computes for the PLLCON at "ExtClock"; else "IntClock", else
  // 36 MHz.
  DWORD CalcPemrelxClock(WORD pllcon);
  BOOL CalcFennicxScrmBlock(SkiffFennicxScrmBlock& block);
  static BOOL CalcFennicxDefaultPll(DWORD requested, DWORD oscillator, SkiffFennicxPll& pll);
  // Four or five comma-separated numbers (a missing fifth repeats the fourth) into the five PLL
  // words of the block.
  static BOOL ParseFennicxPllValues(const std::string& text, SkiffFennicxScrmBlock& block);
  // Two comma-separated numbers into BRGL and BRGH.
  static BOOL ParseFennicxBrgValues(const std::string& text, SkiffFennicxScrmBlock& block);
  // The Zircel calculator named by "PllCalc" at "ExtClock": peripheral clock / (32 × baud) − 1.
  BOOL CalcZrAscBaudGen(DWORD baud, DWORD& value);

 protected:
  BOOL IsLog(DWORD level) const;
  // Another program has the serial port COMn open: the line every family gives a second user of a
  // target; FALSE.
  BOOL ReportPortInUse(int comPort);
  // A log line (a message) when the log level reaches level.
  void Log(DWORD level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A resource error of the component (E_FAIL) through the owner; FALSE. While reports are held
  // it is kept back, with copies of its texts, until ReleaseHeldReports or DropHeldReports.
  template <class... A>
  BOOL ReportError(UINT id, A... args) {
    if (!m_pOwner) return FALSE;
    if (m_bHoldReports) {
      m_heldReports.push_back([owner = m_pOwner, id, kept = std::make_tuple(Held(args)...)] {
        std::apply([&](const auto&... a) { owner->FormatResourceError(id, E_FAIL, 0, Passed(a)...); }, kept);
      });
      return FALSE;
    }
    m_pOwner->FormatResourceError(id, E_FAIL, 0, args...);
    return FALSE;
  }
  // Holds the reports of an attempt that may still be repeated: only when the attempts give up do
  // they reach the owner, in their order.
  void HoldReports(BOOL hold) { m_bHoldReports = hold; }
  void ReleaseHeldReports();
  void DropHeldReports() { m_heldReports.clear(); }

  CSetup* m_pSetup;
  CInfo* m_pInfo;
  int m_nChipKind = 0;
  CSkiffTargMon* m_pTargMon = nullptr;
  BOOL m_bBslErratum = FALSE;

 private:
  template <class T>
  static T Held(T value) {
    return value;
  }
  static std::string Held(const char* text) { return text ? text : ""; }
  template <class T>
  static const T& Passed(const T& value) {
    return value;
  }
  static const char* Passed(const std::string& text) { return text.c_str(); }

  BOOL m_bHoldReports = FALSE;
  std::vector<std::function<void()>> m_heldReports;
};
