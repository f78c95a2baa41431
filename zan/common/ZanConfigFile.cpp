/*
 * Looks up keys in the server configuration file by scanning it from the start for each query.
 * zan_config_find_key does the search; the number and token readers parse the line it leaves in
 * their buffer, and the password and trace readers build on those. The queries share the file's
 * read position, but each search rewinds it, so their order does not matter.
 */
#include "zan/common/ZanConfigFile.h"

#include <cstring>

#include "zan/include/ZanProtocol.h"

namespace {

constexpr const char* kPasswordKey = "ZAN_SERVER_PASSWORD";

// Reads one line of at most ZAN_CONFIG_LINE_MAX characters; the rest of a longer line is
// skipped, so that a piece of it never counts as a line of its own. `longLine` tells.
bool ReadLine(std::FILE* file, char line[256], bool* longLine) {
  *longLine = false;
  if (!std::fgets(line, 256, file)) return false;
  // A full buffer without a newline means the line may go on. After exactly 255 characters the
  // loop eats just the newline and longLine stays false.
  if (std::strchr(line, '\n') == nullptr && std::strlen(line) == ZAN_CONFIG_LINE_MAX) {
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') *longLine = true;
  }
  return true;
}

}  // namespace

bool zan_config_find_key(std::FILE* file, const char* key, char line[256], bool passwordKeepsHash) {
  line[0] = 0;
  if (file == nullptr) return false;
  std::rewind(file);
  bool longLine = false;
  while (ReadLine(file, line, &longLine)) {
    char* hash = std::strchr(line, '#');
    if (hash) *hash = 0;
    if (std::strstr(line, key)) {
      if (hash && (passwordKeepsHash || std::strcmp(key, kPasswordKey) != 0)) *hash = '#';
      return true;
    }
  }
  line[0] = 0;
  return false;
}

bool zan_config_read_number(std::FILE* file, const char* key, int& value) {
  char line[256];
  if (!zan_config_find_key(file, key, line)) return false;
  // %i also takes hexadecimal and octal, so 0x10 reads as 16 and 010 as 8.
  return std::sscanf(line, "%*s %i", &value) == 1;
}

std::string zan_config_read_token(std::FILE* file, const char* key, bool passwordKeepsHash) {
  char line[256];
  if (!zan_config_find_key(file, key, line, passwordKeepsHash)) return {};
  char* p = std::strstr(line, key) + std::strlen(key);
  char* save = nullptr;
  const char* token = strtok_r(p, " \t\r\n", &save);
  return token ? token : "";
}

void zan_config_read_password(std::FILE* file, uint32_t key[4], std::string& text, bool keepHash) {
  for (int i = 0; i < 4; ++i) key[i] = 0;
  text.clear();
  if (file == nullptr) return;
  const std::string token = zan_config_read_token(file, kPasswordKey, keepHash);
  if (token.empty()) {
    text = ZAN_DEFAULT_SERVER_PASSWORD;
    return;
  }
  // The key words are derived from the cut text, so characters after the 63rd change neither
  // result.
  text = token.substr(0, 63);
  zan_server_key_from_password(text, key);
}

uint32_t zan_config_read_trace_option(std::FILE* file) {
  int value = 0;
  if (!zan_config_read_number(file, "ZAN_PKT_TRACE_OPTION", value)) return 0;
  return value >= 1 && value <= 3 ? static_cast<uint32_t>(value) : 0;
}

std::vector<unsigned> zan_config_long_lines(std::FILE* file) {
  std::vector<unsigned> lines;
  if (file == nullptr) return lines;
  std::rewind(file);
  char line[256];
  bool longLine = false;
  // ReadLine consumes a long line whole, so number stays in step with the lines of the file.
  for (unsigned number = 1; ReadLine(file, line, &longLine); ++number)
    if (longLine) lines.push_back(number);
  return lines;
}
