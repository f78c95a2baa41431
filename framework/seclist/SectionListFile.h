// Section lists that know one file format: each reads itself from a file (or a resource) and
// writes itself to a file through its format's reader and writer, keeps the result as the
// list's last error and, for the text formats, the line read last, and turns both into a
// message. No read empties the list first: a read adds to the sections already present.
#pragma once

#include <string>

#include "framework/seclist/SectionList.h"
#include "platform/core/Module.h"

namespace SectionList {

class CSectionListFile : public CSectionList {
 public:
  CSectionListFile() = default;

  // 26 in this class: a subclass that knows a format reads and writes it.
  virtual tagError Read(const char* path, int readData);
  virtual tagError Write(const char* path);
  virtual tagError ReadResource(HINSTANCE module, const char* name, const char* type, int readData);
  tagError ReadResource(HINSTANCE module, UINT id, const char* type, int readData);

  // The text of the last error with the last line; 0 when there is no error.
  int GetErrorMessage(char* buffer, ULONG size);
  int GetErrorMessage(std::string& text);
  ULONG GetLastLine() const { return m_lastLine; }

 protected:
  void SetLastLine(ULONG line) { m_lastLine = line; }
  // Keeps result as the list's last error and returns it.
  tagError Keep(tagError result) { return SetLastError(result); }

 private:
  ULONG m_lastLine = 0;
};

class CIntelHexFile : public CSectionListFile {
 public:
  using CSectionListFile::Read;
  using CSectionListFile::ReadResource;
  virtual tagError Read(const char* path, int readData, tagAddMode mode);
  // 32 bytes per record, linear address records.
  tagError Write(const char* path) override;
  tagError ReadResource(HINSTANCE module, const char* name, const char* type, int readData) override;
};

class CMotorolaSreFile : public CSectionListFile {
 public:
  using CSectionListFile::ReadResource;
  tagError Read(const char* path, int readData) override;
  tagError Write(const char* path) override;
};

class CBinSecListFile : public CSectionListFile {
 public:
  using CSectionListFile::ReadResource;
  tagError Read(const char* path, int readData) override;
  tagError Write(const char* path) override;
  tagError ReadResource(HINSTANCE module, const char* name, const char* type, int readData) override;
};

class CSectionListStorage : public CSectionListFile {
 public:
  using CSectionListFile::Read;
  using CSectionListFile::Write;
  // storageName: the sub-storage of the compound file that holds the list (null: its root).
  virtual tagError Read(const char* path, const char* storageName, int readData);
  virtual tagError Write(const char* path, const char* storageName);
};

class CBinaryFile : public CSectionListFile {
 public:
  using CSectionListFile::ReadResource;
  // A raw image is not read: 9 when the file cannot be opened, else 26.
  tagError Read(const char* path, int readData) override;
  tagError Write(const char* path) override;
  // 12.
  tagError ReadResource(HINSTANCE module, const char* name, const char* type, int readData) override;
};

}  // namespace SectionList
