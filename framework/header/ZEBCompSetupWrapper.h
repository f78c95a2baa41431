// The wrappers of another component's setup object (DIZEBCompSetup, with its change events)
// and of a component's information object (DIZEBCompInfo). They raise CZEBException like every
// ZEBWrapperBase: E_UNEXPECTED without an object, a failed HRESULT unless the throw flag is
// cleared (then the member answers its neutral value).
//
//   CZEBCompSetupWrapper setup;
//   if (setup.Attach(targetInterfaceSetup)) {
//     DWORD speed = setup.GetConfigParamDword("JtagSpeed");
//     setup.SetConfigParam("JtagSpeed", speed / 2);
//   }
#pragma once

#include <string>

#include "framework/header/ZEBDispEventSink.h"
#include "framework/header/ZEBWrapperBase.h"
#include "interfaces/ZEBCompSetup.h"

class CZEBCompSetupWrapper;
const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CZEBCompSetupWrapper>);

class CZEBCompSetupWrapper : public ZEBWrapperBase<DIZEBCompSetup>, public ZEBDispEventSink<CZEBCompSetupWrapper> {
 public:
  CZEBCompSetupWrapper();
  ~CZEBCompSetupWrapper() override;

  // Lets go of the events and the object first.
  BOOL Attach(IUnknown* object) override;
  void Detach() override;
  // Connects the change events of the held object (raises on failure); once.
  void AdviseEvents();
  void UnadviseEvents();

  // The setup object's change events; nothing happens here. Never raise from them.
  virtual void OnValueChanged(const std::string& /*name*/) {}
  virtual void OnAllValuesChanged() {}

  // ---- the value of a named parameter ----
  platform::Variant GetConfigParam(const char* name) const;
  DWORD GetConfigParamDword(const char* name) const;  // 0 when it is no number
  WORD GetConfigParamWord(const char* name) const;
  // A text answer copied; any other answer gives an empty text.
  std::string GetConfigParamString(const char* name) const;
  // The object of a VT_DISPATCH answer with one reference for the caller; E_FAIL otherwise.
  IDispatch* GetConfigParamObject(const char* name) const;
  // TRUE when the setup object took the value.
  BOOL SetConfigParam(const char* name, const VARIANT& value) const;
  BOOL SetConfigParam(const char* name, DWORD value) const;
  BOOL SetConfigParam(const char* name, const char* value) const;

  // ---- typed values (the target interfaces' forms) ----
  // Numbers through the DWORD-from-VARIANT conversion (0 when it does not convert; the 16-bit
  // form keeps the low half); the boolean form is the variant's boolean field unchanged; the
  // object form raises E_FAIL for anything but VT_DISPATCH and adds a reference. TRUE when the
  // call succeeded (FALSE only with the throw flag cleared).
  BOOL GetValue(const char* name, DWORD& value) const;
  BOOL GetValue(const char* name, WORD& value) const;
  BOOL GetValue(const char* name, LONG& value) const;
  BOOL GetValue(const char* name, VARIANT_BOOL& value) const;
  BOOL GetValue(const char* name, std::string& value) const;
  BOOL GetValue(const char* name, IDispatch*& value) const;
  // The value as VT_I4 (a 16-bit value zero-extended); TRUE when the setup object took it.
  BOOL SetValue(const char* name, DWORD value) const;
  BOOL SetValue(const char* name, WORD value) const;
  BOOL SetValue(const char* name, LONG value) const;

  // ---- the other members ----
  void UpdateValue(const char* name) const;
  BOOL Load(const VARIANT& storage) const;
  BOOL Save(const VARIANT& storage) const;
  void UpdateAll() const;
  LONG Count() const;
  std::string Name(LONG index) const;
  std::string ValueText(const char* name) const;
  BOOL Exists(const char* name) const;
  LONG EnumCount(const char* name) const;
  LONG EnumValue(const char* name, LONG choice) const;
  // TRUE for S_OK.
  BOOL EnumName(const char* name, LONG index, std::string& text) const;
  BOOL EnumEntry(const char* name, LONG index, std::string& text) const;

 private:
  friend const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CZEBCompSetupWrapper>);
  HRESULT EventValueChanged(BSTR name);
  HRESULT EventAllValuesChanged();
};

class CZEBCompInfoWrapper : public ZEBWrapperBase<DIZEBCompInfo> {
 public:
  DWORD GetValueDword(const char* name) const;  // 0 when it is no number
  WORD GetValueWord(const char* name) const;
  // A text answer; E_FAIL for any other.
  std::string GetValueString(const char* name) const;
  std::string Name(LONG index) const;
  std::string ValueText(const char* name) const;
  BOOL Exists(const char* name) const;
};
