// Address-ranged program data: sections and section lists.
//
// A section list holds ordered, non-overlapping address ranges (sections), each with an optional
// byte buffer, a selection flag and a user value. The file readers build section lists; the flash
// server and the utility objects walk them. Addresses and sizes are unsigned 32-bit; a section
// covers start .. start + size - 1 inclusive, and no range may pass 0xFFFFFFFF.
#pragma once

#include <list>
#include <string>

#include "platform/core/Types.h"

namespace SectionList {

// Result codes of every section-list operation; texts come from GetErrorMessage.
enum tagError : int32_t {
  ERR_NONE = 0,
  ERR_OUT_OF_MEMORY = 1,
  ERR_INVALID_SECTION_SIZE = 2,
  ERR_ADDRESS_NOT_IN_SECTION = 3,
  ERR_OFFSET_NOT_IN_SECTION = 4,
  ERR_SECTION_HAS_NO_DATA = 5,
  ERR_SECTION_OVERLAP = 6,
  ERR_INVALID_STREAM_SIGNATURE = 7,
  ERR_TOO_MANY_SECTIONS = 8,
  ERR_FILE_NOT_FOUND = 9,
  ERR_CREATE_FILE_FAILED = 10,
  ERR_INVALID_STREAM = 11,
  ERR_READ_STREAM = 12,
  ERR_WRITE_STREAM = 13,
  ERR_INVALID_DATA_IN_STREAM = 14,
  ERR_INVALID_RECORD = 15,
  ERR_INVALID_CHECKSUM = 16,
  ERR_NO_END_RECORD = 17,
  ERR_UNKNOWN_RECORD_TYPE = 18,
  ERR_INVALID_BUFFER_SIZE = 19,
  ERR_COMMENT_LINE = 20,
  ERR_START_ADDRESS_FOUND = 21,
  ERR_RESOURCE_NOT_FOUND = 22,
  ERR_INVALID_FILE_STRUCTURE = 23,
  ERR_INVALID_FILE_TYPE = 24,
  ERR_UNKNOWN_FILE_TYPE = 25,
  ERR_NOT_IMPLEMENTED = 26,
};

// How AddSection treats a new range next to or over existing sections.
//   0: adjacent ranges stay separate, overlaps are refused (6)
//   1: adjacent ranges join, overlaps are refused (6); any value other than 0 and 2 acts as 1
//   2: adjacent ranges join, overlapping ranges merge into one section (new bytes win)
enum tagAddMode : int32_t {
  ADD_SEPARATE = 0,
  ADD_JOIN = 1,
  ADD_MERGE = 2,
};

// The value of section bytes that no data has reached: the erased-flash value.
inline constexpr BYTE kEmptyByte = 0xFF;
// The start address of a list that has none.
inline constexpr ULONG kNoStartAddr = 0xFFFFFFFFu;

// Writes the text of code (with line in place of "%d") into buffer. Returns 1, or 0 for code 0,
// an unknown code, or a buffer of fewer than text length + 1 characters.
int GetErrorMessage(char* buffer, ULONG size, tagError code, ULONG line);
// The same into a string (of up to 64 characters).
int GetErrorMessage(std::string& text, tagError code, ULONG line);

class CSectionList;

class CSection {
 public:
  CSection() = default;
  CSection(const CSection& other);
  CSection& operator=(const CSection& other);
  virtual ~CSection();

  ULONG GetStartAddr() const { return m_start; }
  ULONG GetEndAddr() const { return m_start + m_size - 1; }
  ULONG GetSize() const { return m_size; }
  BOOL HasData() const { return m_data != nullptr; }
  BOOL IsSelected() const { return m_selected; }
  ULONG GetAddData() const { return m_addData; }
  BOOL IsAddrInSection(ULONG address) const;
  BOOL IsOffsetInSection(ULONG offset) const { return offset < m_size; }
  // -1 when address lies before the section, 1 after it, 0 inside.
  int CompareAddr(ULONG address) const;

  void SetSelection(BOOL selected) { m_selected = selected ? TRUE : FALSE; }
  void InvertSelection() { m_selected = m_selected ? FALSE : TRUE; }
  void SetAddData(ULONG value) { m_addData = value; }

  // The buffer at offset; with allocate, a missing buffer is made first (filled with 0xFF).
  BYTE* GetBuffer(ULONG offset, BOOL allocate);
  BYTE* GetBufferByAddr(ULONG address, BOOL allocate);

