// Arrivals and removals of the devices of one class, turned into two virtual calls. The handler
// listens to the device manager's announcements for the class (CreateNotifyWindow); they are
// delivered on the thread that asks for them, never on a hidden one: the owner's loop watches
// GetNotifyDescriptor and calls DispatchDeviceChanges when it turns readable.
//
//   class CProbeWatch : public CDeviceNotificationHandler {
//     void OnDeviceArrival(const char* path) override { ... }
//   };
//   CProbeWatch watch;
//   watch.CreateNotifyWindow(GUID_DEVINTERFACE_USB_DEVICE);
//   ... poll(watch.GetNotifyDescriptor()) ... watch.DispatchDeviceChanges(0);
#pragma once

#include "platform/core/Guid.h"
#include "platform/core/Types.h"
#include "platform/devices/DeviceSource.h"

class CDeviceNotificationHandler {
 public:
  explicit CDeviceNotificationHandler(int flag = 0) : m_nFlag(flag) {}
  CDeviceNotificationHandler(const CDeviceNotificationHandler&) = delete;
  CDeviceNotificationHandler& operator=(const CDeviceNotificationHandler&) = delete;
  virtual ~CDeviceNotificationHandler() { DestroyNotifyWindow(); }

  virtual void OnDeviceArrival(const char* /*path*/) {}
  virtual void OnDeviceRemoval(const char* /*path*/) {}

  // Starts listening for the class; TRUE also when already listening (the first class stays).
  // FALSE for a class the device manager has no match for, or without a device manager.
  BOOL CreateNotifyWindow(const GUID& interfaceClass);
  // Stops listening; harmless when not listening.
  void DestroyNotifyWindow() { m_monitor.Close(); }
  BOOL IsListening() const { return m_monitor.IsOpen(); }
  // Readable when announcements wait; -1 when not listening.
  int GetNotifyDescriptor() const { return m_monitor.Descriptor(); }
  // Delivers the announcements that arrived, waiting at most timeoutMs for the first; the
  // number delivered.
  int DispatchDeviceChanges(DWORD timeoutMs);
  int GetFlag() const { return m_nFlag; }

 private:
  platform::devices::DeviceMonitor m_monitor;
  int m_nFlag = 0;
};
