// Splits a text into tokens at any of a set of separator characters, without copying the text.
// The text and the separator set are not owned: both must outlive the splitter.
#pragma once

#include <cstddef>
#include <string>

class CStrSep {
 public:
  CStrSep() = default;
  CStrSep(const char* text, const char* separators) { Init(text, separators); }
  CStrSep(const CStrSep&) = default;
  CStrSep& operator=(const CStrSep&) = default;

  // Sets text and separators and starts at the beginning of the text.
  void Init(const char* text, const char* separators);
  // Back to the beginning of the text.
  void Reset();

  // The next token; false when there is none. With `skip`, runs of separators count as one and
  // empty tokens never occur; without it exactly one separator is skipped before the token, so
  // "a,,b" gives "a", "" and "b". The buffer form copies at most `length` bytes and terminates
  // them, so the buffer must hold length + 1 bytes.
  bool GetNext(char* buffer, size_t length, bool skip);
  bool GetNext(std::string& token, bool skip);

  // Starts over and takes tokens up to the index-th (from 0); the result of the last step.
  bool GetByIndex(int index, char* buffer, size_t length, bool skip);
  bool GetByIndex(int index, std::string& token, bool skip);

 protected:
  // True when ch is one of the separators.
  bool CmpChar(char ch) const;

 private:
  // The core step: finds the next token's range [begin, m_pLastEnd).
  bool Next(const char*& begin, bool skip);

  const char* m_pText = nullptr;
  const char* m_pSeparators = nullptr;
  const char* m_pPos = nullptr;
  const char* m_pLastEnd = nullptr;
};
