// A description of the types storage with the descriptions it is based on: the first element
// is the description key, each further one the key named by the previous key's "Base" entry
// (opened from the root of its storage). Reads walk the chain from the first element, so a
// description holds only what differs from its base.
//
//   CInfoStgChain chain;
//   chain.OpenKey(typesRoot, "Types.ARM.CMSIM", FALSE);
//   ULONG clock;
//   chain.ReadLong("IntClock", clock, 0);     // from CMSIM, else from its bases
//
// A "Base" that names a missing key, an empty one, or one naming a key already in the chain
// (a cycle) is ignored; a cycle is also logged as a warning (log level 10 or more) through the
// diagnostic helper handed to the chain. The chain's wrappers raise CZEBException when a node
// fails an operation (not for a missing entry or key).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/base/storage/ZEBStorageWrapper.h"

class CZEBDiagHelper;

class CInfoStgChain {
 public:
  CInfoStgChain() = default;
  explicit CInfoStgChain(CZEBDiagHelper* diag) : m_pDiag(diag) {}
  CInfoStgChain(const CInfoStgChain&) = delete;
  CInfoStgChain& operator=(const CInfoStgChain&) = delete;
  ~CInfoStgChain() = default;

  // The helper that hears of ignored cycles (may be null); further elements use it as well.
  void SetDiag(CZEBDiagHelper* diag) { m_pDiag = diag; }

  // Clears the chain and attaches `node` with its bases. False when the node is empty.
  bool Attach(DIZEBStorage* node);
  // Opens (or creates) parent's child `name` and attaches it. False when the key can't be opened.
  bool OpenKey(DIZEBStorage* parent, const char* name, BOOL create);
  // The key `name` below the first element that has it, attached with its own bases into `out`.
  bool OpenKeyInChain(const char* name, BOOL create, CInfoStgChain& out);
  // The entry from the first element that holds it; false (and the default or an empty text)
  // when none does.
  bool ReadLong(const char* name, ULONG& value, ULONG defaultValue);
  bool ReadString(const char* name, std::string& text);
  // The keys and entries of the first element only; nothing when the chain is empty.
  void CreateEnum(DIZEBStorageEnum** enumerator);
  void Clear();
  // Copies every element of `other`, each sharing its node.
  void CopyFrom(const CInfoStgChain& other);

  bool IsEmpty() const { return !m_node.IsValid(); }
  CZEBStorageWrapper& GetNode() { return m_node; }
  const CInfoStgChain* GetNext() const { return m_pNext.get(); }

 private:
  // Attach, knowing the names of the nodes before this one in the chain.
  bool AttachBelow(DIZEBStorage* node, std::vector<std::string>& names);

  CZEBStorageWrapper m_node;
  std::unique_ptr<CInfoStgChain> m_pNext;
  CZEBDiagHelper* m_pDiag = nullptr;
};
