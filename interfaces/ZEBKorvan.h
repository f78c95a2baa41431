// The flash programming server's interfaces that its clients reach: the sectors and ranges of a
// flash module (the unit of erase and protection, and one address block of a sector with the
// data loaded into it). Neither is registered: only the flash modules create them.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Interface.h"

// One contiguous address block of a flash sector. Out-pointers that are null answer E_POINTER.
struct DIZEBFlashRange : IDispatch {
  virtual HRESULT Size(ULONG* size) = 0;
  // The data address (where the program file's data for the range lie).
  virtual HRESULT StartAddr(ULONG* address) = 0;
  // The target address (where the target reaches the range).
  virtual HRESULT TargetAddr(ULONG* address) = 0;
  // The number of sections of the loaded data, fill sections included; S_FALSE on success.
  virtual HRESULT NumOfSections(LONG* count) = 0;
  // A section object over a section of the loaded data; E_INVALIDARG past the end.
  virtual HRESULT Section(LONG index, IDispatch** section) = 0;
  // flag 1: the fill sections only, 0: all sections; the bytes under them get the erased value.
  virtual HRESULT RemoveSections(LONG fillOnly) = 0;
  virtual HRESULT GetSection(LONG index, IDispatch** section) = 0;
};
KRV_INTERFACE_IID(DIZEBFlashRange, "9905FB42-A98B-11D3-9E0F-00105AAF26D3")
KRV_DISPATCH_TABLE(DIZEBFlashRange);

// One sector of a flash module. Index arguments past the end answer E_INVALIDARG, null
// out-pointers E_POINTER.
struct DIZEBFlashSector : IDispatch {
  virtual HRESULT NumOfRanges(LONG* count) = 0;
  virtual HRESULT Range(LONG index, IDispatch** range) = 0;
  virtual HRESULT RangeSize(LONG index, ULONG* size) = 0;
  virtual HRESULT RangeStartAddr(LONG index, ULONG* address) = 0;
  virtual HRESULT RangeTargetAddr(LONG index, ULONG* address) = 0;
  // 1 with S_OK when the sector is closed for writing, else 0 with S_FALSE.
  virtual HRESULT IsProtected(LONG* closed) = 0;
  virtual HRESULT NumOfSections(LONG* count) = 0;
  virtual HRESULT Section(LONG index, IDispatch** section) = 0;
  virtual HRESULT RemoveSections(LONG fillOnly) = 0;
  // The gets answer S_FALSE for 0.
  virtual HRESULT get_Selected(LONG* selected) = 0;
  virtual HRESULT put_Selected(LONG selected) = 0;
  virtual HRESULT get_SWProtected(LONG* marked) = 0;
  virtual HRESULT put_SWProtected(LONG marked) = 0;
  // -1 not tested, 0 not erased, 1 erased.
  virtual HRESULT get_EmptyState(LONG* state) = 0;
  virtual HRESULT get_Protected(LONG* hardwareProtected) = 0;
  virtual HRESULT get_Unlocked(LONG* unlocked) = 0;
  virtual HRESULT GetRange(LONG index, IDispatch** range) = 0;
  virtual HRESULT GetRangeSize(LONG index, ULONG* size) = 0;
  virtual HRESULT GetRangeStartAddr(LONG index, ULONG* address) = 0;
  virtual HRESULT GetRangeTargetAddr(LONG index, ULONG* address) = 0;
  virtual HRESULT GetSection(LONG index, IDispatch** section) = 0;
  // The software protection mark; the get answers S_OK.
  virtual HRESULT get_SWProtection(LONG* marked) = 0;
  virtual HRESULT put_SWProtection(LONG marked) = 0;
  virtual HRESULT get_Locked(LONG* locked) = 0;
  virtual HRESULT get_Parameter(LONG* parameter) = 0;
};
KRV_INTERFACE_IID(DIZEBFlashSector, "9905FB40-A98B-11D3-9E0F-00105AAF26D3")
KRV_DISPATCH_TABLE(DIZEBFlashSector);

// One section of the server's program file list or of a flash range's loaded data. Every
// member answers E_POINTER for a null out-pointer and E_FAIL when the section is gone from its
// list.
struct DIZEBKorvanSection : IDispatch {
  virtual HRESULT get_SectionStart(LONG* start) = 0;
  virtual HRESULT get_SectionSize(LONG* size) = 0;
  // The checksum of the section's bytes from a start value; E_FAIL without data.
  virtual HRESULT SectionCRC(LONG startValue, LONG* checksum) = 0;
  virtual HRESULT get_SectionHasData(LONG* hasData) = 0;
  virtual HRESULT get_SectionSelected(LONG* selected) = 0;
  virtual HRESULT put_SectionSelected(LONG selected) = 0;
};
KRV_INTERFACE_IID(DIZEBKorvanSection, "28C80980-A98B-11D3-9E0F-00105AAF26D3")
KRV_DISPATCH_TABLE(DIZEBKorvanSection);

// The section's bytes: S_OK with the buffer, S_FALSE with null when the section has none.
struct IZEBKorvanSection : IUnknown {
  virtual HRESULT SectionData(BYTE** data) = 0;
};
KRV_INTERFACE_IID(IZEBKorvanSection, "99C3BD60-2689-11D4-9EE2-00105AAF26D3")
