// Interfaces of the host's chart components that the chart data calls, the array operation
// progress interfaces the chart data objects offer the host, and the interface of a chart data
// source (CChartArrayDataObjWrapper) that the host's chart manages. The host defines the methods beyond
// those named here; the chart data relies only on the positions and arguments below.
#pragma once

#include "framework/charts/DataPoint.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Com.h"
#include "platform/core/WindowTypes.h"

// Receives the reports of a long array search.
struct IProgressEvtSink : IUnknown {
  virtual HRESULT OnProgressStart(LONG start, LONG end) = 0;
  virtual HRESULT OnProgress(LONG index) = 0;
};
KRV_INTERFACE_IID(IProgressEvtSink, "9B0C3856-2D91-4007-ABEF-731F33D726FE")

// A data object of the host's chart: locked while chart code works on it.
struct IZEBDataObjectClient : IUnknown {
  virtual HRESULT LockDataObject() = 0;
  virtual HRESULT UnlockDataObject() = 0;
  // The data object the client (a chart signal or axis) currently works on, with a reference.
  virtual HRESULT GetCurrentWorkDataObject(IUnknown** dataObject) {
    if (dataObject) *dataObject = nullptr;
    return E_NOTIMPL;
  }
  // Whether the signal is shown, and its activation.
  virtual HRESULT get_Visible(BOOL* visible) {
    if (visible) *visible = FALSE;
    return E_NOTIMPL;
  }
  virtual HRESULT put_Active(BOOL /*active*/) { return E_NOTIMPL; }
  // The part of the data the chart shows: its first and last points and its lowest and highest
  // values.
  virtual HRESULT GetCurrentDisplayRange(tagGraphDataPoint* /*first*/, tagGraphDataPoint* /*last*/,
                                         tagGraphDataPoint* /*low*/, tagGraphDataPoint* /*high*/) {
    return E_NOTIMPL;
  }
  virtual HRESULT SetCurrentDisplayRange(tagGraphDataPoint /*first*/, tagGraphDataPoint /*last*/) {
    return E_NOTIMPL;
  }
  // The member under the chart's cursor; index -1 when the cursor is between recorded members
  // (then only the point's X is meaningful).
  virtual HRESULT get_CurrentCursorPosition(tagGraphDataArrayMember* /*member*/) { return E_NOTIMPL; }
  virtual HRESULT put_CurrentCursorPosition(tagGraphDataArrayMember /*member*/) { return E_NOTIMPL; }
  // The time between two indexes of the signal (empty when the chart has none).
  virtual HRESULT get_IndexStep(VARIANT* step) {
    if (step) VariantInit(step);
    return E_NOTIMPL;
  }
};
KRV_INTERFACE_IID(IZEBDataObjectClient, "58F8D45C-E4C7-49DC-9211-7EB5FF4EAD8E")

// A collection of data objects of the host's chart. The first five methods are the host's and are
// not called from here.
struct IZEBDataObjectCollectionClient : IUnknown {
  virtual HRESULT HostMethod1() = 0;
  virtual HRESULT HostMethod2() = 0;
  virtual HRESULT HostMethod3() = 0;
  virtual HRESULT HostMethod4() = 0;
  virtual HRESULT HostMethod5() = 0;
  virtual HRESULT LockCollection() = 0;
  virtual HRESULT UnlockCollection() = 0;
  // Told by the root of a data set that the data set was modified.
  virtual HRESULT SetDataSetModified(BOOL modified) = 0;
  // Adds a data object to (removes it from) the communication object through which the
  // collection reads its signals from the target.
  virtual HRESULT AddToCommObj(IUnknown* /*dataObject*/) { return E_NOTIMPL; }
  virtual HRESULT RemoveFromCommObj(IUnknown* /*dataObject*/) { return E_NOTIMPL; }
};
KRV_INTERFACE_IID(IZEBDataObjectCollectionClient, "308A01CA-BAAA-4CEE-899B-52A51D8197D4")

// What kind of array operation runs.
enum tagKindOfArrayProgressOperation : int32_t {
  ARRAY_PROGRESS_NONE = 0,
  ARRAY_PROGRESS_SAVING = 1,     // reading the array
  ARRAY_PROGRESS_RESTORING = 2,  // writing the array
  ARRAY_PROGRESS_COMPLETED = 99,
  ARRAY_PROGRESS_CANCELED = 100,
};

