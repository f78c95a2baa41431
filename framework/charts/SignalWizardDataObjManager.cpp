/*
 * Creates a signal or an X axis through the client manager and hands out the data object behind
 * it. CreateNewDataObj first releases what an earlier call created, then branches on m_kind to
 * CreateSignal or CreateXAxis; both end in TakeDataObject, which fills m_currentDataObj.
 * m_signalIndex and m_axisIndex remember what was created, with -1 for nothing, so that
 * ReleaseCurrentDataObj can take it out again. The client manager must be set first, and names,
 * labels and axis choices must be set before creation, because they are read at that moment.
 */
#include "framework/charts/SignalWizardDataObjManager.h"

#include <algorithm>
#include <new>

namespace {

// Gives the axis (a dispatch object) its label.
void SetAxisLabel(IDispatch* axis, const platform::Bstr& label) {
  if (!axis) return;
  std::vector<platform::Variant> args;
  args.emplace_back(label.Utf8());
  // The result is dropped, so a label that cannot be set does not fail the creation of the signal.
  platform::InvokeByName(axis, "Label", DISPATCH_PROPERTYPUT, args, nullptr);
}

bool HasText(const platform::Bstr& text) { return text.Get() && SysStringLen(text.Get()) > 0; }

}  // namespace

HRESULT CSignalWizardDataObjManager::CreateInstance(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  platform::ComPtr<CSignalWizardDataObjManager> manager;
  const HRESULT hr = platform::CreateInstance(&manager);
  if (FAILED(hr)) return hr;
  return manager->QueryInterface(iid, object);
}

// A created signal or axis stays in the chart, because destruction drops the references without
// calling ReleaseCurrentDataObj.
CSignalWizardDataObjManager::~CSignalWizardDataObjManager() {
  // The base reopens the current data set when this object closed it.
  m_objects.clear();
  m_currentDataObj = nullptr;
  m_clientManager = nullptr;
}

// A null text comes back as null with S_OK; otherwise the caller receives a new string and must
// free it.
HRESULT CSignalWizardDataObjManager::GetText(const platform::Bstr& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = text.Get() ? SysAllocStringLen(text.Get(), SysStringLen(text.Get())) : nullptr;
  return text.Get() && !*out ? E_OUTOFMEMORY : S_OK;
}

HRESULT CSignalWizardDataObjManager::PutText(platform::Bstr& text, BSTR value) {
  text = value ? platform::Bstr(value, SysStringLen(value)) : platform::Bstr();
  return value && !text.Get() ? E_OUTOFMEMORY : S_OK;
}

// Both pointers are cleared first, so a null or unsuitable manager leaves none set and answers
// E_NOINTERFACE.
HRESULT CSignalWizardDataObjManager::put_ClientManager(IUnknown* manager) {
  m_clientManager = nullptr;
  m_currentDataObj = nullptr;
  if (manager) manager->QueryInterface(IID_PPV_ARGS(&m_clientManager));
  return m_clientManager ? S_OK : E_NOINTERFACE;
}

HRESULT CSignalWizardDataObjManager::put_TargetManager(IUnknown* manager) {
  SetDataObjCommObjManagerUnk(manager);
  return m_targetManager ? S_OK : E_NOINTERFACE;
}

HRESULT CSignalWizardDataObjManager::get_KindOfDataObj(tagKindOfDataObjs* kind) {
  if (!kind) return E_POINTER;
  *kind = m_kind;
  return S_OK;
}

// Any value is stored; an unsupported kind is refused by CreateNewDataObj, after it has released
// the current object.
HRESULT CSignalWizardDataObjManager::put_KindOfDataObj(tagKindOfDataObjs kind) {
  m_kind = kind;
  return S_OK;
}

HRESULT CSignalWizardDataObjManager::get_CurrentDataObj(IUnknown** dataObject) {
  if (!dataObject) return E_POINTER;
  *dataObject = nullptr;
  if (!m_currentDataObj) return E_NOINTERFACE;
  return m_currentDataObj->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(dataObject));
}

