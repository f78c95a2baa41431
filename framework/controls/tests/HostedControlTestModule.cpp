// A stand-in for the hosted controls of the time-span picker and the support forms: one
// class-library control under the picker's CLSID and the support mail form's ProgID whose
// properties keep what they are given. Calls of the workspace object and the help method are
// written to its "Log" property.
#include <string>

#include "framework/charts/TimeNanoSecondsTimePickerCtrlWrp.h"
#include "platform/ui/OleControl.h"

namespace {

// Keeps property values in plain members and serves them through a dispatch map, so that a test
// can set a value through a wrapper and read it back by its identifier. Most setters store what
// they get; the resolution is checked and the font is reference-counted. Method calls leave no
// value to read, so they append entries to one log string, in call order. The identifiers in the
// map are what the wrappers call, and both sides must agree on them.
class CHostedFormTestCtl : public COleControl {
 public:
  HRESULT GetClassID(LPCLSID clsid) override {
    *clsid = CLSID_TimeNanoSecondsTimePickerCtrl;
    return S_OK;
  }
  void OnDraw(CDC* dc, const CRect& bounds, const CRect&) override { dc->FillSolidRect(&bounds, RGB(220, 220, 240)); }
  // Gives back the reference that SetFontDisp took.
  ~CHostedFormTestCtl() override {
    if (m_font != nullptr) m_font->Release();
  }

  LONG GetBack() { return m_back; }
  void SetBack(LONG colour) { m_back = colour; }
  LONG GetFill() { return m_fill; }
  void SetFill(LONG colour) { m_fill = colour; }
  LPDISPATCH GetFontDisp() {
    // The caller receives a reference of its own and has to release it.
    if (m_font != nullptr) m_font->AddRef();
    return m_font;
  }
  void SetFontDisp(LPDISPATCH font) {
    // The new font is referenced before the old one is released. If the same font is set again
    // while this holds the last reference, the count goes 1, 2, 1; the other order would destroy
    // it at 0.
    if (font != nullptr) font->AddRef();
    if (m_font != nullptr) m_font->Release();
    m_font = font;
  }
  BOOL GetEnabledProp() { return m_enabled; }
  void SetEnabledProp(BOOL enabled) { m_enabled = enabled; }
  LONG GetResolution() { return m_resolution; }
  // Resolutions are 0-2: anything else is refused with a dispatch exception.
  void SetResolution(LONG resolution) {
    // Throws before the assignment, so after a refused 7 the earlier resolution is still in place.
    if (resolution < 0 || resolution > 2) AfxThrowOleDispatchException(0, "Resolution out of range");
    m_resolution = resolution;
  }
  DATE GetSpan() { return m_span; }
  void SetSpan(DATE span) { m_span = span; }
  DATE GetMinSpan() { return m_minSpan; }
  void SetMinSpan(DATE span) { m_minSpan = span; }
  DATE GetMaxSpan() { return m_maxSpan; }
  void SetMaxSpan(DATE span) { m_maxSpan = span; }
  LONG GetMaxUnit() { return m_maxUnit; }
  void SetMaxUnit(LONG unit) { m_maxUnit = unit; }
  void HelpFunc() { m_log += "help;"; }
  std::string GetLog() { return m_log; }
  // Null empties the log.
  void SetLog(const char* log) { m_log = log != nullptr ? log : ""; }

  // The workspace object: taken by reference only, every argument's variant type written to the
  // log ("putref:<count>:<types>;").
  static afx::DispItem WorkspaceObjectEntry() {
    // Registered as a by-reference put alone, so a plain property put finds no entry.
    platform::DispatchEntry put{"WorkspaceObject", 0x60020000, platform::DispKind::PutRef, {}};
    put.invoke = [](void* object, DISPPARAMS* params, VARIANT*, UINT*, bool* called) -> HRESULT {
      // The pointer arrives as void* and is cast to CCmdTarget* before the step down to this
      // class, so that the compiler can adjust the address between base and derived.
      auto* self = static_cast<CHostedFormTestCtl*>(static_cast<CCmdTarget*>(object));
      *called = true;
      std::string entry = "putref:" + std::to_string(params->cArgs) + ":";
      // An object gives "putref:1:13(object);" and a null one "putref:1:13;", 13 being VT_UNKNOWN.
      // With several arguments the last would be listed first, as rgvarg holds them in reverse.
      for (UINT i = 0; i < params->cArgs; ++i) {
        entry += std::to_string(params->rgvarg[i].vt);
        if (params->rgvarg[i].vt == VT_UNKNOWN && params->rgvarg[i].punkVal != nullptr) entry += "(object)";
      }
      self->m_log += entry + ";";
      return S_OK;
    };
    return {{std::move(put)}};
  }

