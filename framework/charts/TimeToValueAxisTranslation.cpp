/*
 * Turns axis times into the values of a data object and prints them as labels, or prints the times
 * themselves. _CreateTranslationArray obtains m_dataObject from the manager, and
 * TranslateAxisValue looks times up in m_workDataObject, which is either that live object or the
 * snapshot in m_backupDataObject. Label, settings and client go to m_dataObject, so backup mode
 * changes only what the lookups see.
 */
#include "framework/charts/TimeToValueAxisTranslation.h"

#include <algorithm>

CTimeToValueAxisTranslation::CTimeToValueAxisTranslation() {
  SetDisplayFmt("%5.1f");
  SetTimeDisplayFmt("%H:%M.\n%S.%MS");
}

// The data object's table is reached by position: the manager hands out that table.
IZEBTranslationDataObject* CTimeToValueAxisTranslation::Table(IUnknown* object) {
  // A plain cast, without QueryInterface or AddRef: the result lives only as long as the caller's
  // own pointer, and an object with another table would have the wrong method called.
  return reinterpret_cast<IZEBTranslationDataObject*>(object);
}

platform::ComPtr<IUnknown> CTimeToValueAxisTranslation::Snapshot(IUnknown* object) {
  platform::ComPtr<IUnknown> copy;
  // A null object and a failed snapshot both give null, so callers test only the result.
  if (object && FAILED(Table(object)->CreateSnapshot(&copy))) copy = nullptr;
  return copy;
}

// Runs from both _Cleanup and the destructor; the second run finds null pointers and does nothing.
// The object goes back to the manager first, while both pointers are still held.
void CTimeToValueAxisTranslation::ReleaseInternalReferences() {
  if (m_manager && m_dataObject) m_manager->ReleaseDataObject(m_dataObject.Get());
  m_dataObject = nullptr;
  m_manager = nullptr;
  m_backupDataObject = nullptr;
  m_workDataObject = nullptr;
}

void CTimeToValueAxisTranslation::Copy(IUnknown* source) {
  CZebGraphTimeAxisTranslationImpl::Copy(source);
  platform::ComPtr<IZEBGraphAxisTranslation> axis;
  if (!source || FAILED(source->QueryInterface(IID_PPV_ARGS(&axis))) || !axis) return;
  // Only a time-to-value translation has data objects to copy.
  auto* other = dynamic_cast<CTimeToValueAxisTranslation*>(axis.Get());
  if (!other) return;
  m_backupMode = other->m_backupMode;
  // The copy gets snapshots of its own, so it does not share the live object with the source. A
  // snapshot that fails leaves null, and lookups on it then report no value.
  m_dataObject = Snapshot(other->m_dataObject.Get());
  m_backupDataObject = Snapshot(other->m_backupDataObject.Get());
  m_workDataObject = m_backupMode ? m_backupDataObject : m_dataObject;
}

std::string CTimeToValueAxisTranslation::_GetLabelInternal() {
  // Label parts set on the axis win; the data object's label is used only when there are none.
  if (!m_labelParts.empty() || !m_dataObject) return CZebGraphTimeAxisTranslationImpl::_GetLabelInternal();
  platform::Bstr label;
  if (FAILED(Table(m_dataObject.Get())->get_Label(&label))) return {};
  return label.Utf8();
}

HRESULT CTimeToValueAxisTranslation::_DisplayFmtModified() {
  CZebGraphTimeAxisTranslationImpl::_DisplayFmtModified();
  // A refused format returns before m_scalePrecision is touched, so the precision of the last
  // accepted format stays.
  if (CheckValueFormat(m_displayFmt) == ValueConversion::None) return E_INVALIDARG;
  m_scalePrecision = ScalePrecisionOfFormat(m_displayFmt);
  return S_OK;
}

HRESULT CTimeToValueAxisTranslation::_TimeDisplayFmtModified() {
  return ZebCheckTimeFormat(m_timeDisplayFmt.c_str()) ? S_OK : E_INVALIDARG;
}

HRESULT CTimeToValueAxisTranslation::_CreateTranslationArray(IUnknown* manager) {
  if (m_dataObject) {
    platform::ComPtr<IZEBDataObjectAttachment> attachment;
    // The manager may keep the old object alive after this pointer is dropped, so its client is
    // taken away first.
    if (SUCCEEDED(m_dataObject->QueryInterface(IID_PPV_ARGS(&attachment))) && attachment)
      attachment->SetObjectClient(nullptr);
  }
  m_dataObject = nullptr;
  // In backup mode the snapshot survives the change of source, and labels go on showing the frozen
  // data.
  if (!m_backupMode) {
    m_backupDataObject = nullptr;
    m_workDataObject = nullptr;
  }
  m_manager = nullptr;
  // The old object is already gone here, so a null manager detaches the translation and returns
  // E_FAIL.
  if (!manager || FAILED(manager->QueryInterface(IID_PPV_ARGS(&m_manager))) || !m_manager) return E_FAIL;
  platform::ComPtr<IUnknown> object;
  const HRESULT hr = m_manager->CreateDataObject(&m_registrationCookie, &object);
  if (SUCCEEDED(hr) && object) {
    m_dataObject = object;
    if (!m_backupMode) m_workDataObject = m_dataObject;
    // Hands on a client that was set before the object existed; later changes arrive through
    // _ObjectClientModified.
    if (m_objectClient) Table(m_dataObject.Get())->put_ObjectClient(m_objectClient);
  }
  return hr;
}