HRESULT CSignalWizardDataObjManager::TakeDataObject(IUnknown* client) {
  platform::ComPtr<IZEBDataObjectClient> dataClient;
  HRESULT hr = client->QueryInterface(IID_PPV_ARGS(&dataClient));
  if (FAILED(hr)) return hr;
  platform::ComPtr<IUnknown> dataObject;
  hr = dataClient->GetCurrentWorkDataObject(&dataObject);
  if (FAILED(hr)) return hr;
  if (!dataObject) return E_NOINTERFACE;
  // Set only once the client has delivered an object. The description below is optional, and its
  // failure does not undo this.
  m_currentDataObj = dataObject;
  platform::ComPtr<IZEBDataArray> array;
  if (HasText(m_signalName) && SUCCEEDED(dataObject->QueryInterface(IID_PPV_ARGS(&array))))
    array->SetVariableDescription(m_signalName.Get());
  return S_OK;
}

HRESULT CSignalWizardDataObjManager::CreateSignal() {
  platform::ComPtr<IDispatch> xAxis, yAxis;
  // A chosen axis is looked up again here, because the chart may have changed since the index was
  // checked. If index 2 no longer yields an axis, newX becomes true and the signal gets a new one.
  const bool newX = m_existingX < 0 || FAILED(m_clientManager->GetXAxis(m_existingX, &xAxis)) || !xAxis;
  const bool newY = m_existingY < 0 || FAILED(m_clientManager->GetYAxis(m_existingY, &yAxis)) || !yAxis;
  HRESULT hr = m_clientManager->AddSignal(newX, newY, &m_signalIndex);
  if (FAILED(hr)) {
    m_signalIndex = -1;
    return hr;
  }
  platform::ComPtr<IUnknown> signalObject;
  // From here on a failure leaves m_signalIndex set, so the next CreateNewDataObj, or
  // ReleaseCurrentDataObj(TRUE), removes the half-built signal.
  hr = m_clientManager->GetSignal(m_signalIndex, &signalObject);
  if (FAILED(hr)) return hr;
  platform::ComPtr<IZEBChartSignal> signal;
  // A null object with a success code must become E_FAIL, since hr alone would report success.
  if (!signalObject || FAILED(hr = signalObject->QueryInterface(IID_PPV_ARGS(&signal)))) return FAILED(hr) ? hr : E_FAIL;
  if (!newX || !newY) {
    if (xAxis) signal->AttachXAxis(xAxis);
    if (yAxis) signal->AttachYAxis(yAxis);
  }
  // Labels go to new axes only; a reused axis keeps the one it has.
  if (newX && HasText(m_newXLabel)) {
    platform::ComPtr<IDispatch> axis;
    if (SUCCEEDED(signal->GetNewXAxis(&axis))) SetAxisLabel(axis, m_newXLabel);
  }
  if (newY && HasText(m_newYLabel)) {
    platform::ComPtr<IDispatch> axis;
    if (SUCCEEDED(signal->GetNewYAxis(&axis))) SetAxisLabel(axis, m_newYLabel);
  }
  return TakeDataObject(signalObject);
}

HRESULT CSignalWizardDataObjManager::CreateXAxis() {
  HRESULT hr = m_clientManager->AddXAxis(&m_axisIndex);
  if (FAILED(hr)) {
    m_axisIndex = -1;
    return hr;
  }
  platform::ComPtr<IDispatch> axis;
  hr = m_clientManager->GetXAxis(m_axisIndex, &axis);
  if (FAILED(hr)) return hr;
  if (!axis) return E_NOINTERFACE;
  return TakeDataObject(axis);
}

HRESULT CSignalWizardDataObjManager::CreateNewDataObj(IUnknown** dataObject) {
  if (dataObject) *dataObject = nullptr;
  if (!m_clientManager) return E_NOINTERFACE;
  // Needed although ReleaseCurrentDataObj closes the data set too: that one does so only when it
  // has something to release, which a first creation has not.
  CheckCloseCurrentDataSet();
  ReleaseCurrentDataObj(TRUE);
  HRESULT hr;
  switch (m_kind) {
    case KindOfDataObjSignal:
      hr = CreateSignal();
      break;
    case KindOfDataObjXAxis:
      hr = CreateXAxis();
      break;
    default:
      return E_NOINTERFACE;
  }
  if (FAILED(hr)) return hr;
  return get_CurrentDataObj(dataObject);
}

