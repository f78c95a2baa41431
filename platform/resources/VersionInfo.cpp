/*
 * Encodes version information into one flat block and answers path queries on such a block. The
 * encoder writes the parts in a fixed order, and the lookup has to step through them in the same
 * order, because only the fixed words have a known offset. Results are pointers into the block,
 * not copies, so they last only as long as the block does.
 */
#include "platform/resources/VersionInfo.h"

#include <cstring>

#include "platform/core/LittleEndian.h"
#include "platform/core/Text.h"
#include "platform/resources/ResourceBlob.h"

namespace platform {

namespace {
// The 8 magic bytes, the total size and a zero word come first, which puts the fixed words at 8 +
// 4 + 4 = 16.
constexpr char kVersionMagic[8] = {'K', 'R', 'V', 'V', 'E', 'R', '0', '1'};
constexpr size_t kFixedAt = 16;
}  // namespace

std::vector<BYTE> EncodeVersionInfo(const VersionInfo& info) {
  std::vector<BYTE> out(kVersionMagic, kVersionMagic + 8);
  PutDword(out, 0);  // total size, set at the end
  PutDword(out, 0);
  const DWORD* words = &info.fixed.dwSignature;
  // 52 / 4 = 13 words, written one at a time so that the block is little endian on every host.
  for (size_t i = 0; i < sizeof(VS_FIXEDFILEINFO) / 4; ++i) PutDword(out, words[i]);
  PutDword(out, static_cast<DWORD>(info.translations.size()));
  for (const auto& [language, codePage] : info.translations) {
    PutWord(out, language);
    PutWord(out, codePage);
  }
  PutDword(out, static_cast<DWORD>(info.tables.size()));
  for (const VersionStringTable& table : info.tables) {
    PutText(out, table.key);
    PutDword(out, static_cast<DWORD>(table.values.size()));
    for (const auto& [name, value] : table.values) {
      PutText(out, name);
      PutText(out, value);
      out.push_back(0);
    }
  }
  // The size is known only now; it replaces the zero written behind the 8 magic bytes.
  PutLE(out.data() + 8, static_cast<DWORD>(out.size()));
  return out;
}

bool QueryVersionValue(const BYTE* block, size_t size, std::string_view path, const void** value, UINT* length) {
  if (!block || !value || !length || size < kFixedAt + sizeof(VS_FIXEDFILEINFO) ||
      std::memcmp(block, kVersionMagic, 8) != 0)
    return false;
  ByteReader r(block, size);
  DWORD total = 0;
  r.Skip(8);
  if (!r.Dword(total) || total > size) return false;
  // From here on the reads are bounded by the block's own total, which may be smaller than the
  // buffer.
  ByteReader in(block, total);
  in.Skip(kFixedAt);
  if (path == "\\" || path.empty()) {
    *value = block + kFixedAt;
    *length = sizeof(VS_FIXEDFILEINFO);
    return true;
  }
  in.Skip(sizeof(VS_FIXEDFILEINFO));
  DWORD pairs = 0;
  // Dividing the bytes left, instead of multiplying the count, keeps a huge count from wrapping;
  // pairs * 4 fits after this test.
  if (!in.Dword(pairs) || pairs > in.Left() / 4) return false;
  const BYTE* pairData = in.Here();
  in.Skip(pairs * 4);
  if (EqualsNoCase(path, "\\VarFileInfo\\Translation")) {
    if (pairs == 0) return false;
    *value = pairData;
    *length = pairs * 4;
    return true;
  }
  constexpr std::string_view kStrings = "\\StringFileInfo\\";
  if (path.size() <= kStrings.size() || !EqualsNoCase(path.substr(0, kStrings.size()), kStrings)) return false;
  const std::string_view rest = path.substr(kStrings.size());
  // For \StringFileInfo\040904B0\FileVersion the prefix takes 16 characters and the slash is at 8
  // of the rest, giving the key 040904B0 and the name FileVersion.
  const size_t slash = rest.find('\\');
  if (slash == std::string_view::npos) return false;
  const std::string_view key = rest.substr(0, slash), name = rest.substr(slash + 1);
  DWORD tables = 0;
  if (!in.Dword(tables)) return false;
  for (DWORD t = 0; t < tables; ++t) {
    std::string tableKey;
    DWORD count = 0;
    if (!in.Text(tableKey) || !in.Dword(count)) return false;
    for (DWORD v = 0; v < count; ++v) {
      std::string valueName, text;
      if (!in.Text(valueName)) return false;
      // Skips the u16 length in front of the text. The pointer is handed out only after the text
      // and its null byte have been read within bounds.
      const BYTE* textAt = in.Here() + 2;
      if (!in.Text(text) || !in.Skip(1)) return false;
      // Compared after the whole value is read, since reading is what moves on to the next one.
      // The first match wins if a name occurs twice.
      if (EqualsNoCase(tableKey, key) && EqualsNoCase(valueName, name)) {
        *value = textAt;
        *length = text.empty() ? 0 : static_cast<UINT>(text.size() + 1);
        return true;
      }
    }
  }
  return false;
}

}  // namespace platform
