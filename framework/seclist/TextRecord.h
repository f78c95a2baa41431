// Helpers shared by the text record formats (Intel hex, S-records): lenient hex digit pairs,
// bounded line reading and record formatting. Internal to the section-list readers and writers.
#pragma once

#include <array>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/seclist/SectionList.h"
#include "platform/core/Types.h"

namespace SectionList::text {

// Characters of a line at most; a longer line is cut (see CLineReader).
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

#if defined(__SSE2__)
// Sixteen characters decoded as DecodeByte does, each lane by the rule of the table: the eight
// bytes, each in the low half of a 16-bit lane.
inline __m128i DecodeHexLanes(const char* p) {
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Bit 6 set: a letter; bits 4 and 5 set: a digit; neither: value 0.
  const __m128i letter = _mm_and_si128(_mm_srli_epi16(x, 6), ones);
  const __m128i digit = _mm_and_si128(_mm_and_si128(_mm_srli_epi16(x, 4), _mm_srli_epi16(x, 5)), ones);
  const __m128i taken = _mm_cmpeq_epi8(_mm_or_si128(letter, digit), ones);
  const __m128i letterNine = _mm_and_si128(_mm_cmpeq_epi8(letter, ones), _mm_set1_epi8(9));
  const __m128i value = _mm_add_epi8(_mm_and_si128(_mm_and_si128(x, _mm_set1_epi8(0x0F)), taken), letterNine);
  // Per character pair: the high digit's value shifted up, the low one or'ed in, cut to a byte.
  const __m128i wordLow = _mm_set1_epi16(0x00FF);
  return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, wordLow), 4), _mm_srli_epi16(value, 8)),
                       wordLow);
}
#endif

