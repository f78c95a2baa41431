/*
 * Keeps one Intel hex or S-record file as a list of address sections, moves its bytes into the
 * flash modules and can refill the same sections from target memory. Open comes first and parses
 * only the structure. The bytes are later either streamed from the file record by record, or
 * pulled into the sections by LoadFileData when a section transfer or checksum needs them.
 * m_targetData says that the sections hold bytes, from the file or from the target, and it
 * switches Save from copying the file to writing an export. The file is read again by name each
 * time, so it has to stay in place after Open.
 */
#include "components/korvan/KorvanProgFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "components/korvan/engine/FlashIntf.h"
#include "components/korvan/engine/KorvanError.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/header/ComponentResources.h"
#include "framework/seclist/BinaryReader.h"
#include "platform/core/Text.h"

using SectionList::CSection;
using SectionList::CSectionList;
using SectionList::tagError;

namespace {

// Cancel is tested once per block, so this size bounds how much is still read after a cancel.
constexpr ULONG kReadBlock = 1024;
constexpr DWORD kSpaceMapped = 1;
constexpr DWORD kSpaceUnmapped = 0x40000001;

// Follows one level of VT_BYREF|VT_VARIANT. A typed reference such as VT_BYREF|VT_I4 comes back
// unchanged, and the caller has to handle it.
const VARIANT& Dereferenced(const VARIANT& value) {
  if ((value.vt & VT_BYREF) && value.pvarVal && (value.vt & ~VT_BYREF) == VT_VARIANT) return *value.pvarVal;
  return value;
}

// The options are fetched anew for each operation, so a change of allowOverwrite after Open
// applies to the next pass over the file.
SectionList::tagAddMode OverlapMode(const KorvanFileOptions& options) {
  return options.allowOverwrite ? SectionList::ADD_MERGE : SectionList::ADD_JOIN;
}

}  // namespace

void CKorvanProgFile::ParseOffset(const VARIANT& offset, ULONG& value, BOOL& negative) {
  value = 0;
  negative = FALSE;
  const VARIANT& v = Dereferenced(offset);
  const VARTYPE type = v.vt & ~VT_BYREF;
  const bool byRef = (v.vt & VT_BYREF) != 0;
  switch (type) {
    case VT_I2:
      // The cast to USHORT prevents sign extension: -1 becomes 0x0000FFFF, not 0xFFFFFFFF.
      if (!byRef || v.piVal) value = static_cast<USHORT>(byRef ? *v.piVal : v.iVal);
      break;
    case VT_I4:
      // The bits are taken as they are and negative stays FALSE: -16 becomes 0xFFFFFFF0, which
      // ToModuleAddress adds with 32-bit wrap-around, the same as subtracting 16.
      if (!byRef || v.plVal) value = static_cast<ULONG>(byRef ? *v.plVal : v.lVal);
      break;
    case VT_R8: {
      if (byRef && !v.pdblVal) break;
      const double number = byRef ? *v.pdblVal : v.dblVal;
      // The double carries the sign apart from a full 32-bit magnitude: -4096.7 gives the value
      // 4096 with negative set.
      const double magnitude = std::trunc(std::fabs(number));
      // The test is written negated because a comparison with NaN is false; testing for "greater"
      // would let NaN reach the cast below, which is undefined for it.
      if (!(magnitude <= 4294967295.0)) break;  // out of range (or NaN): no offset
      value = static_cast<ULONG>(magnitude);
      // A fraction such as -0.5 truncates to 0 and is not marked negative, so a zero offset has
      // just one form.
      negative = number < 0 && value != 0;
      break;
    }
    default:
      break;
  }
}

CKorvanProgFile::SaveFormat CKorvanProgFile::ParseFormat(const VARIANT& format) {
  const VARIANT& v = Dereferenced(format);
  // A BSTR passed by typed reference does not match VT_BSTR and therefore also selects Intel hex.
  if (v.vt != VT_BSTR || !v.bstrVal) return SaveIntelHex;
  const std::string text = platform::BstrToUtf8(v.bstrVal);
  if (platform::EqualsNoCase(text, "sre")) return SaveMotorolaSre;
  if (platform::EqualsNoCase(text, "bin")) return SaveBinary;
  return SaveIntelHex;
}

