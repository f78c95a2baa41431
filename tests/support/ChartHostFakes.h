// Test support: recording stand-ins for the debugger host's chart services, its chart (client
// manager, signals, axes, data objects), its target manager, and host variables.
// The graph window's site is fakes::CFakeServiceProvider (FakeDebuggerHost.h) offering these.
#pragma once

#include <string>
#include <vector>

#include "framework/charts/ChartHostInterfaces.h"
#include "framework/charts/TimeToValueAxisTranslation.h"
#include "interfaces/ZebHostVariables.h"
#include "platform/com/Com.h"
#include "platform/core/Guid.h"

namespace fakes {

// The local menu: every item as "text|id|group set|target set|flags", every showing as
// "show x,y".
class CFakeLocalMenu : public platform::ObjectRoot, public IGraphWinLocalMenu {
 public:
  BEGIN_COM_MAP(CFakeLocalMenu)
    COM_INTERFACE_ENTRY(IGraphWinLocalMenu)
  END_COM_MAP()
  HRESULT AddMenuItem(BSTR text, ULONG id, const GUID* group, IUnknown* target, ULONG flags) override {
    items.push_back((text ? platform::BstrToUtf8(text) : std::string("<null>")) + "|" + std::to_string(id) + "|" +
                    (group ? platform::GuidToString(*group) : "-") + "|" + (target ? "target" : "-") + "|" +
                    std::to_string(flags));
    return answer;
  }
  HRESULT ShowMenu(HWND window, LONG x, LONG y) override {
    shown = window;
    items.push_back("show " + std::to_string(x) + "," + std::to_string(y));
    return answer;
  }
  std::vector<std::string> items;
  HWND shown = nullptr;
  HRESULT answer = S_OK;
};

// The property sheet service with its node selection: answers `result` from DoModal.
class CFakePropSheet : public platform::ObjectRoot, public IGraphPropSheetService, public IGraphPropSheetNodeSelect {
 public:
  BEGIN_COM_MAP(CFakePropSheet)
    COM_INTERFACE_ENTRY(IGraphPropSheetService)
    COM_INTERFACE_ENTRY(IGraphPropSheetNodeSelect)
  END_COM_MAP()
  HRESULT DoModal(LONG* out) override {
    calls.push_back("DoModal");
    *out = result;
    return S_OK;
  }
  HRESULT SelectNode(BSTR name) override {
    calls.push_back("SelectNode " + platform::BstrToUtf8(name));
    return S_OK;
  }
  std::vector<std::string> calls;
  LONG result = 1;
};

// The HTML help service: shows the topics in `known`.
class CFakeGraphHelp : public platform::ObjectRoot, public IGraphWinHelpService {
 public:
  BEGIN_COM_MAP(CFakeGraphHelp)
    COM_INTERFACE_ENTRY(IGraphWinHelpService)
  END_COM_MAP()
  HRESULT ShowHelp(REFGUID topic, HWND parent) override {
    shown.push_back(platform::GuidToString(topic));
    parents.push_back(parent);
    for (const GUID& k : known)
      if (k == topic) return S_OK;
    return S_FALSE;
  }
  std::vector<GUID> known;
  std::vector<std::string> shown;
  std::vector<HWND> parents;
};

// A host variable that counts the references it gives back.
class CFakeHostVariable : public platform::ObjectRoot, public IHostVariable {
 public:
  BEGIN_COM_MAP(CFakeHostVariable)
    COM_INTERFACE_ENTRY(IHostVariable)
  END_COM_MAP()
};

// A container holding `variables` by index (any object; null slots answer E_INVALIDARG).
class CFakeHostVarContainer : public platform::ObjectRoot, public IZebHostVariableContainer {
 public:
  BEGIN_COM_MAP(CFakeHostVarContainer)
    COM_INTERFACE_ENTRY(IZebHostVariableContainer)
  END_COM_MAP()
  HRESULT UseVariable(BSTR, LONG, LONG) override { return S_OK; }
  HRESULT GetVariable(LONG index, IUnknown** out) override {
    asked.push_back(index);
    *out = nullptr;
    if (index < 0 || index >= static_cast<LONG>(variables.size()) || !variables[static_cast<size_t>(index)])
      return E_INVALIDARG;
    return variables[static_cast<size_t>(index)]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  }
  std::vector<platform::ComPtr<IUnknown>> variables;
  std::vector<LONG> asked;
};

// A data object of the chart: keeps the variable description it is given.
class CFakeChartDataObject : public platform::ObjectRoot, public IZEBDataArray {
 public:
  BEGIN_COM_MAP(CFakeChartDataObject)
    COM_INTERFACE_ENTRY(IZEBDataArray)
  END_COM_MAP()
  HRESULT SetVariableDescription(BSTR text) override {
    description = platform::BstrToUtf8(text);
    return S_OK;
  }
  std::string description;
};

// What a signal or an axis gives as its data object.
class CFakeDataObjectClientImpl : public IZEBDataObjectClient {
 public:
  HRESULT LockDataObject() override { return S_OK; }
  HRESULT UnlockDataObject() override { return S_OK; }
  HRESULT GetCurrentWorkDataObject(IUnknown** out) override {
    return data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  }
  platform::ComPtr<CFakeChartDataObject> data;
};

// An axis: a dispatch object with a "Label" property (DISPID 1), and its data object.
class CFakeChartAxis : public platform::ObjectRoot, public IDispatch, public CFakeDataObjectClientImpl {
 public:
  BEGIN_COM_MAP(CFakeChartAxis)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBDataObjectClient)
  END_COM_MAP()
  HRESULT FinalConstruct() { return platform::CreateInstance(&data); }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1 || platform::BstrToUtf8(names[0]) != "Label") return DISP_E_UNKNOWNNAME;
    ids[0] = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id != 1 || !(flags & DISPATCH_PROPERTYPUT) || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR)
      return DISP_E_MEMBERNOTFOUND;
    label = platform::BstrToUtf8(params->rgvarg[0].bstrVal);
    return S_OK;
  }
  std::string label;
};

