// CoZEBMcuInfo: one controller of the loaded target. It merges its key in the target
// configuration with the description of its type in the types storage (the family's, the
// type's with its bases, the silicon step's), creates its master cores from the description's
// "Masters" and its on-chip memory devices from "MemDevs", and keeps the register table of the
// description. The database creates it (no class factory); every operation runs inside the
// database's command or edit guard and answers E_FAIL once the controller is unloaded.
#pragma once

#include <string>
#include <vector>

#include "components/targbase/InfoObjBase.h"
#include "components/targbase/InfoStg.h"
#include "components/targbase/InfoStgChain.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Com.h"

class CoZEBTargbase;
class CoZEBCoreInfo;
class CoZEBMemDevInfo;

class CoZEBMcuInfo : public platform::ObjectRoot,
                     public IZEBMcuInfo,
                     public platform::DispatchImpl<DIZEBMcuInfo>,
                     public platform::ConnectionPointContainerImpl,
                     public CInfoObjBase {
 public:
  DECLARE_NOT_AGGREGATABLE(CoZEBMcuInfo)
  BEGIN_COM_MAP(CoZEBMcuInfo)
    COM_INTERFACE_ENTRY(IZEBMcuInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(DIZEBMcuInfo)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBMcuInfo)
  END_COM_MAP()

  CoZEBMcuInfo() = default;
  ~CoZEBMcuInfo() override;
  void FinalRelease() { Unload(); }

  // ---- IZEBQueryEntry (shared with DIZEBMcuInfo where the members have one shape) ----
  HRESULT QueryStringEntry(BSTR name, BSTR* value) override;
  HRESULT QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) override;
  HRESULT AccPrivateInfo(BSTR name, DIZEBStorage** storage) override;
  HRESULT AccPrivateConfig(BSTR name, DIZEBStorage** storage) override;
  HRESULT RemovePrivateConfig(BSTR name) override;

  // ---- IZEBMcuInfo ----
  HRESULT GetName(BSTR* name) override;
  HRESULT GetType(BSTR* type) override;
  HRESULT GetStep(BSTR* step) override;
  HRESULT GetFamily(BSTR* family) override;
  HRESULT GetDescription(BSTR* description) override;
  HRESULT IsEnabled() override;
  HRESULT GetIntClock(ULONG* clock) override;
  HRESULT GetExtClock(ULONG* clock) override;
  HRESULT GetHighestAddr(ULONG* address) override;
  HRESULT GetNumOfCores(ULONG* count) override;
  HRESULT GetCoreInfo(ULONG index, IZEBCoreInfo** core) override;
  HRESULT GetNumOfMemDevs(ULONG* count) override;
  HRESULT GetMemDevInfo(ULONG index, IZEBMemDevInfo** device) override;
  HRESULT Reserved21(ULONG) override { return E_NOTIMPL; }
  HRESULT GetTargbase(IZEBTargbase** targbase) override;

  // ---- DIZEBMcuInfo (the members not shared above) ----
  HRESULT IsEnabled(LONG* enabled) override;
  HRESULT SetEnabled(LONG enabled) override;
  HRESULT SetIntClock(ULONG clock) override;
  HRESULT GetCoreInfo(ULONG index, IDispatch** core) override;
  HRESULT GetMemDevInfo(ULONG index, IDispatch** device) override;
  HRESULT AddMemDev(BSTR name, IDispatch** device) override;
  HRESULT Remove() override;
  HRESULT WriteStringEntry(BSTR name, BSTR value) override;
  HRESULT WriteNumEntry(BSTR name, ULONG value) override;
  HRESULT GetCoreInfoEx(VARIANT key, DIZEBCoreInfo** core) override;
  HRESULT GetMemDevInfoEx(VARIANT key, DIZEBMemDevInfo** device) override;

  int GetObjType() const override { return kMcu; }

  // ---- the database's and the editor's operations (inside the caller's guard) ----
  // Fills the controller from its key and description; true when it is complete. Lenient: a
  // family or type the types storage lacks and a missing "Masters" do not stop it.
  bool Init(CoZEBTargbase* db, CZEBStorageWrapper& key, const std::string& name, const std::string& family,
            const std::string& type, bool lenient);
  // Writes family, type and step and fills the controller again (leniently).
  bool SetType(const std::string& family, const std::string& type, const std::string& step, bool force);
  void Unload();
  bool SetEnabled(bool enabled, bool reportAsThreadError = true);
  bool SetIntClockValue(ULONG value) { return SetClock("IntClock", m_dwIntClock, value); }
  bool SetExtClockValue(ULONG value) { return SetClock("ExtClock", m_dwExtClock, value); }
  bool AddMemDev(const std::string& name);
  bool RemoveMemDev(CoZEBMemDevInfo* device);
  CoZEBCoreInfo* GetCore(size_t index) const;
  CoZEBCoreInfo* FindMasterCore(const std::string& name) const;
  CoZEBCoreInfo* FindSlaveCore(const std::string& name) const;
  CoZEBCoreInfo* FindCore(const std::string& name) const;
  CoZEBMemDevInfo* GetMemDev(size_t index) const;
  size_t GetCoreCount() const { return m_masters.size() + m_slaves.size(); }
  size_t GetSlaveCoreCount() const { return m_slaves.size(); }
  size_t GetMemDevCount() const { return m_internalDevs.size() + m_externalDevs.size(); }
  ULONG IntClock() const { return m_dwIntClock; }
  ULONG ExtClock() const { return m_dwExtClock; }
  CoZEBMemDevInfo* FindMemDev(const std::string& name) const;
  bool IsCoreNameUnique(const std::string& name) const { return !FindCore(name); }
  bool IsMemDevNameUnique(const std::string& name) const { return !FindMemDev(name); }
  std::string MakeMemDevName() const;
  // Removes the configuration keys of every core and memory device.
  void RemoveChildKeys();
  bool GetRegAddrFromName(const std::string& name, ULONG& address) const;
  bool GetRegNameFromAddr(ULONG address, std::string& name) const;
  bool GetCpuDbName(std::string& name);

  const std::string& Name() const { return m_strName; }
  const std::string& Family() const { return m_strFamily; }
  const std::string& Type() const { return m_strType; }
  const std::string& Step() const { return m_strStep; }
  bool Enabled() const { return m_bEnabled; }
  CoZEBTargbase* Owner() const { return m_pOwner; }
  CZEBStorageWrapper& ConfigKey() { return m_key; }
  CInfoStgChain& TypeDescription() { return m_typeDesc; }

 private:
  // The first source of a number: configuration key, type description, family description.
  bool ReadNum3(const char* name, ULONG& value);
  bool SetClock(const char* name, ULONG& field, ULONG value);
  // The type's description from the family (searching every family when not lenient).
  bool FindTypeDescription(const std::string& type, bool lenient);
  bool CreateMasterCore(const std::string& name);
  bool CreateInternalMemDev(const std::string& name);
  void LoadRegisters();
  void FireChanged();

  CoZEBTargbase* m_pOwner = nullptr;  // no reference
  CZEBStorageWrapper m_key;
  std::string m_strName, m_strFamily, m_strType, m_strStep;
  CInfoStgChain m_familyDesc, m_typeDesc, m_stepDesc;
  std::vector<CoZEBCoreInfo*> m_masters, m_slaves;               // one reference each
  std::vector<CoZEBMemDevInfo*> m_internalDevs, m_externalDevs;  // one reference each
  CInfoStgCont m_privateConfigs;
  bool m_bEnabled = false;
  ULONG m_dwIntClock = 0, m_dwExtClock = 0, m_dwHighestAddr = 0;
  std::vector<std::pair<std::string, ULONG>> m_registers;
  platform::EventSource<_IZEBMcuInfoEvents> m_events{this};
};