// The progress of saving or restoring a data array, readable from another thread.
struct IArrayOperationProgress : IUnknown {
  virtual HRESULT StartOperation(int kind) = 0;
  virtual HRESULT StopOperation() = 0;
  virtual HRESULT CancelOperation() = 0;
  virtual HRESULT GetRange(ULONG* start, ULONG* end) = 0;
  virtual HRESULT GetProgress(ULONG* progress) = 0;
  virtual HRESULT GetStatus(int* kind, BSTR* text) = 0;
};
KRV_INTERFACE_IID(IArrayOperationProgress, "2E3C1A57-6F0B-4D8E-9A41-7C5D0B93E6F2")

// Drives the host's progress dialog for an operation of a data collection.
struct IArrayOperationProgressManager : IUnknown {
  virtual HRESULT put_ParentWindow(HWND window) = 0;
  virtual HRESULT InitOperation(int kind, IUnknown* context) = 0;
  virtual HRESULT ShowProgressDialog() = 0;
  virtual HRESULT CloseLastOperation() = 0;
};
KRV_INTERFACE_IID(IArrayOperationProgressManager, "8B1F4D26-C3A9-4E57-B0D8-5A62E7F91C34")

// The host's progress dialog, offered as a service.
struct IArrayOperationProgressDialog : IUnknown {
  virtual HRESULT InitProgress(int kind, IUnknown* context) = 0;
  virtual HRESULT ShowProgress(HWND parent) = 0;
  virtual HRESULT CloseProgress() = 0;
};
KRV_INTERFACE_IID(IArrayOperationProgressDialog, "FB6F364D-4DB4-46C8-B4F8-0AA7BA42DDDD")
KRV_DEFINE_GUID(SID_ArrayOperationProgressDialog, "4056502E-CCED-46F6-90D3-353329AFF354");

// ---- services of the host's graph window frame (asked through its IServiceProvider) ----

// The graph window's local (context) menu. Items are added in order; a structural item with
// MF_POPUP opens a popup level that takes the following items, one with the flag 0x40 closes it.
struct IGraphWinLocalMenu : IUnknown {
  // A command item (text, command id, the command group and target that execute it, menu
  // flags) or a structural item (no command, group or target).
  virtual HRESULT AddMenuItem(BSTR text, ULONG commandId, const GUID* commandGroup, IUnknown* commandTarget,
                              ULONG flags) = 0;
  // Shows the menu for the window at the screen position.
  virtual HRESULT ShowMenu(HWND window, LONG x, LONG y) = 0;
};
KRV_INTERFACE_IID(IGraphWinLocalMenu, "F4BB828F-72D7-4871-BB46-718CC64D5A7E")
// The flag of a structural item that closes the current popup level.
inline constexpr ULONG GRAPHWIN_MENU_END_POPUP = 0x40;

// The graph window's property sheet.
struct IGraphPropSheetService : IUnknown {
  // Shows the sheet modally; result: the value the sheet closed with.
  virtual HRESULT DoModal(LONG* result) = 0;
};
KRV_INTERFACE_IID(IGraphPropSheetService, "5E1392A7-391E-4816-AC3A-BD6E696C8CBF")

// The page node shown first: the property sheet service's IZEBOlePropSheet (ZEBDialogs.h),
// when it offers it, selects it (SetSelectedNode).

// The graph window's HTML help (IZEBHtmlHelp) is its host's service SID_GraphWinHelpService.
KRV_DEFINE_GUID(SID_GraphWinHelpService, "A747134C-7901-4D80-B523-33B2BC6341F1");


// ---- the signal wizard ----

// The kind of data a chart data object records; the values are the host's.
enum tagZEBDataObjectType : LONG {};

// The data array of a chart data object (the operations the chart code uses).
struct IZEBDataArray : IUnknown {
  // The description of the variable the array records (a signal's name).
  virtual HRESULT SetVariableDescription(BSTR text) = 0;
  virtual HRESULT GetSize(LONG* size) = 0;
  virtual HRESULT SetSize(LONG size) = 0;
  virtual HRESULT GetMaxSize(LONG* size) = 0;
  virtual HRESULT SetMaxSize(LONG size) = 0;
  virtual HRESULT GetDataObjType(tagZEBDataObjectType* type) = 0;
  virtual HRESULT SetDataObjType(tagZEBDataObjectType type) = 0;
  // Stores the point at the index and updates the array's extremes.
  virtual HRESULT SetAndCheckMinMaxValAt(LONG index, const tagGraphDataVariantPoint* point) = 0;
  // Makes room for count points; first: the index of the first of them.
  virtual HRESULT AddSubArray(LONG count, LONG* first) = 0;
  // The identifier of the data object's class in the data set.
  virtual HRESULT SetDataObjGUID(REFGUID id) = 0;
};
KRV_INTERFACE_IID(IZEBDataArray, "E707C21A-72BD-4137-AAAA-1CD8D44C6CE5")

