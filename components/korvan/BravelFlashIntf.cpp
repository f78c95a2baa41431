/*
 * Talks to a controller's boot loader over a serial port, one block out and one answer byte back.
 * InitTarget reads the port settings, and Connect opens the port, pulses the entry lines and
 * performs the handshake that the block methods rely on. Header and data blocks are built with a
 * trailing checksum and go through Exchange, which passes the answer to CheckLoaderResult; the
 * code stays in m_lastResult for the caller. The setup dialog is reached through a process-wide
 * hook and changes the same port and rate that the next Connect uses.
 */
#include "components/korvan/BravelFlashIntf.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "components/korvan/Korvan.h"
#include "components/korvan/engine/BravelFlashMod.h"
#include "components/korvan/engine/KorvanError.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/core/Text.h"
#include "platform/win/CommonDialogs.h"

namespace {

constexpr BYTE kBravelSyncByte = 0x80;
constexpr DWORD kBravelSyncWait = 500;     // ms, plus one byte's time
constexpr DWORD kBravelEntryPulse = 50;    // ms
constexpr DWORD kBravelQueueSize = 1000;   // bytes, both ways
constexpr DWORD kBravelQuietBytes = 5;     // the line is quiet after this many bytes' time
constexpr DWORD kBravelDrainLimit = 5000;  // ms
constexpr DWORD kBravelDrainPause = 10;    // ms

void BravelPause(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Starts from 0, so running it over a block with its checksum byte included gives 0.
BYTE BravelXor(const BYTE* bytes, size_t count) {
  BYTE sum = 0;
  for (size_t i = 0; i < count; ++i) sum ^= bytes[i];
  return sum;
}

// One hook for the whole process, shared by the interface objects.
BravelSetupDialogHook g_setupDialog = nullptr;

}  // namespace

BravelSetupDialogHook SetBravelSetupDialogHook(BravelSetupDialogHook hook) {
  BravelSetupDialogHook before = g_setupDialog;
  g_setupDialog = hook;
  return before;
}

// ---------------------------------------------------------------- the target side

BOOL CBravelFlashIntf::GetTargetState(BYTE* state) {
  if (state) *state = m_connected ? 1 : 0;
  return m_connected;
}

HRESULT CBravelFlashIntf::GetTargetInterfaceRef(IUnknown** targetInterface) {
  if (targetInterface) *targetInterface = nullptr;
  return E_NOTIMPL;
}

void CBravelFlashIntf::AttachTargetInterface(IUnknown*) { ThrowZEBException(E_NOTIMPL, nullptr, nullptr); }

// A missing or unreadable configuration is no failure: the answer is TRUE and the present settings
// stay in force.
BOOL CBravelFlashIntf::InitTarget(IUnknown* coreDescription, IUnknown*) {
  CZEBStorageWrapper config;
  try {
    CZEBCoreInfoWrapper core;
    if (!core.Attach(coreDescription) || !core.AccPrivateConfig("BravelIntf", config) || !config.IsValid()) return TRUE;
    // Kept beyond this call, because ShowTargetSetup writes the chosen settings back through it.
    m_config = config;
    m_portSel.clear();
    m_config.ReadString("PortSel", m_portSel, "");
    // "PortSel" wins; the number is a fallback, so with neither entry present the port becomes
    // "COM1".
    if (m_portSel.empty()) m_portSel = platform::Format("COM%d", static_cast<int>(m_config.ReadLong("PortNum", 1)));
    m_baudRate = m_config.ReadLong("BaudRate", kDefaultBaudRate);
  } catch (const CZEBException&) {
    // What was read so far stays.
  }
  return TRUE;
}

LONG CBravelFlashIntf::Connect() {
  // The remembered text is resolved to a number at each connect.
  const int number = m_ports.GetPortNumber(m_portSel);
  if (!m_port.Open(number, m_baudRate, kBravelQueueSize, kBravelQueueSize, 0, 0)) {
    ReportPort(number);
    return 0;
  }
  // The boot entry pulses; a line without control lines (a pseudo-terminal) ignores them.
  m_port.SetRTS(1);
  // Both lines are on for 50 ms, then DTR drops, and RTS follows 50 ms later.
  m_port.SetDTR(1);
  BravelPause(kBravelEntryPulse);
  m_port.SetDTR(0);
  BravelPause(kBravelEntryPulse);
  m_port.SetRTS(0);
  // Bytes that came in during the pulses would otherwise be read as the loader's answer to the
  // sync byte.
  m_port.Purge(1, 1);
  if (!SynchronizeLoader()) {
    m_port.Close();
    Report(KE_NO_LOADER_RESPONSE);
    return 0;
  }
  m_port.Purge(1, 1);
  // Set before the server is told, so a server that asks back already finds the interface
  // connected.
  m_connected = TRUE;
  TellAttached();
  return 1;
}

void CBravelFlashIntf::Disconnect() {
  // The reverse order of Connect: the server hears of the release while the port is still open and
  // the state still says connected.
  TellReleased();
  m_port.Close();
  m_connected = FALSE;
}

INT_PTR CBravelFlashIntf::RunSetupDialog(HWND parent, LONG& baudRate) {
  return g_setupDialog ? g_setupDialog(parent, *this, baudRate) : IDCANCEL;
}

BOOL CBravelFlashIntf::ShowTargetSetup(HWND parent) {
  // The dialog works on a copy of the rate, but RememberPort changes m_portSel directly while it
  // runs, which is why the old port is saved here.
  LONG baudRate = static_cast<LONG>(m_baudRate);
  const std::string portSel = m_portSel;
  if (RunSetupDialog(parent, baudRate) != IDOK) {
    m_portSel = portSel;  // a port remembered before a refused OK stays unremembered
    return FALSE;
  }
  // An open port is left as it is; the new rate and port count from the next Connect.
  m_baudRate = static_cast<DWORD>(baudRate);
  if (m_config.IsValid()) {
    try {
      m_config.WriteString("PortSel", m_portSel.c_str());
      m_config.WriteLong("BaudRate", m_baudRate, FALSE, 0);
      m_config.Save();
    } catch (const CZEBException&) {
      // The settings hold for this run.
    }
  }
  return TRUE;
}

// ---------------------------------------------------------------- the bootstrap loader

BOOL CBravelFlashIntf::SynchronizeLoader() {
  // Fails silently; Connect makes the report. The port has to be open.
  const BYTE sync = kBravelSyncByte;
  DWORD written = 0;
  if (!m_port.Write(1, &sync, &written) || written != 1) return FALSE;
  if (m_port.WaitForInput(1, kBravelSyncWait) < 1) return FALSE;
  BYTE answer = 0;
  DWORD read = 0;
  if (!m_port.Read(1, &answer, &read, 0) || read != 1) return FALSE;
  return answer == BravelLoaderAnswer::kAccepted;
}

// A failed write reports the caller's message and leaves m_lastResult at the earlier block's code;
// a missing or unreadable answer stores kNoAnswer instead.
BOOL CBravelFlashIntf::Exchange(const BYTE* block, DWORD length, UINT writeFailure, ULONG timeout) {
  DWORD written = 0;
  if (!m_port.Write(length, block, &written) || written != length) {
    Report(writeFailure);
    return FALSE;
  }
  if (m_port.WaitForInput(1, timeout) < 1) {
    m_lastResult = BravelLoaderAnswer::kNoAnswer;
    Report(KE_NO_TARGET_RESPONSE);
    return FALSE;
  }
  BYTE answer = 0;
  DWORD read = 0;
  if (!m_port.Read(1, &answer, &read, 0) || read != 1) {
    m_lastResult = BravelLoaderAnswer::kNoAnswer;
    Report(KE_READ_RESULT_CODE_FAILED);
    return FALSE;
  }
  return CheckLoaderResult(answer);
}

BOOL CBravelFlashIntf::SendHeaderBlock(DWORD mode, const BYTE* data5, ULONG timeout) {
  // A late byte from an earlier exchange would otherwise pass for the answer to this block.
  m_port.Purge(1, 1);
  BYTE block[8] = {0x00, static_cast<BYTE>(mode)};
  // Without data the five bytes go out as zeros.
  if (data5) std::memcpy(block + 2, data5, 5);
  // Mode 4 with data 7, 7, 7, 0xFF, 3 gives the checksum 0xFF.
  block[7] = BravelXor(block, 7);
  return Exchange(block, sizeof block, KE_WRITE_HEADER_BLOCK_FAILED, timeout);
}

BOOL CBravelFlashIntf::SendDataBlock(ULONG blockSize, ULONG count, const BYTE* data, BOOL last, ULONG timeout) {
  m_port.Purge(1, 1);
  BYTE block[kBlockBuffer] = {};
  DWORD length = 0;
  if (!last) {
    // Type 1: the data and the checksum.
    if (count + 2 > kBlockBuffer) return Report(KE_WRITE_DATA_BLOCK_FAILED), FALSE;
    // Type byte, data and checksum have to fit in 98 bytes, which leaves at most 96 data bytes;
    // blockSize plays no part here.
    block[0] = 0x01;
    if (count) std::memcpy(block + 1, data, count);
    length = count + 1;
  } else {
    // Type 2: the count, the data, zero fill up to byte N, the checksum.
    const ULONG body = std::max(count + 1, blockSize);
    // With blockSize 32 and 5 data bytes, body is 32: the data sits at 2 to 6, zeros from the
    // cleared buffer at 7 to 32, the checksum at 33. The 34 bytes sent equal a type 1 block of 32
    // data bytes. The count byte leaves room for at most 95 data bytes.
    if (body + 2 > kBlockBuffer) return Report(KE_WRITE_DATA_BLOCK_FAILED), FALSE;
    block[0] = 0x02;
    block[1] = static_cast<BYTE>(count);
    if (count) std::memcpy(block + 2, data, count);
    length = body + 1;
  }
  block[length] = BravelXor(block, length);
  return Exchange(block, length + 1, KE_WRITE_DATA_BLOCK_FAILED, timeout);
}

BOOL CBravelFlashIntf::CheckLoaderResult(DWORD code) {
  // Stored before the code is judged: a verify difference and a refusal both return FALSE, and
  // GetLastLoaderResult is how the caller tells them apart.
  m_lastResult = static_cast<BYTE>(code);
  switch (m_lastResult) {
    case BravelLoaderAnswer::kVerifyDifference:
      return FALSE;  // the verify decides what a difference means
    case BravelLoaderAnswer::kAccepted:
      return TRUE;
    case BravelLoaderAnswer::kProtectionError:
      Report(KE_LOADER_PROTECTION_ERROR);
      return FALSE;
    case BravelLoaderAnswer::kChecksumError:
      Report(KE_LOADER_CHECKSUM_ERROR);
      return FALSE;
    case BravelLoaderAnswer::kBlockTypeError:
      Report(KE_BLOCK_TYPE_ERROR);
      return FALSE;
    default:
      return FALSE;  // not accepted; the module's job reports its own failure
  }
}

// The argument is not used; the limit is the constant. Reaching it also answers TRUE, so the
// result does not prove that the line went quiet.
BOOL CBravelFlashIntf::WaitLoaderReady(ULONG) {
  const auto start = std::chrono::steady_clock::now();
  while (m_port.WaitForInput(kBravelQuietBytes, 0) > 0) {
    BravelPause(kBravelDrainPause);
    m_port.Purge(1, 1);
    // Tested after the purge, so at least one round of discarding takes place when input is
    // waiting.
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kBravelDrainLimit)) break;
  }
  return TRUE;
}

