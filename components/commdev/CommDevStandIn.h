// The communication device "ZEB.UBQ3CommDev.4.5" as the suite provides it: the device itself lies
// outside the suite, so this component carries its channel operations to the probe behind a
// simulated communication device, krvsim's communication-device link at KRV_COMMDEV_SIM=host:port
// (frames in sim/README.md, "The communication-device link"). One object is one device: one
// connection, made at the first call that needs it. Without KRV_COMMDEV_SIM, or once the link
// dropped, opening a channel and every channel operation fail.
#pragma once

#include "interfaces/ZEBCommDev.h"

KRV_DEFINE_GUID(CLSID_CommDevStandIn, "9C2E47B1-5D08-4F3A-8B6E-1A7D3C5F9E20");
inline constexpr const char* kCommDevStandInProgId = "ZEB.UBQ3CommDev.4.5";
// The same stand-in under the "UBQ" row's ProgID.
KRV_DEFINE_GUID(CLSID_CommDevStandInUbq, "3F6A2D84-9C17-4B5E-A0D3-7E28B1C64F95");
inline constexpr const char* kCommDevStandInUbqProgId = "ZEB.UBQCommDev.4.5";

HRESULT CreateCommDevStandIn(IUnknown* outer, REFIID iid, void** object);