// The holder of a chart data object's array: its index step, its start offset and the
// nearest-member search.
struct IZEBDataArrayHolder : IUnknown {
  // The time between two indexes: a span in days (VT_R8 or VT_DATE), or empty.
  virtual HRESULT get_IndexStep(VARIANT* step) = 0;
  virtual HRESULT GetStartOffset(tagGraphDataPoint* offset) = 0;
  virtual HRESULT SetStartOffset(tagGraphDataPoint offset) = 0;
  // The member nearest to x (a VT_R8), extrapolated beyond the recorded range when approximate
  // is set; S_OK when a member was found.
  virtual HRESULT FindNearestMember(VARIANT x, int approximate, tagGraphDataArrayMember* member) = 0;
};
KRV_INTERFACE_IID(IZEBDataArrayHolder, "F86762A9-3C41-4B0C-8B96-9475C0B78416")

// The host's communication stub, through which a data source reaches the target. Only kept and
// handed on here.
struct IZEBUniCommStub : IUnknown {};
KRV_INTERFACE_IID(IZEBUniCommStub, "359804E1-F9DA-11D1-B292-00A02457BF0F")

// The debug server queue a data object's target access is meant for; the values are the host's.
enum tagZEBDataObjQueueTypes : LONG {};

// The target access of a chart data source.
struct IZebDataObjTargetAccess : IUnknown {
  virtual HRESULT put_ZebDebugSrv(IUnknown* debugServer) = 0;
  virtual HRESULT ProcessTargetAcess(tagQUEUE_OBJ_EXEC_MODE mode, tagZEBDataObjQueueTypes queue) = 0;
  virtual HRESULT SetUniCommStub(IUnknown* stub) = 0;
};
KRV_INTERFACE_IID(IZebDataObjTargetAccess, "D092C576-0E67-4DF4-8258-702CF4CD78B4")

// A chart data source as the host's chart manages it (CChartArrayDataObjWrapper).
struct IZebDataSourceManagObj : IZebDataObjTargetAccess {
  virtual HRESULT put_DataObjectClient(IUnknown* client) = 0;
  virtual HRESULT get_DataObjectClient(IUnknown** client) = 0;
  virtual HRESULT put_DataObjectCollectionClient(IUnknown* client) = 0;
  virtual HRESULT CreateNewDataObj(IUnknown** dataObject) = 0;
  virtual HRESULT RestoreSettings(IUnknown* storage) = 0;
  virtual HRESULT StoreSettings(IUnknown* storage) = 0;
  virtual HRESULT SaveToXMLDataSink(IUnknown* sink, IUnknown* source, BOOL flag, BOOL* outFlag) = 0;
  virtual HRESULT RestoreFromXMLDataSink(IUnknown* sink, IUnknown* source) = 0;
  virtual HRESULT MaxIndexSpanChanged() = 0;
  virtual HRESULT SetDataObjGUID(REFGUID id) = 0;
  virtual HRESULT get_Visible(BOOL* visible) = 0;
  virtual HRESULT put_Visible(BOOL visible) = 0;
  virtual HRESULT get_SignalVisible(BOOL* visible) = 0;
  virtual HRESULT put_SignalVisible(BOOL visible) = 0;
  virtual HRESULT GetCurrentDisplayRange(tagGraphDataPoint* first, tagGraphDataPoint* last, tagGraphDataPoint* low,
                                         tagGraphDataPoint* high) = 0;
  virtual HRESULT SetCurrentDisplayRange(tagGraphDataPoint first, tagGraphDataPoint last) = 0;
  virtual HRESULT get_CurrentWorkDataObject(IUnknown** dataObject) = 0;
  virtual HRESULT get_CurrentCursorPosition(tagGraphDataArrayMember* member) = 0;
  virtual HRESULT put_CurrentCursorPosition(tagGraphDataArrayMember member) = 0;
};
KRV_INTERFACE_IID(IZebDataSourceManagObj, "9284C0ED-A58E-4223-BC58-0B4627121685")

