/*
 * Walks a text with one cursor, m_pPos, and yields the ranges between separators. Next does the
 * scanning, and the GetNext forms copy its range out. The GetByIndex forms rewind and repeat
 * GetNext, so they also move the cursor for later GetNext calls.
 */
#include "framework/base/system/StrSep.h"

#include <cstring>

void CStrSep::Init(const char* text, const char* separators) {
  m_pText = text;
  m_pSeparators = separators;
  Reset();
}

void CStrSep::Reset() {
  m_pPos = m_pText;
  m_pLastEnd = m_pText;
}

bool CStrSep::CmpChar(char ch) const {
  // strchr also finds the set's own terminator, so the end of the text is ruled out first. Without
  // a set, the whole text is one token.
  if (!m_pSeparators || ch == '\0') return false;
  return std::strchr(m_pSeparators, ch) != nullptr;
}

bool CStrSep::Next(const char*& begin, bool skip) {
  if (!m_pText || !m_pPos || *m_pPos == '\0') return false;
  if (skip) {
    while (*m_pPos && CmpChar(*m_pPos)) ++m_pPos;
    if (*m_pPos == '\0') return false;
  } else if (CmpChar(*m_pPos)) {
    // In "a,,b" the second call steps over the first comma and stops at once on the second, giving
    // the empty token.
    ++m_pPos;
  }
  begin = m_pPos;
  while (*m_pPos && !CmpChar(*m_pPos)) ++m_pPos;
  m_pLastEnd = m_pPos;
  return true;
}

bool CStrSep::GetNext(char* buffer, size_t length, bool skip) {
  const char* begin = nullptr;
  if (!Next(begin, skip)) return false;
  if (buffer) {
    size_t n = static_cast<size_t>(m_pLastEnd - begin);
    if (n > length) n = length;
    std::memcpy(buffer, begin, n);
    buffer[n] = '\0';
  }
  return true;
}

bool CStrSep::GetNext(std::string& token, bool skip) {
  const char* begin = nullptr;
  if (!Next(begin, skip)) return false;
  token.assign(begin, static_cast<size_t>(m_pLastEnd - begin));
  return true;
}

bool CStrSep::GetByIndex(int index, char* buffer, size_t length, bool skip) {
  Reset();
  bool result = false;
  // A negative index takes no step and gives false.
  for (int i = 0; i <= index; ++i) {
    result = GetNext(buffer, length, skip);
    if (!result) break;
  }
  return result;
}

bool CStrSep::GetByIndex(int index, std::string& token, bool skip) {
  Reset();
  bool result = false;
  for (int i = 0; i <= index; ++i) {
    result = GetNext(token, skip);
    if (!result) break;
  }
  return result;
}
