/*
 * Holds the register words of one GTM channel, hands out copies of them and of the channel block,
 * and maps a target address to the word that backs it.
 */
#include "components/targintf/brp/GTMBrpTable.h"

#include <cstring>

namespace {
// The offsets of words 8 to 19 from the channel's registers, in layout A and in layout B.
constexpr ULONG kGTMOffsetsA[12] = {0x40, 0x20, 0x24, 0x44, 0x48, 0x4C, 0x50, 0x74, 0x28, 0x2C, 0x78, 0x7C};
constexpr ULONG kGTMOffsetsB[12] = {0x04, 0x00, 0x28, 0x2C, 0x30, 0x34, 0x38, 0x400, 0x404, 0x408, 0x40C, 0x410};
}  // namespace

CoGTMContext::CoGTMContext() {
  m_Registers[20] = 0xFFFFFFFF;
  m_Registers[kGTMContextStride] = 0xFFFFFFFF;
}

HRESULT CoGTMContext::GetRegisters(ULONG* registers) {
  if (!registers) return E_POINTER;
  std::memcpy(registers, m_Registers, sizeof m_Registers);
  return S_OK;
}

HRESULT CoGTMContext::GetChannelInfo(ULONG* channel) {
  if (!channel) return E_POINTER;
  std::memcpy(channel, m_Channel, sizeof m_Channel);
  return S_OK;
}

ULONG* CoGTMContext::WordAt(ULONG address) {
  const ULONG base = m_Channel[kGTMChannelModuleBase];
  if (base == 0) return nullptr;
  // Unsigned 32-bit arithmetic throughout.
  const ULONG offset = address - m_Channel[kGTMChannelNumber] * m_Registers[kGTMContextStride] - base;
  const ULONG layout = m_Channel[kGTMChannelLayout];
  const bool a = layout == 1 || layout == 2 || layout == 4;
  const bool b = layout == 3;
  const ULONG window = b ? 0x08 : 0x00;
  // Words 0 to 7 fill a 32-byte window, where any byte of a word selects it; layout B starts it at
  // 8, as offsets 0 and 4 belong to words 9 and 8.
  if (offset >= window && offset - window <= 0x1F) return &m_Registers[(offset - window) / 4];
  if (!a && !b) return nullptr;
  const ULONG* offsets = a ? kGTMOffsetsA : kGTMOffsetsB;
  for (ULONG i = 0; i < 12; ++i)
    if (offset == offsets[i]) return &m_Registers[8 + i];
  return nullptr;
}

HRESULT CreateGTMContext(CoGTMContext** context) {
  if (!context) return E_POINTER;
  *context = nullptr;
  const HRESULT hr = platform::CreateInstance(context);
  // Every creation failure is reported as E_OUTOFMEMORY, whatever CreateInstance returned.
  return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}
