// The section list and section objects ("ZEB.SectionList"); a section hands out its data as an
// array object (interfaces/ZEBDataUtils.h).
#pragma once

#include "interfaces/ZEBDataUtils.h"
#include "interfaces/ZEBLib.h"
#include "platform/com/Com.h"
#include "platform/storage/Storage.h"

// One section of a section list.
struct DIZEBSection : IDispatch {
  // IDispatch takes slots 0 to 6, so this is slot 7 and GetDataArray is slot 18; a method inserted
  // or moved here shifts every later call of clients already built. Addresses travel as signed
  // 32-bit LONGs: 0x80000000 arrives as -2147483648, so cast to DWORD before comparing two
  // addresses or passing one to IZEBSection.
  virtual HRESULT GetStartAddr(LONG* address) = 0;
  virtual HRESULT GetEndAddr(LONG* address) = 0;
  virtual HRESULT GetSize(LONG* size) = 0;
  virtual HRESULT IsAddrInSection(LONG address, LONG* inside) = 0;
  virtual HRESULT IsOffsetInSection(LONG offset, LONG* inside) = 0;
  virtual HRESULT IsSelected(LONG* selected) = 0;
  virtual HRESULT SetSelection(LONG selected) = 0;
  virtual HRESULT HasData(LONG* hasData) = 0;
  virtual HRESULT GetAddData(LONG* value) = 0;
  virtual HRESULT SetAddData(LONG value) = 0;
  virtual HRESULT CalcCRC(LONG start, LONG* crc) = 0;
  // By the COM rules the array comes back with a reference that the caller has to release.
  virtual HRESULT GetDataArray(IZEBArray** array) = 0;
};
KRV_INTERFACE_IID(DIZEBSection, "4DB21060-33D5-11D3-BA21-00400141A0CE")
KRV_DISPATCH_TABLE(DIZEBSection);

// Shares only IUnknown with DIZEBSection, so go from one to the other with QueryInterface; a
// pointer cast would call through the wrong slots.
struct IZEBSection : IUnknown {
  // Hands out a bare pointer with no length, so the caller has to keep within the section by its
  // own count. The insert and get methods below take a size and work on the caller's buffer
  // instead.
  virtual HRESULT GetBuffer(DWORD offset, LONG allocate, BYTE** buffer) = 0;
  virtual HRESULT GetBufferByAddr(DWORD address, LONG allocate, BYTE** buffer) = 0;
  virtual HRESULT InsertDataByAddr(DWORD address, DWORD size, const BYTE* data, DWORD* done) = 0;
  virtual HRESULT InsertDataByOffset(DWORD offset, DWORD size, const BYTE* data, DWORD* done) = 0;
  virtual HRESULT GetDataByAddr(DWORD address, DWORD size, BYTE* data, DWORD* done) = 0;
  virtual HRESULT GetDataByOffset(DWORD offset, DWORD size, BYTE* data, DWORD* done) = 0;
};
KRV_INTERFACE_IID(IZEBSection, "480FC682-B20E-4490-952F-084660A246B8")

struct DIZEBSectionList : IDispatch {
  virtual HRESULT GetSectionCount(LONG* count) = 0;
  virtual HRESULT GetSectionByIndex(LONG index, DIZEBSection** section) = 0;
  virtual HRESULT GetSectionByAddr(VARIANT address, DIZEBSection** section) = 0;
  virtual HRESULT GetFirstSection(LONG selectedOnly, DIZEBSection** section) = 0;
  virtual HRESULT GetLastSection(LONG selectedOnly, DIZEBSection** section) = 0;
  // Neither this call nor GetPrevSection is given a position, so the place in the walk has to be
  // kept by the list object. Two loops over one list would disturb each other; GetSectionByIndex
  // needs no such shared place.
  virtual HRESULT GetNextSection(LONG selectedOnly, DIZEBSection** section) = 0;
  virtual HRESULT GetPrevSection(LONG selectedOnly, DIZEBSection** section) = 0;
  // section may be null.
  virtual HRESULT AddSection(VARIANT start, VARIANT size, LONG addMode, DIZEBSection** section) = 0;
  virtual HRESULT RemoveSectionByIndex(VARIANT index) = 0;
  virtual HRESULT RemoveSections(LONG selectedOnly) = 0;
  virtual HRESULT ReadFile(BSTR path) = 0;
  // format: "sre" for S-records, another text for Intel hex; or 1 Intel hex, 2 S-records.
  virtual HRESULT WriteFile(BSTR path, VARIANT format) = 0;
  virtual HRESULT GetErrorText(BSTR* text) = 0;
  virtual HRESULT GetStartAddr(VARIANT* address) = 0;
  virtual HRESULT SetStartAddr(VARIANT address) = 0;
  virtual HRESULT GetMaxSectionSize(LONG* size) = 0;
  virtual HRESULT SetMaxSectionSize(LONG size) = 0;
  virtual HRESULT CalcCRC(LONG start, LONG* crc) = 0;
  // A raw binary file holds no addresses, unlike S-records or Intel hex, which is why start has to
  // be supplied. The result is a VARIANT_BOOL whose true value is -1, so test it against zero and
  // not against 1.
  virtual HRESULT ReadBinaryFile(BSTR path, VARIANT start, VARIANT_BOOL* done) = 0;
};
KRV_INTERFACE_IID(DIZEBSectionList, "EFC50010-33CE-11D3-BA21-00400141A0CE")
KRV_DISPATCH_TABLE(DIZEBSectionList);

struct IZEBSectionList : IUnknown {
  virtual HRESULT InsertData(DWORD address, DWORD size, const BYTE* data, DWORD* done) = 0;
  // Adds the section list kept in a compound-file storage to the list's sections.
  virtual HRESULT ReadStg(IStorage* storage) = 0;
};
KRV_INTERFACE_IID(IZEBSectionList, "714C388A-F75C-4829-9EF6-94D24CB9DCCE")

// The class identifier of "ZEB.SectionList" in krvutils's class table (not registered).
KRV_DEFINE_GUID(CLSID_CoSectionList, "A64D2EB3-8EDF-4057-B959-EA9139601F56");
