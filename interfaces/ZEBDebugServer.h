// The debugger host that runs some of the framework's users: its debug server object and its
// desktop. The host is not part of the suite; only the operations the framework calls are
// declared here, in the order the host serves them.
#pragma once

#include "platform/com/Com.h"

// The debug server of the host: its presence marks an object as a debug server.
struct IZEBDebugServer : IUnknown {
  // The host's service object (configuration profile, storage factory, folders).
  virtual HRESULT GetServiceObject(IUnknown** service) = 0;
  // The description object of the current core (it answers IZEBCoreInfo).
  virtual HRESULT GetCoreObject(IUnknown** core) = 0;
};
KRV_INTERFACE_IID(IZEBDebugServer, "FB6B1BC0-E5AB-11D1-9B98-006097804445")

// The host's desktop (its main interface).
struct IZEBDesktop : IUnknown {
  // The debug server that is current on the desktop; which is 0 for the current one.
  virtual HRESULT GetDebugServer(LONG which, IUnknown** debugServer) = 0;
};
KRV_INTERFACE_IID(IZEBDesktop, "6E4C170E-308A-11D4-9613-005004F6C039")