// The chart's client manager: its signals and its X and Y axes (axes are dispatch objects with
// a "Label" property).
struct IZEBChartClientManager : IUnknown {
  virtual HRESULT AddSignal(BOOL newXAxis, BOOL newYAxis, LONG* index) = 0;
  virtual HRESULT GetSignal(LONG index, IUnknown** signal) = 0;
  virtual HRESULT RemoveSignal(LONG index, BOOL removeXAxis, BOOL removeYAxis) = 0;
  virtual HRESULT AddXAxis(LONG* index) = 0;
  virtual HRESULT GetXAxisCount(LONG* count) = 0;
  virtual HRESULT GetXAxis(LONG index, IDispatch** axis) = 0;
  virtual HRESULT RemoveXAxis(LONG index) = 0;
  virtual HRESULT GetYAxisCount(LONG* count) = 0;
  virtual HRESULT GetYAxis(LONG index, IDispatch** axis) = 0;
};
KRV_INTERFACE_IID(IZEBChartClientManager, "0A3AE659-842D-464F-9CEA-7F7881389F07")

// A signal of the chart: the axes made for it, or existing axes it is attached to.
struct IZEBChartSignal : IUnknown {
  virtual HRESULT GetNewXAxis(IDispatch** axis) = 0;
  virtual HRESULT AttachXAxis(IDispatch* axis) = 0;
  virtual HRESULT GetNewYAxis(IDispatch** axis) = 0;
  virtual HRESULT AttachYAxis(IDispatch* axis) = 0;
};
KRV_INTERFACE_IID(IZEBChartSignal, "68F07272-D8F1-4170-B373-BB49F0FCD16D")

// What the signal wizard creates.
enum tagKindOfDataObjs : LONG {
  KindOfDataObjSignal = 1,
  KindOfDataObjXAxis = 2,
};

// The signal wizard's choices and the creation of its data object in the chart
// (CSignalWizardDataObjManager).
struct IWizardDataObjManager : IUnknown {
  virtual HRESULT put_ClientManager(IUnknown* manager) = 0;
  virtual HRESULT put_TargetManager(IUnknown* manager) = 0;
  virtual HRESULT get_KindOfDataObj(tagKindOfDataObjs* kind) = 0;
  virtual HRESULT put_KindOfDataObj(tagKindOfDataObjs kind) = 0;
  virtual HRESULT CreateNewDataObj(IUnknown** dataObject) = 0;
  virtual HRESULT get_CurrentDataObj(IUnknown** dataObject) = 0;
  virtual HRESULT ReleaseCurrentDataObj(BOOL remove) = 0;
  virtual HRESULT get_SignalName(BSTR* name) = 0;
  virtual HRESULT put_SignalName(BSTR name) = 0;
  virtual HRESULT AddUnknownObj(IUnknown* object) = 0;
  virtual HRESULT RemoveUnknownObj(LONG index) = 0;
  virtual HRESULT get_UnkObjCount(LONG* count) = 0;
  virtual HRESULT get_UnkObjItem(LONG index, IUnknown** object) = 0;
  virtual HRESULT get_BaseObjectHelpPath(BSTR* path) = 0;
  virtual HRESULT put_BaseObjectHelpPath(BSTR path) = 0;
  virtual HRESULT CloseCurrentDataTraceSet() = 0;
  virtual HRESULT get_CountOfXAxis(LONG* count) = 0;
  virtual HRESULT get_XAxis(LONG index, IDispatch** axis) = 0;
  virtual HRESULT get_CountOfYAxis(LONG* count) = 0;
  virtual HRESULT get_YAxis(LONG index, IDispatch** axis) = 0;
  virtual HRESULT put_UseExistingXAxis(LONG index) = 0;
  virtual HRESULT get_UseExistingXAxis(LONG* index) = 0;
  virtual HRESULT put_UseExistingYAxis(LONG index) = 0;
  virtual HRESULT get_UseExistingYAxis(LONG* index) = 0;
  virtual HRESULT put_NewXAxisLabel(BSTR label) = 0;
  virtual HRESULT get_NewXAxisLabel(BSTR* label) = 0;
  virtual HRESULT put_NewYAxisLabel(BSTR label) = 0;
  virtual HRESULT get_NewYAxisLabel(BSTR* label) = 0;
};
KRV_INTERFACE_IID(IWizardDataObjManager, "B8E1DB23-093E-4EBD-A8C7-3C9D85F1BC95")
