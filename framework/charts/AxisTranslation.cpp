/*
 * Implements the shared part of the chart axis translations, which turn axis values into label
 * texts, choose step widths and store the axis settings. The public methods check their out
 * pointers, in many cases run their work inside ZEBGuarded, and leave what differs between the
 * axes to underscore-named hooks such as _FormatAxisValue. Setters store the new value first and
 * then call a hook, which can read it from the members. m_timeAxis decides how a format is checked
 * and whether the numeric settings are stored. The value axis and the template's instantiations
 * for three translation classes come last.
 */
#include "framework/charts/AxisTranslation.h"

#include <algorithm>
#include <new>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/system/OleDateTimeMS.h"
#include "framework/charts/TimeAxisTranslation.h"
#include "framework/charts/TimeToValueAxisTranslation.h"

namespace {

constexpr const char* kSource = "ZEB.GraphAxisTranslation";

// A null automation string stands for an empty text, by COM convention.
std::string ToUtf8(BSTR text) { return text ? platform::BstrToUtf8(text) : std::string(); }

}  // namespace

// Each carriage return and each line feed becomes a space of its own, so the length stays the same
// and a pair of them gives two spaces.
std::string OneLineFormat(const std::string& format) {
  std::string line = format;
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

HRESULT ReturnBstr(const std::string& text, BSTR* out) {
  *out = platform::AllocBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- creation and cloning ----

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::CreateInstance(REFIID iid, void** object) {
  return platform::Creator<T>::CreateInstance(nullptr, iid, object);
}

// Makes a new object of the same class and lets it read its settings from this one. The local
// pointer holds the copy's first reference and gives it up on return; the final QueryInterface
// adds the caller's own, so a failure there frees the copy.
template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::CloneObj(IUnknown** clone) {
  platform::ComPtr<T> copy;
  if (FAILED(platform::CreateInstance(&copy)) || !copy) return E_OUTOFMEMORY;
  static_cast<CZebGraphAxisTranslationImpl*>(copy.Get())->Copy(static_cast<IZEBGraphAxisTranslation*>(this));
  if (!clone) return E_NOINTERFACE;
  return copy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(clone));
}

// Reads through the public interface, so the source may be any object that offers it. A null
// source, or one without the interface, changes nothing and is not reported. When the getter for
// the format, the label or the mode fails, that setting keeps its value.
template <class T>
void CZebGraphAxisTranslationImpl<T>::Copy(IUnknown* source) {
  platform::ComPtr<IZEBGraphAxisTranslation> other;
  if (!source || FAILED(source->QueryInterface(IID_PPV_ARGS(&other))) || !other) return;
  platform::Bstr text;
  if (SUCCEEDED(other->get_DisplayFmt(&text))) m_displayFmt = text.Utf8();
  platform::Bstr label;
  if (SUCCEEDED(other->get_Label(&label))) FillLabelArrayFromString(label.Utf8());
  // The getter needs an enumeration variable, while the member is a plain int.
  tagValueAxisFmtMode mode = ValueAxisFmtFloat;
  if (SUCCEEDED(other->get_AxisFmtMode(&mode))) m_axisFmtMode = mode;
  other->get_PowerOfFmtSwitch(&m_powerOfFmtSwitch);
  other->get_ScalePrecision(&m_scalePrecision);
  // Derived from the mode just copied, as it steers the format check and the choice of stored
  // settings.
  m_timeAxis = m_axisFmtMode == ValueAxisFmtTime ? 1 : 0;
}

// ---- label ----

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::get_Label(BSTR* label) {
  if (!label) return E_POINTER;
  return ZEBGuarded(kSource, [&] { return ReturnBstr(_GetLabelInternal(), label); });
}

// Adds a part to the label instead of replacing it: putting "Speed" and then "rpm" gives a label
// of two rows. RemoveLabelPart takes a part away again.
template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::put_Label(BSTR label) {
  try {
    m_labelParts.push_back(ToUtf8(label));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  _LabelModified();
  return S_OK;
}

// Removes the first part that equals the text exactly; later duplicates stay. S_FALSE, a success
// code, tells that no part matched, and then _LabelModified is not called.
template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::RemoveLabelPart(BSTR part) {
  const auto found = std::find(m_labelParts.begin(), m_labelParts.end(), ToUtf8(part));
  if (found == m_labelParts.end()) return S_FALSE;
  m_labelParts.erase(found);
  _LabelModified();
  return S_OK;
}

template <class T>
std::string CZebGraphAxisTranslationImpl<T>::_GetLabelInternal() {
  std::string text;
  FillStringFromLabelArray(text);
  return text;
}

// Replaces all parts by the rows of the text. An empty text gives one empty part. A line feed at
// the very end adds no part, so "a" with a trailing line feed gives just "a", while an empty row
// in the middle is kept.
template <class T>
void CZebGraphAxisTranslationImpl<T>::FillLabelArrayFromString(const std::string& text) {
  m_labelParts.clear();
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      if (start < text.size() || m_labelParts.empty()) m_labelParts.push_back(text.substr(start));
      return;
    }
    m_labelParts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The reverse of FillLabelArrayFromString: line feeds stand between the parts, with none after the
// last.
template <class T>
void CZebGraphAxisTranslationImpl<T>::FillStringFromLabelArray(std::string& text) const {
  text.clear();
  for (size_t i = 0; i < m_labelParts.size(); ++i) {
    if (i) text += '\n';
    text += m_labelParts[i];
  }
}

// Counts bytes, without the line feeds: rows of 2 and 4 bytes give 4, and an empty text gives 0.
template <class T>
size_t CZebGraphAxisTranslationImpl<T>::GetLongestRowLength(const std::string& text) {
  size_t longest = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    longest = std::max(longest, (end == std::string::npos ? text.size() : end) - start);
    if (end == std::string::npos) return longest;
    start = end + 1;
  }
}

// ---- formats and settings ----

template <class T>
void CZebGraphAxisTranslationImpl<T>::SetDisplayFmt(const std::string& format) {
  m_displayFmt = format;
  // Both forms change together here; the value axis's _AdjustDisplayFormat later replaces only
  // m_displayFmt.
  m_oneLineDisplayFmt = OneLineFormat(format);
}

// The kind of axis selects the checker, so a time format is not accepted on the strength of the
// value check, nor the other way round.
template <class T>
bool CZebGraphAxisTranslationImpl<T>::IsUsableDisplayFmt(const std::string& format) const {
  return m_timeAxis ? ZebCheckTimeFormat(format.c_str()) != FALSE
                    : CheckValueFormat(format) != ValueConversion::None;
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::get_DisplayFmt(BSTR* format) {
  if (!format) return E_POINTER;
  return ReturnBstr(m_displayFmt, format);
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::put_DisplayFmt(BSTR format) {
  return ZEBGuarded(kSource, [&] {
    // Kept for the way back, because the hook judges the format only after it is in the members
    // and may change the precision as well.
    const std::string oldFormat = m_displayFmt;
    const std::string oldOneLine = m_oneLineDisplayFmt;
    const LONG oldPrecision = m_scalePrecision;
    SetDisplayFmt(ToUtf8(format));
    const HRESULT hr = _DisplayFmtModified();
    if (FAILED(hr)) {
      // Refused: everything as it was.
      SetDisplayFmt(oldFormat);
      // Run again so that whatever the hook derives from the format fits the old one; its result
      // is not needed.
      _DisplayFmtModified();
      // These two come last because the steps above recompute them. The old display format may
      // have been fitted to a range and so differ from the one-line form, and the old precision
      // may have come from put_ScalePrecision instead of the format.
      m_oneLineDisplayFmt = oldOneLine;
      m_scalePrecision = oldPrecision;
      return hr;
    }
    return S_OK;
  });
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::get_ScalePrecision(LONG* precision) {
  if (!precision) return E_POINTER;
  *precision = m_scalePrecision;
  return S_OK;
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::put_ScalePrecision(LONG precision) {
  m_scalePrecision = precision;
  _PrecisionModified();
  return S_OK;
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::get_PowerOfFmtSwitch(LONG* power) {
  if (!power) return E_POINTER;
  *power = m_powerOfFmtSwitch;
  return S_OK;
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::put_PowerOfFmtSwitch(LONG power) {
  m_powerOfFmtSwitch = power;
  _PowerOfSwitchModified();
  return S_OK;
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::get_AxisFmtMode(tagValueAxisFmtMode* mode) {
  if (!mode) return E_POINTER;
  *mode = static_cast<tagValueAxisFmtMode>(m_axisFmtMode);
  return S_OK;
}

// Unlike put_DisplayFmt, this keeps the new mode even when the hook answers with a failure.
template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::put_AxisFmtMode(tagValueAxisFmtMode mode) {
  m_axisFmtMode = mode;
  return _AxisFmtModeModified();
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::RestoreSettings(IUnknown* storage) {
  return ZEBGuarded(kSource, [&] {
    CZEBLegacyStorageWrapper settings(storage);
    if (!settings.IsValid()) return E_FAIL;
    // A time axis neither reads nor writes these numbers. StoreSettings uses the same condition
    // and key names, so a change here needs the same change there.
    if (!m_timeAxis) {
      ULONG value = 0;
      if (settings.ReadLong("FmtSwitchPower", value, 6)) m_powerOfFmtSwitch = static_cast<LONG>(value);
      if (settings.ReadLong("ValueAxisFmtMode", value, 0)) m_axisFmtMode = static_cast<int>(value);
      if (settings.ReadLong("ScalePrecision", value, 2)) m_scalePrecision = static_cast<LONG>(value);
    }
    std::string text;
    // An unusable format leaves the present one in place. SetDisplayFmt is called without
    // _DisplayFmtModified, which on the value axis would overwrite the precision just read with
    // the one in the format.
    settings.ReadString("DisplayFmt", text, "");
    // Settings files are outside input: only a format of the kind this axis prints is taken.
    if (IsUsableDisplayFmt(text)) SetDisplayFmt(text);
    // The stored text replaces the label parts, where put_Label would add to them.
    settings.ReadString("Label", text, "");
    FillLabelArrayFromString(text);
    // The hook comes last and so finds the common settings already restored.
    return _RestoreSettings(settings);
  });
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::StoreSettings(IUnknown* storage) {
  return ZEBGuarded(kSource, [&] {
    CZEBLegacyStorageWrapper settings(storage);
    if (!settings.IsValid()) return E_FAIL;
    settings.WriteString("DisplayFmt", m_displayFmt.c_str());
    std::string label;
    FillStringFromLabelArray(label);
    settings.WriteString("Label", label.c_str());
    if (!m_timeAxis) {
      // The casts keep the bits, so negative numbers survive the round trip: -1 is written as
      // 0xFFFFFFFF and RestoreSettings casts it back to -1.
      settings.WriteLong("FmtSwitchPower", static_cast<ULONG>(m_powerOfFmtSwitch), FALSE, 0);
      settings.WriteLong("ValueAxisFmtMode", static_cast<ULONG>(m_axisFmtMode), FALSE, 0);
      settings.WriteLong("ScalePrecision", static_cast<ULONG>(m_scalePrecision), FALSE, 0);
    }
    return _StoreSettings(settings);
  });
}

// ---- values, steps and labels ----

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::FormatAxisValue(double value, int flag, BSTR* text) {
  if (!text) return E_POINTER;
  return ZEBGuarded(kSource, [&] {
    std::string formatted;
    _FormatAxisValue(value, flag, formatted);
    return ReturnBstr(formatted, text);
  });
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::FormatCursorValue(double value, int flag, BSTR* text) {
  if (!text) return E_POINTER;
  return ZEBGuarded(kSource, [&] { return _FormatCursorValue(value, flag, text); });
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::ApproximateScaleValue(double value, int roundUp, int a, int b,
                                                                double* result) {
  if (!result) return E_POINTER;
  return ZEBGuarded(kSource, [&] { return _ApproximateScaleValue(value, roundUp, a, b, result); });
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::AdjustDisplayFormat(double low, double high) {
  return ZEBGuarded(kSource, [&] { return _AdjustDisplayFormat(low, high); });
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::OptimizeStepWidth(double range, double step, LONG dividers, int flag,
                                                            double* result) {
  if (!result) return E_POINTER;
  *result = _OptimizeStepWidth(range, step, dividers, flag);
  return S_OK;
}

// A positive divider count wins over the given step: it is clamped to the allowed counts and
// divides the range, so a range of 100 with 8 dividers, if 8 is allowed, gives 12.5. Otherwise the
// given step is held between the minimum and maximum width for the range. The smallest allowed
// count must not exceed the largest, as std::clamp requires.
template <class T>
double CZebGraphAxisTranslationImpl<T>::_OptimizeStepWidth(double range, double step, LONG dividers, int flag) {
  if (dividers > 0) {
    dividers = std::clamp(dividers, _GetMinAxisDivider(), _GetMaxAxisDivider());
    step = range / dividers;
  } else {
    const double low = _MinimumStepWidth(range), high = _MaximumStepWidth(range);
    if (step < low) step = low;
    if (step > high) step = high;
  }
  double scaled = step;
  // The step is then rounded with roundUp set to 1, which can move it past the limits applied
  // above; if the rounding fails, the unrounded step is returned.
  return FAILED(_ApproximateScaleValue(step, 1, flag, 0, &scaled)) ? step : scaled;
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::MinimumStepWidth(double range, double* result) {
  if (!result) return E_POINTER;
  *result = _MinimumStepWidth(range);
  return S_OK;
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::MaximumStepWidth(double range, double* result) {
  if (!result) return E_POINTER;
  *result = _MaximumStepWidth(range);
  return S_OK;
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::get_MinAxisDivider(LONG* dividers) {
  if (!dividers) return E_POINTER;
  *dividers = _GetMinAxisDivider();
  return S_OK;
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::get_MaxAxisDivider(LONG* dividers) {
  if (!dividers) return E_POINTER;
  *dividers = _GetMaxAxisDivider();
  return S_OK;
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::LargestAxisLabel(double low, double high, BSTR* text) {
  if (!text) return E_POINTER;
  return ZEBGuarded(kSource, [&] { return _LargestAxisLabel(low, high, text); });
}

// Formats only the two ends of the range and returns the whole text whose longest row is longer:
// of "-5.0" and "100.0" it is the second, with 5 bytes against 4. On a tie the low end's text is
// returned.
template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::_LargestAxisLabel(double low, double high, BSTR* text) {
  std::string lowText, highText;
  _FormatAxisValue(low, 0, lowText);
  _FormatAxisValue(high, 0, highText);
  return ReturnBstr(GetLongestRowLength(highText) > GetLongestRowLength(lowText) ? highText : lowText, text);
}

// ---- data objects ----

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::CreateTranslationArray(IUnknown* source) {
  return ZEBGuarded(kSource, [&] { return _CreateTranslationArray(source); });
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::put_BackupMode(int backupMode) {
  // Setting the same mode again does nothing, so the hook runs only on a real change.
  if (backupMode == m_backupMode) return S_OK;
  m_backupMode = backupMode;
  return ZEBGuarded(kSource, [&] {
    _BackupModeModified();
    return S_OK;
  });
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::put_ObjectClient(IUnknown* client) {
  m_objectClient = client;
  return ZEBGuarded(kSource, [&] {
    _ObjectClientModified();
    return S_OK;
  });
}

// The out pointer is cleared first, so the caller finds null when the hook fails without writing
// to it.
template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::get_DataObject(IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return _GetDataObject(object);
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::get_CurrentWorkDataObject(IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return _CurrentWorkDataObject(object);
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::Cleanup() {
  // The hook runs while the client is still set and can use it; the client is let go afterwards.
  // The hook's result is dropped, and the caller gets S_OK.
  ZEBGuarded(kSource, [&] {
    _Cleanup();
    return S_OK;
  });
  m_objectClient = nullptr;
  return S_OK;
}

template <class T>
HRESULT CZebGraphAxisTranslationImpl<T>::AssignDataArray(IUnknown* array) {
  return _AssignDataArray(array);
}

// ---- the value axis ----

CDefValueAxisTranslation::CDefValueAxisTranslation() { SetDisplayFmt("%5.1f"); }

// Returning the error makes put_DisplayFmt go back to the old format. An accepted format also sets
// the scale precision, replacing one set earlier by put_ScalePrecision.
HRESULT CDefValueAxisTranslation::_DisplayFmtModified() {
  if (CheckValueFormat(m_displayFmt) == ValueConversion::None) return E_INVALIDARG;
  m_scalePrecision = ScalePrecisionOfFormat(m_displayFmt);
  return S_OK;
}

void CDefValueAxisTranslation::_FormatAxisValue(double value, int, std::string& text) {
  text = FormatValueByMode(GetCurrentDisplayFmt(0), value, m_axisFmtMode);
}

// Passes 1 to ask for the cursor's format, where _FormatAxisValue passes 0 for the axis labels.
HRESULT CDefValueAxisTranslation::_FormatCursorValue(double value, int, BSTR* text) {
  return ReturnBstr(FormatValueByMode(GetCurrentDisplayFmt(1), value, m_axisFmtMode), text);
}

// A value that cannot be rounded is returned unchanged with S_OK, so on this axis
// _OptimizeStepWidth does not reach its failure branch.
HRESULT CDefValueAxisTranslation::_ApproximateScaleValue(double value, int roundUp, int, int, double* result) {
  double rounded = value;
  *result = RoundToScaleValue(value, roundUp, m_scalePrecision, m_axisFmtMode, rounded) ? rounded : value;
  return S_OK;
}

HRESULT CDefValueAxisTranslation::_AdjustDisplayFormat(double low, double high) {
  // The axis labels follow the range; the cursor keeps the format last set.
  m_displayFmt = ValueAxisDisplayFormat(low, high, m_powerOfFmtSwitch, m_scalePrecision, m_axisFmtMode);
  return S_OK;
}

// The template's member bodies stand in this source file, so a further translation class needs its
// own line here, or its link fails.
template class CZebGraphAxisTranslationImpl<CDefValueAxisTranslation>;
template class CZebGraphAxisTranslationImpl<CDefTimeAxisTranslation>;
template class CZebGraphAxisTranslationImpl<CTimeToValueAxisTranslation>;
