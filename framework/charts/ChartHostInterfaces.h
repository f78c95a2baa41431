// Interfaces of the host's chart components that the chart data calls, and the array operation
// progress interfaces the chart data objects offer the host. The host defines the methods beyond
// those named here; the chart data relies only on the positions and arguments below.
#pragma once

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
