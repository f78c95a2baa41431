// The per-architecture parts of CoZEBTargIntf: the family's bases (one per architecture),
// ITargIntfContext, ITargIntfBrpTable and the clients' architecture interfaces. Their members
// share names across interfaces (GetRegisterImage, GetContext, ...), so each interface is a part
// of the object with the object's identity, as IProgExecTime is.
//
// Only the ARM context (for ARM and Cortex cores) exists: every member that needs another
// architecture's context answers E_FAIL. The words of the 16-bit and 32-bit bases that live in
// the object itself (mode, status and selection words, the record, capabilities 302 and 303,
// the exception breakpoint) work without a context.
#pragma once

#include "interfaces/ZEBTargIntfArch.h"
#include "platform/com/ComPtr.h"

class CoZEBTargIntf;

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

class CPVXBasePart : public CTargIntfPart<IPVXTargIntfBase> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT GetRegisterImage(void**) override { return E_FAIL; }
  HRESULT SetBaseValue(ULONG) override { return E_FAIL; }
  HRESULT GetBaseValue(ULONG*) override { return E_FAIL; }
  HRESULT GetBaseValuePlus16(ULONG*) override { return E_FAIL; }
  HRESULT GetBaseValuePlus20(ULONG*) override { return E_FAIL; }
  HRESULT SetPcBase(ULONG) override { return E_FAIL; }
  HRESULT GetPcBase(ULONG*) override { return E_FAIL; }
  HRESULT SetValueB(ULONG) override { return E_FAIL; }
  HRESULT GetValueB(ULONG*) override { return E_FAIL; }
  HRESULT SetValuePair(ULONG, ULONG) override { return E_FAIL; }
  HRESULT GetValuePair(ULONG*, ULONG*) override { return E_FAIL; }
  HRESULT DecrementImageHighHalf() override { return E_FAIL; }
  HRESULT IsPairHighValueSet() override { return E_FAIL; }
  HRESULT GetContextInfo(ULONG*) override { return E_FAIL; }
};

class CGTMBasePart : public CTargIntfPart<IGTMTargIntfBase> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT GetRegisterImage(void**) override { return E_FAIL; }
  HRESULT GetRegisterBlock2(void**) override { return E_FAIL; }
};

class CArmBasePart : public CTargIntfPart<IArmTargIntfBase> {
 public:
  using CTargIntfPart::CTargIntfPart;
  HRESULT GetRegisterImage(void** image) override;
  HRESULT SetContextWord(ULONG value) override;
  HRESULT GetContextWord(ULONG* value) override;
  HRESULT ClearRegisterImage() override;
};

// The PowerPC, eTPU and SuperH bases: an image and its clearing, on contexts that do not exist.
template <class I>
class CImageBasePart : public CTargIntfPart<I> {
 public:
  using CTargIntfPart<I>::CTargIntfPart;
  HRESULT GetRegisterImage(void**) override { return E_FAIL; }
  HRESULT ClearRegisterImage() override { return E_FAIL; }
};

class CContextPart : public CTargIntfPart<ITargIntfContext> {
 public:
  using CTargIntfPart::CTargIntfPart;
  // The contexts these two reach (16-bit, 32-bit core, PVX, GTM) do not exist.
  HRESULT WriteRegister(ULONG, ULONG, ULONG, ULONG) override { return E_FAIL; }
  HRESULT ReadRegister(ULONG, ULONG, ULONG*) override { return E_FAIL; }
  HRESULT GetProgramCounter(ULONG* value) override;
  HRESULT SetProgramCounter(ULONG value) override;
  HRESULT RestoreProgramCounter() override { return E_FAIL; }
  HRESULT IsSpecialRegister(ULONG) override { return E_FAIL; }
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

// GTM, PowerPC, eTPU and SuperH: GetContext of a context that does not exist.
template <class I>
class CNoContextClientPart : public CTargIntfPart<I> {
 public:
  using CTargIntfPart<I>::CTargIntfPart;
  HRESULT GetContext(IUnknown** context) override;
};

// The call frame of the client interfaces' GetContext on a context that does not exist: the
// stored last error when the lock is refused, E_POINTER (stored) for a null pointer, E_FAIL.
HRESULT NoContextClientCall(CoZEBTargIntf& owner, IUnknown** context);

template <class I>
HRESULT CNoContextClientPart<I>::GetContext(IUnknown** context) {
  return NoContextClientCall(this->m_owner, context);
}
