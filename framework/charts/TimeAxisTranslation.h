// Time axes: dates and time spans down to milli-, micro- or nanoseconds. The time template adds
// to the axis translation template the step table, the snapping of range boundaries, the display
// span limits, the label format by the magnitude of the shown range and the start value text;
// CDefTimeAxisTranslation is the plain time axis. Times are automation dates, spans are days.
#pragma once

#include <string>

#include "framework/base/system/OleDateTimeMS.h"
#include "framework/charts/AxisTranslation.h"

// The finest unit a time axis shows.
enum tagTimeAxisMinResolution : int32_t {
  TimeAxisResolutionMilliSeconds = 0,
  TimeAxisResolutionMicroSeconds = 1,
  TimeAxisResolutionNanoSeconds = 2,
};

// The coarsest time unit of a shown range: 0 days, 1 hours, 2 minutes, 3 seconds, 4 milli-,
// 5 micro-, 6 nanoseconds, 99 none.
enum tagTimeAxisFmtResolutionFlags : int32_t {
  TimeAxisLevelDays = 0,
  TimeAxisLevelHours = 1,
  TimeAxisLevelMinutes = 2,
  TimeAxisLevelSeconds = 3,
  TimeAxisLevelMilliSeconds = 4,
  TimeAxisLevelMicroSeconds = 5,
  TimeAxisLevelNanoSeconds = 6,
  TimeAxisLevelNone = 99,
};

// How a time axis scales itself; the templates here keep no mode and report 1.
enum tagRangeAutoMode : int32_t {};

struct IZEBGraphTimeAxisTranslation : IUnknown {
  virtual HRESULT put_ClientSink(IUnknown* sink) = 0;
  virtual HRESULT get_TimeDisplayFmt(BSTR* format) = 0;
  virtual HRESULT put_TimeDisplayFmt(BSTR format) = 0;
  virtual HRESULT put_TimeAxisResolution(tagTimeAxisMinResolution resolution) = 0;
  virtual HRESULT get_TimeAxisResolution(tagTimeAxisMinResolution* resolution) = 0;
  virtual HRESULT AdjustTimeRangeBoundary(double time, double step, int roundUp, double* result) = 0;
  virtual HRESULT get_MinTimeDisplaySpan(double* span) = 0;
  virtual HRESULT get_MaxTimeDisplaySpan(double* span) = 0;
  virtual HRESULT get_MinTimeFloatingWindowSize(double* size) = 0;
  virtual HRESULT get_MaxTimeFloatingWindowSize(double* size) = 0;
  virtual HRESULT put_TimeAxisFloatingWindowSize(double size) = 0;
  virtual HRESULT get_TimeAxisFloatingWindowSize(double* size) = 0;
  virtual HRESULT put_TimeAxisMaxWindowSize(double size) = 0;
  virtual HRESULT get_TimeAxisMaxWindowSize(double* size) = 0;
  virtual HRESULT put_TimeAxisAutoScaleEnable(int enable) = 0;
  virtual HRESULT get_TimeAxisAutoScaleEnable(int* enable) = 0;
  virtual HRESULT put_TimeAxisAutoScaleMode(tagRangeAutoMode mode) = 0;
  virtual HRESULT get_TimeAxisAutoScaleMode(tagRangeAutoMode* mode) = 0;
  virtual HRESULT CheckTimeAxisMaxWindowSize(double size, double* result) = 0;
  virtual HRESULT SaveProfileSettings() = 0;
  virtual HRESULT OptimizeTimeFormat(double range, double step) = 0;
  virtual HRESULT FormatTimeStartValue(double date, BSTR* text) = 0;
};
KRV_INTERFACE_IID(IZEBGraphTimeAxisTranslation, "36CE66E5-568E-47A7-97EE-4099B1ACA46B")

template <class T>
class CZebGraphTimeAxisTranslationImpl : public CZebGraphAxisTranslationImpl<T>, public IZEBGraphTimeAxisTranslation {
  using Base = CZebGraphAxisTranslationImpl<T>;

 public:
  HRESULT put_ClientSink(IUnknown* sink) override { return _SetClientSink(sink); }
  HRESULT get_TimeDisplayFmt(BSTR* format) override;
  // A format the concrete class refuses is not kept: the old one stays.
  HRESULT put_TimeDisplayFmt(BSTR format) override;
  HRESULT put_TimeAxisResolution(tagTimeAxisMinResolution resolution) override;
  HRESULT get_TimeAxisResolution(tagTimeAxisMinResolution* resolution) override;
  HRESULT AdjustTimeRangeBoundary(double time, double step, int roundUp, double* result) override;
  HRESULT get_MinTimeDisplaySpan(double* span) override;
  HRESULT get_MaxTimeDisplaySpan(double* span) override;
  HRESULT get_MinTimeFloatingWindowSize(double* size) override;
  HRESULT get_MaxTimeFloatingWindowSize(double* size) override;
  HRESULT put_TimeAxisFloatingWindowSize(double size) override;
  HRESULT get_TimeAxisFloatingWindowSize(double* size) override;
  HRESULT put_TimeAxisMaxWindowSize(double size) override;
  HRESULT get_TimeAxisMaxWindowSize(double* size) override;
  HRESULT put_TimeAxisAutoScaleEnable(int enable) override;
  HRESULT get_TimeAxisAutoScaleEnable(int* enable) override;
  HRESULT put_TimeAxisAutoScaleMode(tagRangeAutoMode mode) override;
  HRESULT get_TimeAxisAutoScaleMode(tagRangeAutoMode* mode) override;
  HRESULT CheckTimeAxisMaxWindowSize(double size, double* result) override;
  HRESULT SaveProfileSettings() override;
  HRESULT OptimizeTimeFormat(double range, double step) override;
  HRESULT FormatTimeStartValue(double date, BSTR* text) override;

