// A debug system of a target: an on-chip block (such as a trigger switch) that a target
// interface hands out through DIZEBTargIntf::GetDebugSystem. Its settings and its readings are a
// component setup object and a component information object (ZEBCompSetup.h); the block is
// programmed, read and driven through the members below.
//
// Every member answers E_POINTER for a null out pointer. Flags are automation booleans.
#pragma once

#include "platform/com/Com.h"

struct DIZEBDebugSystem : IDispatch {
  virtual HRESULT GetName(BSTR* name) = 0;  // 7
  // 8, 9: the setup (DIZEBCompSetup) and information (DIZEBCompInfo) objects; S_FALSE when the
  // debug system has none.
  virtual HRESULT GetSetup(IDispatch** setup) = 0;
  virtual HRESULT GetInfo(IDispatch** info) = 0;
  // 10: reads the block's status into the information object; done VARIANT_TRUE and S_OK, else
  // VARIANT_FALSE and S_FALSE.
  virtual HRESULT ReadStatus(VARIANT_BOOL* done) = 0;
  virtual HRESULT IsStatusRead(VARIANT_BOOL* read) = 0;  // 11: S_FALSE when not
  // 12: programs the setup into the block; 14 clears what the setup programs.
  virtual HRESULT WriteConfigToTarget(VARIANT_BOOL* done) = 0;
  virtual HRESULT IsConfigWritten(VARIANT_BOOL* written) = 0;  // 13: S_FALSE when not
  virtual HRESULT ResetConfigOnTarget(VARIANT_BOOL* done) = 0;
  virtual HRESULT GetFunctionCount(LONG* count) = 0;  // 15
  // 16: S_FALSE and no name for an index outside the function table.
  virtual HRESULT GetFunctionName(LONG index, BSTR* name) = 0;
  // 17: runs a named function (names compared without case) with its option; E_INVALIDARG for
  // an unknown name. The result must not be null; nothing is written to it.
  virtual HRESULT ExecuteFunction(BSTR name, VARIANT option, VARIANT* result) = 0;
};
KRV_INTERFACE_IID(DIZEBDebugSystem, "6E4EAAFF-E935-4F70-8252-845CC41A8970")
KRV_DISPATCH_TABLE(DIZEBDebugSystem);

struct IZEBDebugSystem : IUnknown {
  // 3: opens and closes one command sequence on the target; S_FALSE.
  virtual HRESULT Synchronize() = 0;
};
KRV_INTERFACE_IID(IZEBDebugSystem, "996AD237-07AA-4DED-9291-D824EC8C4ECF")

// The events of a debug system (none is fired so far).
KRV_DEFINE_GUID(DIID__DZEBDebugSystemEvents, "3F683413-CFFF-47FB-A21C-1C0AD272D6AB");
