// The COM ports of the machine as a device list: one CComPortDeviceEntry per serial line whose
// port name contains "COM" (upper-cased: com7 is listed as COM7; LPT1 is not), with one selected
// port name. Port names are those of platform::devices::SerialPortNames.
//
//   CComPortDeviceList ports(FALSE, nullptr, 0);
//   for (int i = 0; i < ports.GetCount(); ++i) printf("%s\n", ports.GetEntry(i)->GetName().c_str());
#pragma once

#include <string>
#include <vector>

#include "framework/header/WDMSetupApi.h"

class CComboBox;
class CListBox;
class CListCtrl;

class CComPortDeviceEntry : public CWDMDeviceEntry {
 public:
  // Keeps the id upper-cased as the entry's name; TRUE when it contains "COM".
  BOOL Accepts(const std::string& id) override;
  std::string GetName() const override { return m_strAcceptedName; }
};

// Told of every entry by CComPortDeviceList::ForEachEntry.
class CComPortDeviceLister {
 public:
  virtual ~CComPortDeviceLister() = default;
  virtual void OnEntry(int position, CWDMDeviceEntry* entry, BOOL selected) = 0;
};

class CComPortDeviceList : public CWDMSetupApi {
 public:
  // Lists the ports at once unless deferEnumeration is set (then the first GetCount does).
  CComPortDeviceList(BOOL deferEnumeration, CZEBDiagHelper* owner, int notificationFlag);

  int GetCount() override;
  const char* GetListName() const override { return "COM port device list created!"; }

  BOOL EnumeratePorts(BOOL refresh, const char* enumerator, BOOL presentOnly);
  // The port name of the current device.
  BOOL GetPortName(std::string& name);

  void ClearSelection() { m_strSelected.clear(); }
  BOOL HasSelection() const { return !m_strSelected.empty(); }
  const std::string& GetSelectedName() const { return m_strSelected; }
  BOOL IsSelected(const CWDMDeviceEntry* entry) const;
  BOOL Select(const CWDMDeviceEntry* entry);
  void SelectByName(const std::string& name);
  BOOL IsEntrySelected(const CWDMDeviceEntry* entry) const { return IsSelected(FindEntry(entry)); }
  // Calls the lister for every entry in order; the number of entries.
  int ForEachEntry(CComPortDeviceLister& lister);

  // The controls of a dialog (krv_framework_header_ui): the ports as items whose data is their
  // entry. FALSE for an empty list (the control is emptied) or when not every port was added.
  // The combo box shows the selected port, else the first; selectFirst selects the first port.
  BOOL FillComboBox(CComboBox& combo, BOOL selectFirst);
  BOOL FillListBox(CListBox& list, BOOL selectFirst);
  // The selection becomes the control's selected port (a list control: the last selected);
  // whether there is one.
  BOOL SelectFromListBox(CListBox& list);
  BOOL SelectFromListCtrl(CListCtrl& list);

 private:
  std::vector<GUID> m_classGuids;
  std::string m_strSelected;
  Cfg32Func m_cfg;
};
