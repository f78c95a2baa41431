// A unique temporary file, created atomically in the temporary-files folder ($TMPDIR, else /tmp).
#pragma once

#include <string>

#include "platform/core/Types.h"

namespace Win32Ext {

// The temporary-files folder with a final "/": $TMPDIR when it names a folder, else "/tmp/".
std::string GetTempFolder();

// Creates a new, empty file "<folder><prefix><unique part>.tmp" with mode 0600 and returns its
// path; empty on failure (the last error says why). With unique 0 the unique part is chosen
// (mkstemp); otherwise it is unique as 4 hexadecimal digits and creation fails when that file
// exists. The file is created exclusively in both cases, so nobody can slip in a file or a link.
// Separators in the prefix become "_" so that the name stays in the folder.
std::string CreateTempFile(const std::string& folder, const char* prefix, unsigned unique);

class CTempFileName {
 public:
  CTempFileName() = default;

  const char* GetPath() const { return m_name.c_str(); }
  operator const char*() const { return m_name.c_str(); }
  void SetPath(const char* path) { m_name = path ? path : ""; }
  void Clear() { m_name.clear(); }
  int IsValid() const { return m_name.empty() ? 0 : 1; }

  // Creates the file in the temporary-files folder (see CreateTempFile); 1 on success.
  int Create(const char* prefix, unsigned unique);
  // 1 for an empty name; else whether the file could be deleted. The name stays.
  int Delete();

 private:
  std::string m_name;
};

}  // namespace Win32Ext
