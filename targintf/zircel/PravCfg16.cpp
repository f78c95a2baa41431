/*
 * Narrows the second-generation setup to the single service request of core 1.6 and exposes it as
 * a component. The object hands its base a CPravEx16 and a fixed table of value names, so the
 * inherited code works on the 1.6 model. The overrides at the end read that same model for the
 * event source and the register image.
 */
#include "targintf/zircel/PravCfg16.h"

#include <cstring>

// ---------------------------------------------------------------- CPravEx16

BOOL CPravEx16::GetServiceRequest(int index, ServiceRequest& request) {
  // The indexed forms leave request untouched for any index but 0, which goes on to the inherited
  // overload.
  if (index != 0) return FALSE;
  return GetServiceRequest(request);
}

BOOL CPravEx16::PutServiceRequest(int index, const ServiceRequest& request) {
  if (index != 0) return FALSE;
  return PutServiceRequest(request);
}

DWORD CPravEx16::GetServiceRequestReserved(int index) { return index == 0 ? ServiceRequestReserved() : 0; }

void CPravEx16::SetServiceRequestReserved(int index, DWORD reserved) {
  // Any nonzero value is stored as 1, so setting 4 reads back as 1.
  if (index == 0) ServiceRequestReserved() = reserved ? 1 : 0;
}

// ---------------------------------------------------------------- CoZircel16PravCfg

namespace {

std::vector<PravValueName> MakePravValueNames16() {
  using V = PravValueName;
  std::vector<V> names;
  static const std::pair<const char*, V::Field> kUnitFields[] = {
      {"Susp", V::kSusp}, {"Bbm", V::kBbm},   {"Action", V::kAction}, {"Reserved", V::kReserved}, {"Addr", V::kAddr},
      {"Code", V::kCode}, {"Read", V::kRead}, {"Write", V::kWrite},   {"Range", V::kRange}};
  // Each unit adds nine names, TR0EVT.Susp to TR0EVT.Range for the first. Eight units make 72, and
  // the 12 event names and 4 SBSRC names below bring the table to 88.
  for (int n = 0; n < Prav::kUnits; ++n) {
    const std::string unit = "TR" + std::to_string(n) + "EVT.";
    for (const auto& [field, id] : kUnitFields) names.push_back({unit + field, V::kUnit, n, id});
  }
  static const std::pair<const char*, V::Field> kEventFields[] = {
      {"Susp", V::kSusp}, {"Bbm", V::kBbm}, {"Action", V::kAction}, {"Reserved", V::kReserved}};
  const std::pair<const char*, V::Record> events[] = {
      {"EXEVT.", V::kExEvt}, {"SWEVT.", V::kSwEvt}, {"CREVT.", V::kCrEvt}};
  for (const auto& [event, record] : events)
    for (const auto& [field, id] : kEventFields) names.push_back({std::string(event) + field, record, 0, id});
  names.push_back({"SBSRC.Enable", V::kSbSrc, 0, V::kEnable});
  names.push_back({"SBSRC.Priority", V::kSbSrc, 0, V::kPriority});
  names.push_back({"SBSRC.Tos", V::kSbSrc, 0, V::kTos});
  names.push_back({"SBSRC.Reserved", V::kSbSrc, 0, V::kReserved});
  return names;
}

}  // namespace

const std::vector<PravValueName>& CoZircel16PravCfg::ValueNames16() {
  static const std::vector<PravValueName> names = MakePravValueNames16();
  return names;
}

// The model must be a CPravEx16, because Model16() casts to that type without a check.
CoZircel16PravCfg::CoZircel16PravCfg() : CoZircel2PravCfg(std::make_unique<CPravEx16>(), "Prav16", ValueNames16()) {}

HRESULT CreateZircel16PravCfg(IUnknown* outer, REFIID iid, void** object) {
  return platform::CreatorOf<CoZircel16PravCfg>(outer, iid, object);
}

platform::ClassEntry Zircel16PravCfgClassEntry() {
  return {.clsid = CLSID_CoZircel16PravCfg,
          .progId = "KRV.Zircel16PravCfg.4.5",
          .description = "KRV Zircel 1.6 PRAV Configuration",
          .create = &CreateZircel16PravCfg,
          .threadingModel = "Both",
          .typeLib = &LIBID_ZircelPravCfgLib};
}

HRESULT CoZircel16PravCfg::GetCfgState(ULONG* source) {
  if (!source) return E_POINTER;
  // A source of -1 arrives as 0xFFFFFFFF together with S_OK, so callers must test the value and
  // not just the result.
  return Locked([&] {
    *source = static_cast<ULONG>(m_pModel->GetEventSource());
    return S_OK;
  });
}

HRESULT CoZircel16PravCfg::CfgOp16(ULONG_PTR image) {
  if (!image) return E_INVALIDARG;
  return Locked([&] {
    std::memcpy(reinterpret_cast<void*>(image), m_pModel->Image().Words, sizeof m_pModel->Image().Words);
    return S_OK;
  });
}

HRESULT CoZircel16PravCfg::GetCfgFlag24(ULONG* has) {
  if (has) *has = 0;
  return S_FALSE;
}
