/*
 * Relays a chart's calls to whichever partner can answer them: the data object, the signal's
 * client, the collection client or the derived class's hooks. Data requests reach the data object
 * through DataArray and Holder, which query it anew on each call, so they take effect only once
 * OwnFinalConstruct has created it. Setters store the new pointer or identifier first and call
 * their hook afterwards, so a hook already sees the new state. A missing partner is an ordinary
 * case, answered with E_NOINTERFACE, 0, FALSE or no action.
 */
#include "framework/charts/ChartArrayDataObjWrapper.h"

#include <cmath>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/commands/ZEBCOMHelper.h"

namespace {

// Index steps are counted in days, as in an automation DATE: 0.5 gives 43200000 ms.
constexpr double kMilliSecondsPerDay = 86400000.0;

// Empty, or a value that reads as the number 0.
bool EmptyOrZero(const VARIANT& value) {
  // Text that doesn't convert to a number counts as neither empty nor zero, so
  // GetIndexTotalMilliSeconds doesn't turn to the client for it. The converted value is a plain
  // double and needs no VariantClear.
  if (value.vt == VT_EMPTY) return true;
  VARIANT number;
  VariantInit(&number);
  if (FAILED(VariantChangeType(&number, &value, 0, VT_R8))) return false;
  return number.dblVal == 0.0;
}

// A number the array gives; 0 without the array or when it fails.
LONG ArrayNumber(const platform::ComPtr<IZEBDataArray>& array, HRESULT (IZEBDataArray::*get)(LONG*)) {
  LONG n = 0;
  // Resetting n drops whatever a failing getter may have written before it gave up.
  if (array && FAILED((array.Get()->*get)(&n))) n = 0;
  return n;
}

// TRUE when the array takes the number.
BOOL ArraySet(const platform::ComPtr<IZEBDataArray>& array, HRESULT (IZEBDataArray::*set)(LONG), LONG n) {
  // Only S_OK counts: another success code such as S_FALSE gives FALSE, unlike the SUCCEEDED test
  // in AddToCommQbj.
  return array && (array.Get()->*set)(n) == S_OK ? TRUE : FALSE;
}

}  // namespace

// Both copies hold the same data object, so a size set through one is seen through the other. The
// progress base is default-constructed on purpose.
CChartArrayDataObjWrapper::CChartArrayDataObjWrapper(const CChartArrayDataObjWrapper& other)
    : IZebDataSourceManagObj(other),
      CArrayOperationProgressWrapper(),
      m_dataObject(other.m_dataObject),
      m_client(other.m_client),
      m_collectionClient(other.m_collectionClient),
      m_debugServer(other.m_debugServer),
      m_commStub(other.m_commStub),
      m_dataObjectId(other.m_dataObjectId) {}

// The progress base is left out here, so the target keeps its own progress state.
CChartArrayDataObjWrapper& CChartArrayDataObjWrapper::operator=(const CChartArrayDataObjWrapper& other) {
  m_dataObject = other.m_dataObject;
  m_client = other.m_client;
  m_collectionClient = other.m_collectionClient;
  m_debugServer = other.m_debugServer;
  m_commStub = other.m_commStub;
  m_dataObjectId = other.m_dataObjectId;
  return *this;
}

HRESULT CChartArrayDataObjWrapper::OwnFinalConstruct(REFCLSID clsid, IUnknown* outer) {
  m_dataObject = nullptr;
  // COM requires IID_IUnknown when an object is created inside an outer one. What comes back is
  // the inner object's own IUnknown, and querying that reaches the inner interfaces instead of
  // going round through the outer object.
  return MfcExt::CZEBCOMHelper::CreateInstance(clsid, outer, IID_IUnknown, reinterpret_cast<void**>(&m_dataObject));
}

// m_debugServer is not in this list because it holds no reference to give back.
void CChartArrayDataObjWrapper::OwnFinalRelease() {
  m_dataObject = nullptr;
  m_client = nullptr;
  m_collectionClient = nullptr;
  m_commStub = nullptr;
}

// ---- target access ----

HRESULT CChartArrayDataObjWrapper::put_ZebDebugSrv(IUnknown* debugServer) {
  m_debugServer = debugServer;
  // This must come before the hook and needs m_dataObject still set, since the collection
  // identifies the entry by that pointer.
  if (!debugServer && m_collectionClient) m_collectionClient->RemoveFromCommObj(m_dataObject.Get());
  return _DebugSrvChanged();
}

HRESULT CChartArrayDataObjWrapper::ProcessTargetAcess(tagQUEUE_OBJ_EXEC_MODE mode, tagZEBDataObjQueueTypes queue) {
  return _ProcessTargetAccess(mode, queue);
}

HRESULT CChartArrayDataObjWrapper::SetUniCommStub(IUnknown* stub) {
  // Clearing first means an object without the stub interface leaves null behind, not the previous
  // stub.
  m_commStub = nullptr;
  if (stub) stub->QueryInterface(IID_PPV_ARGS(&m_commStub));
  return _UniCommStubChanged();
}

