// The devices of one class as a list of entries, kept current through the list's own device
// notification: CWDMDeviceEntry is one device, CWDMSetupApi the list. Entries belong to the
// list; pointers handed out stay valid until the next enumeration.
//
//   CWDMSetupApi list(nullptr, 0);
//   list.Enumerate(TRUE, &GUID_DEVINTERFACE_USB_DEVICE, nullptr, TRUE);
//   for (int i = 0; i < list.GetCount(); ++i) printf("%s\n", list.GetEntry(i)->GetInterfacePath().c_str());
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/header/DeviceNotificationHandler.h"
#include "framework/header/SetupApi.h"

class CZEBDiagHelper;

class CWDMDeviceEntry : public CDeviceInfoSet {
 public:
  CWDMDeviceEntry() = default;
  ~CWDMDeviceEntry() override = default;

  // Whether the entry stands for a device with this id (a hardware id or a port name).
  virtual BOOL Accepts(const std::string& /*id*/) { return TRUE; }
  virtual void SetInstanceId(const std::string& text) { m_strInstanceId = text; }
  virtual BOOL IsInstanceId(const std::string& text) const { return m_strInstanceId == text; }
  virtual void SetInterfacePath(const std::string& text) { m_strInterfacePath = text; }
  virtual const std::string& GetInterfacePath() const { return m_strInterfacePath; }
  virtual std::string GetName() const { return {}; }
  virtual void SetDescription(const std::string& text) { m_strDescription = text; }
  virtual const std::string& GetDescription() const { return m_strDescription; }
  virtual void SetHardwareId(const std::string& text) { m_strHardwareId = text; }
  virtual const std::string& GetHardwareId() const { return m_strHardwareId; }
  virtual BOOL IsInterfacePath(const std::string& text) const { return m_strInterfacePath == text; }
  virtual void OnAdded(int /*position*/, CZEBDiagHelper* /*owner*/) {}
  virtual void OnProperty(DWORD /*property*/) {}
  virtual DWORD GetState() const { return m_dwState; }
  virtual void SetLocation(const std::string& text) { m_strLocation = text; }
  virtual const std::string& GetLocation() const { return m_strLocation; }
  virtual const std::string& GetAcceptedName() const { return m_strAcceptedName; }
  virtual int GetDefaultState() const { return -1; }
  virtual std::string GetDefaultText() const { return {}; }

 protected:
  std::string m_strInterfacePath;
  std::string m_strDescription;
  std::string m_strHardwareId;
  std::string m_strInstanceId;
  DWORD m_dwState = 0;
  std::string m_strLocation;
  std::string m_strAcceptedName;
};

class CWDMSetupApi : public CSetupApi, public CDeviceNotificationHandler {
 public:
  // Makes an entry of one kind; the list tries its kinds in order.
  using EntryClass = std::function<std::unique_ptr<CWDMDeviceEntry>()>;

  CWDMSetupApi(CZEBDiagHelper* owner, int notificationFlag);
  ~CWDMSetupApi() override;

  virtual int GetCount() { return static_cast<int>(m_entries.size()); }
  // An entry of the first kind that accepts the id; null when none does.
  virtual std::unique_ptr<CWDMDeviceEntry> CreateEntry(const std::string& id);
  virtual BOOL AcceptEntry(CWDMDeviceEntry* /*entry*/) { return TRUE; }
  virtual const char* GetListName() const { return "Device List created"; }
  void OnDeviceArrival(const char* path) override;
  void OnDeviceRemoval(const char* path) override;

  // The interfaces of a class (null: none can be listed, the list ends empty).
  BOOL Enumerate(BOOL refresh, const GUID* interfaceClass, const char* enumerator, BOOL presentOnly);
  BOOL EnumerateInterfaces(BOOL refresh, const char* enumerator, BOOL presentOnly) {
    return Enumerate(refresh, &m_guidInterfaceClass, enumerator, presentOnly);
  }
  BOOL RefreshInterfaces(const GUID& interfaceClass);
  BOOL RefreshAll(BOOL refresh);
  // Every device of every class.
  BOOL EnumerateAll(BOOL refresh);
  // Adds the interface of the class whose path is path (case-blind); the list is not emptied.
  BOOL AddDevice(const char* path, const GUID* interfaceClass);
  BOOL AddInterfaceDevice(const SP_DEVICE_INTERFACE_DATA* data, const char* wantedPath);

  CWDMDeviceEntry* GetEntry(int position) const;
  CWDMDeviceEntry* FindEntry(const CWDMDeviceEntry* entry) const;
  void RemoveAllDevices() { m_entries.clear(); }
  // Takes out the first entry whose path equals path in any letter case.
  std::unique_ptr<CWDMDeviceEntry> RemoveEntryByPath(const char* path);

  BOOL EnableNotification() { return CreateNotifyWindow(m_guidInterfaceClass); }
  void DisableNotification() { DestroyNotifyWindow(); }
  BOOL IsEnumerated() const { return m_bEnumerated; }
  const GUID& GetInterfaceClass() const { return m_guidInterfaceClass; }

 protected:
  // Fills a new entry from the current device and appends it (no AcceptEntry, no OnAdded).
  void FillEntry(CWDMDeviceEntry& entry, const std::string& hardwareId);

  GUID m_guidInterfaceClass = GUID_NULL;
  BOOL m_bEnumerated = FALSE;
  std::vector<std::unique_ptr<CWDMDeviceEntry>> m_entries;
  std::vector<EntryClass> m_entryClasses;
  std::string m_strText;
  CZEBDiagHelper* m_pOwner = nullptr;
};
