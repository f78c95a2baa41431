// Test support: recording stand-ins for the debugger host's chart services, its chart (client
// manager, signals, axes, data objects with their arrays and holders, data object clients and
// collections, the communication stub), its target manager, and host variables.
// The graph window's site is fakes::CFakeServiceProvider (FakeDebuggerHost.h) offering these.
#pragma once

#include <string>
#include <vector>

#include "framework/charts/ChartHostInterfaces.h"
#include "framework/charts/DataArrayHolder.h"
#include "framework/charts/TimeToValueAxisTranslation.h"
#include "interfaces/ZEBDialogs.h"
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

// The property sheet service with its node selection (the sheet's own interface, whose
// SetSelectedNode selects it): answers `result` from DoModal.
class CFakePropSheet : public platform::ObjectRoot, public IGraphPropSheetService, public IZEBOlePropSheet {
 public:
  BEGIN_COM_MAP(CFakePropSheet)
    COM_INTERFACE_ENTRY(IGraphPropSheetService)
    COM_INTERFACE_ENTRY(IZEBOlePropSheet)
  END_COM_MAP()
  HRESULT DoModal(LONG* out) override {
    calls.push_back("DoModal");
    *out = result;
    return S_OK;
  }
  HRESULT SetSelectedNode(BSTR name) override {
    calls.push_back("SelectNode " + platform::BstrToUtf8(name));
    return S_OK;
  }
  HRESULT Init(IUnknown*, IUnknown*) override { return Other("Init"); }
  HRESULT Cleanup() override { return Other("Cleanup"); }
  HRESULT SetStoragePointer(IUnknown*) override { return Other("SetStoragePointer"); }
  HRESULT SetObject(IUnknown*) override { return Other("SetObject"); }
  HRESULT SetObjects(ULONG, IUnknown**) override { return Other("SetObjects"); }
  HRESULT SetPages(ULONG, GUID*) override { return Other("SetPages"); }
  HRESULT GetObjectCount(LONG*) override { return Other("GetObjectCount"); }
  HRESULT GetPageCount(LONG*) override { return Other("GetPageCount"); }
  HRESULT SetWizardMode(BOOL) override { return Other("SetWizardMode"); }
  HRESULT SetEnhancedModePPID(REFGUID) override { return Other("SetEnhancedModePPID"); }
  HRESULT SetWizardBitmap(BSTR) override { return Other("SetWizardBitmap"); }
  HRESULT Show(HWND, BSTR, LONG*) override { return Other("Show"); }
  std::vector<std::string> calls;
  LONG result = 1;

 private:
  HRESULT Other(const char* name) {
    calls.push_back(name);
    return E_NOTIMPL;
  }
};

