/*
 * Stores a section list in a compound file and reads it back. The chosen storage holds a Signature
 * and a Count stream plus one sub-storage per section, with Start, Size and, for sections with
 * data, Data and Checksum. Reading checks the signature and count before it touches the list, then
 * adds the sections one by one, so an error in a later section leaves the earlier ones in the
 * list. Writer and reader share the stream names, SectionName and the section limit, which must
 * change together.
 */
#include "framework/seclist/SectionListStgReader.h"

#include <cstring>
#include <string>

#include "framework/seclist/BinSecListReader.h"

namespace SectionList {

namespace {

// Numbering starts at 0, so a count of 2 means Section0 and Section1.
std::string SectionName(ULONG index) { return "Section" + std::to_string(index); }

// A number stream: 23 when it is missing, 12 when it is shorter than 4 bytes.
tagError ReadNumber(Win32Ext::CStorage& storage, const char* name, ULONG& value) {
  DWORD v = 0;
  if (storage.ReadDword(name, v)) {
    value = v;
    return ERR_NONE;
  }
  return storage.ExistStream(name) ? ERR_READ_STREAM : ERR_INVALID_FILE_STRUCTURE;
}

}  // namespace

tagError CSectionListStgReader::ReadFile(CSectionList& list, const char* path,
                                         const char* storageName, int readData, tagAddMode mode) {
  if (!path) return ERR_FILE_NOT_FOUND;
  Win32Ext::CStorage root;
  if (!root.OpenExisting(path, nullptr, TRUE)) {
    // Only a bad header or a corrupt compound file counts as a wrong file type; other open
    // failures, such as a missing file, give 9.
    const HRESULT hr = root.GetLastError();
    return hr == STG_E_INVALIDHEADER || hr == STG_E_DOCFILECORRUPT ? ERR_INVALID_FILE_TYPE
                                                                   : ERR_FILE_NOT_FOUND;
  }
  if (!storageName) return ReadStg(list, root, readData, mode);
  Win32Ext::CStorage sub;
  if (!sub.OpenExisting(storageName, root, TRUE)) return ERR_INVALID_FILE_STRUCTURE;
  return ReadStg(list, sub, readData, mode);
}

tagError CSectionListStgReader::ReadStg(CSectionList& list, Win32Ext::CStorage& storage,
                                        int readData, tagAddMode mode) {
  BYTE signature[sizeof kBinSecListSignature];
  ULONG got = 0;
  if (!storage.ReadBinary("Signature", sizeof signature, signature, got))
    return storage.ExistStream("Signature") ? ERR_READ_STREAM : ERR_INVALID_FILE_STRUCTURE;
  if (std::memcmp(signature, kBinSecListSignature, sizeof signature) != 0)
    return ERR_INVALID_FILE_TYPE;
  ULONG count = 0;
  tagError error = ReadNumber(storage, "Count", count);
  if (error != ERR_NONE) return error;
  // The stored count is limited before it drives the loop; the writer refuses the same counts, so
  // it does not produce a list that fails here.
  if (count > kMaxStoredSections) return ERR_TOO_MANY_SECTIONS;

  for (ULONG i = 0; i < count; ++i) {
    Win32Ext::CStorage section;
    if (!section.OpenExisting(SectionName(i).c_str(), storage, TRUE))
      return ERR_INVALID_FILE_STRUCTURE;
    ULONG start = 0, size = 0;
    if ((error = ReadNumber(section, "Start", start)) != ERR_NONE) return error;
    if ((error = ReadNumber(section, "Size", size)) != ERR_NONE) return error;
    if (!readData) {
      if ((error = AddSection(list, start, size, mode)) != ERR_NONE) return error;
      continue;
    }
    // The data is found before the range is added: a section without data cannot be read with
    // data, and a range joined to a section with data would allocate its full size for bytes
    // the storage does not hold.
    Win32Ext::CStream data;
    if (!data.OpenExisting("Data", section, TRUE)) return ERR_INVALID_FILE_STRUCTURE;
    ULONG available = 0;
    if (!data.GetSize(available) || available < size) return ERR_READ_STREAM;
    if ((error = AddSection(list, start, size, mode)) != ERR_NONE) return error;
    // The section is looked up again because AddSection may have joined the range to a neighbour.
    // With 0x1000..0x10FF present, adding 0x100 bytes at 0x1100 in mode 1 gives one section
    // 0x1000..0x11FF, and the data belongs at offset 0x100 of it.
    CSection* target = list.GetSectionByAddr(start);
    if (!target) return ERR_ADDRESS_NOT_IN_SECTION;
    // Read writes straight into the section's buffer, so the range must end inside it. The sum is
    // 64-bit because start 0xFFFFFF00 with size 0x200 would wrap to the end 0xFF in 32 bits and
    // pass; here it is 0x1000000FF.
    if (uint64_t(start) + size - 1 > target->GetEndAddr()) return ERR_INVALID_DATA_IN_STREAM;
    BYTE* buffer = target->GetBufferByAddr(start, TRUE);
    if (!buffer) return ERR_OUT_OF_MEMORY;
    ULONG read = 0;
    if (!data.Read(buffer, size, &read)) return ERR_READ_STREAM;
    ULONG checksum = 0;
    if ((error = ReadNumber(section, "Checksum", checksum)) != ERR_NONE) return error;
    // Only this range is summed, since a joined section also holds bytes that the stored checksum
    // does not cover. On a mismatch the bytes just read stay in the list.
    if (target->CalcCheckSum(start, size) != checksum) return ERR_INVALID_DATA_IN_STREAM;
  }
  return ERR_NONE;
}

tagError CSectionListStgWriter::WriteFile(CSectionList& list, const char* path,
                                          const char* storageName) {
  if (!path) return ERR_FILE_NOT_FOUND;
  Win32Ext::CStorage root;
  // Opening comes first so that an existing compound file is extended; a new one is created only
  // when that fails.
  if (!root.OpenExisting(path, nullptr, FALSE) && !root.CreateNew(path, nullptr, FALSE))
    return ERR_FILE_NOT_FOUND;
  tagError error;
  if (!storageName) {
    error = WriteStg(list, root);
  } else {
    Win32Ext::CStorage sub;
    if (!sub.OpenExisting(storageName, root, FALSE) && !sub.CreateNew(storageName, root, FALSE))
      return ERR_WRITE_STREAM;
    error = WriteStg(list, sub);
  }
  // The commit runs only after the whole list was written; otherwise the first error is returned.
  if (error == ERR_NONE && !root.Commit()) error = ERR_WRITE_STREAM;
  return error;
}

tagError CSectionListStgWriter::WriteStg(CSectionList& list, Win32Ext::CStorage& storage) {
  const ULONG count = list.GetSectionCount();
  if (count > kMaxStoredSections) return ERR_TOO_MANY_SECTIONS;
  if (!storage.WriteBinary("Signature", sizeof kBinSecListSignature,
                           reinterpret_cast<const BYTE*>(kBinSecListSignature)) ||
      !storage.WriteDword("Count", count))
    return ERR_WRITE_STREAM;
  ULONG index = 0;
  // Sections without data are numbered too, so the names run without gaps up to Count - 1, as the
  // reader expects.
  for (CSection* s = list.GetFirstSection(FALSE); s; s = list.GetNextSection(FALSE), ++index) {
    Win32Ext::CStorage section;
    if (!section.CreateNew(SectionName(index).c_str(), storage, FALSE) ||
        !section.WriteDword("Start", s->GetStartAddr()) || !section.WriteDword("Size", s->GetSize()))
      return ERR_WRITE_STREAM;
    // A section without data gets neither stream, so it can be read back only with readData 0;
    // otherwise the reader returns 23.
    if (s->HasData() && (!section.WriteBinary("Data", s->GetSize(), s->GetBuffer(0, FALSE)) ||
                         !section.WriteDword("Checksum", s->CalcCheckSum())))
      return ERR_WRITE_STREAM;
  }
  return ERR_NONE;
}

}  // namespace SectionList
