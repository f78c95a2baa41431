/*
 * Gives access to one memory map of the target: single values, lists, blocks, fills, copies and
 * checksums, and the filter list they pass through. Calls that may reach the target run inside
 * Entered, which holds the map's lock and the handler's access for the length of the operation;
 * Traced then logs, runs the route and passes a failure on. The route leads to m_filters, or to
 * m_raw when the mode carries kMemModeDirect, and m_raw forwards to the interfaces that Init
 * queried. The VARIANT methods convert their arguments and call the numeric ones. Without the
 * handler set by Init, Entered refuses each operation.
 */
#include "components/targintf/memmap/MemMap.h"

#include <algorithm>

#include "components/targintf/memmap/MemMapHandler.h"
#include "components/targintf/memmap/MemMapMessages.h"
#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/base/wrappers/ZEBDataUtilWrappers.h"
#include "framework/header/ZEBSectionWrappers.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"

// An automation client may keep a number once it has looked up the name, so a new member needs a
// new id and the existing ids must stay. The casts on WriteMem and ReadMem select the VARIANT
// signatures, as CoMemMap has numeric methods of the same names.
KRV_DISPATCH_TABLE(DIZEBMemoryMap) {
  using D = DIZEBMemoryMap;
  static const platform::DispatchTable table{
      platform::DispGet("Name", 1, &D::get_Name),
      platform::DispGet("Id", 2, &D::get_Id),
      platform::DispGet("Param1", 3, &D::get_Param1),
      platform::DispGet("StdRangeStart", 4, &D::get_StdRangeStart),
      platform::DispGet("StdRangeEnd", 5, &D::get_StdRangeEnd),
      platform::DispGet("Param2", 6, &D::get_Param2),
      platform::DispMethod("WriteMem", 7, static_cast<HRESULT (D::*)(VARIANT, VARIANT, VARIANT)>(&D::WriteMem)),
      platform::DispMethod("ReadMem", 8, static_cast<HRESULT (D::*)(VARIANT, VARIANT, VARIANT*)>(&D::ReadMem)),
      platform::DispMethod("WriteArray", 9, &D::WriteArray),
      platform::DispMethod("ReadArray", 10, &D::ReadArray),
      platform::DispMethod("WriteSections", 11, &D::WriteSections),
      platform::DispMethod("ReadSections", 12, &D::ReadSections),
      platform::DispGet("FilterCount", 13, &D::get_FilterCount),
      platform::DispMethod("FilterName", 14, &D::FilterName),
      platform::DispMethod("FilterId", 15, &D::FilterId),
      platform::DispMethod("FilterLevel", 16, &D::FilterLevel),
      platform::DispMethod("FilterIsWrite", 17, &D::FilterIsWrite),
      platform::DispMethod("FilterIsRead", 18, &D::FilterIsRead),
      platform::DispMethod("FilterIsExternal", 19, &D::FilterIsExternal),
      platform::DispMethod("FilterRangeCount", 20, &D::FilterRangeCount),
      platform::DispMethod("FilterRangeStart", 21, &D::FilterRangeStart),
      platform::DispMethod("FilterRangeEnd", 22, &D::FilterRangeEnd),
      platform::DispGet("WriteRangeCount", 23, &D::get_WriteRangeCount),
      platform::DispMethod("WriteRangeStart", 24, &D::WriteRangeStart),
      platform::DispMethod("WriteRangeEnd", 25, &D::WriteRangeEnd),
      platform::DispMethod("WriteRangeFilter", 26, &D::WriteRangeFilter),
      platform::DispGet("ReadRangeCount", 27, &D::get_ReadRangeCount),
      platform::DispMethod("ReadRangeStart", 28, &D::ReadRangeStart),
      platform::DispMethod("ReadRangeEnd", 29, &D::ReadRangeEnd),
      platform::DispMethod("ReadRangeFilter", 30, &D::ReadRangeFilter)};
  return table;
}

namespace {

// Target and host checksums are both added up from pieces of this many bytes. The total is a sum
// of piece checksums, not one checksum over the whole, so both sides must cut at the same places
// or equal data could give different totals.
constexpr ULONG kCrcPiece = 0x8000;

// VariantInit does not free what the VARIANT held, so out must be a fresh output argument. VT_UI4
// keeps an address such as 0x80000000 from showing up as a negative number.
void PutU4(ULONG value, VARIANT* out) {
  VariantInit(out);
  out->vt = VT_UI4;
  out->ulVal = value;
}

// A missing argument (VT_ERROR) or one that is empty.
bool Missing(const VARIANT& v) { return v.vt == VT_ERROR || v.vt == VT_EMPTY; }

}  // namespace

// ---------------------------------------------------------------- the raw primitives

template <class Ext, class Plain>
HRESULT CoMemMap::CRawAccess::Route(Ext&& ext, Plain&& plain) {
  // The extended interface is preferred because it takes the map id. The plain one cannot name a
  // map, so it serves map 0 only; a map with id 1 and just the plain interface answers E_NOTIMPL,
  // as does a map with neither. The interfaces are looked up at each call, so m_raw sees what Init
  // and Cleanup change.
  if (m_map.m_pMemAccessExt) return ext(m_map.m_pMemAccessExt.Get(), m_map.m_dwId);
  if (m_map.m_pMemAccess && m_map.m_dwId == 0) return plain(m_map.m_pMemAccess.Get());
  return E_NOTIMPL;
}

HRESULT CoMemMap::CRawAccess::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  return Route([&](ITargIntfMemAccessExt* f, ULONG id) { return f->WriteMem(id, mode, address, value, mask); },
               [&](ITargIntfMemAccess* f) { return f->WriteMem(mode, address, value, mask); });
}

HRESULT CoMemMap::CRawAccess::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  return Route([&](ITargIntfMemAccessExt* f, ULONG id) { return f->ReadMem(id, mode, address, value); },
               [&](ITargIntfMemAccess* f) { return f->ReadMem(mode, address, value); });
}

