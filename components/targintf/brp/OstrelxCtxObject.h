// The execution context of the 16-bit cores: 34 register words reached by index, by name ("R0"
// to "R15") and by register address, a 20-byte extension block, and the optional register words
// of the OstrelV2 and ST10F2XX cores (their flags switch them on). The generic target interface
// reads and writes it by address for the family (the context cache of its memory accesses).
#pragma once

#include "components/targintf/brp/ZEBContext.h"
#include "interfaces/ZEBTargIntfBrp.h"

class CoOstrelxCtxObject : public platform::ObjectRoot,
                           public IZEBOstrelxContext,
                           public IZEBOstrelV2CtxtExt,
                           public IZEBST10F2XXCtxtExt {
 public:
  DECLARE_NOT_AGGREGATABLE(CoOstrelxCtxObject)
  BEGIN_COM_MAP(CoOstrelxCtxObject)
  COM_INTERFACE_ENTRY(IZEBOstrelxContext)
  COM_INTERFACE_ENTRY(IZEBOstrelV2CtxtExt)
  COM_INTERFACE_ENTRY(IZEBST10F2XXCtxtExt)
  END_COM_MAP()

  // Word positions of the register block.
  enum : ULONG { kIp = 24, kCs = 25, kPsw = 26, kSavedIp = 30, kSavedCs = 31, kTrapFlags = 32, kTrapCause = 33 };
  static constexpr ULONG kExtensionBytes = 20, kOstrelV2Words = 10, kSt10Words = 6;

  virtual ~CoOstrelxCtxObject() = default;

  // ---- IZEBOstrelxContext ----
  HRESULT GetBaseWord(USHORT* word) override;
  HRESULT GetGPR(ULONG index, USHORT* word) override;
  HRESULT GetByteRegister(ULONG index, BYTE* value) override;
  HRESULT GetPagingWord(ULONG index, USHORT* word) override;
  HRESULT GetMultiplyWords(USHORT* first, USHORT* second, USHORT* third) override;
  HRESULT GetPC32(ULONG* pc) override;
  HRESULT GetStatusWord(USHORT* word) override;
  HRESULT GetStackPointer(USHORT* word) override;
  HRESULT GetSavedPC(const LONG* flag, ULONG* pc) override;
  HRESULT GetTrapCause(ULONG* cause) override;
  HRESULT GetStatusTopBits(ULONG* bits) override;
  HRESULT GetExtensionTopBits(ULONG* bits) override;
  HRESULT GetStackLimits(USHORT* first, USHORT* second) override;
  HRESULT ReadRegister(ULONG address, USHORT* word) override;
  HRESULT WriteRegister(ULONG address, USHORT word) override;
  HRESULT GetRegisterAddress(ULONG address, LONG flag, ULONG* result) override;
  HRESULT GetRegisters(BYTE* registers) override;
  HRESULT GetExtension(BYTE* extension) override;
  HRESULT SetRegisters(const BYTE* registers) override;
  HRESULT SetExtension(const BYTE* extension) override;
  HRESULT Clone(IZEBOstrelxContext** clone) override;
  HRESULT StampTime() override;
  HRESULT GetTimeStamp(DATE* date) override;

  // ---- IZEBOstrelV2CtxtExt ----
  HRESULT GetVectorControl(USHORT* word) override;
  HRESULT GetStackPage(USHORT* word) override;
  HRESULT GetVectorSegment(USHORT* word) override;
  HRESULT GetWordF004(ULONG index, USHORT* word) override;
  HRESULT GetWordF000(ULONG index, USHORT* word) override;
  HRESULT GetWordFF08(ULONG index, USHORT* word) override;

  // ---- IZEBST10F2XXCtxtExt ----
  HRESULT GetSt10WordF004(ULONG index, USHORT* word) override;
  HRESULT GetSt10WordF000(ULONG index, USHORT* word) override;
  HRESULT GetSt10WordFF08(ULONG index, USHORT* word) override;

  // ---- for the generic target interface ----
  virtual void CopyTo(IZEBOstrelxContext* other);
  // FALSE when no register of the context lies at the address (nothing written or read).
  virtual BOOL WriteByAddress(ULONG size, ULONG address, ULONG value, ULONG mask);
  virtual BOOL ReadByAddress(ULONG size, ULONG address, ULONG* value);
  virtual BOOL IsTrapFlagAddress(ULONG address) { return address == 0xFFAC; }
  virtual BOOL MapAddress(ULONG address, USHORT** word);
  virtual BOOL MapName(const char* name, USHORT** word);

  // Code segment times 65536 plus instruction pointer.
  ULONG GetPC() const { return static_cast<ULONG>(m_regs[kCs]) << 16 | m_regs[kIp]; }
  void SetPC(ULONG pc) {
    m_regs[kIp] = static_cast<USHORT>(pc & 0xFFFF);
    m_regs[kCs] = static_cast<USHORT>(pc >> 16);
  }
  void MakeSavedPCCurrent();
  // A trap flag word with exactly one known bit gives its trap number (1 to 10, else 0), kept in
  // the trap cause word.
  ULONG DecodeTrapCause(USHORT flags);
  // Bits 8-9 of the status word.
  ULONG GetCurrentRegBank() const { return (m_regs[kPsw] >> 8) & 3; }
  void CopyGprsOut(USHORT* words) const;
  void CopyGprsIn(const USHORT* words);

  void SetOstrelV2(BOOL on) { m_nOstrelV2 = on ? 1 : 0; }
  void SetSt10F2xx(BOOL on) { m_nSt10F2xx = on ? 1 : 0; }
  BOOL IsOstrelV2() const { return m_nOstrelV2 != 0; }
  USHORT* RegisterBlock() { return m_regs; }
  BYTE* ExtensionBlock() { return m_extension; }
  USHORT* OstrelV2Words() { return m_ov2; }
  USHORT* St10Words() { return m_st10; }

 private:
  USHORT m_regs[kOstrelxContextWords] = {};
  BYTE m_extension[kExtensionBytes] = {};
  DATE m_dtTimeStamp = 0;
  LONG m_nTimeStampStatus = 0;
  // 0xFE18, 0xFF0C, 0xFF12, the word whose bit 11 selects segment 0 for the saved PC, 0xF004,
  // 0xF006, 0xF000, 0xF002, 0xFF08, 0xFF0A.
  USHORT m_ov2[kOstrelV2Words] = {};
  // 0xF004, 0xF006, 0xF000, 0xF002, 0xFF08, 0xFF0A.
  USHORT m_st10[kSt10Words] = {};
  LONG m_nOstrelV2 = 0;
  LONG m_nSt10F2xx = 0;
};

// The generic target interface's creator: a new context (all zero, time stamped) with one
// reference for the caller.
HRESULT CreateOstrelxContext(CoOstrelxCtxObject** context);
