// The per-architecture parts of CoZEBTargIntf.
#include "components/targintf/TargIntfArch.h"

#include <cstring>

#include "components/targintf/ZEBTargIntfObject.h"

// COM expects all interfaces of one object to lead to the same IUnknown; for the parts that is the
// owner's controlling unknown.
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

// Bits already present stay. With a mode of 0x05, adding 0x06 gives 0x07; RemoveModeBits(0x06)
// then leaves 0x01, because nothing counts how often a bit was added.
HRESULT COstrelxBasePart::AddModeBits(ULONG bits) {
  m_dwMode |= bits;
  return S_OK;
}

HRESULT COstrelxBasePart::RemoveModeBits(ULONG bits) {
  m_dwMode &= ~bits;
  return S_OK;
}

// The 16-bit context does not exist: its image, blocks, trap code and words are not there.
// The 16-bit context's blocks: the register block, the extension block, the ST10F2XX words and
// the OstrelV2 words (the ten words the family's port takes as its register-bank record).
namespace {
// The accessor comes in as a member pointer, so the four block getters share one set of checks.
// The context is tested first: without it the answer is E_FAIL even for a null block pointer. The
// caller receives the pointer the accessor returns, not a copy of the words.
template <class P>
HRESULT OstrelxBlock(CoOstrelxCtxObject* context, void** block, P (CoOstrelxCtxObject::*get)()) {
  if (!context) return E_FAIL;
  if (!block) return E_POINTER;
  *block = (context->*get)();
  return S_OK;
}
}  // namespace

HRESULT COstrelxBasePart::GetRegisterImage(void** block) {
  return OstrelxBlock(m_owner.GetOstrelxContext(), block, &CoOstrelxCtxObject::RegisterBlock);
}
HRESULT COstrelxBasePart::GetRegisterBlock2(void** block) {
  return OstrelxBlock(m_owner.GetOstrelxContext(), block, &CoOstrelxCtxObject::ExtensionBlock);
}
// The two values switch the context's OstrelV2 and ST10F2XX register words on or off.
HRESULT COstrelxBasePart::SetContextValues(ULONG a, ULONG b) {
  // Without a 16-bit context both values are dropped and the call still succeeds, unlike the block
  // getters, which give E_FAIL.
  if (CoOstrelxCtxObject* context = m_owner.GetOstrelxContext()) {
    context->SetOstrelV2(a != 0);
    context->SetSt10F2xx(b != 0);
  }
  return S_OK;
}
HRESULT COstrelxBasePart::GetRegisterBlock3(void** block) {
  return OstrelxBlock(m_owner.GetOstrelxContext(), block, &CoOstrelxCtxObject::St10Words);
}
HRESULT COstrelxBasePart::GetRegisterBlock4(void** block) {
  return OstrelxBlock(m_owner.GetOstrelxContext(), block, &CoOstrelxCtxObject::OstrelV2Words);
}
HRESULT COstrelxBasePart::SetTrapFlags(ULONG flags, ULONG* code) {
  CoOstrelxCtxObject* context = m_owner.GetOstrelxContext();
  if (!context) return E_FAIL;
  // Only the low 16 bits are decoded: 0x00018000 is treated as 0x8000. The decoding runs even when
  // the caller passes a null code pointer and does not want the result.
  const ULONG decoded = context->DecodeTrapCause(static_cast<USHORT>(flags));
  if (code) *code = decoded;
  return S_OK;
}
// Reads the trap flags from the register block as a signed 16-bit number, so a flag word of 0x8000
// comes back as -32768.
HRESULT COstrelxBasePart::GetContextWord(SHORT* value) {
  CoOstrelxCtxObject* context = m_owner.GetOstrelxContext();
  if (!context) return E_FAIL;
  if (!value) return E_POINTER;
  *value = static_cast<SHORT>(context->RegisterBlock()[CoOstrelxCtxObject::kTrapFlags]);
  return S_OK;
}
// Returns the trap cause word as it stands in the register block; unlike SetTrapFlags, this call
// does not ask the context to decode anything.
HRESULT COstrelxBasePart::GetTrapCode(LONG* code) {
  CoOstrelxCtxObject* context = m_owner.GetOstrelxContext();
  if (!context) return E_FAIL;
  if (!code) return E_POINTER;
  *code = context->RegisterBlock()[CoOstrelxCtxObject::kTrapCause];
  return S_OK;
}

