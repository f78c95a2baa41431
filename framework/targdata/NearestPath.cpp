/*
 * Finds the candidate path that shares the most trailing parts with a given path. The constructor
 * splits a path into host or drive and lower-case parts, and CheckNearestPath compares two such
 * splits from the end.
 */
#include "framework/targdata/NearestPath.h"

#include <cctype>

CNearestPathPart::CNearestPathPart(const char* path) {
  std::string text = path ? path : "";
  for (char& c : text) {
    if (c == '/') c = '\\';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  size_t pos = 0;
  if (text.size() > 2) {
    if (text[0] == '\\' && text[1] == '\\') {
      const size_t end = text.find('\\', 2);
      // For \\host\share\x the host is "host", and "share" becomes the first part.
      m_host = text.substr(2, end == std::string::npos ? std::string::npos : end - 2);
      pos = end == std::string::npos ? text.size() : end;
    } else if (text[0] == '\\') {
      pos = 1;
    } else if (text[1] == ':') {
      m_drive = text.substr(0, 2);
      pos = text[2] == '\\' ? 3 : 2;
    }
  }
  while (pos < text.size()) {
    size_t end = text.find('\\', pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) m_parts.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

BOOL CNearestPathPart::CheckNearestPath(const CNearestPathPart& other, LONG& bestScore, BOOL& exact) const {
  exact = FALSE;
  LONG score = 0;
  bool differed = false;
  for (size_t i = m_parts.size(), j = other.m_parts.size(); i > 0 && j > 0; --i, --j) {
    if (m_parts[i - 1] != other.m_parts[j - 1]) {
      differed = true;
      break;
    }
    ++score;
  }
  // c:\src\app\main.c against d:\build\app\main.c scores 2. Against itself it scores 3 plus 1, so
  // an exact match beats one that differs only in drive or host.
  if (!differed && m_parts.size() == other.m_parts.size() && CheckDriveEqual(other) && CheckHostEqual(other)) {
    ++score;
    exact = TRUE;
  }
  // A tie keeps the earlier candidate.
  if (score <= bestScore) return FALSE;
  bestScore = score;
  return TRUE;
}

BOOL CNearestPath::CheckNearestPath(const char* candidate) {
  const CNearestPathPart other(candidate);
  BOOL exact = FALSE;
  if (CNearestPathPart::CheckNearestPath(other, m_bestScore, exact)) m_bestPath = candidate ? candidate : "";
  return exact;
}
