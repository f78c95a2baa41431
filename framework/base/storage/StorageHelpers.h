// What the storage classes share: wide element names, little-endian values, element names from
// statistics and UTF-16 texts in streams.
#pragma once

#include <string>

#include "platform/core/Text.h"
#include "platform/storage/Storage.h"

namespace storage_helpers {

// A name as the interfaces take it; a null name stays null.
class WideName {
 public:
  explicit WideName(const char* name) : null_(name == nullptr) {
    if (name) text_ = platform::Utf8ToUtf16(name);
  }
  const OLECHAR* get() const { return null_ ? nullptr : text_.c_str(); }

 private:
  bool null_;
  std::u16string text_;
};

// The element name from an object's statistics; false when they fail.
template <class I>
bool ElementName(I* object, std::string& name) {
  if (!object) return false;
  STATSTG stat{};
  if (object->Stat(&stat, STATFLAG_DEFAULT) != S_OK) return false;
  name = stat.pwcsName ? platform::Utf16ToUtf8(stat.pwcsName) : std::string();
  CoTaskMemFree(stat.pwcsName);
  return true;
}

// Reads UTF-16 text at the stream's position, at most maxChars characters, up to its
// terminator or the end of the stream; the HRESULT of the first read that failed, else S_OK.
HRESULT ReadWideText(IStream* stream, ULONG maxChars, std::u16string& text);

// The text (UTF-8) as UTF-16 little endian with its terminating null.
std::string WideTextBytes(const char* text);

// Copies text into buffer (which holds maxBytes + 1 bytes) and terminates it, cut at the last
// whole UTF-8 character that fits.
void CopyTextCut(const std::u16string& text, char* buffer, size_t maxBytes);

}  // namespace storage_helpers
