/*
 * Loads one ini section into a list of lines and splices such a list back into the file. Both
 * directions go through ReadLines, which trims the lines and picks one line ending for the whole
 * file. WriteSection rebuilds the complete text in memory from those trimmed lines, so a rewrite
 * also drops indentation and trailing blanks in the other sections.
 */
#include "components/utils/Script.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace krvutils {

namespace {

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  // For " a b\r" first is 1 and the last non-blank is 3, so 3 characters are taken: "a b".
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool ReadLines(const std::string& path, std::vector<std::string>* lines, std::string* lineEnd) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Inserting an empty file sets the fail bit on buffer, not on in, so an empty file is read
  // successfully and yields no lines.
  if (in.bad()) return false;
  const std::string text = buffer.str();
  // The first newline decides for the whole file, and a file without one gets CRLF. "a\r\nb\n" is
  // therefore written back with CRLF on both lines.
  const size_t newline = text.find('\n');
  *lineEnd = (newline == std::string::npos || (newline > 0 && text[newline - 1] == '\r')) ? "\r\n" : "\n";
  std::string line;
  std::istringstream split(text);
  while (std::getline(split, line)) lines->push_back(Trim(line));
  return true;
}

}  // namespace

void CScript::SetText(const std::string& text) {
  lines_.clear();
  size_t start = 0;
  // For "a\r\nb\nc" the newlines at 2 and 4 give "a" and "b"; start is then 5, no newline follows,
  // and "c" is left out.
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(line);
    start = nl + 1;
  }
}

std::string CScript::GetText() const {
  std::string text;
  for (const auto& line : lines_) text += line + "\n";
  return text;
}

bool CScript::ReadSection(const std::string& iniPath, const std::string& section) {
  lines_.clear();
  std::vector<std::string> lines;
  std::string lineEnd;
  if (!ReadLines(iniPath, &lines, &lineEnd)) return false;
  const std::string header = "[" + section + "]";
  bool found = false;
  for (const auto& line : lines) {
    if (!found) {
      // The whole trimmed line must equal the header, in either case; "[Main] ; note" does not
      // open section Main.
      found = SameText(line, header);
    } else if (!line.empty() && line[0] == '[') {
      break;
    } else {
      lines_.push_back(line);
    }
  }
  return true;
}

bool CScript::WriteSection(const std::string& iniPath, const std::string& section) const {
  std::vector<std::string> lines;
  std::string eol;
  if (!ReadLines(iniPath, &lines, &eol)) return false;
  const std::string header = "[" + section + "]";
  std::string out;
  // written limits the replacement to the first matching section; a later one of the same name is
  // copied through unchanged. inOld skips the old lines until a line begins with '['.
  bool written = false, inOld = false;
  for (const auto& line : lines) {
    if (inOld) {
      if (!line.empty() && line[0] == '[') {
        out += line + eol;
        inOld = false;
      }
    } else if (!written && SameText(line, header)) {
      out += line + eol;
      for (const auto& l : lines_) out += l + eol;
      written = inOld = true;
    } else {
      out += line + eol;
    }
  }
  if (!written) {
    // Each line so far already ends with eol, so this extra one makes a blank line before the new
    // header.
    out += eol + header + eol;
    for (const auto& l : lines_) out += l + eol;
  }
  // The new text goes to a temporary file beside the ini file, which is then renamed over it:
  // a failure at any step leaves the ini file as it was.
  struct stat info {};
  if (stat(iniPath.c_str(), &info) != 0) return false;
  // rename cannot cross file systems, hence the same directory: "/etc/a.ini" has its last slash at
  // 4 and gives "/etc/TMPXXXXXX".
  const size_t slash = iniPath.rfind('/');
  std::string pattern = (slash == std::string::npos ? std::string() : iniPath.substr(0, slash + 1)) + "TMPXXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner only, so the old file's mode bits are copied before it
  // takes the old one's place.
  bool ok = fchmod(fd, info.st_mode & 07777) == 0;
  // write may take fewer bytes than offered, so the rest is offered again from done onwards.
  for (size_t done = 0; ok && done < out.size();) {
    const ssize_t n = write(fd, out.data() + done, out.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // close stands first in the expression so that the descriptor is closed even after an earlier
  // failure, and an error reported by close still prevents the rename.
  ok = close(fd) == 0 && ok;
  if (ok) ok = std::rename(pattern.c_str(), iniPath.c_str()) == 0;
  if (!ok) unlink(pattern.c_str());
  return ok;
}

}  // namespace krvutils
