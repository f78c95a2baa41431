/*
 * Keeps what a debugger client asks of a breakpoint and decides whether a hit counts. Client calls
 * enter through Guard, which holds the owner table's lock, and mostly change only the stored words
 * and address arrays; the table carries them to the target when it sets or updates. On a stop the
 * table counts the hit, and Evaluate then weighs condition and pass count before it runs the
 * action. The action alone is kept under the object's own lock, so it can be exchanged without a
 * table.
 */
#include "components/targintf/brp/ZEBBrpObject.h"

#include <algorithm>
#include <new>

#include "components/targintf/brp/BrpWords.h"
#include "components/targintf/brp/ZEBBrpTable.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/com/Bstr.h"

namespace {
// Fills the slot of an address without a secondary one, so that an index means the same entry in
// all three arrays.
constexpr DWORD kNoSecondary = 0xFFFFFFFF;
}  // namespace

CZEBBrpObjectBase::Guard::Guard(CZEBBrpObjectBase& object) {
  CZEBBrpTableBase* owner = object.m_pOwner.load();
  if (!owner) return;
  owner->GetLock().Enter();
  // The table may have let go of the breakpoint while this thread waited for its lock.
  if (object.m_pOwner.load() != owner) {
    // m_pTable stays null here, so the caller sees a failed guard and the destructor does not
    // leave the lock a second time.
    owner->GetLock().Leave();
    return;
  }
  m_pTable = owner;
}

// Leaves the lock of the table that was entered, not of the current owner: a Delete on the same
// thread may have cleared the owner while the guard was held.
CZEBBrpObjectBase::Guard::~Guard() {
  if (m_pTable) m_pTable->GetLock().Leave();
}

// ---- IZEBBrpObject ----

HRESULT CZEBBrpObjectBase::SetType(ULONG type) {
  Guard lock(*this);
  if (!lock) return E_FAIL;
  // An unsupported type is ignored and still answered with S_OK; GetType shows whether it was
  // taken.
  if (IsTypeSupported(type)) {
    m_dwType = type;
    MarkChanged();
  }
  return S_OK;
}

HRESULT CZEBBrpObjectBase::GetType(ULONG* type) {
  if (!type) return E_POINTER;
  Guard lock(*this);
  if (!lock) return E_FAIL;
  *type = m_dwType;
  return S_OK;
}