HRESULT CoMemMap::CRawAccess::ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask) {
  return m_map.m_pMemModify ? m_map.m_pMemModify->ModifyMem(mode, command, address, mask) : E_NOTIMPL;
}

HRESULT CoMemMap::CRawAccess::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                            IUnknown* progress) {
  return Route(
      [&](ITargIntfMemAccessExt* f, ULONG id) { return f->WriteMemMulti(id, mode, count, addresses, values, progress); },
      [&](ITargIntfMemAccess* f) { return f->WriteMemMulti(mode, count, addresses, values, progress); });
}

HRESULT CoMemMap::CRawAccess::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                           IZEBFlagArray* flags) {
  return Route(
      [&](ITargIntfMemAccessExt* f, ULONG id) { return f->ReadMemMulti(id, mode, count, addresses, values, flags); },
      [&](ITargIntfMemAccess* f) { return f->ReadMemMulti(mode, count, addresses, values, flags); });
}

HRESULT CoMemMap::CRawAccess::ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses,
                                             ULONG mask, IUnknown* progress) {
  return m_map.m_pMemModify ? m_map.m_pMemModify->ModifyMemMulti(mode, command, count, addresses, mask, progress)
                            : E_NOTIMPL;
}

HRESULT CoMemMap::CRawAccess::WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) {
  return Route([&](ITargIntfMemAccessExt* f, ULONG id) { return f->WriteBlock(id, mode, start, count, data, progress); },
               [&](ITargIntfMemAccess* f) { return f->WriteBlock(mode, start, count, data, progress); });
}

HRESULT CoMemMap::CRawAccess::ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  return Route([&](ITargIntfMemAccessExt* f, ULONG id) { return f->ReadBlock(id, mode, start, count, data, flags); },
               [&](ITargIntfMemAccess* f) { return f->ReadBlock(mode, start, count, data, flags); });
}

HRESULT CoMemMap::CRawAccess::FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) {
  return Route([&](ITargIntfMemAccessExt* f, ULONG id) { return f->FillBlock(id, mode, start, count, pattern); },
               [&](ITargIntfMemAccess* f) { return f->FillBlock(mode, start, count, pattern); });
}

HRESULT CoMemMap::CRawAccess::CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) {
  return Route([&](ITargIntfMemAccessExt* f, ULONG id) { return f->CopyBlock(id, mode, source, destination, count); },
               [&](ITargIntfMemAccess* f) { return f->CopyBlock(mode, source, destination, count); });
}

HRESULT CoMemMap::CRawAccess::CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) {
  return Route([&](ITargIntfMemAccessExt* f, ULONG id) { return f->CalcCRC(id, mode, start, count, checksum); },
               [&](ITargIntfMemAccess* f) { return f->CalcCRC(mode, start, count, checksum); });
}

// ---------------------------------------------------------------- class operations

CoMemMap::CoMemMap() = default;

CoMemMap::~CoMemMap() { Cleanup(); }

BOOL CoMemMap::Init(CoMemMapHandler* handler, CZEBDiagHelper* diag, IUnknown* targIntf, ULONG id,
                     const std::string& name, BOOL crc32) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_pHandler = handler;
  m_pDiag = diag;
  m_dwId = id;
  m_strName = name;
  m_bCRC32 = crc32;
  // The filter list gets a pointer to m_raw, which reads the map's members only when called, so
  // the interfaces may be queried after this step. A failure here ends Init before they are.
  if (!m_filters.Init(diag, &m_raw)) return FALSE;
  if (targIntf) {
    // Each of the three interfaces is optional. A missing one is left null, which Route and the
    // modify calls test, and Init still succeeds; the absence shows up later as E_NOTIMPL.
    if (FAILED(targIntf->QueryInterface(IID_PPV_ARGS(&m_pMemAccess)))) m_pMemAccess = nullptr;
    if (FAILED(targIntf->QueryInterface(IID_PPV_ARGS(&m_pMemModify)))) m_pMemModify = nullptr;
    if (FAILED(targIntf->QueryInterface(IID_PPV_ARGS(&m_pMemAccessExt)))) m_pMemAccessExt = nullptr;
  }
  return TRUE;
}

// With the handler gone, BeginAccess refuses from here on, so a caller that still holds a
// reference gets the refused result instead of reaching released interfaces. The id becomes
// 0xFFFFFFFF, which is not the 0 that Route accepts for the plain interface.
void CoMemMap::Cleanup() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_filters.Reset();
  m_dwId = 0xFFFFFFFF;
  m_strName.clear();
  m_pMemAccess = nullptr;
  m_pMemModify = nullptr;
  m_pMemAccessExt = nullptr;
  m_pHandler = nullptr;
  m_pDiag = nullptr;
}

// On TRUE the lock stays held and the caller must pair it with EndAccess on the same thread; on
// FALSE nothing is held. The lock is recursive, so an operation may call another one, as the
// VARIANT methods do, and the handler is then entered once per nesting level. In this code level 1
// goes with memory operations and level 0 with properties, filter handling and the Direct methods.
BOOL CoMemMap::BeginAccess(ULONG level) {
  m_lock.lock();
  if (!m_pHandler || !m_pHandler->EnterAccess(level)) {
    m_lock.unlock();
    return FALSE;
  }
  return TRUE;
}

void CoMemMap::EndAccess() {
  // Leaves in the reverse order of BeginAccess. The handler can be null if Cleanup ran on this
  // thread within the operation; the lock must be released even then.
  if (m_pHandler) m_pHandler->LeaveAccess();
  m_lock.unlock();
}

// Neither this nor the next three methods take the lock; InstallFilter, RemoveFilter,
// SetFilterName and GetFilterName call them inside Entered. Only S_OK counts as installed, so
// another success code becomes FALSE.
BOOL CoMemMap::AddFilter(ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                         IZEBMemoryAccessFilter* filter, ULONG* id) {
  return m_filters.InstallFilter(level, count, ranges, rights, mode, filter, id) == S_OK;
}

BOOL CoMemMap::RemoveMapFilter(ULONG id) { return m_filters.RemoveFilter(id) == S_OK; }

