// The host's container of host variables (names written with a leading "$" in watch
// expressions). The container is the host's; only the operation the framework calls is named,
// the others answer E_NOTIMPL.
#pragma once

#include "platform/com/Com.h"

// A variable the host keeps (a chart signal may show one instead of a target variable); its
// members are the host's.
struct IHostVariable : IUnknown {};
KRV_INTERFACE_IID(IHostVariable, "A8F39B00-CEDD-406D-AD9A-232CEB27D964")

struct IZebHostVariableContainer : IUnknown {
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  // Tells the container that an expression names the variable; the watch parser calls it with
  // the kind 3 and the flags 0 and does not look at the result.
  virtual HRESULT UseVariable(BSTR name, LONG kind, LONG flags) = 0;
  // The variable at index (an object that answers IHostVariable), with a reference for the
  // caller.
  virtual HRESULT GetVariable(LONG /*index*/, IUnknown** variable) {
    if (variable) *variable = nullptr;
    return E_NOTIMPL;
  }
};
KRV_INTERFACE_IID(IZebHostVariableContainer, "7A80B46E-66FA-4AD8-8A6B-9F90911492CD")
