/*
 * Keeps one device monitor open and passes the events of each received batch, in order, to the
 * arrival or removal override.
 */
#include "framework/header/DeviceNotificationHandler.h"

BOOL CDeviceNotificationHandler::CreateNotifyWindow(const GUID& interfaceClass) {
  if (m_monitor.IsOpen()) return TRUE;
  return m_monitor.Open(interfaceClass);
}

int CDeviceNotificationHandler::DispatchDeviceChanges(DWORD timeoutMs) {
  int delivered = 0;
  for (const platform::devices::DeviceEvent& event : m_monitor.Receive(timeoutMs)) {
    // The path pointer lives only as long as the event.
    if (event.arrival)
      OnDeviceArrival(event.path.c_str());
    else
      OnDeviceRemoval(event.path.c_str());
    ++delivered;
    // A handler may stop listening from inside its notification.
    if (!m_monitor.IsOpen()) break;
  }
  return delivered;
}