namespace {

HRESULT HandOut(const platform::ComPtr<IUnknown>& object, IUnknown** out) {
  // On failure the caller's pointer is left untouched; on success the caller owns one reference.
  if (!object) return E_NOINTERFACE;
  *out = object.Get();
  object->AddRef();
  return S_OK;
}

}  // namespace

HRESULT CTimeToValueAxisTranslation::_GetDataObject(IUnknown** object) { return HandOut(m_dataObject, object); }

HRESULT CTimeToValueAxisTranslation::_CurrentWorkDataObject(IUnknown** object) {
  return HandOut(m_workDataObject, object);
}

void CTimeToValueAxisTranslation::_BackupModeModified() {
  if (m_backupMode) {
    m_backupDataObject = nullptr;
    platform::ComPtr<IUnknown> copy = Snapshot(m_dataObject.Get());
    // Without a snapshot m_workDataObject stays as it was, so lookups go on with the live data.
    if (copy) {
      m_backupDataObject = copy;
      m_workDataObject = copy;
    }
  } else {
    m_workDataObject = m_dataObject;
    m_backupDataObject = nullptr;
  }
}

void CTimeToValueAxisTranslation::_ObjectClientModified() {
  if (m_dataObject) Table(m_dataObject.Get())->put_ObjectClient(m_objectClient);
}

void CTimeToValueAxisTranslation::_Cleanup() {
  ReleaseInternalReferences();
  CZebGraphTimeAxisTranslationImpl::_Cleanup();
}

HRESULT CTimeToValueAxisTranslation::_RestoreSettings(CZEBLegacyStorageWrapper& settings) {
  if (m_dataObject) Table(m_dataObject.Get())->RestoreSettings(settings.GetUnknown());
  return CZebGraphTimeAxisTranslationImpl::_RestoreSettings(settings);
}

HRESULT CTimeToValueAxisTranslation::_StoreSettings(CZEBLegacyStorageWrapper& settings) {
  if (m_dataObject) Table(m_dataObject.Get())->StoreSettings(settings.GetUnknown());
  return CZebGraphTimeAxisTranslationImpl::_StoreSettings(settings);
}

bool CTimeToValueAxisTranslation::TranslateAxisValue(double t, double& value) {
  value = 0;
  if (!m_workDataObject) return false;
  VARIANT time;
  VariantInit(&time);
  time.vt = VT_R8;
  time.dblVal = t;
  tagGraphDataArrayMember member{};
  // Compared with S_OK and not tested by FAILED, because a success code such as S_FALSE also means
  // that no member was found. The value is then still the 0 set above.
  if (Table(m_workDataObject.Get())->FindNearestMember(time, 1, &member) != S_OK) return false;
  value = member.point.y;
  return true;
}

std::string CTimeToValueAxisTranslation::FormatValueAxis(double t, int oneLine) {
  double value = 0;
  const bool translated = TranslateAxisValue(t, value);
  std::string text = FormatValueByMode(GetCurrentDisplayFmt(oneLine), value, m_axisFmtMode);
  // An untranslated time prints as 0 and has its zeros replaced: "%5.1f" gives "  0.0" and then "
  // ?.?", while "0x%X" gives "?x?", as literal zeros of the format change too.
  if (!translated) std::replace(text.begin(), text.end(), '0', '?');
  return text;
}

void CTimeToValueAxisTranslation::_FormatAxisValue(double t, int asTime, std::string& text) {
  text = asTime ? FormatTime(GetCurrentTimeDisplayFmt(0), t, 1) : FormatValueAxis(t, 0);
}

HRESULT CTimeToValueAxisTranslation::_FormatCursorValue(double t, int asTime, BSTR* text) {
  // The cursor text uses the one-line formats and an unrounded time, unlike the axis labels.
  return ReturnBstr(asTime ? FormatTime(GetCurrentTimeDisplayFmt(1), t, 0) : FormatValueAxis(t, 1), text);
}

HRESULT CTimeToValueAxisTranslation::_ApproximateScaleValue(double value, int roundUp, int isSpan, int isDate,
                                                            double* result) {
  double translated = 0;
  // Spans and dates are rounded as times without a lookup, because the condition stops before
  // TranslateAxisValue; a time that finds no member is rounded the same way.
  if (isSpan || isDate || !TranslateAxisValue(value, translated)) {
    *result = RoundTimeScaleValue(value, roundUp, isSpan, GetPrecision());
    return S_OK;
  }
  double rounded = 0;
  *result = RoundToScaleValue(value, roundUp, m_scalePrecision, m_axisFmtMode, rounded) ? rounded : translated;
  return S_OK;
}

HRESULT CTimeToValueAxisTranslation::_AdjustDisplayFormat(double low, double high) {
  double lowValue = 0, highValue = 0;
  // Only floating mode looks at the borders, so other modes skip the lookups. A border that does
  // not translate counts as 0, which never forces the exponent form.
  if (m_axisFmtMode == ValueAxisFmtFloat) {
    TranslateAxisValue(low, lowValue);
    TranslateAxisValue(high, highValue);
  }
  // Written straight to the member, so _DisplayFmtModified does not run; m_scalePrecision is an
  // input here and keeps its value.
  m_displayFmt = ValueAxisDisplayFormat(lowValue, highValue, m_powerOfFmtSwitch, m_scalePrecision, m_axisFmtMode);
  return S_OK;
}
