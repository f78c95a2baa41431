// The section list object ("ZEB.SectionList") and its sections: COM faces of the framework's
// SectionList::CSectionList and CSection, so that components and scripts hold and pass program
// data by interface. Every section of the list is a CoSection object on which the list holds one
// reference; a client that keeps a section after the list dropped it keeps a detached section.
//
// A failed AddSection, ReadFile, ReadStg or ReadBinaryFile leaves the list as it was.
#pragma once

#include <string>

#include "components/utils/Array.h"
#include "framework/seclist/SectionList.h"
#include "interfaces/ZEBSectionList.h"

namespace krvutils {

class CoSection : public platform::ObjectRoot,
                  public platform::DispatchImpl<DIZEBSection>,
                  public IZEBSection,
                  public CArrayBufferLock,
                  public SectionList::CSection {
 public:
  BEGIN_COM_MAP(CoSection)
    COM_INTERFACE_ENTRY(DIZEBSection)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBSection)
  END_COM_MAP()

  SectionList::tagError InitSection(ULONG start, ULONG size, const BYTE* data) { return Init(start, size, data); }
  // The list dropped the section: its data array no longer shows the section's buffer.
  void Dropped();

  // DIZEBSection
  HRESULT GetStartAddr(LONG* address) override;
  HRESULT GetEndAddr(LONG* address) override;
  HRESULT GetSize(LONG* size) override;
  HRESULT IsAddrInSection(LONG address, LONG* inside) override;
  HRESULT IsOffsetInSection(LONG offset, LONG* inside) override;
  HRESULT IsSelected(LONG* selected) override;
  HRESULT SetSelection(LONG selected) override;
  HRESULT HasData(LONG* hasData) override;
  HRESULT GetAddData(LONG* value) override;
  HRESULT SetAddData(LONG value) override;
  HRESULT CalcCRC(LONG start, LONG* crc) override;
  HRESULT GetDataArray(IZEBArray** array) override;
  // IZEBSection
  HRESULT GetBuffer(DWORD offset, LONG allocate, BYTE** buffer) override;
  HRESULT GetBufferByAddr(DWORD address, LONG allocate, BYTE** buffer) override;
  HRESULT InsertDataByAddr(DWORD address, DWORD size, const BYTE* data, DWORD* done) override;
  HRESULT InsertDataByOffset(DWORD offset, DWORD size, const BYTE* data, DWORD* done) override;
  HRESULT GetDataByAddr(DWORD address, DWORD size, BYTE* data, DWORD* done) override;
  HRESULT GetDataByOffset(DWORD offset, DWORD size, BYTE* data, DWORD* done) override;
  // CArrayBufferLock
  void Lock() override { ObjectMutex().lock(); }
  void Unlock() override { ObjectMutex().unlock(); }
  BYTE* LentBuffer(ULONG* size) override;

 private:
  platform::ComPtr<CoArray> array_;
  bool dropped_ = false;
};

class CoSectionList : public platform::ObjectRoot,
                      public platform::DispatchImpl<DIZEBSectionList>,
                      public IZEBSectionList,
                      public SectionList::CSectionList {
 public:
  BEGIN_COM_MAP(CoSectionList)
    COM_INTERFACE_ENTRY(DIZEBSectionList)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBSectionList)
  END_COM_MAP()

  // The sections are COM objects: they go through DeleteSection before the list's own
  // destructor runs.
  void FinalRelease() { CleanupSectionList(); }

  // DIZEBSectionList
  HRESULT GetSectionCount(LONG* count) override;
  HRESULT GetSectionByIndex(LONG index, DIZEBSection** section) override;
  HRESULT GetSectionByAddr(VARIANT address, DIZEBSection** section) override;
  HRESULT GetFirstSection(LONG selectedOnly, DIZEBSection** section) override;
  HRESULT GetLastSection(LONG selectedOnly, DIZEBSection** section) override;
  HRESULT GetNextSection(LONG selectedOnly, DIZEBSection** section) override;
  HRESULT GetPrevSection(LONG selectedOnly, DIZEBSection** section) override;
  HRESULT AddSection(VARIANT start, VARIANT size, LONG addMode, DIZEBSection** section) override;
  HRESULT RemoveSectionByIndex(VARIANT index) override;
  HRESULT RemoveSections(LONG selectedOnly) override;
  HRESULT ReadFile(BSTR path) override;
  HRESULT WriteFile(BSTR path, VARIANT format) override;
  HRESULT GetErrorText(BSTR* text) override;
  HRESULT GetStartAddr(VARIANT* address) override;
  HRESULT SetStartAddr(VARIANT address) override;
  HRESULT GetMaxSectionSize(LONG* size) override;
  HRESULT SetMaxSectionSize(LONG size) override;
  HRESULT CalcCRC(LONG start, LONG* crc) override;
  HRESULT ReadBinaryFile(BSTR path, VARIANT start, VARIANT_BOOL* done) override;
  // IZEBSectionList
  HRESULT InsertData(DWORD address, DWORD size, const BYTE* data, DWORD* done) override;
  HRESULT ReadStg(IStorage* storage) override;

 protected:
  SectionList::CSection* NewSection(ULONG start, ULONG size, const BYTE* data) override;
  void DeleteSection(SectionList::CSection* section) override;

 private:
  HRESULT HandOut(SectionList::CSection* section, DIZEBSection** out);
  HRESULT Failed(SectionList::tagError error, ULONG line);
  // Replaces the sections by copies of those of source (and takes its start address).
  SectionList::tagError TakeSections(SectionList::CSectionList& source);

  std::string errorText_;
};

// A new, empty section list object.
HRESULT CreateSectionList(CoSectionList** list);

}  // namespace krvutils