// The arithmetic wraps at 32 bits: file address 0x100 with a negative offset of 0x200 gives
// 0xFFFFFF00.
ULONG CKorvanProgFile::ToModuleAddress(ULONG fileAddress) const {
  if (m_offset == 0) return fileAddress;
  return m_negative ? fileAddress - m_offset : fileAddress + m_offset;
}

// Fills the caller's list and leaves the members alone, which lets Open parse into m_sections and
// LoadFileData into a temporary list. m_name must be set before the call.
tagError CKorvanProgFile::ReadFile(CSectionList& list, FileType type, int readData, const KorvanFileOptions& options,
                                   ULONG& lastLine) const {
  const int lenient = options.ignoreErrorsInHexFiles ? 1 : 0;
  if (type == FileMotorolaSre) {
    SectionList::CMotorolaSreReader reader;
    const tagError error = reader.ReadFileExt(list, m_name.c_str(), readData, OverlapMode(options), lenient);
    lastLine = reader.GetLastLine();
    return error;
  }
  SectionList::CIntelHexReader reader;
  const tagError error = reader.ReadFileExt(list, m_name.c_str(), readData, OverlapMode(options), lenient);
  lastLine = reader.GetLastLine();
  return error;
}

// The reader's message, built from the error and the line, becomes the argument of the server's
// load error text.
HRESULT CKorvanProgFile::LoadFailed(CKorvanProgFileServer& server, tagError error, ULONG line) const {
  std::string text;
  SectionList::GetErrorMessage(text, error, line);
  return server.RecordFileError(E_FAIL, KE_LOAD_FILE_FAILED, text.c_str());
}

HRESULT CKorvanProgFile::Open(CKorvanProgFileServer& server, const char* path, const VARIANT& offset) {
  // An empty path is refused before anything is reset, so a file opened earlier stays open.
  if (!path || !*path) return server.RecordFileError(E_INVALIDARG, 0, nullptr);
  server.TraceFile(100, platform::Format("OpenFile: %s", path));
  m_targetData = FALSE;
  m_sections.RemoveSections(FALSE);
  m_name = path;  // the readers read it by name; kept also when loading fails
  ParseOffset(offset, m_offset, m_negative);

  const KorvanFileOptions options = server.GetFileOptions();
  ULONG line = 0;
  m_type = FileIntelHex;
  tagError error = ReadFile(m_sections, FileIntelHex, 0, options, line);
  // Only "not this file type" leads to the S-record attempt. Any other error means a faulty Intel
  // hex file, and its own error and line are reported. The list is emptied first so that nothing
  // from the first attempt mixes with the second.
  if (error == SectionList::ERR_INVALID_FILE_TYPE) {
    m_sections.RemoveSections(FALSE);
    m_type = FileMotorolaSre;
    error = ReadFile(m_sections, FileMotorolaSre, 0, options, line);
  }
  if (error != SectionList::ERR_NONE) {
    // No half-read structure stays behind a failed load.
    m_sections.RemoveSections(FALSE);
    // FileNone is what makes the later operations refuse to work, since the name alone is kept.
    m_type = FileNone;
    return LoadFailed(server, error, line);
  }
  if (m_offset != 0 && !m_sections.AddAddressOffset(m_offset, m_negative)) {
    m_sections.RemoveSections(FALSE);
    // With the offset cleared too, ToModuleAddress returns addresses unchanged after a refused
    // shift.
    m_offset = 0;
    m_negative = FALSE;
    m_type = FileNone;
    return server.RecordFileError(E_FAIL, KE_INVALID_LOAD_OFFSET, nullptr);
  }
  return S_OK;
}