// Decodes count bytes from 2 * count characters into out, each as DecodeByte does, and
// returns their sum.
inline unsigned DecodeBytes(const char* p, ULONG count, BYTE* out) {
  ULONG i = 0;
  unsigned sum = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (; i + 16 <= count; i += 16, p += 32) {
    const __m128i low = DecodeHexLanes(p);
    const __m128i high = DecodeHexLanes(p + 16);
    sums = _mm_add_epi64(sums, _mm_add_epi64(_mm_sad_epu8(low, zero), _mm_sad_epu8(high, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
  if (i + 8 <= count) {
    const __m128i bytes = DecodeHexLanes(p);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(bytes, bytes));
    i += 8;
    p += 16;
  }
  sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  // At most seven bytes are left; the bounded loop keeps them plain byte steps.
  for (int left = 7; left > 0 && i < count; --left, ++i, p += 2) sum += out[i] = DecodeByte(p);
#else
  for (; i < count; ++i, p += 2) sum += out[i] = DecodeByte(p);
#endif
  return sum;
}

// Reads the lines of a text in large blocks straight from the stream buffer. Each ReadLine
// gives what a getline of kLineChars + 1 characters gives: at most kLineChars characters; the
// line end, LF or CR LF, is no part of the line, so both styles hold the same number of
// characters; a longer line is cut, its first characters are returned and the reader is left
// failed (truncated = true), unless a carriage return and line feed (or the end of the text)
// follow the characters read, which end the line whole. Release (or the destructor) hands the
// stream back as the line reads would have left it: the characters read ahead are put back by
// a seek (a stream that cannot seek keeps them read) and the stream takes the reader's state.
class CLineReader {
 public:
  explicit CLineReader(std::istream& stream) : m_stream(&stream), m_state(stream.rdstate()) {}
  CLineReader(const CLineReader&) = delete;
  CLineReader& operator=(const CLineReader&) = delete;
  ~CLineReader() { Release(); }

  bool fail() const { return (m_state & (std::ios::failbit | std::ios::badbit)) != 0; }
  bool eof() const { return (m_state & std::ios::eofbit) != 0; }

  // Reads the next line; line points into the reader's block and stays valid up to the next
  // call. Returns false when nothing could be read.
  bool ReadLine(const char*& line, ULONG& length, bool& truncated) {
    truncated = false;
    if (m_state != std::ios::goodbit) {
      m_state |= std::ios::failbit;
      return false;
    }
    if (m_end - m_begin < kNeed && !m_sourceEnd) Fill();
    const char* p = m_block.get() + m_begin;
    const size_t avail = m_end - m_begin;
    line = p;
    const size_t scan = avail < size_t(kLineChars) + 1 ? avail : size_t(kLineChars) + 1;
    if (const char* lf = FindLineFeed(p, scan)) {
      const size_t n = lf - p;
      m_begin += n + 1;
      length = static_cast<ULONG>(n);
      if (length > 0 && p[length - 1] == '\r') --length;
      return true;
    }
    if (avail <= size_t(kLineChars)) {
      // The text ends within the line (the block holds all there is).
      m_begin = m_end;
      length = static_cast<ULONG>(avail);
      if (m_readFailed) {
        m_state |= avail == 0 ? std::ios::badbit | std::ios::failbit : std::ios::badbit;
        truncated = avail != 0;
        return avail != 0;
      }
      if (avail == 0) {
        m_state |= std::ios::eofbit | std::ios::failbit;
        return false;
      }
      m_state |= std::ios::eofbit;
      if (p[length - 1] == '\r') --length;
      return true;
    }
    // kLineChars characters and more without a line feed.
    m_begin += kLineChars;
    length = static_cast<ULONG>(kLineChars);
    truncated = true;
    m_state |= std::ios::failbit;
    if (p[kLineChars] == '\r') {
      ++m_begin;
      if (avail == size_t(kLineChars) + 1 && !m_readFailed) {
        m_state = std::ios::eofbit;
        truncated = false;
      } else if (avail > size_t(kLineChars) + 1 && p[kLineChars + 1] == '\n') {
        ++m_begin;
        m_state = std::ios::goodbit;
        truncated = false;
      }
    }
    return true;
  }

  // Hands the stream back; the reader reads nothing more.
  void Release() {
    if (!m_stream) return;
    if (m_end > m_begin) {
      try {
        m_stream->rdbuf()->pubseekoff(-static_cast<std::streamoff>(m_end - m_begin), std::ios::cur, std::ios::in);
      } catch (...) {
      }
    }
    m_begin = m_end = 0;
    try {
      m_stream->clear(m_state);  // a stream that throws on the state has taken it all the same
    } catch (...) {
    }
    m_stream = nullptr;
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  // Characters a line decision may look at: the line, a carriage return and a line feed.
  static constexpr size_t kNeed = size_t(kLineChars) + 2;

  // The first line feed of the n characters from p, or null. With SSE2 sixteen characters are
  // compared at a time; the block has room for the last comparison to run past its end.
  static const char* FindLineFeed(const char* p, size_t n) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (size_t i = 0; i < n; i += 16) {
      const unsigned hits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lf)));
      if (hits) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(hits));
        return at < n ? p + at : nullptr;
      }
    }
    return nullptr;
#else
    return static_cast<const char*>(std::memchr(p, '\n', n));
#endif
  }

  // Moves the unread characters to the front and reads until the block holds kNeed of them
  // or the text ends.
  void Fill() {
    if (!m_block) m_block = std::make_unique<char[]>(kBlock + 16);
    if (m_begin > 0) {
      std::memmove(m_block.get(), m_block.get() + m_begin, m_end - m_begin);
      m_end -= m_begin;
      m_begin = 0;
    }
    std::streambuf* buf = m_stream ? m_stream->rdbuf() : nullptr;
    while (m_end < kNeed && !m_sourceEnd) {
      const std::streamsize want = static_cast<std::streamsize>(kBlock - m_end);
      std::streamsize got = 0;
      try {
        got = buf ? buf->sgetn(m_block.get() + m_end, want) : 0;
      } catch (...) {
        m_readFailed = true;
      }
      if (got > 0) m_end += static_cast<size_t>(got);
      // sgetn stops short only at the end of the text.
      if (got < want) m_sourceEnd = true;
    }
  }

  std::istream* m_stream;
  std::ios::iostate m_state;
  std::unique_ptr<char[]> m_block;
  size_t m_begin = 0;
  size_t m_end = 0;
  bool m_sourceEnd = false;
  bool m_readFailed = false;
};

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
