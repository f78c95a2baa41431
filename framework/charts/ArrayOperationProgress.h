// The progress of saving a signal's data array to a data set or restoring it, readable from the
// user-interface thread while a worker thread runs the operation. Two bases of the chart data
// objects: CArrayOperationProgressWrapper counts the points itself; CChartDataCollObjProgressWrapper
// asks its derived class for the numbers and drives the host's progress dialog. Every public
// method holds the object's critical section for its whole body, hooks included.
#pragma once

#include <string>

#include "framework/base/system/CriticalSection.h"
#include "framework/charts/ChartHostInterfaces.h"

// The derived class supplies IUnknown, sets the signal name and says how many points an
// operation of a kind covers.
class CArrayOperationProgressWrapper : public IArrayOperationProgress {
 public:
  HRESULT StartOperation(int kind) override;
  HRESULT StopOperation() override;
  HRESULT CancelOperation() override;
  HRESULT GetRange(ULONG* start, ULONG* end) override;
  HRESULT GetProgress(ULONG* progress) override;
  // The kind and "<n> percent completed" (0 for an empty range).
  HRESULT GetStatus(int* kind, BSTR* text) override;

 protected:
  virtual ~CArrayOperationProgressWrapper() = default;
  // The range end of an operation of the kind.
  virtual ULONG GetOperationRangeEnd(int kind) = 0;

  bool ReadProgressActive();
  bool WriteProgressActive();
  void IncrementProgess();
  void SetProgressCompleted();
  // "<Saving|Restoring> signal <name> - operation status: <text>!"
  void CreateOperationStatusRoot(const char* text);
  std::string GetStatusText();

  platform::Bstr m_signalName;
  // Guarded by m_lock.
  int m_kind = ARRAY_PROGRESS_NONE;
  ULONG m_rangeEnd = 0;
  ULONG m_progress = 0;
  ULONG m_rangeStart = 0;
  Win32Ext::CCriticalSection m_lock;
  std::string m_status;
};

// The derived class supplies IUnknown and the hooks; the progress dialog is the host's service
// (IArrayOperationProgressDialog) found through the derived class's service object.
class CChartDataCollObjProgressWrapper : public IArrayOperationProgress, public IArrayOperationProgressManager {
 public:
  HRESULT StartOperation(int kind) override;
  HRESULT StopOperation() override;
  HRESULT CancelOperation() override;
  HRESULT GetRange(ULONG* start, ULONG* end) override;
  HRESULT GetProgress(ULONG* progress) override;
  HRESULT GetStatus(int* kind, BSTR* text) override;

  // S_OK when the handle is a window, else S_FALSE; the handle is kept either way.
  HRESULT put_ParentWindow(HWND window) override;
  HRESULT InitOperation(int kind, IUnknown* context) override;
  HRESULT ShowProgressDialog() override;
  HRESULT CloseLastOperation() override;

 protected:
  virtual ~CChartDataCollObjProgressWrapper() = default;
  virtual void OnStartOperation() = 0;
  virtual void OnStopOperation() = 0;
  virtual void OnCancelOperation() = 0;
  virtual void RefreshRange() = 0;
  virtual void RefreshProgress() = 0;
  virtual int GetCurrentOperationKind() = 0;
  // The object that offers the progress dialog service (not counted), or null.
  virtual IUnknown* GetProgressServiceObject() = 0;

  // For the hooks, which run with the critical section held.
  int m_kind = ARRAY_PROGRESS_NONE;
  ULONG m_rangeEnd = 0;
  ULONG m_progress = 0;
  ULONG m_rangeStart = 0;
  Win32Ext::CCriticalSection m_lock;
  HWND m_parentWindow = nullptr;
  platform::ComPtr<IArrayOperationProgressDialog> m_progressDialog;
  std::string m_status;
};