BOOL CoMemMap::SetMapFilterName(ULONG id, const std::string& name) {
  // An unknown id is passed over and still answers TRUE, so SetFilterName reports S_OK for it,
  // while GetMapFilterName answers FALSE.
  if (CMemoryFilter* filter = m_filters.FindFilter(id)) filter->SetName(name);
  return TRUE;
}

BOOL CoMemMap::GetMapFilterName(ULONG id, std::string& name) {
  const CMemoryFilter* filter = m_filters.FindFilter(id);
  if (!filter) return FALSE;
  name = filter->GetName();
  return TRUE;
}

BOOL CoMemMap::IsWritable(ULONG start, ULONG count) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_filters.IsWritable(start, count);
}

BOOL CoMemMap::IsLogLevel(ULONG level) const { return m_pDiag && m_pDiag->IsLogLevel(level); }

// Width code 2 needs an even address and code 3 a multiple of 4; other codes accept any address.
// Code 3 with 0x1002 leaves 0x1002 & 3 = 2 and is refused.
BOOL CoMemMap::CheckAlignment(ULONG mode, ULONG address) {
  switch (mode & kMemModeWidthMask) {
    case 2: return (address & 1) == 0;
    case 3: return (address & 3) == 0;
    default: return TRUE;
  }
}

BOOL CoMemMap::CheckConnection() { return m_pHandler && m_pHandler->CheckConnection(); }

BOOL CoMemMap::GetDwordArg(const VARIANT& value, ULONG& number) {
  DWORD v = 0;
  if (!AtlExt::GetDwordFromVariant(value, v)) return FALSE;
  number = v;
  return TRUE;
}


// ---------------------------------------------------------------- the traced frame

template <class F>
HRESULT CoMemMap::Entered(ULONG level, HRESULT refused, F&& op) {
  // The refused result is the caller's choice: E_FAIL for memory operations and filter names,
  // S_FALSE for properties and for installing or removing a filter.
  if (!BeginAccess(level)) return refused;
  HRESULT hr;
  // An exception must not pass this frame: EndAccess would be skipped, leaving lock and handler
  // taken, and COM callers expect an HRESULT.
  try {
    hr = op();
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  EndAccess();
  return hr;
}

// A failed access: its message when the log level asks for messages, and the connection check
// whatever the level (a lost connection makes the result E_FAIL).
HRESULT CoMemMap::Failed(HRESULT hr, UINT id, ULONG a, ULONG b) {
  if (IsLogLevel(10)) m_pDiag->FormatResourceError(id, E_FAIL, 0, a, b);
  return CheckConnection() ? hr : E_FAIL;
}

template <class F>
HRESULT CoMemMap::Traced(const char* name, const std::string& call, F&& route,
                         const std::function<HRESULT(HRESULT)>& failed, const std::function<std::string()>& extra) {
  const bool trace = IsLogLevel(100);
  if (trace) m_pDiag->LevelPrintf(2, "%s", call.c_str());
  const DWORD start = GetTickCount();
  HRESULT hr = route();
  // Runs before the closing line, so the logged result is the one the caller gets, and the logged
  // time includes the message and the connection check. The unsigned tick difference survives a
  // wrap: from 0xFFFFFFF0 to 0x10 gives 0x20, which is 32 ms.
  if (FAILED(hr) && failed) hr = failed(hr);
  if (trace) {
    std::string line = platform::Format("%s, Result: 0x%08X, Time: %d, State: 0x%08X", name, static_cast<unsigned>(hr),
                                        static_cast<int>(GetTickCount() - start), GetState());
    if (extra) line += extra();
    m_pDiag->LevelPrintf(2, "%s", line.c_str());
  }
  return hr;
}

// ---------------------------------------------------------------- IZEBMemoryMap

HRESULT CoMemMap::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  if (!CheckAlignment(mode, address)) return E_INVALIDARG;
  return Entered(1, E_FAIL, [&] {
    // A mask of all ones selects every bit and is passed down as 0, the value the VARIANT version
    // uses, which has no mask argument. The trace line still shows the mask as it was given.
    const ULONG used = mask == 0xFFFFFFFF ? 0 : mask;
    return Traced(
        "WriteMem",
        platform::Format("WriteMem(Mode: 0x%08X, Addr: 0x%08X, Data: 0x%08X, Mask: 0x%08X)", mode, address, value, mask),
        [&] {
          // The direct bit only chooses the route; it is stripped because m_raw hands the mode on
          // to the target interface unchanged. The other operations follow the same pattern.
          return (mode & kMemModeDirect) ? m_raw.WriteMem(mode & ~kMemModeDirect, address, value, used)
                                         : m_filters.WriteMem(mode, address, value, used);
        },
        [&](HRESULT hr) { return Failed(hr, IDS_MM_WRITE_FAILED, address); });
  });
}

HRESULT CoMemMap::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  if (!value) return E_POINTER;
  if (!CheckAlignment(mode, address)) return E_INVALIDARG;
  return Entered(1, E_FAIL, [&] {
    return Traced(
        "ReadMem", platform::Format("ReadMem(Mode: 0x%08X, Addr: 0x%08X)", mode, address),
        [&] {
          return (mode & kMemModeDirect) ? m_raw.ReadMem(mode & ~kMemModeDirect, address, value)
                                         : m_filters.ReadMem(mode, address, value);
        },
        // A cancelled read is no failure of the target: no message, no check.
        [&](HRESULT hr) { return hr == E_ABORT ? E_FAIL : Failed(hr, IDS_MM_READ_FAILED, address); },
        [&] { return platform::Format(", Value: 0x%08X", *value); });
  });
}

HRESULT CoMemMap::ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask) {
  return Entered(1, E_FAIL, [&] {
    return Traced(
        "ModifyMem",
        platform::Format("ModifyMem(Mode: 0x%08X,Cmd: 0x%08X, Addr: 0x%08X, Mask: 0x%08X)", mode, command, address, mask),
        [&] {
          return (mode & kMemModeDirect) ? m_raw.ModifyMem(mode & ~kMemModeDirect, command, address, mask)
                                         : m_filters.ModifyMem(mode, command, address, mask);
        },
        [&](HRESULT hr) { return Failed(hr, IDS_MM_MODIFY_FAILED, address); });
  });
}

