// CoZEBCoreInfo: one core of a controller. Its description is the sub-key named after the core
// in the controller's type description; the core family and type come from "Cores" of the types
// storage, the debug protocol from "Protocols". It names the components that serve it (family
// target interface, debug server, architecture server, symbol engine) as class ids of their
// version-independent ProgIDs with ".4.5" appended, and takes its place among the controller's
// master and slave cores. The controller creates it (no class factory).
#pragma once

#include <string>
#include <vector>

#include "components/targbase/InfoObjBase.h"
#include "components/targbase/InfoStgChain.h"
#include "components/targbase/TargbaseConfig.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Com.h"

class CoZEBTargbase;
class CoZEBMcuInfo;

// What ListProtocols fills (a page's protocol list): Clear, then one Add per usable protocol.
struct IProtocolLister {
  virtual ~IProtocolLister() = default;
  virtual void Clear() = 0;
  virtual void Add(int index, const std::string& name, const std::string& description, bool canSetup) = 0;
};

class CoZEBCoreInfo : public platform::ObjectRoot,
                      public IZEBCoreInfo,
                      public platform::DispatchImpl<DIZEBCoreInfo>,
                      public CInfoObjBase {
 public:
  DECLARE_NOT_AGGREGATABLE(CoZEBCoreInfo)
  BEGIN_COM_MAP(CoZEBCoreInfo)
    COM_INTERFACE_ENTRY(IZEBCoreInfo)
    COM_INTERFACE_ENTRY(DIZEBCoreInfo)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBCoreInfo)
  END_COM_MAP()

  CoZEBCoreInfo() = default;
  ~CoZEBCoreInfo() override;
  void FinalRelease() { Deinit(); }

  // ---- IZEBQueryEntry ----
  HRESULT QueryStringEntry(BSTR name, BSTR* value) override;
  HRESULT QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) override;
  HRESULT AccPrivateInfo(BSTR name, DIZEBStorage** storage) override;
  HRESULT AccPrivateConfig(BSTR name, DIZEBStorage** storage) override;
  HRESULT RemovePrivateConfig(BSTR name) override;

  // ---- IZEBCoreInfo ----
  HRESULT GetName(BSTR* name) override;
  HRESULT GetType(BSTR* type) override;
  HRESULT GetFamily(BSTR* family) override;
  HRESULT GetDescription(BSTR* description) override;
  HRESULT IsEnabled() override;
  HRESULT GetWordSize(ULONG* size) override;
  HRESULT GetDbgSrvGuid(GUID* clsid) override;
  HRESULT GetArchSrvGuid(GUID* clsid) override;
  HRESULT GetSymEngGuid(GUID* clsid) override;
  HRESULT GetCpuDbPath(BSTR* path) override;
  HRESULT GetProtName(BSTR* name) override;
  HRESULT GetProtDescription(BSTR* description) override;
  HRESULT GetTargIntfGuid(GUID* clsid) override;
  HRESULT IsMasterCore() override;
  HRESULT GetNumOfSlaves(ULONG* count) override;
  HRESULT GetSlaveInfo(ULONG index, IZEBCoreInfo** slave) override;
  HRESULT GetMcuInfo(IZEBMcuInfo** mcu) override;
  HRESULT GetMasterInfo(IZEBCoreInfo** master) override;
  HRESULT GetVisibleName(LONG full, BSTR* name) override;
  HRESULT GetVisibleType(BSTR* type) override;
  HRESULT GetMultiCoreIndex(ULONG* index) override { return Number(m_dwMultiCoreIndex, 0, index); }
  HRESULT GetCodeRamSize(ULONG* size) override { return Number(m_dwCodeRamSize, 0, size); }
  HRESULT GetCodeRamStartLocal(ULONG* start) override { return Number(m_dwCodeRamStartLocal, kNoStart, start); }
  HRESULT GetCodeRamStartGlobal(ULONG* start) override { return Number(m_dwCodeRamStartGlobal, kNoStart, start); }
  HRESULT GetDataRamSize(ULONG* size) override { return Number(m_dwDataRamSize, 0, size); }
  HRESULT GetDataRamStartLocal(ULONG* start) override { return Number(m_dwDataRamStartLocal, kNoStart, start); }
  HRESULT GetDataRamStartGlobal(ULONG* start) override { return Number(m_dwDataRamStartGlobal, kNoStart, start); }
  HRESULT GetRegAddrFromName(BSTR name, ULONG* address) override;
  HRESULT GetRegNameFromAddr(ULONG address, BSTR* name) override;
  HRESULT Reserved37(ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT Reserved38(ULONG, ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT GetControllerInfo(IUnknown** info) override;

  // ---- DIZEBCoreInfo (the members not shared above) ----
  HRESULT IsEnabled(LONG* enabled) override;
  HRESULT SetEnabled(LONG enabled) override;
  HRESULT SetProtocol(BSTR name) override;
  HRESULT IsMasterCore(LONG* master) override;
  HRESULT GetSlaveInfo(ULONG index, IDispatch** slave) override;
  HRESULT GetMcuInfo(IDispatch** mcu) override;
  HRESULT GetMasterInfo(IDispatch** master) override;
  HRESULT AddSlave(BSTR core) override;
  HRESULT RemoveSlave(BSTR core) override;
  HRESULT WriteStringEntry(BSTR name, BSTR value) override;
  HRESULT WriteNumEntry(BSTR name, ULONG value) override;
  HRESULT GetControllerInfo(IDispatch** info) override;
  HRESULT GetCpuDbName(BSTR* name) override;
  HRESULT GetCpuDbRegCount(ULONG* count) override;
  HRESULT Reserved37(VARIANT, LONG) override { return E_NOTIMPL; }
  HRESULT GetRegInfo(VARIANT key, DIZEBRegInfo** info) override;
  HRESULT Reserved39(IUnknown** out) override;
  HRESULT Reserved40(LONG, IUnknown** out) override;

  int GetObjType() const override { return kCore; }

  // ---- the controller's, the editor's and the wizard's operations (inside the caller's guard) ----
  bool Init(CoZEBTargbase* db, CoZEBMcuInfo* mcu, const CInfoStgChain& description, CZEBStorageWrapper& key,
            bool master, const std::string& name, const std::string& family, const std::string& type);
  void Deinit();
  bool SetEnabled(bool enabled);
  void SetMaster(const std::string& name);
  bool SetProtocol(const std::string& name);
  bool ListProtocols(IProtocolLister& lister);
  bool GetProtocolTargIntf(const std::string& protocol, std::string& progIds);
  bool GetMasterList(std::string& list);
  void MarkAddOnLoaded();
  // The core's name or its visible name (case-sensitive).
  bool AnswersTo(const std::string& name) const {
    return name == m_strName || (!m_strVisibleName.empty() && name == m_strVisibleName);
  }

  const std::string& Name() const { return m_strName; }
  const std::string& Protocol() const { return m_strProtocol; }
  const std::string& Family() const { return m_strFamily; }
  const std::string& Type() const { return m_strType; }
  CoZEBMcuInfo* Mcu() const { return m_pMcu; }
  const std::vector<CoZEBCoreInfo*>& Slaves() const { return m_slaves; }
  bool Enabled() const { return m_bEnabled; }
  bool Master() const { return m_bMaster; }
  CZEBStorageWrapper& ConfigKey() { return m_key; }

 private:
  static constexpr ULONG kNoStart = 0xFFFFFFFF;

  HRESULT Number(const ULONG& field, ULONG defaultValue, ULONG* out);
  bool OpenProtocol(const std::string& name);
  void ResolveMaster();
  void DetachFromMaster();
  // The entry `name` from the type entry, then the family entry (DbgSrv, ArchSrv, SymEng).
  bool ReadTypeOrFamily(const char* name, std::string& value);
  // The class id of a ProgID entry; reports the internal error or "not available" message.
  HRESULT ComponentGuid(const char* entry, DWORD internalError, bool enabledOnly, GUID* clsid);
  // Reports a message through the database, or as the thread's error information without one.
  HRESULT Report(UINT id, const char* argument);

  CoZEBTargbase* m_pOwner = nullptr;  // no reference
  CoZEBMcuInfo* m_pMcu = nullptr;     // no reference
  CoZEBCoreInfo* m_pMaster = nullptr;
  std::vector<CoZEBCoreInfo*> m_slaves;
  CInfoStgChain m_desc;
  CZEBStorageWrapper m_familyEntry, m_typeEntry, m_protocolEntry, m_protocolTypeEntry;
  CZEBStorageWrapper m_key;
  std::string m_strName, m_strVisibleName, m_strFullVisibleName, m_strFamily, m_strType, m_strVisibleType,
      m_strProtocol;
  bool m_bMaster = false;
  bool m_bEnabled = false;
  ULONG m_dwWordSize = 0;
  ULONG m_dwMultiCoreIndex = 0, m_dwCodeRamSize = 0, m_dwCodeRamStartLocal = kNoStart,
        m_dwCodeRamStartGlobal = kNoStart, m_dwDataRamSize = 0, m_dwDataRamStartLocal = kNoStart,
        m_dwDataRamStartGlobal = kNoStart;
};
