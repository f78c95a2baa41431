// The per-architecture parts of CoZEBTargIntf: the family's bases (one per architecture),
// ITargIntfContext, ITargIntfBrpTable and the clients' architecture interfaces. Their members
// share names across interfaces (GetRegisterImage, GetContext, ...), so each interface is a part
// of the object with the object's identity, as IProgExecTime is.
//
// The ARM (also for Cortex cores), 16-bit, Zircel core, PVX, GTM, PowerPC, eTPU and SuperH
// contexts exist, one per core (their objects and breakpoint tables in brp/); a member whose
// architecture is not the core's answers E_FAIL. The words of the 16-bit and 32-bit bases that live
// in the object itself (mode, status and selection words, the record, capabilities 302 and 303, the
// exception breakpoint) work without a context.
#pragma once

#include "interfaces/ZEBTargIntfArch.h"
#include "platform/com/ComPtr.h"

class CoZEBTargIntf;
class CoPpcCtxObject;
class CoEtpuCtxObject;
class CoSuperHCtxObject;

// The controlling unknown of the object a part belongs to.
IUnknown* TargIntfPartOwner(CoZEBTargIntf& owner);

template <class I>
class CTargIntfPart : public I {
 public:
  explicit CTargIntfPart(CoZEBTargIntf& owner) : m_owner(owner) {}
  CTargIntfPart(const CTargIntfPart&) = delete;
  CTargIntfPart& operator=(const CTargIntfPart&) = delete;
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return TargIntfPartOwner(m_owner)->QueryInterface(iid, object);
  }
  ULONG AddRef() override { return TargIntfPartOwner(m_owner)->AddRef(); }
  ULONG Release() override { return TargIntfPartOwner(m_owner)->Release(); }

 protected:
  CoZEBTargIntf& m_owner;
};

class COstrelxBasePart : public CTargIntfPart<IOstrelxTargIntfBase> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT ClearModeWord() override;
  HRESULT SetModeWord(ULONG value) override;
  HRESULT AddModeBits(ULONG bits) override;
  HRESULT RemoveModeBits(ULONG bits) override;
  HRESULT GetRegisterImage(void** image) override;
  HRESULT GetRegisterBlock2(void** block) override;
  HRESULT SetContextValues(ULONG a, ULONG b) override;
  HRESULT GetRegisterBlock3(void** block) override;
  HRESULT GetRegisterBlock4(void** block) override;
  HRESULT SetTrapFlags(ULONG flags, ULONG* code) override;
  HRESULT GetContextWord(SHORT* value) override;
  HRESULT GetTrapCode(LONG* code) override;
  HRESULT SetStatusWord(ULONG value) override;
  HRESULT GetStatusWord(ULONG* value) override;
  HRESULT IsSelectionUnset() override;
  HRESULT GetSelectionWord(LONG* value) override;
  HRESULT GetRecordAddress(void** record) override;
  HRESULT ResetSelectionWord() override;

  ULONG ModeWord() const { return m_dwMode; }
  // What the capabilities 512 and the primary interface's connection query read: 0 when bit 0
  // is clear, 2 with bits 0 and 2, else 1.
  ULONG ConnectionKind() const { return !(m_dwMode & 1) ? 0 : (m_dwMode & 4) ? 2 : 1; }
  // The status word is cleared at disconnect.
  void ClearStatusWord() { m_dwStatus = 0; }
  // The client's record: count words (0 to 2).
  void SetRecord(ULONG count, const USHORT* words);

 private:
  ULONG m_dwMode = 0;
  ULONG m_dwStatus = 0;
  tagOstrelxRecord m_record{-1, {0, 0}};
};

class CZircelBasePart : public CTargIntfPart<IZircelTargIntfBase> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT GetRegisterImage(void** image) override;
  HRESULT SetContextWord(ULONG value) override;
  HRESULT GetContextWord(ULONG* value) override;
  HRESULT GetCap303Value(ULONG* value) override;
  HRESULT SetCap303Value(ULONG value) override;
  HRESULT CreateExceptionBreakpoint() override;
  HRESULT ExceptionBreakpointCall(ULONG value) override;
  HRESULT ExceptionBreakpointQuery() override;

  ULONG Cap302() const { return m_dwCap302; }
  ULONG Cap303() const { return m_dwCap303; }
  // At clean-up: the exception breakpoint goes with the table.
  void ReleaseExceptionBreakpoint() { m_pException = nullptr; }

 private:
  ULONG m_dwCap302 = 0;
  ULONG m_dwCap303 = 0xFFFFFFFF;
  platform::ComPtr<IZEBBrpObject> m_pException;
};

// On the PVX context: the base value is the control register base, the program counter base
// the code base, value B the family's value, the pair the window's valid flag (high) and base
// (low). Every member answers E_FAIL without the context, E_POINTER for a null out pointer.
class CPVXBasePart : public CTargIntfPart<IPVXTargIntfBase> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT GetRegisterImage(void** image) override;
  HRESULT SetBaseValue(ULONG value) override;
  HRESULT GetBaseValue(ULONG* value) override;
  HRESULT GetBaseValuePlus16(ULONG* value) override;
  HRESULT GetBaseValuePlus20(ULONG* value) override;
  HRESULT SetPcBase(ULONG value) override;
  HRESULT GetPcBase(ULONG* value) override;
  HRESULT SetValueB(ULONG value) override;
  HRESULT GetValueB(ULONG* value) override;
  HRESULT SetValuePair(ULONG high, ULONG low) override;
  HRESULT GetValuePair(ULONG* high, ULONG* low) override;
  HRESULT DecrementImageHighHalf() override;
  HRESULT IsPairHighValueSet() override;
  HRESULT GetContextInfo(ULONG* record) override;
};