  // The display span limits and the floating window sizes.
  static const COleDateTimeMSSpan m_cMinValueOfDisplaySpan;
  static const COleDateTimeMSSpan m_cMaxValueOfDisplaySpan;
  static const COleDateTimeMSSpan m_cDefValueOfDisplaySpan;
  static const COleDateTimeMSSpan m_cDefValueOfFloatingWindowSpan;
  static const COleDateTimeMSSpan m_cMinValueOfFloatingWindowSpan;
  static const COleDateTimeMSSpan m_cMaxValueOfFloatingWindowSpan;

  // The step of the table (in days) that a step of seconds fits into.
  double FitTimeStepIntoSteptable(double seconds) const;
  // The coarsest unit of a span (days).
  static tagTimeAxisFmtResolutionFlags GetInternalMaximumResolution(double span);

 protected:
  virtual HRESULT _SetClientSink(IUnknown*) { return S_OK; }
  virtual void _SetTimeAxisFloatingWindowSize(double) {}
  virtual double _GetTimeAxisFloatingWindowSize() { return 0.0; }
  virtual void _SetTimeAxisMaxWindowSize(double) {}
  virtual double _GetTimeAxisMaxWindowSize() { return m_cDefValueOfDisplaySpan; }
  virtual void _SetTimeAxisAutoScaleEnable(int) {}
  virtual int _GetTimeAxisAutoScaleEnable() { return 0; }
  virtual void _SetTimeAxisAutoScaleMode(tagRangeAutoMode) {}
  virtual void _SaveProfileSettings() {}
  virtual tagRangeAutoMode _GetTimeAxisAutoScaleMode() { return static_cast<tagRangeAutoMode>(1); }
  virtual HRESULT _TimeDisplayFmtModified() { return S_OK; }
  virtual void _AssignOptimizedTimeFmt() {}

  void Copy(IUnknown* source) override;
  HRESULT _DisplayFmtModified() override;
  void _Cleanup() override { put_ClientSink(nullptr); }
  HRESULT _RestoreSettings(CZEBLegacyStorageWrapper& settings) override;
  HRESULT _StoreSettings(CZEBLegacyStorageWrapper& settings) override;
  double _OptimizeStepWidth(double range, double step, LONG dividers, int flag) override;
  LONG _GetMinAxisDivider() override { return 2; }
  LONG _GetMaxAxisDivider() override { return 20; }

  tagEnumExtPrecision GetPrecision() const;
  // A span as whole units of the resolution, and back; 0 for an unknown resolution.
  int64_t GetUnitsRoundToCurrentPrecision(double span) const;
  double SetUnitsFromCurrentPrecision(int64_t units) const;
  void SetTimeDisplayFmt(const std::string& format);
  void SetMaxTimeDisplayFmt(const std::string& format) { m_startValueFmt = format; }
  std::string GetCurrentTimeDisplayFmt(int oneLine) const;
  // The date through a time format: rounded to 10 units of the resolution for axis labels, as it
  // is for the cursor.
  std::string FormatTime(const std::string& format, double date, int rounding) const;
  void ClearOptimizedFmt();

  std::string m_timeDisplayFmt;
  std::string m_oneLineTimeDisplayFmt;
  std::string m_optimizedFmt;
  std::string m_oneLineOptimizedFmt;
  std::string m_optimizedFmtDescription;
  std::string m_startValueFmt = "%c";
  int m_timeAxisResolution = TimeAxisResolutionMilliSeconds;
  int m_optimizedLevel = TimeAxisLevelDays;
};

// The plain time axis: labels through the date formats, shrunk to the fields the shown range
// needs; scale values on ten units of the resolution.
class CDefTimeAxisTranslation : public CZebGraphTimeAxisTranslationImpl<CDefTimeAxisTranslation> {
 public:
  BEGIN_COM_MAP(CDefTimeAxisTranslation)
  COM_INTERFACE_ENTRY(IZEBGraphAxisTranslation)
  COM_INTERFACE_ENTRY(IZEBGraphTimeAxisTranslation)
  END_COM_MAP()

  CDefTimeAxisTranslation();

 protected:
  HRESULT _DisplayFmtModified() override;
  void _FormatAxisValue(double date, int flag, std::string& text) override;
  HRESULT _FormatCursorValue(double date, int flag, BSTR* text) override;
  HRESULT _ApproximateScaleValue(double value, int roundUp, int isSpan, int, double* result) override;
  std::string GetCurrentDisplayFmt(int oneLine) override;
  void _AssignOptimizedTimeFmt() override;
};

// A date or span rounded to ten units of a precision (half up, or always up).
double RoundTimeScaleValue(double value, int roundUp, int isSpan, tagEnumExtPrecision precision);

extern template class CZebGraphTimeAxisTranslationImpl<CDefTimeAxisTranslation>;
