// CoZEBMemDevInfo: one memory device of a controller: on-chip ones from the controller's type
// description (their entries may be overridden in the configuration), external ones only in the
// configuration. Address ranges with up to two mapping variants of each start, enable state,
// handler and the flash driver per silicon step; every other entry (sectors, time-outs, flash
// module class) passes through QueryStringEntry and QueryNumEntry unchanged. The controller
// creates it (no class factory).
//
// The automation members IsEnabled and IsOnChip answer inverted (1 for a disabled or an external
// device), as the framework's automation wrapper expects; the custom interface answers truthfully.
#pragma once

#include <string>
#include <vector>

#include "components/targbase/InfoObjBase.h"
#include "components/targbase/InfoStgChain.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Com.h"

class CoZEBTargbase;
class CoZEBMcuInfo;

class CoZEBMemDevInfo : public platform::ObjectRoot,
                        public IZEBMemDevInfo,
                        public platform::DispatchImpl<DIZEBMemDevInfo>,
                        public CInfoObjBase {
 public:
  static constexpr ULONG kAppend = 0xFFFFFFFF;  // SetRange: a range after the last one
  static constexpr ULONG kNoStart = 0xFFFFFFFF;

  struct Range {
    ULONG size = 0;
    ULONG start[2] = {0, 0};
  };

  DECLARE_NOT_AGGREGATABLE(CoZEBMemDevInfo)
  BEGIN_COM_MAP(CoZEBMemDevInfo)
    COM_INTERFACE_ENTRY(IZEBMemDevInfo)
    COM_INTERFACE_ENTRY(DIZEBMemDevInfo)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBMemDevInfo)
  END_COM_MAP()

  CoZEBMemDevInfo() = default;
  ~CoZEBMemDevInfo() override;
  void FinalRelease() { Deinit(); }

  // ---- IZEBQueryEntry ----
  HRESULT QueryStringEntry(BSTR name, BSTR* value) override;
  HRESULT QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) override;
  HRESULT AccPrivateInfo(BSTR name, DIZEBStorage** storage) override;
  HRESULT AccPrivateConfig(BSTR name, DIZEBStorage** storage) override;
  HRESULT RemovePrivateConfig(BSTR name) override;

  // ---- IZEBMemDevInfo ----
  HRESULT GetName(BSTR* name) override;
  HRESULT GetDescription(BSTR* description) override;
  HRESULT IsEnabled() override;
  HRESULT IsOnChip() override;
  HRESULT GetChipSel(ULONG* chipSel) override;
  HRESULT GetNumOfMapVars(ULONG* count) override;
  HRESULT GetExtBusMode(tagZEBExtBusMode* mode) override;
  HRESULT IsRangeInfoValid() override { return E_NOTIMPL; }
  HRESULT GetNumOfRanges(ULONG* count) override;
  HRESULT GetRangeSize(ULONG range, ULONG* size) override;
  HRESULT GetRangeStart(ULONG range, ULONG variant, ULONG* start) override;
  HRESULT QueryHandler(BSTR* handler) override;
  HRESULT GetMcuInfo(IZEBMcuInfo** mcu) override;
  HRESULT QueryDriver(BSTR* driver) override;

  // ---- DIZEBMemDevInfo (the members not shared above) ----
  HRESULT SetDescription(BSTR text) override;
  HRESULT IsEnabled(LONG* disabled) override;
  HRESULT SetEnabled(LONG enabled) override;
  HRESULT IsOnChip(LONG* external) override;
  HRESULT SetRangeSize(ULONG range, ULONG size) override;
  HRESULT SetRangeStart(ULONG range, ULONG variant, ULONG start) override;
  HRESULT AddRange(ULONG start, ULONG size) override;
  HRESULT RemoveRange(ULONG range) override;
  HRESULT GetMcuInfo(IDispatch** mcu) override;
  HRESULT Remove() override;
  HRESULT WriteStringEntry(BSTR name, BSTR value) override;
  HRESULT WriteNumEntry(BSTR name, ULONG value) override;

  int GetObjType() const override { return kMemDev; }

  // ---- the controller's and the editor's operations (inside the caller's guard) ----
  // description: null for an external device.
  bool Init(CoZEBTargbase* db, CoZEBMcuInfo* mcu, const CInfoStgChain* description, CZEBStorageWrapper& key,
            bool internal, const std::string& name);
  void Deinit();
  bool SetEnabled(bool enabled);
  bool SetRange(ULONG index, ULONG start, ULONG size);
  bool RemoveRange(size_t index);
  bool CheckRanges(ULONG index, ULONG start, ULONG size) const;
  void GetDescriptionText(std::string& text);
  void SetDescription(const std::string& text);
  bool GetHandler(std::string& handler);
  bool SetHandler(const std::string& handler, const std::string names[2], const std::string values[2]);
  void SetEnableKorvanByDefault(bool on);
  bool AnswersTo(const std::string& name) const;

  const std::string& Name() const { return m_strName; }
  bool Internal() const { return m_bInternal; }
  bool Enabled() const { return m_bEnabled; }
  bool Hidden() const { return m_bHidden; }
  const std::vector<Range>& Ranges() const { return m_ranges; }
  CoZEBMcuInfo* Mcu() const { return m_pMcu; }
  CZEBStorageWrapper& ConfigKey() { return m_key; }

 private:
  void WriteRange(size_t index, const Range& range);

  CoZEBTargbase* m_pOwner = nullptr;  // no reference
  CoZEBMcuInfo* m_pMcu = nullptr;     // no reference
  CInfoStgChain m_desc;
  CZEBStorageWrapper m_key;
  bool m_bInternal = false;
  bool m_bEnabled = false;
  std::string m_strName;
  std::vector<Range> m_ranges;
  bool m_bEnableKorvanByDefault = false;
  bool m_bHidden = false;
};
