// A stand-in for the host's refresh queue settings control under its CLSID: a class-library
// control whose properties keep what they are given.
#include "framework/targdata/ZebAnimateQueueCtrlWrp.h"
#include "platform/ui/OleControl.h"

namespace {

// Keeps a handle, two periods, a colour and a font in members and offers them through a dispatch
// map, so that a property set over IDispatch can be read back the same way. Init writes the same
// handle as SetQueueHandle, so whichever ran last is what the getter reports. The class macros and
// the entry table let the module at the end create the control.
class CQueueSettingsTestCtl : public COleControl {
 public:
  HRESULT GetClassID(LPCLSID clsid) override {
    *clsid = CLSID_ZebAnimateQueueCtrl;
    return S_OK;
  }
  void OnDraw(CDC* dc, const CRect& bounds, const CRect&) override { dc->FillSolidRect(&bounds, RGB(200, 200, 200)); }

  LONG GetQueueHandle() { return m_handle; }
  void SetQueueHandle(LONG handle) { m_handle = handle; }
  // Init tells what it was given through the handle: 100 with a debug server, -100 without.
  void Init(LPUNKNOWN debugServer) { m_handle = debugServer != nullptr ? 100 : -100; }
  LONG GetRunning() { return m_running; }
  void SetRunning(LONG period) { m_running = period; }
  LONG GetHalted() { return m_halted; }
  void SetHalted(LONG period) { m_halted = period; }
  LONG GetBack() { return m_back; }
  void SetBack(LONG colour) { m_back = colour; }
  // The caller gets a reference of its own and must release it; null comes back while no font is
  // set.
  LPDISPATCH GetFontDisp() {
    if (m_font != nullptr) m_font->AddRef();
    return m_font;
  }
  // The new font is referenced before the old one is released. Setting the same font again could
  // otherwise destroy it, if this control held the last reference.
  void SetFontDisp(LPDISPATCH font) {
    if (font != nullptr) font->AddRef();
    if (m_font != nullptr) m_font->Release();
    m_font = font;
  }
  ~CQueueSettingsTestCtl() override {
    if (m_font != nullptr) m_font->Release();
  }

  DECLARE_DISPATCH_MAP()
  DECLARE_OLECREATE_EX(CQueueSettingsTestCtl)
  DECLARE_OLECTLTYPE(CQueueSettingsTestCtl)

 private:
  LONG m_handle = 0;
  LONG m_running = 25;
  LONG m_halted = 100;
  LONG m_back = 0xFFFFFF;
  LPDISPATCH m_font = nullptr;
};

// Late-bound callers pass these numbers, so changing one breaks them even if the name stays.
BEGIN_DISPATCH_MAP(CQueueSettingsTestCtl, COleControl)
DISP_PROPERTY_EX_ID(CQueueSettingsTestCtl, "QueueHandle", 1, GetQueueHandle, SetQueueHandle, VT_I4)
DISP_FUNCTION_ID(CQueueSettingsTestCtl, "Init", 3, Init, VT_EMPTY, VTS_UNKNOWN)
DISP_PROPERTY_EX_ID(CQueueSettingsTestCtl, "RunningTargetPeriod", 4, GetRunning, SetRunning, VT_I4)
DISP_PROPERTY_EX_ID(CQueueSettingsTestCtl, "HoldedTargetPeriod", 5, GetHalted, SetHalted, VT_I4)
DISP_PROPERTY_EX_ID(CQueueSettingsTestCtl, "BackColor", DISPID_BACKCOLOR, GetBack, SetBack, VT_I4)
DISP_PROPERTY_EX_ID(CQueueSettingsTestCtl, "Font", DISPID_FONT, GetFontDisp, SetFontDisp, VT_DISPATCH)
END_DISPATCH_MAP()

IMPLEMENT_OLECTLTYPE(CQueueSettingsTestCtl, 0, OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST)
IMPLEMENT_OLECREATE_EX(CQueueSettingsTestCtl, "KRV.QueueSettingsTestCtl.1", 0xB38A0C87, 0xD8E9, 0x4A62, 0xB0, 0x67,
                       0x0C, 0x79, 0xF8, 0x7A, 0x71, 0x9A)

const platform::ClassEntry kQueueSettingsTestClasses[] = {
    AFX_OLECREATE_ENTRY(CQueueSettingsTestCtl, "Refresh queue settings test control"),
};

}  // namespace

KRV_COMPONENT_MODULE(kQueueSettingsTestClasses)