HRESULT COstrelxBasePart::SetStatusWord(ULONG value) {
  m_dwStatus = value;
  return S_OK;
}

HRESULT COstrelxBasePart::GetStatusWord(ULONG* value) {
  if (!value) return E_POINTER;
  *value = m_dwStatus;
  return S_OK;
}

// A selection of -1 means unset. S_FALSE is also a success code, so callers have to compare with
// S_OK; SUCCEEDED would be true in both cases.
HRESULT COstrelxBasePart::IsSelectionUnset() { return m_record.selection == -1 ? S_OK : S_FALSE; }

HRESULT COstrelxBasePart::GetSelectionWord(LONG* value) {
  if (!value) return E_POINTER;
  *value = m_record.selection;
  return S_OK;
}

// Gives out the address of the part's own record. The caller sees later changes by SetRecord and
// ResetSelectionWord through it, and must not use it after the part is gone.
HRESULT COstrelxBasePart::GetRecordAddress(void** record) {
  if (!record) return E_POINTER;
  *record = &m_record;
  return S_OK;
}

// Only the selection is reset; the two words keep their last values.
HRESULT COstrelxBasePart::ResetSelectionWord() {
  m_record.selection = -1;
  return S_OK;
}

// The selection takes the full count, but at most two words are copied. A count of 5 stores 5 and
// takes words 0 and 1; a count of 1 leaves the second word as it was. A count of 0 stores 0, which
// is not the unset state, and does not read the word pointer.
void COstrelxBasePart::SetRecord(ULONG count, const USHORT* words) {
  m_record.selection = static_cast<LONG>(count);
  for (ULONG i = 0; i < count && i < 2; ++i) m_record.words[i] = words[i];
}

// ---------------------------------------------------------------- the 32-bit core

HRESULT CZircelBasePart::GetRegisterImage(void** image) {
  CoZrCoreContext* context = m_owner.GetZrCoreContext();
  if (!context) return E_FAIL;
  if (!image) return E_POINTER;
  *image = context->GetRegisterBlock();
  return S_OK;
}

// The context word is the core-register base of the Zircel core context.
HRESULT CZircelBasePart::SetContextWord(ULONG value) {
  CoZrCoreContext* context = m_owner.GetZrCoreContext();
  if (!context) return E_FAIL;
  context->SetCoreRegisterBase(value);
  return S_OK;
}

HRESULT CZircelBasePart::GetContextWord(ULONG* value) {
  CoZrCoreContext* context = m_owner.GetZrCoreContext();
  // A null out pointer gives E_FAIL here, whereas GetRegisterImage answers E_POINTER.
  if (!context || !value) return E_FAIL;
  *value = context->GetCoreRegisterBase();
  return S_OK;
}

// As long as m_dwCap302 is 0 the answer is S_FALSE and the out value is not written, so a caller
// may use the value only after S_OK.
HRESULT CZircelBasePart::GetCap303Value(ULONG* value) {
  if (m_dwCap302 == 0) return S_FALSE;
  if (!value) return E_POINTER;
  *value = m_dwCap303;
  return S_OK;
}

HRESULT CZircelBasePart::SetCap303Value(ULONG value) {
  m_dwCap303 = value;
  // Any value but 0xFFFFFFFF makes GetCap303Value start answering. Storing 0xFFFFFFFF leaves
  // m_dwCap302 as it is: after a 5 and then 0xFFFFFFFF, the getter still returns S_OK, now with
  // 0xFFFFFFFF.
  if (value != 0xFFFFFFFF) m_dwCap302 = 1;
  return S_OK;
}

