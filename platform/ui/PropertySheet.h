// The class library's tabbed property sheet and its pages. The sheet is a dialog with a tab
// strip, OK, Cancel, Apply (unless PSH_NOAPPLYNOW; enabled once a page says it changed) and Help
// (with PSH_HASHELP, or when a page has PSP_HASHELP), sized from its largest page. Pages are
// child dialogs made from their templates when first shown; each exchanges its data (DDX) on
// PSN_SETACTIVE (again after the first time), checks it on PSN_KILLACTIVE (a page that fails
// stays, with the failed control focused), and hears PSN_APPLY on OK or Apply and PSN_RESET on
// Cancel.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/AfxCmn.h"
#include "platform/ui/Dialog.h"

struct PROPSHEETPAGEA {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCSTR pszTemplate;
  HICON hIcon;
  LPCSTR pszTitle;  // with PSP_USETITLE
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  // With PSP_DLGINDIRECT: the page's template in memory (the encoding of platform/resources'
  // DialogTemplate) and the size of that block; the template name is then not used.
  const void* pResource;
  size_t cbResource;
};
using PROPSHEETPAGE = PROPSHEETPAGEA;

struct PROPSHEETHEADERA {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  HICON hIcon;
  LPCSTR pszCaption;
  UINT nPages;
  UINT nStartPage;
};
using PROPSHEETHEADER = PROPSHEETHEADERA;

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  // The template (and the caption string, 0: the template's caption) of the module of the code
  // that constructs the page.
  explicit CPropertyPage(UINT templateId, UINT captionId = 0);
  explicit CPropertyPage(LPCSTR templateName, UINT captionId = 0);
  ~CPropertyPage() override;

  PROPSHEETPAGE m_psp{};

  // The sheet's notifications; each default does what the class library's does.
  // Loads the data again (not the first time, which OnInitDialog did); FALSE keeps the page away.
  virtual BOOL OnSetActive();
  // Saves and checks the data; FALSE keeps the page.
  virtual BOOL OnKillActive();
  // OK or Apply: calls OnOK; FALSE keeps the sheet open on this page.
  virtual BOOL OnApply();
  // Cancel: calls OnCancel.
  virtual void OnReset();
  // Cancel asked; FALSE keeps the sheet open.
  virtual BOOL OnQueryCancel();
  // A wizard's Back and Next: 0 goes to the page before or after, -1 stays, another value is the
  // template id of the page to go to. The page left then hears OnKillActive as usual.
  virtual LRESULT OnWizardBack();
  virtual LRESULT OnWizardNext();
  // Finish: saves and checks the page's data (OnKillActive); FALSE keeps the wizard open.
  virtual BOOL OnWizardFinish();
  void OnOK() override {}
  void OnCancel() override {}
  // Tells the sheet that the page changed (Apply becomes enabled) or no longer has changes.
  void SetModified(BOOL changed = TRUE);
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // The tab's text: the caption string, else the template's caption.
  std::string GetTitle() const;

 private:
  friend class CPropertySheet;
  void Init(HMODULE module, const std::string& templateName, UINT captionId);
  bool m_bFirstSetActive = true;
  bool m_bModified = false;
  std::string m_strCaption;
  CPropertySheet* m_pSheet = nullptr;
};

class CPropertySheet : public CWnd {
 public:
  explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit CPropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
  ~CPropertySheet() override;

  PROPSHEETHEADER m_psh{};

  // Pages may be added and removed before the sheet runs and while it is shown; the sheet does
  // not own them.
  void AddPage(CPropertyPage* page);
  void RemovePage(CPropertyPage* page);
  void RemovePage(int index);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetPageIndex(const CPropertyPage* page) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  // Activates a page as a tab click does (the current page may refuse to be left); FALSE then.
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page);
  CTabCtrl* GetTabControl() const;
  void SetTitle(LPCSTR text, UINT style = 0);
  // Makes the sheet a wizard (before DoModal): pages one after the other without a strip, with
  // Back, Next or Finish, Cancel (and Help); DoModal then answers ID_WIZFINISH or IDCANCEL.
  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
  BOOL IsWizard() const { return (m_psh.dwFlags & (PSH_WIZARD | PSH_WIZARD97)) != 0; }
  // PSWIZB_* flags; pages usually set them in OnSetActive.
  void SetWizardButtons(DWORD flags);
  // Presses one of the sheet's buttons (PSBTN_*).
  void PressButton(int button);
  void EndDialog(int result);

  // Runs the sheet modally: IDOK or IDCANCEL, or -1 when it is not shown (no pages, a page
  // template missing, or no display: a line on standard error).
  virtual INT_PTR DoModal();
  // Makes the sheet modeless, shown when `style` has WS_VISIBLE ((DWORD)-1: a visible popup with
  // a caption and system menu); OK and Cancel hide it (EndDialog), its owner destroys it. FALSE
  // when it cannot be made (no pages, a page template missing: a line on standard error).
  virtual BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1), DWORD exStyle = 0);
  virtual BOOL OnInitDialog();
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  friend class CPropertyPage;
  friend INT_PTR AfxSheetProc(HWND, UINT, WPARAM, LPARAM);
  // The sheet's window made from its pages, hidden; null after a line on standard error.
  HWND MakeSheet(HWND owner, DWORD style, DWORD exStyle);
  bool MakePage(CPropertyPage* page);
  bool ActivatePage(int index, bool askCurrent);
  bool KillActive();
  bool ApplyAll(bool closing);
  void Cancel();
  void Layout();
  void PageChanged(CPropertyPage* page, bool changed);
  LRESULT NotifyPage(CPropertyPage* page, UINT code, LPARAM lParam);
  void UpdateHelpButton();
  void WizardStep(bool forward);
  void WizardFinish();

  std::vector<CPropertyPage*> m_pages;
  std::string m_strCaption;
  CWnd* m_pParentWnd = nullptr;
  int m_active = -1;
  CTabCtrl m_tab;
  SIZE m_pageSize{0, 0};  // pixels, the largest page
  RECT m_pageRect{};      // where pages lie, in the sheet's client coordinates
  DWORD m_wizardButtons = PSWIZB_BACK | PSWIZB_NEXT;
};