BOOL CChartArrayDataObjWrapper::AddToCommQbj() {
  if (!m_dataObject || !m_collectionClient) return FALSE;
  return SUCCEEDED(m_collectionClient->AddToCommObj(m_dataObject.Get())) ? TRUE : FALSE;
}

// ---- clients ----

HRESULT CChartArrayDataObjWrapper::put_DataObjectClient(IUnknown* client) {
  // A client lacking the interface still gets S_OK. It shows later, when calls that need the
  // client answer E_NOINTERFACE.
  m_client = nullptr;
  if (client) client->QueryInterface(IID_PPV_ARGS(&m_client));
  return S_OK;
}

HRESULT CChartArrayDataObjWrapper::get_DataObjectClient(IUnknown** client) {
  if (!client) return E_POINTER;
  *client = nullptr;
  if (!m_client) return E_NOINTERFACE;
  *client = m_client.Get();
  (*client)->AddRef();
  return S_OK;
}

HRESULT CChartArrayDataObjWrapper::put_DataObjectCollectionClient(IUnknown* client) {
  m_collectionClient = nullptr;
  if (client) client->QueryInterface(IID_PPV_ARGS(&m_collectionClient));
  // Runs for a null client too, so an override has to check m_collectionClient before using it.
  _NewDataObjectCollClient();
  return S_OK;
}

// ---- the derived class's work ----

HRESULT CChartArrayDataObjWrapper::CreateNewDataObj(IUnknown** dataObject) { return _CreateNewDataObj(dataObject); }

HRESULT CChartArrayDataObjWrapper::RestoreSettings(IUnknown* storage) {
  // The wrapper lives only for this call; a hook must not keep the reference it receives. The same
  // holds in StoreSettings.
  CZEBLegacyStorageWrapper settings(storage);
  return _RestoreSettings(settings);
}

HRESULT CChartArrayDataObjWrapper::StoreSettings(IUnknown* storage) {
  CZEBLegacyStorageWrapper settings(storage);
  return _StoreSettings(settings);
}

HRESULT CChartArrayDataObjWrapper::SaveToXMLDataSink(IUnknown* sink, IUnknown* source, BOOL flag, BOOL* outFlag) {
  return _SaveToXMLDataSink(sink, source, flag, outFlag);
}

HRESULT CChartArrayDataObjWrapper::RestoreFromXMLDataSink(IUnknown* sink, IUnknown* source) {
  return _RestoreFromXMLDataSink(sink, source);
}

HRESULT CChartArrayDataObjWrapper::MaxIndexSpanChanged() {
  _MaxIndexSpanChanged();
  return S_OK;
}

HRESULT CChartArrayDataObjWrapper::SetDataObjGUID(REFGUID id) {
  m_dataObjectId = id;
  // The array's result is not passed on; the caller gets the hook's.
  if (auto array = DataArray()) array->SetDataObjGUID(id);
  return _DataObjGUIDChanged();
}

// ---- visibility ----

HRESULT CChartArrayDataObjWrapper::get_Visible(BOOL* visible) {
  if (!visible) return E_POINTER;
  *visible = _GetVisible();
  return S_OK;
}

HRESULT CChartArrayDataObjWrapper::put_Visible(BOOL visible) {
  _PutVisible(visible);
  return S_OK;
}

HRESULT CChartArrayDataObjWrapper::get_SignalVisible(BOOL* visible) {
  if (!visible) return E_POINTER;
  *visible = FALSE;
  // The FALSE set above stands unless the client writes a value.
  if (m_client) m_client->get_Visible(visible);
  return S_OK;
}

HRESULT CChartArrayDataObjWrapper::put_SignalVisible(BOOL visible) {
  _SetObjectActive(visible);
  return S_OK;
}

void CChartArrayDataObjWrapper::_SetObjectActive(BOOL active) {
  if (m_client) m_client->put_Active(active);
}

// ---- the chart's view of the data ----

HRESULT CChartArrayDataObjWrapper::GetCurrentDisplayRange(tagGraphDataPoint* first, tagGraphDataPoint* last,
                                                          tagGraphDataPoint* low, tagGraphDataPoint* high) {
  if (!m_client) return E_NOINTERFACE;
  return m_client->GetCurrentDisplayRange(first, last, low, high);
}

HRESULT CChartArrayDataObjWrapper::SetCurrentDisplayRange(tagGraphDataPoint first, tagGraphDataPoint last) {
  if (!m_client) return E_NOINTERFACE;
  return m_client->SetCurrentDisplayRange(first, last);
}

HRESULT CChartArrayDataObjWrapper::get_CurrentWorkDataObject(IUnknown** dataObject) {
  if (!m_client) return E_NOINTERFACE;
  return m_client->GetCurrentWorkDataObject(dataObject);
}

HRESULT CChartArrayDataObjWrapper::put_CurrentCursorPosition(tagGraphDataArrayMember member) {
  if (!m_client) return E_NOINTERFACE;
  return m_client->put_CurrentCursorPosition(member);
}

