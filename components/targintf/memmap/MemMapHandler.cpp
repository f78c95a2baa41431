/*
 * Keeps the list of memory maps over one target interface and the gate through which target
 * accesses are opened. CreateMap gives each new map a pointer back to this handler and the
 * defaults stored here; a map is then picked by position, identifier or name. The settings and
 * filter calls fetch the map under m_lock, let the lock go and only then call the map, because a
 * map's own lock comes before m_lock. EnterAccess instead returns with m_lock held and a target
 * call open, and LeaveAccess undoes both. SetTargetInterface must succeed before an access can
 * open.
 */
#include "components/targintf/memmap/MemMapHandler.h"

#include "framework/base/comext/AtlExtVariant.h"
#include "platform/core/Text.h"

KRV_DISPATCH_TABLE(DIZEBMemoryMapHandler) {
  using D = DIZEBMemoryMapHandler;
  // Built once, on the first call, and shared from then on. Automation clients may bind to the
  // numbers rather than the names, so an existing number must keep its member.
  static const platform::DispatchTable table{
      platform::DispMethod("Item", 0, &D::Item),  // the default member
      platform::DispMethod("Map", 1, &D::Map),
      platform::DispGet("MapCount", 2, &D::get_MapCount),
      platform::DispGet("Count", 4, &D::get_Count),
      platform::DispMethod("Reserved", 5, &D::Reserved),
      platform::DispMethod("_NewEnum", DISPID_NEWENUM, &D::_NewEnum)};
  return table;
}

// A client can hold a reference to a map for longer than the handler lives, so the maps are
// cleaned up before the handler they point back to is gone.
CoMemMapHandler::~CoMemMapHandler() { ClearMaps(); }

// ---------------------------------------------------------------- maps

HRESULT CoMemMapHandler::CreateMap(IUnknown* targIntf, ULONG id, BSTR name, BOOL crc32, IZEBMemoryMapConfig** map) {
  if (!map) return E_POINTER;
  *map = nullptr;
  try {
    // Held to the end, so that the search for a duplicate and the insertion are one step: two
    // threads cannot both add the same identifier or name.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const std::string text = name ? platform::BstrToUtf8(name) : std::string();
    for (const auto& existing : m_maps)
      if (existing->GetId() == id || platform::EqualsNoCase(existing->GetName(), text)) return E_FAIL;
    platform::ComPtr<CoMemMap> made;
    if (FAILED(platform::CreateInstance(&made)) || !made) return E_FAIL;
    if (!made->Init(this, m_pDiag, targIntf, id, text, crc32)) {
      made->Cleanup();
      return E_FAIL;
    }
    // The new map starts from the handler's defaults, and gets them before it enters the list
    // where GetMap can find it.
    made->SetOptions(m_dwOptions);
    made->SetDefaultMode(m_dwDefaultMode);
    made->SetCap265Value(m_dwCap265Value);
    // The list keeps its own reference and the caller gets a second one. The output is set only
    // after this line, which can throw, so the caller sees null on E_UNEXPECTED.
    m_maps.push_back(made);
    *map = static_cast<IZEBMemoryMapConfig*>(made.Get());
    (*map)->AddRef();
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The index is the position in order of creation, not the map's identifier: a map created first
// with identifier 5 has index 0. The returned pointer holds a reference, so the map stays alive
// after the lock is released, even if ClearMaps runs meanwhile.
platform::ComPtr<CoMemMap> CoMemMapHandler::GetMap(ULONG index) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return index < m_maps.size() ? m_maps[index] : nullptr;
}

platform::ComPtr<CoMemMap> CoMemMapHandler::FindMapById(ULONG id) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  for (const auto& map : m_maps)
    if (map->GetId() == id) return map;
  return nullptr;
}

platform::ComPtr<CoMemMap> CoMemMapHandler::FindMapByName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  for (const auto& map : m_maps)
    if (platform::EqualsNoCase(map->GetName(), name)) return map;
  return nullptr;
}

