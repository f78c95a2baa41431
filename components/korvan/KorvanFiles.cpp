// The server's program file and its sections: the DIZEBKorvan members over the program file
// state (CKorvanProgFile), the transfer of data into the flash modules, binary images, sections
// along the sector layout and the modules' loaded sections.
#include "components/korvan/Korvan.h"

#include <cstdio>
#include <memory>

#include "components/korvan/engine/FlashModObject.h"
#include "components/korvan/engine/FlashSector.h"
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/KorvanHelpers.h"
#include "components/korvan/engine/KorvanSection.h"
#include "framework/base/comext/AtlExtVariant.h"
#include "platform/core/Text.h"

namespace {

using korvan::kTraceLevel;
// Size in bytes of the pieces in which LoadBinaryFile reads an image, so memory use does not grow
// with the file.
constexpr ULONG kBinaryChunk = 4096;

// A 32-bit value of a variant argument; FALSE when it does not convert.
BOOL ArgumentValue(const VARIANT& value, ULONG& number) {
  // Converts into a local first, so number keeps its old value when the conversion fails.
  DWORD converted = 0;
  if (!AtlExt::GetDwordFromVariant(value, converted)) return FALSE;
  number = converted;
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------- the program file's server

KorvanFileOptions CoKorvan::GetFileOptions() {
  KorvanFileOptions options;
  options.allowOverwrite = m_allowOverwrite != 0;
  options.ignoreErrorsInHexFiles = m_ignoreErrorsInHexFiles != 0;
  options.ignoreMappingErrors = m_ignoreMappingErrors != 0;
  options.ignoreReadMemErrors = m_ignoreReadMemErrors != 0;
  return options;
}

// Without an error code only the HRESULT is recorded; with one, the code is reported too, along
// with the argument if there is one.
HRESULT CoKorvan::RecordFileError(HRESULT hr, ULONG code, const char* argument) {
  if (!code) return Fail(hr);
  return argument ? Report(code, hr, argument) : Report(code, hr);
}

void CoKorvan::TraceFile(ULONG level, const std::string& line) {
  if (m_diag.IsLogLevel(level)) m_diag.Printf("%s", line.c_str());
}

void CoKorvan::FireFileActionText(const std::string& text) { FireActionText(text.c_str()); }
void CoKorvan::FireFileProgress(LONG percent) { FireProgress(percent); }
BOOL CoKorvan::IsFileReadCancelled() { return m_cancel; }
void CoKorvan::ClearFileReadCancel() { m_cancel = FALSE; }

// The modules in list order: each takes what falls into it from the start of what is left.
HRESULT CoKorvan::WriteToFlashModules(ULONG address, ULONG length, const BYTE* data, ULONG* taken) {
  // With 100 bytes at 0x1000, a first module that takes 60 leaves 40 for the next one, offered at
  // 0x103C. A module that takes nothing passes the same bytes on. Bytes left at the end are no
  // error here: the call succeeds, and the caller must compare taken with length to notice them.
  ULONG done = 0;
  for (CoFlashMod* module : m_flashMods) {
    if (done >= length) break;
    ULONG part = 0;
    if (!module->LoadData(address + done, length - done, data + done, &part)) {
      // The module's failure is looked up in the shared diagnostics, with E_FAIL when no failure
      // is recorded there. taken then counts only the modules before the failing one.
      const HRESULT last = m_diag.GetLastErrorCode();
      if (taken) *taken = done;
      return FAILED(last) ? last : E_FAIL;
    }
    done += part;
  }
  if (taken) *taken = done;
  return S_OK;
}

CoFlashMod* CoKorvan::FlashModAt(ULONG address) const {
  for (CoFlashMod* module : m_flashMods)
    if (module->IsAddressInModule(address)) return module;
  return nullptr;
}

BOOL CoKorvan::UsesByteSum() { return m_checksumMode == 1; }

BOOL CoKorvan::LoadFileData() { return m_progFile.LoadFileData(*this); }

// ---------------------------------------------------------------- DIZEBKorvan

HRESULT CoKorvan::OpenFile(BSTR fileName, LONG load, VARIANT offset) {
  const std::string path = fileName ? platform::BstrToUtf8(fileName) : std::string();
  if (path.empty()) return Fail(E_INVALIDARG);
  return Guarded(TRUE, [&]() -> HRESULT {
    HRESULT hr = m_progFile.Open(*this, path.c_str(), offset);
    // With load set, all sections go on to the modules at once, and the result of that step
    // becomes the result of the open. The added flag is needed only for the call.
    if (SUCCEEDED(hr) && load) {
      VARIANT_BOOL added = VARIANT_FALSE;
      hr = AddFileSections(0, &added);
    }
    return hr;
  });
}

HRESULT CoKorvan::SaveFileDefault(BSTR fileName) {
  // An empty variant stands for "no format given"; how that is treated is left to the program
  // file's Save.
  VARIANT none;
  VariantInit(&none);
  return SaveFile(fileName, none);
}

HRESULT CoKorvan::SaveFile(BSTR fileName, VARIANT format) {
  const std::string path = fileName ? platform::BstrToUtf8(fileName) : std::string();
  if (path.empty()) return Fail(E_INVALIDARG);
  return Guarded(TRUE, [&] { return m_progFile.Save(*this, path.c_str(), format); });
}

HRESULT CoKorvan::GetNumOfFileSections(LONG* count) {
  if (!count) return Fail(E_POINTER);
  return Guarded(TRUE, [&] {
    *count = static_cast<LONG>(m_progFile.Sections().GetSectionCount());
    return S_OK;
  });
}

HRESULT CoKorvan::GetFileSection(LONG index, IDispatch** section) {
  if (!section) return Fail(E_POINTER);
  *section = nullptr;
  return Guarded(TRUE, [&]() -> HRESULT {
    SectionList::CSectionList& list = m_progFile.Sections();
    // Valid indexes run from 0 to the count minus one, so an empty list refuses every index.
    if (index < 0 || static_cast<ULONG>(index) >= list.GetSectionCount()) return Fail(E_INVALIDARG);
    SectionList::CSection* found = list.GetSectionByIndex(static_cast<ULONG>(index));
    if (!found) return E_FAIL;
    // The section object is created from the list and the start address, not from the pointer just
    // found.
    return CreateKorvanSection(GetControllingUnknown(), list, found->GetStartAddr(), this, section);
  });
}

HRESULT CoKorvan::SelectAllFileSections() {
  return Guarded(TRUE, [&] {
    m_progFile.Sections().SetSelection(TRUE);
    return S_OK;
  });
}

HRESULT CoKorvan::UnselectAllFileSections() {
  return Guarded(TRUE, [&] {
    m_progFile.Sections().SetSelection(FALSE);
    return S_OK;
  });
}

HRESULT CoKorvan::RemoveFileSections(LONG selectedOnly) {
  return Guarded(TRUE, [&] {
    if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("RemoveFileSections (SelectedOnly: %d)", static_cast<int>(selectedOnly));
    m_progFile.Sections().RemoveSections(selectedOnly ? TRUE : FALSE);
    return S_OK;
  });
}

HRESULT CoKorvan::AddFileSections(LONG selectedOnly, VARIANT_BOOL* added) {
  if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("AddFileSections (SelectedOnly: %d)", static_cast<int>(selectedOnly));
  if (!added) return Fail(E_POINTER);
  *added = VARIANT_FALSE;
  return Guarded(TRUE, [&] {
    const BOOL selected = selectedOnly ? TRUE : FALSE;
    // An embedded server feeds the modules from the section list, otherwise the data is streamed
    // to them. Only S_OK sets added: S_FALSE is a success code too, but leaves it at
    // VARIANT_FALSE.
    const HRESULT hr =
        m_embedded ? m_progFile.SectionsToModules(*this, selected) : m_progFile.StreamToModules(*this, selected);
    *added = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  });
}

HRESULT CoKorvan::CalcFileSectionsCheckSum(LONG selectedOnly, LONG startValue, LONG* checksum) {
  if (!checksum) return Fail(E_POINTER);
  return Guarded(TRUE, [&] { return m_progFile.CalcCheckSum(*this, selectedOnly ? TRUE : FALSE, startValue, checksum); });
}

HRESULT CoKorvan::AddFileSection(VARIANT start, VARIANT size, IDispatch** section) {
  // section may be null when the caller wants the section added but needs no object for it.
  if (section) *section = nullptr;
  ULONG first = 0, count = 0;
  if (!ArgumentValue(start, first) || !ArgumentValue(size, count)) return Fail(E_INVALIDARG);
  return Guarded(TRUE, [&]() -> HRESULT {
    SectionList::CSectionList& list = m_progFile.Sections();
    // The section is added without data, as only its start and size are known here.
    if (list.AddSection(first, count, nullptr, SectionList::ADD_SEPARATE) != SectionList::ERR_NONE) return Fail(E_FAIL);
    if (!section) return S_OK;
    SectionList::CSection* found = list.GetSectionByAddr(first);
    if (!found) return S_OK;
    return CreateKorvanSection(GetControllingUnknown(), list, found->GetStartAddr(), this, section);
  });
}

HRESULT CoKorvan::ReadFileSections(LONG ignoreMapping) {
  return Guarded(TRUE, [&]() -> HRESULT {
    // Reading needs both the flash interface and a live connection, as ReadFromTarget is handed
    // the dereferenced interface.
    if (!m_flashIntf || !IsConnected(FALSE)) return Report(KE_TARGET_NOT_READY, E_FAIL);
    return m_progFile.ReadFromTarget(*this, *m_flashIntf, ignoreMapping ? TRUE : FALSE);
  });
}

HRESULT CoKorvan::RemoveLoadedSections(LONG selectedOnly) {
  return Guarded(TRUE, [&]() -> HRESULT {
    if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("RemoveLoadedSections (SelectedOnly: %d)", static_cast<int>(selectedOnly));
    for (CoFlashMod* module : m_flashMods) {
      const HRESULT hr = module->ClearLoadedData(selectedOnly ? 1 : 0);
      // Stops at the first module that fails; the modules before it in the list have already been
      // cleared.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT CoKorvan::LoadBinaryFile(BSTR fileName, VARIANT address, VARIANT_BOOL overwrite, VARIANT_BOOL* loaded) {
  if (!loaded) return Fail(E_POINTER);
  *loaded = VARIANT_FALSE;
  const std::string path = fileName ? platform::BstrToUtf8(fileName) : std::string();
  ULONG at = 0;
  if (path.empty() || !ArgumentValue(address, at)) return Fail(E_INVALIDARG);
  return Guarded(TRUE, [&]() -> HRESULT {
    // The start address picks the module once and the whole image goes to that one; the rest of an
    // image that runs past it is not offered to the next module.
    CoFlashMod* module = FlashModAt(at);
    if (!module) return S_FALSE;
    // The pointer closes the file on every way out, including the early S_FALSE returns and
    // exceptions.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return S_FALSE;
    std::vector<BYTE> chunk(kBinaryChunk);
    for (;;) {
      const size_t count = std::fread(chunk.data(), 1, chunk.size(), file.get());
      if (count == 0) break;
      ULONG next = at;
      const ULONG taken = module->LoadDataFrom(at, static_cast<ULONG>(count), chunk.data(),
                                               overwrite == VARIANT_TRUE ? TRUE : FALSE, &next);
      // A short take ends the load with S_FALSE and loaded still false; the pieces handed over
      // before it are not taken back.
      if (taken < count) return S_FALSE;
      // Follows the address the module hands back instead of adding count to the old one.
      at = next;
    }
    // fread returns 0 both at the end of the file and on a read error, and only ferror tells them
    // apart. An empty file therefore counts as loaded.
    if (std::ferror(file.get())) return S_FALSE;
    *loaded = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoKorvan::AddSectorSections(VARIANT start, VARIANT size, VARIANT_BOOL skipBad, VARIANT_BOOL* added) {
  if (!added) return Fail(E_POINTER);
  *added = VARIANT_FALSE;
  ULONG first = 0, remaining = 0;
  if (!ArgumentValue(start, first) || !ArgumentValue(size, remaining)) return Fail(E_INVALIDARG);
  // Only VARIANT_TRUE, which is -1, turns skipping on; a caller that passes 1 gets FALSE.
  const BOOL skip = skipBad == VARIANT_TRUE;
  return Guarded(TRUE, [&]() -> HRESULT {
    SectionList::CSectionList& list = m_progFile.Sections();
    // The old sections go before the start address is looked up, so a call that then finds no
    // module or sector leaves the list empty.
    list.RemoveSections(FALSE);
    CoFlashMod* module = FlashModAt(first);
    if (!module) return S_FALSE;
    LONG index = -1;
    CoFlashSector* sector = module->FindSector(first, &index);
    if (!sector) return S_FALSE;
    // Drops the sections added so far, so the list never keeps part of a request.
    auto fail = [&] {
      list.RemoveSections(FALSE);
      return S_FALSE;
    };
    // Adds [from, from + at most remaining) up to the range's end; FALSE when the list refuses it.
    auto add = [&](ULONG from, const CoFlashRange& range) {
      // The sum is made in 64 bits because a range may end at the top of the address space:
      // 0xFFFF0000 + 0x10000 would wrap to 0 in 32 bits. For a range at 0x1000 of size 0x1000,
      // starting at 0x1800 with 0x3000 remaining, end is 0x2000, count is 0x800 and 0x2800
      // remains.
      const uint64_t end = uint64_t{range.DataStart()} + range.GetSize();
      const ULONG count = static_cast<ULONG>(std::min<uint64_t>(remaining, end - from));
      if (count == 0) return TRUE;
      if (list.AddSection(from, count, nullptr, SectionList::ADD_JOIN) != SectionList::ERR_NONE) return FALSE;
      remaining -= count;
      return TRUE;
    };
    ULONG rangeIndex = 0;
    if (sector->IsLocked()) {
      // With skip set nothing is added and remaining stays whole, so the loop below starts with
      // the next sector. The size counts the bytes covered by sections, not the distance in
      // addresses: skipped sectors push the end further up.
      if (!skip) return fail();
    } else {
      for (; rangeIndex < sector->RangeCount(); ++rangeIndex)
        if (sector->GetRangeAt(rangeIndex)->ContainsDataAddress(first)) break;
      // The address can lie in the sector but in none of its data ranges, and there is no sensible
      // place to start then.
      if (rangeIndex >= sector->RangeCount()) return fail();
      if (!add(first, *sector->GetRangeAt(rangeIndex))) return fail();
    }
    while (remaining > 0) {
      ++rangeIndex;
      // Moves on until an unlocked sector with a range is found; a sector without ranges is passed
      // over as well. Running out of sectors while bytes remain fails the whole request, as does a
      // locked sector without skip.
      while (sector && (rangeIndex >= sector->RangeCount() || sector->IsLocked())) {
        sector = module->GetSector(static_cast<ULONG>(++index));
        if (!sector) return fail();
        if (sector->IsLocked() && !skip) return fail();
        rangeIndex = sector->IsLocked() ? sector->RangeCount() : 0;
      }
      const CoFlashRange* range = sector->GetRangeAt(rangeIndex);
      // Later ranges are taken from their start; only the very first one may begin in the middle.
      if (!add(range->DataStart(), *range)) return fail();
    }
    *added = VARIANT_TRUE;
    return S_OK;
  });
}
