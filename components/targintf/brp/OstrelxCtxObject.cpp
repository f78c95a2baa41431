/*
 * Keeps a copy of a 16-bit core's registers and hands it out by index, by name and by register
 * address. Address access goes through MapAddress, which returns a pointer into the object's own
 * arrays, so a write changes the stored word and not the target. The register block is searched
 * first, then the OstrelV2 and ST10F2XX words if their flags are on; with both on, an address
 * found in both tables means the OstrelV2 word. CopyTo and Clone pass the register and extension
 * blocks to another context through its interface.
 */
#include "components/targintf/brp/OstrelxCtxObject.h"

#include <cstring>

namespace {

// The register addresses of the register block's words 17-29 and 32 (0: no address).
struct OstrelxAddressWord {
  // Pairs a register address with the index of its word in the array the table belongs to.
  ULONG address;
  ULONG word;
};
constexpr OstrelxAddressWord kOstrelxBlockAddresses[] = {
    {0xFE10, 0},  {0xFE00, 17}, {0xFE02, 18}, {0xFE04, 19}, {0xFE06, 20}, {0xFF0E, 21}, {0xFE0C, 22}, {0xFE0E, 23},
    {0xFFFE, 24}, {0xFE08, 25}, {0xFF10, 26}, {0xFE12, 27}, {0xFE16, 28}, {0xFE14, 29}, {0xFFAC, 32}};
// The OstrelV2 words by address (index into the extension words) and the ST10F2XX words.
constexpr OstrelxAddressWord kOstrelV2Addresses[] = {{0xFE18, 0}, {0xFF0C, 1}, {0xFF12, 2}, {0xF004, 4}, {0xF006, 5},
                                                     {0xF000, 6}, {0xF002, 7}, {0xFF08, 8}, {0xFF0A, 9}};
// These addresses also stand in the OstrelV2 table but with other indexes: 0xF004 is word 0 here
// and word 4 there.
constexpr OstrelxAddressWord kSt10Addresses[] = {{0xF004, 0}, {0xF006, 1}, {0xF000, 2},
                                                 {0xF002, 3}, {0xFF08, 4}, {0xFF0A, 5}};

// A mask half is active when it is neither 0 nor all ones.
USHORT OstrelxMerge(USHORT old, USHORT value, USHORT mask) {
  // A mask of 0 replaces the whole word just as 0xFFFF does; it does not protect the old value.
  // Old 0x1234 with value 0xABCD and mask 0x00FF gives 0x12CD.
  if (mask == 0 || mask == 0xFFFF) return value;
  return static_cast<USHORT>((old & ~mask) | (value & mask));
}

HRESULT OstrelxIndexed(const USHORT* words, ULONG index, USHORT* word) {
  if (!word) return E_POINTER;
  // Callers pass the first word of a register pair, so only index 0 or 1 stays inside that pair.
  if (index > 1) return E_INVALIDARG;
  *word = words[index];
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------- IZEBOstrelxContext

HRESULT CoOstrelxCtxObject::GetBaseWord(USHORT* word) {
  if (!word) return E_POINTER;
  *word = m_regs[0];
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetGPR(ULONG index, USHORT* word) {
  if (!word) return E_POINTER;
  // Word 0 of the block is the base word, so R0 to R15 lie in words 1 to 16.
  if (index > 15) return E_INVALIDARG;
  *word = m_regs[1 + index];
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetByteRegister(ULONG index, BYTE* value) {
  if (!value) return E_POINTER;
  if (index > 15) return E_INVALIDARG;
  // Two byte registers share a word, the even index taking the low byte and the odd one the high
  // byte: index 5 is the high byte of word 3, which is R2.
  const USHORT word = m_regs[1 + index / 2];
  *value = static_cast<BYTE>((index & 1) ? word >> 8 : word & 0xFF);
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetPagingWord(ULONG index, USHORT* word) {
  if (!word) return E_POINTER;
  if (index > 3) return E_INVALIDARG;
  *word = m_regs[17 + index];
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetMultiplyWords(USHORT* first, USHORT* second, USHORT* third) {
  // Each pointer is optional, so a caller can ask for just the words it needs.
  if (first) *first = m_regs[21];
  if (second) *second = m_regs[22];
  if (third) *third = m_regs[23];
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetPC32(ULONG* pc) {
  if (!pc) return E_POINTER;
  *pc = GetPC();
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetStatusWord(USHORT* word) {
  if (!word) return E_POINTER;
  *word = m_regs[kPsw];
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetStackPointer(USHORT* word) {
  if (!word) return E_POINTER;
  *word = m_regs[27];
  return S_OK;
}

// Bits 16-23: the saved code segment when asked for and extension bit 11 is clear, else the
// current one.
HRESULT CoOstrelxCtxObject::GetSavedPC(const LONG* flag, ULONG* pc) {
  if (!pc) return E_POINTER;
  USHORT extension = 0;
  // The extension is a byte array; copying its first two bytes out avoids the alignment and
  // aliasing trouble of a cast pointer.
  std::memcpy(&extension, m_extension, sizeof extension);
  // A non-null flag pointer is what asks for the saved segment; the number behind it is not read.
  // Segment 0x00C1 with saved pointer 0x2000 gives 0x00C12000.
  const USHORT segment = flag && !(extension & 0x0800) ? m_regs[kSavedCs] : m_regs[kCs];
  *pc = static_cast<ULONG>(segment & 0xFF) << 16 | m_regs[kSavedIp];
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetTrapCause(ULONG* cause) {
  // This is the number DecodeTrapCause stored last, unless the register block was loaded or
  // written since.
  if (!cause) return E_POINTER;
  *cause = m_regs[kTrapCause];
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetStatusTopBits(ULONG* bits) {
  // The shift leaves bits 12 to 15 as a number from 0 to 15: a status word of 0x5800 gives 5.
  if (!bits) return E_POINTER;
  *bits = static_cast<ULONG>(m_regs[kPsw]) >> 12;
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetExtensionTopBits(ULONG* bits) {
  if (!bits) return E_POINTER;
  USHORT extension = 0;
  std::memcpy(&extension, m_extension, sizeof extension);
  *bits = static_cast<ULONG>(extension) >> 13;
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetStackLimits(USHORT* first, USHORT* second) {
  // Both pointers are required here, unlike in GetMultiplyWords, and nothing is written if one is
  // missing.
  if (!first || !second) return E_POINTER;
  *first = m_regs[28];
  *second = m_regs[29];
  return S_OK;
}

HRESULT CoOstrelxCtxObject::ReadRegister(ULONG address, USHORT* word) {
  if (!word) return E_POINTER;
  USHORT* at = nullptr;
  // The address is not rounded down as in ReadByAddress, so an odd one matches no register and is
  // refused.
  if (!MapAddress(address, &at)) return E_INVALIDARG;
  *word = *at;
  return S_OK;
}

HRESULT CoOstrelxCtxObject::WriteRegister(ULONG address, USHORT word) {
  USHORT* at = nullptr;
  if (!MapAddress(address, &at)) return E_INVALIDARG;
  *at = word;
  return S_OK;
}

// A general purpose register's offset with the flag: its place in memory (the base word plus the
// offset); otherwise the address itself.
HRESULT CoOstrelxCtxObject::GetRegisterAddress(ULONG address, LONG flag, ULONG* result) {
  if (!result) return E_POINTER;
  USHORT* at = nullptr;
  // The lookup only checks that the register exists; its pointer is not used. With the flag set
  // and a base word of 0xFC00, address 6 (R3) becomes 0xFC06, while 0xFE12 comes back unchanged.
  if (!MapAddress(address, &at)) return E_INVALIDARG;
  *result = flag && address <= 30 && !(address & 1) ? m_regs[0] + address : address;
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetRegisters(BYTE* registers) {
  if (!registers) return E_POINTER;
  // No size is passed, so the caller's buffer must hold the whole block of kOstrelxContextWords
  // words.
  std::memcpy(registers, m_regs, sizeof m_regs);
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetExtension(BYTE* extension) {
  if (!extension) return E_POINTER;
  // Only the first 4 bytes go out, so a 4-byte buffer is enough here, whereas SetExtension reads
  // all 20.
  std::memcpy(extension, m_extension, 4);
  return S_OK;
}

HRESULT CoOstrelxCtxObject::SetRegisters(const BYTE* registers) {
  if (!registers) return E_POINTER;
  std::memcpy(m_regs, registers, sizeof m_regs);
  return S_OK;
}

HRESULT CoOstrelxCtxObject::SetExtension(const BYTE* extension) {
  if (!extension) return E_POINTER;
  std::memcpy(m_extension, extension, sizeof m_extension);
  return S_OK;
}

HRESULT CoOstrelxCtxObject::Clone(IZEBOstrelxContext** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  CoOstrelxCtxObject* object = nullptr;
  if (FAILED(CreateOstrelxContext(&object)) || !object) return E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(platform::IidOf<IZEBOstrelxContext>(), reinterpret_cast<void**>(clone));
  // The creator's reference is given up whether or not the query succeeded: on success the
  // caller's reference keeps the object alive, on failure this frees it.
  object->Release();
  if (FAILED(hr)) return E_NOINTERFACE;
  // The clone keeps the time stamp of its own creation, as CopyTo does not carry one over.
  CopyTo(*clone);
  return S_OK;
}

HRESULT CoOstrelxCtxObject::StampTime() {
  StampContextTime(&m_dtTimeStamp, &m_nTimeStampStatus);
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetTimeStamp(DATE* date) {
  if (!date) return E_POINTER;
  *date = m_dtTimeStamp;
  return S_OK;
}

// ---------------------------------------------------------------- the extensions

HRESULT CoOstrelxCtxObject::GetVectorControl(USHORT* word) {
  if (!word) return E_POINTER;
  *word = m_ov2[0];
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetStackPage(USHORT* word) {
  if (!word) return E_POINTER;
  *word = m_ov2[1];
  return S_OK;
}

HRESULT CoOstrelxCtxObject::GetVectorSegment(USHORT* word) {
  if (!word) return E_POINTER;
  *word = m_ov2[2];
  return S_OK;
}

// The offset picks the first word of a pair: 4 for 0xF004 and 0xF006, 6 for 0xF000 and 0xF002, 8
// for 0xFF08 and 0xFF0A. The core flags are not checked in these getters.
HRESULT CoOstrelxCtxObject::GetWordF004(ULONG index, USHORT* word) { return OstrelxIndexed(m_ov2 + 4, index, word); }
HRESULT CoOstrelxCtxObject::GetWordF000(ULONG index, USHORT* word) { return OstrelxIndexed(m_ov2 + 6, index, word); }
HRESULT CoOstrelxCtxObject::GetWordFF08(ULONG index, USHORT* word) { return OstrelxIndexed(m_ov2 + 8, index, word); }
HRESULT CoOstrelxCtxObject::GetSt10WordF004(ULONG index, USHORT* word) { return OstrelxIndexed(m_st10, index, word); }
HRESULT CoOstrelxCtxObject::GetSt10WordF000(ULONG index, USHORT* word) {
  return OstrelxIndexed(m_st10 + 2, index, word);
}
HRESULT CoOstrelxCtxObject::GetSt10WordFF08(ULONG index, USHORT* word) {
  return OstrelxIndexed(m_st10 + 4, index, word);
}

// ---------------------------------------------------------------- by address and name

void CoOstrelxCtxObject::CopyTo(IZEBOstrelxContext* other) {
  if (!other) return;
  other->SetRegisters(reinterpret_cast<const BYTE*>(m_regs));
  other->SetExtension(m_extension);
}

BOOL CoOstrelxCtxObject::MapAddress(ULONG address, USHORT** word) {
  if (!word) return FALSE;
  // Even addresses 0 to 30 are the general purpose registers: address 6 gives word 4, which is R3.
  if (address <= 30 && !(address & 1)) {
    *word = &m_regs[1 + address / 2];
    return TRUE;
  }
  for (const auto& entry : kOstrelxBlockAddresses)
    if (entry.address == address) {
      *word = &m_regs[entry.word];
      return TRUE;
    }
  if (m_nOstrelV2)
    for (const auto& entry : kOstrelV2Addresses)
      if (entry.address == address) {
        *word = &m_ov2[entry.word];
        return TRUE;
      }
  if (m_nSt10F2xx)
    for (const auto& entry : kSt10Addresses)
      if (entry.address == address) {
        *word = &m_st10[entry.word];
        return TRUE;
      }
  return FALSE;
}

BOOL CoOstrelxCtxObject::MapName(const char* name, USHORT** word) {
  if (!name || !word || name[0] != 'R' || !name[1]) return FALSE;
  int index = 0;
  for (const char* p = name + 1; *p; ++p) {
    // Testing the index before each further digit keeps it at 159 or less, so a long digit string
    // cannot overflow it. "R1599" ends here, while "R159" is turned away by the check after the
    // loop.
    if (*p < '0' || *p > '9' || index > 15) return FALSE;
    index = index * 10 + (*p - '0');
  }
  // "R01" and the like are no names.
  if (index > 15 || (name[1] == '0' && name[2])) return FALSE;
  *word = &m_regs[1 + index];
  return TRUE;
}

BOOL CoOstrelxCtxObject::ReadByAddress(ULONG size, ULONG address, ULONG* value) {
  if (!value) return FALSE;
  USHORT* word = nullptr;
  // Rounding down finds the word that holds an odd byte address; the lowest bit then picks the
  // high or low byte.
  if (!MapAddress(address & ~1u, &word)) return FALSE;
  if (size == 2) {
    *value = *word;
  } else if (size == 1) {
    *value = (address & 1) ? *word >> 8 : *word & 0xFF;
  } else {
    USHORT* high = nullptr;
    // Any size other than 1 or 2 is read as two words, the higher address giving the upper half.
    // Address 0 yields R1 above R0; address 30 fails because no register lies at 32.
    if ((address & 1) || !MapAddress(address + 2, &high)) return FALSE;
    *value = static_cast<ULONG>(*high) << 16 | *word;
  }
  return TRUE;
}

BOOL CoOstrelxCtxObject::WriteByAddress(ULONG size, ULONG address, ULONG value, ULONG mask) {
  USHORT* word = nullptr;
  if (!MapAddress(address & ~1u, &word)) return FALSE;
  if (size == 1) {
    // The byte lane of the address (odd: the high byte), so that the word reads back what the
    // target register holds after a byte write.
    const unsigned shift = (address & 1) ? 8 : 0;
    const USHORT lane = static_cast<USHORT>(0xFF << shift);
    // A byte mask of 0 stands for the whole byte. Word 0x1234 at an odd address with value 0xAB
    // and mask 0x0F becomes 0x1B34.
    const USHORT byteMask = static_cast<USHORT>((mask & 0xFF) == 0 ? lane : ((mask & 0xFF) << shift));
    *word = static_cast<USHORT>((*word & ~byteMask) | ((static_cast<USHORT>(value & 0xFF) << shift) & byteMask));
    return TRUE;
  }
  *word = OstrelxMerge(*word, static_cast<USHORT>(value & 0xFFFF), static_cast<USHORT>(mask & 0xFFFF));
  if (size == 2) return TRUE;
  USHORT* high = nullptr;
  if (!MapAddress((address & ~1u) + 2, &high)) return FALSE;
  *high = OstrelxMerge(*high, static_cast<USHORT>(value >> 16), static_cast<USHORT>(mask >> 16));
  return TRUE;
}

void CoOstrelxCtxObject::MakeSavedPCCurrent() {
  // The saved pair itself stays as it is, so a second call gives the same result.
  m_regs[kIp] = m_regs[kSavedIp];
  m_regs[kCs] = (m_ov2[3] & 0x0800) ? 0 : m_regs[kSavedCs];
}

ULONG CoOstrelxCtxObject::DecodeTrapCause(USHORT flags) {
  static const struct {
    USHORT bit;
    ULONG code;
  } kCodes[] = {{0x4000, 1}, {0x2000, 2}, {0x0080, 3}, {0x0008, 4}, {0x0004, 5},
                {0x0002, 6}, {0x0001, 7}, {0x8000, 8}, {0x0010, 9}, {0x1000, 10}};
  ULONG code = 0;
  for (const auto& entry : kCodes)
    if (flags == entry.bit) code = entry.code;
  // The code is stored even when it is 0, so a word such as 0x0084, with two bits set, clears the
  // cause of an earlier trap.
  m_regs[kTrapCause] = static_cast<USHORT>(code);
  return code;
}

void CoOstrelxCtxObject::CopyGprsOut(USHORT* words) const {
  // Starting at word 1 leaves out the base word; the caller's array must have room for 16 words.
  if (words) std::memcpy(words, m_regs + 1, 16 * sizeof(USHORT));
}

void CoOstrelxCtxObject::CopyGprsIn(const USHORT* words) {
  if (words) std::memcpy(m_regs + 1, words, 16 * sizeof(USHORT));
}

HRESULT CreateOstrelxContext(CoOstrelxCtxObject** context) {
  if (!context) return E_POINTER;
  *context = nullptr;
  // Any creation failure is reported as E_OUTOFMEMORY, whatever the platform answered.
  if (FAILED(platform::CreateInstance(context)) || !*context) return E_OUTOFMEMORY;
  (*context)->StampTime();
  return S_OK;
}