size_t CoMemMapHandler::GetMapCount() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_maps.size();
}

void CoMemMapHandler::ClearMaps() {
  std::vector<platform::ComPtr<CoMemMap>> maps;
  platform::ComPtr<ITargIntfBase> targIntf;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    maps.swap(m_maps);
    // Without the interface EnterAccess refuses new accesses. The local pointer puts off the
    // release until the lock is free and the maps are cleaned up.
    targIntf = std::move(m_pTargIntf);
    m_pDiag = nullptr;
  }
  // Outside the handler's lock: a map's own lock comes before the handler's.
  for (auto& map : maps) map->Cleanup();
}

// ---------------------------------------------------------------- the access gate

BOOL CoMemMapHandler::SetTargetInterface(IUnknown* targIntf, CZEBDiagHelper* diag) {
  if (!targIntf) return FALSE;
  platform::ComPtr<ITargIntfBase> base;
  if (FAILED(targIntf->QueryInterface(IID_PPV_ARGS(&base))) || !base) return FALSE;
  // Taken only once the new interface is known to be usable; a refused call leaves the former
  // interface and diagnostics object in place.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_pTargIntf = std::move(base);
  m_pDiag = diag;
  return TRUE;
}

// On TRUE the calling thread owns m_lock and must call LeaveAccess itself, once for each entry; on
// FALSE nothing is held. Entries may nest, as the lock is re-entrant.
BOOL CoMemMapHandler::EnterAccess(ULONG level) {
  m_lock.lock();
  if (!m_pTargIntf) {
    m_lock.unlock();
    return FALSE;
  }
  const HRESULT hr = level ? m_pTargIntf->BeginTargetCommand() : m_pTargIntf->BeginTargetAccess();
  if (FAILED(hr)) {
    m_lock.unlock();
    return FALSE;
  }
  // Recorded only after the target call has opened, so LeaveAccess can pick the matching end.
  // Entering with 0 and then 1 leaves 0, 1 here; the first leave pops 1 and ends the command, the
  // second pops 0 and ends the access.
  m_levels.push_back(level);
  return TRUE;
}

void CoMemMapHandler::LeaveAccess() {
  // Each leave closes what its own entry opened.
  if (m_pTargIntf && !m_levels.empty()) {
    const ULONG level = m_levels.back();
    m_levels.pop_back();
    if (level)
      m_pTargIntf->EndTargetCommand();
    else
      m_pTargIntf->EndTargetAccess();
  }
  m_lock.unlock();
}

BOOL CoMemMapHandler::CheckConnection() {
  platform::ComPtr<ITargIntfBase> targIntf;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The copy keeps the interface alive while it is queried without this method holding the lock.
    targIntf = m_pTargIntf;
  }
  // Compared with S_OK rather than tested by SUCCEEDED, so S_FALSE counts as no connection.
  return targIntf && targIntf->CheckConnection(FALSE, TRUE) == S_OK;
}

// ---------------------------------------------------------------- settings by map

void CoMemMapHandler::SetOptions(ULONG word, ULONG index) {
  // An index past the end addresses the handler's default, which only maps created later take
  // over. With two maps, 0 and 1 change a map, while 2 changes the default and leaves both maps as
  // they are. The other setters and getters below choose in the same way.
  if (auto map = GetMap(index)) {
    map->SetOptions(word);
  } else {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_dwOptions = word;
  }
}

void CoMemMapHandler::SetOptionBits(ULONG bits, ULONG index) {
  if (auto map = GetMap(index)) {
    map->SetOptionBits(bits);
  } else {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_dwOptions |= bits;
  }
}

void CoMemMapHandler::ClearOptionBits(ULONG bits, ULONG index) {
  if (auto map = GetMap(index)) {
    map->ClearOptionBits(bits);
  } else {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_dwOptions &= ~bits;
  }
}