// The GTM context's register block and channel block.
class CGTMBasePart : public CTargIntfPart<IGTMTargIntfBase> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT GetRegisterImage(void** image) override;
  HRESULT GetRegisterBlock2(void** block) override;
};

class CArmBasePart : public CTargIntfPart<IArmTargIntfBase> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT GetRegisterImage(void** image) override;
  HRESULT SetContextWord(ULONG value) override;
  HRESULT GetContextWord(ULONG* value) override;
  HRESULT ClearRegisterImage() override;
};

// The PowerPC, eTPU and SuperH bases: the register block of the core's context (TContext) and
// its clearing (E_FAIL without the context).
template <class I, class TContext>
class CImageBasePart : public CTargIntfPart<I> {
 public:
  using CTargIntfPart<I>::CTargIntfPart;
  HRESULT GetRegisterImage(void** image) override;
  HRESULT ClearRegisterImage() override;
};
extern template class CImageBasePart<IPpcTargIntfBase, CoPpcCtxObject>;
extern template class CImageBasePart<IEtpuTargIntfBase, CoEtpuCtxObject>;
extern template class CImageBasePart<ISuperHTargIntfBase, CoSuperHCtxObject>;

class CContextPart : public CTargIntfPart<ITargIntfContext> {
 public:
  using CTargIntfPart::CTargIntfPart;
  // On the first context of the 16-bit core, the Zircel core, PVX and GTM.
  HRESULT WriteRegister(ULONG width, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadRegister(ULONG width, ULONG address, ULONG* value) override;
  HRESULT GetProgramCounter(ULONG* value) override;
  HRESULT SetProgramCounter(ULONG value) override;
  // The 16-bit context's saved program counter made current; its trap flag word.
  HRESULT RestoreProgramCounter() override;
  HRESULT IsSpecialRegister(ULONG address) override;
};

class CBrpTablePart : public CTargIntfPart<ITargIntfBrpTable> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT SetAllBreakpoints(LONG userBreakpoints) override;
  HRESULT RemoveAllBreakpoints() override;
  HRESULT UpdateBreakpoints(LONG userBreakpoints) override;
  HRESULT GetHitBreakpoint(BOOL* user) override;
  HRESULT NewBreakpoint(IZEBBrpObject** breakpoint) override;
  HRESULT FindBreakpoint(const char* name, IZEBBrpObject** breakpoint) override;
  HRESULT SetBreakpointMode(ULONG value) override;
};

// The clients' interfaces. GetContext runs inside the call lock with the init requirement.
class CZrCoreClientPart : public CTargIntfPart<IZEBZrCoreTargIntf> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT GetContext(IUnknown** context) override;
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT PVXCall(ULONG value) override;
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
};

class CZrPVXClientPart : public CTargIntfPart<IZEBZrPVXTargIntf> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT GetContext(IUnknown** context) override;
  HRESULT CoreCall(ULONG value) override;
  HRESULT Reserved5() override { return E_NOTIMPL; }
};

class CArm7ClientPart : public CTargIntfPart<IZEBArm7TargIntf> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT GetContext(IUnknown** context) override;
  HRESULT Reserved4() override { return E_NOTIMPL; }
};

class CGTMClientPart : public CTargIntfPart<IZEBGTMTargIntf> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT GetContext(IUnknown** context) override;
};

// The PowerPC, eTPU and SuperH clients: GetContext hands out the core's context of that
// architecture, asked for the context's client interface TClient.
template <class I, class TContext, class TClient>
class CContextClientPart : public CTargIntfPart<I> {
 public:
  using CTargIntfPart<I>::CTargIntfPart;
  HRESULT GetContext(IUnknown** context) override;
};
using CPpcClientPart = CContextClientPart<IZEBPpcTargIntf, CoPpcCtxObject, IZEBPpcContext>;
using CEtpuClientPart = CContextClientPart<IZEBEtpuTargIntf, CoEtpuCtxObject, IZEBEtpuContext>;
using CSuperHClientPart = CContextClientPart<IZEBSuperHTargIntf, CoSuperHCtxObject, IZEBSuperHContext>;
extern template class CContextClientPart<IZEBPpcTargIntf, CoPpcCtxObject, IZEBPpcContext>;
extern template class CContextClientPart<IZEBEtpuTargIntf, CoEtpuCtxObject, IZEBEtpuContext>;
extern template class CContextClientPart<IZEBSuperHTargIntf, CoSuperHCtxObject, IZEBSuperHContext>;

// The call frame of the client interfaces' GetContext: the stored last error when the lock is
// refused, E_POINTER (stored) for a null pointer; get answers the context (null when it does not
// exist: E_FAIL), asked inside the lock for its client interface iid.
HRESULT ClientContextCall(CoZEBTargIntf& owner, IUnknown** context, REFIID iid, IUnknown* (*get)(CoZEBTargIntf&));