HRESULT CSignalWizardDataObjManager::ReleaseCurrentDataObj(BOOL remove) {
  if (!m_clientManager) return E_NOINTERFACE;
  // At most one of the two indices is set, because CreateNewDataObj releases before it creates.
  // With remove FALSE the item stays in the chart and is forgotten, so a later call cannot remove
  // it.
  if (m_signalIndex != -1) {
    m_currentDataObj = nullptr;
    CheckCloseCurrentDataSet();
    if (remove) m_clientManager->RemoveSignal(m_signalIndex, TRUE, TRUE);
    m_signalIndex = -1;
  } else if (m_axisIndex != -1) {
    m_currentDataObj = nullptr;
    CheckCloseCurrentDataSet();
    if (remove) m_clientManager->RemoveXAxis(m_axisIndex);
    m_axisIndex = -1;
  }
  return S_OK;
}

HRESULT CSignalWizardDataObjManager::AddUnknownObj(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  // Adding the same pointer twice succeeds without a second entry.
  for (const auto& held : m_objects)
    if (held.Get() == object) return S_OK;
  // Catches the allocation failure here, so that it reaches the COM caller as an HRESULT and not
  // as an exception.
  try {
    m_objects.emplace_back(object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CSignalWizardDataObjManager::RemoveUnknownObj(LONG index) {
  if (index < 0 || index >= static_cast<LONG>(m_objects.size())) return E_INVALIDARG;
  // Later objects move down by one: after removing index 0, the former index 1 is index 0.
  m_objects.erase(m_objects.begin() + index);
  return S_OK;
}

HRESULT CSignalWizardDataObjManager::get_UnkObjCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(m_objects.size());
  return S_OK;
}

HRESULT CSignalWizardDataObjManager::get_UnkObjItem(LONG index, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (index < 0 || index >= static_cast<LONG>(m_objects.size())) return E_INVALIDARG;
  *object = m_objects[static_cast<size_t>(index)].Get();
  (*object)->AddRef();
  return S_OK;
}

HRESULT CSignalWizardDataObjManager::CloseCurrentDataTraceSet() {
  CheckCloseCurrentDataSet();
  return S_OK;
}

HRESULT CSignalWizardDataObjManager::get_CountOfXAxis(LONG* count) {
  if (!m_clientManager) return E_NOINTERFACE;
  return m_clientManager->GetXAxisCount(count);
}

HRESULT CSignalWizardDataObjManager::get_XAxis(LONG index, IDispatch** axis) {
  if (!m_clientManager) return E_NOINTERFACE;
  return m_clientManager->GetXAxis(index, axis);
}

HRESULT CSignalWizardDataObjManager::get_CountOfYAxis(LONG* count) {
  if (!m_clientManager) return E_NOINTERFACE;
  return m_clientManager->GetYAxisCount(count);
}

HRESULT CSignalWizardDataObjManager::get_YAxis(LONG index, IDispatch** axis) {
  if (!m_clientManager) return E_NOINTERFACE;
  return m_clientManager->GetYAxis(index, axis);
}

// Without a client manager, or when the count fails, the count is 0 and no index is valid. So
// put_ClientManager has to come before the choice of an existing axis; a refused index leaves the
// earlier choice in place.
bool CSignalWizardDataObjManager::IsAxisIndex(LONG index, bool x) {
  LONG count = 0;
  if (m_clientManager && FAILED(x ? m_clientManager->GetXAxisCount(&count) : m_clientManager->GetYAxisCount(&count)))
    count = 0;
  return index >= 0 && index < count;
}

HRESULT CSignalWizardDataObjManager::put_UseExistingXAxis(LONG index) {
  if (!IsAxisIndex(index, true)) return E_INVALIDARG;
  m_existingX = index;
  return S_OK;
}

HRESULT CSignalWizardDataObjManager::get_UseExistingXAxis(LONG* index) {
  if (!index) return E_POINTER;
  *index = m_existingX;
  return S_OK;
}

HRESULT CSignalWizardDataObjManager::put_UseExistingYAxis(LONG index) {
  if (!IsAxisIndex(index, false)) return E_INVALIDARG;
  m_existingY = index;
  return S_OK;
}

HRESULT CSignalWizardDataObjManager::get_UseExistingYAxis(LONG* index) {
  if (!index) return E_POINTER;
  *index = m_existingY;
  return S_OK;
}
