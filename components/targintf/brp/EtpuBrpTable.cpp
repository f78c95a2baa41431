/*
 * Creates and clones eTPU contexts and matches breakpoint addresses against the program counter.
 */
#include "components/targintf/brp/EtpuBrpTable.h"

#include <algorithm>

HRESULT CoEtpuCtxObject::CreateClone(IZEBEtpuContext** clone) { return CreateContextClone<CoEtpuCtxObject>(clone); }

HRESULT CreateEtpuContext(CoEtpuCtxObject** context) { return CreateContextObject(context); }

BOOL CoEtpuBrpObject::IsAtAddress(DWORD pc) const {
  // XOR keeps the differing bits: 0x4010 and 0x0010 differ only in bit 14, so they match.
  return std::any_of(m_Addresses.begin(), m_Addresses.end(),
                     [pc](DWORD address) { return ((address ^ pc) & kEtpuPCMask) == 0; });
}
