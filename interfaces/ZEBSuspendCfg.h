// The peripheral suspend configuration of a target interface: one item per suspendable
// peripheral with its handling while the target is halted (-1 leave unchanged, 0 don't suspend,
// 1 suspend). The slot order is binding. Out pointers that are null give E_POINTER.
#pragma once

#include "platform/com/Com.h"
#include "platform/core/WindowTypes.h"

struct DIZEBSuspendItem : IDispatch {
  virtual HRESULT get_Name(BSTR* name) = 0;          // 7
  virtual HRESULT get_Handling(LONG* handling) = 0;  // 8
  // 9: ignored for a locked item; a negative value stores -1, zero 0, a positive value 1.
  virtual HRESULT put_Handling(LONG handling) = 0;
  virtual HRESULT get_Locked(VARIANT_BOOL* locked) = 0;  // 10
  virtual HRESULT get_Address(VARIANT* address) = 0;     // 11: the suspend control register
};
KRV_INTERFACE_IID(DIZEBSuspendItem, "760092A1-FCF0-43BC-9582-78AED05D23CB")
KRV_DISPATCH_TABLE(DIZEBSuspendItem);

struct DIZEBSuspendCfg : IDispatch {
  virtual HRESULT get_Hello(BSTR* text) = 0;   // 7: "Hello"
  virtual HRESULT get_Count(LONG* count) = 0;  // 8
  // 9: a BSTR key selects by name, anything else converts to an index; S_FALSE when no item
  // matches (the out pointer left as it was).
  virtual HRESULT get_Item(VARIANT key, DIZEBSuspendItem** item) = 0;
  // 10, 11: VARIANT_TRUE and S_OK when the owner can apply (has applied) the settings to the
  // target, else VARIANT_FALSE and S_FALSE.
  virtual HRESULT CanApply(VARIANT_BOOL* can) = 0;
  virtual HRESULT Apply(VARIANT_BOOL* applied) = 0;
};
KRV_INTERFACE_IID(DIZEBSuspendCfg, "03D30511-19CE-4E76-AA04-22CCFBEB945C")
KRV_DISPATCH_TABLE(DIZEBSuspendCfg);

struct IZEBSuspendCfg : IUnknown {
  // 3: the editing dialog, modal; shown: TRUE when it closed with OK. S_FALSE once it closed.
  virtual HRESULT ShowDialog(HWND parent, BOOL* shown) = 0;
  // 4, 5: a framework storage node (E_INVALIDARG for any other object).
  virtual HRESULT Load(IUnknown* storage) = 0;
  virtual HRESULT Save(IUnknown* storage) = 0;
};
KRV_INTERFACE_IID(IZEBSuspendCfg, "A9D34D7D-719E-4132-95F3-AF0D88147516")
