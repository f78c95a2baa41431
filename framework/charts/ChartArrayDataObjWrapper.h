// The base of the host's chart data sources. A data source stands between a chart window and the
// data object that holds one signal's array: it keeps the data object (aggregated into the data
// source), the data object client (the chart's signal) and the collection client (the chart's
// collection of data objects), hands the chart's requests to the right one, and reports the
// progress of saving and restoring (CArrayOperationProgressWrapper). Target access, settings,
// XML sinks and visibility are the derived class's, through the protected hooks.
//
//   class CPressureSource : public platform::ObjectRoot, public CChartArrayDataObjWrapper {
//     BEGIN_COM_MAP(CPressureSource)
//       COM_INTERFACE_ENTRY(IZebDataSourceManagObj)
//       COM_INTERFACE_ENTRY2(IZebDataObjTargetAccess, IZebDataSourceManagObj)
//       COM_INTERFACE_ENTRY(IArrayOperationProgress)
//       COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_dataObject.Get())
//     END_COM_MAP()
//     HRESULT FinalConstruct() { return OwnFinalConstruct(CLSID_PressureData, GetControllingUnknown()); }
//     void FinalRelease() { OwnFinalRelease(); }
//     ...the hooks...
//   };
//
// The data object's class comes from the derived class and is loaded only from the server that
// HKCR names for it. Nothing here raises: a host call that fails answers its HRESULT.
#pragma once

#include "framework/charts/ArrayOperationProgress.h"
#include "framework/charts/ChartHostInterfaces.h"
#include "framework/charts/DataPoint.h"
#include "platform/com/Com.h"

class CZEBLegacyStorageWrapper;

class CChartArrayDataObjWrapper : public IZebDataSourceManagObj, public CArrayOperationProgressWrapper {
 public:
  // ---- IZebDataObjTargetAccess ----
  // Keeps the debug server (no reference). Without one, the data object leaves the collection's
  // communication object first. The hook's result.
  HRESULT put_ZebDebugSrv(IUnknown* debugServer) override;
  HRESULT ProcessTargetAcess(tagQUEUE_OBJ_EXEC_MODE mode, tagZEBDataObjQueueTypes queue) override;
  // Keeps the object's communication stub interface (null clears); the hook's result.
  HRESULT SetUniCommStub(IUnknown* stub) override;

  // ---- IZebDataSourceManagObj ----
  HRESULT put_DataObjectClient(IUnknown* client) override;
  // The client with a reference; null and E_NOINTERFACE without one.
  HRESULT get_DataObjectClient(IUnknown** client) override;
  HRESULT put_DataObjectCollectionClient(IUnknown* client) override;
  HRESULT CreateNewDataObj(IUnknown** dataObject) override;
  // The storage node wrapped for the hooks.
  HRESULT RestoreSettings(IUnknown* storage) override;
  HRESULT StoreSettings(IUnknown* storage) override;
  HRESULT SaveToXMLDataSink(IUnknown* sink, IUnknown* source, BOOL flag, BOOL* outFlag) override;
  HRESULT RestoreFromXMLDataSink(IUnknown* sink, IUnknown* source) override;
  HRESULT MaxIndexSpanChanged() override;
  // Keeps the identifier and hands it to the data object's array.
  HRESULT SetDataObjGUID(REFGUID id) override;
  HRESULT get_Visible(BOOL* visible) override;
  HRESULT put_Visible(BOOL visible) override;
  // FALSE without a client.
  HRESULT get_SignalVisible(BOOL* visible) override;
  HRESULT put_SignalVisible(BOOL visible) override;
  // These go to the client; E_NOINTERFACE without one.
  HRESULT GetCurrentDisplayRange(tagGraphDataPoint* first, tagGraphDataPoint* last, tagGraphDataPoint* low,
                                 tagGraphDataPoint* high) override;
  HRESULT SetCurrentDisplayRange(tagGraphDataPoint first, tagGraphDataPoint last) override;
  HRESULT get_CurrentWorkDataObject(IUnknown** dataObject) override;
  // The client's member under the cursor; when the cursor is between members (index -1), the
  // holder's member nearest to the cursor's X, extrapolated beyond the recorded range.
  HRESULT get_CurrentCursorPosition(tagGraphDataArrayMember* member) override;
  HRESULT put_CurrentCursorPosition(tagGraphDataArrayMember member) override;

