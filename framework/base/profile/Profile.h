// Typed settings over an abstract store: values addressed by a section and a key, read with a
// default that stands in for a missing or unusable value. A backing (an ini file, a registry key,
// a storage node) implements the few primitives; everything typed is built on them here, so
// components, controls and history lists take a CProfile* and never see the backing.
//
// Text forms (where the backing keeps text): numbers "%li", or "%Xh" for hexadecimal; doubles
// "%.20G"; flags 1/0 or True/False, On/Off, Yes/No; colours "%3d,%3d,%3d" (red, green, blue);
// fonts "face,heightXh,width,escapement,orientation,weight,italic,underline,strike-out,charset,
// out precision,clip precision,quality,pitch and family"; window placements "show,top,left,
// bottom,right".
#pragma once

#include <string>

#include "framework/base/system/NumberParsing.h"
#include "platform/core/Guid.h"
#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

namespace Profile {

class CProfile {
 public:
  // How WriteFlag spells a flag.
  enum tagFlagStyle : int {
    FlagNumber = 0,     // 1 / 0
    FlagTrueFalse = 1,  // "True" / "False"
    FlagOnOff = 2,      // "On" / "Off"
    FlagYesNo = 3,      // "Yes" / "No"
  };

  // The separator of list values (colours, fonts, window placements).
  static const char c_szSep_Komma[];

  CProfile() = default;
  CProfile(const CProfile&) = default;
  CProfile& operator=(const CProfile&) = default;
  virtual ~CProfile() = default;

  // Non-zero when the backing can be used.
  virtual int IsValid() = 0;
  // Removes a whole section, or one value of it. Non-zero on success.
  virtual int RemoveKey(const char* section) = 0;
  virtual int RemoveEntry(const char* section, const char* key) = 0;

  // ---- Writing (section null: the backing's default section) ----
  int Write(const char* section, const char* key, LONG value);
  int Write(const char* section, const char* key, LONGLONG value);
  int Write(const char* section, const char* key, BYTE value, tagNumType type);
  int Write(const char* section, const char* key, WORD value, tagNumType type);
  int Write(const char* section, const char* key, ULONG value, tagNumType type);
  int Write(const char* section, const char* key, const char* text);
  int Write(const char* section, const char* key, double value);

  void WriteInt(const char* section, const char* key, int value) { Write(section, key, static_cast<LONG>(value)); }
  void WriteInt(const char* key, int value) { WriteInt(nullptr, key, value); }
  void WriteLong(const char* section, const char* key, LONG value) { Write(section, key, value); }
  void WriteLong(const char* key, LONG value) { WriteLong(nullptr, key, value); }
  void WriteDouble(const char* section, const char* key, double value) { Write(section, key, value); }
  void WriteDouble(const char* key, double value) { WriteDouble(nullptr, key, value); }
  void WriteString(const char* section, const char* key, const char* text) { Write(section, key, text); }
  void WriteString(const char* key, const char* text) { WriteString(nullptr, key, text); }

  // Radix 16 writes hexadecimal ("%Xh" in ini files), any other radix decimal.
  void WriteByte(const char* section, const char* key, BYTE value, int radix);
  void WriteByte(const char* key, BYTE value, int radix) { WriteByte(nullptr, key, value, radix); }
  void WriteWord(const char* section, const char* key, WORD value, int radix);
  void WriteWord(const char* key, WORD value, int radix) { WriteWord(nullptr, key, value, radix); }
  void WriteDword(const char* section, const char* key, ULONG value, int radix);
  void WriteDword(const char* key, ULONG value, int radix) { WriteDword(nullptr, key, value, radix); }
  void WriteByteHex(const char* section, const char* key, BYTE value) { WriteByte(section, key, value, 16); }
  void WriteByteHex(const char* key, BYTE value) { WriteByteHex(nullptr, key, value); }
  void WriteWordHex(const char* section, const char* key, WORD value) { WriteWord(section, key, value, 16); }
  void WriteWordHex(const char* key, WORD value) { WriteWordHex(nullptr, key, value); }
  void WriteDwordHex(const char* section, const char* key, ULONG value) { WriteDword(section, key, value, 16); }
  void WriteDwordHex(const char* key, ULONG value) { WriteDwordHex(nullptr, key, value); }

  // Style 0 writes the number 1 or 0; the other styles write their words.
  int WriteFlag(const char* section, const char* key, int flag, tagFlagStyle style = FlagNumber);
  int WriteFlag(const char* key, int flag, tagFlagStyle style = FlagNumber) {
    return WriteFlag(nullptr, key, flag, style);
  }
  // Writes names[index] of a null-terminated table; 0 (nothing written) when index is outside it.
  int WriteEnum(const char* section, const char* key, const char* const* names, int index);
  int WriteEnum(const char* section, const char* key, int value);
  void WriteColor(const char* section, const char* key, COLORREF colour);
  void WriteFont(const char* section, const char* key, const LOGFONTA& font);
  void WriteWindowPlacement(const char* section, const char* key, const WINDOWPLACEMENT& placement);
  // Class identifiers are not kept in profiles: always 0.
  int WriteCLSID(const char* section, const char* key, const GUID& clsid);

