// The section object the server hands out for one section of its program file list or of a
// flash range's loaded data (DIZEBKorvanSection, IZEBKorvanSection). It is never registered.
//
// The object does not point at the section itself: lists join, split and drop sections while a
// client still holds the object. It keeps the object that owns the list alive (one reference)
// and finds its section again by start address on every call; once no section of the list
// starts there, every member answers E_FAIL.
#pragma once

#include "framework/seclist/SectionList.h"
#include "interfaces/ZEBKorvan.h"
#include "platform/com/Object.h"

// What a section object of the server's file list asks of the server.
class CKorvanSectionServer {
 public:
  virtual ~CKorvanSectionServer() = default;
  // TRUE when the server's checksums are byte sums (checksum mode 1), else CRC-16.
  virtual BOOL UsesByteSum() = 0;
  // Makes sure the file list holds the program file's data; FALSE (with the error recorded)
  // when it cannot.
  virtual BOOL LoadFileData() = 0;
};

class CoKorvanSection : public platform::ObjectRoot,
                        public platform::DispatchImpl<DIZEBKorvanSection>,
                        public IZEBKorvanSection {
 public:
  BEGIN_COM_MAP(CoKorvanSection)
    COM_INTERFACE_ENTRY(DIZEBKorvanSection)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBKorvanSection)
  END_COM_MAP()

  // Binds the object to the section of list that starts at start. keeper owns the list and is
  // held until the object goes; server is the file list's server (it is the keeper or is kept
  // alive by it) and null for a flash range's section.
  void SetSection(IUnknown* keeper, SectionList::CSectionList* list, ULONG start, CKorvanSectionServer* server);
  void FinalRelease();

  // ---- DIZEBKorvanSection ----
  HRESULT get_SectionStart(LONG* start) override;
  HRESULT get_SectionSize(LONG* size) override;
  HRESULT SectionCRC(LONG startValue, LONG* checksum) override;
  HRESULT get_SectionHasData(LONG* hasData) override;
  HRESULT get_SectionSelected(LONG* selected) override;
  HRESULT put_SectionSelected(LONG selected) override;

  // ---- IZEBKorvanSection ----
  HRESULT SectionData(BYTE** data) override;

 private:
  // The section this object stands for; null when it is gone.
  SectionList::CSection* Find() const;

  IUnknown* m_pKeeper = nullptr;
  SectionList::CSectionList* m_pList = nullptr;
  ULONG m_start = 0;
  CKorvanSectionServer* m_pServer = nullptr;
};

// A new section object over the section of list that starts at start (its dispatch interface,
// one reference for the caller). E_POINTER for a null out-pointer, E_FAIL when no section starts
// there, E_OUTOFMEMORY when the object cannot be made.
HRESULT CreateKorvanSection(IUnknown* keeper, SectionList::CSectionList& list, ULONG start,
                            CKorvanSectionServer* server, IDispatch** section);