// Makes an ordinary breakpoint through the owner, gives it the software kind and keeps it in
// m_pException, where ExceptionBreakpointCall and ExceptionBreakpointQuery find it. It has no
// address yet.
HRESULT CZircelBasePart::CreateExceptionBreakpoint() {
  platform::ComPtr<IZEBBrpObject> brp;
  if (FAILED(m_owner.CreateBreakpoint(&brp)) || !brp) return E_FAIL;
  brp->SetDescription(platform::Bstr("Exception Breakpoint").Get());
  ULONG type = 0;
  // S_OK from SetType is not enough: the type is read back and must equal BRP_KIND_SWCODE exactly,
  // so a type with further bits is treated as refused.
  if (brp->SetType(BRP_KIND_SWCODE) != S_OK || brp->GetType(&type) != S_OK || type != BRP_KIND_SWCODE) {
    // The type was refused: the half-made breakpoint leaves the table too.
    brp->Delete();
    return E_FAIL;
  }
  // On a Zircel core the breakpoint learns that it is the exception breakpoint.
  if (auto* zircel = dynamic_cast<CoZrCoreBrpObject*>(brp.Get())) {
    // The mark is set under the table's lock, so code holding the same lock does not see it change
    // halfway through its work.
    Win32Ext::CLocalCriticalSection lock(m_owner.GetBrpTable()->GetLock());
    zircel->SetExceptionBreakpoint(TRUE);
  }
  // Stored last, so m_pException only names a breakpoint that was fully set up; a call that fails
  // earlier leaves the previous one in place.
  m_pException = brp;
  return S_OK;
}

// Adds the value as an address of the exception breakpoint; E_FAIL until CreateExceptionBreakpoint
// has succeeded.
HRESULT CZircelBasePart::ExceptionBreakpointCall(ULONG value) {
  return m_pException ? m_pException->AddAddress(value) : E_FAIL;
}

// Changes state despite its name: it empties the address list. The breakpoint itself remains and
// can be given addresses again through ExceptionBreakpointCall.
HRESULT CZircelBasePart::ExceptionBreakpointQuery() {
  return m_pException ? m_pException->RemoveAllAddresses() : E_FAIL;
}

// ---------------------------------------------------------------- PVX

namespace {
// A PVX base member on the context: E_FAIL without it.
template <class F>
HRESULT OnPVXContext(CoZEBTargIntf& owner, F action) {
  CoZrPVXContext* context = owner.GetZrPVXContext();
  return context ? action(*context) : E_FAIL;
}
// A getter: E_POINTER for a null out pointer.
template <class F>
HRESULT GetPVXValue(CoZEBTargIntf& owner, ULONG* value, F read) {
  // The pointer is checked inside the action, after the context lookup, so without a PVX context
  // even a null pointer gives E_FAIL.
  return OnPVXContext(owner, [&](CoZrPVXContext& context) {
    if (!value) return E_POINTER;
    *value = read(context);
    return S_OK;
  });
}
}  // namespace

HRESULT CPVXBasePart::GetRegisterImage(void** image) {
  return OnPVXContext(m_owner, [&](CoZrPVXContext& context) {
    if (!image) return E_POINTER;
    *image = context.GetRegisterBlock();
    return S_OK;
  });
}

HRESULT CPVXBasePart::SetBaseValue(ULONG value) {
  return OnPVXContext(m_owner, [&](CoZrPVXContext& context) {
    context.SetControlBase(value);
    return S_OK;
  });
}

HRESULT CPVXBasePart::GetBaseValue(ULONG* value) {
  return GetPVXValue(m_owner, value, [](CoZrPVXContext& c) { return c.GetControlBase(); });
}

// Worked out from the control base on each call and not stored, so it follows SetBaseValue: a base
// of 0x1000 gives 0x1010.
HRESULT CPVXBasePart::GetBaseValuePlus16(ULONG* value) {
  return GetPVXValue(m_owner, value, [](CoZrPVXContext& c) { return c.GetControlBase() + 16; });
}

