// The two-layer storage node of the info objects: a writable configuration key (primary) with
// the read-only description key standing behind it (secondary). Reads that the configuration
// cannot answer are answered by the description; writes, removals, enumeration and ExistEntry
// see the configuration only; OpenKey pairs the sub-keys of both layers, so nested keys keep
// the two layers all the way down. The description is never written through this object.
//
// CInfoStgCont keeps such objects by name (case-sensitive), one reference each.
#pragma once

#include <map>
#include <string>

#include "interfaces/ZEBStorage.h"

// A new CoInfoStg over primary (required) and secondary (may be null), holding a reference on
// each; the caller gets the one reference. Null when primary is null or out of memory.
platform::ComPtr<DIZEBStorage> CreateInfoStg(DIZEBStorage* primary, DIZEBStorage* secondary);

class CInfoStgCont {
 public:
  CInfoStgCont() = default;
  CInfoStgCont(const CInfoStgCont&) = delete;
  CInfoStgCont& operator=(const CInfoStgCont&) = delete;
  virtual ~CInfoStgCont() { ReleaseAll(); }

  // The held object (no new reference), or null.
  DIZEBStorage* Find(const std::u16string& name) const;
  // Holds `object` under `name` (one reference); an object held under that name before is released.
  void Add(const std::u16string& name, DIZEBStorage* object);
  void ReleaseAll();

 private:
  std::map<std::u16string, DIZEBStorage*> m_map;
};