HRESULT CZEBBrpObjectBase::SetDescription(BSTR description) {
  if (!description) return E_INVALIDARG;
  Guard lock(*this);
  if (!lock) return E_FAIL;
  try {
    m_strDescription = platform::BstrToUtf8(description);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CZEBBrpObjectBase::GetDescription(BSTR* description) {
  if (!description) return E_POINTER;
  *description = nullptr;
  Guard lock(*this);
  if (!lock) return E_FAIL;
  try {
    *description = platform::Bstr(m_strDescription).Detach();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return *description ? S_OK : E_OUTOFMEMORY;
}

HRESULT CZEBBrpObjectBase::AddAddress(ULONG address) {
  Guard lock(*this);
  if (!lock) return E_FAIL;
  // Duplicates are refused only for code kinds, since HasCodeAddress is false for the others;
  // those may store the same address twice.
  if (HasCodeAddress(address)) return S_FALSE;
  const BOOL secondary = IsOstrelxBrp(m_dwType);
  // No address may at the same time be another entry's secondary address.
  if (secondary && IsCodeBrpKind(m_dwType)) std::replace(m_SecAddresses.begin(), m_SecAddresses.end(), address, kNoSecondary);
  // Room is made in steps of m_nGrowBy: with 4 addresses in a capacity of 4, space for 8 is
  // reserved. Doing it first reports a failed reservation before CanAddAddress is asked.
  if (m_Addresses.capacity() == m_Addresses.size()) {
    const size_t wanted = m_Addresses.size() + static_cast<size_t>(m_nGrowBy);
    try {
      m_Addresses.reserve(wanted);
      if (secondary) {
        m_SecAddresses.reserve(wanted);
        m_SecEnabled.reserve(wanted);
      }
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
  }
  if (!CanAddAddress(address)) return RPC_E_OUT_OF_RESOURCES;
  try {
    m_Addresses.push_back(address);
    if (secondary) {
      // A new entry starts with no secondary address and disabled, at the index the address just
      // got.
      m_SecAddresses.push_back(kNoSecondary);
      m_SecEnabled.push_back(0);
    }
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CZEBBrpObjectBase::GetAddressCount(ULONG* count) {
  if (!count) return E_POINTER;
  Guard lock(*this);
  if (!lock) return E_FAIL;
  *count = static_cast<ULONG>(m_Addresses.size());
  return S_OK;
}

HRESULT CZEBBrpObjectBase::GetAddress(ULONG index, ULONG* address) {
  if (!address) return E_POINTER;
  Guard lock(*this);
  if (!lock) return E_FAIL;
  if (index >= m_Addresses.size()) return E_INVALIDARG;
  *address = m_Addresses[index];
  return S_OK;
}

HRESULT CZEBBrpObjectBase::HasAddress(ULONG address) {
  Guard lock(*this);
  if (!lock) return E_FAIL;
  // S_FALSE also answers for a breakpoint of another kind that does store this address.
  return HasCodeAddress(address) ? S_OK : S_FALSE;
}

HRESULT CZEBBrpObjectBase::RemoveAllAddresses() {
  Guard lock(*this);
  if (!lock) return E_FAIL;
  // The hook hears of each address before the arrays are emptied.
  for (DWORD address : m_Addresses) OnAddressRemoved(address);
  m_Addresses.clear();
  m_SecAddresses.clear();
  m_SecEnabled.clear();
  return S_OK;
}

#define KRV_BRP_VALUE_MEMBERS(Name, field)           \
  HRESULT CZEBBrpObjectBase::Set##Name(ULONG value) { \
    Guard lock(*this);                               \
    if (!lock) return E_FAIL;                        \
    field = value;                                   \
    return S_OK;                                     \
  }                                                  \
  HRESULT CZEBBrpObjectBase::Get##Name(ULONG* value) { \
    if (!value) return E_POINTER;                    \
    Guard lock(*this);                               \
    if (!lock) return E_FAIL;                        \
    *value = field;                                  \
    return S_OK;                                     \
  }
// None of these setters marks the breakpoint changed. Update takes an enabled breakpoint off and
// sets it again even when unmarked, which is when new values can reach the target.
KRV_BRP_VALUE_MEMBERS(Range, m_dwRange)
KRV_BRP_VALUE_MEMBERS(DataValue, m_dwDataValue)
KRV_BRP_VALUE_MEMBERS(DataMask, m_dwDataMask)
#undef KRV_BRP_VALUE_MEMBERS

HRESULT CZEBBrpObjectBase::SetCondition(IZEBBrpCondition* condition) {
  Guard lock(*this);
  if (!lock) return E_FAIL;
  // Null drops the condition, and Evaluate then goes straight to the pass count.
  m_pCondition = condition;
  return S_OK;
}

HRESULT CZEBBrpObjectBase::GetCondition(IZEBBrpCondition** condition) {
  if (!condition) return E_POINTER;
  *condition = nullptr;
  Guard lock(*this);
  if (!lock) return E_FAIL;
  if (!m_pCondition) return S_FALSE;
  return m_pCondition.CopyTo(condition);
}

HRESULT CZEBBrpObjectBase::SetPassCount(ULONG passCount, ULONG hitCount) {
  Guard lock(*this);
  if (!lock) return E_FAIL;
  // The client may preset the hits: a pass count of 5 with 3 hits needs two more.
  m_dwPassCount = passCount;
  m_dwHitCount = hitCount;
  return S_OK;
}

HRESULT CZEBBrpObjectBase::GetPassCount(ULONG* passCount, ULONG* hitCount) {
  // Only the hit count is required; a null passCount is skipped.
  if (!hitCount) return E_POINTER;
  Guard lock(*this);
  if (!lock) return E_FAIL;
  if (passCount) *passCount = m_dwPassCount;
  *hitCount = m_dwHitCount;
  return S_OK;
}

HRESULT CZEBBrpObjectBase::Enable(BOOL enable) {
  Guard lock(*this);
  if (!lock) return E_FAIL;
  // Only the flag in the type word changes here. The next Update finds a set breakpoint disabled,
  // takes it off and does not set it again.
  if (enable)
    m_dwType &= ~BRP_TYPE_DISABLED;
  else
    m_dwType |= BRP_TYPE_DISABLED;
  OnEnable(enable);
  return S_OK;
}

HRESULT CZEBBrpObjectBase::Delete() {
  CZEBBrpTableBase* owner = m_pOwner.load();
  if (!owner) return E_FAIL;
  // Remove takes the table's lock itself. S_OK comes back even if the breakpoint is still set and
  // was only marked.
  owner->Remove(this);
  return S_OK;
}

HRESULT CZEBBrpObjectBase::Evaluate() {
  Guard lock(*this);
  if (!lock) return E_FAIL;
  if (m_pCondition) {
    const HRESULT answer = m_pCondition->Evaluate();
    // Any non-zero answer, S_FALSE as well as an error, goes to the caller and skips pass count
    // and action.
    if (answer != 0) return answer;
  }
  // The table's CheckHit has already counted this stop. With a pass count of 3, hits 1 and 2 end
  // here and the third runs the action; so do later ones, as CountHit stops at 3 until the count
  // is reset.
  if (m_dwPassCount != 0 && m_dwHitCount < m_dwPassCount) return S_FALSE;
  platform::ComPtr<IZEBBrpAction> action;
  {
    // The local reference keeps the action alive if SetAction replaces it meanwhile, and Execute
    // runs without the object's own lock, though still under the table's.
    auto own = LockObject();
    action = m_pAction;
  }
  if (action) action->Execute();
  return S_OK;
}

HRESULT CZEBBrpObjectBase::GetState(ULONG* state) {
  if (!state) return E_POINTER;
  Guard lock(*this);
  if (!lock) return E_FAIL;
  *state = m_dwState;
  return S_OK;
}

HRESULT CZEBBrpObjectBase::SetAction(IZEBBrpAction* action) {
  platform::ComPtr<IZEBBrpAction> old;
  {
    auto own = LockObject();
    if (m_pAction.Get() == action) return S_OK;
    old = std::move(m_pAction);
    m_pAction = action;
  }
  return S_OK;  // the old action is released outside the lock
}

HRESULT CZEBBrpObjectBase::GetAction(IZEBBrpAction** action) {
  if (!action) return E_POINTER;
  // Works without an owner too. No action gives S_OK and null, where GetCondition answers S_FALSE.
  auto own = LockObject();
  *action = nullptr;
  if (m_pAction) m_pAction.CopyTo(action);
  return S_OK;
}

// ---- IZEBOstrelxBrpObject ----

HRESULT CZEBBrpObjectBase::CheckSecondaryMembers() const {
  // A type without the flag gives E_NOTIMPL. The sizes differ when addresses were added before the
  // flag was set: two such addresses have no secondary slots, so the later index loops must not
  // run.
  if (!IsOstrelxBrp(m_dwType)) return E_NOTIMPL;
  if (!IsCodeBrpKind(m_dwType) || m_SecAddresses.size() != m_Addresses.size() ||
      m_SecEnabled.size() != m_Addresses.size())
    return E_INVALIDARG;
  return S_OK;
}

// The checks read the type and the arrays under the table's lock, like everything else.
#define KRV_BRP_SECONDARY_PROLOGUE  \
  Guard lock(*this);                \
  if (!lock) return E_FAIL;         \
  if (HRESULT krvHr = CheckSecondaryMembers(); krvHr != S_OK) return krvHr;

HRESULT CZEBBrpObjectBase::SetSecondaryAddress(ULONG address, ULONG secondary) {
  KRV_BRP_SECONDARY_PROLOGUE
  for (size_t i = 0; i < m_Addresses.size(); ++i) {
    if (m_Addresses[i] == address) {
      // The enable word is kept, so replacing the secondary address of an enabled entry leaves it
      // enabled.
      m_SecAddresses[i] = secondary;
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CZEBBrpObjectBase::IsSecondaryAddressActive(ULONG secondary) {
  KRV_BRP_SECONDARY_PROLOGUE
  if (IsDisabledBrp(m_dwType)) return S_FALSE;
  // Entries may share a secondary address; one enabled entry among them is enough.
  for (size_t i = 0; i < m_SecAddresses.size(); ++i)
    if (m_SecAddresses[i] == secondary && m_SecEnabled[i] != 0) return S_OK;
  return S_FALSE;
}

HRESULT CZEBBrpObjectBase::EnableSecondaryAddress(ULONG secondary, LONG enable) {
  KRV_BRP_SECONDARY_PROLOGUE
  for (size_t i = 0; i < m_SecAddresses.size(); ++i) {
    // Only the first entry with this secondary address is switched; others sharing it keep their
    // word.
    if (m_SecAddresses[i] == secondary) {
      m_SecEnabled[i] = enable;
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CZEBBrpObjectBase::EnableAllSecondaryAddresses(LONG enable) {
  // Entries without a secondary address are passed over, so one assigned later is not already
  // enabled by this call.
  KRV_BRP_SECONDARY_PROLOGUE
  for (size_t i = 0; i < m_SecAddresses.size(); ++i)
    if (m_SecAddresses[i] != kNoSecondary) m_SecEnabled[i] = enable;
  return S_OK;
}
#undef KRV_BRP_SECONDARY_PROLOGUE

// ---- own operations ----

BOOL CZEBBrpObjectBase::CanAddAddress(DWORD) { return TRUE; }
void CZEBBrpObjectBase::OnAddressRemoved(DWORD) {}
void CZEBBrpObjectBase::OnEnable(BOOL) {}

// Takes no lock itself; the table's Dump calls it with the lock held.
void CZEBBrpObjectBase::Dump(CZEBDiagHelper* log) {
  if (!log) return;
  std::string text;
  log->LevelPrintf(2, "  Description: %s", m_strDescription.c_str());
  GetTypeText(text);
  log->LevelPrintf(2, "  Type:        %s", text.c_str());
  GetStateText(text);
  log->LevelPrintf(2, "  State:       %s", text.c_str());
  log->LevelPrintf(2, "  MarkedForRemove:  %d", m_bMarkedForRemove);
  log->LevelPrintf(2, "  ChangedAfterSet:  %d", m_bChangedAfterSet);
  log->LevelPrintf(2, "  Range:       0x%08X", m_dwRange);
  for (size_t i = 0; i < m_Addresses.size(); ++i)
    log->LevelPrintf(2, "  Addr[%d]:    0x%08X", static_cast<int>(i), m_Addresses[i]);
}

BOOL CZEBBrpObjectBase::MarkChanged() {
  // Before the breakpoint is set there is nothing to mark, as the first set uses the current type
  // anyway.
  if (IsBrpStateSet(m_dwState)) m_bChangedAfterSet = TRUE;
  return TRUE;
}

void CZEBBrpObjectBase::Reset() {
  // Addresses are reported first, while state and type still hold their old values for an override
  // to read.
  for (DWORD address : m_Addresses) OnAddressRemoved(address);
  m_dwState = 0;
  m_bMarkedForRemove = FALSE;
  m_bChangedAfterSet = FALSE;
  m_strDescription.clear();
  m_dwType = 0;
  m_dwRange = 0;
  m_dwDataValue = 0;
  m_dwDataMask = 0;
  m_pCondition = nullptr;
  m_dwPassCount = 0;
  m_dwHitCount = 0;
}

BOOL CZEBBrpObjectBase::CountHit() {
  // Stopping at the pass count also keeps the counter from wrapping.
  if (m_dwPassCount == 0 || m_dwHitCount >= m_dwPassCount) return FALSE;
  ++m_dwHitCount;
  return TRUE;
}

BOOL CZEBBrpObjectBase::HasCodeAddress(DWORD address) const {
  return IsCodeBrpKind(m_dwType) && std::find(m_Addresses.begin(), m_Addresses.end(), address) != m_Addresses.end();
}

void CZEBBrpObjectBase::GetTypeText(std::string& text) const { BrpTypeText(m_dwType, text); }
void CZEBBrpObjectBase::GetStateText(std::string& text) const { BrpStateText(m_dwState, text); }

void CZEBBrpObjectBase::FinalRelease() {
  // Reset leaves the action alone, so it is dropped separately. No guard is needed: a listed
  // breakpoint still has the table's reference and cannot get here.
  Reset();
  m_pAction = nullptr;
}