 protected:
  CChartArrayDataObjWrapper() = default;
  // Copies share every reference (each taking one of its own) and the identifier; the progress
  // of an operation is not copied.
  CChartArrayDataObjWrapper(const CChartArrayDataObjWrapper& other);
  CChartArrayDataObjWrapper& operator=(const CChartArrayDataObjWrapper& other);
  ~CChartArrayDataObjWrapper() override = default;

  // Releases the data object, both clients and the stub.
  virtual void OwnFinalRelease();

  // The derived class's hooks.
  virtual HRESULT _DebugSrvChanged() = 0;
  virtual HRESULT _UniCommStubChanged() = 0;
  virtual HRESULT _ProcessTargetAccess(tagQUEUE_OBJ_EXEC_MODE mode, tagZEBDataObjQueueTypes queue) = 0;
  virtual HRESULT _RestoreSettings(CZEBLegacyStorageWrapper& settings) = 0;
  virtual HRESULT _StoreSettings(CZEBLegacyStorageWrapper& settings) = 0;
  virtual HRESULT _CreateNewDataObj(IUnknown** dataObject) = 0;
  virtual HRESULT _SaveToXMLDataSink(IUnknown* sink, IUnknown* source, BOOL flag, BOOL* outFlag) = 0;
  virtual HRESULT _RestoreFromXMLDataSink(IUnknown* sink, IUnknown* source) = 0;
  virtual void _MaxIndexSpanChanged() = 0;
  virtual HRESULT _DataObjGUIDChanged() = 0;
  virtual BOOL _GetVisible() = 0;
  virtual void _PutVisible(BOOL visible) = 0;
  // A new collection client was set (nothing by default).
  virtual void _NewDataObjectCollClient() {}
  // Passes the flag to the client's activation.
  virtual void _SetObjectActive(BOOL active);

  // Creates the data object of the class, aggregated in outer, from the server HKCR names for it.
  HRESULT OwnFinalConstruct(REFCLSID clsid, IUnknown* outer);
  // Adds the data object to the collection's communication object; TRUE on success.
  BOOL AddToCommQbj();

  // ---- the data object's array; 0, FALSE or nothing when it has none ----
  LONG GetSize();
  BOOL SetSize(LONG n);
  LONG GetMaxSize();
  BOOL SetMaxSize(LONG n);
  tagZEBDataObjectType GetDataObjType();
  void SetDataObjType(tagZEBDataObjectType type);
  void SetAndCheckMinMaxValAt(LONG index, CDataPoint& point);
  // The index of the first new point as the array gives it back (-1 when it refuses).
  LONG AddSubArray(LONG n);
  void SetVariableDescription(const char* text);

  // The time between two indexes in whole milliseconds: the holder's index step, or the
  // client's when the holder has none; 0 when neither gives a span.
  LONGLONG GetIndexTotalMilliSeconds();
  // The first call (the holder's start offset still 0 or unreadable) makes x the start offset
  // and answers 0; later calls answer x relative to it.
  double SetStartTimeOffset(double x);

  platform::ComPtr<IUnknown> m_dataObject;  // the inner object's own IUnknown
  platform::ComPtr<IZEBDataObjectClient> m_client;
  platform::ComPtr<IZEBDataObjectCollectionClient> m_collectionClient;
  IUnknown* m_debugServer = nullptr;  // not counted
  platform::ComPtr<IZEBUniCommStub> m_commStub;
  GUID m_dataObjectId{};

 private:
  platform::ComPtr<IZEBDataArray> DataArray();
  platform::ComPtr<IZEBDataArrayHolder> Holder();
};
