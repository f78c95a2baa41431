// CoMemMap: a memory map of a target interface, the road by which the target interface and its
// clients read and write target memory. Its primitives check their arguments, enter the target
// access through the map's handler (CoMemMapHandler), trace, and route each access either to
// the family's primitives (mode bit 30) or through the map's filter list, which splits it by
// ranges and serves each piece by the filter that owns it. The family is reached through the
// target interface's outer object: ITargIntfMemAccessExt with the map identifier, else
// ITargIntfMemAccess for map 0, else E_NOTIMPL; the modify operations through
// ITargIntfMemModify.
//
// Locks: the map's own (re-entrant), then the handler's, then the target interface's call lock.
// Only the handler creates maps; it cleans each up (Cleanup) before it lets it go.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "components/targintf/memmap/MemoryFilter.h"
#include "interfaces/ZEBMemAccess.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Com.h"

class CoMemMapHandler;

class CoMemMap : public platform::ObjectRoot,
                 public platform::DispatchImpl<DIZEBMemoryMap>,
                 public IZEBMemoryMap,
                 public IZEBMemoryMapConfig,
                 public IZEBHandleMemoryFilter,
                 public IZebMemAccess {
 public:
  BEGIN_COM_MAP(CoMemMap)
    COM_INTERFACE_ENTRY(DIZEBMemoryMap)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBMemoryMap)
    COM_INTERFACE_ENTRY(IZEBMemoryMapConfig)
    COM_INTERFACE_ENTRY(IZEBHandleMemoryFilter)
    COM_INTERFACE_ENTRY(IZebMemAccess)
  END_COM_MAP()

  CoMemMap();
  ~CoMemMap();

  // ---- class operations ----
  // Keeps the values, gives the filter list the diagnostics object and the raw primitives
  // (FALSE when either is missing) and asks the target interface (may be null) for the family's
  // memory interfaces.
  BOOL Init(CoMemMapHandler* handler, CZEBDiagHelper* diag, IUnknown* targIntf, ULONG id, const std::string& name,
           BOOL crc32);
  void Cleanup();
  // The map's lock, then the handler's access at the level (1: a connected, ready target).
  // FALSE, with nothing held, when the handler refuses.
  BOOL BeginAccess(ULONG level);
  void EndAccess();
  BOOL AddFilter(ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                 IZEBMemoryAccessFilter* filter, ULONG* id);
  BOOL RemoveMapFilter(ULONG id);
  BOOL SetMapFilterName(ULONG id, const std::string& name);
  BOOL GetMapFilterName(ULONG id, std::string& name);
  // Under the map's lock: FALSE when a part falls into a range whose filter refuses writes.
  BOOL IsWritable(ULONG start, ULONG count);
  BOOL IsLogLevel(ULONG level) const;
  static ULONG GetState() { return 0; }
  // Width code 2 needs an even address, 3 a multiple of 4.
  static BOOL CheckAlignment(ULONG mode, ULONG address);
  BOOL CheckConnection();
  // A mode, address or value argument of the automation members; FALSE when it is no number.
  static BOOL GetDwordArg(const VARIANT& value, ULONG& number);

  ULONG GetId() const { return m_dwId; }
  const std::string& GetName() const { return m_strName; }
  // The filter list; only under the map's lock (BeginAccess) while the map is shared.
  CMemoryFilterList& Filters() { return m_filters; }
  // The raw primitives: the family's, without filters and traces.
  CMemoryAccessProvider& Raw() { return m_raw; }

  // ---- IZEBMemoryMap ----
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
  HRESULT ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask) override;
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                        IUnknown* progress) override;
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override;
  HRESULT ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses, ULONG mask,
                         IUnknown* progress) override;
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) override;
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;
  HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) override;
  HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) override;
  HRESULT CalcTargetCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;
  HRESULT CalcBlockCRC(ULONG start, ULONG count, const BYTE* data, ULONG* checksum) override;
  HRESULT CalcPatternCRC(ULONG start, ULONG count, BYTE pattern, ULONG* checksum) override;
  HRESULT Reserved14(ULONG, ULONG, ULONG, ULONG, ULONG, ULONG) override;

  // ---- IZEBMemoryMapConfig ----
  HRESULT InitFromMcuInfo(IUnknown* controller, BOOL noKorvanFilters) override;
  HRESULT InitStandardRange() override;
  HRESULT SetParam1(ULONG value) override { return Store(m_dwParam1, value); }
  HRESULT SetStdRangeStart(ULONG start) override { return Store(m_dwStdRangeStart, start); }
  HRESULT SetStdRangeEnd(ULONG end) override { return Store(m_dwStdRangeEnd, end); }
  HRESULT SetParam2(ULONG value) override { return Store(m_dwParam2, value); }
  HRESULT SetOptions(ULONG options) override { return Store(m_filters.m_dwOptions, options); }
  HRESULT SetOptionBits(ULONG bits) override { return Store(m_filters.m_dwOptions, m_filters.m_dwOptions | bits); }
  HRESULT ClearOptionBits(ULONG bits) override { return Store(m_filters.m_dwOptions, m_filters.m_dwOptions & ~bits); }
  HRESULT GetOptions(ULONG* options) override { return Load(m_filters.m_dwOptions, options); }
  HRESULT SetDefaultMode(ULONG mode) override { return Store(m_filters.m_dwDefaultMode, mode); }
  HRESULT GetDefaultMode(ULONG* mode) override { return Load(m_filters.m_dwDefaultMode, mode); }
  HRESULT SetCap265Value(ULONG value) override { return Store(m_filters.m_dwCap265Value, value); }
  HRESULT GetCap265Value(ULONG* value) override { return Load(m_filters.m_dwCap265Value, value); }

  // ---- IZEBHandleMemoryFilter ----
  HRESULT InstallFilter(ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                        IZEBMemoryAccessFilter* filter, ULONG* id) override;
  HRESULT RemoveFilter(ULONG id) override;
  HRESULT WriteMemDirect(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMemDirect(ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteBlockDirect(ULONG mode, ULONG start, ULONG count, const BYTE* data) override;
  HRESULT ReadBlockDirect(ULONG mode, ULONG start, ULONG count, BYTE* data) override;
  HRESULT CalcCRCDirect(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;
  HRESULT SetFilterName(ULONG id, BSTR name) override;
  HRESULT GetFilterName(ULONG id, BSTR* name) override;

  // ---- IZebMemAccess: blocks with mode 0 ----
  HRESULT Read(ULONG address, ULONG count, BYTE* buffer) override;
  HRESULT Write(ULONG address, ULONG count, const BYTE* buffer) override;

  // ---- DIZEBMemoryMap ----
  HRESULT get_Name(BSTR* name) override;
  HRESULT get_Id(LONG* id) override;
  HRESULT get_Param1(LONG* value) override;
  HRESULT get_StdRangeStart(VARIANT* start) override;
  HRESULT get_StdRangeEnd(VARIANT* end) override;
  HRESULT get_Param2(LONG* value) override;
  HRESULT WriteMem(VARIANT address, VARIANT value, VARIANT mode) override;
  HRESULT ReadMem(VARIANT address, VARIANT mode, VARIANT* value) override;
  HRESULT WriteArray(VARIANT address, IUnknown* array) override;
  HRESULT ReadArray(VARIANT address, IUnknown* array) override;
  HRESULT WriteSections(IUnknown* sectionList, LONG verify) override;
  HRESULT ReadSections(IUnknown* sectionList) override;
  HRESULT get_FilterCount(LONG* count) override;
  HRESULT FilterName(LONG index, BSTR* name) override;
  HRESULT FilterId(LONG index, LONG* id) override;
  HRESULT FilterLevel(LONG index, LONG* level) override;
  HRESULT FilterIsWrite(LONG index, VARIANT_BOOL* write) override;
  HRESULT FilterIsRead(LONG index, VARIANT_BOOL* read) override;
  HRESULT FilterIsExternal(LONG index, VARIANT_BOOL* external) override;
  HRESULT FilterRangeCount(LONG index, LONG* count) override;
  HRESULT FilterRangeStart(LONG index, LONG range, VARIANT* start) override;
  HRESULT FilterRangeEnd(LONG index, LONG range, VARIANT* end) override;
  HRESULT get_WriteRangeCount(LONG* count) override;
  HRESULT WriteRangeStart(LONG index, VARIANT* start) override;
  HRESULT WriteRangeEnd(LONG index, VARIANT* end) override;
  HRESULT WriteRangeFilter(LONG index, LONG* filter) override;
  HRESULT get_ReadRangeCount(LONG* count) override;
  HRESULT ReadRangeStart(LONG index, VARIANT* start) override;
  HRESULT ReadRangeEnd(LONG index, VARIANT* end) override;
  HRESULT ReadRangeFilter(LONG index, LONG* filter) override;

 private:
  // The raw primitives over the family's interfaces (a part of the map: the names are the same
  // as those of IZEBMemoryMap).
  class CRawAccess : public CMemoryAccessProvider {
   public:
    explicit CRawAccess(CoMemMap& map) : m_map(map) {}
    HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
    HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
    HRESULT ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask) override;
    HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                          IUnknown* progress) override;
    HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override;
    HRESULT ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses, ULONG mask,
                           IUnknown* progress) override;
    HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) override;
    HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;
    HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) override;
    HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) override;
    HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;

   private:
    // The extended interface with the map identifier, else the plain one for map 0.
    template <class Ext, class Plain>
    HRESULT Route(Ext&& ext, Plain&& plain);
    CoMemMap& m_map;
  };

  template <class W, class V>
  static HRESULT Store(W& field, V value) {
    field = value;
    return S_OK;
  }
  static HRESULT Load(ULONG value, ULONG* out) {
    if (out) *out = value;
    return S_OK;
  }
  // The traced frame of a primitive (entered already): the call line, the routing, on failure
  // the message and the connection check, the result line.
  template <class F>
  HRESULT Traced(const char* name, const std::string& call, F&& route, const std::function<HRESULT(HRESULT)>& failed,
                 const std::function<std::string()>& extra = nullptr);
  // Runs a member inside the access at a level; refused: the given answer.
  template <class F>
  HRESULT Entered(ULONG level, HRESULT refused, F&& op);
  HRESULT Failed(HRESULT hr, UINT id, ULONG a, ULONG b = 0);
  ULONG CrcMask() const { return m_bCRC32 ? 0xFFFFFFFF : 0xFFFF; }
  // A host checksum of count bytes in pieces; piece(offset, n) gives each piece's checksum.
  template <class F>
  ULONG HostChecksum(ULONG count, F&& piece) const;
  // The index and its range of a range list; null past the end.
  const CMemoryRange* RangeAt(const CMemoryFilterList::Ranges& list, LONG index) const;
  HRESULT ArrayAccess(VARIANT address, IUnknown* array, bool write);
  HRESULT SectionAccess(IUnknown* sectionList, bool write, LONG verify);

  std::recursive_mutex m_lock;
  CoMemMapHandler* m_pHandler = nullptr;
  CZEBDiagHelper* m_pDiag = nullptr;
  ULONG m_dwId = 0xFFFFFFFF;
  std::string m_strName;
  ULONG m_dwParam1 = 32;
  ULONG m_dwStdRangeStart = 0;
  ULONG m_dwStdRangeEnd = 0xFFFFFFFF;
  ULONG m_dwParam2 = 0;
  BOOL m_bCRC32 = FALSE;
  CMemoryFilterList m_filters;
  platform::ComPtr<ITargIntfMemAccess> m_pMemAccess;
  platform::ComPtr<ITargIntfMemModify> m_pMemModify;
  platform::ComPtr<ITargIntfMemAccessExt> m_pMemAccessExt;
  CRawAccess m_raw{*this};
};
