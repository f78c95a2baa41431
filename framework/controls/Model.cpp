/*
 * Keeps observers in a list without owning them, so each must be removed before it dies. Notices
 * are delivered synchronously, in the order of registration.
 */
#include "framework/controls/Model.h"

#include <algorithm>
#include <iterator>

void CModel::AddObserver(IObserver* observer) {
  if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
    m_observers.push_back(observer);
}

void CModel::RemoveObserver(IObserver* observer) {
  auto found = std::find(m_observers.begin(), m_observers.end(), observer);
  if (found != m_observers.end()) m_observers.erase(found);
}

// Erasing from a std::list leaves iterators to other elements valid, so only the observer after
// the current one must not be removed during a call.
void CModel::UpdateAll(unsigned hint, intptr_t param) {
  for (auto pos = m_observers.begin(); pos != m_observers.end();) {
    IObserver* observer = *pos;
    ++pos;  // taken before the call: the observer may remove itself
    observer->OnChanged(hint, param, this);
  }
}
