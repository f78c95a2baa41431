// The outside sides of add-on loading and of the debugger hand-over, as the test module
// AddOnTestModule.so registers them: an add-on component, a debug server that takes a waiting
// profile over while it is made, and the two servers it aggregates. Each exposes its record
// (a script) through ITestScript; the add-on takes the answers of Init from the host object
// it is given, when that has a script too.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZEBComponent.h"
#include "platform/com/Com.h"

KRV_DEFINE_GUID(CLSID_TestAddOn, "5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E01");
KRV_DEFINE_GUID(CLSID_TestAddOnByClsid, "5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E02");
KRV_DEFINE_GUID(CLSID_TestDebugServer, "5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E03");
KRV_DEFINE_GUID(CLSID_TestArchServer, "5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E04");
KRV_DEFINE_GUID(CLSID_TestSymbolEngine, "5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E05");
inline constexpr const char* kTestAddOnProgId = "KRV.TestAddOn.4.5";
inline constexpr const char* kTestAddOnByClsidProgId = "KRV.TestAddOnByClsid.4.5";

// What an object of the module was asked and what it answers.
struct CAddOnTestScript {
  // ---- answers ----
  HRESULT initAnswer = S_OK;
  HRESULT restoreAnswer = S_OK;
  HRESULT storeAnswer = S_OK;
  ULONG canUnload = 1;
  std::string errorText = "Init failed";  // pushed into the error sink when Init fails

  // ---- record of the add-on ----
  std::vector<std::string> calls;
  ULONG logLevel = 0;
  IUnknown* logSink = nullptr;  // not owned; as last handed over
  bool hasErrorSink = false;
  VARTYPE setupTypes[2] = {VT_EMPTY, VT_EMPTY};
  IUnknown* setup[2] = {nullptr, nullptr};  // not owned
  IUnknown* host = nullptr;                 // not owned

  // ---- record of the debug server's take-over while it was made ----
  HRESULT takeOver = E_PENDING;
  ULONG loadFlag = 0;  // the profile's flag after both servers were made
  // The profiles ("name=LoadFlag") before and after the take-over.
  std::vector<std::string> profilesBefore, profilesAfter;
  IUnknown* workspace = nullptr;  // the workspace object taken (not owned)
  bool stillInTable = false;      // the workspace's class id still answered the lookup
  bool aggregated = false;        // both servers answer through the debug server
};

struct ITestScript : IUnknown {
  virtual CAddOnTestScript* Script() = 0;
};
KRV_INTERFACE_IID(ITestScript, "5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E10")

// The interfaces of the two aggregated servers (each answers through its outer object).
struct ITestArchServer : IUnknown {
  virtual HRESULT ArchName(BSTR* name) = 0;
};
KRV_INTERFACE_IID(ITestArchServer, "5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E11")
struct ITestSymbolEngine : IUnknown {
  virtual HRESULT EngineName(BSTR* name) = 0;
};
KRV_INTERFACE_IID(ITestSymbolEngine, "5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E12")

// A host object with a script: the add-on's Init answers from it.
class CTestHost : public platform::ObjectRoot, public ITestScript {
 public:
  BEGIN_COM_MAP(CTestHost)
    COM_INTERFACE_ENTRY(ITestScript)
  END_COM_MAP()
  CAddOnTestScript* Script() override { return &script; }
  CAddOnTestScript script;
};
