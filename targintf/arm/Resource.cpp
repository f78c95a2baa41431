/*
 * Implements the sharing of debug resources between users and the lists that own or find them. A
 * granted request adds one entry to the resource's user list and one to the user's resource list,
 * so the entries work as a reference count and the two lists have to change together. The value is
 * fixed by the first user and reset when the last entry goes. CResourceManager only stores
 * pointers and deletes the objects it is told to own.
 */
#include "targintf/arm/Resource.h"

#include <algorithm>

#include "platform/core/Text.h"
#include "targintf/arm/TriggerEnums.h"

namespace {

// Drops the first entry equal to value; TRUE when there was one.
template <class T>
bool EraseOne(std::vector<T*>& list, const T* value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- CResource

CResource::~CResource() {
  // A user that outlives the unit forgets this resource instead of keeping a dangling entry.
  for (CResourceUser* user : m_users)
    user->m_resources.erase(std::remove(user->m_resources.begin(), user->m_resources.end(), this),
                            user->m_resources.end());
}

CResource* CResource::SetName(const char* name) {
  ResetValue();
  m_strName = name ? name : "";
  return this;
}

void CResource::Cleanup() {
  ResetValue();
  m_strName.clear();
}

// Appends without looking for duplicates: a user granted the same resource twice has two entries
// and must release it twice.
void CResource::Link(CResourceUser* user) {
  if (!user) return;
  m_users.push_back(user);
  user->m_resources.push_back(this);
}

// If 0x2000 is held, another request for 0x2000 is shared and one for 0x2004 is refused without a
// change. A null user is granted but not linked, so the resource stays free.
BOOL CResource::TryUse(DWORD value, CResourceUser* user) {
  if (m_users.empty())
    m_dwValue = value;
  else if (m_dwValue != value)
    return FALSE;
  Link(user);
  return TRUE;
}

// Held mode 2 and requested mode 3 widen to 4, and the earlier user then shares 4 too. Held 4 also
// accepts 2 or 3, while 1 fits only with 1. The value stays 4 until the last user leaves, even if
// the remaining one asked for a single halfword.
BOOL CResource::UseReplaceMode(DWORD mode, CResourceUser* user) {
  if (m_users.empty()) {
    m_dwValue = mode;
  } else if ((m_dwValue == 2 || m_dwValue == 3) && (mode == 4 || mode == (m_dwValue == 2 ? 3u : 2u))) {
    // The lower and the upper halfword of one word: the comparator matches both.
    m_dwValue = 4;
    mode = 4;
  } else if (m_dwValue == 4 && mode != 1) {
    mode = 4;
  }
  if (mode != m_dwValue) return FALSE;
  Link(user);
  return TRUE;
}

void CResource::AddUser(CResourceUser* user) {
  if (user) m_users.push_back(user);
}

// Changes only this side of the link; CResourceUser::Release and ReleaseAll drop the user's own
// entry before calling it.
void CResource::RemoveUser(CResourceUser* user) {
  if (EraseOne(m_users, user) && m_users.empty()) ResetValue();
}

BOOL CResource::IsUsedBy(const CResourceUser* user) const {
  return std::find(m_users.begin(), m_users.end(), user) != m_users.end();
}

void CResource::TakeOverUsers(CResource& other) {
  if (&other == this) return;
  // The users dropped here forget this resource, so none of them keeps an entry it no longer has.
  for (CResourceUser* user : m_users)
    user->m_resources.erase(std::remove(user->m_resources.begin(), user->m_resources.end(), this),
                            user->m_resources.end());
  m_users.clear();
  // A user with two entries appears twice here, and each pass redirects one of its entries.
  for (CResourceUser* user : other.m_users) {
    m_users.push_back(user);
    user->ReplaceResource(&other, this);
  }
  other.m_users.clear();
  // Copied before the other resource is reset, or the value would be lost.
  m_dwValue = other.m_dwValue;
  other.ResetValue();
}

void CRegisterResource::FormatValue(std::string& text) const { text = platform::Format("0x%08X", m_dwValue); }

BOOL CFPBReplaceMode::Use(DWORD value, CResourceUser* user) {
  if (value > 3) return FALSE;
  // The field value is shifted by one, so 0 becomes mode 1 and 3 becomes mode 4; a held mode is
  // thus never 0, the value of a free resource.
  return UseReplaceMode(value + 1, user);
}

void CFPBReplaceMode::FormatValue(std::string& text) const {
  const tagTriggerEnumEntry* entry = FindTriggerEnumEntry(g_fpbReplaceModes, static_cast<LONG>(m_dwValue));
  text = entry ? entry->name : "<unknown>";
}

void CDWTFunction::FormatValue(std::string& text) const {
  const tagTriggerEnumEntry* entry = FindTriggerEnumEntry(g_dwtFunctions, static_cast<LONG>(m_dwValue));
  text = entry ? entry->name : "<unknown>";
}

void CBoolResource::FormatValue(std::string& text) const { text = platform::Format("%d", static_cast<int>(m_dwValue)); }

// ---------------------------------------------------------------- CResourceUser

CResourceUser::~CResourceUser() { ReleaseAll(); }

void CResourceUser::ReleaseAll() {
  // Each entry leaves its resource once; the list is taken first so a resource's reset sees it empty.
  std::vector<CResource*> held;
  held.swap(m_resources);
  for (CResource* resource : held) resource->RemoveUser(this);
}

void CResourceUser::Release(CResource* resource) {
  if (!resource || !EraseOne(m_resources, resource)) return;
  resource->RemoveUser(this);
}

void CResourceUser::ReplaceResource(CResource* old, CResource* now) {
  auto it = std::find(m_resources.begin(), m_resources.end(), old);
  if (it != m_resources.end()) *it = now;
}

// ---------------------------------------------------------------- CResourceManager

void CResourceManager::Clear() {
  // Users go before resources, so a deleted user can still release what it holds. Both lists are
  // emptied first, so the manager no longer lists an object while it is being cleaned up.
  std::vector<CResourceUser*> users;
  users.swap(m_users);
  for (CResourceUser* user : users) {
    user->Cleanup();
    if (user->IsOwned()) delete user;
  }
  std::vector<CResource*> resources;
  resources.swap(m_resources);
  for (CResource* resource : resources) {
    resource->Cleanup();
    if (resource->IsOwned()) delete resource;
  }
}

void CResourceManager::AddResource(CResource* resource) {
  // Add an object once only: duplicates are not filtered, and Clear handles each entry separately.
  if (resource) m_resources.push_back(resource);
}

void CResourceManager::AddUser(CResourceUser* user) {
  if (user) m_users.push_back(user);
}

CResource* CResourceManager::FindResource(const char* name) const {
  for (CResource* resource : m_resources)
    if (resource->HasName(name)) return resource;
  return nullptr;
}

CResourceUser* CResourceManager::FindUser(const char* name) const {
  for (CResourceUser* user : m_users)
    if (user->HasName(name)) return user;
  return nullptr;
}

CResourceUser* CResourceManager::FindUserByHandle(const void* handle) const {
  if (!handle) return nullptr;
  // The handle is compared but never dereferenced, so an unknown pointer just gives null.
  for (CResourceUser* user : m_users)
    if (user == handle) return user;
  return nullptr;
}

void CResourceManager::RemoveUser(CResourceUser* user, BOOL destroy) {
  // An unlisted user is left alone even with destroy set. The destroy argument alone decides the
  // deletion, not the owned flag, so it must be FALSE for an object that was not allocated with
  // new.
  if (!EraseOne(m_users, user) || !destroy) return;
  user->Cleanup();
  delete user;
}

void CResourceManager::RemoveResource(CResource* resource, BOOL destroy) {
  if (!EraseOne(m_resources, resource) || !destroy) return;
  resource->Cleanup();
  // The destructor also removes the resource from the lists of users still holding it.
  delete resource;
}

void CResourceManager::ReleaseAllUsers() {
  // The users stay registered and can allocate again.
  for (CResourceUser* user : m_users) user->ReleaseAll();
}
