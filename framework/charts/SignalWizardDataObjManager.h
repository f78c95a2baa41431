// The signal wizard's data object manager: carries the wizard pages' choices (signal name, new
// or existing axes, axis labels, further objects for the pages) and creates the signal (or an X
// axis) in the chart through the chart's client manager. While the chart changes, the target
// manager's current data set is closed once; it is reopened when the manager goes.
//
//   ComPtr<IWizardDataObjManager> wizard;
//   CSignalWizardDataObjManager::CreateInstance(IID_PPV_ARGS(&wizard));
//   wizard->put_ClientManager(chart); wizard->put_TargetManager(targetManager);
//   wizard->put_SignalName(name); wizard->CreateNewDataObj(&dataObject);
#pragma once

#include <vector>

#include "framework/charts/ChartHostInterfaces.h"
#include "framework/charts/XMLDataSet.h"
#include "platform/com/Com.h"

class CSignalWizardDataObjManager : public platform::ObjectRoot,
                                    public IWizardDataObjManager,
                                    public CXMLDataSetChangeMgr {
 public:
  BEGIN_COM_MAP(CSignalWizardDataObjManager)
    COM_INTERFACE_ENTRY(IWizardDataObjManager)
  END_COM_MAP()
  DECLARE_NOT_AGGREGATABLE(CSignalWizardDataObjManager)

  // A new manager (the class has no class id and is not registered).
  static HRESULT CreateInstance(REFIID iid, void** object);

  ~CSignalWizardDataObjManager() override;

  HRESULT put_ClientManager(IUnknown* manager) override;
  HRESULT put_TargetManager(IUnknown* manager) override;
  HRESULT get_KindOfDataObj(tagKindOfDataObjs* kind) override;
  HRESULT put_KindOfDataObj(tagKindOfDataObjs kind) override;
  HRESULT CreateNewDataObj(IUnknown** dataObject) override;
  HRESULT get_CurrentDataObj(IUnknown** dataObject) override;
  HRESULT ReleaseCurrentDataObj(BOOL remove) override;
  HRESULT get_SignalName(BSTR* name) override { return GetText(m_signalName, name); }
  HRESULT put_SignalName(BSTR name) override { return PutText(m_signalName, name); }
  HRESULT AddUnknownObj(IUnknown* object) override;
  HRESULT RemoveUnknownObj(LONG index) override;
  HRESULT get_UnkObjCount(LONG* count) override;
  HRESULT get_UnkObjItem(LONG index, IUnknown** object) override;
  HRESULT get_BaseObjectHelpPath(BSTR* path) override { return GetText(m_helpPath, path); }
  HRESULT put_BaseObjectHelpPath(BSTR path) override { return PutText(m_helpPath, path); }
  HRESULT CloseCurrentDataTraceSet() override;
  HRESULT get_CountOfXAxis(LONG* count) override;
  HRESULT get_XAxis(LONG index, IDispatch** axis) override;
  HRESULT get_CountOfYAxis(LONG* count) override;
  HRESULT get_YAxis(LONG index, IDispatch** axis) override;
  HRESULT put_UseExistingXAxis(LONG index) override;
  HRESULT get_UseExistingXAxis(LONG* index) override;
  HRESULT put_UseExistingYAxis(LONG index) override;
  HRESULT get_UseExistingYAxis(LONG* index) override;
  HRESULT put_NewXAxisLabel(BSTR label) override { return PutText(m_newXLabel, label); }
  HRESULT get_NewXAxisLabel(BSTR* label) override { return GetText(m_newXLabel, label); }
  HRESULT put_NewYAxisLabel(BSTR label) override { return PutText(m_newYLabel, label); }
  HRESULT get_NewYAxisLabel(BSTR* label) override { return GetText(m_newYLabel, label); }

 private:
  static HRESULT GetText(const platform::Bstr& text, BSTR* out);
  static HRESULT PutText(platform::Bstr& text, BSTR value);
  HRESULT CreateSignal();
  HRESULT CreateXAxis();
  // The client's data object becomes the current one and takes the signal name.
  HRESULT TakeDataObject(IUnknown* client);
  // 0 <= index < the count of X (Y) axes of the client manager.
  bool IsAxisIndex(LONG index, bool x);

  platform::ComPtr<IZEBChartClientManager> m_clientManager;
  platform::ComPtr<IUnknown> m_currentDataObj;
  LONG m_signalIndex = -1;
  LONG m_axisIndex = -1;
  platform::Bstr m_signalName;
  platform::Bstr m_helpPath;
  std::vector<platform::ComPtr<IUnknown>> m_objects;
  tagKindOfDataObjs m_kind = KindOfDataObjSignal;
  LONG m_existingX = -1;
  LONG m_existingY = -1;
  platform::Bstr m_newXLabel;
  platform::Bstr m_newYLabel;
};
