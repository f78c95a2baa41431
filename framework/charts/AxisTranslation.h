// Axis translations: the objects a graph window asks how to label an axis (label texts, value
// formats, scale steps, the longest label, the axis title) and how to store the axis settings.
// krvlib creates them itself; they are not registered.
//
//   platform::ComPtr<IZEBGraphAxisTranslation> axis;
//   CZebGraphAxisTranslationImpl<CDefValueAxisTranslation>::CreateInstance(IID_IZEBGraphAxisTranslation,
//                                                                         reinterpret_cast<void**>(&axis));
//   axis->AdjustDisplayFormat(0.0, 250.0);
//   platform::Bstr text;
//   axis->FormatAxisValue(12.5, 0, &text);   // " 12.50"
//
// CZebGraphAxisTranslationImpl implements the interface once for all translations and turns each
// method into a protected virtual operation that the concrete class may override. Display formats
// from a caller or a stored file are checked before they are used (ValueFormat.h for values,
// ZebCheckTimeFormat for times); a refused one leaves the old format in place.
#pragma once

#include <string>
#include <vector>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/charts/ValueFormat.h"
#include "platform/com/Com.h"

struct IZEBGraphAxisTranslation : IUnknown {
  virtual HRESULT get_Label(BSTR* label) = 0;
  virtual HRESULT put_Label(BSTR label) = 0;
  virtual HRESULT get_DisplayFmt(BSTR* format) = 0;
  virtual HRESULT put_DisplayFmt(BSTR format) = 0;
  virtual HRESULT get_ScalePrecision(LONG* precision) = 0;
  virtual HRESULT put_ScalePrecision(LONG precision) = 0;
  virtual HRESULT get_PowerOfFmtSwitch(LONG* power) = 0;
  virtual HRESULT put_PowerOfFmtSwitch(LONG power) = 0;
  virtual HRESULT get_AxisFmtMode(tagValueAxisFmtMode* mode) = 0;
  virtual HRESULT put_AxisFmtMode(tagValueAxisFmtMode mode) = 0;
  virtual HRESULT RestoreSettings(IUnknown* storage) = 0;
  virtual HRESULT StoreSettings(IUnknown* storage) = 0;
  virtual HRESULT FormatAxisValue(double value, int flag, BSTR* text) = 0;
  virtual HRESULT FormatCursorValue(double value, int flag, BSTR* text) = 0;
  virtual HRESULT ApproximateScaleValue(double value, int roundUp, int a, int b, double* result) = 0;
  virtual HRESULT AdjustDisplayFormat(double low, double high) = 0;
  virtual HRESULT OptimizeStepWidth(double range, double step, LONG dividers, int flag, double* result) = 0;
  virtual HRESULT MinimumStepWidth(double range, double* result) = 0;
  virtual HRESULT get_MinAxisDivider(LONG* dividers) = 0;
  virtual HRESULT get_MaxAxisDivider(LONG* dividers) = 0;
  virtual HRESULT MaximumStepWidth(double range, double* result) = 0;
  virtual HRESULT CloneObj(IUnknown** clone) = 0;
  virtual HRESULT CreateTranslationArray(IUnknown* source) = 0;
  virtual HRESULT put_BackupMode(int backupMode) = 0;
  virtual HRESULT put_ObjectClient(IUnknown* client) = 0;
  virtual HRESULT get_DataObject(IUnknown** object) = 0;
  virtual HRESULT Cleanup() = 0;
  virtual HRESULT AssignDataArray(IUnknown* array) = 0;
  virtual HRESULT LargestAxisLabel(double low, double high, BSTR* text) = 0;
  virtual HRESULT get_CurrentWorkDataObject(IUnknown** object) = 0;
  virtual HRESULT RemoveLabelPart(BSTR part) = 0;
};
KRV_INTERFACE_IID(IZEBGraphAxisTranslation, "9C477358-EE3C-49E8-9236-2AABB0157D3A")

template <class T>
class CZebGraphAxisTranslationImpl : public platform::ObjectRoot, public IZEBGraphAxisTranslation {
 public:
  // A new object of the concrete class answering iid.
  static HRESULT CreateInstance(REFIID iid, void** object);

  HRESULT get_Label(BSTR* label) override;
  HRESULT put_Label(BSTR label) override;
  HRESULT get_DisplayFmt(BSTR* format) override;
  HRESULT put_DisplayFmt(BSTR format) override;
  HRESULT get_ScalePrecision(LONG* precision) override;
  HRESULT put_ScalePrecision(LONG precision) override;
  HRESULT get_PowerOfFmtSwitch(LONG* power) override;
  HRESULT put_PowerOfFmtSwitch(LONG power) override;
  HRESULT get_AxisFmtMode(tagValueAxisFmtMode* mode) override;
  HRESULT put_AxisFmtMode(tagValueAxisFmtMode mode) override;
  HRESULT RestoreSettings(IUnknown* storage) override;
  HRESULT StoreSettings(IUnknown* storage) override;
  HRESULT FormatAxisValue(double value, int flag, BSTR* text) override;
  HRESULT FormatCursorValue(double value, int flag, BSTR* text) override;
  HRESULT ApproximateScaleValue(double value, int roundUp, int a, int b, double* result) override;
  HRESULT AdjustDisplayFormat(double low, double high) override;
  HRESULT OptimizeStepWidth(double range, double step, LONG dividers, int flag, double* result) override;
  HRESULT MinimumStepWidth(double range, double* result) override;
  HRESULT get_MinAxisDivider(LONG* dividers) override;
  HRESULT get_MaxAxisDivider(LONG* dividers) override;
  HRESULT MaximumStepWidth(double range, double* result) override;
  HRESULT CloneObj(IUnknown** clone) override;
  HRESULT CreateTranslationArray(IUnknown* source) override;
  HRESULT put_BackupMode(int backupMode) override;
  HRESULT put_ObjectClient(IUnknown* client) override;
  HRESULT get_DataObject(IUnknown** object) override;
  HRESULT Cleanup() override;
  HRESULT AssignDataArray(IUnknown* array) override;
  HRESULT LargestAxisLabel(double low, double high, BSTR* text) override;
  HRESULT get_CurrentWorkDataObject(IUnknown** object) override;
  HRESULT RemoveLabelPart(BSTR part) override;