namespace {

// One bad address refuses the whole list before a single item is accessed: with width code 2, the
// addresses 0x100 and 0x103 give E_INVALIDARG and 0x100 is left alone too. Refusing count 0 also
// lets the failure messages of both callers use addresses[0].
HRESULT CheckMulti(ULONG mode, ULONG count, const ULONG* addresses, const void* values) {
  if (count == 0) return E_INVALIDARG;
  if (!addresses || !values) return E_POINTER;
  for (ULONG i = 0; i < count; ++i)
    if (!CoMemMap::CheckAlignment(mode, addresses[i])) return E_INVALIDARG;
  return S_OK;
}

}  // namespace

HRESULT CoMemMap::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                IUnknown* progress) {
  if (const HRESULT hr = CheckMulti(mode, count, addresses, values); hr != S_OK) return hr;
  return Entered(1, E_FAIL, [&] {
    return Traced(
        "WriteMemMulti", platform::Format("WriteMemMulti(Mode: 0x%08X, Items: %d)", mode, static_cast<int>(count)),
        [&] {
          return (mode & kMemModeDirect) ? m_raw.WriteMemMulti(mode & ~kMemModeDirect, count, addresses, values, progress)
                                         : m_filters.WriteMemMulti(mode, count, addresses, values, progress);
        },
        [&](HRESULT hr) { return Failed(hr, IDS_MM_WRITE_FAILED, addresses[0]); });
  });
}

HRESULT CoMemMap::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) {
  if (const HRESULT hr = CheckMulti(mode, count, addresses, values); hr != S_OK) return hr;
  return Entered(1, E_FAIL, [&] {
    // Mode 0 is replaced by the filter list's default before the direct bit is tested, so a
    // default that carries the bit goes past the filters as well. The trace shows the mode
    // actually used.
    const ULONG used = mode == 0 ? m_filters.m_dwDefaultMode : mode;
    return Traced(
        "ReadMemMulti", platform::Format("ReadMemMulti(Mode: 0x%08X, Items: %d)", used, static_cast<int>(count)),
        [&] {
          return (used & kMemModeDirect) ? m_raw.ReadMemMulti(used & ~kMemModeDirect, count, addresses, values, flags)
                                         : m_filters.ReadMemMulti(used, count, addresses, values, flags);
        },
        [&](HRESULT hr) { return Failed(hr, IDS_MM_READ_FAILED, addresses[0]); });
  });
}

HRESULT CoMemMap::ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses, ULONG mask,
                                 IUnknown* progress) {
  if (!addresses) return E_POINTER;
  // Count 0 is let through here, unlike in CheckMulti, so the loop checks nothing and the failure
  // message has to guard its use of addresses[0].
  for (ULONG i = 0; i < count; ++i)
    if (!CheckAlignment(mode, addresses[i])) return E_INVALIDARG;
  return Entered(1, E_FAIL, [&] {
    return Traced(
        "ModifyMemMulti",
        platform::Format("ModifyMemMulti(Mode: 0x%08X,Cmd: 0x%08X, Items: %d)", mode, command, static_cast<int>(count)),
        [&] {
          return (mode & kMemModeDirect)
                     ? m_raw.ModifyMemMulti(mode & ~kMemModeDirect, command, count, addresses, mask, progress)
                     : m_filters.ModifyMemMulti(mode, command, count, addresses, mask, progress);
        },
        [&](HRESULT hr) { return Failed(hr, IDS_MM_MODIFY_FAILED, count ? addresses[0] : 0); });
  });
}

namespace {

std::string BlockLine(const char* name, ULONG mode, ULONG start, ULONG count) {
  return platform::Format("%s(Mode: 0x%08X, Start: 0x%08X, Bytes: %d (0x%08X))", name, mode, start,
                          static_cast<int>(count), count);
}

}  // namespace

HRESULT CoMemMap::WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) {
  if (!data) return E_POINTER;
  // The failure message names the block by first and last address, both inclusive: start 0x1000
  // with 0x100 bytes gives 0x10FF as the end.
  return Entered(1, E_FAIL, [&] {
    return Traced(
        "WriteBlock", BlockLine("WriteBlock", mode, start, count),
        [&] {
          return (mode & kMemModeDirect) ? m_raw.WriteBlock(mode & ~kMemModeDirect, start, count, data, progress)
                                         : m_filters.WriteBlock(mode, start, count, data, progress);
        },
        [&](HRESULT hr) { return Failed(hr, IDS_MM_WRITE_BLOCK_FAILED, start, start + count - 1); });
  });
}

HRESULT CoMemMap::ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  if (!data) return E_POINTER;
  return Entered(1, E_FAIL, [&] {
    // A flag array too small for the block, or not yet walked, gets one flag per byte.
    if (flags) {
      ULONG bits = 0, cursor = 0;
      flags->GetFlagCount(FALSE, &bits);
      flags->GetCursor(&cursor);
      // For a block of 100 bytes, an array of 64 flags is set up again, and so is one of 128 flags
      // with its cursor at 0; one of 128 flags with the cursor at 40 is passed on as it is.
      if ((bits < count || cursor == 0) && FAILED(flags->InitFlags(count, 0))) {
        if (IsLogLevel(10)) m_pDiag->ResourceError(IDS_MM_FLAGS_FAILED, E_FAIL, nullptr, nullptr, 0);
        // The flags are an extra for the caller: without them the read still goes ahead, and its
        // result does not tell that they are missing.
        flags = nullptr;
      }
    }
    return Traced(
        "ReadBlock", BlockLine("ReadBlock", mode, start, count),
        [&] {
          return (mode & kMemModeDirect) ? m_raw.ReadBlock(mode & ~kMemModeDirect, start, count, data, flags)
                                         : m_filters.ReadBlock(mode, start, count, data, flags);
        },
        [&](HRESULT hr) { return Failed(hr, IDS_MM_READ_BLOCK_FAILED, start, start + count - 1); });
  });
}

