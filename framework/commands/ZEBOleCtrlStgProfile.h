// The workspace settings of an OLE control class: a storage profile in a sub storage of the host
// main frame's storage, named after the frame and the first part of the control's ProgID.
//
//   CZEBOleCtrlStgProfile profile(hostObject, &CLSID_LogPane);   // sub storage "<frame>.KRV"
//   if (profile.SavedProfileExist()) profile.ReadLong("View", "Columns", 4, &columns);
#pragma once

#include <string>

#include "framework/base/profile/StgProfile.h"

class CZEBOleCtrlStgProfile : public Profile::CStgProfile {
 public:
  // Opens the profile when both are given.
  CZEBOleCtrlStgProfile(IUnknown* host = nullptr, const GUID* clsid = nullptr);
  CZEBOleCtrlStgProfile(const CZEBOleCtrlStgProfile&) = default;
  CZEBOleCtrlStgProfile& operator=(const CZEBOleCtrlStgProfile&) = default;
  ~CZEBOleCtrlStgProfile() override;

  // Opens the control class's sub storage of the host main frame's storage, creating it when
  // missing. FALSE without a main frame storage, for a class without ProgID, or when the sub
  // storage cannot be had. A host object whose interface query fails other than with
  // E_NOINTERFACE raises platform::ComException.
  BOOL CreateProfile(IUnknown* host, const GUID* clsid);
  // FALSE when the last CreateProfile had to create the sub storage.
  BOOL SavedProfileExist() const { return m_bNewProfile ? FALSE : TRUE; }
  // Commits and closes an open profile.
  void CloseProfile();
  const std::string& GetProfileName() const { return m_strProfileName; }

 private:
  // The main frame's storage (one reference for the caller) and the frame's name when the host
  // gives one; null when any step fails.
  IStorage* GetMainFrameStg(IUnknown* host, std::string& frameName);

  BOOL m_bNewProfile = FALSE;
  std::string m_strProfileName;
};
