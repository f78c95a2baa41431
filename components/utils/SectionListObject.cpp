/*
 * Presents the framework's section list and sections as COM objects: the public methods check
 * arguments, take the object lock, call the base class and turn its answer into an HRESULT. The
 * list makes and drops its sections through NewSection and DeleteSection, which is why a base
 * section pointer can be cast back to CoSection. File and storage contents are first read into a
 * plain list and then copied into this one through AddSection. A section can lend its buffer to
 * one CoArray, and that loan must end when the list drops the section. Failures that have a
 * message pass through Failed, which stores it for GetErrorText.
 */
#include "components/utils/SectionListObject.h"

#include <fstream>
#include <vector>

#include "components/utils/ObjectHelpers.h"
#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/seclist/AutoSecListReader.h"
#include "framework/seclist/IntelHexReader.h"
#include "framework/seclist/MotorolaSreReader.h"
#include "framework/seclist/SectionListStgReader.h"
#include "platform/core/Text.h"

namespace krvutils {

namespace SL = SectionList;

namespace {

constexpr const char* kSectionListSource = "ZEB.SectionList";

}  // namespace

// ---- CoSection ----

void CoSection::Dropped() {
  // An array takes its own lock before the section's: the section's lock is let go before the
  // array is told. From here on the array finds no buffer here.
  platform::ComPtr<CoArray> array;
  {
    auto lock = LockObject();
    dropped_ = true;
    // The local reference keeps the array alive after the member is reset, so DetachBuffer can be
    // called once the lock is gone.
    array = array_;
    array_.Reset();
  }
  if (array) array->DetachBuffer();
}

// Takes no lock itself: the caller must hold the section's mutex, which Lock and Unlock expose,
// for as long as it uses the returned pointer. After Dropped it reports size 0 and no buffer.
BYTE* CoSection::LentBuffer(ULONG* size) {
  if (dropped_) {
    *size = 0;
    return nullptr;
  }
  *size = SL::CSection::GetSize();
  return SL::CSection::GetBuffer(0, FALSE);
}

// Addresses leave as signed LONG values, so those from 0x80000000 up look negative: 0xFFFF0000 is
// returned as -65536. IsAddrInSection casts back the same way, so -65536 is again 0xFFFF0000
// there.
HRESULT CoSection::GetStartAddr(LONG* address) {
  if (!address) return E_POINTER;
  auto lock = LockObject();
  *address = static_cast<LONG>(SL::CSection::GetStartAddr());
  return S_OK;
}

HRESULT CoSection::GetEndAddr(LONG* address) {
  if (!address) return E_POINTER;
  auto lock = LockObject();
  *address = static_cast<LONG>(SL::CSection::GetEndAddr());
  return S_OK;
}

HRESULT CoSection::GetSize(LONG* size) {
  if (!size) return E_POINTER;
  auto lock = LockObject();
  *size = static_cast<LONG>(SL::CSection::GetSize());
  return S_OK;
}

// The answer is given twice, as the HRESULT and in the optional inside. S_FALSE is a success code,
// so testing with SUCCEEDED cannot tell the two answers apart.
HRESULT CoSection::IsAddrInSection(LONG address, LONG* inside) {
  auto lock = LockObject();
  const BOOL in = SL::CSection::IsAddrInSection(static_cast<ULONG>(address));
  if (inside) *inside = in ? 1 : 0;
  return in ? S_OK : S_FALSE;
}

HRESULT CoSection::IsOffsetInSection(LONG offset, LONG* inside) {
  auto lock = LockObject();
  // A negative offset becomes a very large unsigned one: -1 is tested as 0xFFFFFFFF.
  const BOOL in = SL::CSection::IsOffsetInSection(static_cast<ULONG>(offset));
  if (inside) *inside = in ? 1 : 0;
  return in ? S_OK : S_FALSE;
}

HRESULT CoSection::IsSelected(LONG* selected) {
  if (!selected) return E_POINTER;
  auto lock = LockObject();
  *selected = SL::CSection::IsSelected() ? 1 : 0;
  return S_OK;
}

HRESULT CoSection::SetSelection(LONG selected) {
  auto lock = LockObject();
  SL::CSection::SetSelection(selected != 0);
  return S_OK;
}

HRESULT CoSection::HasData(LONG* hasData) {
  if (!hasData) return E_POINTER;
  auto lock = LockObject();
  *hasData = SL::CSection::HasData() ? 1 : 0;
  return S_OK;
}

HRESULT CoSection::GetAddData(LONG* value) {
  if (!value) return E_POINTER;
  auto lock = LockObject();
  *value = static_cast<LONG>(SL::CSection::GetAddData());
  return S_OK;
}

HRESULT CoSection::SetAddData(LONG value) {
  auto lock = LockObject();
  SL::CSection::SetAddData(static_cast<ULONG>(value));
  return S_OK;
}

HRESULT CoSection::CalcCRC(LONG start, LONG* crc) {
  if (!crc) return E_POINTER;
  auto lock = LockObject();
  const BYTE* data = SL::CSection::GetBuffer(0, FALSE);
  const ULONG size = SL::CSection::GetSize();
  // Without a buffer or with size 0 there is nothing to compute; S_FALSE is returned and *crc
  // keeps its old value.
  if (!data || size == 0) return S_FALSE;
  CZEBCRCCalculator calculator(CZEBCRCCalculator::c_dwCRC16Polynom);
  calculator.SetCRC(static_cast<ULONG>(start));
  calculator.AddBlock(size, data);
  *crc = static_cast<LONG>(calculator.GetCRC());
  return S_OK;
}

// Gives every caller the same array for as long as the section belongs to the list. The array is
// made on first request and cached in array_. Dropped empties that cache and sets dropped_, so a
// later request fails instead of lending the buffer anew.
HRESULT CoSection::GetDataArray(IZEBArray** array) {
  if (!array) return E_POINTER;
  *array = nullptr;
  auto lock = LockObject();
  if (array_) return array_->QueryInterface(IID_PPV_ARGS(array));
  if (dropped_) return E_FAIL;
  // TRUE asks for the buffer to be allocated, since the array needs real memory to show even when
  // the section has had no data so far.
  BYTE* buffer = SL::CSection::GetBuffer(0, TRUE);
  if (!buffer) return E_FAIL;
  platform::ComPtr<CoArray> created;
  HRESULT hr = platform::CreateInstance(&created);
  if (FAILED(hr)) return hr;
  created->Init(ZEBArrayByte, 0);
  // The section passes itself as the CArrayBufferLock, through which the array can lock it and ask
  // for the current buffer. array_ is set only afterwards, so a failed creation leaves nothing
  // cached.
  created->AttachBuffer(static_cast<LONG>(SL::CSection::GetSize()), buffer, this);
  array_ = created;
  return array_->QueryInterface(IID_PPV_ARGS(array));
}

// The result is a raw pointer into the section, and the lock ends with the call. The caller must
// keep a reference on the section while it uses the pointer. S_FALSE goes with a null pointer.
HRESULT CoSection::GetBuffer(DWORD offset, LONG allocate, BYTE** buffer) {
  if (!buffer) return E_POINTER;
  auto lock = LockObject();
  *buffer = SL::CSection::GetBuffer(offset, allocate != 0);
  return *buffer ? S_OK : S_FALSE;
}

HRESULT CoSection::GetBufferByAddr(DWORD address, LONG allocate, BYTE** buffer) {
  if (!buffer) return E_POINTER;
  auto lock = LockObject();
  *buffer = SL::CSection::GetBufferByAddr(address, allocate != 0);
  return *buffer ? S_OK : S_FALSE;
}

HRESULT CoSection::InsertDataByAddr(DWORD address, DWORD size, const BYTE* data, DWORD* done) {
  if (!done) return E_POINTER;
  // done is zeroed before the base call so that it has a defined value on failure too. Whatever
  // error the framework reports, the caller sees E_FAIL; the other three transfer methods below
  // work alike.
  auto lock = LockObject();
  *done = 0;
  return SL::CSection::InsertDataByAddr(address, size, data, done) == SL::ERR_NONE ? S_OK : E_FAIL;
}

HRESULT CoSection::InsertDataByOffset(DWORD offset, DWORD size, const BYTE* data, DWORD* done) {
  if (!done) return E_POINTER;
  auto lock = LockObject();
  *done = 0;
  return SL::CSection::InsertDataByOffset(offset, size, data, done) == SL::ERR_NONE ? S_OK : E_FAIL;
}

HRESULT CoSection::GetDataByAddr(DWORD address, DWORD size, BYTE* data, DWORD* done) {
  if (!done) return E_POINTER;
  auto lock = LockObject();
  *done = 0;
  return SL::CSection::GetDataByAddr(address, size, data, done) == SL::ERR_NONE ? S_OK : E_FAIL;
}

HRESULT CoSection::GetDataByOffset(DWORD offset, DWORD size, BYTE* data, DWORD* done) {
  if (!done) return E_POINTER;
  auto lock = LockObject();
  *done = 0;
  return SL::CSection::GetDataByOffset(offset, size, data, done) == SL::ERR_NONE ? S_OK : E_FAIL;
}

// ---- CoSectionList ----

SL::CSection* CoSectionList::NewSection(ULONG start, ULONG size, const BYTE* data) {
  // A null return tells the base list that no section was made, and SetLastError holds the reason.
  // The size limit is tested first, so an oversized request creates no object.
  if (size > SL::CSectionList::GetMaxSectionSize()) {
    SetLastError(SL::ERR_INVALID_SECTION_SIZE);
    return nullptr;
  }
  platform::ComPtr<CoSection> section;
  if (FAILED(platform::CreateInstance(&section)) || !section) {
    SetLastError(SL::ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  // If the initialisation fails, the smart pointer releases the new object on return; no array can
  // be attached to it yet, so Dropped is not needed.
  if (SetLastError(section->InitSection(start, size, data)) != SL::ERR_NONE) return nullptr;
  // The list keeps the creation reference.
  return section.Detach();
}

void CoSectionList::DeleteSection(SL::CSection* section) {
  auto* co = static_cast<CoSection*>(section);
  // Dropped must come before Release: Release may destroy the section, while Dropped still needs
  // its lock and its array. A client's own reference keeps the object alive beyond this point.
  co->Dropped();
  co->Release();
}

// Turns the result of a lookup or a step of a walk into a client reference, which QueryInterface
// adds. A null section, for instance after an index that does not exist, becomes E_INVALIDARG.
HRESULT CoSectionList::HandOut(SL::CSection* section, DIZEBSection** out) {
  if (!section) return E_INVALIDARG;
  return static_cast<CoSection*>(section)->QueryInterface(IID_PPV_ARGS(out));
}

HRESULT CoSectionList::Failed(SL::tagError error, ULONG line) {
  errorText_.clear();
  SL::GetErrorMessage(errorText_, error, line);
  return E_FAIL;
}

// The copies go through AddSection, and so through NewSection, because source holds plain
// framework sections while this list may hold only CoSection objects. The old sections go first;
// otherwise the new ones could collide with them.
SL::tagError CoSectionList::TakeSections(SL::CSectionList& source) {
  SL::CSectionList::RemoveSections(FALSE);
  for (ULONG i = 0; i < source.GetSectionCount(); ++i) {
    SL::CSection* s = source.GetSectionByIndex(i);
    const SL::tagError e = SL::CSectionList::AddSection(s->GetStartAddr(), s->GetSize(), s->GetBuffer(0, FALSE),
                                                         SL::ADD_SEPARATE);
    if (e != SL::ERR_NONE) return e;
    // This relies on AddSection having made the new section the current one. Selection and the
    // additional value are not arguments of AddSection, so they are carried over separately.
    GetCurrentSection()->SetSelection(s->IsSelected());
    GetCurrentSection()->SetAddData(s->GetAddData());
  }
  const ULONG start = source.GetStartAddr();
  // kNoStartAddr marks a missing start address. It is translated into a clear, so that an address
  // left from the previous contents does not survive.
  if (start == SL::kNoStartAddr) {
    ClrStartAddr();
  } else {
    SL::CSectionList::SetStartAddr(start);
  }
  return SL::ERR_NONE;
}

HRESULT CoSectionList::GetSectionCount(LONG* count) {
  if (!count) return E_POINTER;
  auto lock = LockObject();
  *count = static_cast<LONG>(SL::CSectionList::GetSectionCount());
  return *count ? S_OK : S_FALSE;
}

HRESULT CoSectionList::GetSectionByIndex(LONG index, DIZEBSection** section) {
  if (!section) return E_POINTER;
  auto lock = LockObject();
  // A negative index is turned into "no section" before the cast, which would otherwise make it a
  // huge unsigned index.
  return HandOut(index < 0 ? nullptr : SL::CSectionList::GetSectionByIndex(static_cast<ULONG>(index)), section);
}

HRESULT CoSectionList::GetSectionByAddr(VARIANT address, DIZEBSection** section) {
  if (!section) return E_POINTER;
  DWORD a = 0;
  // The conversion touches no state of the list, so it is done before the lock is taken.
  if (!Dword(address, &a)) return E_INVALIDARG;
  auto lock = LockObject();
  return HandOut(SL::CSectionList::GetSectionByAddr(a), section);
}

HRESULT CoSectionList::GetFirstSection(LONG selectedOnly, DIZEBSection** section) {
  if (!section) return E_POINTER;
  auto lock = LockObject();
  return HandOut(SL::CSectionList::GetFirstSection(selectedOnly != 0), section);
}

HRESULT CoSectionList::GetLastSection(LONG selectedOnly, DIZEBSection** section) {
  if (!section) return E_POINTER;
  auto lock = LockObject();
  return HandOut(SL::CSectionList::GetLastSection(selectedOnly != 0), section);
}

// The position of the walk is kept in the list and not passed in, so all holders of this object
// share one walk.
HRESULT CoSectionList::GetNextSection(LONG selectedOnly, DIZEBSection** section) {
  if (!section) return E_POINTER;
  auto lock = LockObject();
  return HandOut(SL::CSectionList::GetNextSection(selectedOnly != 0), section);
}

HRESULT CoSectionList::GetPrevSection(LONG selectedOnly, DIZEBSection** section) {
  if (!section) return E_POINTER;
  auto lock = LockObject();
  return HandOut(SL::CSectionList::GetPrevSection(selectedOnly != 0), section);
}

HRESULT CoSectionList::AddSection(VARIANT start, VARIANT size, LONG addMode, DIZEBSection** section) {
  DWORD s = 0, n = 0;
  if (!Dword(start, &s) || !Dword(size, &n)) return E_INVALIDARG;
  auto lock = LockObject();
  // The null data pointer means that the section is made without contents being supplied. Callers
  // who do not need the new object may pass a null section.
  const SL::tagError e = SL::CSectionList::AddSection(s, n, nullptr, static_cast<SL::tagAddMode>(addMode));
  if (e != SL::ERR_NONE) return Failed(e, 0);  // the list stays as it was
  errorText_.clear();
  return section ? HandOut(GetCurrentSection(), section) : S_OK;
}

HRESULT CoSectionList::RemoveSectionByIndex(VARIANT index) {
  DWORD i = 0;
  if (!Dword(index, &i)) return E_INVALIDARG;
  auto lock = LockObject();
  SL::CSectionList::RemoveSectionByIndex(i);
  return S_OK;
}

HRESULT CoSectionList::RemoveSections(LONG selectedOnly) {
  auto lock = LockObject();
  SL::CSectionList::RemoveSections(selectedOnly != 0);
  return S_OK;
}

HRESULT CoSectionList::ReadFile(BSTR path) {
  if (!path || !*path) return E_INVALIDARG;
  auto lock = LockObject();
  return platform::Guarded(kSectionListSource, [&] {
    // Read aside first, so that a file that does not read leaves the list as it was.
    SL::CSectionList read;
    // With the same limit on the side list, an oversized section already fails while reading,
    // before TakeSections has removed anything.
    read.SetMaxSectionSize(SL::CSectionList::GetMaxSectionSize());
    SL::CAutoSecListReader reader;
    SL::tagFileType type = SL::FILE_TYPE_UNKNOWN;
    // type goes in as unknown, which leaves it to the reader to find out the format of the file.
    SL::tagError e = reader.ReadFile(type, read, platform::BstrToUtf8(path).c_str(), nullptr, 1, SL::ADD_JOIN);
    if (e == SL::ERR_NONE) e = TakeSections(read);
    if (e != SL::ERR_NONE) return Failed(e, reader.GetLastLine());
    errorText_.clear();
    return S_OK;
  });
}

HRESULT CoSectionList::WriteFile(BSTR path, VARIANT format) {
  if (!path || !*path) return E_INVALIDARG;
  // Kind 1 is Intel HEX and 2 is Motorola S-record. The text "sre" in any case selects 2, and
  // other texts select 1. A value that does not convert also means 1, but a number such as 3 is
  // refused below with E_INVALIDARG.
  DWORD kind = 1;
  if (format.vt == VT_BSTR) {
    kind = platform::EqualsNoCase(platform::BstrToUtf8(format.bstrVal), "sre") ? 2 : 1;
  } else if (!Dword(format, &kind)) {
    kind = 1;  // an omitted format
  }
  auto lock = LockObject();
  return platform::Guarded(kSectionListSource, [&] {
    const std::string file = platform::BstrToUtf8(path);
    SL::tagError e;
    if (kind == 1) {
      e = SL::CIntelHexWriter().WriteFile(*this, file.c_str());
    } else if (kind == 2) {
      e = SL::CMotorolaSreWriter().WriteFile(*this, file.c_str());
    } else {
      return E_INVALIDARG;
    }
    if (e == SL::ERR_UNKNOWN_FILE_TYPE) return E_INVALIDARG;
    if (e != SL::ERR_NONE) return Failed(e, 0);
    errorText_.clear();
    return S_OK;
  });
}

HRESULT CoSectionList::GetErrorText(BSTR* text) {
  if (!text) return E_POINTER;
  auto lock = LockObject();
  return platform::Bstr(errorText_).CopyTo(text);
}

HRESULT CoSectionList::GetStartAddr(VARIANT* address) {
  if (!address) return E_POINTER;
  auto lock = LockObject();
  // address must come in as an initialised VARIANT, because its old content is freed here. If no
  // start address is set it stays VT_EMPTY. VT_UI4 keeps addresses from 0x80000000 up positive,
  // unlike the LONG values of the sections.
  VariantClear(address);
  const ULONG start = SL::CSectionList::GetStartAddr();
  if (start == SL::kNoStartAddr) return S_FALSE;
  address->vt = VT_UI4;
  address->ulVal = start;
  return S_OK;
}

HRESULT CoSectionList::SetStartAddr(VARIANT address) {
  auto lock = LockObject();
  DWORD start = 0;
  // An empty VARIANT removes the start address. A value that cannot be converted changes nothing,
  // and the call still returns S_OK.
  if (address.vt == VT_EMPTY) {
    ClrStartAddr();
  } else if (Dword(address, &start)) {
    SL::CSectionList::SetStartAddr(start);
  }
  return S_OK;
}

HRESULT CoSectionList::GetMaxSectionSize(LONG* size) {
  if (!size) return E_POINTER;
  auto lock = LockObject();
  *size = static_cast<LONG>(SL::CSectionList::GetMaxSectionSize());
  return S_OK;
}

HRESULT CoSectionList::SetMaxSectionSize(LONG size) {
  auto lock = LockObject();
  // The cast makes a negative size a very large limit: -1 is passed on as 4294967295.
  SL::CSectionList::SetMaxSectionSize(static_cast<ULONG>(size));
  return S_OK;
}

HRESULT CoSectionList::CalcCRC(LONG start, LONG* crc) {
  if (!crc) return E_POINTER;
  auto lock = LockObject();
  CZEBCRCCalculator calculator(CZEBCRCCalculator::c_dwCRC16Polynom);
  calculator.SetCRC(static_cast<ULONG>(start));
  // One calculator runs over all sections in index order. Gaps between addresses add nothing, and
  // sections without data are skipped, so only the stored bytes and their order count.
  for (ULONG i = 0; i < SL::CSectionList::GetSectionCount(); ++i) {
    SL::CSection* s = SL::CSectionList::GetSectionByIndex(i);
    const BYTE* data = s->GetBuffer(0, FALSE);
    if (data && s->GetSize()) calculator.AddBlock(s->GetSize(), data);
  }
  *crc = static_cast<LONG>(calculator.GetCRC());
  return S_OK;
}

HRESULT CoSectionList::ReadBinaryFile(BSTR path, VARIANT start, VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  DWORD address = 0;
  if (!path || !*path || !Dword(start, &address)) return E_INVALIDARG;
  *done = VARIANT_FALSE;
  auto lock = LockObject();
  return platform::Guarded(kSectionListSource, [&]() -> HRESULT {
    std::ifstream in(platform::BstrToUtf8(path), std::ios::binary);
    if (!in) return S_FALSE;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size must fit a 32-bit ULONG, and an empty file makes no section; both cases return
    // S_FALSE with done left at VARIANT_FALSE.
    if (bytes.empty() || in.bad() || bytes.size() > 0xFFFFFFFFu) return S_FALSE;
    // One section with the whole file; the list changes only when that section can be made.
    SL::CSectionList read;
    read.SetMaxSectionSize(SL::CSectionList::GetMaxSectionSize());
    // A binary file carries no start address. The present one is copied to the side list because
    // TakeSections would otherwise clear it.
    read.SetStartAddr(SL::CSectionList::GetStartAddr());
    if (read.AddSection(address, static_cast<ULONG>(bytes.size()), reinterpret_cast<const BYTE*>(bytes.data()),
                        SL::ADD_SEPARATE) != SL::ERR_NONE ||
        TakeSections(read) != SL::ERR_NONE) {
      return S_FALSE;
    }
    *done = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoSectionList::InsertData(DWORD address, DWORD size, const BYTE* data, DWORD* done) {
  if (!done) return E_POINTER;
  auto lock = LockObject();
  *done = 0;
  return SL::CSectionList::InsertData(address, size, data, done) == SL::ERR_NONE ? S_OK : E_FAIL;
}

HRESULT CoSectionList::ReadStg(IStorage* storage) {
  if (!storage) return E_INVALIDARG;
  auto lock = LockObject();
  return platform::Guarded(kSectionListSource, [&] {
    // The stored list is read aside; it joins the present sections only when all of it fits, so
    // a storage that does not read, or overlaps, leaves the list as it was.
    Win32Ext::CStorage stg;
    stg.Open(storage);
    SL::CSectionList read;
    read.SetMaxSectionSize(SL::CSectionList::GetMaxSectionSize());
    SL::CSectionListStgReader reader;
    SL::tagError e = reader.ReadStg(read, stg, 1, SL::ADD_JOIN);
    if (e == SL::ERR_NONE) {
      // The merge is rehearsed on a third list: first the present sections, then the stored ones,
      // in the order of the real merge. With 0x100..0x10F present and a stored section at 0x108,
      // the overlap shows up here, while this list is still unchanged.
      SL::CSectionList trial;
      trial.SetMaxSectionSize(SL::CSectionList::GetMaxSectionSize());
      for (SL::CSectionList* from : {static_cast<SL::CSectionList*>(this), &read}) {
        for (ULONG i = 0; i < from->GetSectionCount() && e == SL::ERR_NONE; ++i) {
          SL::CSection* s = from->GetSectionByIndex(i);
          e = trial.AddSection(s->GetStartAddr(), s->GetSize(), s->GetBuffer(0, FALSE), SL::ADD_JOIN);
        }
      }
    }
    // This loop does the real merge and runs only if the rehearsal left e at ERR_NONE.
    for (ULONG i = 0; i < read.GetSectionCount() && e == SL::ERR_NONE; ++i) {
      SL::CSection* s = read.GetSectionByIndex(i);
      e = SL::CSectionList::AddSection(s->GetStartAddr(), s->GetSize(), s->GetBuffer(0, FALSE), SL::ADD_JOIN);
    }
    if (e != SL::ERR_NONE) return Failed(e, 0);
    // Unlike in TakeSections, a storage without a start address leaves the present one standing,
    // since its sections are added to the list and do not replace it.
    if (read.GetStartAddr() != SL::kNoStartAddr) SL::CSectionList::SetStartAddr(read.GetStartAddr());
    errorText_.clear();
    return S_OK;
  });
}

HRESULT CreateSectionList(CoSectionList** list) { return platform::CreateInstance(list); }

}  // namespace krvutils
