/*
 * Keeps a list of named items with a three-way handling each, moves the handling to and from a
 * storage node and passes apply requests to the owner's handler. The configuration holds its items
 * and each item holds the configuration, a reference cycle that lasts until CoSuspendCfg::Clear
 * breaks it. Each object guards its state with its own recursive mutex, so a locked method may
 * call another one. The interface methods wrap the plain ones and turn exceptions into an HRESULT,
 * while the plain Load and Save let them pass to the caller.
 */
#include "targintf/common/SuspendCfg.h"

#include <atomic>
#include <mutex>

#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "platform/core/Text.h"

KRV_DISPATCH_TABLE(DIZEBSuspendItem) {
  using D = DIZEBSuspendItem;
  static const platform::DispatchTable table{
      platform::DispGet("Name", 1, &D::get_Name), platform::DispGet("Handling", 2, &D::get_Handling),
      platform::DispPut("Handling", 2, &D::put_Handling), platform::DispGet("Locked", 3, &D::get_Locked),
      platform::DispGet("Address", 4, &D::get_Address)};
  return table;
}

// Item has dispatch id 0, the default member of an automation object, so a script can index the
// configuration directly by name or number.
KRV_DISPATCH_TABLE(DIZEBSuspendCfg) {
  using D = DIZEBSuspendCfg;
  static const platform::DispatchTable table{
      platform::DispGet("Hello", 1, &D::get_Hello), platform::DispGet("Count", 2, &D::get_Count),
      platform::DispGet("Item", 0, &D::get_Item), platform::DispMethod("CanApply", 3, &D::CanApply),
      platform::DispMethod("Apply", 4, &D::Apply)};
  return table;
}

namespace {

// Shared by all configurations and therefore outside any object's lock; being atomic, it can be
// set while another thread reads it.
std::atomic<CoSuspendCfg::DialogRunner> g_suspendDialogRunner{nullptr};

// Reduces a value to its sign: -7 becomes -1 and 5 becomes 1, so the stored handling has just
// three values.
LONG SuspendHandlingOf(LONG value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// The item's (configuration's) work under its lock; E_UNEXPECTED for an exception.
template <class F>
HRESULT SuspendGuarded(std::recursive_mutex& lock, F&& body) {
  try {
    // The lock is taken inside the try block, so unwinding has released it before the catch
    // returns. It must be recursive, because bodies such as put_Handling call methods that lock
    // again.
    std::lock_guard<std::recursive_mutex> hold(lock);
    return body();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace

// ---------------------------------------------------------------- CoSuspendItem

void CoSuspendItem::Init(const char* name, CoSuspendCfg* owner) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  // The new owner is counted before the old one is released; in the other order, passing the same
  // owner again could destroy it in between. Handling and locked flag keep their values.
  if (owner) static_cast<DIZEBSuspendCfg*>(owner)->AddRef();
  if (m_pOwner) static_cast<DIZEBSuspendCfg*>(m_pOwner)->Release();
  m_pOwner = owner;
  m_strName = name ? name : "";
  m_dwAddress = 0;
}

void CoSuspendItem::Clear() {
  CoSuspendCfg* owner = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
    owner = m_pOwner;
    m_pOwner = nullptr;
    m_strName.clear();
    m_dwAddress = 0;
  }
  // Released after the item's lock is gone: this may be the owner's last reference, and its
  // destruction can release this item and the mutex with it.
  if (owner) static_cast<DIZEBSuspendCfg*>(owner)->Release();
}

std::string CoSuspendItem::GetName() {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  return m_strName;
}

DWORD CoSuspendItem::GetAddress() {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  return m_dwAddress;
}

void CoSuspendItem::SetAddress(DWORD address) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  m_dwAddress = address;
}

LONG CoSuspendItem::GetHandling() {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  return m_nHandling;
}

void CoSuspendItem::SetHandling(LONG handling) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  // A locked item drops the value silently, and put_Handling still answers S_OK. To change such an
  // item, unlock it first.
  if (!m_bLocked) m_nHandling = SuspendHandlingOf(handling);
}

BOOL CoSuspendItem::IsLocked() {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  return m_bLocked;
}

void CoSuspendItem::SetLocked(BOOL locked) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  m_bLocked = locked ? TRUE : FALSE;
}

HRESULT CoSuspendItem::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  return SuspendGuarded(ObjectMutex(), [&] {
    *name = platform::AllocBstr(m_strName);
    return S_OK;
  });
}

