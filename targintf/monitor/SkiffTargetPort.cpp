/*
 * Computes the clock and baud rate register values for the supported chip families and passes log
 * lines and errors to the owner. The longest path is the Fennicx one: PLL words come from user
 * text or from a default search, a calculator component turns them into a clock, and the baud rate
 * words follow from that clock. The setup and the runtime information supply the inputs. Errors of
 * an attempt that may be repeated can be held back and are later replayed in order.
 */
#include "targintf/monitor/SkiffTargetPort.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "components/targintf/zanclient/ZanClient.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/header/ZEBWrapperBase.h"
#include "platform/core/Text.h"
#include "targintf/common/ZEBPllCalcWrapper.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Setup.h"

namespace {

// Comma-separated numbers, each trimmed and read with StrVal; FALSE for a token that is no number.
BOOL SkiffParseNumberList(const std::string& text, std::vector<DWORD>& values) {
  // After a FALSE the list still holds the numbers read before the bad token, so callers must not
  // use it.
  values.clear();
  size_t start = 0;
  // The limit includes size() so that a trailing comma yields one more, empty token, which goes to
  // StrVal like the others. After the last token start is size() + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(start, end - start);
    const size_t first = token.find_first_not_of(" \t");
    const size_t last = token.find_last_not_of(" \t");
    // A blank token has no first character, and substr would throw on npos, so it becomes an empty
    // string.
    token = first == std::string::npos ? std::string() : token.substr(first, last - first + 1);
    LONG value = 0;
    if (!StrVal(token.c_str(), &value, NumTypeDetect)) return FALSE;
    values.push_back(static_cast<DWORD>(value));
    start = end + 1;
  }
  return TRUE;
}

}  // namespace

void CSkiffTargetPort::ReleaseHeldReports() {
  std::vector<std::function<void()>> held;
  // The list is emptied before the reports run, so a report that adds to it cannot disturb the
  // loop.
  held.swap(m_heldReports);
  for (const auto& report : held) report();
}

BOOL CSkiffTargetPort::IsLog(DWORD level) const { return m_pOwner && m_pOwner->IsLogLevel(level); }

BOOL CSkiffTargetPort::ReportPortInUse(int comPort) {
  // The line is passed as an argument of "%s", so a percent sign in it is not read as a format.
  if (m_pOwner)
    m_pOwner->FormatError("%s", E_FAIL, 0, TargetInUseLine(platform::Format("the serial port COM%d", comPort)).c_str());
  return FALSE;
}

