// The archive kit under "ZEB.ZipFile": reading ZIP archives through Debian's minizip (its unzip
// API over zlib). An entry is extracted into a folder under one file name only, never under its
// stored folders, so no entry can write outside the folder it is extracted into. The output is
// written beside the destination and renamed over it when the entry's size and CRC check out;
// a failed extraction leaves no file behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krvutils {

class CZipArchive {
 public:
  CZipArchive() = default;
  CZipArchive(const CZipArchive&) = delete;
  CZipArchive& operator=(const CZipArchive&) = delete;
  ~CZipArchive() { Close(); }

  // Reads the archive's directory; false when the file is no readable archive.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  int Count() const { return static_cast<int>(entries_.size()); }
  // The stored name and whether the entry is a folder (the directory attribute 0x10).
  bool Entry(int index, std::string& name, bool& folder) const;
  // The first entry of that name, letter case not significant; -1 when there is none.
  int Find(const std::string& name) const;
  // Extracts the entry into folder as fileName. False for a bad index or name (empty, ".",
  // ".." or holding a separator), an unreadable or corrupt entry, or a failed write.
  bool Extract(int index, const std::string& folder, const std::string& fileName);

  // The last part of a stored name ("a/b/c.txt" gives "c.txt"; both separators count).
  static std::string FileNamePart(const std::string& name);

 private:
  struct Item {
    std::string name;
    bool folder;
    uint64_t size;
    uint32_t crc;
    uint64_t directoryPos;  // the entry's place in the archive's directory
    uint64_t fileNumber;
  };

  void* file_ = nullptr;  // unzFile
  std::vector<Item> entries_;
};

}  // namespace krvutils