void CoMemMapHandler::SetDefaultMode(ULONG mode, ULONG index) {
  if (auto map = GetMap(index)) {
    map->SetDefaultMode(mode);
  } else {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_dwDefaultMode = mode;
  }
}

ULONG CoMemMapHandler::GetDefaultMode(ULONG index) {
  ULONG value = 0;
  if (auto map = GetMap(index)) {
    map->GetDefaultMode(&value);
  } else {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    value = m_dwDefaultMode;
  }
  return value;
}

void CoMemMapHandler::SetCap265Value(ULONG value, ULONG index) {
  if (auto map = GetMap(index)) {
    map->SetCap265Value(value);
  } else {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_dwCap265Value = value;
  }
}

ULONG CoMemMapHandler::GetCap265Value(ULONG index) {
  ULONG value = 0;
  if (auto map = GetMap(index)) {
    map->GetCap265Value(&value);
  } else {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    value = m_dwCap265Value;
  }
  return value;
}

BOOL CoMemMapHandler::IsWritable(ULONG start, ULONG count, ULONG index) {
  auto map = GetMap(index);
  return map && map->IsWritable(start, count);
}

BOOL CoMemMapHandler::CheckAlignment(ULONG address, ULONG mode, ULONG index) {
  // The rule itself needs no map; the lookup only makes an unknown index answer FALSE. The two
  // arguments change places here, and as both are ULONG the compiler would not notice a mix-up.
  return GetMap(index) && CoMemMap::CheckAlignment(mode, address);
}

BOOL CoMemMapHandler::QueryCapability(ULONG code, ULONG* value, ULONG index) {
  ULONG options, mode, cap265;
  if (auto map = GetMap(index)) {
    map->GetOptions(&options);
    map->GetDefaultMode(&mode);
    map->GetCap265Value(&cap265);
  } else {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    options = m_dwOptions;
    mode = m_dwDefaultMode;
    cap265 = m_dwCap265Value;
  }
  // Codes 256 to 263 stand for option bits 0 to 7. The bit is returned in its place, not as 1:
  // code 259 tests 1 << 3, so the value is 8 or 0. An unknown code returns FALSE and leaves the
  // value untouched.
  switch (code) {
    case 256: case 257: case 258: case 259: case 260: case 261: case 262: case 263:
      *value = options & (1u << (code - 256));
      return TRUE;
    case 264: *value = mode; return TRUE;
    case 265: *value = cap265; return TRUE;
    case 266: *value = options & 0x00000800; return TRUE;
    case 289: *value = options & 0x00001000; return TRUE;
    case 293: *value = options & 0x00002000; return TRUE;
    default: return FALSE;
  }
}

// ---------------------------------------------------------------- filter operations by map

template <class F>
HRESULT CoMemMapHandler::OnMap(ULONG index, F&& op) {
  // The local reference keeps the map alive during the operation, which runs after GetMap has
  // released the handler's lock. The map's own result is passed on unchanged.
  auto map = GetMap(index);
  return map ? op(*map) : E_INVALIDARG;
}

HRESULT CoMemMapHandler::InstallFilter(ULONG index, ULONG level, ULONG count, const tagZEBMemRange* ranges,
                                       ULONG rights, ULONG mode, IZEBMemoryAccessFilter* filter, ULONG* id) {
  return OnMap(index, [&](CoMemMap& m) { return m.InstallFilter(level, count, ranges, rights, mode, filter, id); });
}

HRESULT CoMemMapHandler::RemoveFilter(ULONG index, ULONG id) {
  return OnMap(index, [&](CoMemMap& m) { return m.RemoveFilter(id); });
}

HRESULT CoMemMapHandler::WriteMemDirect(ULONG index, ULONG mode, ULONG address, ULONG value, ULONG mask) {
  return OnMap(index, [&](CoMemMap& m) { return m.WriteMemDirect(mode, address, value, mask); });
}

HRESULT CoMemMapHandler::ReadMemDirect(ULONG index, ULONG mode, ULONG address, ULONG* value) {
  return OnMap(index, [&](CoMemMap& m) { return m.ReadMemDirect(mode, address, value); });
}

