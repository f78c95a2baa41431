// The view-server test library (ViewSrvTestModule.so): its class identifiers and the functions
// it exports for the registration tests.
#pragma once

#include <cstddef>

#include "platform/com/Com.h"

KRV_DEFINE_GUID(CLSID_VsTraceView, "6A1E0C11-2B3D-4C5E-8F70-91A2B3C4D5E7");
// The trace view's commands: with a status handler, disabled by its handler, without one.
constexpr unsigned kVsTraceRun = 3710, kVsTraceOff = 3711, kVsTraceBare = 3712;

KRV_DEFINE_GUID(CLSID_VsDebugServer, "0D4C2B1A-5E6F-4A7B-8C9D-0E1F2A3B4C5D");

extern "C" {
using VsRegisterControlFn = HRESULT (*)(UINT scriptId, UINT stringId, BOOL doRegister, const char* description);
using VsRegisterDerivedFn = HRESULT (*)(UINT scriptId, UINT stringId, BOOL doRegister, BOOL withFrameType);
using VsRegisterHtmlFn = HRESULT (*)(UINT scriptId, UINT stringId, BOOL doRegister);
using VsRegisterNetFn = HRESULT (*)(UINT scriptId, UINT stringId, BOOL doRegister, const char* baseName);
using VsFieldFn = BOOL (*)(UINT stringId, int index, char* text, size_t size);
using VsControlFieldFn = BOOL (*)(const char* description, int index, char* text, size_t size);
}
