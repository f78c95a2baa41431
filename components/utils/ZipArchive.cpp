/*
 * Reads a ZIP directory once into a list of items and later extracts single entries by jumping
 * back to their saved positions. Open sets file_ and entries_ together after the whole directory
 * was read, so the two agree, and Close clears both. Lookups work on entries_ alone. Extract also
 * moves the shared unzip handle, so calls on one object must not overlap.
 */
#include "components/utils/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <cstdio>

#include "platform/core/Text.h"

namespace krvutils {
namespace {

constexpr size_t kBufferSize = 65535;
constexpr uLong kDirectoryAttribute = 0x10;

unzFile Zip(void* file) { return static_cast<unzFile>(file); }

}  // namespace

bool CZipArchive::Open(const std::string& path) {
  // A failed open therefore leaves the object closed, not on the previous archive.
  Close();
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return false;
  std::vector<Item> items;
  int rc = unzGoToFirstFile(zip);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    char name[4096] = {};
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    unz64_file_pos pos{};
    if (unzGetFilePos64(zip, &pos) != UNZ_OK) break;
    // The call gets one byte less than the buffer, so the zeroed last byte ends the name; a stored
    // name over 4095 bytes is cut to 4095.
    const std::string stored(name, std::min<size_t>(info.size_filename, sizeof name - 1));
    const bool folder = (info.external_fa & kDirectoryAttribute) != 0 || (!stored.empty() && stored.back() == '/');
    items.push_back(Item{stored, folder, info.uncompressed_size, static_cast<uint32_t>(info.crc),
                         pos.pos_in_zip_directory, pos.num_of_file});
    rc = unzGoToNextFile(zip);
  }
  // A break above leaves rc at UNZ_OK, so a directory read in part is refused just like a failed
  // step.
  if (rc != UNZ_END_OF_LIST_OF_FILE) {
    unzClose(zip);
    return false;
  }
  file_ = zip;
  entries_ = std::move(items);
  return true;
}

void CZipArchive::Close() {
  if (file_) unzClose(Zip(file_));
  file_ = nullptr;
  entries_.clear();
}

bool CZipArchive::Entry(int index, std::string& name, bool& folder) const {
  if (index < 0 || index >= Count()) return false;
  name = entries_[static_cast<size_t>(index)].name;
  folder = entries_[static_cast<size_t>(index)].folder;
  return true;
}

int CZipArchive::Find(const std::string& name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (platform::EqualsNoCase(entries_[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::string CZipArchive::FileNamePart(const std::string& name) {
  // A name ending in a separator gives an empty part, which Extract refuses.
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

bool CZipArchive::Extract(int index, const std::string& folder, const std::string& fileName) {
  if (!file_ || index < 0 || index >= Count()) return false;
  if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find_first_of("/\\") != std::string::npos)
    return false;
  const Item& item = entries_[static_cast<size_t>(index)];
  if (item.folder) return false;

  unz64_file_pos pos{item.directoryPos, item.fileNumber};
  if (unzGoToFilePos64(Zip(file_), &pos) != UNZ_OK || unzOpenCurrentFile(Zip(file_)) != UNZ_OK) return false;

  std::string dir = folder.empty() ? std::string(".") : folder;
  if (dir.back() != '/') dir += '/';
  const std::string target = dir + fileName;
  // Made in the destination folder, so the rename stays on one file system and replaces the target
  // in one step.
  std::string temp = dir + "." + fileName + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    unzCloseCurrentFile(Zip(file_));
    return false;
  }

  bool ok = true;
  uint64_t total = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    const int n = unzReadCurrentFile(Zip(file_), buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // Never write more than the entry says it holds.
    if (total > item.size) {
      ok = false;
      break;
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
    // write may take fewer bytes than asked, so the rest is offered again until all n are out.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buffer.data() + done, static_cast<size_t>(n - done));
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // The library checks the CRC only when the whole entry was read; a short entry is caught here.
  if (unzCloseCurrentFile(Zip(file_)) != UNZ_OK) ok = false;
  // An empty entry passes when its stored size and CRC are 0: the first read ends the loop and crc
  // keeps its start value 0.
  if (total != item.size || static_cast<uint32_t>(crc) != item.crc) ok = false;
  // An extracted file is writable whatever the archive said.
  if (ok && fchmod(fd, 0644) != 0) ok = false;
  // Closing can report a late write error, so it must succeed before the rename.
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace krvutils
