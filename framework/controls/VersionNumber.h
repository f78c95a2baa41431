// A four-part version number (major.minor.build.revision): parsed from "1.17.0" or "1,17,0",
// written in two-, three- or four-part form, packed into one word (major in bits 24-31, minor in
// 16-23, build in 0-15) and compared with a choice of how many parts count.
//
//   MfcExt::CVersionNumber found("2.10.0");
//   if (found.Compare("2.5.0", TRUE, FALSE) < 0) ...   // older than 2.5.0 (revision ignored)
#pragma once

#include <string>

#include "platform/core/Types.h"

namespace MfcExt {

class CVersionNumber {
 public:
  CVersionNumber() = default;
  CVersionNumber(ULONG major, ULONG minor, ULONG build, ULONG revision) { Set(major, minor, build, revision); }
  explicit CVersionNumber(ULONG shortForm) { FromShortForm(shortForm); }
  explicit CVersionNumber(const char* text) { FromString(text); }

  void Reset() { Set(0, 0, 0, 0); }
  void Set(ULONG major, ULONG minor, ULONG build, ULONG revision);
  // TRUE when any part is non-zero (all 0 means "not set").
  BOOL IsValid() const;

  void FromShortForm(ULONG packed);
  ULONG ToShortForm() const;

  // Up to four decimal numbers separated by "." or ","; major and minor are required, a build or
  // revision that is present must parse. After a failure the parts read so far stay set.
  BOOL FromString(const char* text);
  // "major.minor" with both flags, "major.minor.build" with the short flag, else all four.
  void ToString(std::string& out, BOOL shortForm = FALSE, BOOL shorter = FALSE) const;
  // `format` is a printf format for the four parts in order (unsigned numbers).
  void Format(std::string& out, const char* format) const;

  // -1, 0 or 1 as this version is older, equal or newer. A build (or revision) of 0xFFFFFFFF
  // ends the comparison before that part.
  int Compare(ULONG major, ULONG minor, ULONG build, ULONG revision) const;
  // Both flags: major and minor only; the short flag alone: without the revision; else all four.
  int Compare(const CVersionNumber& other, BOOL shortForm = FALSE, BOOL shorter = FALSE) const;
  int Compare(const char* text, BOOL shortForm = FALSE, BOOL shorter = FALSE) const;

  ULONG GetMajor() const { return m_major; }
  ULONG GetMinor() const { return m_minor; }
  ULONG GetBuild() const { return m_build; }
  ULONG GetRevision() const { return m_revision; }

 private:
  ULONG m_major = 0;
  ULONG m_minor = 0;
  ULONG m_build = 0;
  ULONG m_revision = 0;
};

}  // namespace MfcExt
