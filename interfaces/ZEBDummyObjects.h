// The debugger framework's dummy objects ("ZEB.DummyTarget.4.5" and the dummy controller, core
// and memory device it hands out), which mirror a target of the target manager. The component
// lies outside this system; the target manager calls only the operations declared here.
#pragma once

#include "platform/com/Com.h"

inline constexpr const char* kDummyTargetProgId = "ZEB.DummyTarget.4.5";

// The automation interfaces: the target manager only holds them and hands them out.
struct DIZEBDummyTarget : IDispatch {};
KRV_INTERFACE_IID(DIZEBDummyTarget, "1E0B55D6-6F5B-4B5C-9E52-37AB1E5D8C11")
KRV_DEFINE_GUID(DIID__DZEBDummyTargetEvents, "9B45CDDA-41A2-422D-94CC-F2E8FF19413B");

struct DIZEBDummyMcu : IDispatch {};
KRV_INTERFACE_IID(DIZEBDummyMcu, "DC44D0C0-4360-43FE-8C2D-15AB616ABB57")
KRV_DEFINE_GUID(DIID__DZEBDummyMcuEvents, "E6CCED91-B7DE-4B43-86F1-2F1E31712EB1");

struct DIZEBDummyCore : IDispatch {};
KRV_INTERFACE_IID(DIZEBDummyCore, "4AC70DD5-0638-4CA5-A7AF-31DFC96F7D2D")
KRV_DEFINE_GUID(DIID__DZEBDummyCoreEvents, "E406713D-A40C-49AF-9A8C-6A4B59A97F8F");

struct DIZEBDummyMemDev : IDispatch {};
KRV_INTERFACE_IID(DIZEBDummyMemDev, "6D996D8A-F7E6-4F0F-9910-3A32C0BD09A7")
KRV_DEFINE_GUID(DIID__DZEBDummyMemDevEvents, "0E412EE9-4879-4B2A-A531-39A33045FB9B");

struct IZEBDummyTarget : IUnknown {
  virtual HRESULT Attach(IDispatch* target) = 0;  // 3
  virtual HRESULT Detach() = 0;
  // A dummy controller for the next controller of the target.
  virtual HRESULT GetDummyMcu(IDispatch** mcu) = 0;  // 5
  // Every controller of the target has been made.
  virtual HRESULT Complete() = 0;
  // The target's clean-up begins.
  virtual HRESULT BeginCleanup() = 0;  // 7
};
KRV_INTERFACE_IID(IZEBDummyTarget, "25B578D6-ED1B-42E7-A5BE-F67CB70407A7")

struct IZEBDummyMcu : IUnknown {
  virtual HRESULT Attach(IDispatch* mcu) = 0;  // 3
  // The controller's cores and memory devices have been made.
  virtual HRESULT Complete() = 0;
  virtual HRESULT Detach() = 0;  // 5
  virtual HRESULT GetDummyCore(IDispatch** core) = 0;
  virtual HRESULT GetDummyMemDev(IDispatch** device) = 0;  // 7
};
KRV_INTERFACE_IID(IZEBDummyMcu, "C865BFB0-A911-4058-A2A7-25F633C75F2B")

struct IZEBDummyCore : IUnknown {
  // The core and the index of its description in the controller.
  virtual HRESULT Attach(IDispatch* core, LONG index) = 0;  // 3
  virtual HRESULT Detach() = 0;
};
KRV_INTERFACE_IID(IZEBDummyCore, "9E408A3A-BE8C-4F8D-9D23-67D4C314BB46")

struct IZEBDummyMemDev : IUnknown {
  virtual HRESULT Attach(IDispatch* device) = 0;  // 3
  virtual HRESULT Detach() = 0;
};
KRV_INTERFACE_IID(IZEBDummyMemDev, "66A2ADFB-5986-4CFC-B796-1508237B523E")
