// The per-architecture parts of CoZEBTargIntf.
#include "components/targintf/TargIntfArch.h"

#include <cstring>

#include "components/targintf/ZEBTargIntf.h"

IUnknown* TargIntfPartOwner(CoZEBTargIntf& owner) { return owner.GetControllingUnknown(); }

namespace {

// The ARM context's control word: the one before the program counter.
constexpr ULONG kArm7ContextWord = kArm7ContextPC - 1;

}  // namespace

// ---------------------------------------------------------------- the 16-bit core

HRESULT COstrelxBasePart::ClearModeWord() {
  m_dwMode = 0;
  return S_OK;
}

HRESULT COstrelxBasePart::SetModeWord(ULONG value) {
  m_dwMode = value;
  return S_OK;
}

HRESULT COstrelxBasePart::AddModeBits(ULONG bits) {
  m_dwMode |= bits;
  return S_OK;
}

HRESULT COstrelxBasePart::RemoveModeBits(ULONG bits) {
  m_dwMode &= ~bits;
  return S_OK;
}

// The 16-bit context does not exist: its image, blocks, trap code and words are not there.
HRESULT COstrelxBasePart::GetRegisterImage(void**) { return E_FAIL; }
HRESULT COstrelxBasePart::GetRegisterBlock2(void**) { return E_FAIL; }
HRESULT COstrelxBasePart::SetContextValues(ULONG, ULONG) { return S_OK; }
HRESULT COstrelxBasePart::GetRegisterBlock3(void**) { return E_FAIL; }
HRESULT COstrelxBasePart::GetRegisterBlock4(void**) { return E_FAIL; }
HRESULT COstrelxBasePart::SetTrapFlags(ULONG, ULONG*) { return E_FAIL; }
HRESULT COstrelxBasePart::GetContextWord(SHORT*) { return E_FAIL; }
HRESULT COstrelxBasePart::GetTrapCode(LONG*) { return E_FAIL; }

HRESULT COstrelxBasePart::SetStatusWord(ULONG value) {
  m_dwStatus = value;
  return S_OK;
}

HRESULT COstrelxBasePart::GetStatusWord(ULONG* value) {
  if (!value) return E_POINTER;
  *value = m_dwStatus;
  return S_OK;
}

HRESULT COstrelxBasePart::IsSelectionUnset() { return m_record.selection == -1 ? S_OK : S_FALSE; }

HRESULT COstrelxBasePart::GetSelectionWord(LONG* value) {
  if (!value) return E_POINTER;
  *value = m_record.selection;
  return S_OK;
}

HRESULT COstrelxBasePart::GetRecordAddress(void** record) {
  if (!record) return E_POINTER;
  *record = &m_record;
  return S_OK;
}

HRESULT COstrelxBasePart::ResetSelectionWord() {
  m_record.selection = -1;
  return S_OK;
}

void COstrelxBasePart::SetRecord(ULONG count, const USHORT* words) {
  m_record.selection = static_cast<LONG>(count);
  for (ULONG i = 0; i < count && i < 2; ++i) m_record.words[i] = words[i];
}

// ---------------------------------------------------------------- the 32-bit core

HRESULT CZircelBasePart::GetRegisterImage(void**) { return E_FAIL; }
HRESULT CZircelBasePart::SetContextWord(ULONG) { return E_FAIL; }
HRESULT CZircelBasePart::GetContextWord(ULONG*) { return E_FAIL; }

HRESULT CZircelBasePart::GetCap303Value(ULONG* value) {
  if (m_dwCap302 == 0) return S_FALSE;
  if (!value) return E_POINTER;
  *value = m_dwCap303;
  return S_OK;
}

HRESULT CZircelBasePart::SetCap303Value(ULONG value) {
  m_dwCap303 = value;
  if (value != 0xFFFFFFFF) m_dwCap302 = 1;
  return S_OK;
}

HRESULT CZircelBasePart::CreateExceptionBreakpoint() {
  platform::ComPtr<IZEBBrpObject> brp;
  if (FAILED(m_owner.CreateBreakpoint(&brp)) || !brp) return E_FAIL;
  brp->SetDescription(platform::Bstr("Exception Breakpoint").Get());
  if (brp->SetType(1) != S_OK) return E_FAIL;  // released with brp
  m_pException = brp;
  return S_OK;
}

HRESULT CZircelBasePart::ExceptionBreakpointCall(ULONG value) {
  return m_pException ? m_pException->AddAddress(value) : E_FAIL;
}

HRESULT CZircelBasePart::ExceptionBreakpointQuery() {
  return m_pException ? m_pException->RemoveAllAddresses() : E_FAIL;
}

// ---------------------------------------------------------------- ARM

HRESULT CArmBasePart::GetRegisterImage(void** image) {
  CoArm7CtxObject* context = m_owner.GetArm7Context();
  if (!context || !image) return E_FAIL;
  *image = context->GetRegisterBlock();
  return S_OK;
}

HRESULT CArmBasePart::SetContextWord(ULONG value) {
  CoArm7CtxObject* context = m_owner.GetArm7Context();
  if (!context) return E_FAIL;
  context->SetRegister(kArm7ContextWord, value);
  return S_OK;
}

