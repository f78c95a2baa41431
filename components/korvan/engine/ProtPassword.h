// A flash protection password: typed by the user as text, handed to the flash driver as bytes.
// The value has a size in bits and a number of words (the word width is size / words; the word
// forms exist for widths 16 and 32); words are stored least significant byte first.
//
// Parse accepts, in this order, the first form that fits:
//   word form  "0x1234,0x5678"  one number per word (StrVal: "0x", or a b/h suffix, else decimal);
//   byte form  "1 2 0x33"       blank-separated numbers below 256, the rest of the value zero;
//   text form  "abc" or "\"abc" characters below 0x80, the rest of the value blanks; a text that
//              begins with a double quote is always taken as characters (a closing quote dropped).
// An empty text is the all-zero value. The value is never logged: callers that trace a password
// show its length only.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Types.h"

class CProtPassword {
 public:
  CProtPassword() = default;
  CProtPassword(ULONG sizeBits, ULONG words) { SetUp(sizeBits, words); }

  // A value of sizeBits bits in words words, all zero.
  void SetUp(ULONG sizeBits, ULONG words);
  // TRUE when the text is a valid password of this size; the value then holds it (else zero).
  BOOL Parse(const char* text);
  // The words "0x%04X" (16-bit) or "0x%08X" (32-bit), joined by ","; empty for other widths.
  std::string FormatWords() const;
  // "PW0=0x...", "PW1=0x..." joined by ", "; empty for other widths.
  std::string FormatNamed() const;

  ULONG SizeBits() const { return m_sizeBits; }
  ULONG Words() const { return m_words; }
  ULONG WordWidth() const { return m_words ? m_sizeBits / m_words : 0; }
  const std::vector<BYTE>& Bytes() const { return m_bytes; }
  ULONG Word(ULONG index) const;

 private:
  bool ParseWords(const std::string& text);
  bool ParseBytes(const std::string& text);
  bool ParseText(const std::string& text);
  std::string Format(bool named) const;

  ULONG m_sizeBits = 0;
  ULONG m_words = 0;
  std::vector<BYTE> m_bytes;  // sizeBits / 8 bytes
};
