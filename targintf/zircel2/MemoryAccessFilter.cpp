/*
 * Keeps debugger accesses out of address ranges by registering a callback that never reaches the
 * target with the target interface's memory filter handling. Ranges come from LoadRanges or
 * AddRange and are passed on by Install, so later additions have no effect on a filter already
 * installed. Remove needs the same target interface, because the cookie from Install is the only
 * record of the installation. The callback is a member, so this object has to stay alive until
 * Remove.
 */
#include "targintf/zircel2/MemoryAccessFilter.h"

#include <cstdio>
#include <cstring>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "platform/com/Bstr.h"
#include "platform/com/Com.h"
#include "platform/core/Text.h"

// ---------------------------------------------------------------- CCallback

HRESULT CMyMemoryAccessFilter::CCallback::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, platform::IidOf<IZEBMemoryAccessFilter>())) {
    *object = static_cast<IZEBMemoryAccessFilter*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CMyMemoryAccessFilter::CCallback::WriteMem(ULONG, ULONG, ULONG, ULONG) { return S_OK; }

HRESULT CMyMemoryAccessFilter::CCallback::ReadMem(ULONG, ULONG, ULONG* value) {
  if (value) *value = 0;
  return S_MEMACCESS_REFUSED;
}

HRESULT CMyMemoryAccessFilter::CCallback::WriteMemMulti(ULONG, ULONG, const ULONG*, const ULONG*, IUnknown*) {
  return S_OK;
}

HRESULT CMyMemoryAccessFilter::CCallback::ReadMemMulti(ULONG, ULONG count, const ULONG*, ULONG* values,
                                                       IZEBFlagArray*) {
  if (values)
    for (ULONG i = 0; i < count; ++i) values[i] = 0;
  return S_MEMACCESS_REFUSED;
}

HRESULT CMyMemoryAccessFilter::CCallback::WriteBlock(ULONG, ULONG, ULONG, const BYTE*, IUnknown*) { return S_OK; }

HRESULT CMyMemoryAccessFilter::CCallback::ReadBlock(ULONG, ULONG, ULONG count, BYTE* data, IZEBFlagArray*) {
  // The test keeps a null pointer away from memset, which does not allow one even for a count of
  // 0.
  if (data && count) std::memset(data, 0, count);
  return S_MEMACCESS_REFUSED;
}

// ---------------------------------------------------------------- CMyMemoryAccessFilter

CMyMemoryAccessFilter::CMyMemoryAccessFilter(ZircelGeneration generation)
    : m_idleCookie(generation == ZircelGen1 ? 0xFFFFFFFF : 0), m_cookie(m_idleCookie) {}

void CMyMemoryAccessFilter::LoadRanges(CZEBQueryEntryWrapper& core) {
  m_ranges.clear();
  for (int n = 0;; ++n) {
    std::string entry;
    try {
      if (!core.QueryStringEntry(platform::Format("FilterMemAccRange%d", n).c_str(), entry)) entry.clear();
    } catch (const CZEBException&) {
      entry.clear();
    }
    // A failed query counts as a missing entry, so the numbering must have no gaps: with entries
    // 0, 1 and 3, entry 3 is never read.
    if (entry.empty()) break;
    unsigned first = 0, last = 0;
    if (std::sscanf(entry.c_str(), "0x%08X-0x%08X", &first, &last) != 2) continue;
    // A last address below the first would wrap the size over the whole address space.
    if (last < first) continue;
    // Both addresses are inclusive, hence the + 1: 0x1000 to 0x1FFF gives a size of 0x1000.
    AddRange(first, last - first + 1);
  }
}

void CMyMemoryAccessFilter::AddRange(ULONG start, ULONG size) { m_ranges.push_back({start, size}); }

int CMyMemoryAccessFilter::Install(IUnknown* targIntf) {
  if (!targIntf) return 0;
  if (m_ranges.empty()) return 1;
  platform::ComPtr<IZEBHandleMemoryFilter> handler;
  if (FAILED(targIntf->QueryInterface(IID_PPV_ARGS(&handler))) || !handler) return 0;
  // A local takes the cookie, so a refused installation leaves m_cookie and IsInstalled as they
  // were.
  ULONG cookie = m_idleCookie;
  // S_FALSE installs nothing either.
  if (handler->InstallFilter(99, static_cast<ULONG>(m_ranges.size()), m_ranges.data(), 3, 0, &m_callback, &cookie) !=
      S_OK)
    return 0;
  m_cookie = cookie;
  handler->SetFilterName(m_cookie, platform::Bstr("FilterMemAcc").Get());
  return 1;
}

void CMyMemoryAccessFilter::Remove(IUnknown* targIntf) {
  if (!targIntf || m_cookie == m_idleCookie) return;
  platform::ComPtr<IZEBHandleMemoryFilter> handler;
  if (SUCCEEDED(targIntf->QueryInterface(IID_PPV_ARGS(&handler))) && handler) handler->RemoveFilter(m_cookie);
  // Reset even when the handler is missing or RemoveFilter fails, so a second Remove does nothing.
  m_cookie = m_idleCookie;
}
