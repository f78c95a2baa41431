// krvhost's comm-device manager "KRV.CommDevManager.4.5" (krvcommdev.so): Initialize succeeds,
// clients register and unregister, and it knows no device (GetCommDev S_FALSE unless
// KRV_COMMDEV_SIM names krvsim's link: then the stand-in "ZEB.UBQ3CommDev.4.5"; CheckCommDev
// false, SelectCommDev cancelled, GetDisplayName the name itself).
#pragma once

#include "interfaces/ZEBCommDev.h"

KRV_DEFINE_GUID(CLSID_HostCommDevManager, "6B0D3E52-41A7-4C9E-8F13-2D7A5C90B1E4");

HRESULT CreateHostCommDevManager(IUnknown* outer, REFIID iid, void** object);
