/*
 * Parses, packs, prints and compares version numbers held as four unsigned parts. Comparison goes
 * from major to revision and stops at the first difference, so a later part counts only when the
 * earlier ones are equal. A text operand is first parsed into a temporary object, and the flag
 * forms all end in the one comparison by parts.
 */
#include "framework/controls/VersionNumber.h"

#include <cstdio>

#include "framework/base/system/NumberParsing.h"

namespace MfcExt {

namespace {

constexpr ULONG kIgnore = 0xFFFFFFFF;
constexpr size_t kMaxToken = 15;

// Compares instead of subtracting, because an unsigned difference such as 1 - 2 would wrap to a
// huge value.
int Order(ULONG a, ULONG b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

void CVersionNumber::Set(ULONG major, ULONG minor, ULONG build, ULONG revision) {
  m_major = major;
  m_minor = minor;
  m_build = build;
  m_revision = revision;
}

BOOL CVersionNumber::IsValid() const { return (m_major | m_minor | m_build | m_revision) != 0; }

void CVersionNumber::FromShortForm(ULONG packed) { Set(packed >> 24, (packed >> 16) & 0xFF, packed & 0xFFFF, 0); }

ULONG CVersionNumber::ToShortForm() const {
  return ((m_major & 0xFF) << 24) | ((m_minor & 0xFF) << 16) | (m_build & 0xFFFF);
}

BOOL CVersionNumber::FromString(const char* text) {
  Reset();
  if (!text) return FALSE;
  ULONG* parts[] = {&m_major, &m_minor, &m_build, &m_revision};
  const std::string s = text;
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // After the last token `at` is one past the length, so "5" stops here with i = 1 and fails,
    // major already being 5.
    if (at > s.size()) return i >= 2;  // build and revision are optional
    size_t end = s.find_first_of(".,", at);
    if (end == std::string::npos) end = s.size();
    const std::string token = s.substr(at, std::min(end - at, kMaxToken));
    LONG value = 0;
    if (!StrVal(token.c_str(), &value, NumTypeDecimal)) return FALSE;
    *parts[i] = static_cast<ULONG>(value);
    at = end + 1;
  }
  return TRUE;
}

void CVersionNumber::ToString(std::string& out, BOOL shortForm, BOOL shorter) const {
  if (shortForm && shorter) Format(out, "%u.%u");
  else if (shortForm) Format(out, "%u.%u.%u");
  else Format(out, "%u.%u.%u.%u");
}

void CVersionNumber::Format(std::string& out, const char* format) const {
  char buf[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = snprintf(buf, sizeof buf, format ? format : "", m_major, m_minor, m_build, m_revision);
#pragma GCC diagnostic pop
  // snprintf returns the length of the untruncated text, so a longer result is cut to the 255
  // characters the buffer holds.
  out.assign(buf, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

int CVersionNumber::Compare(ULONG major, ULONG minor, ULONG build, ULONG revision) const {
  if (int o = Order(m_major, major)) return o;
  if (int o = Order(m_minor, minor)) return o;
  if (build == kIgnore) return 0;
  if (int o = Order(m_build, build)) return o;
  if (revision == kIgnore) return 0;
  return Order(m_revision, revision);
}

int CVersionNumber::Compare(const CVersionNumber& other, BOOL shortForm, BOOL shorter) const {
  if (shortForm && shorter) return Compare(other.m_major, other.m_minor, kIgnore, kIgnore);
  if (shortForm) return Compare(other.m_major, other.m_minor, other.m_build, kIgnore);
  return Compare(other.m_major, other.m_minor, other.m_build, other.m_revision);
}

int CVersionNumber::Compare(const char* text, BOOL shortForm, BOOL shorter) const {
  return Compare(CVersionNumber(text), shortForm, shorter);
}

}  // namespace MfcExt
