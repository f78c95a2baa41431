/*
 * Keeps references to COM error objects in a linked list and walks it with a stored iterator,
 * m_position. An entry taken out with remove brings the list's own reference along; the others get
 * a fresh one from NewReference, so the caller releases in both cases. A position equal to
 * m_entries.end() means that there is none.
 */
#include "framework/base/comext/ZEBErrorInfoList.h"

namespace {
IErrorInfo* NewReference(IErrorInfo* info) {
  if (info) info->AddRef();
  return info;
}
}  // namespace

int CZEBErrorInfoList::Add(IErrorInfo* info) {
  m_entries.emplace_back(info);
  return 1;
}

IErrorInfo* CZEBErrorInfoList::GetFirst(BOOL remove) {
  if (m_entries.empty()) return nullptr;
  if (!remove) {
    m_position = m_entries.begin();
    return NewReference(m_position->Get());
  }
  IErrorInfo* info = m_entries.front().Detach();
  m_entries.pop_front();
  m_position = m_entries.begin();
  return info;
}

IErrorInfo* CZEBErrorInfoList::GetLast(BOOL remove) {
  if (m_entries.empty()) return nullptr;
  if (!remove) {
    m_position = std::prev(m_entries.end());
    return NewReference(m_position->Get());
  }
  IErrorInfo* info = m_entries.back().Detach();
  m_entries.pop_back();
  m_position = m_entries.empty() ? m_entries.end() : std::prev(m_entries.end());
  return info;
}

IErrorInfo* CZEBErrorInfoList::GetNext() {
  // The step is tested before it is made, so a call at the last entry leaves the position there
  // and GetPrev still works afterwards.
  if (m_entries.empty() || m_position == m_entries.end() || std::next(m_position) == m_entries.end())
    return nullptr;
  ++m_position;
  return NewReference(m_position->Get());
}

IErrorInfo* CZEBErrorInfoList::GetPrev() {
  if (m_entries.empty() || m_position == m_entries.end() || m_position == m_entries.begin()) return nullptr;
  --m_position;
  return NewReference(m_position->Get());
}

void CZEBErrorInfoList::Clear() {
  m_entries.clear();
  m_position = m_entries.end();
}
