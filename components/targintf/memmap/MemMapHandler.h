// CoMemMapHandler: the memory maps of one target interface. It creates them, keeps the defaults
// new maps receive (option word, default access mode, Cap265Value), answers the memory
// capability codes, forwards the filter operations by map index, and is the gate through which
// every map enters and leaves the target interface's access: level 0 the call lock, level 1 the
// target bracket (a connected, ready target).
//
// Entries nest (a dispatch member of a map calls the map's custom member): each leave closes
// what its own entry opened, so the outermost leave ends the last target bracket and every lock
// is left as often as it was taken. The handler's lock is held from EnterAccess to LeaveAccess.
// It holds a reference to the target interface until ClearMaps (the target interface's
// clean-up).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "components/targintf/memmap/MemMap.h"
#include "interfaces/ZEBMemoryMap.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Com.h"

class CoMemMapHandler : public platform::ObjectRoot,
                        public platform::DispatchImpl<DIZEBMemoryMapHandler>,
                        public IZEBMemoryMapHandler {
 public:
  BEGIN_COM_MAP(CoMemMapHandler)
    COM_INTERFACE_ENTRY(DIZEBMemoryMapHandler)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBMemoryMapHandler)
  END_COM_MAP()

  ~CoMemMapHandler();

  // ---- IZEBMemoryMapHandler ----
  HRESULT CreateMap(IUnknown* targIntf, ULONG id, BSTR name, BOOL crc32, IZEBMemoryMapConfig** map) override;

  // ---- DIZEBMemoryMapHandler ----
  HRESULT Map(VARIANT index, IDispatch** map) override;
  HRESULT get_MapCount(LONG* count) override;
  HRESULT Item(VARIANT index, IDispatch** map) override { return Map(index, map); }
  HRESULT get_Count(LONG* count) override { return get_MapCount(count); }
  HRESULT Reserved(VARIANT) override { return S_OK; }
  HRESULT _NewEnum(IUnknown** enumerator) override;

  // ---- class operations ----
  // FALSE for a null target interface.
  BOOL SetTargetInterface(IUnknown* targIntf, CZEBDiagHelper* diag);
  BOOL EnterAccess(ULONG level);
  void LeaveAccess();
  // FALSE (not alive) without a target interface; otherwise its check with reporting.
  BOOL CheckConnection();
  // Cleans up and releases every map, and lets the target interface go.
  void ClearMaps();
  platform::ComPtr<CoMemMap> GetMap(ULONG index);
  platform::ComPtr<CoMemMap> FindMapById(ULONG id);
  platform::ComPtr<CoMemMap> FindMapByName(const std::string& name);
  size_t GetMapCount();
  // On the map of that index, else on the handler's default.
  void SetOptions(ULONG word, ULONG index);
  void SetOptionBits(ULONG bits, ULONG index);
  void ClearOptionBits(ULONG bits, ULONG index);
  void SetDefaultMode(ULONG mode, ULONG index);
  ULONG GetDefaultMode(ULONG index);
  void SetCap265Value(ULONG value, ULONG index);
  ULONG GetCap265Value(ULONG index);
  // The map's filter list's answer; FALSE without that map.
  BOOL IsWritable(ULONG start, ULONG count, ULONG index);
  BOOL CheckAlignment(ULONG address, ULONG mode, ULONG index);
  // The memory capability codes (256 to 266, 289, 293); FALSE for any other code.
  BOOL QueryCapability(ULONG code, ULONG* value, ULONG index);
  // The map's IZEBHandleMemoryFilter member of the same name; E_INVALIDARG without that map.
  HRESULT InstallFilter(ULONG index, ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                        IZEBMemoryAccessFilter* filter, ULONG* id);
  HRESULT RemoveFilter(ULONG index, ULONG id);
  HRESULT WriteMemDirect(ULONG index, ULONG mode, ULONG address, ULONG value, ULONG mask);
  HRESULT ReadMemDirect(ULONG index, ULONG mode, ULONG address, ULONG* value);
  HRESULT WriteBlockDirect(ULONG index, ULONG mode, ULONG start, ULONG count, const BYTE* data);
  HRESULT ReadBlockDirect(ULONG index, ULONG mode, ULONG start, ULONG count, BYTE* data);
  HRESULT CalcCRCDirect(ULONG index, ULONG mode, ULONG start, ULONG count, ULONG* checksum);
  HRESULT SetFilterName(ULONG index, ULONG id, BSTR name);
  HRESULT GetFilterName(ULONG index, ULONG id, BSTR* name);

 private:
  // Runs op on the map of that index outside the handler's lock (the map takes its own lock
  // first); E_INVALIDARG without that map.
  template <class F>
  HRESULT OnMap(ULONG index, F&& op);
  // A map's dispatch interface by name or index; S_FALSE when none matches.
  HRESULT FindDispatch(const VARIANT& key, IDispatch** map);

  std::recursive_mutex m_lock;
  platform::ComPtr<ITargIntfBase> m_pTargIntf;
  CZEBDiagHelper* m_pDiag = nullptr;
  // The levels of the open entries, innermost last.
  std::vector<ULONG> m_levels;
  std::vector<platform::ComPtr<CoMemMap>> m_maps;
  ULONG m_dwOptions = 0;
  ULONG m_dwDefaultMode = 0;
  ULONG m_dwCap265Value = 0;
};