  DECLARE_DISPATCH_MAP()
  DECLARE_OLECREATE_EX(CHostedFormTestCtl)
  DECLARE_OLECTLTYPE(CHostedFormTestCtl)

 private:
  LONG m_back = 0xFFFFFF;
  LONG m_fill = 0;
  // An owned reference, or null while no font is set.
  LPDISPATCH m_font = nullptr;
  BOOL m_enabled = TRUE;
  LONG m_resolution = 0;
  // DATE counts days, so the default maximum is one day and 0.5 is twelve hours.
  DATE m_span = 0, m_minSpan = 0, m_maxSpan = 1;
  LONG m_maxUnit = 0;
  std::string m_log;
};

// clang-format off
BEGIN_DISPATCH_MAP(CHostedFormTestCtl, COleControl)
DISP_PROPERTY_EX_ID(CHostedFormTestCtl, "BackColor", DISPID_BACKCOLOR, GetBack, SetBack, VT_I4)
DISP_PROPERTY_EX_ID(CHostedFormTestCtl, "FillColor", DISPID_FILLCOLOR, GetFill, SetFill, VT_I4)
DISP_PROPERTY_EX_ID(CHostedFormTestCtl, "Font", DISPID_FONT, GetFontDisp, SetFontDisp, VT_DISPATCH)
DISP_PROPERTY_EX_ID(CHostedFormTestCtl, "Enabled", DISPID_ENABLED, GetEnabledProp, SetEnabledProp, VT_BOOL)
DISP_PROPERTY_EX_ID(CHostedFormTestCtl, "TimeResolution", 1, GetResolution, SetResolution, VT_I4)
DISP_PROPERTY_EX_ID(CHostedFormTestCtl, "TimeSpan", 2, GetSpan, SetSpan, VT_DATE)
DISP_PROPERTY_EX_ID(CHostedFormTestCtl, "MinTimeSpan", 3, GetMinSpan, SetMinSpan, VT_DATE)
DISP_PROPERTY_EX_ID(CHostedFormTestCtl, "MaxTimeSpan", 4, GetMaxSpan, SetMaxSpan, VT_DATE)
DISP_PROPERTY_EX_ID(CHostedFormTestCtl, "MaxTimeUnit", 5, GetMaxUnit, SetMaxUnit, VT_I4)
CHostedFormTestCtl::WorkspaceObjectEntry(),
DISP_FUNCTION_ID(CHostedFormTestCtl, "HelpFunc", 0x60020001, HelpFunc, VT_EMPTY, VTS_NONE)
DISP_PROPERTY_EX_ID(CHostedFormTestCtl, "Log", 100, GetLog, SetLog, VT_BSTR)
END_DISPATCH_MAP()
    // clang-format on

    IMPLEMENT_OLECTLTYPE(CHostedFormTestCtl, 0, OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST)
        IMPLEMENT_OLECREATE_EX(CHostedFormTestCtl, "KRV.SupportMailForm.4.5", 0x8588C918, 0xC92A, 0x4277, 0x92, 0xCE,
                               0x85, 0x64, 0x93, 0x44, 0x3E, 0xD7)

            const platform::ClassEntry kHostedFormTestClasses[] = {
                AFX_OLECREATE_ENTRY(CHostedFormTestCtl, "Hosted time-span picker and support form test control"),
};

}  // namespace

// One table entry serves both the picker and the mail form, because IMPLEMENT_OLECREATE_EX ties
// the ProgID and the CLSID to the same class.
KRV_COMPONENT_MODULE(kHostedFormTestClasses)
