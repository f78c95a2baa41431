// The configuration profile for automation clients (scripts): DIZEBCfgProfile reads and writes
// values by key and section, reads defaults, saves and loads. It serves the main profile and,
// when there is one, the debugger's own profile, to which the debug-server values of the entry
// table go.
//
//   platform::ComPtr<CDispZebCfgProfile> face;
//   platform::CreateInstance(&face);
//   face->SetCfgProfUnkPtr(debugServer, TRUE);   // or a profile object
//   // a script: face.ConfigParam("REPORT_LEVEL", "System") = 50
#pragma once

#include "interfaces/ZebCfgProfile.h"
#include "platform/com/Com.h"

class CDispZebCfgProfile : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBCfgProfile> {
 public:
  BEGIN_COM_MAP(CDispZebCfgProfile)
    COM_INTERFACE_ENTRY(DIZEBCfgProfile)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  CDispZebCfgProfile() = default;
  virtual ~CDispZebCfgProfile() = default;

  // A debug server gives the main profile (its host's service object) and the debugger profile
  // (the debug server itself); any other object is the main profile, and the debugger profile is
  // looked for in the host's collection.
  void SetCfgProfUnkPtr(IUnknown* object, int serverValuesToDebugger);
  // Looks for the debugger profile through the main profile, when none is set.
  void CheckForDebuggerProfileObj();
  IZebCfgProfile* GetMainProfile() const { return m_pMain.Get(); }
  IZebCfgProfile* GetDebuggerProfile() const { return m_pDebugger.Get(); }

  HRESULT get_ConfigParam(BSTR key, BSTR section, VARIANT* value) override;
  // Saves the main profile after a successful write.
  HRESULT put_ConfigParam(BSTR key, BSTR section, VARIANT value) override;
  HRESULT get_DefaultParam(BSTR key, BSTR section, VARIANT* value) override;
  // Both profiles; the debugger profile's result when it exists.
  HRESULT Save() override;
  HRESULT Load() override;

 protected:
  // The debugger profile for a debug-server value (by the entry table, else by the flag), else
  // the main profile.
  platform::ComPtr<IZebCfgProfile>& GetProfileObj(BSTR key, BSTR section);

 private:
  HRESULT BothProfiles(HRESULT (IZebCfgProfile::*member)());

  platform::ComPtr<IZebCfgProfile> m_pMain;
  platform::ComPtr<IZebCfgProfile> m_pDebugger;
  int m_bServerValuesToDebugger = 0;
};
