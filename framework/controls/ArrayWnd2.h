// The grid window of the memory views as a host assembles them, and its controllers.
//
// `CArrayWnd2` takes its cells from a grid model (GridModel.h), its vertical position from a
// scroll model (`CAdjust`) shared with the grid beside it, and hands keys and mouse events to a
// controller (`ICtrl`). `CArrayWndCtrl` edits the cells of a value grid through its model;
// `CAdrCtrl` is the controller of the address column: scrolling prefetches the rows shown and an
// address entered moves the view there through the controller client. `CRetEdit` subclasses the
// edit field of the grid's editor so that Tab, Enter and Escape reach the grid as WM_NOTIFY
// codes 2, -4 and 1.
//
//   CArrayWnd2 values;                    CArrayWndCtrl valueCtrl;
//   values.SetModel(&valueModel);         valueCtrl.SetModel(&valueModel);
//   values.SetVAdjust(&vadjust);          valueCtrl.SetView(&values);
#pragma once

#include "framework/controls/Adjust.h"
#include "framework/controls/ArrayWnd.h"
#include "framework/controls/GridModel.h"
#include "framework/controls/Model.h"
#include "platform/com/Com.h"

class ICtrl {
 public:
  // Non-zero when handled.
  virtual int TranslateAcceleratorA(unsigned key, int modifier) = 0;
  virtual int TranslateMouse(POINT point, tagMOUSEEVT event, int flags) = 0;

 protected:
  ~ICtrl() = default;
};

class ICtrlClient {
 public:
  virtual void Notify(unsigned code, intptr_t param, ICtrl* sender) = 0;

 protected:
  ~ICtrlClient() = default;
};

// The edit field of a grid's editor: Tab, Enter and Escape become notifications.
class CRetEdit : public CEdit {
 public:
  static constexpr int NotifyTab = 2;
  static constexpr int NotifyReturn = -4;
  static constexpr int NotifyEscape = 1;

  // Target null: the notifications go to the edit field's parent with its control id.
  void SetIdent(unsigned ident, HWND target) {
    m_ident = ident;
    m_hTarget = target;
  }
  unsigned GetIdent() const { return m_ident; }
  HWND GetTarget() const { return m_hTarget; }

 protected:
  UINT OnGetDlgCode();
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()

 private:
  unsigned m_ident = 0;
  HWND m_hTarget = nullptr;
};

// The grid model's notices reach OnChanged_Model through a member observer (the scroll models' observer
// bases are IObservers too).
class CArrayWnd2 : public CArrayWnd, public IObserver_VAdjust, public IObserver_HAdjust, public ICtrl {
 public:
  // The id the editor's edit field notifies with while a controller client is set.
  static constexpr unsigned ClientNotifyId = 512;

  CArrayWnd2();
  ~CArrayWnd2() override;

  void SetModel(CArrayModel* model);
  CArrayModel* GetModel() const { return m_pModel; }
  void SetCtrl(ICtrl* ctrl) { m_pCtrl = ctrl; }
  ICtrl* GetCtrl() const { return m_pCtrl; }
  void SetCtrlClient(ICtrlClient* client);
  ICtrlClient* GetCtrlClient() const { return m_pCtrlClient; }
  void SetHAdjust(CAdjust* adjust);
  void SetVAdjust(CAdjust* adjust);
  CAdjust* GetHAdjust() const { return m_pHAdjust; }
  CAdjust* GetVAdjust() const { return m_pVAdjust; }
  CRetEdit& GetRetEdit() { return m_retEdit; }

  int GetCellWidth(unsigned column) override;
  int GetCellHeight(unsigned row) override;
  void DrawCell(HDC dc, unsigned row, unsigned column, RECT* rect) override;
  int GetCellText(unsigned row, unsigned column, char* text, unsigned size) override;
  int CanEditCell(unsigned row, unsigned column) override;
  void HScroll(unsigned column) override;
  void VScroll(unsigned row) override;
  void OnRealize() override;
  int ProcessKey(unsigned key, tagMODIFIER modifiers) override;
  int ProcessMouse(POINT point, tagMOUSEEVT event, unsigned flags) override;

