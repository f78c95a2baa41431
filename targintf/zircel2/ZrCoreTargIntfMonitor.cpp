// The second-generation core target interface: monitor extensions (target routines with eight
// 16-bit arguments and results, the register context written back before the next user start)
// and the user streams between the host's channels and the target's rings.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/base/system/NumberParsing.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"

namespace {

constexpr DWORD kZrMonGroup = 0xF0000494;
constexpr DWORD kZrMonRouting = 0xF0000490;
constexpr DWORD kZrSimioBlock = 1024;
// The monitor routing of a routine: set before its start, cleared again once it has finished.
constexpr CZircelPort::SideWrite kZrMonBefore[2] = {{kZrMonGroup, 6, 7}, {kZrMonRouting, 0x30, 0xF0}};
constexpr CZircelPort::SideWrite kZrMonAfter[2] = {{kZrMonRouting, 0, 0xF0}, {kZrMonGroup, 0, 6}};

// "SimioAddr" as a number: the whole text in the framework's number forms (decimal, "0x" prefix,
// "h" or "b" suffix).
bool ZrSimioNumber(const std::string& text, ULONG* value) {
  LONG parsed = 0;
  if (!StrVal(text.c_str(), &parsed, NumTypeDetect)) return false;
  *value = static_cast<ULONG>(parsed);
  return true;
}

// The symbol of a channel: a text with at most one integer field (%d, %u, %x, %X, with flags and a
// width) receives the channel number; any other '%' use leaves the text as it is, so the setup
// text never acts as a format of its own.
std::string ZrSimioSymbol(const std::string& text, ULONG channel) {
  size_t field = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') return text;
    size_t j = i + 1;
    while (j < text.size() && (std::strchr("-+ 0#", text[j]) || std::isdigit(static_cast<unsigned char>(text[j])))) ++j;
    if (j >= text.size() || !std::strchr("duxX", text[j]) || field != std::string::npos) return text;
    field = i;
    i = j;
  }
  if (field == std::string::npos) return text;
  char out[512];
  std::snprintf(out, sizeof out, text.c_str(), static_cast<unsigned>(channel));
  return out;
}

}  // namespace

// ---------------------------------------------------------------- monitor extensions

HRESULT CoZrCoreTargIntf::StartMonExt(ULONG start, ULONG bytes, void* params, ULONG) {
  if (!m_pBase || !Info()) return E_FAIL;
  if (m_pBase->IsRunning() == S_OK) return m_diag.ResourceError(IDS_ZRC_TARGET_RUNNING, E_FAIL, nullptr, nullptr, 0);
  if (!IsMasterCore()) return m_diag.ReportError("Can't execute monitor extensions !", E_FAIL, nullptr, nullptr, 0);
  try {
    if (ApplySetupChanges() && m_pPort) {
      if (bytes != 16 || !params) return E_INVALIDARG;
      if (start & 3) {
        m_diag.SetLastErrorCode(E_INVALIDARG);
        return E_INVALIDARG;
      }
      DWORD words[8];
      const USHORT* arguments = static_cast<const USHORT*>(params);
      for (int i = 0; i < 8; ++i) words[i] = arguments[i];
      m_bMonitorRan = TRUE;
      // The port sends the routing with the start in few lists where it can.
      switch (m_pPort->StartTargetRoutineQueued(start, words, kZrMonBefore, 2)) {
        case CZircelPort::kRoutineDone:
          EndRetries(CZircelPort::kMemOk);
          return S_OK;
        case CZircelPort::kRoutineFailed:
          break;
        case CZircelPort::kRoutineStepByStep:
          for (const CZircelPort::SideWrite& w : kZrMonBefore) PortWrite(1, 3, w.address, w.value, w.mask);
          if (m_pPort->StartTargetRoutine(start, words)) return S_OK;
          break;
      }
    }
  } catch (...) {
  }
  m_pBase->RequestConnectionCheck();
  return E_FAIL;
}