  // ---- Reading (each with a default for a missing or unusable value) ----
  // The forms with a value pointer return the primitive's result (0 only when the backing fails);
  // the forms without return the value, or the default when the backing fails.
  int Read(const char* section, const char* key, LONG defaultValue, LONG* value);
  LONG Read(const char* section, const char* key, LONG defaultValue);
  int Read(const char* section, const char* key, BYTE defaultValue, BYTE* value);
  BYTE Read(const char* section, const char* key, BYTE defaultValue);
  int Read(const char* section, const char* key, WORD defaultValue, WORD* value);
  WORD Read(const char* section, const char* key, WORD defaultValue);
  int Read(const char* section, const char* key, ULONG defaultValue, ULONG* value);
  ULONG Read(const char* section, const char* key, ULONG defaultValue);
  int Read(const char* section, const char* key, LONGLONG defaultValue, LONGLONG* value);
  LONGLONG Read(const char* section, const char* key, LONGLONG defaultValue);
  int Read(const char* section, const char* key, double defaultValue, double* value);
  double Read(const char* section, const char* key, double defaultValue);
  int Read(const char* section, const char* key, const char* defaultValue, char* buffer, ULONG size);
  int Read(const char* section, const char* key, const char* defaultValue, std::string& text, ULONG size);
  std::string Read(const char* section, const char* key, const char* defaultValue, ULONG size);

  int ReadInt(const char* section, const char* key, int defaultValue) {
    return Read(section, key, static_cast<LONG>(defaultValue));
  }
  int ReadInt(const char* key, int defaultValue) { return ReadInt(nullptr, key, defaultValue); }
  LONG ReadLong(const char* section, const char* key, LONG defaultValue) { return Read(section, key, defaultValue); }
  LONG ReadLong(const char* key, LONG defaultValue) { return ReadLong(nullptr, key, defaultValue); }
  double ReadDouble(const char* section, const char* key, double defaultValue) {
    return Read(section, key, defaultValue);
  }
  double ReadDouble(const char* key, double defaultValue) { return ReadDouble(nullptr, key, defaultValue); }
  BYTE ReadByte(const char* section, const char* key, BYTE defaultValue) { return Read(section, key, defaultValue); }
  BYTE ReadByte(const char* key, BYTE defaultValue) { return ReadByte(nullptr, key, defaultValue); }
  WORD ReadWord(const char* section, const char* key, WORD defaultValue) { return Read(section, key, defaultValue); }
  WORD ReadWord(const char* key, WORD defaultValue) { return ReadWord(nullptr, key, defaultValue); }
  ULONG ReadDword(const char* section, const char* key, ULONG defaultValue) {
    return Read(section, key, defaultValue);
  }
  ULONG ReadDword(const char* key, ULONG defaultValue) { return ReadDword(nullptr, key, defaultValue); }
  void ReadString(const char* section, const char* key, const char* defaultValue, char* buffer, int size);
  void ReadString(const char* key, const char* defaultValue, char* buffer, int size) {
    ReadString(nullptr, key, defaultValue, buffer, size);
  }
  void ReadString(const char* section, const char* key, const char* defaultValue, std::string& text, int size);
  void ReadString(const char* key, const char* defaultValue, std::string& text, int size) {
    ReadString(nullptr, key, defaultValue, text, size);
  }

  int ReadFlag(const char* section, const char* key, int defaultValue, int* value);
  int ReadFlag(const char* section, const char* key, int defaultValue);
  int ReadFlag(const char* key, int defaultValue) { return ReadFlag(nullptr, key, defaultValue); }
  // The index of the stored name in a null-terminated table (case-blind), else the default.
  int ReadEnum(const char* section, const char* key, const char* const* names, int defaultValue, int* value);
  int ReadEnum(const char* section, const char* key, const char* const* names, int defaultValue);
  // The stored number when it lies in min..max, else the default.
  int ReadEnum(const char* section, const char* key, int min, int max, int defaultValue, int* value);
  int ReadEnum(const char* section, const char* key, int min, int max, int defaultValue);
  // 0 when the text has fewer parts than the writer produces.
  int ReadColor(const char* section, const char* key, COLORREF& colour);
  int ReadFont(const char* section, const char* key, LOGFONTA& font);
  int ReadWindowPlacement(const char* section, const char* key, WINDOWPLACEMENT& placement);
  // Class identifiers are not kept in profiles: always 0.
  int ReadCLSID(const char* section, const char* key, const GUID& clsid);

  // 1 for "True", "On", "Yes", "1"; 0 for "False", "Off", "No", "0" (case-blind); -1 otherwise.
  static int String2Flag(const char* text);
  // The word for a flag in a style; styles other than 1-3 give "1"/"0".
  static const char* Flag2String(int flag, tagFlagStyle style);
  // The index of the first name equal to text (case-blind, at most 32 bytes compared); -1 when none.
  static int String2Enum(const char* text, const char* const* names);

 protected:
  // The primitives of a backing; each returns non-zero on success. type 3 (hexadecimal) asks a
  // backing that keeps text for hexadecimal text.
  virtual int _WriteLong(const char* section, const char* key, LONG value, tagNumType type) = 0;
  virtual int _ReadLong(const char* section, const char* key, LONG defaultValue, LONG* value) = 0;
  virtual int _WriteLongLong(const char* section, const char* key, LONGLONG value, tagNumType type) = 0;
  virtual int _ReadLongLong(const char* section, const char* key, LONGLONG defaultValue, LONGLONG* value) = 0;
  virtual int _WriteString(const char* section, const char* key, const char* text) = 0;
  virtual int _ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                          ULONG size) = 0;
  virtual int _WriteBin(const char* section, const char* key, BYTE* data, ULONG size) = 0;
  virtual int _ReadBin(const char* section, const char* key, BYTE* buffer, ULONG size, ULONG* read) = 0;

 private:
  // The text primitive with an empty default into a buffer of `limit` characters; the
  // primitive's result goes to *result when given.
  std::string ReadLimitedText(const char* section, const char* key, ULONG limit, int* result);
};

}  // namespace Profile
