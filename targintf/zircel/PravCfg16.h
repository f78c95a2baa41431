// The level-1 trigger configuration of a first-generation core of version 1.6
// ("KRV.Zircel16PravCfg.4.5"): the second-generation object (targintf/zircel2/PravCfg2.h) with
// the 1.6 model. Its setup has no trigger line routing and no breakout-disable control (the flag
// is 1 after defaults and on every placed unit, 0 on the TTF unit, and is neither stored nor
// named), codes the break service request as SBSRC0 (enable bit 12, type of service at bit 10,
// priority bits 0..7) with the write mask in word 23, keeps its setup under "Prav16" in the
// component storage as in .evt files, and places the TTF trigger on the first free unit.
//
// The object reads the event source through the core's memory service (GetCfgState; -1 without
// the service or when the read fails) and hands its 25-word image out through CfgOp16, the
// address of a 100-byte buffer; HasRegisterImage (GetCfgFlag24) answers S_FALSE with 0,
// GetTriggerImage2 E_NOTIMPL and SetCoreName S_FALSE (the name is not kept). 88 value names.
#pragma once

#include "targintf/zircel2/PravCfg2.h"

KRV_DEFINE_GUID(CLSID_CoZircel16PravCfg, "7f9e7d72-e975-4b98-b3d4-5f4937a43388");

// The register level of core 1.6.
class CZr16PRAV : public CZr2PRAV {
 public:
  CZr16PRAV() : CZr2PRAV(true) {}
  // Service request n into word 19 + n, mask bit 12 + n.
  BOOL PutServiceRequest(int index, const ServiceRequest& request) {
    EncodeServiceRequest(index, request);
    return TRUE;
  }
  using CZr2PRAV::PutServiceRequest;
};

// The setup of core 1.6: one service request, index 0 (SBSRC0).
class CPravEx16 : public CPravEx2 {
 public:
  CPravEx16() : CPravEx2(true) {}
  using CPravEx2::GetServiceRequest;
  using CPravEx2::PutServiceRequest;
  BOOL GetServiceRequest(int index, ServiceRequest& request);
  BOOL PutServiceRequest(int index, const ServiceRequest& request);
  // 0 for any index but 0; setting another index is ignored.
  DWORD GetServiceRequestReserved(int index);
  void SetServiceRequestReserved(int index, DWORD reserved);
};

class CoZircel16PravCfg : public CoZircel2PravCfg {
 public:
  CoZircel16PravCfg();

  HRESULT GetCfgState(ULONG* source) override;  // the event source
  HRESULT CfgOp16(ULONG_PTR image) override;    // the 25-word image into a 100-byte buffer
  HRESULT GetCfgFlag24(ULONG* has) override;    // no image through slot 25
  HRESULT GetTriggerImage2(ULONG*) override { return E_NOTIMPL; }
  HRESULT SetCoreName(BSTR) override { return S_FALSE; }

  CPravEx16& Model16() { return static_cast<CPravEx16&>(Model()); }
  static const std::vector<PravValueName>& ValueNames16();
};

// The creator for zirctarg.so's class table.
HRESULT CreateZircel16PravCfg(IUnknown* outer, REFIID iid, void** object);
// zirctarg.so's class table row: "KRV.Zircel16PravCfg.4.5", registered as the second generation's.
platform::ClassEntry Zircel16PravCfgClassEntry();