HRESULT CoMemMap::FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) {
  return Entered(1, E_FAIL, [&] {
    return Traced(
        "FillBlock",
        platform::Format("FillBlock(Mode: 0x%08X, Start: 0x%08X, Bytes: %d (0x%08X), Pattern: 0x%08X)", mode, start,
                         static_cast<int>(count), count, pattern),
        [&] {
          return (mode & kMemModeDirect) ? m_raw.FillBlock(mode & ~kMemModeDirect, start, count, pattern)
                                         : m_filters.FillBlock(mode, start, count, pattern);
        },
        [&](HRESULT hr) { return Failed(hr, IDS_MM_FILL_BLOCK_FAILED, start, start + count - 1); });
  });
}

HRESULT CoMemMap::CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) {
  return Entered(1, E_FAIL, [&] {
    return Traced(
        "CopyBlock",
        platform::Format("CopyBlock(Mode: 0x%08X, SrcAddr: 0x%08X, DstAddr: 0x%08X, Bytes: %d (0x%08X))", mode, source,
                         destination, static_cast<int>(count), count),
        [&] {
          return (mode & kMemModeDirect) ? m_raw.CopyBlock(mode & ~kMemModeDirect, source, destination, count)
                                         : m_filters.CopyBlock(mode, source, destination, count);
        },
        [&](HRESULT hr) { return Failed(hr, IDS_MM_COPY_BLOCK_FAILED, source, destination); });
  });
}

HRESULT CoMemMap::CalcTargetCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) {
  if (!checksum) return E_POINTER;
  return Entered(1, E_FAIL, [&] {
    const ULONG mask = CrcMask();
    ULONG total = 0;
    *checksum = 0;
    // The failure handler passed to Traced is null because a failed piece reports itself, with its
    // own address range, and the message and connection check must not run twice.
    return Traced(
        "CalcTargetCRC", BlockLine("CalcTargetCRC", mode, start, count),
        [&] {
          // Zero bytes ask nothing and have no checksum.
          HRESULT result = E_FAIL, noted = S_OK;
          // With start 0x1000 and count 0x12000 the pieces are 0x8000 bytes at 0x1000, 0x8000 at
          // 0x9000 and 0x2000 at 0x11000. done ends at exactly count, so the loop cannot step past
          // it even for a count near 0xFFFFFFFF.
          for (ULONG done = 0; done < count;) {
            const ULONG n = std::min(count - done, kCrcPiece);
            const ULONG at = start + done;
            ULONG piece = 0;
            result = (mode & kMemModeDirect) ? m_raw.CalcCRC(mode & ~kMemModeDirect, at, n, &piece)
                                             : m_filters.CalcCRC(mode, at, n, &piece, mask);
            // The first failed piece ends the checksum, whatever the log level.
            if (FAILED(result)) {
              // The sum of the pieces before this one is still stored in *checksum, so callers
              // must go by the result and not by the value.
              result = Failed(result, IDS_MM_CRC_FAILED, at, at + n - 1);
              break;
            }
            // A piece that was only partly served is not forgotten behind later whole ones.
            if (result != S_OK && noted == S_OK) noted = result;
            // Keeps the sum within the checksum's width: with a mask of 0xFFFF, 0xFFF0 + 0x0020
            // becomes 0x0010. Only the filter route is given the mask, so a piece from m_raw is
            // cut to size here.
            total = (total + piece) & mask;
            done += n;
          }
          *checksum = total;
          // If the last piece answered S_OK, the first partial answer wins: S_FALSE followed by
          // S_OK gives S_FALSE. Otherwise the last piece's own result is returned, which is also
          // how a failure, or the initial E_FAIL for count 0, gets out.
          return result == S_OK ? noted : result;
        },
        nullptr, [&] { return platform::Format(", CRC: 0x%08X", *checksum); });
  });
}

template <class F>
ULONG CoMemMap::HostChecksum(ULONG count, F&& piece) const {
  // Must stay in step with CalcTargetCRC: same piece size, same masked sum, and a new calculator
  // for each piece so that no state carries over from the one before. SectionAccess compares the
  // two totals directly. Count 0 gives 0 here, whereas CalcTargetCRC answers E_FAIL.
  ULONG total = 0;
  for (ULONG done = 0; done < count;) {
    const ULONG n = std::min(count - done, kCrcPiece);
    CZEBCRCCalculator calculator(m_bCRC32 ? 32 : CZEBCRCCalculator::c_dwCRC16Polynom);
    total = (total + piece(calculator, done, n)) & CrcMask();
    done += n;
  }
  return total;
}

// The host checksums need no target: they take only the map's lock.
HRESULT CoMemMap::CalcBlockCRC(ULONG start, ULONG count, const BYTE* data, ULONG* checksum) {
  if (!data || !checksum) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return Traced(
      "CalcBlockCRC",
      platform::Format("CalcBlockCRC(Start: 0x%08X, Bytes: %d (0x%08X))", start, static_cast<int>(count), count),
      [&] {
        *checksum = HostChecksum(
            count, [&](CZEBCRCCalculator& c, ULONG offset, ULONG n) { return c.CalcBlock(n, data + offset); });
        return S_OK;
      },
      nullptr, [&] { return platform::Format(", CRC: 0x%08X", *checksum); });
}

HRESULT CoMemMap::CalcPatternCRC(ULONG start, ULONG count, BYTE pattern, ULONG* checksum) {
  if (!checksum) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return Traced(
      "CalcPatternCRC",
      platform::Format("CalcPatternCRC(Start: 0x%08X, Bytes: %d (0x%08X), Pattern: 0x%02X)", start,
                       static_cast<int>(count), count, static_cast<unsigned>(pattern)),
      [&] {
        *checksum =
            HostChecksum(count, [&](CZEBCRCCalculator& c, ULONG, ULONG n) { return c.CalcBytes(pattern, n); });
        return S_OK;
      },
      nullptr, [&] { return platform::Format(", CRC: 0x%08X", *checksum); });
}

