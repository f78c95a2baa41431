// The target manager's objects as the generic target interface reaches them: the core, its
// controller, the target and the target manager. A target interface created by the target manager
// gets the core object as its host. Only the members this system calls are declared; the others
// keep their slots.
#pragma once

#include "platform/com/Com.h"

struct DIZEBTargIntf;

struct DIZEBCore : IDispatch {
  virtual HRESULT IsConnected(VARIANT_BOOL* connected) = 0;  // 7
  // The controller object (DIZEBMcu); E_FAIL when the core has none.
  virtual HRESULT GetMcu(IDispatch** mcu) = 0;  // 8
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT GetName(BSTR* name) = 0;  // 10
  // S_OK with the master core; S_FALSE when the core has no master.
  virtual HRESULT GetMasterCore(IDispatch** core) = 0;
  // S_OK with the core's target interface; S_FALSE when it has none.
  virtual HRESULT GetTargIntf(DIZEBTargIntf** targIntf) = 0;
};
KRV_INTERFACE_IID(DIZEBCore, "391E708C-8F19-4A88-85B5-7409E916854A")
KRV_DEFINE_GUID(DIID__DZEBCoreEvents, "7875339B-BE95-4C25-9176-702BD9A24F8B");

// The core's custom interface: the host object and the waits on the master core (time-outs in
// milliseconds: S_OK when granted, 1 when the time ran out).
struct IZEBCore : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT GetHost(IUnknown** host) = 0;  // 6
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT WaitMasterConnected(ULONG timeout) = 0;  // 8
  virtual HRESULT WaitDisconnectAllowed(ULONG timeout) = 0;  // 9
  virtual HRESULT Reserved10() { return E_NOTIMPL; }
  virtual HRESULT WaitResetAllowed(ULONG timeout) = 0;  // 11
};
KRV_INTERFACE_IID(IZEBCore, "BA05A5A6-F7AD-4A21-8D19-7E160FA69077")

// The core's second custom interface: two queries the core's wrapper asks at attach.
struct IZEBCore2 : IUnknown {
  virtual HRESULT Query1() = 0;
  virtual HRESULT Query2() = 0;
};
KRV_INTERFACE_IID(IZEBCore2, "C442BC02-5FF1-43B2-B5C7-8B835AD7BECC")

struct DIZEBMcu : IDispatch {
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT GetTarget(IDispatch** target) = 0;  // 8
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT Reserved10() { return E_NOTIMPL; }
  // The controller description (DIZEBMcuInfo).
  virtual HRESULT GetMcuInfo(IDispatch** info) = 0;  // 11
  // A core by name (text) or by index (any other key): E_INVALIDARG when none matches, S_FALSE
  // when the controller holds no description.
  virtual HRESULT GetCore(VARIANT key, IDispatch** core) = 0;
};
KRV_INTERFACE_IID(DIZEBMcu, "EB896F66-748A-4E64-B9F8-848BC09D9C1A")
KRV_DEFINE_GUID(DIID__DZEBMcuEvents, "11CCC74C-773D-4E0A-B743-DF164E939F29");
KRV_DEFINE_GUID(IID_IZEBMcu, "3831E658-49E4-47B8-A59B-939277DCCE8F");

struct DIZEBTarget : IDispatch {
  virtual HRESULT GetMcu(VARIANT index, IDispatch** mcu) = 0;  // 7
  virtual HRESULT Reserved8() { return E_NOTIMPL; }
  virtual HRESULT GetTargetManager(IDispatch** manager) = 0;  // 9
};
KRV_INTERFACE_IID(DIZEBTarget, "9A3FED40-18F8-4E06-8923-BCE99F3B5594")
KRV_DEFINE_GUID(DIID__DZEBTargetEvents, "DD507D82-AB3E-4143-AEFE-79B0E4A6CC6F");
KRV_DEFINE_GUID(IID_IZEBTarget, "ADDA06C8-DB86-47D7-9ED7-16FC66840B0C");

struct DIZEBTargetManager : IDispatch {
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT Reserved8() { return E_NOTIMPL; }
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT Reserved10() { return E_NOTIMPL; }
  virtual HRESULT Reserved11() { return E_NOTIMPL; }
  virtual HRESULT Reserved12() { return E_NOTIMPL; }
  virtual HRESULT Reserved13() { return E_NOTIMPL; }
  virtual HRESULT Reserved14() { return E_NOTIMPL; }
  virtual HRESULT Reserved15() { return E_NOTIMPL; }
  virtual HRESULT Reserved16() { return E_NOTIMPL; }
  virtual HRESULT Reserved17() { return E_NOTIMPL; }
  virtual HRESULT Reserved18() { return E_NOTIMPL; }
  virtual HRESULT Reserved19() { return E_NOTIMPL; }
  // The comm-device manager object (DIZEBCommDevManager).
  virtual HRESULT GetCommDevManager(IDispatch** manager) = 0;  // 20
};
KRV_INTERFACE_IID(DIZEBTargetManager, "A0021BA3-2107-49E0-9F14-E48D4F410CF1")
KRV_DEFINE_GUID(DIID__DZEBTargetManagerEvents, "56B474CA-0D8E-4559-9A73-384572DA5BBA");
KRV_DEFINE_GUID(IID_IZEBTargetManager, "1031F290-98A3-4E95-B076-E5B0469CFAB9");
