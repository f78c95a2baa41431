// The version information that a component hands out from GetVersion: its module's name,
// description, the four parts of the file version, the debug flag and the module's path.
// Never raises: an empty wrapper or a failed call gives 0, or leaves the caller's string as it
// was.
//
//   CZEBVersionInfoWrapper info;
//   std::string text;
//   component.GetVersion(text, info);   // fills the wrapper's slot
//   ULONG major = info.MJRelease();
#pragma once

#include <string>

#include "framework/base/comext/ZEBWrapperSupport.h"
#include "interfaces/ZEBComponent.h"

class CZEBVersionInfoWrapper {
 public:
  CZEBVersionInfoWrapper() = default;
  CZEBVersionInfoWrapper(const CZEBVersionInfoWrapper& other) : m_pInfo(ZEBWrapper::AddRefed(other.m_pInfo)) {}
  CZEBVersionInfoWrapper& operator=(const CZEBVersionInfoWrapper& other);
  virtual ~CZEBVersionInfoWrapper() { Release(); }

  void Release() { ZEBWrapper::ReleaseAndClear(m_pInfo); }
  int IsValid() const { return m_pInfo != nullptr; }
  operator IZEBVersionInfo*() const { return m_pInfo; }
  // Releases what is held and gives the address of the slot for GetVersion to fill.
  operator IZEBVersionInfo**() {
    Release();
    return &m_pInfo;
  }

  void Name(std::string& name) { Text(&IZEBVersionInfo::Name, name); }
  void Description(std::string& description) { Text(&IZEBVersionInfo::Description, description); }
  ULONG MJRelease() { return Number(&IZEBVersionInfo::MJRelease); }
  ULONG MNRelease() { return Number(&IZEBVersionInfo::MNRelease); }
  ULONG Revision() { return Number(&IZEBVersionInfo::Revision); }
  ULONG Build() { return Number(&IZEBVersionInfo::Build); }
  int IsDebug();
  void ModulePath(std::string& path) { Text(&IZEBVersionInfo::ModulePath, path); }

 private:
  void Text(HRESULT (IZEBVersionInfo::*get)(BSTR*), std::string& text);
  ULONG Number(HRESULT (IZEBVersionInfo::*get)(ULONG*));

  IZEBVersionInfo* m_pInfo = nullptr;
};