HRESULT CoSuspendItem::get_Handling(LONG* handling) {
  if (!handling) return E_POINTER;
  return SuspendGuarded(ObjectMutex(), [&] {
    *handling = m_nHandling;
    return S_OK;
  });
}

HRESULT CoSuspendItem::put_Handling(LONG handling) {
  return SuspendGuarded(ObjectMutex(), [&] {
    SetHandling(handling);
    return S_OK;
  });
}

HRESULT CoSuspendItem::get_Locked(VARIANT_BOOL* locked) {
  if (!locked) return E_POINTER;
  return SuspendGuarded(ObjectMutex(), [&] {
    *locked = m_bLocked ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CoSuspendItem::get_Address(VARIANT* address) {
  if (!address) return E_POINTER;
  return SuspendGuarded(ObjectMutex(), [&] {
    // Initialised, not cleared: the variant is pure output, and whatever it held before is
    // overwritten without being freed.
    VariantInit(address);
    address->vt = VT_UI4;
    address->ulVal = m_dwAddress;
    return S_OK;
  });
}

// ---------------------------------------------------------------- CoSuspendCfg

void CoSuspendCfg::SetDialogRunner(DialogRunner runner) { g_suspendDialogRunner = runner; }

BOOL CoSuspendCfg::CreateSuspendCfg(CoSuspendCfg** cfg) {
  if (!cfg) return FALSE;
  *cfg = nullptr;
  return SUCCEEDED(platform::CreateInstance(cfg)) && *cfg;
}

BOOL CoSuspendCfg::Init(CSuspendHandler* handler, DWORD helpContext) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  // A plain pointer without a reference count: the handler must live until Clear or until another
  // Init replaces it.
  m_pHandler = handler;
  m_dwHelpContext = helpContext;
  return TRUE;
}

DWORD CoSuspendCfg::GetHelpContext() {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  return m_dwHelpContext;
}

BOOL CoSuspendCfg::SetItemAddress(const char* name, DWORD address) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  // Names are the lookup key and the storage entry name, so they stay unique. A repeated name does
  // not update the address of the item already there.
  if (!name || FindItem(name)) return FALSE;
  platform::ComPtr<CoSuspendItem> item;
  if (FAILED(platform::CreateInstance(&item)) || !item) return FALSE;
  item->Init(name, this);
  item->SetAddress(address);
  m_items.push_back(item);
  return TRUE;
}

int CoSuspendCfg::GetItemCount() {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  return static_cast<int>(m_items.size());
}

CoSuspendItem* CoSuspendCfg::GetItem(int index) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  // The pointer carries no reference of its own and stays good only while the item is in the list;
  // get_Item adds one for callers outside. Indexes follow the order of SetItemAddress calls.
  return index >= 0 && index < static_cast<int>(m_items.size()) ? m_items[index].Get() : nullptr;
}

CoSuspendItem* CoSuspendCfg::FindItem(const char* name) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  if (!name) return nullptr;
  for (auto& item : m_items)
    if (item->GetName() == name) return item.Get();
  return nullptr;
}

BOOL CoSuspendCfg::Load(CZEBStorageWrapper& node) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  // A missing "Enable" counts as 1. A stored 0 is removed here, so the next Load takes the normal
  // path.
  const int enable = node.ReadFlag("Enable", 1);
  if (!enable) node.RemoveEntry("Enable");
  for (auto& item : m_items) {
    // A missing entry reads as 0xFFFFFFFF and ends as kLeave. With "Enable" on, 0 gives
    // kDontSuspend, 1 and 0x80000000 give kSuspend, and 0x80000001 gives kLeave.
    const ULONG stored = node.ReadLong(item->GetName().c_str(), 0xFFFFFFFFu);
    if (item->IsLocked()) continue;
    // Only bit 31 set still counts as "suspend"; every other negative value leaves unchanged.
    if (enable && stored <= 0x80000000u)
      item->SetHandling(stored ? CoSuspendItem::kSuspend : CoSuspendItem::kDontSuspend);
    else
      item->SetHandling(CoSuspendItem::kLeave);
  }
  // Writes the result back at once; otherwise the old per-item entries would take effect on the
  // next Load, now that "Enable" is gone.
  if (!enable) Save(node);
  return TRUE;
}

BOOL CoSuspendCfg::Save(CZEBStorageWrapper& node) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  // The cast stores kLeave as 0xFFFFFFFF, which Load reads back as kLeave.
  for (auto& item : m_items) node.WriteLong(item->GetName().c_str(), static_cast<ULONG>(item->GetHandling()), FALSE, 0);
  return TRUE;
}

