// A list of texts with one number per text (in the command framework: whether a view server may
// be used repeatedly, 0 = once).
#pragma once

#include <string>
#include <vector>

#include "platform/core/Types.h"

class CFindStringArray {
 public:
  virtual ~CFindStringArray() = default;

  // Appends the text and its number; FALSE on a memory failure.
  BOOL AddString(const char* text, int number);
  // Exact, case-sensitive comparison.
  BOOL FindString(const char* text) const;
  // Removes every entry of the text whose number is 0; TRUE when one was removed.
  BOOL RemoveString(const char* text);

  int GetSize() const { return static_cast<int>(m_strings.size()); }
  const std::string& GetAt(int index) const { return m_strings.at(static_cast<size_t>(index)); }
  int GetNumberAt(int index) const { return m_numbers.at(static_cast<size_t>(index)); }

 private:
  std::vector<std::string> m_strings;
  std::vector<int> m_numbers;
};