// Does nothing; a target that cannot be entered is no failure of it either.
HRESULT CoMemMap::Reserved14(ULONG, ULONG, ULONG, ULONG, ULONG, ULONG) {
  return Entered(1, S_OK, [] { return S_OK; });
}

// ---------------------------------------------------------------- IZEBMemoryMapConfig

HRESULT CoMemMap::InitFromMcuInfo(IUnknown* controller, BOOL noKorvanFilters) {
  try {
    // Takes the lock without entering the handler, so the map can be configured while the handler
    // would refuse access.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    platform::ComPtr<IZEBMcuInfo> mcu;
    if (!controller || FAILED(controller->QueryInterface(IID_PPV_ARGS(&mcu))) || !mcu) return E_FAIL;
    return m_filters.InitFromMcuInfo(mcu.Get(), noKorvanFilters) ? S_OK : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoMemMap::InitStandardRange() {
  try {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_filters.InitStandardRange(m_dwStdRangeStart, m_dwStdRangeEnd) ? S_OK : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// ---------------------------------------------------------------- IZEBHandleMemoryFilter

HRESULT CoMemMap::InstallFilter(ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                                IZEBMemoryAccessFilter* filter, ULONG* id) {
  if (count == 0 || !ranges || !filter) return E_INVALIDARG;
  if (!id) return E_POINTER;
  // S_FALSE stands for a refused entry as well as a failed installation, and it passes SUCCEEDED,
  // so a caller must compare with S_OK before using *id.
  return Entered(0, S_FALSE,
                 [&] { return AddFilter(level, count, ranges, rights, mode, filter, id) ? S_OK : S_FALSE; });
}

HRESULT CoMemMap::RemoveFilter(ULONG id) {
  return Entered(0, S_FALSE, [&] { return RemoveMapFilter(id) ? S_OK : S_FALSE; });
}

HRESULT CoMemMap::WriteMemDirect(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  // The Direct methods go to m_raw without trace line, failure message, connection check or
  // alignment test. The mode is passed on as given, so kMemModeDirect must not be set in it:
  // nothing here strips the bit.
  return Entered(0, E_FAIL, [&] { return m_raw.WriteMem(mode, address, value, mask); });
}

HRESULT CoMemMap::ReadMemDirect(ULONG mode, ULONG address, ULONG* value) {
  return Entered(0, E_FAIL, [&] { return m_raw.ReadMem(mode, address, value); });
}

HRESULT CoMemMap::WriteBlockDirect(ULONG mode, ULONG start, ULONG count, const BYTE* data) {
  return Entered(0, E_FAIL, [&] { return m_raw.WriteBlock(mode, start, count, data, nullptr); });
}

HRESULT CoMemMap::ReadBlockDirect(ULONG mode, ULONG start, ULONG count, BYTE* data) {
  return Entered(0, E_FAIL, [&] { return m_raw.ReadBlock(mode, start, count, data, nullptr); });
}

HRESULT CoMemMap::CalcCRCDirect(ULONG mode, ULONG start, ULONG count, ULONG* checksum) {
  // Asks for the whole count in one call, so above 0x8000 bytes the result need not equal that of
  // CalcTargetCRC, which adds up pieces.
  return Entered(0, E_FAIL, [&] { return m_raw.CalcCRC(mode, start, count, checksum); });
}

HRESULT CoMemMap::SetFilterName(ULONG id, BSTR name) {
  return Entered(0, E_FAIL, [&] {
    SetMapFilterName(id, name ? platform::BstrToUtf8(name) : std::string());
    return S_OK;
  });
}

HRESULT CoMemMap::GetFilterName(ULONG id, BSTR* name) {
  if (!name) return E_POINTER;
  return Entered(0, E_FAIL, [&] {
    std::string text;
    // An unknown id fails and leaves *name unwritten; on S_OK the caller owns the string, as usual
    // for a BSTR output.
    if (!GetMapFilterName(id, text)) return E_FAIL;
    *name = platform::AllocBstr(text);
    return *name ? S_OK : E_OUTOFMEMORY;
  });
}

// ---------------------------------------------------------------- IZebMemAccess

HRESULT CoMemMap::Read(ULONG address, ULONG count, BYTE* buffer) {
  if (!buffer) return E_POINTER;
  return ReadBlock(0, address, count, buffer, nullptr);
}

HRESULT CoMemMap::Write(ULONG address, ULONG count, const BYTE* buffer) {
  if (!buffer) return E_POINTER;
  return WriteBlock(0, address, count, buffer, nullptr);
}

// ---------------------------------------------------------------- DIZEBMemoryMap

HRESULT CoMemMap::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  // A refused entry answers S_FALSE and leaves *name as it was, so the string may be used only
  // after S_OK. The other property getters behave the same way.
  return Entered(0, S_FALSE, [&] {
    *name = platform::AllocBstr(m_strName);
    return *name ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CoMemMap::get_Id(LONG* id) {
  if (!id) return E_POINTER;
  return Entered(0, S_FALSE, [&] { return *id = static_cast<LONG>(m_dwId), S_OK; });
}

HRESULT CoMemMap::get_Param1(LONG* value) {
  if (!value) return E_POINTER;
  return Entered(0, S_FALSE, [&] { return *value = static_cast<LONG>(m_dwParam1), S_OK; });
}

HRESULT CoMemMap::get_StdRangeStart(VARIANT* start) {
  if (!start) return E_POINTER;
  return Entered(0, S_FALSE, [&] { return PutU4(m_dwStdRangeStart, start), S_OK; });
}

HRESULT CoMemMap::get_StdRangeEnd(VARIANT* end) {
  if (!end) return E_POINTER;
  return Entered(0, S_FALSE, [&] { return PutU4(m_dwStdRangeEnd, end), S_OK; });
}

HRESULT CoMemMap::get_Param2(LONG* value) {
  if (!value) return E_POINTER;
  return Entered(0, S_FALSE, [&] { return *value = static_cast<LONG>(m_dwParam2), S_OK; });
}

HRESULT CoMemMap::WriteMem(VARIANT address, VARIANT value, VARIANT mode) {
  // Enters once here and again in the numeric WriteMem, which the recursive lock allows. The outer
  // entry holds the lock from reading the default mode until the write that uses it is done.
  return Entered(1, E_FAIL, [&] {
    ULONG a = 0, v = 0, m = 0;
    if (!GetDwordArg(address, a) || !GetDwordArg(value, v)) return E_INVALIDARG;
    // An omitted mode leaves m at 0, which the next step replaces by the default, just like a mode
    // given as 0. A mode that is present but cannot be converted is an error.
    if (!Missing(mode) && !GetDwordArg(mode, m)) return E_INVALIDARG;
    if (m == 0) m = m_filters.m_dwDefaultMode;
    return WriteMem(m, a, v, 0);
  });
}

HRESULT CoMemMap::ReadMem(VARIANT address, VARIANT mode, VARIANT* value) {
  if (!value) return E_POINTER;
  return Entered(1, E_FAIL, [&] {
    ULONG a = 0, m = 0, v = 0;
    if (!GetDwordArg(address, a)) return E_INVALIDARG;
    if (!Missing(mode) && !GetDwordArg(mode, m)) return E_INVALIDARG;
    if (m == 0) m = m_filters.m_dwDefaultMode;
    const HRESULT hr = ReadMem(m, a, &v);
    // The VARIANT is written only on success, so after a failure it still holds what the caller
    // put there.
    if (SUCCEEDED(hr)) PutU4(v, value);
    return hr;
  });
}

HRESULT CoMemMap::ArrayAccess(VARIANT address, IUnknown* array, bool write) {
  return Entered(1, E_FAIL, [&] {
    ULONG a = 0;
    if (!GetDwordArg(address, a) || !array) return E_INVALIDARG;
    CZEBArrayWrapper wrapper;
    // A failing Create means the object is no usable array, which is an argument error; uncaught,
    // it would reach Entered and come back as E_UNEXPECTED.
    try {
      wrapper.Create(array);
    } catch (...) {
      return E_INVALIDARG;
    }
    const LONG type = wrapper.GetType();
    // Turns the element type into bytes per element, so 10 elements of type 3 make 40 bytes. Type
    // codes other than 2 and 3 count as single bytes.
    const ULONG size = type == 2 ? 2 : type == 3 ? 4 : 1;
    const ULONG bytes = static_cast<ULONG>(wrapper.GetSize()) * size;
    BYTE* buffer = wrapper.GetBuffer();
    return write ? WriteBlock(1, a, bytes, buffer, nullptr) : ReadBlock(1, a, bytes, buffer, nullptr);
  });
}

HRESULT CoMemMap::WriteArray(VARIANT address, IUnknown* array) { return ArrayAccess(address, array, true); }

HRESULT CoMemMap::ReadArray(VARIANT address, IUnknown* array) { return ArrayAccess(address, array, false); }

HRESULT CoMemMap::SectionAccess(IUnknown* sectionList, bool write, LONG verify) {
  CZEBSectionListWrapper list;
  if (!list.Attach(sectionList)) return E_INVALIDARG;
  // One entry spans the whole list, so no other thread's operation on this map comes between the
  // sections or between a write and its verification.
  return Entered(1, E_FAIL, [&] {
    // Stays E_FAIL if the list is empty or none of its sections can be fetched, so such a list
    // does not pass for success.
    HRESULT hr = E_FAIL;
    const LONG count = list.GetSectionCount();
    for (LONG i = 0; i < count; ++i) {
      CZEBSectionWrapper section;
      if (!list.GetSectionByIndex(i, section)) continue;
      const ULONG start = section.GetStartAddr();
      const ULONG size = static_cast<ULONG>(section.GetSize());
      BYTE* data = section.GetBuffer(0, write ? 0 : 1);
      if (!data) return E_FAIL;
      hr = write ? WriteBlock(1, start, size, data, nullptr) : ReadBlock(1, start, size, data, nullptr);
      // Stops at anything but S_OK, so a partial success ends the run too. Sections handled before
      // this one stay written or read.
      if (hr != S_OK) return hr;
      if (write && verify) {
        ULONG target = 0, host = 0;
        // Checks the written bytes through checksums instead of reading them back into a second
        // buffer. Both sides use pieces of 0x8000 bytes and the same mask, so the totals can be
        // compared directly.
        hr = CalcTargetCRC(1, start, size, &target);
        if (hr != S_OK) return hr;
        CalcBlockCRC(start, size, data, &host);
        if (target != host) return E_FAIL;
      }
    }
    return hr;
  });
}

HRESULT CoMemMap::WriteSections(IUnknown* sectionList, LONG verify) { return SectionAccess(sectionList, true, verify); }

HRESULT CoMemMap::ReadSections(IUnknown* sectionList) { return SectionAccess(sectionList, false, 0); }

HRESULT CoMemMap::get_FilterCount(LONG* count) {
  if (!count) return E_POINTER;
  return Entered(0, S_FALSE, [&] { return *count = static_cast<LONG>(m_filters.GetFilterCount()), S_OK; });
}

namespace {

// The filter at an index, or E_INVALIDARG.
template <class F>
HRESULT OnFilter(CMemoryFilterList& list, LONG index, F&& op) {
  // A negative index is caught before the cast, which would turn -1 into the largest size_t. The
  // filter reference is meant for use inside op only, while the caller's Entered holds the lock.
  const CMemoryFilter* filter = index < 0 ? nullptr : list.GetFilter(static_cast<size_t>(index));
  return filter ? op(*filter) : E_INVALIDARG;
}

// VARIANT_TRUE is -1, with all bits set, so that a script's bitwise Not turns it into 0; a plain 1
// would become -2 and still count as true.
VARIANT_BOOL Flag(bool on) { return on ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

HRESULT CoMemMap::FilterName(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnFilter(m_filters, index, [&](const CMemoryFilter& f) {
      *name = platform::AllocBstr(f.GetName());
      return *name ? S_OK : E_OUTOFMEMORY;
    });
  });
}

HRESULT CoMemMap::FilterId(LONG index, LONG* id) {
  if (!id) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnFilter(m_filters, index, [&](const CMemoryFilter& f) { return *id = static_cast<LONG>(f.GetId()), S_OK; });
  });
}

HRESULT CoMemMap::FilterLevel(LONG index, LONG* level) {
  if (!level) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnFilter(m_filters, index,
                    [&](const CMemoryFilter& f) { return *level = static_cast<LONG>(f.GetLevel()), S_OK; });
  });
}

HRESULT CoMemMap::FilterIsWrite(LONG index, VARIANT_BOOL* write) {
  if (!write) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnFilter(m_filters, index,
                    [&](const CMemoryFilter& f) { return *write = Flag(f.GetRights() & kMemRightsWrite), S_OK; });
  });
}