HRESULT CKorvanProgFile::Save(CKorvanProgFileServer& server, const char* path, const VARIANT& format) {
  if (!path || !*path) return server.RecordFileError(E_INVALIDARG, 0, nullptr);
  const SaveFormat kind = ParseFormat(format);
  server.TraceFile(100, platform::Format("SaveFile: %s, %d", path, static_cast<int>(kind)));
  // Without section data the file is copied byte for byte: the requested format plays no part and
  // the addresses are the file's own. The export below writes the shifted addresses. Copying a
  // file onto itself is an error in copy_file and gives E_FAIL.
  if (!m_targetData) {
    if (m_type == FileNone || m_name.empty()) return S_FALSE;
    std::error_code ec;
    std::filesystem::copy_file(m_name, path, std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? E_FAIL : S_OK;
  }
  tagError error;
  switch (kind) {
    case SaveMotorolaSre: {
      SectionList::CMotorolaSreWriter writer;
      error = writer.WriteFile(m_sections, path);
      break;
    }
    case SaveBinary: {
      SectionList::CBinaryWriter writer;
      error = writer.WriteFile(m_sections, path);
      break;
    }
    default: {
      SectionList::CIntelHexWriter writer;
      error = writer.WriteFile(m_sections, path);
      break;
    }
  }
  return error == SectionList::ERR_NONE ? S_OK : E_FAIL;
}

// m_sections serves only as an address filter here; the bytes go from the reader to the server's
// modules and are not kept in the sections.
HRESULT CKorvanProgFile::StreamToModules(CKorvanProgFileServer& server, BOOL selectedOnly) {
  if (m_type == FileNone || m_name.empty()) return server.RecordFileError(E_FAIL, KE_NO_FILE_OPEN, nullptr);
  const KorvanFileOptions options = server.GetFileOptions();
  std::string errorText;
  HRESULT hr;
  BOOL outside = FALSE;
  // The filter holds the shifted addresses: the readers shift each record before filtering.
  if (m_type == FileMotorolaSre) {
    CKorvanMotorolaSreReader reader(server, options.ignoreErrorsInHexFiles);
    reader.SetAddressShift(m_offset, m_negative);
    hr = reader.Read(m_name.c_str(), &m_sections, selectedOnly, OverlapMode(options), errorText);
    outside = reader.DataOutsideModules();
  } else {
    CKorvanIntelHexReader reader(server, options.ignoreErrorsInHexFiles);
    reader.SetAddressShift(m_offset, m_negative);
    hr = reader.Read(m_name.c_str(), &m_sections, selectedOnly, OverlapMode(options), errorText);
    outside = reader.DataOutsideModules();
  }
  if (FAILED(hr)) {
    // A text means that the reader found fault with the file. An empty one means that the failure
    // came from a module.
    if (!errorText.empty()) return server.RecordFileError(E_FAIL, KE_LOAD_FILE_FAILED, errorText.c_str());
    return hr;  // the module's error stands
  }
  return outside && !options.ignoreMappingErrors ? S_FALSE : S_OK;
}

HRESULT CKorvanProgFile::SectionsToModules(CKorvanProgFileServer& server, BOOL selectedOnly) {
  if (!LoadFileData(server)) return E_FAIL;
  BOOL outside = FALSE;
  for (ULONG i = 0; i < m_sections.GetSectionCount(); ++i) {
    CSection* s = m_sections.GetSectionByIndex(i);
    if (!s || (selectedOnly && !s->IsSelected())) continue;
    const BYTE* data = s->GetBuffer(0, FALSE);
    if (!data) continue;
    ULONG taken = 0;
    const HRESULT hr = server.WriteToFlashModules(s->GetStartAddr(), s->GetSize(), data, &taken);
    if (FAILED(hr)) return hr;
    // A partly taken section does not stop the transfer: if 0xC00 of 0x1000 bytes are taken, the
    // next sections are still sent and the result is S_FALSE.
    if (taken < s->GetSize()) outside = TRUE;
  }
  return outside ? S_FALSE : S_OK;
}

BOOL CKorvanProgFile::LoadFileData(CKorvanProgFileServer& server) {
  if (m_targetData) return TRUE;
  if (m_type == FileNone || m_name.empty()) {
    server.RecordFileError(E_FAIL, KE_NO_FILE_OPEN, nullptr);
    return FALSE;
  }
  const KorvanFileOptions options = server.GetFileOptions();
  // The records go into a list of their own so that the existing sections keep their bounds and
  // selection and only gain data.
  CSectionList records;
  ULONG line = 0;
  tagError error = ReadFile(records, FileIntelHex, 1, options, line);
  if (error == SectionList::ERR_INVALID_FILE_TYPE || error == SectionList::ERR_NO_END_RECORD) {
    records.RemoveSections(FALSE);
    error = ReadFile(records, FileMotorolaSre, 1, options, line);
  }
  // The records need the same shift that Open gave the sections, or the overlaps below would
  // compare different address ranges.
  if (error == SectionList::ERR_NONE && m_offset != 0 && !records.AddAddressOffset(m_offset, m_negative))
    return server.RecordFileError(E_FAIL, KE_INVALID_LOAD_OFFSET, nullptr), FALSE;
  if (error != SectionList::ERR_NONE) {
    LoadFailed(server, error, line);
    return FALSE;
  }
  // Each file section takes the file's bytes it covers; bytes the file lacks stay 0xFF.
  for (ULONG i = 0; i < m_sections.GetSectionCount(); ++i) {
    CSection* s = m_sections.GetSectionByIndex(i);
    BYTE* buffer = s ? s->GetBuffer(0, TRUE) : nullptr;
    if (!buffer) return server.RecordFileError(E_OUTOFMEMORY, 0, nullptr), FALSE;
    // The end is kept in 64 bits: a section at 0xFFFFFF00 of size 0x100 ends at 0x100000000, which
    // would wrap to 0 in 32 bits.
    const uint64_t end = uint64_t{s->GetStartAddr()} + s->GetSize();
    for (CSection* r = records.GetFirstSection(FALSE); r; r = records.GetNextSection(FALSE)) {
      // For a section 0x1000-0x1FFF and a record at 0x1800 of size 0x1000, first is 0x1800 and
      // last 0x2000, so 0x800 bytes are copied to buffer + 0x800.
      const uint64_t first = std::max<uint64_t>(s->GetStartAddr(), r->GetStartAddr());
      const uint64_t last = std::min<uint64_t>(end, uint64_t{r->GetStartAddr()} + r->GetSize());
      if (first >= last) continue;
      ULONG copied = 0;
      r->GetDataByAddr(static_cast<ULONG>(first), static_cast<ULONG>(last - first), buffer + (first - s->GetStartAddr()),
                       &copied);
    }
  }
  // Set only after every section is filled, so a failure on the way makes the next call load
  // again.
  m_targetData = TRUE;
  return TRUE;
}

// One CRC runs through the sections in list order, and the gaps between them add nothing. Passing
// an earlier result as startValue seeds the next calculation with it.
HRESULT CKorvanProgFile::CalcCheckSum(CKorvanProgFileServer& server, BOOL selectedOnly, LONG startValue,
                                      LONG* checksum) {
  if (!checksum) return server.RecordFileError(E_POINTER, 0, nullptr);
  if (!LoadFileData(server)) return E_FAIL;
  CZEBCRCCalculator crc(CZEBCRCCalculator::c_dwCRC16Polynom);
  crc.SetCRC(static_cast<ULONG>(startValue));
  for (ULONG i = 0; i < m_sections.GetSectionCount(); ++i) {
    CSection* s = m_sections.GetSectionByIndex(i);
    if (!s || (selectedOnly && !s->IsSelected())) continue;
    if (const BYTE* data = s->GetBuffer(0, FALSE)) crc.AddBlock(s->GetSize(), data);
  }
  *checksum = static_cast<LONG>(crc.GetCRC());
  return S_OK;
}

HRESULT CKorvanProgFile::ReadFromTarget(CKorvanProgFileServer& server, CFlashIntf& target, BOOL ignoreMapping) {
  server.TraceFile(100, platform::Format("ReadFileSections (IgnoreMapping: %d)", ignoreMapping ? 1 : 0));
  if (!target.IsConnected()) return server.RecordFileError(E_FAIL, KE_TARGET_NOT_READY, nullptr);

  // The guard ends the command sequence on every way out, including early returns and exceptions.
  struct Access {
    CFlashIntf& target;
    explicit Access(CFlashIntf& t) : target(t) { target.BeginCmdSequence(); }
    ~Access() { target.EndCmdSequence(); }
  } access(target);

  const KorvanFileOptions options = server.GetFileOptions();
  const DWORD space = ignoreMapping ? kSpaceUnmapped : kSpaceMapped;
  uint64_t total = 0;
  // Also the divisor for the progress below. It is zero only when there are no bytes, and then the
  // block loop does not run.
  for (ULONG i = 0; i < m_sections.GetSectionCount(); ++i) total += m_sections.GetSectionByIndex(i)->GetSize();
  server.FireFileProgress(0);
  server.ClearFileReadCancel();
  m_targetData = TRUE;
  // Every section counts as unread until it is read completely.
  m_sections.SetSelection(TRUE);
  std::string readingFormat;
  ZEBHeader::LoadComponentString(KA_READING, readingFormat);

  HRESULT hr = S_OK;
  uint64_t done = 0;
  for (ULONG i = 0; i < m_sections.GetSectionCount() && hr == S_OK; ++i) {
    CSection* s = m_sections.GetSectionByIndex(i);
    server.TraceFile(50, platform::Format("Read Section: 0x%08X-0x%08X (%d bytes)", s->GetStartAddr(), s->GetEndAddr(),
                                          static_cast<int>(s->GetSize())));
    BYTE sum = 0;
    for (ULONG offset = 0; offset < s->GetSize(); offset += kReadBlock) {
      // The last block is shortened: a section of 2500 bytes is read as 1024, 1024 and 452.
      const ULONG count = std::min(kReadBlock, s->GetSize() - offset);
      const ULONG address = s->GetStartAddr() + offset;
      if (server.IsFileReadCancelled()) {
        hr = S_FALSE;
        break;
      }
      BYTE* buffer = s->GetBuffer(offset, TRUE);
      if (!buffer) {
        hr = server.RecordFileError(E_OUTOFMEMORY, 0, nullptr);
        break;
      }
      if (!readingFormat.empty())
        server.FireFileActionText(platform::Format(readingFormat.c_str(), address, address + count - 1));
      if (!target.ReadMemory(space, address, count, buffer, 0)) {
        // The option covers unreadable memory, not a lost connection: once the target is gone the
        // read fails in either case.
        if (!(options.ignoreReadMemErrors && target.IsConnected())) {
          hr = server.RecordFileError(E_FAIL, KE_READ_TARGET_FAILED, nullptr);
          break;
        }
        std::memset(buffer, 0, count);
      }
      // Runs after the zero fill, so the sum always matches the bytes stored in the section.
      for (ULONG k = 0; k < count; ++k) sum = static_cast<BYTE>(sum + buffer[k]);
      done += count;
      server.FireFileProgress(static_cast<LONG>(done * 100 / total));
    }
    if (hr != S_OK) break;
    s->SetSelection(FALSE);
    // The sum keeps its low 8 bits: the bytes 0xFF and 0x02 add up to 0x101 and are stored as
    // 0x80000001.
    s->SetAddData(0x80000000u + sum);
  }
  // TRUE limits the removal to selected sections. Those are the unfinished ones, because each
  // finished section was unselected above.
  if (hr != S_OK) m_sections.RemoveSections(TRUE);
  return hr;
}
