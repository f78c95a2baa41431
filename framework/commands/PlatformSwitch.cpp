/*
 * Finds out which desktop hosts a component and derives names and frame types from it.
 * CZebPlatformInfo walks from the component to a desktop interface, through a debug server where
 * needed, and asks that desktop's platform object. The switch classes work from a stored type
 * instead: a root holds it, and a connected child forwards its questions to the root, so a
 * SetPlatform on the root is seen by its children at once.
 */
#include "framework/commands/PlatformSwitch.h"

#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/ComPtr.h"

namespace {

using platform::ComPtr;

// The debug server of a component: its own, that of its debug-server place, or that of its
// server object.
ComPtr<IZEBDebugServer> DebugServerOf(IUnknown* component) {
  if (auto server = platform::QueryInterface<IZEBDebugServer>(component)) return server;
  ComPtr<IUnknown> placed;
  const HRESULT hr = GetHostComponentDebugServer(component, &placed);
  // Only E_NOINTERFACE lets the search go on to the server object. Any other result settles it
  // here, so a success without an object, or a different failure, gives no server.
  if (hr != E_NOINTERFACE) {
    if (SUCCEEDED(hr) && placed) return platform::QueryInterface<IZEBDebugServer>(placed.Get());
    return {};
  }
  if (auto owner = platform::QueryInterface<IZEBHostComponent2>(component)) {
    ComPtr<IUnknown> object;
    if (SUCCEEDED(owner->GetServerObject(&object)) && object)
      return platform::QueryInterface<IZEBDebugServer>(object.Get());
  }
  return {};
}

}  // namespace

void CZebPlatformInfo::SetInfo(IUnknown* component) {
  if (!component) return;
  ComPtr<IZEBDesktop> desktop = platform::QueryInterface<IZEBDesktop>(component);
  // A component that is itself the desktop is asked directly; otherwise the service object of its
  // debug server has to be the desktop.
  if (!desktop) {
    const ComPtr<IZEBDebugServer> server = DebugServerOf(component);
    ComPtr<IUnknown> host;
    if (!server || FAILED(server->GetServiceObject(&host)) || !host) return;
    desktop = platform::QueryInterface<IZEBDesktop>(host.Get());
    if (!desktop) return;
  }
  ComPtr<IUnknown> platformObject;
  if (FAILED(desktop->GetPlatform(&platformObject)) || !platformObject) return;
  const auto platform = platform::QueryInterface<IZEBPlatformObject>(platformObject.Get());
  // Starts from the current type, and m_type is assigned only after a successful call, so a failed
  // query keeps the earlier platform.
  LONG type = m_type;
  if (platform && SUCCEEDED(platform->GetPlatformType(&type))) m_type = static_cast<tagPlatformType>(type);
}

// Both Java desktops share this key, as they do the frame mode key. These names locate saved
// values, so renaming one cuts off what was stored under it.
const char* CPlatformSwitchBase::GetFrameSaveIndexStgKey() const {
  switch (GetPlatformType()) {
    case PlatformWinformsNET:
      return "NETFrameSaveIndex";
    case PlatformEclipseJavaE3:
    case PlatformEclipseJavaE4:
      return "EclipseFrameSaveIndex";
    default:
      return "UnspecFrameSaveIndex";
  }
}

const char* CPlatformSwitchBase::GetFrameModeStgKey() const {
  switch (GetPlatformType()) {
    case PlatformWinformsNET:
      return "NETFrameMode";
    case PlatformEclipseJavaE3:
    case PlatformEclipseJavaE4:
      return "EclipseFrameMode";
    default:
      return "UnspecFrameMode";
  }
}

// Unlike the other two keys, this one separates the Java generations, so their placements do not
// mix.
const char* CPlatformSwitchBase::GetPlacementRootStgKey() const {
  switch (GetPlatformType()) {
    case PlatformWinformsNET:
      return "NETPlacementRoot";
    case PlatformEclipseJavaE3:
      return "EclipsePlacementRoot";
    case PlatformEclipseJavaE4:
      return "EclipseE4PlacementRoot";
    default:
      return "UnspecPlacementRoot";
  }
}

BOOL CPlatformSwitchRoot::SetPlatform(tagPlatformType type, Win32Ext::CFilePath& helpPath) {
  // The type is taken before the switch, so it changes even when the result is FALSE.
  m_type = type;
  const char* name = nullptr;
  switch (type) {
    case PlatformWinformsNET:
      name = "ZEBVisualPlatform";
      break;
    case PlatformEclipseJavaE3:
    case PlatformEclipseJavaE4:
      name = "ZEBEclipsePlatform";
      break;
    default:
      return FALSE;
  }
  helpPath.SetFile(name);
  helpPath.SetExt("chm");
  return TRUE;
}

UINT CPlatformSwitchRoot::ConvertPlatformSpecificFrameTypeInternal(UINT frameType, IUnknown* hostFrame) {
  UINT ownTag = 0;
  switch (m_type) {
    case PlatformStingrayMFC:
      return PlainFrameType(frameType);
    case PlatformWinformsNET:
      ownTag = 1;
      break;
    case PlatformEclipseJavaE3:
    case PlatformEclipseJavaE4:
      ownTag = 2;
      break;
    default:
      return 0;
  }
  // With the forms desktop, 0x00010005 carries its own tag 1 and comes back unchanged, 0x00020005
  // belongs to the Java desktops and gives 0, and 0x00000005 has no tag and goes to the host frame
  // for conversion.
  const UINT tag = FrameTypeTag(frameType);
  if (tag == ownTag) return frameType;
  if (tag != 0) return 0;
  const auto conversion = platform::QueryInterface<IZEBFrameTypeConversion>(hostFrame);
  // Stays 0 when the host frame offers no conversion interface.
  UINT converted = 0;
  if (conversion) conversion->ConvertFrameType(PlainFrameType(frameType), &converted);
  return converted;
}
