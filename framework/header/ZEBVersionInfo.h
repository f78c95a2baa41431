// The version information object a component hands out from GetVersion (IZEBVersionInfo): the
// internal name, file description, file version parts, debug flag and full path of the
// component's module, read from the module's version resource when the object is made.
#pragma once

#include <string>

#include "interfaces/ZEBComponent.h"
#include "platform/com/Com.h"
#include "platform/core/Module.h"

namespace Win32Ext {
class CModuleVersion;
}

class CoZEBVersionInfoImpl : public platform::ObjectRoot, public IZEBVersionInfo {
 public:
  BEGIN_COM_MAP(CoZEBVersionInfoImpl)
    COM_INTERFACE_ENTRY(IZEBVersionInfo)
  END_COM_MAP()

  // Fills the object from the module's version resource; owner (may be null) is held for as
  // long as the object lives.
  void Fill(HMODULE module, IUnknown* owner, BOOL debug);
  // The same from a version resource read already; the path is module's.
  void Fill(const Win32Ext::CModuleVersion& version, HMODULE module, IUnknown* owner, BOOL debug);
  void FinalRelease();

  HRESULT Name(BSTR* name) override;
  HRESULT Description(BSTR* description) override;
  HRESULT MJRelease(ULONG* value) override;
  HRESULT MNRelease(ULONG* value) override;
  HRESULT Revision(ULONG* value) override;
  HRESULT Build(ULONG* value) override;
  HRESULT IsDebug(BOOL* debug) override;
  HRESULT ModulePath(BSTR* path) override;

 private:
  std::string m_strName, m_strDescription, m_strModulePath;
  ULONG m_dwMajor = 0, m_dwMinor = 0, m_dwRevision = 0, m_dwBuild = 0;
  BOOL m_bDebug = FALSE;
  IUnknown* m_pOwner = nullptr;
};

// Makes a version information object for the module (one reference for the caller).
HRESULT CreateZEBVersionInfo(HMODULE module, IUnknown* owner, BOOL debug, IZEBVersionInfo** info);
// Makes a version information object from a version resource read already, with the path of
// the component's own module (the module these classes are linked into).
HRESULT CreateVersionInfo(const Win32Ext::CModuleVersion& version, IZEBVersionInfo** info, BOOL debug);
