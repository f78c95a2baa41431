/*
 * Keeps the state of a save or restore behind a critical section, so that one thread can poll it
 * while another advances it. In the counting wrapper, StartOperation sets the range,
 * IncrementProgess counts and GetStatus turns the count into a percentage. The data collection
 * wrapper asks hooks of its derived class for current values, and leads a host dialog through
 * InitOperation, ShowProgressDialog and CloseLastOperation. Methods call each other with the lock
 * held, so the lock must be re-entrant.
 */
#include "framework/charts/ArrayOperationProgress.h"

#include <cstdint>

#include "platform/core/Text.h"
#include "platform/win/Window.h"

using Win32Ext::CLocalCriticalSection;

namespace {

// The caller owns the new string; when the allocation fails, out is null as well.
HRESULT ReturnText(const std::string& text, BSTR* out) {
  *out = platform::AllocBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// ---- counting wrapper ----

HRESULT CArrayOperationProgressWrapper::StartOperation(int kind) {
  CLocalCriticalSection lock(m_lock);
  // The kind comes first because CreateOperationStatusRoot picks its word from m_kind.
  m_kind = kind;
  m_rangeEnd = GetOperationRangeEnd(kind);
  m_progress = 0;
  m_rangeStart = 0;
  CreateOperationStatusRoot("started");
  return S_OK;
}

HRESULT CArrayOperationProgressWrapper::StopOperation() {
  CLocalCriticalSection lock(m_lock);
  // Written before the kind is reset, or the text would lose its "Saving" or "Restoring".
  CreateOperationStatusRoot("stopped");
  m_kind = ARRAY_PROGRESS_NONE;
  m_rangeEnd = m_progress = m_rangeStart = 0;
  return S_OK;
}

// Range and progress stay, so a reader can still see how far the operation came. The changed kind
// makes ReadProgressActive and WriteProgressActive answer false.
HRESULT CArrayOperationProgressWrapper::CancelOperation() {
  CLocalCriticalSection lock(m_lock);
  CreateOperationStatusRoot("canceled");
  m_kind = ARRAY_PROGRESS_CANCELED;
  return S_OK;
}

HRESULT CArrayOperationProgressWrapper::GetRange(ULONG* start, ULONG* end) {
  if (!start || !end) return E_POINTER;
  CLocalCriticalSection lock(m_lock);
  *start = m_rangeStart;
  *end = m_rangeEnd;
  return S_OK;
}

HRESULT CArrayOperationProgressWrapper::GetProgress(ULONG* progress) {
  if (!progress) return E_POINTER;
  CLocalCriticalSection lock(m_lock);
  *progress = m_progress;
  return S_OK;
}

HRESULT CArrayOperationProgressWrapper::GetStatus(int* kind, BSTR* text) {
  if (!kind || !text) return E_POINTER;
  CLocalCriticalSection lock(m_lock);
  *kind = m_kind;
  // In 64 bits: the product overflows 32 bits above 42 million points.
  const int64_t span = static_cast<int64_t>(m_rangeEnd) - m_rangeStart;
  const int64_t done = static_cast<int64_t>(m_progress) - m_rangeStart;
  // The division drops the fraction: 199 of 200 points give 19900 / 200 = 99. An empty range would
  // divide by zero and so counts as 0.
  const int64_t percent = span == 0 ? 0 : done * 100 / span;
  // This replaces the status text, so GetStatusText returns the percentage until the text is
  // written again.
  m_status = platform::Format("%d percent completed", static_cast<int>(percent));
  return ReturnText(m_status, text);
}

// Saving reads the data array and restoring writes it, hence the two names.
bool CArrayOperationProgressWrapper::ReadProgressActive() {
  CLocalCriticalSection lock(m_lock);
  return m_kind == ARRAY_PROGRESS_SAVING;
}

bool CArrayOperationProgressWrapper::WriteProgressActive() {
  CLocalCriticalSection lock(m_lock);
  return m_kind == ARRAY_PROGRESS_RESTORING;
}

void CArrayOperationProgressWrapper::IncrementProgess() {
  CLocalCriticalSection lock(m_lock);
  ++m_progress;
}

void CArrayOperationProgressWrapper::SetProgressCompleted() {
  CLocalCriticalSection lock(m_lock);
  CreateOperationStatusRoot("completed");
  m_kind = ARRAY_PROGRESS_COMPLETED;
}

void CArrayOperationProgressWrapper::CreateOperationStatusRoot(const char* text) {
  CLocalCriticalSection lock(m_lock);
  const char* operation = m_kind == ARRAY_PROGRESS_SAVING      ? "Saving"
                          : m_kind == ARRAY_PROGRESS_RESTORING ? "Restoring"
                                                               : "";
  m_status = std::string(operation) + " signal " + m_signalName.Utf8() + " - operation status: " + text + "!";
}

std::string CArrayOperationProgressWrapper::GetStatusText() {
  CLocalCriticalSection lock(m_lock);
  return m_status;
}

// ---- data collection wrapper ----

HRESULT CChartDataCollObjProgressWrapper::StartOperation(int kind) {
  CLocalCriticalSection lock(m_lock);
  m_kind = kind;
  // Zeroed before the hook, so that values set by OnStartOperation survive.
  m_rangeEnd = m_progress = m_rangeStart = 0;
  OnStartOperation();
  return S_OK;
}

HRESULT CChartDataCollObjProgressWrapper::StopOperation() {
  CLocalCriticalSection lock(m_lock);
  m_kind = ARRAY_PROGRESS_NONE;
  m_rangeEnd = m_progress = m_rangeStart = 0;
  OnStopOperation();
  return S_OK;
}

HRESULT CChartDataCollObjProgressWrapper::CancelOperation() {
  CLocalCriticalSection lock(m_lock);
  m_kind = ARRAY_PROGRESS_CANCELED;
  OnCancelOperation();
  return S_OK;
}

HRESULT CChartDataCollObjProgressWrapper::GetRange(ULONG* start, ULONG* end) {
  if (!start || !end) return E_POINTER;
  CLocalCriticalSection lock(m_lock);
  RefreshRange();
  *start = m_rangeStart;
  *end = m_rangeEnd;
  return S_OK;
}

HRESULT CChartDataCollObjProgressWrapper::GetProgress(ULONG* progress) {
  if (!progress) return E_POINTER;
  CLocalCriticalSection lock(m_lock);
  RefreshProgress();
  *progress = m_progress;
  return S_OK;
}

HRESULT CChartDataCollObjProgressWrapper::GetStatus(int* kind, BSTR* text) {
  if (!kind || !text) return E_POINTER;
  CLocalCriticalSection lock(m_lock);
  *kind = GetCurrentOperationKind();
  // This class never fills m_status itself: the text is what the derived class last stored, and
  // the kind hook has already run by now.
  return ReturnText(m_status, text);
}

HRESULT CChartDataCollObjProgressWrapper::put_ParentWindow(HWND window) {
  m_parentWindow = window;
  return IsWindow(window) ? S_OK : S_FALSE;
}

// The previous dialog is closed first, so a failure leaves none and a following ShowProgressDialog
// does nothing. The result is that of the service lookup; the answer of InitProgress is not looked
// at.
HRESULT CChartDataCollObjProgressWrapper::InitOperation(int kind, IUnknown* context) {
  CLocalCriticalSection lock(m_lock);
  CloseLastOperation();
  IUnknown* serviceObject = GetProgressServiceObject();
  if (!serviceObject) return E_FAIL;
  platform::ComPtr<IServiceProvider> provider;
  HRESULT hr = serviceObject->QueryInterface(IID_PPV_ARGS(&provider));
  if (FAILED(hr)) return hr;
  platform::ComPtr<IArrayOperationProgressDialog> dialog;
  hr = provider->QueryService(SID_ArrayOperationProgressDialog, platform::IidOf<IArrayOperationProgressDialog>(),
                              reinterpret_cast<void**>(&dialog));
  if (SUCCEEDED(hr) && dialog) {
    m_progressDialog = dialog;
    m_progressDialog->InitProgress(kind, context);
  }
  return hr;
}

HRESULT CChartDataCollObjProgressWrapper::ShowProgressDialog() {
  CLocalCriticalSection lock(m_lock);
  if (m_progressDialog) {
    m_progressDialog->ShowProgress(m_parentWindow);
    // The dialog is dropped once ShowProgress returns, so a further showing needs another
    // InitOperation.
    CloseLastOperation();
  }
  return S_OK;
}

HRESULT CChartDataCollObjProgressWrapper::CloseLastOperation() {
  CLocalCriticalSection lock(m_lock);
  if (m_progressDialog) {
    m_progressDialog->CloseProgress();
    m_progressDialog = nullptr;
  }
  return S_OK;
}
