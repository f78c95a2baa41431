// A text made of unique lines, kept both as the joined text (lines separated by "\n") and as the
// array of its lines: lists of entries stored as one text, a setting say.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Automation.h"
#include "platform/core/Types.h"

class CMultipleLinesText {
 public:
  static constexpr const char* m_cszDefSeparator = "\n";

  explicit CMultipleLinesText(const char* text = nullptr);
  explicit CMultipleLinesText(const OLECHAR* text);
  virtual ~CMultipleLinesText() = default;

  // The text becomes the joined text; the lines are rebuilt from it. Two separators in a row
  // give an empty line, a closing separator no last line, an empty text no line.
  void Split(const char* text);
  void Split(const OLECHAR* text);

  // Appends a line that is not empty and not present yet (case-sensitive); FALSE when refused.
  BOOL Add(const char* text);
  BOOL Add(const OLECHAR* text);
  BOOL operator+=(const char* text) { return Add(text); }
  BOOL operator+=(const OLECHAR* text) { return Add(text); }
  // Removes the first line equal to text; null removes every line (FALSE when there was none)
  // and empties the joined text.
  BOOL Remove(const char* text);
  BOOL Remove(const OLECHAR* text);
  BOOL operator-=(const char* text) { return Remove(text); }
  BOOL operator-=(const OLECHAR* text) { return Remove(text); }

  // The index of the first line equal to text (exact), -1 when none.
  int FindExistingLine(const char* text) const;
  BOOL ContainsLine(const char* text) const { return FindExistingLine(text) >= 0; }
  BOOL ContainsLine(const OLECHAR* text) const;

  int GetSize() const { return static_cast<int>(m_lines.size()); }
  // A bad index raises CInvalidArgException.
  const std::string& operator[](int index) const;
  std::string& operator[](int index);
  // A new automation string of the line (the caller frees it); a bad index raises
  // CInvalidArgException.
  BSTR GetAt(int index) const;

  operator const char*() const { return m_strText.c_str(); }
  const std::string& Text() const { return m_strText; }
  // A new automation string of the joined text (the caller frees it).
  BSTR AllocText() const;

 protected:
  int SplitMultipleLinesText();
  int RebuildMultipleLinesText();

  std::vector<std::string> m_lines;
  std::string m_strText;
  std::string m_strSeparator = m_cszDefSeparator;
};
