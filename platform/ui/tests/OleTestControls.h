// The interfaces and class ids of the test controls (krvuitestctl.so): a template-library
// control, a class-library control and a class-library property page.
#pragma once

#include "platform/com/Com.h"

KRV_DEFINE_GUID(CLSID_UiTestAtlCtl, "5E0B8F31-6C1A-4C7E-9A51-2D7F0C4B8E01");
KRV_DEFINE_GUID(CLSID_UiTestMfcCtl, "5E0B8F31-6C1A-4C7E-9A51-2D7F0C4B8E02");
KRV_DEFINE_GUID(CLSID_UiTestPage, "5E0B8F31-6C1A-4C7E-9A51-2D7F0C4B8E03");
KRV_DEFINE_GUID(CLSID_UiTestMissing, "5E0B8F31-6C1A-4C7E-9A51-2D7F0C4B8EFF");
inline constexpr const char* kUiTestAtlProgId = "KRV.UiTestAtl.1";
inline constexpr const char* kUiTestMfcProgId = "KRV.UiTestMfc.1";

// The template-library control: Value (dispid 1), Ping (2) fires Pinged(Value) (dispid 1 of
// DUiTestEvents).
struct IUiTestAtl : IDispatch {
  virtual HRESULT get_Value(LONG* value) = 0;
  virtual HRESULT put_Value(LONG value) = 0;
  virtual HRESULT Ping() = 0;
};
KRV_INTERFACE_IID(IUiTestAtl, "5E0B8F31-6C1A-4C7E-9A51-2D7F0C4B8E10")
KRV_DISPATCH_TABLE(IUiTestAtl);

// The events of both controls (a dispatch interface).
KRV_DEFINE_GUID(DIID_DUiTestEvents, "5E0B8F31-6C1A-4C7E-9A51-2D7F0C4B8E11");
// The class-library control's dispatch interface: Caption (1), Count (2), Ping (3) fires
// Pinged(Count).
KRV_DEFINE_GUID(DIID_DUiTestMfc, "5E0B8F31-6C1A-4C7E-9A51-2D7F0C4B8E12");
inline constexpr DISPID kUiTestPinged = 1;
inline constexpr DISPID kUiTestMfcCaption = 1;
inline constexpr DISPID kUiTestMfcCount = 2;
inline constexpr DISPID kUiTestMfcPing = 3;

// Objects of the module alive (controls and pages).
extern "C" int KrvUiTestLiveObjects();
