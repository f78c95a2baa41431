/*
 * Keeps lists of cores and controllers as wrappers that are attached to an object and advised of
 * its events. The core list also runs bulk operations whose effects can be undone: DisableAll and
 * DisconnectAll mark the entries they changed, and ReenableMarked and ReconnectMarked act on those
 * marks alone. Cores that were already disabled or disconnected by their user are thus left as
 * they were.
 */
#include "components/targintf/targman/MemberLists.h"

#include "platform/com/Bstr.h"

namespace {

// Reads a boolean property through a member pointer. On failure value stays untouched and the
// result is false, so callers test the result first and skip a core that cannot answer.
bool Flag(DIZEBCore* core, HRESULT (DIZEBCore::*get)(VARIANT_BOOL*), bool& value) {
  VARIANT_BOOL flag = VARIANT_FALSE;
  const HRESULT hr = (core->*get)(&flag);
  if (FAILED(hr)) return false;
  value = flag != VARIANT_FALSE;
  return true;
}

template <class I>
std::string NameOf(I* object) {
  platform::Bstr name;
  // A failed call and a null string both give an empty name.
  if (FAILED(object->GetName(&name)) || !name.Get()) return {};
  return name.Utf8();
}

template <class Entries, class I>
void RemoveEntry(Entries& entries, I* object) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    // Compares interface pointers, so object must come from a query for the same interface as the
    // entries hold. Erasing invalidates the iterator, hence the return right after it.
    if ((*it)->GetInterface() == object) {
      entries.erase(it);
      return;
    }
  }
}

}  // namespace

void CCoreList::Clear() { m_entries.clear(); }

BOOL CCoreList::Add(IDispatch* core) {
  // The wrapper is told its list and lives on the heap, so its address stays the same when the
  // vector grows. If attaching fails, the unique_ptr destroys it and the list is unchanged.
  auto entry = std::make_unique<CListedCoreWrapper>(this);
  if (!core || !entry->AttachAndAdvise(core, TRUE)) return FALSE;
  m_entries.push_back(std::move(entry));
  return TRUE;
}

void CCoreList::Remove(IDispatch* core) {
  platform::ComPtr<DIZEBCore> held;
  if (!core || FAILED(core->QueryInterface(IID_PPV_ARGS(&held)))) return;
  RemoveEntry(m_entries, held.Get());
}

DIZEBCore* CCoreList::GetAt(size_t index) const {
  // An index past the end gives null. The pointer is lent by the entry, without an added
  // reference.
  return index < m_entries.size() ? m_entries[index]->GetInterface() : nullptr;
}

DIZEBCore* CCoreList::FindByName(const std::string& name) const {
  for (const auto& entry : m_entries)
    if (NameOf(entry->GetInterface()) == name) return entry->GetInterface();
  return nullptr;
}

void CCoreList::DisableAll() {
  for (const auto& entry : m_entries) {
    DIZEBCore* core = entry->GetInterface();
    bool enabled = false;
    // The mark is set only on S_OK; S_FALSE leaves the entry unmarked.
    if (Flag(core, &DIZEBCore::GetEnabled, enabled) && enabled && core->PutEnabled(VARIANT_FALSE) == S_OK)
      entry->m_bDisabled = TRUE;
  }
}

void CCoreList::ReenableMarked() {
  for (const auto& entry : m_entries) {
    if (!entry->m_bDisabled) continue;
    // Cleared before the attempt, so each mark is used once even if enabling fails. A core enabled
    // by someone else in the meantime is left alone.
    entry->m_bDisabled = FALSE;
    DIZEBCore* core = entry->GetInterface();
    bool enabled = true;
    if (Flag(core, &DIZEBCore::GetEnabled, enabled) && !enabled) core->PutEnabled(VARIANT_TRUE);
  }
}

void CCoreList::UnloadAll() {
  for (const auto& entry : m_entries) {
    DIZEBCore* core = entry->GetInterface();
    bool loaded = false;
    // SUCCEEDED also accepts S_FALSE here, unlike the S_OK test in DisableAll and DisconnectAll.
    if (Flag(core, &DIZEBCore::IsTargIntfLoaded, loaded) && loaded && SUCCEEDED(core->UnloadTargIntf()))
      entry->m_bUnloaded = TRUE;
  }
}

void CCoreList::DisconnectAll() {
  for (const auto& entry : m_entries) {
    DIZEBCore* core = entry->GetInterface();
    bool connected = false;
    platform::Variant unused;
    if (Flag(core, &DIZEBCore::IsConnected, connected) && connected && core->Disconnect(unused) == S_OK)
      entry->m_bDisconnected = TRUE;
  }
}

void CCoreList::ReconnectMarked() {
  for (const auto& entry : m_entries) {
    if (!entry->m_bDisconnected) continue;
    // The mark is spent whether or not Connect works; a core that is already connected again is
    // not touched.
    entry->m_bDisconnected = FALSE;
    DIZEBCore* core = entry->GetInterface();
    bool connected = true;
    VARIANT_BOOL done = VARIANT_FALSE;
    if (Flag(core, &DIZEBCore::IsConnected, connected) && !connected)
      core->Connect(platform::Variant(int32_t{0}), &done);
  }
}

BOOL CCoreList::NoneConnected() {
  for (const auto& entry : m_entries) {
    bool connected = false;
    // A core whose state cannot be read counts as not connected, and an empty list gives TRUE.
    if (Flag(entry->GetInterface(), &DIZEBCore::IsConnected, connected) && connected) return FALSE;
  }
  return TRUE;
}

void CCoreList::ResetConnected() {
  for (const auto& entry : m_entries) {
    DIZEBCore* core = entry->GetInterface();
    bool connected = false;
    VARIANT_BOOL done = VARIANT_FALSE;
    if (Flag(core, &DIZEBCore::IsConnected, connected) && connected) core->Reset(&done);
  }
}

BOOL CMcuList::Add(IDispatch* mcu) {
  auto entry = std::make_unique<CListedMcuWrapper>(this);
  if (!mcu || !entry->AttachAndAdvise(mcu, TRUE)) return FALSE;
  m_entries.push_back(std::move(entry));
  return TRUE;
}

void CMcuList::Remove(IDispatch* mcu) {
  platform::ComPtr<DIZEBMcu> held;
  // Asks for DIZEBMcu first, so that the pointer compared is of the type the entries hold; an
  // object without it is ignored.
  if (!mcu || FAILED(mcu->QueryInterface(IID_PPV_ARGS(&held)))) return;
  RemoveEntry(m_entries, held.Get());
}

DIZEBMcu* CMcuList::GetAt(size_t index) const {
  return index < m_entries.size() ? m_entries[index]->GetInterface() : nullptr;
}

DIZEBMcu* CMcuList::FindByName(const std::string& name) const {
  for (const auto& entry : m_entries)
    if (NameOf(entry->GetInterface()) == name) return entry->GetInterface();
  return nullptr;
}
