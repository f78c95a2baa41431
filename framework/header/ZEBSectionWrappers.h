// Plain wrappers of a section and a section list object ("ZEB.SectionList"): each holds the
// object's dispatch interface and, from its first use, its direct interface. They never raise:
// a member called without an object, or one whose call fails, answers the neutral value its
// comment gives.
//
//   CZEBSectionListWrapper list;
//   if (list.Create() && list.ReadFile("image.hex")) {
//     CZEBSectionWrapper section;
//     for (BOOL more = list.GetFirstSection(section, FALSE); more; more = list.GetNextSection(section, FALSE))
//       total += section.GetSize();
//   }
#pragma once

#include <string>

#include "interfaces/ZEBSectionList.h"

class CZEBSectionWrapper {
 public:
  CZEBSectionWrapper() = default;
  CZEBSectionWrapper(const CZEBSectionWrapper& other);
  CZEBSectionWrapper& operator=(const CZEBSectionWrapper& other);
  virtual ~CZEBSectionWrapper() { Destroy(); }

  // Releases what was held, then asks object for DIZEBSection; FALSE for a null object.
  BOOL Attach(IUnknown* object);
  // Releases both interfaces.
  void Destroy();
  BOOL IsValid() const { return m_pSection != nullptr; }
  DIZEBSection* GetInterface() const { return m_pSection; }
  // Empties the wrapper and gives its slot, for the section getters of the section list.
  operator DIZEBSection**();

  DWORD GetStartAddr();  // 0xFFFFFFFF
  DWORD GetEndAddr();    // 0xFFFFFFFF
  LONG GetSize();        // 0
  LONG IsSelected();     // 0
  LONG HasData();        // 0
  LONG GetAddData();     // 0
  LONG IsAddrInSection(DWORD address);  // 0
  LONG IsOffsetInSection(DWORD offset);  // 0
  void SetSelection(LONG selected);
  void SetAddData(LONG value);
  LONG CalcCRC(LONG start);  // 0
  BOOL GetDataArray(IZEBArray** array);
  // The section's bytes from an offset or an address; null (also without the direct interface).
  BYTE* GetBuffer(DWORD offset, LONG allocate);
  BYTE* GetBufferByAddr(DWORD address, LONG allocate);
  BOOL InsertDataByAddr(DWORD address, DWORD size, const BYTE* data, DWORD* done);
  BOOL InsertDataByOffset(DWORD offset, DWORD size, const BYTE* data, DWORD* done);
  BOOL GetDataByAddr(DWORD address, DWORD size, BYTE* data, DWORD* done);
  BOOL GetDataByOffset(DWORD offset, DWORD size, BYTE* data, DWORD* done);

 private:
  IZEBSection* Direct();

  DIZEBSection* m_pSection = nullptr;
  IZEBSection* m_pSectionExt = nullptr;  // null until first needed
};

class CZEBSectionListWrapper {
 public:
  CZEBSectionListWrapper() = default;
  CZEBSectionListWrapper(const CZEBSectionListWrapper& other);
  CZEBSectionListWrapper& operator=(const CZEBSectionListWrapper& other);
  virtual ~CZEBSectionListWrapper() { Destroy(); }

  // Releases what was held, then asks object for DIZEBSectionList; FALSE for a null object.
  BOOL Attach(IUnknown* object);
  // A new "ZEB.SectionList" from the utilities object; TRUE when made and attached.
  BOOL Create();
  void Destroy();
  BOOL IsValid() const { return m_pList != nullptr; }
  DIZEBSectionList* GetInterface() const { return m_pList; }
  operator DIZEBSectionList**();

  LONG GetSectionCount();  // 0
  BOOL GetSectionByIndex(LONG index, DIZEBSection** section);
  BOOL GetSectionByAddr(DWORD address, DIZEBSection** section);
  BOOL GetFirstSection(DIZEBSection** section, LONG selectedOnly);
  BOOL GetLastSection(DIZEBSection** section, LONG selectedOnly);
  BOOL GetNextSection(DIZEBSection** section, LONG selectedOnly);
  BOOL GetPrevSection(DIZEBSection** section, LONG selectedOnly);
  BOOL AddSection(DWORD start, DWORD size, LONG addMode, DIZEBSection** section);
  void RemoveSectionByIndex(LONG index);
  void RemoveSections(LONG selectedOnly);
  BOOL ReadFile(const char* path);
  // format: 1 Intel hex, 2 S-records.
  BOOL WriteFile(const char* path, LONG format);
  // The list's error text when the call succeeds; text is left as it was otherwise.
  void GetErrorText(std::string& text);
  // 0xFFFFFFFF when no start address is set.
  DWORD GetStartAddr();
  void SetStartAddr(DWORD address);
  LONG GetMaxSectionSize();  // 0
  void SetMaxSectionSize(LONG size);
  LONG CalcCRC(LONG start);  // 0
  BOOL ReadBinaryFile(const char* path, DWORD start);
  BOOL InsertData(DWORD address, DWORD size, const BYTE* data, DWORD* done);
  BOOL ReadStg(IStorage* storage);

  static constexpr const char* kClassName = "ZEB.SectionList";

 private:
  IZEBSectionList* Direct();

  DIZEBSectionList* m_pList = nullptr;
  IZEBSectionList* m_pListExt = nullptr;  // null until first needed
};
