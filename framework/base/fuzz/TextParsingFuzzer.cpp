// Feeds arbitrary text to the parsers that read stored and typed texts: the number parsers, the
// path splitter and its editors, the in-place path abbreviation and the token splitter.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/base/system/CmdLineArray.h"
#include "framework/base/system/FilePath.h"
#include "framework/base/system/FileSystem.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/base/system/StrSep.h"
#include "framework/base/system/StringHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* c = text.c_str();

  LONG v32 = 0;
  int64_t v64 = 0;
  StrVal(c, &v32, static_cast<tagNumType>(selector & 3));
  StrVal64(c, &v64, static_cast<tagNumType>(selector));
  ScanNumericValue(c, v32, selector & 0x1F);
  ScanNumericValue64(c, v64, selector & 0x1F);
  std::u16string wide(text.begin(), text.end());
  StrValW(wide.c_str(), &v32, static_cast<tagNumType>(selector & 3));

  Win32Ext::CFilePath path(c);
  char small[16];
  path.GetDir(small, sizeof small);
  path.GetFolder(small, sizeof small, selector & 1);
  path.GetFileName(small, sizeof small);
  path.DirUp();
  path.SetExt("x");
  path.DirDown(c);
  path.AddRelPath(c);

  // The abbreviation writes in place: it must stay inside the text it was given.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  ZebAbbreviatePath(buffer.data(), static_cast<int>(selector) - 8, selector & 1);
  if (std::strlen(buffer.data()) > text.size()) __builtin_trap();

  CStrSep sep(c, ",; ");
  std::string token;
  while (sep.GetNext(token, (selector & 2) != 0)) {
  }
  wildcmp(c, "some/file.name.hex");
  CCmdLineArray words(c);
  return 0;
}
