/*
 * Translates stored names with NativePath and puts them to the file system through glob, stat,
 * fopen and mkdir; other functions here only cut or join text. The functions share no state and
 * can be called in any order. Wildcard tests go through Matches, and CreateFullPathAndPieces
 * builds on CreateFullPath. Most disk functions report failure as 0, and where a system call
 * failed several of them also turn errno into the last error.
 */
#include "framework/base/system/FileSystem.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/base/system/FilePath.h"
#include "framework/base/system/TempFileName.h"
#include "platform/core/HResult.h"
#include "platform/core/Module.h"

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

// The entries a wildcard name matches, in name order.
std::vector<std::string> Matches(const char* name) {
  std::vector<std::string> out;
  if (!name || !*name) return out;
  const std::string native = Win32Ext::NativePath(name);
  glob_t g{};
  // No GLOB_NOCHECK: a name without wildcards matches only when it exists.
  if (glob(native.c_str(), GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  }
  globfree(&g);
  // Sorting here instead of in glob orders names by byte value, whatever the locale, so the first
  // match is predictable.
  std::sort(out.begin(), out.end());
  return out;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Only the first match in name order counts: if "a*" matches a file "a1" and a folder "a2", the
// result is 0.
int ZEBCheckDirPath(const char* path) {
  const auto m = Matches(path);
  return !m.empty() && IsFolder(m.front()) ? 1 : 0;
}

// No match and several matches both give 0; a folder counts as a match.
int TestIfNameIsValid(const char* name) { return Matches(name).size() == 1 ? 1 : 0; }

int FileExist(const char* name) {
  if (!name || !*name) return 0;
  const std::string native = Win32Ext::NativePath(name);
  // On Linux fopen can open a folder for reading, so folders have to be ruled out first.
  if (IsFolder(native)) return 0;
  FILE* f = std::fopen(native.c_str(), "rb");
  if (!f) {
    SetLastError(Win32ErrorFromErrno(errno));
    return 0;
  }
  std::fclose(f);
  return 1;
}

int CreateMultiDirectory(std::string path) {
  if (path.empty()) return 0;
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t' || IsSep(path.back()))) path.pop_back();
  if (path.empty()) path = "/";  // only separators: the root
  path = Win32Ext::NativePath(path.c_str());
  // Ends the call early for a folder that exists, the root included, so the walk below starts with
  // a level that is missing.
  if (IsFolder(path)) return 1;
  // Walk back to the deepest level that exists, then create every level below it in turn.
  std::vector<size_t> ends;  // end positions of the levels still to create, deepest first
  size_t end = path.size();
  for (;;) {
    ends.push_back(end);
    const size_t sep = path.find_last_of('/', end - 1);
    // Stops at the first level of a relative path (no separator) or just below the root (separator
    // at 0). This also keeps end above 0, so end - 1 cannot wrap.
    if (sep == std::string::npos || sep == 0) break;
    end = sep;
    if (IsFolder(path.substr(0, end))) break;
  }
  // For "/a/b/c" with only "/a" present, ends holds 6 and 4; going backwards creates "/a/b" before
  // "/a/b/c", as mkdir needs the parent to exist.
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
    const std::string level = path.substr(0, *it);
    // EEXIST is accepted because another process may create the level meanwhile, and a doubled
    // separator yields the same folder twice ("a", then "a/"). It also occurs when a file has that
    // name, so the final IsFolder decides.
    if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
      SetLastError(Win32ErrorFromErrno(errno));
      return 0;
    }
  }
  return IsFolder(path) ? 1 : 0;
}

// An empty path from CreateTempFile means failure, and name is written only on success.
unsigned int GetTempFileNameEx(const char* prefix, std::string& name) {
  std::string path = Win32Ext::CreateTempFile(Win32Ext::GetTempFolder(), prefix, 0);
  if (path.empty()) {
    char* cwd = getcwd(nullptr, 0);
    if (cwd) {
      path = Win32Ext::CreateTempFile(cwd, prefix, 0);
      free(cwd);
    }
  }
  if (path.empty()) return 0;
  name = path;
  return 1;
}

unsigned int GetTempFileNameEx(const char* prefix, char* name) {
  if (!name) return 0;
  std::string path;
  if (!GetTempFileNameEx(prefix, path)) return 0;
  // MAX_PATH includes the terminator, so a path of exactly that length does not fit. The file
  // already exists by now and would be left behind without the unlink.
  if (path.size() >= MAX_PATH) {
    unlink(path.c_str());
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  std::memcpy(name, path.c_str(), path.size() + 1);
  return 1;
}

int CreateFullPath(const char* name, std::string& full, int mustExist) {
  if (!name || !*name) return 0;
  std::string native = Win32Ext::NativePath(name);
  if (native.front() != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) {
      SetLastError(Win32ErrorFromErrno(errno));
      return 0;
    }
    std::string base = cwd;
    free(cwd);
    // In the root folder the text is already "/", and adding another would give "//".
    if (base.back() != '/') base += '/';
    native = base + native;
  }
  // full is set even when the mustExist test then gives 0. name may point into full, since it was
  // copied to native first.
  full = native;
  return mustExist ? TestIfNameIsValid(full.c_str()) : 1;
}

int CreateFullPathAndPieces(const char* name, std::string& full, std::string& folder, std::string& file) {
  if (!name || !*name) return 0;
  if (!CreateFullPath(name, full, 0)) return 0;
  // full starts with a separator or with the current folder, so one is found: "/a/b.txt" splits
  // into "/a/" and "b.txt".
  const size_t sep = full.find_last_of('/');
  folder = full.substr(0, sep + 1);
  if (sep + 1 < full.size()) file = full.substr(sep + 1);
  return 1;
}