void CoSuspendCfg::Clear() {
  static_cast<DIZEBSuspendCfg*>(this)->AddRef();  // the items' references may be the last ones
  {
    std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
    for (auto& item : m_items) item->Clear();
    m_items.clear();
    m_pHandler = nullptr;
  }
  // Must come after the lock is released, as it may destroy this object together with its mutex.
  static_cast<DIZEBSuspendCfg*>(this)->Release();
}

HRESULT CoSuspendCfg::get_Hello(BSTR* text) {
  if (!text) return E_POINTER;
  *text = platform::AllocBstr("Hello");
  return S_OK;
}

HRESULT CoSuspendCfg::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  return SuspendGuarded(ObjectMutex(), [&] {
    *count = static_cast<LONG>(m_items.size());
    return S_OK;
  });
}

HRESULT CoSuspendCfg::get_Item(VARIANT key, DIZEBSuspendItem** item) {
  if (!item) return E_POINTER;
  return SuspendGuarded(ObjectMutex(), [&] {
    CoSuspendItem* found = nullptr;
    // A string key is looked up as a name, so "1" means an item called 1, not an index. Other
    // types are converted to a zero-based index: with three items, 2 is the last and 3 finds
    // nothing.
    if (key.vt == VT_BSTR) {
      found = FindItem(platform::BstrToUtf8(key.bstrVal).c_str());
    } else {
      DWORD index = 0;
      if (AtlExt::GetDwordFromVariant(key, index) && index < m_items.size()) found = m_items[index].Get();
    }
    // S_FALSE passes SUCCEEDED, so callers must compare with S_OK before they use the pointer.
    if (!found) return S_FALSE;
    found->AddRef();
    *item = found;
    return S_OK;
  });
}

HRESULT CoSuspendCfg::CallHandler(BOOL (CSuspendHandler::*operation)(CoSuspendCfg&), VARIANT_BOOL* answer) {
  if (!answer) return E_POINTER;
  return SuspendGuarded(ObjectMutex(), [&] {
    // The handler runs under the configuration's lock. It can call back into cfg on this thread,
    // but other threads wait until it returns. Without a handler the answer is FALSE.
    const BOOL yes = m_pHandler && (m_pHandler->*operation)(*this);
    *answer = yes ? VARIANT_TRUE : VARIANT_FALSE;
    return yes ? S_OK : S_FALSE;
  });
}

HRESULT CoSuspendCfg::CanApply(VARIANT_BOOL* can) { return CallHandler(&CSuspendHandler::CanApply, can); }

HRESULT CoSuspendCfg::Apply(VARIANT_BOOL* applied) { return CallHandler(&CSuspendHandler::Apply, applied); }

// Without the component's windows the dialog is not shown: S_FALSE with the flag FALSE.
HRESULT CoSuspendCfg::ShowDialog(HWND parent, BOOL* shown) {
  if (!shown) return E_POINTER;
  return SuspendGuarded(ObjectMutex(), [&] {
    // Copied once, so that the test and the call use the same pointer even if SetDialogRunner runs
    // in between.
    const DialogRunner runner = g_suspendDialogRunner;
    *shown = runner ? runner(parent, *this) : FALSE;
    return S_FALSE;
  });
}

HRESULT CoSuspendCfg::WithStorage(IUnknown* storage, BOOL (CoSuspendCfg::*operation)(CZEBStorageWrapper&)) {
  if (!storage) return E_POINTER;
  return SuspendGuarded(ObjectMutex(), [&] {
    CZEBStorageWrapper node;
    // An object that cannot serve as a storage node gives E_INVALIDARG; a node that fails later
    // throws and ends as E_UNEXPECTED in the guard.
    if (!node.Create(storage)) return E_INVALIDARG;
    (this->*operation)(node);
    return S_OK;
  });
}

HRESULT CoSuspendCfg::Load(IUnknown* storage) {
  // The cast picks the storage-node overload, since the name Load alone is ambiguous as a member
  // pointer.
  return WithStorage(storage, static_cast<BOOL (CoSuspendCfg::*)(CZEBStorageWrapper&)>(&CoSuspendCfg::Load));
}

HRESULT CoSuspendCfg::Save(IUnknown* storage) {
  return WithStorage(storage, static_cast<BOOL (CoSuspendCfg::*)(CZEBStorageWrapper&)>(&CoSuspendCfg::Save));
}