  // The grid model's notices.
  void OnChanged_Model(unsigned hint, intptr_t param, IModel* model);
  void OnChanged_VAdjust(unsigned hint, intptr_t param, IModel* model) override;
  void OnChanged_HAdjust(unsigned, intptr_t, IModel*) override {}

  // The grid's own controller part answers nothing.
  int TranslateAcceleratorA(unsigned, int) override { return 0; }
  int TranslateMouse(POINT, tagMOUSEEVT, int) override { return 0; }

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnEditEscape(NMHDR* header, LRESULT* result);
  void OnEditReturn(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  ICtrl* m_pCtrl = nullptr;
  ICtrlClient* m_pCtrlClient = nullptr;
  CArrayModel* m_pModel = nullptr;
  CAdjust* m_pHAdjust = nullptr;
  CAdjust* m_pVAdjust = nullptr;
  CRetEdit m_retEdit;
  struct ModelObserver : IObserver {
    CArrayWnd2* owner = nullptr;
    void OnChanged(unsigned hint, intptr_t param, IModel* model) override {
      owner->OnChanged_Model(hint, param, model);
    }
  } m_modelObserver;
};

// The controller of a value grid: keys and clicks move and edit, the model applies the edits.
class CArrayWndCtrl : public ICtrl, public ICtrlClient {
 public:
  CArrayWndCtrl() = default;
  CArrayWndCtrl(const CArrayWndCtrl& other) = default;
  CArrayWndCtrl& operator=(const CArrayWndCtrl& other) = default;
  virtual ~CArrayWndCtrl() = default;

  void SetModel(CArrayModel* model) { m_pModel = model; }
  CArrayModel* GetModel() const { return m_pModel; }
  void SetCtrlClient(ICtrlClient* client) { m_pCtrlClient = client; }
  ICtrlClient* GetCtrlClient() const { return m_pCtrlClient; }
  // Stores the view and makes this controller the view's controller.
  void SetView(CArrayWnd2* view);
  CArrayWnd2* GetView() const { return m_pView; }

  unsigned GetCurCol() const;
  unsigned GetCurRow() const;
  int IsVisible(unsigned row, unsigned column) const;
  int EditCell(unsigned row, unsigned column);
  // 0 when the view edits no cell, or when the model refused the text (the edit stays open).
  int EndEdit(int commit);

  int TranslateAcceleratorA(unsigned key, int modifier) override;
  int TranslateMouse(POINT point, tagMOUSEEVT event, int flags) override;
  // Non-zero when the model took the text.
  virtual int Apply(unsigned row, unsigned column, const char* text);
  // Code 0: the edit ends, committed when param is non-zero.
  void Notify(unsigned code, intptr_t param, ICtrl* sender) override;

 protected:
  ICtrlClient* m_pCtrlClient = nullptr;
  CArrayModel* m_pModel = nullptr;
  CArrayWnd2* m_pView = nullptr;
};

// The controller of the address column. Its grid model must be a CAdrModel.
class CAdrCtrl : public CArrayWndCtrl, public IObserver_VAdjust {
 public:
  CAdrCtrl() = default;
  CAdrCtrl(const CAdrCtrl& other);
  CAdrCtrl& operator=(const CAdrCtrl& other);
  ~CAdrCtrl() override;

  void SetVAdjust(CAdjust* adjust);
  // Replaces the debug server site the addresses are evaluated with (null: plain numbers).
  void SetClientSite(IUnknown* site);
  IUnknown* GetClientSite() const { return m_pSite; }

  // Prefetches the rows from the first shown to first + page + 1.
  void OnChanged_VAdjust(unsigned hint, intptr_t param, IModel* model) override;
  // An address within the model's range: aligned to start a row, and the controller client is
  // told Notify(0, {row, column}, this).
  int Apply(unsigned row, unsigned column, const char* text) override;

 private:
  CAdjust* m_pVAdjust = nullptr;
  IUnknown* m_pSite = nullptr;
};
