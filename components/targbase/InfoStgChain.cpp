/*
 * Builds a linked list of storage nodes by following each node's "Base" entry, and answers reads
 * from the first element that has the value. Attach and OpenKey start a list, and AttachBelow
 * extends it one element per call while the shared names vector records the keys already visited.
 * Lookups walk from the head towards the bases, so a nearer node overrides a farther one.
 */
#include "components/targbase/InfoStgChain.h"

#include <algorithm>
#include <strings.h>

#include "framework/header/ZEBDiagHelper.h"

bool CInfoStgChain::Attach(DIZEBStorage* node) {
  std::vector<std::string> names;
  return AttachBelow(node, names);
}

bool CInfoStgChain::AttachBelow(DIZEBStorage* node, std::vector<std::string>& names) {
  Clear();
  if (!node || !m_node.Create(node)) return false;
  std::string name, base;
  m_node.GetName(name);
  names.push_back(name);
  if (!m_node.ReadString("Base", base) || base.empty()) return true;
  CZEBStorageWrapper root, key;
  // The base is looked up from the storage's root, not relative to this node, and is opened
  // without creating it.
  if (!m_node.GetRoot(root) || !root.IsValid() || !root.OpenKey(base.c_str(), FALSE, key) || !key.IsValid())
    return true;  // a base that names no key is ignored
  std::string keyName;
  key.GetName(keyName);
  // Compares key names without regard to case, which ends circular chains: if A names B and B
  // names "a", the chain stays A, B.
  const auto same = [&](const std::string& n) { return !strcasecmp(n.c_str(), keyName.c_str()); };
  if (std::any_of(names.begin(), names.end(), same)) {
    if (m_pDiag && m_pDiag->IsLogLevel(10))
      m_pDiag->WarningPrintf("Description '%s': 'Base' entry '%s' names a description of its own chain; ignored",
                             name.c_str(), base.c_str());
    return true;
  }
  m_pNext = std::make_unique<CInfoStgChain>(m_pDiag);
  return m_pNext->AttachBelow(key, names);
}

bool CInfoStgChain::OpenKey(DIZEBStorage* parent, const char* name, BOOL create) {
  Clear();
  if (!parent || !name) return false;
  CZEBStorageWrapper wrapped, key;
  if (!wrapped.Create(parent) || !wrapped.OpenKey(name, create, key) || !key.IsValid()) return false;
  return Attach(key);
}

// The first element that can open the key wins, and out then follows that key's own "Base", not
// the same-named keys farther down this chain. out must be a different chain, because OpenKey
// clears it before opening.
bool CInfoStgChain::OpenKeyInChain(const char* name, BOOL create, CInfoStgChain& out) {
  out.SetDiag(m_pDiag);
  for (CInfoStgChain* e = this; e; e = e->m_pNext.get())
    if (e->m_node.IsValid() && out.OpenKey(e->m_node, name, create)) return true;
  return false;
}

bool CInfoStgChain::ReadLong(const char* name, ULONG& value, ULONG defaultValue) {
  for (CInfoStgChain* e = this; e; e = e->m_pNext.get())
    if (e->m_node.IsValid() && e->m_node.ReadLong(name, value, defaultValue)) return true;
  value = defaultValue;
  return false;
}

bool CInfoStgChain::ReadString(const char* name, std::string& text) {
  for (CInfoStgChain* e = this; e; e = e->m_pNext.get())
    if (e->m_node.IsValid() && e->m_node.ReadString(name, text)) return true;
  text.clear();
  return false;
}

// Lists the head node only; entries inherited from bases do not appear.
void CInfoStgChain::CreateEnum(DIZEBStorageEnum** enumerator) {
  if (!enumerator) return;
  *enumerator = nullptr;
  if (m_node.IsValid()) m_node.CreateEnum(enumerator);
}

// Leaves m_pDiag in place, so the element can be attached again.
void CInfoStgChain::Clear() {
  // Unlink element by element, so that a long chain is not destroyed by deep recursion.
  std::unique_ptr<CInfoStgChain> next = std::move(m_pNext);
  while (next) next = std::move(next->m_pNext);
  m_node.Destroy();
}

void CInfoStgChain::CopyFrom(const CInfoStgChain& other) {
  // Without this test, Clear would destroy the source of a self-copy.
  if (&other == this) return;
  Clear();
  m_pDiag = other.m_pDiag;
  CInfoStgChain* to = this;
  for (const CInfoStgChain* from = &other; from; from = from->m_pNext.get()) {
    to->m_node = from->m_node;
    if (from->m_pNext) {
      to->m_pNext = std::make_unique<CInfoStgChain>(m_pDiag);
      to = to->m_pNext.get();
    }
  }
}