// The offset is decimal 20, so a base of 0x1000 gives 0x1014.
HRESULT CPVXBasePart::GetBaseValuePlus20(ULONG* value) {
  return GetPVXValue(m_owner, value, [](CoZrPVXContext& c) { return c.GetControlBase() + 20; });
}

HRESULT CPVXBasePart::SetPcBase(ULONG value) {
  return OnPVXContext(m_owner, [&](CoZrPVXContext& context) {
    context.SetCodeBase(value);
    return S_OK;
  });
}

HRESULT CPVXBasePart::GetPcBase(ULONG* value) {
  return GetPVXValue(m_owner, value, [](CoZrPVXContext& c) { return c.GetCodeBase(); });
}

HRESULT CPVXBasePart::SetValueB(ULONG value) {
  return OnPVXContext(m_owner, [&](CoZrPVXContext& context) {
    context.SetFamilyValue(value);
    return S_OK;
  });
}

HRESULT CPVXBasePart::GetValueB(ULONG* value) {
  return GetPVXValue(m_owner, value, [](CoZrPVXContext& c) { return c.GetFamilyValue(); });
}

// The two arguments are separate settings, not halves of one number: the first becomes the
// window's valid value, the second its base.
HRESULT CPVXBasePart::SetValuePair(ULONG high, ULONG low) {
  return OnPVXContext(m_owner, [&](CoZrPVXContext& context) {
    context.SetWindowValid(high);
    context.SetWindowBase(low);
    return S_OK;
  });
}

HRESULT CPVXBasePart::GetValuePair(ULONG* high, ULONG* low) {
  return OnPVXContext(m_owner, [&](CoZrPVXContext& context) {
    // Both pointers are checked before either is written, so a failed call leaves no half-filled
    // pair.
    if (!high || !low) return E_POINTER;
    *high = context.GetWindowValid();
    *low = context.GetWindowBase();
    return S_OK;
  });
}

// The program counter index in the upper half of word 0 steps back by one instruction.
HRESULT CPVXBasePart::DecrementImageHighHalf() {
  return OnPVXContext(m_owner, [](CoZrPVXContext& context) {
    // Subtracting 0x10000 cannot touch the lower 16 bits: 0x00051234 becomes 0x00041234.
    context.GetRegisterBlock()[0] -= 0x10000;
    return S_OK;
  });
}

// A valid value of zero and a missing PVX context both give E_FAIL, so the caller cannot tell the
// two apart.
HRESULT CPVXBasePart::IsPairHighValueSet() {
  return OnPVXContext(m_owner, [](CoZrPVXContext& context) { return context.GetWindowValid() != 0 ? S_OK : E_FAIL; });
}

// The caller's array needs room for six words. Element 1 is not written and keeps whatever the
// caller had in it.
HRESULT CPVXBasePart::GetContextInfo(ULONG* record) {
  return OnPVXContext(m_owner, [&](CoZrPVXContext& context) {
    if (!record) return E_POINTER;
    record[0] = context.GetControlBase();
    record[2] = context.GetWindowBase();
    record[3] = context.GetRegisterBlock()[0];
    record[4] = context.GetWindowValid();
    // Starts at 0 and the result of GetFixedValue is not checked, so if that call leaves the
    // variable alone, the record shows 0.
    LONG fixed = 0;
    m_owner.GetFixedValue(&fixed);
    record[5] = static_cast<ULONG>(fixed);
    return S_OK;
  });
}

// ---------------------------------------------------------------- GTM

HRESULT CGTMBasePart::GetRegisterImage(void** image) {
  CoGTMContext* context = m_owner.GetGTMContext();
  if (!context) return E_FAIL;
  if (!image) return E_POINTER;
  *image = context->GetRegisterBlock();
  return S_OK;
}

// Second block of the GTM context: its channel words, with the same order of checks as
// GetRegisterImage, the context before the pointer.
HRESULT CGTMBasePart::GetRegisterBlock2(void** block) {
  CoGTMContext* context = m_owner.GetGTMContext();
  if (!context) return E_FAIL;
  if (!block) return E_POINTER;
  *block = context->GetChannelBlock();
  return S_OK;
}

