// The older family of typed settings access, still used by the configuration manager and the
// debug-server registration: writers return nothing, readers return the value or the default.
// Its hexadecimal form is "0x%08lX" (the newer profiles write "%Xh").
#pragma once

#include <string>

#include "platform/core/Types.h"

class CProfileMan {
 public:
  CProfileMan() = default;
  CProfileMan(const CProfileMan&) = default;
  CProfileMan& operator=(const CProfileMan&) = default;
  virtual ~CProfileMan() = default;

  virtual void RemoveSection(const char* section) = 0;
  virtual void RemoveEntry(const char* section, const char* key) = 0;
  virtual void ReadString(const char* section, const char* key, const char* defaultValue, std::string& text,
                          int size) = 0;
  virtual void ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                          int size) = 0;
  virtual void WriteString(const char* section, const char* key, const char* text) = 0;
  virtual int ReadInt(const char* section, const char* key, int defaultValue) = 0;
  virtual void WriteInt(const char* section, const char* key, int value) = 0;
  virtual int ReadFlag(const char* section, const char* key, int defaultValue) = 0;
  virtual void WriteFlag(const char* section, const char* key, int flag) = 0;
  virtual LONG ReadLong(const char* section, const char* key, LONG defaultValue) = 0;
  virtual void WriteLong(const char* section, const char* key, LONG value) = 0;
  virtual double ReadDouble(const char* section, const char* key, double defaultValue) = 0;
  virtual void WriteDouble(const char* section, const char* key, double value) = 0;
  virtual BYTE ReadByte(const char* section, const char* key, BYTE defaultValue) = 0;
  virtual void WriteByte(const char* section, const char* key, BYTE value, int radix) = 0;
  virtual WORD ReadWord(const char* section, const char* key, WORD defaultValue) = 0;
  virtual void WriteWord(const char* section, const char* key, WORD value, int radix) = 0;
  virtual ULONG ReadDword(const char* section, const char* key, ULONG defaultValue) = 0;
  virtual void WriteDword(const char* section, const char* key, ULONG value, int radix) = 0;

  void WriteByteHex(const char* section, const char* key, BYTE value) { WriteByte(section, key, value, 16); }
  void WriteWordHex(const char* section, const char* key, WORD value) { WriteWord(section, key, value, 16); }
  void WriteDwordHex(const char* section, const char* key, ULONG value) { WriteDword(section, key, value, 16); }
  void WriteEnum(const char* section, const char* key, int value) { WriteInt(section, key, value); }
  // The stored number when it lies in min..max, else the default.
  int ReadEnum(const char* section, const char* key, int min, int max, int defaultValue);

  // 0-9 for a decimal digit; with radix 16 also 10-15 for A-F and a-f; 0 for anything else.
  static int CharVal(char c, int radix);
  // The value of a number text: hexadecimal after "0x"/"0X" or before a final "h"/"H", else
  // decimal. Every character counts as a digit from the right, one that is no digit as 0
  // ("12x4" is 1204); no sign, no error, wraps at 32 (64) bits; an empty text is 0.
  static ULONG StrngVal(const char* text);
  static ULONGLONG StrngVal64(const char* text);
  static int IsSepar(char c, const char* separators);
  // The index-th token (from 0) of the text; runs of separators count as one and leading ones are
  // skipped. The token is copied into a buffer of the calling thread (valid until its next call);
  // null when there is no such token or it is longer than 254 characters.
  static const char* SubStrng(const char* text, const char* separators, int index);
  static double T2DOUBLE(const char* text);

 protected:
  // A number text with a default: what the ini and registry managers parse for bytes, words and
  // double words.
  static ULONG StrngValOr(const std::string& text, ULONG defaultValue) {
    return text.empty() ? defaultValue : StrngVal(text.c_str());
  }
  // The decimal or "0x%0NX" text of the byte, word and double word writers.
  static std::string UnsignedText(ULONG value, int radix, int hexDigits);
};
