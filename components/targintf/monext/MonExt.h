// Program images of monitor extensions and target monitors, kept as section lists.
//
// CZEBMonExt is the extension the target interface loaded last (LoadMonExt); CZEBTargMon is a
// target monitor's image with a second list for the family's own use.
#pragma once

#include "framework/seclist/SectionList.h"

class CZEBMonExt : public SectionList::CSectionList {
 public:
  CZEBMonExt() = default;
  ~CZEBMonExt() override = default;

  // Reads an Intel hex file into the emptied list, merging adjacent sections. TRUE when it was
  // read and the list has a first section, whose start address is then remembered; otherwise the
  // image is not loaded (a file without data records, too).
  BOOL Load(const char* path);
  // Forgets the image: no sections, not loaded, no start address.
  void Clear() {
    RemoveSections(FALSE);
    m_bLoaded = FALSE;
    m_dwStart = 0xFFFFFFFF;
  }

  BOOL IsLoaded() const { return m_bLoaded; }
  // The first section's start of the last loaded file (all ones before any).
  ULONG GetMonExtStart() const { return m_dwStart; }
  // After a read into the list by another reader.
  void SetLoaded(ULONG start) {
    m_bLoaded = TRUE;
    m_dwStart = start;
  }

 private:
  BOOL m_bLoaded = FALSE;
  ULONG m_dwStart = 0xFFFFFFFF;
};

class CZEBTargMon {
 public:
  CZEBTargMon() = default;
  CZEBTargMon(const CZEBTargMon&) = delete;
  CZEBTargMon& operator=(const CZEBTargMon&) = delete;
  virtual ~CZEBTargMon() = default;

  // Empties both lists.
  virtual void Clear();

  ULONG GetSectionCount() const { return m_image.GetSectionCount(); }
  SectionList::CSection* GetSectionByIndex(ULONG index) { return m_image.GetSectionByIndex(index); }
  SectionList::CSection* GetFirstSection() { return m_image.GetFirstSection(FALSE); }
  void RemoveSections() { m_image.RemoveSections(FALSE); }
  // An empty section; TRUE when the list took it.
  BOOL AddSection(ULONG start, ULONG size);
  // TRUE only when all size bytes went into the image.
  BOOL InsertData(ULONG address, ULONG size, const BYTE* data);
  // The image's bytes at address (the buffer made when needed); null when no section holds it.
  BYTE* GetBufferByAddr(ULONG address);

  SectionList::CSectionList& Image() { return m_image; }
  SectionList::CSectionList& FamilyList() { return m_family; }

 private:
  SectionList::CSectionList m_image;
  SectionList::CSectionList m_family;
};