// ---------------------------------------------------------------- ARM

HRESULT CArmBasePart::GetRegisterImage(void** image) {
  CoArm7CtxObject* context = m_owner.GetArm7Context();
  // A missing context and a null pointer both end in E_FAIL here; the 16-bit, Zircel, PVX and GTM
  // versions answer E_POINTER for the pointer.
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

// Reads the same word that SetContextWord writes, the one just before the program counter in the
// register block.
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

namespace {
// The context an image base works on.
CoPpcCtxObject* ArchContext(CoZEBTargIntf& owner, CoPpcCtxObject*) { return owner.GetPpcContext(); }
CoEtpuCtxObject* ArchContext(CoZEBTargIntf& owner, CoEtpuCtxObject*) { return owner.GetEtpuContext(); }
CoSuperHCtxObject* ArchContext(CoZEBTargIntf& owner, CoSuperHCtxObject*) { return owner.GetSuperHContext(); }
}  // namespace

// One body serves PowerPC, eTPU and SuperH. The null pointer passed to ArchContext is never read;
// its type alone picks the overload, and with it the owner's accessor.
template <class I, class TContext>
HRESULT CImageBasePart<I, TContext>::GetRegisterImage(void** image) {
  TContext* context = ArchContext(this->m_owner, static_cast<TContext*>(nullptr));
  if (!context || !image) return E_FAIL;
  *image = context->GetRegisterBlock();
  return S_OK;
}

template <class I, class TContext>
HRESULT CImageBasePart<I, TContext>::ClearRegisterImage() {
  TContext* context = ArchContext(this->m_owner, static_cast<TContext*>(nullptr));
  if (!context) return E_FAIL;
  context->ClearRegisters();
  return S_OK;
}

// The member bodies are defined in this source file, so other files can link only against the
// versions instantiated here. A further architecture needs its own ArchContext overload and a line
// in this list.
template class CImageBasePart<IPpcTargIntfBase, CoPpcCtxObject>;
template class CImageBasePart<IEtpuTargIntfBase, CoEtpuCtxObject>;
template class CImageBasePart<ISuperHTargIntfBase, CoSuperHCtxObject>;

// ---------------------------------------------------------------- ITargIntfContext

namespace {

// What the context part asks of one architecture's context (GetContext: the owner's accessor);
// null where the context does not offer it.
struct ContextRow {
  // Has to be asked before any other function of the row is called, because those use the context
  // without testing it for null.
  bool (*present)(CoZEBTargIntf& owner);
  // The two functions for access by address are null together when the context has none, so users
  // of the table test the pointer before calling it.
  BOOL (*write)(CoZEBTargIntf& owner, ULONG width, ULONG address, ULONG value, ULONG mask);
  BOOL (*read)(CoZEBTargIntf& owner, ULONG width, ULONG address, ULONG* value);
  // Null together with setPc for a context without a program counter.
  ULONG (*getPc)(CoZEBTargIntf& owner);
  void (*setPc)(CoZEBTargIntf& owner, ULONG value);
};

// The owner's accessor is a template argument, not a run-time one, so each instantiation is a
// plain function whose address fits the table.
template <class C, C* (CoZEBTargIntf::*GetContext)()>
bool Present(CoZEBTargIntf& owner) {
  return (owner.*GetContext)() != nullptr;
}
// Dereferences the accessor's result unchecked; valid only after Present has returned true for the
// same context.
template <class C, C* (CoZEBTargIntf::*GetContext)()>
BOOL WriteOf(CoZEBTargIntf& owner, ULONG width, ULONG address, ULONG value, ULONG mask) {
  return (owner.*GetContext)()->WriteByAddress(width, address, value, mask);
}
template <class C, C* (CoZEBTargIntf::*GetContext)()>
BOOL ReadOf(CoZEBTargIntf& owner, ULONG width, ULONG address, ULONG* value) {
  return (owner.*GetContext)()->ReadByAddress(width, address, value);
}
// The getter is a parameter because the contexts name it differently: GetPC, GetPCValue or
// GetCodeAddress.
template <class C, C* (CoZEBTargIntf::*GetContext)(), ULONG (C::*Get)() const>
ULONG PcOf(CoZEBTargIntf& owner) {
  return ((owner.*GetContext)()->*Get)();
}
template <class C, C* (CoZEBTargIntf::*GetContext)(), void (C::*Set)(ULONG)>
void SetPcOf(CoZEBTargIntf& owner, ULONG value) {
  ((owner.*GetContext)()->*Set)(value);
}

// A context whose registers are reached by address, and one that has a program counter.
#define KRV_CONTEXT_BY_ADDRESS(C, get) &WriteOf<C, &CoZEBTargIntf::get>, &ReadOf<C, &CoZEBTargIntf::get>
// Expands to two initializers, getter and then setter, and so depends on the order of the last two
// fields of ContextRow.
#define KRV_CONTEXT_PC(C, get, getPc, setPc) \
  &PcOf<C, &CoZEBTargIntf::get, &C::getPc>, &SetPcOf<C, &CoZEBTargIntf::get, &C::setPc>

// The contexts in the order they are asked: 16-bit, Zircel core, PVX, GTM, ARM, PowerPC, eTPU,
// SuperH (a binding makes one at most). The GTM context has no program counter; only the first
// four reach their registers by address.
const ContextRow kContexts[] = {
    {&Present<CoOstrelxCtxObject, &CoZEBTargIntf::GetOstrelxContext>,
     KRV_CONTEXT_BY_ADDRESS(CoOstrelxCtxObject, GetOstrelxContext),
     KRV_CONTEXT_PC(CoOstrelxCtxObject, GetOstrelxContext, GetPC, SetPC)},
    {&Present<CoZrCoreContext, &CoZEBTargIntf::GetZrCoreContext>,
     KRV_CONTEXT_BY_ADDRESS(CoZrCoreContext, GetZrCoreContext),
     KRV_CONTEXT_PC(CoZrCoreContext, GetZrCoreContext, GetPCValue, SetPCValue)},
    {&Present<CoZrPVXContext, &CoZEBTargIntf::GetZrPVXContext>, KRV_CONTEXT_BY_ADDRESS(CoZrPVXContext, GetZrPVXContext),
     KRV_CONTEXT_PC(CoZrPVXContext, GetZrPVXContext, GetCodeAddress, SetCodeAddress)},
    {&Present<CoGTMContext, &CoZEBTargIntf::GetGTMContext>, KRV_CONTEXT_BY_ADDRESS(CoGTMContext, GetGTMContext),
     nullptr, nullptr},
    {&Present<CoArm7CtxObject, &CoZEBTargIntf::GetArm7Context>, nullptr, nullptr,
     KRV_CONTEXT_PC(CoArm7CtxObject, GetArm7Context, GetPC, SetPC)},
    {&Present<CoPpcCtxObject, &CoZEBTargIntf::GetPpcContext>, nullptr, nullptr,
     KRV_CONTEXT_PC(CoPpcCtxObject, GetPpcContext, GetPC, SetPC)},
    {&Present<CoEtpuCtxObject, &CoZEBTargIntf::GetEtpuContext>, nullptr, nullptr,
     KRV_CONTEXT_PC(CoEtpuCtxObject, GetEtpuContext, GetPC, SetPC)},
    {&Present<CoSuperHCtxObject, &CoZEBTargIntf::GetSuperHContext>, nullptr, nullptr,
     KRV_CONTEXT_PC(CoSuperHCtxObject, GetSuperHContext, GetPC, SetPC)},
};

#undef KRV_CONTEXT_BY_ADDRESS
#undef KRV_CONTEXT_PC

}  // namespace

// The first present context with a write function decides, and its failure is final; no later row
// is tried. Contexts without access by address, such as ARM, are passed over and end in E_FAIL.
HRESULT CContextPart::WriteRegister(ULONG width, ULONG address, ULONG value, ULONG mask) {
  for (const ContextRow& row : kContexts)
    if (row.write && row.present(m_owner)) return row.write(m_owner, width, address, value, mask) ? S_OK : E_FAIL;
  return E_FAIL;
}

HRESULT CContextPart::ReadRegister(ULONG width, ULONG address, ULONG* value) {
  // Checked before the context search, so a null pointer gives E_POINTER even when no context
  // exists; GetProgramCounter does it the other way round.
  if (!value) return E_POINTER;
  for (const ContextRow& row : kContexts)
    if (row.read && row.present(m_owner)) return row.read(m_owner, width, address, value) ? S_OK : E_FAIL;
  return E_FAIL;
}

HRESULT CContextPart::GetProgramCounter(ULONG* value) {
  for (const ContextRow& row : kContexts) {
    // Passes over the GTM row, whose getPc is null, as well as architectures whose context is
    // absent.
    if (!row.getPc || !row.present(m_owner)) continue;
    if (!value) return E_POINTER;
    *value = row.getPc(m_owner);
    return S_OK;
  }
  return E_FAIL;
}

// Goes through all rows and writes each present context, while GetProgramCounter stops at the
// first. With at most one context bound, both reach the same one.
HRESULT CContextPart::SetProgramCounter(ULONG value) {
  BOOL any = FALSE;
  for (const ContextRow& row : kContexts)
    if (row.setPc && row.present(m_owner)) {
      row.setPc(m_owner, value);
      any = TRUE;
    }
  return any ? S_OK : E_FAIL;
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
  // An answer of 1 is a hit on a user breakpoint and 2 a hit on another one; anything else means
  // no hit, and the caller's flag is not written.
  if (hit != 1 && hit != 2) return E_FAIL;
  if (user) *user = hit == 1 ? TRUE : FALSE;
  return S_OK;
}

HRESULT CBrpTablePart::NewBreakpoint(IZEBBrpObject** breakpoint) {
  CZEBBrpTableBase* table = m_owner.GetBrpTable();
  if (!table || !breakpoint) return E_FAIL;
  // Passes on the table's own result code, where most of the neighbouring calls reduce it to S_OK
  // or E_FAIL.
  return table->Add(breakpoint);
}

HRESULT CBrpTablePart::FindBreakpoint(const char* name, IZEBBrpObject** breakpoint) {
  CZEBBrpTableBase* table = m_owner.GetBrpTable();
  if (!table || !breakpoint) return E_FAIL;
  *breakpoint = nullptr;
  // A null name is replaced so that the search gets a valid string. The out pointer was cleared
  // beforehand, so a search that finds nothing and writes nothing leaves it null.
  return table->FindByDescription(name ? name : "", breakpoint) ? S_OK : E_FAIL;
}

HRESULT CBrpTablePart::SetBreakpointMode(ULONG value) {
  CZEBBrpTableBase* table = m_owner.GetBrpTable();
  if (!table) return E_FAIL;
  table->SetMode(value);
  return S_OK;
}

// ---------------------------------------------------------------- the clients' interfaces

HRESULT ClientContextCall(CoZEBTargIntf& owner, IUnknown** context, REFIID iid, IUnknown* (*get)(CoZEBTargIntf&)) {
  return owner.GuardedCall(TRUE, [&] {
    if (!context) return owner.Fail(E_POINTER);
    *context = nullptr;
    IUnknown* object = get(owner);
    if (!object) return E_FAIL;
    // A successful query adds a reference that the caller must release. The pointer is of the
    // interface named by iid, although the parameter is typed as IUnknown.
    return object->QueryInterface(iid, reinterpret_cast<void**>(context));
  });
}

HRESULT CZrCoreClientPart::GetContext(IUnknown** context) {
  // The lambda captures nothing and states its return type, so it converts to the plain function
  // pointer that ClientContextCall takes.
  return ClientContextCall(m_owner, context, IID_IZEBZrCoreContext, [](CoZEBTargIntf& owner) -> IUnknown* {
    auto* object = owner.GetZrCoreContext();
    return object ? object->GetUnknown() : nullptr;
  });
}

// Forwarded to the family's PVX interface; without one the answer is E_FAIL.
HRESULT CZrCoreClientPart::PVXCall(ULONG value) {
  return m_owner.GuardedCall(TRUE, [&] { return m_owner.m_pPVX ? m_owner.m_pPVX->PVXCall(value) : E_FAIL; });
}

HRESULT CZrPVXClientPart::GetContext(IUnknown** context) {
  return ClientContextCall(m_owner, context, IID_IZEBZrPVXContext, [](CoZEBTargIntf& owner) -> IUnknown* {
    auto* object = owner.GetZrPVXContext();
    return object ? object->GetUnknown() : nullptr;
  });
}

HRESULT CGTMClientPart::GetContext(IUnknown** context) {
  return ClientContextCall(m_owner, context, IID_IZEBGTMContext, [](CoZEBTargIntf& owner) -> IUnknown* {
    auto* object = owner.GetGTMContext();
    return object ? object->GetUnknown() : nullptr;
  });
}

// TContext selects the owner's accessor through ArchContext, and TClient supplies the interface id
// for the query, so the two have to belong to the same architecture.
template <class I, class TContext, class TClient>
HRESULT CContextClientPart<I, TContext, TClient>::GetContext(IUnknown** context) {
  return ClientContextCall(this->m_owner, context, platform::IidOf<TClient>(), [](CoZEBTargIntf& owner) -> IUnknown* {
    TContext* object = ArchContext(owner, static_cast<TContext*>(nullptr));
    return object ? object->GetUnknown() : nullptr;
  });
}

// Instantiated here for the same reason as the image parts: the body of GetContext is visible only
// in this file.
template class CContextClientPart<IZEBPpcTargIntf, CoPpcCtxObject, IZEBPpcContext>;
template class CContextClientPart<IZEBEtpuTargIntf, CoEtpuCtxObject, IZEBEtpuContext>;
template class CContextClientPart<IZEBSuperHTargIntf, CoSuperHCtxObject, IZEBSuperHContext>;

// The co-processor's channel call: the family's ITargIntfPVX 3 (its InvokeChannel).
HRESULT CZrPVXClientPart::CoreCall(ULONG value) {
  // Makes the same forwarded call as CZrCoreClientPart::PVXCall; only the interface it is reached
  // through differs.
  return m_owner.GuardedCall(TRUE, [&] { return m_owner.m_pPVX ? m_owner.m_pPVX->PVXCall(value) : E_FAIL; });
}

// Follows the steps of ClientContextCall but queries the ARM context object directly. The outcomes
// match: a null pointer goes through the owner's Fail, and a missing context gives E_FAIL with the
// out pointer cleared.
HRESULT CArm7ClientPart::GetContext(IUnknown** context) {
  return m_owner.GuardedCall(TRUE, [&] {
    if (!context) return m_owner.Fail(E_POINTER);
    *context = nullptr;
    CoArm7CtxObject* arm = m_owner.GetArm7Context();
    if (!arm) return E_FAIL;
    return arm->QueryInterface(IID_IZEBArm7Context, reinterpret_cast<void**>(context));
  });
}

// Works on the 16-bit context alone; with any other architecture bound it returns E_FAIL and
// changes nothing.
HRESULT CContextPart::RestoreProgramCounter() {
  CoOstrelxCtxObject* ostrelx = m_owner.GetOstrelxContext();
  if (!ostrelx) return E_FAIL;
  ostrelx->MakeSavedPCCurrent();
  return S_OK;
}

// True only for a trap flag address of the 16-bit context. "No" is E_FAIL and not S_FALSE, so it
// looks the same as a missing context.
HRESULT CContextPart::IsSpecialRegister(ULONG address) {
  CoOstrelxCtxObject* ostrelx = m_owner.GetOstrelxContext();
  return ostrelx && ostrelx->IsTrapFlagAddress(address) ? S_OK : E_FAIL;
}
