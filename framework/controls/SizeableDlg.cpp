// The resizable dialog and property page over the layout manager.
#include "framework/controls/SizeableDlg.h"

#include "platform/core/Module.h"
#include "platform/resources/Resources.h"

// ---- CSizeableDlg ----

BEGIN_MESSAGE_MAP(CSizeableDlg, CDialog)
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CSizeableDlg::CSizeableDlg(UINT templateId, CWnd* parent, WINRECT* map) : CDialog(templateId, parent), m_winMgr(map) {
  // The template is looked up where the caller is, not in this library.
  m_hResource = platform::ModuleFromAddress(__builtin_return_address(0));
}

BOOL CSizeableDlg::OnInitDialog() {
  const BOOL result = CDialog::OnInitDialog();
  // The controls' sizes in the template become the to-fit sizes.
  m_winMgr.InitToFitSizeFromCurrent(this);
  m_winMgr.CalcLayout(this);
  m_winMgr.SetWindowPositions(this);
  ShowScrollBar(SB_BOTH, FALSE);
  return result;
}

void CSizeableDlg::OnSize(UINT, int cx, int cy) {
  m_winMgr.CalcLayout(cx, cy, this);
  m_winMgr.SetWindowPositions(this);
  // The grip drawn at the old corner goes.
  InvalidateRect(&m_rcGrip, TRUE);
}

void CSizeableDlg::OnGetMinMaxInfo(MINMAXINFO* info) { m_winMgr.GetMinMaxInfo(this, info); }

BOOL CSizeableDlg::OnEraseBkgnd(CDC* dc) {
  m_winMgr.EraseBkgndHelper(this, dc);
  return CDialog::OnEraseBkgnd(dc);
}

void CSizeableDlg::OnPaint() {
  // The dialog's own painting is the background; the grip goes on top, in the lower right
  // corner, as large as the scroll bars' arrows.
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  m_rcGrip = CRect(client.right - ::GetSystemMetrics(SM_CXHSCROLL), client.bottom - ::GetSystemMetrics(SM_CYVSCROLL),
                   client.right, client.bottom);
  dc.DrawFrameControl(&m_rcGrip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
}

// ---- CSizeablePage ----

BEGIN_MESSAGE_MAP(CSizeablePage, CPropertyPage)
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CSizeablePage::CSizeablePage(UINT templateId, WINRECT* map, UINT captionId)
    : CPropertyPage(templateId, 0), m_winMgr(map) {
  UseCallersModule(platform::ModuleFromAddress(__builtin_return_address(0)), captionId);
}

CSizeablePage::CSizeablePage(LPCSTR templateName, WINRECT* map, UINT captionId)
    : CPropertyPage(templateName, 0), m_winMgr(map) {
  UseCallersModule(platform::ModuleFromAddress(__builtin_return_address(0)), captionId);
}

void CSizeablePage::UseCallersModule(HMODULE module, UINT captionId) {
  // The template and the caption are the caller's, not this library's.
  m_hResource = module;
  m_psp.hInstance = module;
  if (captionId != 0 && platform::LoadStringText(module, captionId, m_caption)) {
    m_psp.dwFlags |= PSP_USETITLE;
    m_psp.pszTitle = m_caption.c_str();
  }
}

BOOL CSizeablePage::OnInitDialog() {
  const BOOL result = CPropertyPage::OnInitDialog();
  m_winMgr.InitToFitSizeFromCurrent(this);
  m_winMgr.CalcLayout(this);
  m_winMgr.SetWindowPositions(this);
  return result;
}

void CSizeablePage::OnSize(UINT, int cx, int cy) {
  m_winMgr.CalcLayout(cx, cy, this);
  m_winMgr.SetWindowPositions(this);
}

void CSizeablePage::OnGetMinMaxInfo(MINMAXINFO* info) { m_winMgr.GetMinMaxInfo(this, info); }

BOOL CSizeablePage::OnEraseBkgnd(CDC* dc) {
  m_winMgr.EraseBkgndHelper(this, dc);
  return CPropertyPage::OnEraseBkgnd(dc);
}
