/*
 * Keeps a list of lines in two forms, the vector m_lines and the joined m_strText. Split takes a
 * text and derives the lines from it, Add appends to both, and Remove erases from the vector and
 * joins the text again. The wide overloads convert to 8-bit text and forward to the narrow ones,
 * so the rules for lines sit in one place.
 */
#include "framework/controls/MultipleLinesText.h"

#include <new>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "platform/com/Automation.h"
#include "platform/core/Text.h"

namespace {

// A wide text as the thread's 8-bit text (UTF-8 here); null stays null.
const char* MultiLinesNarrow(const OLECHAR* text, std::string& buffer) {
  // Null has to survive the conversion: Remove(null) clears everything, while Remove("") looks for
  // an empty line.
  if (!text) return nullptr;
  buffer = platform::Utf16ToUtf8(std::u16string_view(text, platform::Utf16Length(text)));
  // The pointer leads into the caller's buffer, so the buffer must outlive its use and stay
  // unchanged meanwhile.
  return buffer.c_str();
}

BSTR MultiLinesBstr(const std::string& text) {
  const std::u16string wide = platform::Utf8ToUtf16(text);
  return SysAllocStringLen(wide.c_str(), static_cast<UINT>(wide.size()));
}

}  // namespace

CMultipleLinesText::CMultipleLinesText(const char* text) {
  if (text) Split(text);
}

CMultipleLinesText::CMultipleLinesText(const OLECHAR* text) {
  if (text) Split(text);
}

void CMultipleLinesText::Split(const char* text) {
  m_strText = text ? text : "";
  SplitMultipleLinesText();
}

void CMultipleLinesText::Split(const OLECHAR* text) {
  std::string buffer;
  Split(MultiLinesNarrow(text, buffer));
}

int CMultipleLinesText::SplitMultipleLinesText() {
  m_lines.clear();
  try {
    std::string rest = m_strText;
    while (!rest.empty()) {
      const size_t at = rest.find(m_strSeparator);
      if (at == std::string::npos) {
        m_lines.push_back(rest);
        break;
      }
      // "a\n\nb\n" gives "a", "" and "b"; after the closing separator rest is empty and the loop
      // ends.
      m_lines.push_back(rest.substr(0, at));
      rest.erase(0, at + m_strSeparator.size());
    }
  } catch (const std::bad_alloc&) {
  }
  return GetSize();
}

int CMultipleLinesText::RebuildMultipleLinesText() {
  m_strText.clear();
  for (size_t i = 0; i < m_lines.size(); ++i) {
    if (i) m_strText += m_strSeparator;
    m_strText += m_lines[i];
  }
  return static_cast<int>(m_strText.size());
}

BOOL CMultipleLinesText::Add(const char* text) {
  if (!text || !*text || FindExistingLine(text) >= 0) return FALSE;
  try {
    m_lines.push_back(text);
    if (!m_strText.empty()) m_strText += m_strSeparator;
    m_strText += text;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CMultipleLinesText::Add(const OLECHAR* text) {
  std::string buffer;
  return Add(MultiLinesNarrow(text, buffer));
}

BOOL CMultipleLinesText::Remove(const char* text) {
  if (!text) {
    m_strText.clear();
    // The joined text is emptied even when the result is FALSE.
    if (m_lines.empty()) return FALSE;
    m_lines.clear();
    return TRUE;
  }
  const int index = FindExistingLine(text);
  if (index < 0) return FALSE;
  // Joining again normalises the text: removing "a" from "a\nb\n" leaves "b", without the closing
  // separator.
  m_lines.erase(m_lines.begin() + index);
  RebuildMultipleLinesText();
  return TRUE;
}

BOOL CMultipleLinesText::Remove(const OLECHAR* text) {
  std::string buffer;
  return Remove(MultiLinesNarrow(text, buffer));
}

int CMultipleLinesText::FindExistingLine(const char* text) const {
  // Null searches for an empty line, just as "" does.
  const std::string wanted = text ? text : "";
  for (size_t i = 0; i < m_lines.size(); ++i) {
    if (m_lines[i] == wanted) return static_cast<int>(i);
  }
  return -1;
}

BOOL CMultipleLinesText::ContainsLine(const OLECHAR* text) const {
  std::string buffer;
  return ContainsLine(MultiLinesNarrow(text, buffer));
}

const std::string& CMultipleLinesText::operator[](int index) const {
  if (index < 0 || index >= GetSize()) throw CInvalidArgException();
  return m_lines[static_cast<size_t>(index)];
}

std::string& CMultipleLinesText::operator[](int index) {
  // The check comes before the cast, which would turn a negative index into a huge one.
  if (index < 0 || index >= GetSize()) throw CInvalidArgException();
  return m_lines[static_cast<size_t>(index)];
}

BSTR CMultipleLinesText::GetAt(int index) const { return MultiLinesBstr((*this)[index]); }

BSTR CMultipleLinesText::AllocText() const { return MultiLinesBstr(m_strText); }
