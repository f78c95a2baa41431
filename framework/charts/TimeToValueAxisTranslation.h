// A time axis labelled with the values a second signal had at those times. The translation gets
// a data object from the host's data source manager (CreateTranslationArray), asks it for the
// member nearest to a time, optionally works on a snapshot of it (backup mode), and lets it keep
// its settings with the axis. Values print like a value axis, times like a time axis.
#pragma once

#include "framework/charts/DataPoint.h"
#include "framework/charts/TimeAxisTranslation.h"

// The host's data source manager. The first two methods are the host's and not called here.
struct IZEBDataSourceManager : IUnknown {
  virtual HRESULT HostEntry3() = 0;
  virtual HRESULT HostEntry4() = 0;
  // Creates or hands out the data object; the cookie is the manager's.
  virtual HRESULT CreateDataObject(ULONG* cookie, IUnknown** object) = 0;
  // Takes a data object back.
  virtual HRESULT ReleaseDataObject(IUnknown* object) = 0;
  // Closes (FALSE) or reopens (TRUE) the manager's current data set while data objects change.
  virtual HRESULT SwitchCurrentDataSet(BOOL open) = 0;
};
KRV_INTERFACE_IID(IZEBDataSourceManager, "71F590D7-F361-4705-833A-E6A62DC7A582")

// What a data object answers when it is detached from its translation.
struct IZEBDataObjectAttachment : IUnknown {
  virtual HRESULT SetObjectClient(IUnknown* client) = 0;
};
KRV_INTERFACE_IID(IZEBDataObjectAttachment, "5F279857-76CC-4132-80F8-943EF31EB55A")

// The table of the data object the manager hands out, called by position; the methods not
// named here are the host's.
struct IZEBTranslationDataObject : IUnknown {
  virtual HRESULT put_ObjectClient(IUnknown* client) = 0;  // 3
  virtual HRESULT HostEntry4() = 0;
  virtual HRESULT HostEntry5() = 0;
  virtual HRESULT HostEntry6() = 0;
  virtual HRESULT CreateSnapshot(IUnknown** copy) = 0;        // 7
  virtual HRESULT RestoreSettings(IUnknown* storage) = 0;     // 8
  virtual HRESULT StoreSettings(IUnknown* storage) = 0;       // 9
  virtual HRESULT HostEntry10() = 0;
  virtual HRESULT HostEntry11() = 0;
  virtual HRESULT get_Label(BSTR* label) = 0;                 // 12
  virtual HRESULT HostEntry13() = 0;
  virtual HRESULT HostEntry14() = 0;
  virtual HRESULT HostEntry15() = 0;
  virtual HRESULT HostEntry16() = 0;
  virtual HRESULT HostEntry17() = 0;
  virtual HRESULT HostEntry18() = 0;
  virtual HRESULT HostEntry19() = 0;
  virtual HRESULT HostEntry20() = 0;
  virtual HRESULT HostEntry21() = 0;
  virtual HRESULT HostEntry22() = 0;
  virtual HRESULT HostEntry23() = 0;
  virtual HRESULT HostEntry24() = 0;
  virtual HRESULT HostEntry25() = 0;
  virtual HRESULT HostEntry26() = 0;
  virtual HRESULT HostEntry27() = 0;
  virtual HRESULT HostEntry28() = 0;
  virtual HRESULT HostEntry29() = 0;
  virtual HRESULT HostEntry30() = 0;
  virtual HRESULT HostEntry31() = 0;
  // The member nearest to a time ({VT_R8, time}), extrapolated beyond the recorded range when
  // approximate is set; S_OK when a member was found.
  virtual HRESULT FindNearestMember(VARIANT time, int approximate, tagGraphDataArrayMember* member) = 0;  // 32
};

class CTimeToValueAxisTranslation : public CZebGraphTimeAxisTranslationImpl<CTimeToValueAxisTranslation> {
 public:
  BEGIN_COM_MAP(CTimeToValueAxisTranslation)
  COM_INTERFACE_ENTRY(IZEBGraphAxisTranslation)
  COM_INTERFACE_ENTRY(IZEBGraphTimeAxisTranslation)
  END_COM_MAP()

  CTimeToValueAxisTranslation();
  ~CTimeToValueAxisTranslation() override { ReleaseInternalReferences(); }

  // The value of the work data object at time t; false (value 0) without one or when it finds
  // no member.
  bool TranslateAxisValue(double t, double& value);

 protected:
  void Copy(IUnknown* source) override;
  std::string _GetLabelInternal() override;
  HRESULT _DisplayFmtModified() override;
  HRESULT _TimeDisplayFmtModified() override;
  HRESULT _CreateTranslationArray(IUnknown* manager) override;
  HRESULT _GetDataObject(IUnknown** object) override;
  HRESULT _CurrentWorkDataObject(IUnknown** object) override;
  void _BackupModeModified() override;
  void _ObjectClientModified() override;
  void _Cleanup() override;
  HRESULT _RestoreSettings(CZEBLegacyStorageWrapper& settings) override;
  HRESULT _StoreSettings(CZEBLegacyStorageWrapper& settings) override;
  void _FormatAxisValue(double t, int asTime, std::string& text) override;
  HRESULT _FormatCursorValue(double t, int asTime, BSTR* text) override;
  HRESULT _ApproximateScaleValue(double value, int roundUp, int isSpan, int isDate, double* result) override;
  HRESULT _AdjustDisplayFormat(double low, double high) override;

 private:
  void ReleaseInternalReferences();
  // The value at t through the display format; question marks for the zeros when t does not
  // translate.
  std::string FormatValueAxis(double t, int oneLine);
  static IZEBTranslationDataObject* Table(IUnknown* object);
  static platform::ComPtr<IUnknown> Snapshot(IUnknown* object);

  platform::ComPtr<IUnknown> m_dataObject;
  platform::ComPtr<IUnknown> m_backupDataObject;
  platform::ComPtr<IUnknown> m_workDataObject;
  ULONG m_registrationCookie = 0;
  platform::ComPtr<IZEBDataSourceManager> m_manager;
};

extern template class CZebGraphTimeAxisTranslationImpl<CTimeToValueAxisTranslation>;
