/*
 * Looks up chip sections in an ini file and turns their texts into strings, numbers and a sector
 * layout. Open only checks the file and hands its path to the profile; later reads go through
 * ReadString, which gives an empty text while nothing is open, so numbers then fail and layouts
 * come out empty.
 */
#include "components/korvan/engine/ExtFlashDatHandler.h"

#include <sys/stat.h>

#include "components/korvan/engine/KorvanHelpers.h"
#include "framework/base/system/NumberParsing.h"
#include "platform/core/Text.h"

namespace {

using korvan::Trimmed;

// Writes the value only on success; blank text is a failure, not 0.
bool ParseNumber(const std::string& text, ULONG& value) {
  const std::string trimmed = Trimmed(text);
  LONG parsed = 0;
  if (trimmed.empty() || !StrVal(trimmed.c_str(), &parsed, NumTypeDetect)) return false;
  value = static_cast<ULONG>(parsed);
  return true;
}

}  // namespace

bool CExtFlashDatHandler::Open(const char* path) {
  struct stat st;
  // A directory or a missing file is refused, and the path set before is dropped too.
  if (!path || !*path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  m_profile.SetIniFilePath(path);
  return true;
}

std::string CExtFlashDatHandler::ReadString(const char* section, const char* key, ULONG maxLength) const {
  if (!IsOpen() || !section || !key) return std::string();
  std::string text = m_profile.Read(section, key, "", maxLength + 1);
  // Holds the limit whatever length the profile returns.
  if (text.size() > maxLength) text.resize(maxLength);
  return text;
}

bool CExtFlashDatHandler::ReadNumber(const char* section, const char* key, ULONG& value) const {
  return ParseNumber(ReadString(section, key), value);
}

std::vector<ExtFlashBank> CExtFlashDatHandler::ReadLayout(const char* section) const {
  std::vector<ExtFlashBank> banks;
  ULONG defined = 0;
  for (;;) {
    // The number is the index of the entry's first sector: when Bank0 has count 8, the next key is
    // Bank8. Size is tried for each number whose Bank is empty, so a section may mix both.
    std::string text = ReadString(section, platform::Format("Bank%u", defined).c_str());
    if (text.empty()) text = ReadString(section, platform::Format("Size%u", defined).c_str());
    if (text.empty()) break;
    ExtFlashBank bank;
    const size_t comma = text.find(',');
    if (!ParseNumber(text.substr(0, comma), bank.size) || bank.size == 0) break;
    bank.count = 1;
    if (comma != std::string::npos) {
      // The count is the first word after the comma ("8", "2 dummy", "2,dummy").
      std::string rest = Trimmed(text.substr(comma + 1));
      rest = rest.substr(0, rest.find_first_of(", \t"));
      ULONG count = 0;
      if (ParseNumber(rest, count) && count > 0) bank.count = count;
    }
    // Searches the whole text, case-sensitively, so the word counts after a blank or a comma.
    bank.dummy = text.find("dummy") != std::string::npos;
    // The key numbers count sectors: a count that would wrap them ends the layout.
    if (defined + bank.count < defined) break;
    banks.push_back(bank);
    // The count is at least 1 here, so each pass moves on to a higher key.
    defined += bank.count;
  }
  return banks;
}