  // The longest piece of text between line breaks.
  static size_t GetLongestRowLength(const std::string& text);

 protected:
  CZebGraphAxisTranslationImpl() = default;
  virtual ~CZebGraphAxisTranslationImpl() = default;

  virtual void Copy(IUnknown* source);
  virtual std::string _GetLabelInternal();
  virtual void _LabelModified() {}
  virtual void _PowerOfSwitchModified() {}
  virtual HRESULT _AxisFmtModeModified() { return S_OK; }
  virtual void _PrecisionModified() {}
  virtual HRESULT _DisplayFmtModified() { return S_OK; }
  virtual HRESULT _CreateTranslationArray(IUnknown*) { return S_OK; }
  virtual HRESULT _GetDataObject(IUnknown**) { return E_NOTIMPL; }
  virtual HRESULT _CurrentWorkDataObject(IUnknown**) { return E_NOTIMPL; }
  virtual void _BackupModeModified() {}
  virtual void _ObjectClientModified() {}
  virtual void _Cleanup() {}
  virtual HRESULT _AssignDataArray(IUnknown*) { return E_NOTIMPL; }
  virtual HRESULT _RestoreSettings(CZEBLegacyStorageWrapper&) { return S_OK; }
  virtual HRESULT _StoreSettings(CZEBLegacyStorageWrapper&) { return S_OK; }
  virtual void _FormatAxisValue(double, int, std::string&) {}
  virtual HRESULT _FormatCursorValue(double, int, BSTR*) { return S_OK; }
  virtual HRESULT _ApproximateScaleValue(double, int, int, int, double*) { return S_OK; }
  virtual HRESULT _AdjustDisplayFormat(double, double) { return S_OK; }
  virtual double _OptimizeStepWidth(double range, double step, LONG dividers, int flag);
  virtual double _MinimumStepWidth(double range) { return range / _GetMaxAxisDivider(); }
  virtual double _MaximumStepWidth(double range) { return range / _GetMinAxisDivider(); }
  virtual LONG _GetMinAxisDivider() { return 2; }
  virtual LONG _GetMaxAxisDivider() { return 20; }
  virtual HRESULT _LargestAxisLabel(double low, double high, BSTR* text);
  virtual std::string GetCurrentDisplayFmt(int oneLine) { return oneLine ? m_oneLineDisplayFmt : m_displayFmt; }

  // Sets the display format and its one-line form (line breaks as blanks).
  void SetDisplayFmt(const std::string& format);
  void FillLabelArrayFromString(const std::string& text);
  void FillStringFromLabelArray(std::string& text) const;
  // Whether a stored display format may be taken: a time format on a time axis, a value
  // format elsewhere.
  bool IsUsableDisplayFmt(const std::string& format) const;

  LONG m_powerOfFmtSwitch = 6;
  int m_axisFmtMode = ValueAxisFmtFloat;
  std::string m_displayFmt;
  std::string m_oneLineDisplayFmt;
  std::vector<std::string> m_labelParts;
  LONG m_scalePrecision = 2;
  int m_timeAxis = 0;
  int m_backupMode = 0;
  IUnknown* m_objectClient = nullptr;  // not counted: the host keeps it alive while set
};

// A plain value axis: numbers through a printf-style display format ("%5.1f" at first), scale
// steps on multiples of five units of the last displayed place, fixed or exponent notation by
// the magnitude of the axis range.
class CDefValueAxisTranslation : public CZebGraphAxisTranslationImpl<CDefValueAxisTranslation> {
 public:
  BEGIN_COM_MAP(CDefValueAxisTranslation)
  COM_INTERFACE_ENTRY(IZEBGraphAxisTranslation)
  END_COM_MAP()

  CDefValueAxisTranslation();

 protected:
  HRESULT _DisplayFmtModified() override;
  void _FormatAxisValue(double value, int flag, std::string& text) override;
  HRESULT _FormatCursorValue(double value, int flag, BSTR* text) override;
  HRESULT _ApproximateScaleValue(double value, int roundUp, int a, int b, double* result) override;
  HRESULT _AdjustDisplayFormat(double low, double high) override;
};

// The one-line form of a format: CR and LF as blanks.
std::string OneLineFormat(const std::string& format);
// A new BSTR of the text (E_OUTOFMEMORY when none can be made).
HRESULT ReturnBstr(const std::string& text, BSTR* out);