HRESULT CoMemMap::FilterIsRead(LONG index, VARIANT_BOOL* read) {
  if (!read) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnFilter(m_filters, index,
                    [&](const CMemoryFilter& f) { return *read = Flag(f.GetRights() & kMemRightsRead), S_OK; });
  });
}

HRESULT CoMemMap::FilterIsExternal(LONG index, VARIANT_BOOL* external) {
  if (!external) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnFilter(m_filters, index,
                    [&](const CMemoryFilter& f) { return *external = Flag(f.GetExternal() != nullptr), S_OK; });
  });
}

HRESULT CoMemMap::FilterRangeCount(LONG index, LONG* count) {
  if (!count) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnFilter(m_filters, index,
                    [&](const CMemoryFilter& f) { return *count = static_cast<LONG>(f.GetRanges().size()), S_OK; });
  });
}

HRESULT CoMemMap::FilterRangeStart(LONG index, LONG range, VARIANT* start) {
  if (!start) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnFilter(m_filters, index, [&](const CMemoryFilter& f) {
      // With 3 ranges the valid values are 0 to 2. The sign is tested first because the cast would
      // make a negative number huge.
      if (range < 0 || static_cast<size_t>(range) >= f.GetRanges().size()) return E_INVALIDARG;
      return PutU4(f.GetRanges()[range].start, start), S_OK;
    });
  });
}