// A signal: its new axes (made with it) and the existing ones attached to it.
class CFakeChartSignal : public platform::ObjectRoot, public IZEBChartSignal, public CFakeDataObjectClientImpl {
 public:
  BEGIN_COM_MAP(CFakeChartSignal)
    COM_INTERFACE_ENTRY(IZEBChartSignal)
    COM_INTERFACE_ENTRY(IZEBDataObjectClient)
  END_COM_MAP()
  HRESULT FinalConstruct() { return platform::CreateInstance(&data); }
  HRESULT GetNewXAxis(IDispatch** out) override { return Give(newX, out); }
  HRESULT AttachXAxis(IDispatch* axis) override {
    attachedX = axis;
    return S_OK;
  }
  HRESULT GetNewYAxis(IDispatch** out) override { return Give(newY, out); }
  HRESULT AttachYAxis(IDispatch* axis) override {
    attachedY = axis;
    return S_OK;
  }
  platform::ComPtr<CFakeChartAxis> newX, newY;  // null: no new axis was made
  IDispatch* attachedX = nullptr;                // not owned
  IDispatch* attachedY = nullptr;

 private:
  static HRESULT Give(const platform::ComPtr<CFakeChartAxis>& axis, IDispatch** out) {
    *out = nullptr;
    if (!axis) return E_FAIL;
    *out = axis.Get();
    (*out)->AddRef();
    return S_OK;
  }
};

// The chart's client manager: signals and axes in lists; removals and additions are recorded.
class CFakeClientManager : public platform::ObjectRoot, public IZEBChartClientManager {
 public:
  BEGIN_COM_MAP(CFakeClientManager)
    COM_INTERFACE_ENTRY(IZEBChartClientManager)
  END_COM_MAP()
  HRESULT AddSignal(BOOL newXAxis, BOOL newYAxis, LONG* index) override {
    calls.push_back("AddSignal " + std::to_string(newXAxis) + "," + std::to_string(newYAxis));
    platform::ComPtr<CFakeChartSignal> signal;
    platform::CreateInstance(&signal);
    if (newXAxis) platform::CreateInstance(&signal->newX);
    if (newYAxis) platform::CreateInstance(&signal->newY);
    signals.push_back(signal);
    *index = static_cast<LONG>(signals.size()) - 1;
    return S_OK;
  }
  HRESULT GetSignal(LONG index, IUnknown** out) override {
    *out = nullptr;
    if (index < 0 || index >= static_cast<LONG>(signals.size()) || !signals[static_cast<size_t>(index)])
      return E_INVALIDARG;
    return signals[static_cast<size_t>(index)]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  }
  HRESULT RemoveSignal(LONG index, BOOL x, BOOL y) override {
    calls.push_back("RemoveSignal " + std::to_string(index) + "," + std::to_string(x) + "," + std::to_string(y));
    if (index < 0 || index >= static_cast<LONG>(signals.size())) return E_INVALIDARG;
    signals[static_cast<size_t>(index)] = nullptr;
    return S_OK;
  }
  HRESULT AddXAxis(LONG* index) override {
    calls.push_back("AddXAxis");
    platform::ComPtr<CFakeChartAxis> axis;
    platform::CreateInstance(&axis);
    xAxes.push_back(axis);
    *index = static_cast<LONG>(xAxes.size()) - 1;
    return S_OK;
  }
  HRESULT GetXAxisCount(LONG* count) override {
    *count = static_cast<LONG>(xAxes.size());
    return S_OK;
  }
  HRESULT GetXAxis(LONG index, IDispatch** out) override { return Axis(xAxes, index, out); }
  HRESULT RemoveXAxis(LONG index) override {
    calls.push_back("RemoveXAxis " + std::to_string(index));
    return S_OK;
  }
  HRESULT GetYAxisCount(LONG* count) override {
    *count = static_cast<LONG>(yAxes.size());
    return S_OK;
  }
  HRESULT GetYAxis(LONG index, IDispatch** out) override { return Axis(yAxes, index, out); }

  std::vector<platform::ComPtr<CFakeChartSignal>> signals;  // a removed one is null
  std::vector<platform::ComPtr<CFakeChartAxis>> xAxes, yAxes;
  std::vector<std::string> calls;

 private:
  static HRESULT Axis(std::vector<platform::ComPtr<CFakeChartAxis>>& axes, LONG index, IDispatch** out) {
    *out = nullptr;
    if (index < 0 || index >= static_cast<LONG>(axes.size())) return E_INVALIDARG;
    *out = axes[static_cast<size_t>(index)].Get();
    (*out)->AddRef();
    return S_OK;
  }
};

// The target manager whose current data set closes and reopens ("close;" / "open;").
class CFakeDataSetManager : public platform::ObjectRoot, public IZEBDataSourceManager {
 public:
  BEGIN_COM_MAP(CFakeDataSetManager)
    COM_INTERFACE_ENTRY(IZEBDataSourceManager)
  END_COM_MAP()
  HRESULT HostEntry3() override { return E_NOTIMPL; }
  HRESULT HostEntry4() override { return E_NOTIMPL; }
  HRESULT CreateDataObject(ULONG*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT ReleaseDataObject(IUnknown*) override { return E_NOTIMPL; }
  HRESULT SwitchCurrentDataSet(BOOL open) override {
    switches += open ? "open;" : "close;";
    return S_OK;
  }
  std::string switches;
};

}  // namespace fakes
