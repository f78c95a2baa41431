/*
 * Turns typed password text into a byte value of fixed size and prints that value back as
 * hexadecimal words. SetUp, directly or through the constructor, has to fix the size first,
 * because Parse refuses a size or word count of zero. Parse clears the value and tries its readers
 * in turn; the number readers fill a local copy and store it only on success, so a failed attempt
 * leaves zeros for the next one.
 */
#include "components/korvan/engine/ProtPassword.h"

#include <algorithm>

#include "framework/base/system/NumberParsing.h"
#include "platform/core/Text.h"

namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

void CProtPassword::SetUp(ULONG sizeBits, ULONG words) {
  m_sizeBits = sizeBits;
  m_words = words;
  // Bits beyond the last whole byte get no storage: a size of 20 bits gives 2 bytes.
  m_bytes.assign(sizeBits / 8, 0);
}

ULONG CProtPassword::Word(ULONG index) const {
  const ULONG width = WordWidth() / 8;
  ULONG value = 0;
  // The first byte is the lowest: bytes 0x34, 0x12 give 0x1234 for a 16-bit word. Bytes past the
  // end count as zero, so a too large index yields 0.
  for (ULONG i = 0; i < width && (index * width + i) < m_bytes.size(); ++i)
    value |= ULONG{m_bytes[index * width + i]} << (8 * i);
  return value;
}

BOOL CProtPassword::Parse(const char* text) {
  if (m_sizeBits == 0 || m_words == 0) return FALSE;
  std::fill(m_bytes.begin(), m_bytes.end(), 0);
  const std::string value = text ? text : "";
  if (value.empty()) return TRUE;
  // The quote skips the number readers, so a quoted 12 becomes the characters '1' and '2' and not
  // the number twelve.
  if (value[0] == '"') return ParseText(value.substr(1)) ? TRUE : FALSE;
  return (ParseWords(value) || ParseBytes(value) || ParseText(value)) ? TRUE : FALSE;
}

bool CProtPassword::ParseWords(const std::string& text) {
  const ULONG width = WordWidth();
  if (width != 16 && width != 32) return false;
  std::vector<BYTE> bytes(m_bytes.size(), 0);
  size_t pos = 0;
  for (ULONG word = 0; word < m_words; ++word) {
    if (pos > text.size()) return false;  // fewer items than words
    const size_t comma = text.find(',', pos);
    const std::string item = Trim(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    // One past the text size marks that no item is left, which the check at the loop's top
    // catches. With two 16-bit words, "1,2" is stored as 01 00 02 00, while "1" fails on the
    // second word.
    pos = comma == std::string::npos ? text.size() + 1 : comma + 1;
    LONG number = 0;
    if (!StrVal(item.c_str(), &number, NumTypeDetect)) return false;
    for (ULONG i = 0; i < width / 8; ++i)
      bytes[word * (width / 8) + i] = static_cast<BYTE>(static_cast<ULONG>(number) >> (8 * i));
  }
  m_bytes = bytes;
  return true;
}

bool CProtPassword::ParseBytes(const std::string& text) {
  if (m_sizeBits < 8) return false;
  std::vector<BYTE> bytes(m_bytes.size(), 0);
  size_t filled = 0, pos = 0;
  while (filled < bytes.size()) {
    pos = text.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) break;
    // The last number has no blank after it; the minimum then ends it at the end of the text.
    const size_t end = std::min(text.find_first_of(" \t", pos), text.size());
    LONG number = 0;
    if (!StrVal(text.substr(pos, end - pos).c_str(), &number, NumTypeDetect) || number < 0 || number > 255)
      return false;
    bytes[filled++] = static_cast<BYTE>(number);
    pos = end;
  }
  m_bytes = bytes;
  return true;
}

bool CProtPassword::ParseText(const std::string& text) {
  if (m_sizeBits < 8) return false;
  // This check comes before the value is touched, so a refused text leaves it zero. The cast is
  // needed because char may be signed.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return false;
  std::string characters = text;
  if (!characters.empty() && characters.back() == '"') characters.pop_back();
  // Blanks go in first and the characters over them: "ab" in a 4-byte value gives 61 62 20 20.
  // Characters beyond the value's size are not copied.
  std::fill(m_bytes.begin(), m_bytes.end(), static_cast<BYTE>(' '));
  std::copy_n(characters.begin(), std::min(characters.size(), m_bytes.size()), m_bytes.begin());
  return true;
}

std::string CProtPassword::Format(bool named) const {
  const ULONG width = WordWidth();
  if (width != 16 && width != 32) return std::string();
  std::string text;
  for (ULONG word = 0; word < m_words; ++word) {
    if (word) text += named ? ", " : ",";
    if (named) text += platform::Format("PW%u=", word);
    text += platform::Format(width == 16 ? "0x%04X" : "0x%08X", Word(word));
  }
  return text;
}

std::string CProtPassword::FormatWords() const { return Format(false); }

std::string CProtPassword::FormatNamed() const { return Format(true); }