void CSkiffTargetPort::Log(DWORD level, const char* format, ...) {
  // This test also covers the owner: IsLog is FALSE without one, so the call through m_pOwner
  // below needs no test. Longer texts are cut to 511 characters.
  if (!IsLog(level)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_pOwner->Output(text, 2, nullptr);
}

BYTE CSkiffTargetPort::CalcAscReload(DWORD baud, DWORD clock) {
  if (baud == 0) return 0;
  // The rate is clock / (32 × (reload + 1)), so floor(x − 0.5) is x rounded to the nearest
  // integer, minus one. 20 MHz and 9600 baud give 65.1 − 0.5, so 64.
  const double value = std::floor(static_cast<double>(clock) / (32.0 * static_cast<double>(baud)) - 0.5);
  // Converting a double straight to a type too small for it is undefined, so the value goes
  // through int64_t and then keeps its low 8 bits.
  return static_cast<BYTE>(static_cast<int64_t>(value) & 0xFF);
}

WORD CSkiffTargetPort::CalcAscBaudGen(DWORD baud, DWORD clock) {
  if (baud == 0) return 0;
  // Here the divider is cut, not rounded: 36 MHz and 19200 baud give 117.19 − 1, so 116.
  const double value = std::floor(static_cast<double>(clock) / (16.0 * static_cast<double>(baud)) - 1.0);
  return static_cast<WORD>(static_cast<int64_t>(value) & 0xFFFF);
}

DWORD CSkiffTargetPort::CalcPemrelxClock(WORD pllcon) {
  DWORD clock = 0;
  try {
    CZEBPllCalcWrapper pll;
    if (pll.Create("ZEB.PemrelxPllCalc")) {
      pll.SetOscFreq(static_cast<LONG>(m_pInfo ? m_pInfo->m_extClock.GetItemValue() : 0));
      pll.SetRegisterValue(static_cast<LONG>(0), pllcon);
      clock = pll.GetMainClock();
    }
  } catch (const CZEBException&) {
    clock = 0;
  }
  // A calculator that cannot be created, throws or computes 0 leaves clock at 0, so this one test
  // starts the fallback for all three.
  if (clock == 0) clock = m_pInfo ? m_pInfo->m_intClock.GetItemValue() : 0;
  return clock ? clock : 36000000;
}

BOOL CSkiffTargetPort::CalcFennicxDefaultPll(DWORD requested, DWORD oscillator, SkiffFennicxPll& pll) {
  if (requested == 0 || oscillator == 0) return FALSE;
  // The largest divider that keeps k2 × requested at or below 160 MHz. A request above 160 MHz
  // gives 0 and is refused.
  const DWORD k2 = 160000000u / requested;
  if (k2 < 1 || k2 > 512) return FALSE;
  DWORD p = (oscillator + 3999999u) / 4000000u;
  // Rounding p up can push the reference below 4 MHz. 10 MHz gives p = 3 and 3.33 MHz, so p goes
  // back to 2 and the reference is 5 MHz.
  if (p > 1 && oscillator / p < 4000000u) --p;
  if (p < 1 || p > 16) return FALSE;
  const DWORD fRef = oscillator / p;
  if (fRef < 4000000u || fRef > 16000000u) return FALSE;
  uint64_t n = (static_cast<uint64_t>(k2) * requested + fRef / 2) / fRef;
  // Rounding n to the nearest can pass the VCO limit. For 80 MHz from a 6 MHz oscillator n is 27,
  // which means 162 MHz, so it drops to 26: 156 MHz and a system clock of 78 MHz.
  if (static_cast<uint64_t>(fRef) * n > 160000000u) --n;
  if (n < 16 || n > 40) return FALSE;
  const uint64_t fVco = static_cast<uint64_t>(fRef) * n;
  if (fVco < 96000000u || fVco > 160000000u) return FALSE;
  const uint64_t sysClock = fVco / k2;
  const uint64_t upper = static_cast<uint64_t>(oscillator) + 20000000u;
  DWORD k1 = 0;
  // k1 is the VCO clock divided by the upper limit, rounded up, so VCO / k1 is at most 20 MHz
  // above the oscillator. With 8 MHz and a VCO of 160 MHz the limit is 28 MHz and k1 is 6.
  if (!(sysClock >= oscillator && sysClock <= upper)) k1 = static_cast<DWORD>((upper + fVco - 1) / upper);
  // The result is filled only after all range tests, so a FALSE leaves the caller's struct
  // unchanged.
  pll.k1 = k1;
  pll.k2 = k2;
  pll.p = p;
  pll.n = static_cast<DWORD>(n);
  pll.fRef = fRef;
  pll.fVco = static_cast<DWORD>(fVco);
  pll.sysClock = static_cast<DWORD>(sysClock);
  return TRUE;
}

BOOL CSkiffTargetPort::ParseFennicxPllValues(const std::string& text, SkiffFennicxScrmBlock& block) {
  std::vector<DWORD> values;
  // Fewer than four numbers are refused, those after the fifth ignored. The block is written only
  // after this test.
  if (!SkiffParseNumberList(text, values) || values.size() < 4) return FALSE;
  if (values.size() < 5) values.push_back(values[3]);
  block.pllcon0 = static_cast<WORD>(values[0]);
  block.pllcon1 = static_cast<WORD>(values[1]);
  block.pllcon2 = static_cast<WORD>(values[2]);
  block.pllcon3Init = static_cast<WORD>(values[3]);
  block.pllcon3Final = static_cast<WORD>(values[4]);
  return TRUE;
}

BOOL CSkiffTargetPort::ParseFennicxBrgValues(const std::string& text, SkiffFennicxScrmBlock& block) {
  std::vector<DWORD> values;
  if (!SkiffParseNumberList(text, values) || values.size() < 2) return FALSE;
  block.brgl = static_cast<WORD>(values[0]);
  block.brgh = static_cast<WORD>(values[1]);
  return TRUE;
}

BOOL CSkiffTargetPort::CalcFennicxScrmBlock(SkiffFennicxScrmBlock& block) {
  if (!m_pSetup) return FALSE;
  const DWORD requested = m_pSetup->m_fennicScrmClock.GetItemValue();
  const DWORD oscillator = m_pInfo ? m_pInfo->m_extClock.GetItemValue() : 0;
  DWORD baud = m_pSetup->m_scrmBaudRate.GetItemValue();
  // The SCRM rate is optional; 0 means the general baud rate.
  if (baud == 0) baud = m_pSetup->m_baudRate.GetItemValue();
  const std::string pllText = m_pSetup->m_fennicScrmPllValue.GetItemValue();
  if (!pllText.empty()) {
    // User text takes precedence, and text that cannot be read fails the call instead of falling
    // back to the default.
    if (!ParseFennicxPllValues(pllText, block)) {
      Log(10, "Failed to get PLL config from %s !", pllText.c_str());
      return FALSE;
    }
    Log(100, "Get PLL config from user input %s", pllText.c_str());
  } else {
    Log(100, "Calculating default PLL config for %d Hz...", static_cast<int>(requested));
    SkiffFennicxPll pll;
    if (!CalcFennicxDefaultPll(requested, oscillator, pll)) {
      Log(10, "Failed to calculate a default PLL config for %d Hz !", static_cast<int>(requested));
      return FALSE;
    }
    // The registers hold each divider minus one. For 80 MHz from 8 MHz (n = 40, p = 2, k1 = 6, k2
    // = 2) the words are 0xA704, 0x8100, 0x8000, 0x8005 and 0x8001.
    block.pllcon0 = static_cast<WORD>(((pll.n - 1) * 256) | 0x8004);
    block.pllcon1 = static_cast<WORD>(((pll.p - 1) * 256) | 0x8000);
    block.pllcon2 = 0x8000;
    block.pllcon3Init = static_cast<WORD>(0x7FFF + pll.k1);
    block.pllcon3Final = static_cast<WORD>(0x7FFF + pll.k2);
  }
  Log(100, "New Fennic PLL settings for intended clock: %d Hz...", static_cast<int>(requested));
  Log(100, "  PLLCON0:         0x%04X", block.pllcon0);
  Log(100, "  PLLCON1:         0x%04X", block.pllcon1);
  Log(100, "  PLLCON2:         0x%04X", block.pllcon2);
  Log(100, "  PLLCON3 (init):  0x%04X", block.pllcon3Init);
  Log(100, "  PLLCON3 (final): 0x%04X", block.pllcon3Final);
  DWORD clock = 0;
  try {
    CZEBPllCalcWrapper calc;
    if (!calc.Create("ZEB.FennicxPllCalc")) return FALSE;
    calc.SetOscFreq(static_cast<LONG>(oscillator));
    calc.SetRegisterValue("SCU_PLLCON0", block.pllcon0);
    calc.SetRegisterValue("SCU_PLLCON1", block.pllcon1);
    calc.SetRegisterValue("SCU_PLLCON2", block.pllcon2);
    // The final word counts, not the initial one, because the baud rate must fit the clock after
    // the switch.
    calc.SetRegisterValue("SCU_PLLCON3", block.pllcon3Final);
    calc.SetRegisterValue("SCU_SYSCON0", 2);
    calc.SetRegisterValue("SCU_WUOSCCON", 0);
    calc.SetRegisterValue("SCU_HPOSCCON", 0x1001);
    calc.SetRegisterValue("SCU_PLLSTAT", 0xDDE9);
    clock = calc.GetMainClock();
  } catch (const CZEBException&) {
    return FALSE;
  }
  if (clock == 0) return FALSE;
  Log(100, "  Resulting internal clock: %d Hz...", static_cast<int>(clock));
  const std::string brgText = m_pSetup->m_fennicScrmBrgValue.GetItemValue();
  if (brgText.empty()) {
    Log(100, "Calculating default BRG config for %d baud...", static_cast<int>(baud));
    // Only this branch divides by the baud rate; words given by the user work without one.
    if (baud == 0) return FALSE;
    block.brgl = 0x1100;
    // 80 MHz and 115200 baud give 69 − 1 = 68, or 0x44. The mask keeps the 10 bits of the field.
    block.brgh = static_cast<WORD>((clock / (10 * baud) - 1) & 0x3FF);
  } else {
    Log(100, "Get BRG config from user input %s", brgText.c_str());
    if (!ParseFennicxBrgValues(brgText, block)) {
      Log(10, "Failed to get BRG config from %s !", brgText.c_str());
      return FALSE;
    }
  }
  Log(100, "New BRG settings for intended baud rate: %d ...", static_cast<int>(baud));
  Log(100, "  BRGL:            0x%04X", block.brgl);
  Log(100, "  BRGH:            0x%04X", block.brgh);
  return TRUE;
}

BOOL CSkiffTargetPort::CalcZrAscBaudGen(DWORD baud, DWORD& value) {
  if (!m_pInfo || !m_pSetup || baud == 0) return FALSE;
  const DWORD oscillator = m_pInfo->m_extClock.GetItemValue();
  const std::string calcName = m_pInfo->m_pllCalc.GetItemValue();
  if (oscillator == 0 || calcName.empty()) return FALSE;
  DWORD clock = 0;
  try {
    CZEBPllCalcWrapper pll;
    if (!pll.Create(calcName.c_str())) return FALSE;
    pll.SetOscFreq(static_cast<LONG>(oscillator));
    if (m_pInfo->m_pllValueCount.GetItemValue() == 3) {
      pll.SetRegisterValue(static_cast<LONG>(0), 20);
      pll.SetRegisterValue(static_cast<LONG>(1), m_pSetup->m_zrPllValue.GetItemValue());
      pll.SetRegisterValue(static_cast<LONG>(2), m_pSetup->m_zrPllValue2.GetItemValue());
      pll.SetRegisterValue(static_cast<LONG>(3), m_pSetup->m_zrPllValue3.GetItemValue());
    } else {
      // Bit 0 is set whatever the setup holds.
      pll.SetRegisterValue(static_cast<LONG>(0), m_pSetup->m_zrPllValue.GetItemValue() | 1);
    }
    clock = pll.GetPeriphClock();
  } catch (const CZEBException&) {
    return FALSE;
  }
  if (clock == 0) return FALSE;
  // Integer division cuts the divider: 48 MHz and 9600 baud give 156 − 1 = 155. The value is
  // written only on success.
  value = clock / (32 * baud) - 1;
  return TRUE;
}
