// A dialog that shows one of several child dialogs (pages) at the place of a placeholder control
// (MfcExt::TStackedDialog, MfcExt::TStackedPage), the focus helpers that hand the Tab key from
// the dialog to the visible page and back (MfcExt::CFocusHelper), and the message helpers of the
// editor's and wizard's pages (ShowMessage, ShowResourceMessage).
//
// Pages are owned by whoever builds the dialog (usually its members); the dialog keeps one entry
// per added page. Exactly zero or one page is active (shown) at a time.
#pragma once

#include <list>
#include <string>

#include "platform/ui/Afx.h"

namespace MfcExt {

class TStackedDialog;
class TStackedPage;

class CFocusHelperClient {
 public:
  virtual ~CFocusHelperClient() = default;
  // Puts the focus on the first (forward) or last control of this window; true when one got it.
  virtual bool SetFocusToEdge(bool forward);
  // The Tab key ran onto this window's focus helper.
  virtual void FocusLeaving(bool forward) = 0;

  UINT m_nFirstCtrlId = 0;  // 0: none
  UINT m_nLastCtrlId = 0;   // 0: none

 protected:
  // The window whose children the ids name.
  virtual CWnd* FocusWindow() = 0;
};

// A 1 x 1 pixel tab stop (id 9999) that tells its client when it receives the focus.
class CFocusHelper : public CStatic {
 public:
  static constexpr UINT kId = 9999;
  explicit CFocusHelper(CFocusHelperClient* client) : m_pClient(client) {}
  // Makes the helper as a child of parent.
  BOOL Create(CWnd* parent);

 protected:
  void OnSetFocus(CWnd* previous);
  DECLARE_MESSAGE_MAP()

 private:
  CFocusHelperClient* m_pClient;
};

// One added page of a stacked dialog.
struct TStackedPageEntry {
  int created = 0;
  int active = 0;
  TStackedPage* page = nullptr;
  TStackedDialog* owner = nullptr;
  DWORD user[3] = {0, 0, 0};
};

class TStackedPage : public CDialog, public CFocusHelperClient {
 public:
  TStackedPage(UINT templateId, CWnd* parent);
  ~TStackedPage() override = default;

  // The page has just been shown.
  virtual void OnPageActivate() {}
  // The page has just passed validation and is being hidden.
  virtual void OnPageDeactivate() {}
  // The page window has just been created and placed.
  virtual void OnPageCreated() {}
  // The page window is about to be destroyed.
  virtual void OnPageDestroy() {}

  UINT TemplateId() const { return m_nTemplateId; }
  TStackedPageEntry* Entry() const { return m_pEntry; }
  TStackedDialog* Owner() const { return m_pEntry ? m_pEntry->owner : nullptr; }

  BOOL OnInitDialog() override;
  // Enter and Escape inside a page act on the owning dialog.
  void OnOK() override;
  void OnCancel() override;
  void FocusLeaving(bool forward) override;

 protected:
  CWnd* FocusWindow() override { return this; }

 private:
  friend class TStackedDialog;
  UINT m_nTemplateId;
  CFocusHelper m_focusHelper{this};
  TStackedPageEntry* m_pEntry = nullptr;
};

class TStackedDialog : public CDialog, public CFocusHelperClient {
 public:
  TStackedDialog(UINT placeholderId, UINT templateId, CWnd* parent);
  ~TStackedDialog() override = default;

  // Adds and creates a page (the dialog window must exist); a null page is ignored.
  void AddPage(TStackedPage* page, DWORD user1 = 0, DWORD user2 = 0, DWORD user3 = 0);
  // Leaves the active page (its validation may refuse: false, nothing changes) and shows page.
  bool ActivatePage(TStackedPage* page);
  bool ActivateFirstPage();
  // The page after the active one; after the last, or with none active, the first.
  bool ActivateNextPage();
  TStackedPage* GetActivePage() const;

  // After a page was shown (active) or hidden.
  virtual void OnPageSwitched(TStackedPage* /*page*/, bool /*active*/) {}

  BOOL OnInitDialog() override;
  void OnOK() override;
  void FocusLeaving(bool forward) override;

 protected:
  CWnd* FocusWindow() override { return this; }
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  UINT m_nPlaceholderId;
  std::list<TStackedPageEntry> m_entries;
  CFocusHelper m_focusHelper{this};
};

// A message box owned by window with the window's title as caption (no window: no owner and an
// empty caption); the box's answer.
int ShowMessage(CWnd* window, const std::string& text, UINT type);
// The same with a string of the calling module.
int ShowResourceMessage(CWnd* window, UINT stringId, UINT type);

}  // namespace MfcExt