HRESULT CChartArrayDataObjWrapper::get_CurrentCursorPosition(tagGraphDataArrayMember* member) {
  if (!m_client) return E_NOINTERFACE;
  if (!member) return E_POINTER;
  const HRESULT hr = m_client->get_CurrentCursorPosition(member);
  // Index -1 marks a cursor between members, with its position in point.x. At x = 12.5, for
  // example, the holder is asked for the member nearest 12.5 and overwrites the client's answer.
  // Without a holder the caller keeps the client's answer, index -1 included.
  if (FAILED(hr) || member->index != -1) return hr;
  auto holder = Holder();
  if (!holder) return hr;
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_R8;
  x.dblVal = member->point.x;
  return holder->FindNearestMember(x, TRUE, member);
}

// ---- the data object's array and holder ----

platform::ComPtr<IZEBDataArray> CChartArrayDataObjWrapper::DataArray() {
  // The query adds a reference that the returned pointer releases, so callers use it briefly and
  // don't store it. Null means no data object or no such interface.
  platform::ComPtr<IZEBDataArray> array;
  if (m_dataObject) m_dataObject->QueryInterface(IID_PPV_ARGS(&array));
  return array;
}

platform::ComPtr<IZEBDataArrayHolder> CChartArrayDataObjWrapper::Holder() {
  platform::ComPtr<IZEBDataArrayHolder> holder;
  if (m_dataObject) m_dataObject->QueryInterface(IID_PPV_ARGS(&holder));
  return holder;
}

LONG CChartArrayDataObjWrapper::GetSize() { return ArrayNumber(DataArray(), &IZEBDataArray::GetSize); }

BOOL CChartArrayDataObjWrapper::SetSize(LONG n) { return ArraySet(DataArray(), &IZEBDataArray::SetSize, n); }

LONG CChartArrayDataObjWrapper::GetMaxSize() { return ArrayNumber(DataArray(), &IZEBDataArray::GetMaxSize); }

BOOL CChartArrayDataObjWrapper::SetMaxSize(LONG n) { return ArraySet(DataArray(), &IZEBDataArray::SetMaxSize, n); }

tagZEBDataObjectType CChartArrayDataObjWrapper::GetDataObjType() {
  tagZEBDataObjectType type{};
  if (auto array = DataArray(); array && FAILED(array->GetDataObjType(&type))) type = {};
  return type;
}

void CChartArrayDataObjWrapper::SetDataObjType(tagZEBDataObjectType type) {
  if (auto array = DataArray()) array->SetDataObjType(type);
}

void CChartArrayDataObjWrapper::SetAndCheckMinMaxValAt(LONG index, CDataPoint& point) {
  if (auto array = DataArray()) array->SetAndCheckMinMaxValAt(index, point);
}

LONG CChartArrayDataObjWrapper::AddSubArray(LONG n) {
  auto array = DataArray();
  if (!array) return 0;
  // Starting at -1 makes a success that writes no index look like a refusal.
  LONG first = -1;
  if (FAILED(array->AddSubArray(n, &first))) return -1;
  return first;
}

void CChartArrayDataObjWrapper::SetVariableDescription(const char* text) {
  // Null text is sent as an empty string.
  if (auto array = DataArray()) array->SetVariableDescription(platform::Bstr(text ? text : ""));
}

LONGLONG CChartArrayDataObjWrapper::GetIndexTotalMilliSeconds() {
  platform::Variant step;
  if (auto holder = Holder(); holder && FAILED(holder->get_IndexStep(&step))) VariantClear(&step);
  // A step of zero is treated like a missing one, so the client gets its turn.
  if (EmptyOrZero(step) && m_client) {
    VariantClear(&step);
    if (FAILED(m_client->get_IndexStep(&step))) VariantClear(&step);
  }
  double days = 0;
  // Only doubles and dates are accepted; an integer step of 3 is non-zero, so it skips the client
  // and still ends as 0.
  if (step.vt == VT_R8)
    days = step.dblVal;
  else if (step.vt == VT_DATE)
    days = step.date;
  else
    return 0;
  // Rounding matters because day fractions are inexact: one second is 1/86400 day, and its product
  // could land just under 1000 and be truncated to 999.
  const double ms = std::round(days * kMilliSecondsPerDay);
  // A span beyond what 64 bits of milliseconds hold is no index step.
  if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18) return 0;
  return static_cast<LONGLONG>(ms);
}

double CChartArrayDataObjWrapper::SetStartTimeOffset(double x) {
  auto holder = Holder();
  if (!holder) return 0;
  tagGraphDataPoint offset{};
  if (FAILED(holder->GetStartOffset(&offset))) offset = {};
  // With an unset offset, x = 100.25 is stored and gives 0; a later 100.75 gives 0.5. An x of 0
  // leaves the offset unset, so the next call counts as the first again. Only the x part is
  // replaced; the rest of the point goes back as read.
  if (offset.x == 0) {
    offset.x = x;
    holder->SetStartOffset(offset);
    return 0;
  }
  return x - offset.x;
}