  tagError InsertDataByOffset(ULONG offset, ULONG count, const BYTE* source, ULONG* copied);
  tagError InsertDataByAddr(ULONG address, ULONG count, const BYTE* source, ULONG* copied);
  tagError GetDataByOffset(ULONG offset, ULONG count, BYTE* target, ULONG* copied) const;
  tagError GetDataByAddr(ULONG address, ULONG count, BYTE* target, ULONG* copied) const;

  // The sum of all data bytes modulo 2^32; 0 without data.
  ULONG CalcCheckSum() const;
  // The sum of the data bytes from address on, count bytes (all inside the section).
  ULONG CalcCheckSum(ULONG address, ULONG count) const;

 protected:
  friend class CSectionList;

  tagError Init(ULONG start, ULONG size, BOOL allocate);
  tagError Init(ULONG start, ULONG size, const BYTE* data);
  // Moves and resizes the section; bytes of the old range inside the new one keep their
  // addresses, new bytes are 0xFF. A section whose old and new ranges do not meet loses its data.
  tagError Redim(ULONG newStart, ULONG newSize);
  tagError Resize(ULONG newSize) { return Redim(m_start, newSize); }
  BOOL AddAddressOffset(LONG offset);
  BOOL AddAddressOffset(ULONG offset, BOOL subtract);

 private:
  // Gives the section the buffer and range (takes ownership of buffer; null for no data).
  void Adopt(ULONG start, ULONG size, BYTE* buffer);
  static BYTE* AllocBuffer(ULONG size);

  ULONG m_start = 0;
  ULONG m_size = 0;
  BOOL m_selected = FALSE;
  BYTE* m_data = nullptr;
  ULONG m_addData = 0;
};

class CSectionList {
 public:
  CSectionList();
  CSectionList(const CSectionList&) = delete;
  CSectionList& operator=(const CSectionList&) = delete;
  virtual ~CSectionList();

  // Adds the range start .. start + size - 1 (with size bytes of data when data is not null).
  tagError AddSection(ULONG start, ULONG size, const BYTE* data, tagAddMode mode);
  // Copies data into the sections that cover the range from address on, up to the first gap.
  tagError InsertData(ULONG address, ULONG count, const BYTE* data, ULONG* copied);

  ULONG GetSectionCount() const { return static_cast<ULONG>(m_sections.size()); }
  // With unselectedOnly, only the sections whose selection flag is clear.
  ULONG GetSectionCount(BOOL unselectedOnly) const;
  ULONG GetSelection() const;
  void SetSelection(BOOL selected);
  void InvertSelection();

  CSection* GetFirstSection(BOOL selectedOnly);
  CSection* GetLastSection(BOOL selectedOnly);
  CSection* GetNextSection(BOOL selectedOnly);
  CSection* GetPrevSection(BOOL selectedOnly);
  CSection* GetSectionByIndex(ULONG index);
  CSection* GetCurrentSection() const;
  CSection* GetSectionByAddr(ULONG address) const;

  void RemoveSections(BOOL selectedOnly);
  void RemoveCurrentSection();
  void RemoveSectionByIndex(ULONG index);

  BOOL AddAddressOffset(LONG offset);
  BOOL AddAddressOffset(ULONG offset, BOOL subtract);

  void SetStartAddr(ULONG address) { m_startAddr = address; }
  void ClrStartAddr() { m_startAddr = kNoStartAddr; }
  ULONG GetStartAddr();

  tagError GetLastError() const { return m_lastError; }
  ULONG GetMaxSectionSize() const { return m_maxSectionSize; }
  void SetMaxSectionSize(ULONG size) { m_maxSectionSize = size; }

 protected:
  tagError SetLastError(tagError error) { return m_lastError = error; }
  virtual CSection* NewSection(ULONG start, ULONG size, const BYTE* data);
  virtual void DeleteSection(CSection* section);
  void CleanupSectionList();

 private:
  using Iter = std::list<CSection*>::iterator;

  tagError AddRange(ULONG start, ULONG size, const BYTE* data, tagAddMode mode);
  tagError AddEmptyRange(ULONG start, tagAddMode mode);
  // Makes *target cover first .. last with the bytes of every section in [from, to) and then
  // data at dataAddr; builds the new buffer before changing anything.
  tagError Combine(CSection* target, ULONG first, ULONG last, Iter from, Iter to,
                   ULONG dataAddr, ULONG dataSize, const BYTE* data);
  template <class Pred>
  void RemoveIf(Pred pred);

  std::list<CSection*> m_sections;
  Iter m_pos;
  tagError m_lastError = ERR_NONE;
  ULONG m_startAddr = kNoStartAddr;
  ULONG m_maxSectionSize = 0x80000000u;
};

}  // namespace SectionList
