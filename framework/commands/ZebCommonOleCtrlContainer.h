// The framework's OLE control containers: a control-container manager whose containers route OLE
// commands to their window and take the ambient font by host platform, a container that can take
// over the control site of a view moving between frames, the view that hosts one control and
// keeps its site while it moves, and a plain window class.
#pragma once

#include "interfaces/ZEBHost.h"
#include "platform/ui/DC.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Ole.h"

class CZebCommonCtrlView;

class CZebCommonOccManager : public COccManager {
 public:
  // The manager of the library.
  static CZebCommonOccManager* GetCommonZEBOccManager();
  COleControlContainer* CreateContainer(CWnd* wnd) override;
  // The keyboard of a dialog with controls: control accelerators, the Escape and Return keys of
  // controls that eat them, Escape and Cancel to IDCANCEL, Return to the default button, an OLE
  // control clicked through DoClick; the rest the dialog manager's.
  BOOL IsDialogMessage(CWnd* dialog, LPMSG msg) override;
};

class CZebCommonOleCtrlContainer : public COleControlContainer {
 public:
  explicit CZebCommonOleCtrlContainer(CWnd* wnd);
  ~CZebCommonOleCtrlContainer() override;

  // The view takes this container; its site joins the container's list and site map.
  void InsertControlIntoControlContainer(CZebCommonCtrlView* view);
  // The view's site leaves the list and map; the site itself stays with the view.
  void RemoveControlFromControlContainer(CZebCommonCtrlView* view);
  // True when the container chose the managed host frame's font.
  bool IsManagedFont() const { return m_bManagedFont; }

  static const LOGFONT m_LogFontNativeCtrl;
  static const LOGFONT m_LogFontManagedCtrl;

  BEGIN_INTERFACE_PART(OleCommandTarget, IOleCommandTarget)
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override;
  END_INTERFACE_PART(OleCommandTarget)

  DECLARE_INTERFACE_MAP()

 private:
  CFont m_ambientFont;
  bool m_bManagedFont = false;
};

class CZebCommonCtrlView : public CView {
  DECLARE_DYNCREATE(CZebCommonCtrlView)

 public:
  COleControlSite* GetControlSite() const { return m_pCtrlSite; }
  void SaveOleControlSite() { m_pSavedSite = m_pCtrlSite; }
  // Points the window's site at the container; a site that was lost is given back and its
  // control shown.
  void SetNewControlContainer(COleControlContainer* container);
  void OnDraw(CDC* dc) override { (void)dc; }

 protected:
  CZebCommonCtrlView() = default;
  COleControlSite* m_pSavedSite = nullptr;
  BOOL m_bKeepSite = FALSE;
};

class CZebCommonWnd : public CWnd {};