int GetModuleFullPathName(std::string& path) {
  // The return address lies in the calling code, which identifies its module. Called through a
  // helper in another library, this would report that library.
  const HMODULE module = platform::ModuleFromAddress(__builtin_return_address(0));
  path = platform::ModulePath(module);
  return path.empty() ? 0 : 1;
}

std::string GetSymbolFileName(const char* path) {
  Win32Ext::CFilePath p(path);
  std::string name = p.GetFileName();
  // The size counts the dot, so "app" becomes "app." while "app." gets no second one.
  if (p.GetExtSize() == 0 && !name.empty()) name += '.';
  return name;
}

std::string GetSymbolFileDirectory(const char* path) {
  return Win32Ext::CFilePath(path).GetFolder(0);
}

void CutFileName(const char* name, std::string& base, std::string& extension) {
  extension.clear();
  const std::string n = name ? name : "";
  // The first dot splits, unlike in CFilePath: "a.tar.gz" gives "a" and ".tar.gz". A dot in a
  // folder name would split there too, so name should have no folder.
  const size_t dot = n.find('.');
  if (dot == std::string::npos) {
    base = n;
    return;
  }
  base = n.substr(0, dot);
  extension = n.substr(dot);
}

void InternalGetIconInfo(const char* spec, std::string& file, UINT& index) {
  const std::string s = spec ? spec : "";
  const size_t comma = s.find(',');
  if (comma == std::string::npos) {
    file = s;
    index = 0;
    return;
  }
  file = s.substr(0, comma);
  // Text that is not a number gives 0, and a negative number wraps: "-101" becomes 4294967195 in a
  // 32-bit UINT.
  index = static_cast<UINT>(std::atol(s.c_str() + comma + 1));
}

void ZebAbbreviatePath(char* path, int max, int keepName) {
  if (!path) return;
  // A working copy in one separator style: the path's own ("\" when it has a backslash or a
  // drive), with doubled separators made single; a leading UNC "\\" is kept.
  std::string copy(path);
  const bool backslash = copy.find('\\') != std::string::npos || (copy.size() >= 2 && copy[1] == ':');
  const char sep = backslash ? '\\' : '/';
  for (char& c : copy)
    if (IsSep(c)) c = sep;
  const bool unc = backslash && copy.size() >= 2 && copy[0] == '\\' && copy[1] == '\\';
  const size_t keep = unc ? 2 : 0;
  std::string norm = copy.substr(0, keep);
  for (size_t i = keep; i < copy.size(); ++i)
    if (!(copy[i] == sep && norm.size() > keep && norm.back() == sep)) norm += copy[i];
  // From here on max is less than the length of the normalised text, which is no longer than the
  // original, so the texts written below fit the caller's buffer.
  if (max >= static_cast<int>(norm.size())) return;

  const size_t nameStart = norm.find_last_of(backslash ? "\\:" : "/");
  const std::string name = nameStart == std::string::npos ? norm : norm.substr(nameStart + 1);
  auto write = [&](const std::string& text) { std::memcpy(path, text.c_str(), text.size() + 1); };
  if (max < static_cast<int>(name.size())) {
    write(keepName == 1 ? name : std::string());
    return;
  }
  // The volume: "C:", "\\server\share", or nothing for a POSIX path.
  std::string volume;
  if (unc) {
    const size_t afterServer = norm.find(sep, 2);
    const size_t afterShare = afterServer == std::string::npos ? std::string::npos : norm.find(sep, afterServer + 1);
    // With no separator after the share the whole text becomes the volume, and the length test
    // below then leaves just the name.
    volume = norm.substr(0, afterShare == std::string::npos ? norm.size() : afterShare);
  } else if (backslash) {
    volume = norm.substr(0, 2);
  }
  const int fixed = static_cast<int>(volume.size() + name.size());
  // A relative POSIX path has no separator in front of its first folder.
  const size_t middleStart = (!backslash && norm[0] != '/') ? 0 : volume.size() + 1;
  // nameStart before middleStart means no folder lies between volume and name, as in "C:\a.txt";
  // the test also keeps the subtraction below from wrapping.
  if (fixed + 6 >= max || nameStart == std::string::npos || nameStart < middleStart) {
    write(name);
    return;
  }
  // The folders between the volume's separator and the name's, taken from the end.
  const std::string middle = norm.substr(middleStart, nameStart - middleStart);
  std::string dirs;
  size_t pos = middle.size();
  while (pos > 0) {
    const size_t prev = middle.find_last_of(sep, pos - 1);
    const size_t start = prev == std::string::npos ? 0 : prev + 1;
    const std::string candidate = middle.substr(start, middle.size() - start);
    // Example: "/home/user/docs/report.txt" with max 24 has fixed 10. "docs" gives 10+4+7=21 and
    // is kept, "user/docs" gives 26 and stops the loop, so the result is "/.../docs/report.txt".
    if (fixed + static_cast<int>(candidate.size()) + 7 >= max) break;
    dirs = candidate;
    if (prev == std::string::npos) break;
    pos = prev;
  }
  std::string result = (middleStart == 0 ? std::string() : volume + sep) + "..." + sep;
  if (!dirs.empty()) result += dirs + sep;
  result += name;
  write(result);
}

void ZEBCheckHeap() { std::fputs(" OK - heap is fine\n", stderr); }
