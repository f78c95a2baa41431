// Expression trace: targets that sample a set of target expressions themselves (for example
// whenever a trigger fires) and hand the samples to the host later. The target interface offers
// IZEBExpressionTrace; the host's expression holders register their sets with it, fetch the
// sampled data and unregister them. The registration parameters, the descriptors and the result
// blocks are the target's; the service passes them through.
#pragma once

#include "platform/com/Com.h"

// One expression of a set (52 bytes). A descriptor whose first word is 0 names the size of its
// data in bytes in its last word; the second word is the VARTYPE of the sampled value.
struct tagTargetExprDescriptor {
  DWORD dwKind;
  DWORD dwType;
  DWORD dwWords[10];
  DWORD dwDataSize;
};
static_assert(sizeof(tagTargetExprDescriptor) == 52);

// 0x00040400: no record was delivered.
inline constexpr HRESULT ZEB_E_EXPRTRACE_NO_RECORD = 0x00040400;

// A record: three header words (flags, second word, entry count), then per entry a count word and
// that many data words.
struct IZEBExpressionTrace : IUnknown {
  // The 12- and 8-byte result blocks may be null.
  virtual HRESULT Register(DWORD param1, DWORD param2, DWORD param3, ULONG count,
                           const tagTargetExprDescriptor* descriptors, DWORD* handle, DWORD* result12,
                           DWORD* result8) = 0;
  // The oldest record of the handle whose flags share a bit with mask and whose data fit into
  // capacity bytes: S_OK, found 1 and the record; ZEB_E_EXPRTRACE_NO_RECORD when none was
  // delivered. remaining: the further matching records.
  virtual HRESULT GetNextRequest(DWORD handle, DWORD mask, ULONG capacity, LONG* found, LONG* remaining,
                                 DWORD* header, DWORD* data) = 0;
  // Up to maximum records of words data words each: their headers (three words each) and their
  // entries back to back.
  virtual HRESULT ReadSamples(DWORD handle, DWORD mask, LONG maximum, LONG words, LONG* count, LONG* remaining,
                              DWORD* headers, DWORD* data) = 0;
  virtual HRESULT ResetRequests(DWORD handle, DWORD mask, DWORD* result12) = 0;
  virtual HRESULT ReadLatest(DWORD handle, ULONG capacity, DWORD* header, DWORD* data) = 0;
  virtual HRESULT Unregister(DWORD handle) = 0;
  virtual HRESULT ModifyRegistration(DWORD handle, DWORD param1, DWORD param2, DWORD param3, DWORD* result8) = 0;
  virtual HRESULT GetVersion(DWORD* version) = 0;
};
KRV_INTERFACE_IID(IZEBExpressionTrace, "2AC70349-A0FC-40F4-BF8D-04A7667A289A")