HRESULT CoMemMap::FilterRangeEnd(LONG index, LONG range, VARIANT* end) {
  if (!end) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnFilter(m_filters, index, [&](const CMemoryFilter& f) {
      if (range < 0 || static_cast<size_t>(range) >= f.GetRanges().size()) return E_INVALIDARG;
      return PutU4(f.GetRanges()[range].end, end), S_OK;
    });
  });
}

const CMemoryRange* CoMemMap::RangeAt(const CMemoryFilterList::Ranges& list, LONG index) const {
  // The list keeps ownership of the range, so callers use the pointer within Entered, while the
  // lock is held. Null stands for an index out of range, and OnRange turns it into E_INVALIDARG.
  return index < 0 || static_cast<size_t>(index) >= list.size() ? nullptr : list[index].get();
}

HRESULT CoMemMap::get_WriteRangeCount(LONG* count) {
  if (!count) return E_POINTER;
  return Entered(0, S_FALSE, [&] { return *count = static_cast<LONG>(m_filters.WriteRanges().size()), S_OK; });
}

HRESULT CoMemMap::get_ReadRangeCount(LONG* count) {
  if (!count) return E_POINTER;
  return Entered(0, S_FALSE, [&] { return *count = static_cast<LONG>(m_filters.ReadRanges().size()), S_OK; });
}

namespace {

template <class F>
HRESULT OnRange(const CMemoryRange* range, F&& op) {
  return range ? op(*range) : E_INVALIDARG;
}

}  // namespace

HRESULT CoMemMap::WriteRangeStart(LONG index, VARIANT* start) {
  if (!start) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnRange(RangeAt(m_filters.WriteRanges(), index), [&](const CMemoryRange& r) { return PutU4(r.m_start, start), S_OK; });
  });
}

HRESULT CoMemMap::WriteRangeEnd(LONG index, VARIANT* end) {
  if (!end) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnRange(RangeAt(m_filters.WriteRanges(), index), [&](const CMemoryRange& r) { return PutU4(r.m_end, end), S_OK; });
  });
}

HRESULT CoMemMap::ReadRangeStart(LONG index, VARIANT* start) {
  if (!start) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnRange(RangeAt(m_filters.ReadRanges(), index), [&](const CMemoryRange& r) { return PutU4(r.m_start, start), S_OK; });
  });
}

HRESULT CoMemMap::ReadRangeEnd(LONG index, VARIANT* end) {
  if (!end) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnRange(RangeAt(m_filters.ReadRanges(), index), [&](const CMemoryRange& r) { return PutU4(r.m_end, end), S_OK; });
  });
}

namespace {

HRESULT OwnerIndex(const CMemoryFilterList& list, const CMemoryRange& range, LONG* filter) {
  // Gives the owner's position in the filter list, not its id, so the number fits FilterName and
  // the other Filter methods. A range without an owner, or whose owner is not in the list, answers
  // S_FALSE and leaves *filter unwritten.
  const LONG index = range.m_filter ? list.IndexOf(range.m_filter->GetId()) : -1;
  if (index < 0) return S_FALSE;
  *filter = index;
  return S_OK;
}

}  // namespace

HRESULT CoMemMap::WriteRangeFilter(LONG index, LONG* filter) {
  if (!filter) return E_POINTER;
  return Entered(0, S_FALSE, [&] {
    return OnRange(RangeAt(m_filters.WriteRanges(), index),
                   [&](const CMemoryRange& r) { return OwnerIndex(m_filters, r, filter); });
  });
}

HRESULT CoMemMap::ReadRangeFilter(LONG index, LONG* filter) {
  if (!filter) return E_POINTER;
  // The index counts in the read ranges, but the position handed out refers to the one filter list
  // that both kinds of range share, so it can be compared with a result of WriteRangeFilter.
  return Entered(0, S_FALSE, [&] {
    return OnRange(RangeAt(m_filters.ReadRanges(), index),
                   [&](const CMemoryRange& r) { return OwnerIndex(m_filters, r, filter); });
  });
}