// The HTML help service: shows the topics in `known`.
class CFakeGraphHelp : public platform::ObjectRoot, public IZEBHtmlHelp {
 public:
  BEGIN_COM_MAP(CFakeGraphHelp)
    COM_INTERFACE_ENTRY(IZEBHtmlHelp)
  END_COM_MAP()
  HRESULT put_DebugSrv(IUnknown*) override { return S_OK; }
  HRESULT get_HelpFilePath(BSTR* path) override { return platform::Bstr("").CopyTo(path); }
  HRESULT ShowHTMLHelp(REFGUID topic, HWND parent) override {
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

// The data array of a chart data object: keeps what it is given; every call that changes it is
// recorded in `calls`; `answer` is the result of every call.
class CFakeDataArrayImpl : public IZEBDataArray {
 public:
  HRESULT SetVariableDescription(BSTR text) override {
    description = platform::BstrToUtf8(text);
    return answer;
  }
  HRESULT GetSize(LONG* out) override {
    *out = size;
    return answer;
  }
  HRESULT SetSize(LONG n) override { return Record("SetSize", n, size); }
  HRESULT GetMaxSize(LONG* out) override {
    *out = maxSize;
    return answer;
  }
  HRESULT SetMaxSize(LONG n) override { return Record("SetMaxSize", n, maxSize); }
  HRESULT GetDataObjType(tagZEBDataObjectType* out) override {
    *out = type;
    return answer;
  }
  HRESULT SetDataObjType(tagZEBDataObjectType t) override {
    calls.push_back("SetDataObjType " + std::to_string(t));
    type = t;
    return answer;
  }
  HRESULT SetAndCheckMinMaxValAt(LONG index, const tagGraphDataVariantPoint* point) override {
    platform::Variant x(point->x), y(point->y);
    calls.push_back("SetAndCheckMinMaxValAt " + std::to_string(index) + " " + x.ToUtf8() + "," + y.ToUtf8());
    return answer;
  }
  HRESULT AddSubArray(LONG count, LONG* first) override {
    calls.push_back("AddSubArray " + std::to_string(count));
    *first = size;
    size += count;
    return answer;
  }
  HRESULT SetDataObjGUID(REFGUID id) override {
    calls.push_back("SetDataObjGUID " + platform::GuidToString(id));
    return answer;
  }

  std::string description;
  LONG size = 0;
  LONG maxSize = 0;
  tagZEBDataObjectType type{};
  std::vector<std::string> calls;
  HRESULT answer = S_OK;

 private:
  HRESULT Record(const char* what, LONG n, LONG& field) {
    calls.push_back(std::string(what) + " " + std::to_string(n));
    field = n;
    return answer;
  }
};

// A data object of the chart: its array only.
class CFakeChartDataObject : public platform::ObjectRoot, public CFakeDataArrayImpl {
 public:
  BEGIN_COM_MAP(CFakeChartDataObject)
    COM_INTERFACE_ENTRY(IZEBDataArray)
  END_COM_MAP()
};

// A data object as a chart data source aggregates it: its array and its holder. The holder's
// points are a real CDataArrayHolder; the start offset is readable unless offsetAnswer fails.
class CFakeChartArrayData : public platform::ObjectRoot, public CFakeDataArrayImpl, public IZEBDataArrayHolder {
 public:
  BEGIN_COM_MAP(CFakeChartArrayData)
    COM_INTERFACE_ENTRY(IZEBDataArray)
    COM_INTERFACE_ENTRY(IZEBDataArrayHolder)
  END_COM_MAP()
  HRESULT get_IndexStep(VARIANT* step) override { return VariantCopy(step, &indexStep); }
  HRESULT GetStartOffset(tagGraphDataPoint* offset) override {
    *offset = startOffset;
    return offsetAnswer;
  }
  HRESULT SetStartOffset(tagGraphDataPoint offset) override {
    calls.push_back("SetStartOffset " + platform::Variant(offset.x).ToUtf8());
    startOffset = offset;
    return S_OK;
  }
  HRESULT FindNearestMember(VARIANT x, int approximate, tagGraphDataArrayMember* member) override {
    if (x.vt != VT_R8) return E_INVALIDARG;
    calls.push_back("FindNearestMember " + platform::Variant(x).ToUtf8() + "," + std::to_string(approximate));
    return points.FindNearestMember(x.dblVal, approximate, member) ? S_OK : S_FALSE;
  }

  CDataArrayHolder points;
  platform::Variant indexStep;
  tagGraphDataPoint startOffset{};
  HRESULT offsetAnswer = S_OK;
};

// The chart's signal as a data source sees it: its visibility, activation, display range and
// cursor, and its index step. Calls are recorded in `calls`.
class CFakeDataObjectClient : public platform::ObjectRoot, public IZEBDataObjectClient {
 public:
  BEGIN_COM_MAP(CFakeDataObjectClient)
    COM_INTERFACE_ENTRY(IZEBDataObjectClient)
  END_COM_MAP()
  HRESULT LockDataObject() override { return S_OK; }
  HRESULT UnlockDataObject() override { return S_OK; }
  HRESULT GetCurrentWorkDataObject(IUnknown** out) override {
    calls.push_back("GetCurrentWorkDataObject");
    *out = workDataObject;
    if (workDataObject) workDataObject->AddRef();
    return S_OK;
  }
  HRESULT get_Visible(BOOL* out) override {
    *out = visible;
    return S_OK;
  }
  HRESULT put_Active(BOOL active) override {
    calls.push_back("put_Active " + std::to_string(active));
    return S_OK;
  }
  HRESULT GetCurrentDisplayRange(tagGraphDataPoint* first, tagGraphDataPoint* last, tagGraphDataPoint* low,
                                 tagGraphDataPoint* high) override {
    calls.push_back("GetCurrentDisplayRange");
    *first = range[0];
    *last = range[1];
    *low = range[2];
    *high = range[3];
    return S_OK;
  }
  HRESULT SetCurrentDisplayRange(tagGraphDataPoint first, tagGraphDataPoint last) override {
    calls.push_back("SetCurrentDisplayRange");
    range[0] = first;
    range[1] = last;
    return S_OK;
  }
  HRESULT get_CurrentCursorPosition(tagGraphDataArrayMember* member) override {
    *member = cursor;
    return cursorAnswer;
  }
  HRESULT put_CurrentCursorPosition(tagGraphDataArrayMember member) override {
    calls.push_back("put_CurrentCursorPosition " + std::to_string(member.index));
    cursor = member;
    return S_OK;
  }
  HRESULT get_IndexStep(VARIANT* step) override { return VariantCopy(step, &indexStep); }

  BOOL visible = TRUE;
  tagGraphDataPoint range[4]{};
  tagGraphDataArrayMember cursor{{0, 0}, -1};
  HRESULT cursorAnswer = S_OK;
  platform::Variant indexStep;
  IUnknown* workDataObject = nullptr;  // not owned
  std::vector<std::string> calls;
};

// The chart's collection of data objects: the data objects added to and removed from its
// communication object, as "add" / "remove" in `calls` with the object in `objects`, and the
// count of modified notices.
class CFakeDataObjectCollection : public platform::ObjectRoot, public IZEBDataObjectCollectionClient {
 public:
  BEGIN_COM_MAP(CFakeDataObjectCollection)
    COM_INTERFACE_ENTRY(IZEBDataObjectCollectionClient)
  END_COM_MAP()
  HRESULT HostMethod1() override { return E_NOTIMPL; }
  HRESULT HostMethod2() override { return E_NOTIMPL; }
  HRESULT HostMethod3() override { return E_NOTIMPL; }
  HRESULT HostMethod4() override { return E_NOTIMPL; }
  HRESULT HostMethod5() override { return E_NOTIMPL; }
  HRESULT LockCollection() override { return S_OK; }
  HRESULT UnlockCollection() override { return S_OK; }
  HRESULT SetDataSetModified(BOOL) override { return ++modified, S_OK; }
  HRESULT AddToCommObj(IUnknown* object) override { return Record("add", object); }
  HRESULT RemoveFromCommObj(IUnknown* object) override { return Record("remove", object); }

  std::vector<std::string> calls;
  std::vector<IUnknown*> objects;  // not owned
  int modified = 0;                // SetDataSetModified calls
  HRESULT answer = S_OK;

 private:
  HRESULT Record(const char* what, IUnknown* object) {
    calls.push_back(what);
    objects.push_back(object);
    return answer;
  }
};

// The host's communication stub.
class CFakeCommStub : public platform::ObjectRoot, public IZEBUniCommStub {
 public:
  BEGIN_COM_MAP(CFakeCommStub)
    COM_INTERFACE_ENTRY(IZEBUniCommStub)
  END_COM_MAP()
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
