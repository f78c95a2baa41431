// Helpers shared by the text record formats (Intel hex, S-records): lenient hex digit pairs,
// bounded line reading and record formatting. Internal to the section-list readers and writers.
#pragma once

#include <array>
#include <fstream>
#include <istream>

#include "framework/seclist/SectionList.h"
#include "platform/core/Types.h"

namespace SectionList::text {

// Characters read into the line buffer per line (the buffer holds one more for the terminator).
inline constexpr std::streamsize kLineChars = 529;

// Value of one hex digit, decoded without validation: (c & 0x0F) + 9 when bit 6 is set,
// c & 0x0F when bits 4 and 5 are both set, else 0. Digits and both letter cases give their usual
// values; anything else gives some value and is caught by the record checksum.
inline constexpr std::array<BYTE, 256> kDigitValue = [] {
  std::array<BYTE, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c & 0x40)
      t[c] = static_cast<BYTE>((c & 0x0F) + 9);
    else if ((c & 0x30) == 0x30)
      t[c] = static_cast<BYTE>(c & 0x0F);
  }
  return t;
}();

inline BYTE DecodeByte(const char* p) {
  return static_cast<BYTE>((kDigitValue[static_cast<BYTE>(p[0])] << 4) |
                           kDigitValue[static_cast<BYTE>(p[1])]);
}

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

inline char* PutByte(char* p, BYTE b) {
  p[0] = kUpperHex[b >> 4];
  p[1] = kUpperHex[b & 0x0F];
  return p + 2;
}

// Reads one line of at most kLineChars characters into buffer (kLineChars + 1 bytes) and sets
// length. The line end, LF or CR LF, is no part of the line, so both styles hold the same
// number of characters. Returns false when nothing could be read. A longer line is cut: its
// first characters are returned and the stream is left failed (truncated = true).
inline bool ReadLine(std::istream& stream, char* buffer, ULONG& length, bool& truncated) {
  stream.getline(buffer, kLineChars + 1);
  std::streamsize n = stream.gcount();
  truncated = false;
  if (n == 0) return false;
  if (stream.fail()) {
    // The buffer is full and no line feed came yet: a carriage return and line feed (or the
    // end of the text) right after it still end the line whole.
    std::streambuf* buf = stream.rdbuf();
    truncated = true;
    if (buf->sgetc() == '\r') {
      buf->sbumpc();
      const auto next = buf->sgetc();
      if (next == '\n' || next == std::char_traits<char>::eof()) {
        if (next == '\n') buf->sbumpc();
        stream.clear(next == '\n' ? std::ios::goodbit : std::ios::eofbit);
        truncated = false;
      }
    }
    length = static_cast<ULONG>(n);
    return true;
  }
  length = static_cast<ULONG>(stream.eof() ? n : n - 1);
  if (length > 0 && buffer[length - 1] == '\r') buffer[--length] = '\0';
  return true;
}

// The file of a text reader: opened by path for a file operation and reopened for the second
// pass, so that the pass over the data starts from a fresh stream.
class CTextFile {
 public:
  bool Open(const char* path) {
    if (!path) return false;
    m_file.clear();
    m_file.open(path, std::ios::in);
    if (!m_file.is_open()) return false;
    m_path = path;
    return true;
  }
  bool Reopen() {
    m_file.close();
    m_file.clear();
    m_file.open(m_path, std::ios::in);
    return m_file.is_open();
  }
  void Close() {
    m_path = nullptr;
    m_file.close();
    m_file.clear();
  }
  // True when stream is this file while a file operation runs.
  bool Holds(const std::istream& stream) const { return m_path && &stream == &m_file; }
  std::ifstream& Stream() { return m_file; }

 private:
  const char* m_path = nullptr;
  std::ifstream m_file;
};

// Creates or truncates path as a text file (CR LF line ends, crlf is set while write runs)
// and runs write(stream) on it.
template <class Write>
tagError WriteTextFile(const char* path, bool& crlf, Write&& write) {
  if (!path) return ERR_CREATE_FILE_FAILED;
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file.is_open()) return ERR_CREATE_FILE_FAILED;
  crlf = true;
  tagError error = write(static_cast<std::ostream&>(file));
  crlf = false;
  file.close();
  if (error == ERR_NONE && file.fail()) error = ERR_WRITE_STREAM;
  return error;
}

}  // namespace SectionList::text
