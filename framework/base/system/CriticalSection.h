// Critical sections (recursive locks of one process), their scope guards, and an array of
// critical sections that is entered and left as a whole in registration order, so that every
// thread that locks the same array takes its locks in one order.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/core/Types.h"

namespace Win32Ext {

class CCriticalSection {
 public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  virtual ~CCriticalSection() = default;

  void Enter();
  void Leave();
  // Non-zero when entered.
  int TryEnter();
  // The recursion depth of the owning thread (0 when free).
  LONG GetUseCount() const { return m_depth.load(); }
  // The owning thread's identifier (0 when free).
  uintptr_t GetOwner() const { return m_owner.load(); }

 private:
  std::recursive_mutex m_mutex;
  std::atomic<uintptr_t> m_owner{0};
  std::atomic<LONG> m_depth{0};
};

// Enters on construction, leaves on destruction.
class CLocalCriticalSection {
 public:
  explicit CLocalCriticalSection(CCriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
  ~CLocalCriticalSection() { m_cs.Leave(); }
  CLocalCriticalSection(const CLocalCriticalSection&) = delete;
  CLocalCriticalSection& operator=(const CLocalCriticalSection&) = delete;

 private:
  CCriticalSection& m_cs;
};

// One entry of a critical-section array: a critical section (not owned) and how often it was
// added.
class CRefCntCriticalSectionContainer {
 public:
  explicit CRefCntCriticalSectionContainer(CCriticalSection* cs = nullptr) : m_cs(cs) {}
  virtual ~CRefCntCriticalSectionContainer() = default;
  CRefCntCriticalSectionContainer(const CRefCntCriticalSectionContainer&) = default;
  CRefCntCriticalSectionContainer& operator=(const CRefCntCriticalSectionContainer&) = default;

  void AddRef() { ++m_count; }
  // The new count; nothing is freed.
  LONG Release() { return --m_count; }
  int IsThisCriticalSection(const CCriticalSection& cs) const { return m_cs == &cs ? 1 : 0; }
  CCriticalSection* CritSecPtr() const { return m_cs; }
  void Enter() {
    if (m_cs) m_cs->Enter();
  }
  void Leave() {
    if (m_cs) m_cs->Leave();
  }
  void Copy(const CRefCntCriticalSectionContainer& other) {
    m_cs = other.m_cs;
    m_count = other.m_count;
  }
  LONG GetCount() const { return m_count; }

 private:
  LONG m_count = 1;
  CCriticalSection* m_cs = nullptr;
};

// The entries keep the order in which their critical sections were first added. The list itself
// is not locked: add and remove entries while no other thread uses the array.
class CCriticalSectionArray {
 public:
  CCriticalSectionArray() = default;
  virtual ~CCriticalSectionArray() = default;

  // A known section gets count + 1 (and keeps its place); a new one is appended. 0 when the
  // array cannot grow.
  int AddCriticalSection(CCriticalSection& cs);
  // count - 1, removing the entry at 0; 1 when an entry was found.
  int RemoveCriticalSection(CCriticalSection& cs);
  // Enters every entry's section, first to last.
  void EnterAll();
  // Leaves them, also first to last.
  void LeaveAll();

  size_t GetSize() const { return m_entries.size(); }
  const CRefCntCriticalSectionContainer& GetAt(size_t i) const { return m_entries[i]; }

 private:
  std::vector<CRefCntCriticalSectionContainer> m_entries;
};

// EnterAll on construction, LeaveAll on destruction.
class CLocalCriticalSectionArray {
 public:
  explicit CLocalCriticalSectionArray(CCriticalSectionArray& array) : m_array(&array) { m_array->EnterAll(); }
  virtual ~CLocalCriticalSectionArray() { m_array->LeaveAll(); }
  CLocalCriticalSectionArray(const CLocalCriticalSectionArray&) = delete;
  CLocalCriticalSectionArray& operator=(const CLocalCriticalSectionArray&) = delete;

 private:
  CCriticalSectionArray* m_array;
};

}  // namespace Win32Ext