HRESULT CoZrCoreTargIntf::GetMonExtResult(ULONG bytes, void* buffer, ULONG, ULONG* count) {
  if (bytes < 16 || !buffer) return E_INVALIDARG;
  if (!m_pBase) return E_FAIL;
  BOOL finished = FALSE;
  DWORD words[8] = {};
  // The port reads the routing with the poll and clears it with the context in few lists where
  // it can.
  CZircelPort::RoutineAnswer answer =
      m_pPort ? m_pPort->PollTargetRoutineQueued(&finished, words, kZrMonAfter, 2) : CZircelPort::kRoutineFailed;
  const BOOL stepByStep = answer == CZircelPort::kRoutineStepByStep;
  if (stepByStep)
    answer = m_pPort->PollTargetRoutine(&finished, words) ? CZircelPort::kRoutineDone : CZircelPort::kRoutineFailed;
  if (answer != CZircelPort::kRoutineDone) {
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  if (!finished) return 1;
  if (stepByStep)
    for (const CZircelPort::SideWrite& w : kZrMonAfter) PortWrite(1, 3, w.address, w.value, w.mask);
  else
    EndRetries(CZircelPort::kMemOk);
  USHORT* results = static_cast<USHORT*>(buffer);
  for (int i = 0; i < 8; ++i) results[i] = static_cast<USHORT>(words[i]);
  if (count) *count = 16;
  return S_OK;
}

BOOL CoZrCoreTargIntf::RestoreMonitorContext() {
  void* image = nullptr;
  if (!m_pPort || !m_pZircelBase || m_pZircelBase->GetRegisterImage(&image) != S_OK || !image) return FALSE;
  const DWORD* context = static_cast<const DWORD*>(image);
  static const DWORD kTail[7] = {0xFE00, 0xFE04, 0xFE08, 0xFE28, 0xFE2C, 0xFE3C, 0xFE38};
  DWORD addresses[CZircelPort::kContextWords], values[CZircelPort::kContextWords];
  for (int i = 0; i < 16; ++i) {
    addresses[i] = m_dwRegsBase + CZircelPort::kAddrRegs + 4 * i;
    addresses[16 + i] = m_dwRegsBase + CZircelPort::kDataRegs + 4 * i;
  }
  for (int i = 0; i < 7; ++i) addresses[32 + i] = m_dwRegsBase + kTail[i];
  for (int i = 0; i < CZircelPort::kContextWords; ++i) values[i] = context[i];
  return m_pPort->WriteList(1, CZircelPort::kWidth32, CZircelPort::kContextWords, addresses, values, nullptr, 0) ==
         CZircelPort::kMemOk;
}

// ---------------------------------------------------------------- user streams

BOOL CoZrCoreTargIntf::SetupSimioSync(BOOL messages) {
  CInfo* info = Info();
  if (!info || !m_pPort) return FALSE;
  const ULONG channels = info->m_numOfSimioChannels.GetItemValue();
  for (ULONG i = 0; i < channels; ++i) {
    if (i < 4) m_pPort->SetStreamChannelAddress(static_cast<int>(i), 0xFFFFFFFF);
    if (!m_pUserStream || m_pUserStream->IsChannelOpen(i) != S_OK) continue;
    if (m_pUserStream->IsAddressValid(i) != S_OK) {
      m_pUserStream->InvalidateAddress(i);
      const std::string text = Setup()->m_simioAddr.GetItemValue();
      ULONG address = 0;
      BOOL resolved = ZrSimioNumber(text, &address);
      if (!resolved && !text.empty())
        resolved = m_pBase->ResolveAddress(ZrSimioSymbol(text, i).c_str(), &address) == S_OK;
      if (resolved)
        m_pUserStream->SetAddress(i, address);
      else if (messages && m_diag.GetLevel() > 9)
        m_diag.LevelPrintf(1, "Invalid SIMIO synchronization address/symbol '%s' selected !\nSIMIO disabled !",
                           text.c_str());
    }
    ULONG address = 0;
    if (m_pUserStream->GetAddress(i, &address) == S_OK && i < 4)
      m_pPort->SetStreamChannelAddress(static_cast<int>(i), address);
  }
  return TransferSimioToTarget();
}

BOOL CoZrCoreTargIntf::TransferSimioToTarget() {
  CInfo* info = Info();
  if (!info || !m_pUserStream || !m_pPort) return TRUE;
  BYTE buffer[kZrSimioBlock];
  const ULONG channels = info->m_numOfSimioChannels.GetItemValue();
  for (ULONG channel = 0; channel < channels; ++channel) {
    if (m_pUserStream->IsChannelOpen(channel) != S_OK) continue;
    for (;;) {
      ULONG pending = 0;
      if (m_pUserStream->GetHostDataCount(channel, &pending) != S_OK || pending == 0) break;
      const ULONG count = pending < kZrSimioBlock ? pending : kZrSimioBlock;
      ULONG taken = 0;
      if (m_pUserStream->GetHostData(channel, count, buffer, &taken) != S_OK || taken != count) {
        m_diag.InternalError(0x0010000C, nullptr);
        return FALSE;
      }
      DWORD written = 0;
      if (!m_pPort->WriteStream(channel, count, buffer, &written)) return FALSE;
      if (written < count) {
        m_pUserStream->ReturnHostData(channel, count - written);
        break;
      }
    }
  }
  return TRUE;
}

BOOL CoZrCoreTargIntf::TransferSimioToHost() {
  CInfo* info = Info();
  if (!info || !m_pUserStream || !m_pPort) return TRUE;
  BYTE buffer[kZrSimioBlock];
  const ULONG channels = info->m_numOfSimioChannels.GetItemValue();
  for (ULONG channel = 0; channel < channels; ++channel) {
    if (m_pUserStream->IsChannelOpen(channel) != S_OK) continue;
    for (;;) {
      ULONG free = 0;
      if (m_pUserStream->GetTargetDataSpace(channel, &free) != S_OK || free == 0) break;
      const ULONG count = free < kZrSimioBlock ? free : kZrSimioBlock;
      DWORD read = 0;
      if (!m_pPort->ReadStream(channel, count, buffer, &read)) return FALSE;
      if (read == 0) break;
      ULONG stored = 0;
      if (m_pUserStream->PutTargetData(channel, read, buffer, &stored) != S_OK || stored != read) {
        m_diag.InternalError(0x0010000B, nullptr);
        return FALSE;
      }
    }
  }
  return TRUE;
}
