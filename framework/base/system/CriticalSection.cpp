/*
 * Implements a recursive lock that records its owner and depth, and a counted list of such locks
 * taken together. Owner and depth change only while the mutex is held, which lets Leave tell
 * whether the caller is the owner.
 */
#include "framework/base/system/CriticalSection.h"

#include <unistd.h>

#include <new>

namespace Win32Ext {

namespace {
uintptr_t ThreadId() { return static_cast<uintptr_t>(gettid()); }
}  // namespace

void CCriticalSection::Enter() {
  m_mutex.lock();
  m_owner.store(ThreadId());
  ++m_depth;
}

int CCriticalSection::TryEnter() {
  if (!m_mutex.try_lock()) return 0;
  m_owner.store(ThreadId());
  ++m_depth;
  return 1;
}

void CCriticalSection::Leave() {
  if (m_owner.load() != ThreadId()) return;  // not ours: leaving would corrupt the lock
  // The owner is cleared before unlocking; afterwards the next thread may already have stored its
  // own identifier.
  if (--m_depth == 0) m_owner.store(0);
  m_mutex.unlock();
}

int CCriticalSectionArray::AddCriticalSection(CCriticalSection& cs) {
  for (auto& e : m_entries) {
    if (e.IsThisCriticalSection(cs)) {
      e.AddRef();
      return 1;
    }
  }
  try {
    m_entries.emplace_back(&cs);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int CCriticalSectionArray::RemoveCriticalSection(CCriticalSection& cs) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (!it->IsThisCriticalSection(cs)) continue;
    // Erasing invalidates the iterator, so the loop must end here.
    if (it->Release() <= 0) m_entries.erase(it);
    return 1;
  }
  return 0;
}

void CCriticalSectionArray::EnterAll() {
  for (auto& e : m_entries) e.Enter();
}

void CCriticalSectionArray::LeaveAll() {
  for (auto& e : m_entries) e.Leave();
}

}  // namespace Win32Ext
