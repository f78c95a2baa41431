// A resizable dialog and a resizable property page laid out by a layout map (WinMgr.h): the
// controls are placed when the dialog is initialised and on every size change, and the user's
// resizing is bounded by the map's minimum and maximum sizes. The dialog also shows a size grip
// in its lower right corner. The map must outlive the window object.
#pragma once

#include "framework/controls/WinMgr.h"

class CSizeableDlg : public CDialog {
 public:
  // The template is the module's that calls the constructor (a derived dialog's).
  CSizeableDlg(UINT templateId, CWnd* parent, WINRECT* map);

  BOOL OnInitDialog() override;

 protected:
  void OnSize(UINT type, int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

  CWinMgr m_winMgr;
  CRect m_rcGrip;  // where the grip was last drawn, client coordinates
};

class CSizeablePage : public CPropertyPage {
 public:
  // The template and the caption string (0: the template's caption) are the calling module's.
  CSizeablePage(UINT templateId, WINRECT* map, UINT captionId = 0);
  CSizeablePage(LPCSTR templateName, WINRECT* map, UINT captionId = 0);

  BOOL OnInitDialog() override;

 protected:
  void OnSize(UINT type, int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

  CWinMgr m_winMgr;

 private:
  void UseCallersModule(HMODULE module, UINT captionId);
  std::string m_caption;
};
