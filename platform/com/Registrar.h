// The registrar: runs registry scripts (a module's "REGISTRY" resources, or a text) with
// replacement variables, to register or unregister what they describe.
//
//   platform::ComPtr<IRegistrar> registrar;
//   platform::CreateRegistrar(&registrar);
//   registrar->AddReplacement(u"MODULE", path16.c_str());
//   HRESULT hr = registrar->ResourceRegister(path16.c_str(), IDR_THING, u"REGISTRY");
//
// The script language, as far as component scripts use it:
//
//   HKCR                                  root keys: HKCR, HKLM, HKCU (or HKEY_... in full)
//   {
//     NoRemove CLSID                      a key; NoRemove: never removed on unregistration
//     {
//       ForceRemove %CLSID% = s '%DESCRIPTION%'    removed first, and removed whole again
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'    a named value; s text, d number, b hex bytes
//         }
//       }
//     }
//     Delete OldKey                        removed (with all below it) on registration
//   }
//
// Words and quoted texts ('it''s' for a quote) are separated by blanks; %NAME% is replaced by
// the variable NAME (names compared case-blind), %% is a percent sign. Variables are replaced
// inside each word after the script is split, so a value cannot change the script's structure.
// A script is read and every variable resolved before anything is written: a syntax fault or a
// variable nobody supplied gives DISP_E_EXCEPTION (with error info) and changes nothing.
//
// Unregistration removes what the script marks: ForceRemove keys whole, named values unless
// marked NoRemove, and a plain key once nothing is left in it (no sub-key, no value).
#pragma once

#include "platform/com/Interface.h"

struct IRegistrar : IUnknown {
  virtual HRESULT AddReplacement(LPCOLESTR key, LPCOLESTR item) = 0;
  virtual HRESULT ClearReplacements() = 0;
  virtual HRESULT ResourceRegisterSz(LPCOLESTR moduleFile, LPCOLESTR id, LPCOLESTR type) = 0;
  virtual HRESULT ResourceUnregisterSz(LPCOLESTR moduleFile, LPCOLESTR id, LPCOLESTR type) = 0;
  // Script files are not read by this registrar: E_NOTIMPL.
  virtual HRESULT FileRegister(LPCOLESTR fileName) = 0;
  virtual HRESULT FileUnregister(LPCOLESTR fileName) = 0;
  virtual HRESULT StringRegister(LPCOLESTR script) = 0;
  virtual HRESULT StringUnregister(LPCOLESTR script) = 0;
  virtual HRESULT ResourceRegister(LPCOLESTR moduleFile, UINT id, LPCOLESTR type) = 0;
  virtual HRESULT ResourceUnregister(LPCOLESTR moduleFile, UINT id, LPCOLESTR type) = 0;
};
KRV_INTERFACE_IID(IRegistrar, "44EC053B-400F-11D0-9DCD-00A0C90391D3")
KRV_DEFINE_GUID(CLSID_Registrar, "44EC053A-400F-11D0-9DCD-00A0C90391D3");

namespace platform {

// A new registrar object (in-process, not registered anywhere).
HRESULT CreateRegistrar(IRegistrar** registrar);

}  // namespace platform
