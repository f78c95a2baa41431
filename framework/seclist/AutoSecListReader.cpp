/*
 * Chooses the reader or writer that fits a program file. Reading first compares the file's opening
 * bytes with two binary signatures, then tries the text formats in a fixed order, and
 * ERR_INVALID_FILE_TYPE is the one result that passes the file on to the next reader. Writing has
 * nothing to detect and simply dispatches on the type given by the caller.
 */
#include "framework/seclist/AutoSecListReader.h"

#include <cstring>
#include <fstream>

#include "framework/seclist/BinSecListReader.h"
#include "framework/seclist/IntelHexReader.h"
#include "framework/seclist/MotorolaSreReader.h"
#include "framework/seclist/SectionListStgReader.h"

namespace SectionList {

namespace {

constexpr BYTE kCompoundFileMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The binary format whose signature begins the file; unknown when none does or the file
// cannot be read.
tagFileType BinarySignature(const char* path) {
  std::ifstream file(path, std::ios::in | std::ios::binary);
  BYTE head[sizeof kBinSecListSignature] = {};
  // A file of 8 to 15 bytes fails the 16-byte read but still holds enough for the shorter
  // compound-file signature, so only fewer than 8 bytes end the check here.
  if (!file.read(reinterpret_cast<char*>(head), sizeof head) && file.gcount() < 8)
    return FILE_TYPE_UNKNOWN;
  // All 16 bytes must have been read, since the signature includes its terminating zero.
  if (file.gcount() == sizeof head &&
      std::memcmp(head, kBinSecListSignature, sizeof kBinSecListSignature) == 0)
    return FILE_TYPE_BIN_SECLIST;
  if (std::memcmp(head, kCompoundFileMagic, sizeof kCompoundFileMagic) == 0)
    return FILE_TYPE_SECLIST_STG;
  return FILE_TYPE_UNKNOWN;
}

}  // namespace

tagError CAutoSecListReader::ReadFile(tagFileType& type, CSectionList& list, const char* path,
                                      const char* storageName, int readData, tagAddMode) {
  list.RemoveSections(FALSE);
  SetLastLine(0);
  // Binary signatures first: a binary file is never taken for damaged text. A reader that
  // finds no section list of its kind (24) leaves the file to the others, as every format does.
  type = path ? BinarySignature(path) : FILE_TYPE_UNKNOWN;
  // This starting value sends a file without a binary signature straight on to the text readers.
  tagError error = ERR_INVALID_FILE_TYPE;
  if (type == FILE_TYPE_BIN_SECLIST)
    error = CBinSecListReader().ReadFileExt(list, path, readData, ADD_JOIN, 0);
  else if (type == FILE_TYPE_SECLIST_STG)
    error = CSectionListStgReader().ReadFile(list, path, storageName, readData, ADD_JOIN);
  if (error != ERR_INVALID_FILE_TYPE) return error;

  CIntelHexReader hex;
  error = hex.ReadFileExt(list, path, readData, ADD_JOIN, 0);
  SetLastLine(hex.GetLastLine());
  if (error != ERR_INVALID_FILE_TYPE) {
    type = FILE_TYPE_INTEL_HEX;
    return error;
  }
  CMotorolaSreReader sre;
  // The Intel hex reader gives up with this result only before its first record, so it has added
  // no section that could mix with the S-records.
  error = sre.ReadFileExt(list, path, readData, ADD_JOIN, 0);
  SetLastLine(sre.GetLastLine());
  if (error != ERR_INVALID_FILE_TYPE) {
    type = FILE_TYPE_MOTOROLA_SRE;
    return error;
  }
  type = FILE_TYPE_UNKNOWN;
  return ERR_UNKNOWN_FILE_TYPE;
}

tagError CAutoSecListWriter::WriteFile(tagFileType type, CSectionList& list, ULONG bytesPerRecord,
                                       const char* path, const char* storageName) {
  switch (type) {
    case FILE_TYPE_INTEL_HEX:
      return CIntelHexWriter().WriteFile(list, bytesPerRecord, path);
    case FILE_TYPE_MOTOROLA_SRE:
      return CMotorolaSreWriter().WriteFile(list, bytesPerRecord, path);
    case FILE_TYPE_BIN_SECLIST:
      return CBinSecListWriter().WriteFile(list, path);
    case FILE_TYPE_SECLIST_STG:
      return CSectionListStgWriter().WriteFile(list, path, storageName);
    default:
      return ERR_UNKNOWN_FILE_TYPE;
  }
}

}  // namespace SectionList
