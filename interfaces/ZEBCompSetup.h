// The setup object of a component: named configuration parameters with typed values, loaded
// from and saved to storage nodes. Names are compared without regard to case.
#pragma once

#include "interfaces/ZEBLib.h"
#include "platform/com/Com.h"

struct DIZEBCompSetup : IDispatch {
  // The parameter's current value; its variant type is the parameter's type.
  virtual HRESULT GetValue(BSTR name, VARIANT* value) = 0;
  // done: VARIANT_TRUE and S_OK when set, else VARIANT_FALSE and S_FALSE.
  virtual HRESULT SetValue(BSTR name, VARIANT value, VARIANT_BOOL* done) = 0;
  virtual HRESULT UpdateValue(BSTR name) = 0;
  // storage: a storage node as VT_UNKNOWN or VT_DISPATCH.
  virtual HRESULT Load(VARIANT storage, VARIANT_BOOL* done) = 0;
  virtual HRESULT Save(VARIANT storage, VARIANT_BOOL* done) = 0;
  virtual HRESULT UpdateAll() = 0;
  virtual HRESULT Count(LONG* count) = 0;
  virtual HRESULT Name(LONG index, BSTR* name) = 0;
  virtual HRESULT ValueText(BSTR name, BSTR* text) = 0;
  virtual HRESULT Exists(BSTR name, VARIANT_BOOL* exists) = 0;
  virtual HRESULT EnumCount(BSTR name, LONG* count) = 0;
  virtual HRESULT EnumValue(BSTR name, VARIANT choice, LONG* value) = 0;
  virtual HRESULT EnumName(BSTR name, LONG index, BSTR* text) = 0;
  virtual HRESULT EnumEntry(BSTR name, LONG index, BSTR* text) = 0;
};
KRV_INTERFACE_IID(DIZEBCompSetup, "296FD44E-BFA8-406A-B62B-DD18E38FCA5B")
KRV_DISPATCH_TABLE(DIZEBCompSetup);

// Loads or stores all parameters of a setup object in a storage node.
struct IPersistZebStorage : IUnknown {
  virtual HRESULT Load(IUnknown* storage) = 0;
  // flags must be 0.
  virtual HRESULT Save(IUnknown* storage, LONG flags) = 0;
};
KRV_INTERFACE_IID(IPersistZebStorage, "05DFC4F3-0640-45BE-BE5D-8FF56FA3764E")

// Fired by a setup object: DISPID 1 (item name) when one item changed, DISPID 2 (no argument)
// when all of them were loaded or re-read.
KRV_DEFINE_GUID(DIID__DZEBCompSetupEvents, "0338A316-DDFA-498F-926F-23EDF77DDC2E");

// The read-only values of a component (its counters and statistics), by name.
struct DIZEBCompInfo : IDispatch {
  virtual HRESULT GetValue(BSTR name, VARIANT* value) = 0;
  virtual HRESULT Count(LONG* count) = 0;
  virtual HRESULT Name(LONG index, BSTR* name) = 0;
  virtual HRESULT ValueText(BSTR name, BSTR* text) = 0;
  // exists: VARIANT_TRUE and S_OK when an item has the name, else VARIANT_FALSE and S_FALSE.
  virtual HRESULT Exists(BSTR name, VARIANT_BOOL* exists) = 0;
};
KRV_INTERFACE_IID(DIZEBCompInfo, "6EC351FC-CFFE-4E25-9B5E-F643CB8E26BB")
KRV_DISPATCH_TABLE(DIZEBCompInfo);

// The init script of a setup item: a command list or a script text, line by line. Every
// operation answers E_POINTER for a null out pointer and E_FAIL once the script object is
// detached from its item. The slot order is binding; operations 13-15, 18, 21-24 and 27-29
// are not supported (E_FAIL).
struct DIZEBInitScript : IDispatch {
  virtual HRESULT Item(LONG index, BSTR* text) = 0;  // 7: as Line
  virtual HRESULT Name(BSTR* name) = 0;              // 8: the setup item's name
  virtual HRESULT Clear() = 0;                       // 9
  // 10: added: VARIANT_TRUE and S_OK when the line is empty, a comment or a valid command.
  virtual HRESULT AddLine(BSTR line, VARIANT_BOOL* added) = 0;
  virtual HRESULT Count(LONG* count) = 0;            // 11: commands or script lines
  virtual HRESULT Line(LONG index, BSTR* text) = 0;  // 12: S_FALSE and "" past the end
  virtual HRESULT Reserved13(VARIANT arg, VARIANT* result) = 0;
  virtual HRESULT Reserved14(VARIANT arg, VARIANT* result) = 0;
  virtual HRESULT Reserved15(VARIANT arg, VARIANT* result) = 0;
  virtual HRESULT CheckScript(LONG* errors) = 0;                   // 16: S_FALSE when a line fails
  virtual HRESULT CheckLine(BSTR line, VARIANT_BOOL* valid) = 0;   // 17
  virtual HRESULT Reserved18(VARIANT arg, VARIANT* result) = 0;
  virtual HRESULT GetText(BSTR* text) = 0;  // 19: every line followed by "\n"
  // 20: clears and adds the lines between "\n"; in command-list mode stops at the first that
  // does not parse (S_FALSE).
  virtual HRESULT SetText(BSTR text, VARIANT_BOOL* done) = 0;
  virtual HRESULT Reserved21(VARIANT arg, VARIANT* result) = 0;
  virtual HRESULT Reserved22(VARIANT arg, VARIANT* result) = 0;
  virtual HRESULT Reserved23(VARIANT arg, VARIANT* result) = 0;
  virtual HRESULT Reserved24(VARIANT arg, VARIANT* result) = 0;
  virtual HRESULT IsCmdList(VARIANT_BOOL* cmdList) = 0;        // 25: S_FALSE in script mode
  virtual HRESULT ConvertToScript(VARIANT_BOOL* converted) = 0;  // 26: command-list mode only
  virtual HRESULT Reserved27(VARIANT arg, VARIANT* result) = 0;
  virtual HRESULT Reserved28(VARIANT arg, VARIANT* result) = 0;
  virtual HRESULT Reserved29(VARIANT arg, VARIANT* result) = 0;
};
KRV_INTERFACE_IID(DIZEBInitScript, "361F9E2E-7DBD-4D7F-9E10-E714F80A3F8E")
KRV_DISPATCH_TABLE(DIZEBInitScript);