// ---------------------------------------------------------------- the port choice

void CBravelFlashIntf::ListPorts(CBravelPortLister& lister) {
  if (m_ports.RefreshPortList()) {
    for (int i = 0; i < m_ports.GetPortCount(); ++i) {
      const auto& port = m_ports.GetPort(i);
      lister.AddPort(CComPortHelper::FormatPortText(port.first, port.second));
    }
    return;
  }
  // When the port list cannot be refreshed, COM0 to COM31 are offered unchecked, for example
  // "COM3: PC Serial Port 3".
  for (int i = 0; i < 32; ++i) lister.AddPort(platform::Format("COM%d: PC Serial Port %d", i, i));
}

BOOL CBravelFlashIntf::IsRememberedPort(const std::string& portText, BOOL& byDescription) {
  return CComPortHelper::MatchPortText(portText, m_portSel, byDescription);
}

// Changes the setting in memory; ShowTargetSetup stores it after OK or puts the old one back.
void CBravelFlashIntf::RememberPort(const std::string& portText, BOOL byDescription) {
  m_portSel = CComPortHelper::GetRememberedText(portText, byDescription);
}

// ---------------------------------------------------------------- the server

CZEBDiagHelper* CBravelFlashIntf::DiagHelper() { return GetOwner() ? &GetOwner()->Diag() : nullptr; }

// Without an owner nothing is told, so the interface also runs on its own.
void CBravelFlashIntf::TellAttached() {
  if (GetOwner()) GetOwner()->AttachTarget();
}

void CBravelFlashIntf::TellReleased() {
  if (GetOwner()) GetOwner()->ReleaseTarget();
}

// The id serves as both message and code; without a diagnostic helper the report is dropped and
// the caller's return value is the only sign.
void CBravelFlashIntf::Report(UINT id) {
  if (CZEBDiagHelper* diag = DiagHelper()) diag->ResourceError(id, E_FAIL, nullptr, nullptr, id);
}

void CBravelFlashIntf::ReportPort(int portNumber) {
  if (CZEBDiagHelper* diag = DiagHelper())
    diag->FormatResourceError(KE_OPEN_SERIAL_PORT_FAILED, E_FAIL, KE_OPEN_SERIAL_PORT_FAILED, portNumber);
}