HRESULT CArmBasePart::GetContextWord(ULONG* value) {
  CoArm7CtxObject* context = m_owner.GetArm7Context();
  if (!context || !value) return E_FAIL;
  *value = context->GetRegister(kArm7ContextWord);
  return S_OK;
}

HRESULT CArmBasePart::ClearRegisterImage() {
  CoArm7CtxObject* context = m_owner.GetArm7Context();
  if (!context) return E_FAIL;
  context->ClearRegisters();
  return S_OK;
}

// ---------------------------------------------------------------- ITargIntfContext

HRESULT CContextPart::GetProgramCounter(ULONG* value) {
  // Of the contexts in the order 16-bit, 32-bit core, PVX, ARM, PowerPC, eTPU, SuperH only
  // ARM's exists.
  CoArm7CtxObject* context = m_owner.GetArm7Context();
  if (!context) return E_FAIL;
  if (!value) return E_POINTER;
  *value = context->GetPC();
  return S_OK;
}

HRESULT CContextPart::SetProgramCounter(ULONG value) {
  CoArm7CtxObject* context = m_owner.GetArm7Context();
  if (!context) return E_FAIL;
  context->SetPC(value);
  return S_OK;
}

// ---------------------------------------------------------------- ITargIntfBrpTable

HRESULT CBrpTablePart::SetAllBreakpoints(LONG userBreakpoints) {
  CZEBBrpTableBase* table = m_owner.GetBrpTable();
  if (!table) return E_FAIL;
  return table->SetAll(static_cast<DWORD>(userBreakpoints)) ? S_OK : E_FAIL;
}

HRESULT CBrpTablePart::RemoveAllBreakpoints() {
  CZEBBrpTableBase* table = m_owner.GetBrpTable();
  if (!table) return E_FAIL;
  return table->RemoveAll() ? S_OK : E_FAIL;
}

HRESULT CBrpTablePart::UpdateBreakpoints(LONG userBreakpoints) {
  CZEBBrpTableBase* table = m_owner.GetBrpTable();
  if (!table) return E_FAIL;
  return table->Update(static_cast<DWORD>(userBreakpoints)) ? S_OK : E_FAIL;
}

HRESULT CBrpTablePart::GetHitBreakpoint(BOOL* user) {
  CZEBBrpTableBase* table = m_owner.GetBrpTable();
  if (!table) return E_FAIL;
  const int hit = table->CheckHit();
  if (hit != 1 && hit != 2) return E_FAIL;
  if (user) *user = hit == 1 ? TRUE : FALSE;
  return S_OK;
}

HRESULT CBrpTablePart::NewBreakpoint(IZEBBrpObject** breakpoint) {
  CZEBBrpTableBase* table = m_owner.GetBrpTable();
  if (!table || !breakpoint) return E_FAIL;
  return table->Add(breakpoint);
}

HRESULT CBrpTablePart::FindBreakpoint(const char* name, IZEBBrpObject** breakpoint) {
  CZEBBrpTableBase* table = m_owner.GetBrpTable();
  if (!table || !breakpoint) return E_FAIL;
  *breakpoint = nullptr;
  return table->FindByDescription(name ? name : "", breakpoint) ? S_OK : E_FAIL;
}

HRESULT CBrpTablePart::SetBreakpointMode(ULONG value) {
  CZEBBrpTableBase* table = m_owner.GetBrpTable();
  if (!table) return E_FAIL;
  table->SetMode(value);
  return S_OK;
}

// ---------------------------------------------------------------- the clients' interfaces

HRESULT NoContextClientCall(CoZEBTargIntf& owner, IUnknown** context) {
  return owner.GuardedCall(TRUE, [&] {
    if (!context) return owner.Fail(E_POINTER);
    *context = nullptr;
    return E_FAIL;
  });
}

HRESULT CZrCoreClientPart::GetContext(IUnknown** context) { return NoContextClientCall(m_owner, context); }

HRESULT CZrCoreClientPart::PVXCall(ULONG value) {
  return m_owner.GuardedCall(TRUE, [&] { return m_owner.m_pPVX ? m_owner.m_pPVX->PVXCall(value) : E_FAIL; });
}

HRESULT CZrPVXClientPart::GetContext(IUnknown** context) { return NoContextClientCall(m_owner, context); }

HRESULT CZrPVXClientPart::CoreCall(ULONG value) {
  return m_owner.GuardedCall(TRUE, [&] { return m_owner.m_pPVXCore ? m_owner.m_pPVXCore->CoreCall(value) : E_FAIL; });
}

HRESULT CArm7ClientPart::GetContext(IUnknown** context) {
  return m_owner.GuardedCall(TRUE, [&] {
    if (!context) return m_owner.Fail(E_POINTER);
    *context = nullptr;
    CoArm7CtxObject* arm = m_owner.GetArm7Context();
    if (!arm) return E_FAIL;
    return arm->QueryInterface(IID_IZEBArm7Context, reinterpret_cast<void**>(context));
  });
}
