// CoZEBInitScript: the automation face (DIZEBInitScript) of an init script. It owns nothing: each
// operation works on the CInitScriptBase it is attached to, under the object's lock, and tells the
// script when the contents changed (CInitScriptBase::OnChanged). The owner detaches it before the
// script goes away; a detached object answers E_FAIL.
//
//   platform::ComPtr<CoZEBInitScript> object;
//   CoZEBInitScript::CreateFor(&script, &object);   // hand out object as a VT_DISPATCH value
//   ...
//   object->Detach();                                // before the script goes away
#pragma once

#include "interfaces/ZEBCompSetup.h"
#include "platform/com/Com.h"

class CInitScriptBase;

class CoZEBInitScript : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBInitScript> {
 public:
  BEGIN_COM_MAP(CoZEBInitScript)
  COM_INTERFACE_ENTRY(DIZEBInitScript)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // A new object (one reference) attached to script.
  static HRESULT CreateFor(CInitScriptBase* script, CoZEBInitScript** object);
  void Attach(CInitScriptBase* script);
  // Drops the script under the object's lock.
  void Detach() { Attach(nullptr); }

  HRESULT Item(LONG index, BSTR* text) override { return Line(index, text); }
  HRESULT Name(BSTR* name) override;
  HRESULT Clear() override;
  HRESULT AddLine(BSTR line, VARIANT_BOOL* added) override;
  HRESULT Count(LONG* count) override;
  HRESULT Line(LONG index, BSTR* text) override;
  HRESULT Reserved13(VARIANT, VARIANT* result) override { return Unsupported(result); }
  HRESULT Reserved14(VARIANT, VARIANT* result) override { return Unsupported(result); }
  HRESULT Reserved15(VARIANT, VARIANT* result) override { return Unsupported(result); }
  HRESULT CheckScript(LONG* errors) override;
  HRESULT CheckLine(BSTR line, VARIANT_BOOL* valid) override;
  HRESULT Reserved18(VARIANT, VARIANT* result) override { return Unsupported(result); }
  HRESULT GetText(BSTR* text) override;
  HRESULT SetText(BSTR text, VARIANT_BOOL* done) override;
  HRESULT Reserved21(VARIANT, VARIANT* result) override { return Unsupported(result); }
  HRESULT Reserved22(VARIANT, VARIANT* result) override { return Unsupported(result); }
  HRESULT Reserved23(VARIANT, VARIANT* result) override { return Unsupported(result); }
  HRESULT Reserved24(VARIANT, VARIANT* result) override { return Unsupported(result); }
  HRESULT IsCmdList(VARIANT_BOOL* cmdList) override;
  HRESULT ConvertToScript(VARIANT_BOOL* converted) override;
  HRESULT Reserved27(VARIANT, VARIANT* result) override { return Unsupported(result); }
  HRESULT Reserved28(VARIANT, VARIANT* result) override { return Unsupported(result); }
  HRESULT Reserved29(VARIANT, VARIANT* result) override { return Unsupported(result); }

 private:
  static HRESULT Unsupported(VARIANT* result) { return result ? E_FAIL : E_POINTER; }
  // body(script) under the lock; E_FAIL when detached, E_UNEXPECTED for an exception.
  template <class F>
  HRESULT Run(F&& body);

  CInitScriptBase* m_pScript = nullptr;
};
