/*
 * Keeps texts and their numbers in two parallel vectors, where index i in both belongs to one
 * entry; duplicates are allowed.
 */
#include "framework/commands/FindStringArray.h"

#include <new>

BOOL CFindStringArray::AddString(const char* text, int number) {
  try {
    m_strings.emplace_back(text ? text : "");
    try {
      m_numbers.push_back(number);
    } catch (...) {
      // Takes the text back so that both vectors keep the same length.
      m_strings.pop_back();
      throw;
    }
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CFindStringArray::FindString(const char* text) const {
  const std::string wanted(text ? text : "");
  for (const auto& s : m_strings)
    if (s == wanted) return TRUE;
  return FALSE;
}

BOOL CFindStringArray::RemoveString(const char* text) {
  const std::string wanted(text ? text : "");
  BOOL removed = FALSE;
  // Runs backwards so that an erase does not shift entries still to be visited.
  for (size_t i = m_strings.size(); i-- > 0;) {
    if (m_strings[i] == wanted && m_numbers[i] == 0) {
      m_strings.erase(m_strings.begin() + static_cast<std::ptrdiff_t>(i));
      m_numbers.erase(m_numbers.begin() + static_cast<std::ptrdiff_t>(i));
      removed = TRUE;
    }
  }
  return removed;
}