HRESULT CoMemMapHandler::WriteBlockDirect(ULONG index, ULONG mode, ULONG start, ULONG count, const BYTE* data) {
  return OnMap(index, [&](CoMemMap& m) { return m.WriteBlockDirect(mode, start, count, data); });
}

HRESULT CoMemMapHandler::ReadBlockDirect(ULONG index, ULONG mode, ULONG start, ULONG count, BYTE* data) {
  return OnMap(index, [&](CoMemMap& m) { return m.ReadBlockDirect(mode, start, count, data); });
}

HRESULT CoMemMapHandler::CalcCRCDirect(ULONG index, ULONG mode, ULONG start, ULONG count, ULONG* checksum) {
  return OnMap(index, [&](CoMemMap& m) { return m.CalcCRCDirect(mode, start, count, checksum); });
}

HRESULT CoMemMapHandler::SetFilterName(ULONG index, ULONG id, BSTR name) {
  return OnMap(index, [&](CoMemMap& m) { return m.SetFilterName(id, name); });
}

HRESULT CoMemMapHandler::GetFilterName(ULONG index, ULONG id, BSTR* name) {
  return OnMap(index, [&](CoMemMap& m) { return m.GetFilterName(id, name); });
}

// ---------------------------------------------------------------- DIZEBMemoryMapHandler

HRESULT CoMemMapHandler::FindDispatch(const VARIANT& key, IDispatch** map) {
  platform::ComPtr<CoMemMap> found;
  // The type of the key decides: a string is always a name, compared without case, so the string
  // "1" does not find the map at position 1, but the number 1 does.
  if ((key.vt & VT_TYPEMASK) == VT_BSTR) {
    found = FindMapByName(key.bstrVal ? platform::BstrToUtf8(key.bstrVal) : std::string());
  } else {
    DWORD index = 0;
    if (AtlExt::GetDwordFromVariant(key, index)) found = GetMap(index);
  }
  if (!found) return S_FALSE;
  *map = static_cast<DIZEBMemoryMap*>(found.Get());
  (*map)->AddRef();
  return S_OK;
}

HRESULT CoMemMapHandler::Map(VARIANT index, IDispatch** map) {
  if (!map) return E_POINTER;
  *map = nullptr;
  if (!EnterAccess(0)) return S_FALSE;
  HRESULT hr;
  // An exception must not skip LeaveAccess, or the lock and the target access would stay open; nor
  // may it cross the COM boundary.
  try {
    hr = FindDispatch(index, map);
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  LeaveAccess();
  return hr;
}

HRESULT CoMemMapHandler::get_MapCount(LONG* count) {
  if (!count) return E_POINTER;
  // The open access also holds m_lock, which is what allows the list to be read directly below.
  if (!EnterAccess(0)) return S_FALSE;
  *count = static_cast<LONG>(m_maps.size());
  LeaveAccess();
  return S_OK;
}

HRESULT CoMemMapHandler::_NewEnum(IUnknown** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  if (!EnterAccess(0)) return S_FALSE;
  HRESULT hr = S_FALSE;
  try {
    std::vector<platform::Variant> items;
    for (auto& map : m_maps) {
      platform::Variant item;
      item.vt = VT_DISPATCH;
      item.pdispVal = static_cast<DIZEBMemoryMap*>(map.Get());
      // Each item needs its own reference, because a VT_DISPATCH variant releases its pointer when
      // it is cleared.
      item.pdispVal->AddRef();
      items.push_back(std::move(item));
    }
    IEnumVARIANT* e = nullptr;
    if (SUCCEEDED(platform::CreateEnumerator<IEnumVARIANT>(items, GetUnknown(), &e))) {
      *enumerator = e;
      hr = S_OK;
    }
  } catch (...) {
    hr = S_FALSE;
  }
  LeaveAccess();
  return hr;
}
