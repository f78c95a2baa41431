// The editable list box and its button bar. `MfcExt::CListBoxEx` is an owner-drawn drag list whose
// rows the user edits in place (an in-place edit, with a "..." button when the edit style asks
// for it), adds, deletes and moves (keys, drag and drop); users override its hooks.
// `MfcExt::CListBoxExBuddy` is a bar with the list's title and the buttons New, Delete, Move Up
// and Move Down that work the list.
#pragma once

#include "platform/ui/Afx.h"
#include "targintf/common/InPlaceCtrls.h"

namespace MfcExt {

class CListBoxEx : public CDragListBox {
 public:
  // Bit 14 of the edit style: the row gets the browse button; the other bits go to the edit.
  static constexpr DWORD kBrowseButton = 0x4000;
  // The in-place controls' ids.
  static constexpr UINT kEditId = 1;
  static constexpr UINT kButtonId = 2;

  ~CListBoxEx() override;
  // Adds the list's styles; makes it a drag list with its in-place controls.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Once: the in-place edit and button.
  void CreateInPlaceControls();
  DWORD GetEditStyle() const { return m_editStyle; }
  // A different style recreates the in-place controls.
  void SetEditStyle(DWORD style);
  void AllowEditing(BOOL allow) { m_editAllowed = allow; }
  void AllowDragging(BOOL allow) { m_dragAllowed = allow; }
  // -1: the current row; past the last row: a new empty row.
  void StartEdit(int index = -1);
  void StartEditNew();
  void SetEditText(LPCSTR text);
  void EndEdit(BOOL cancel);
  void ReplaceItem(int index, LPCSTR text, DWORD_PTR data);
  void SetItemText(int index, LPCSTR text);
  void SwapItems(int a, int b);
  void MoveUp(int index);
  void MoveDown(int index);
  int GetCurrentIndex() const { return m_current; }
  int GetEditIndex() const { return m_editIndex; }
  int GetInsertIndex() const { return m_insert; }
  CInPlaceEdit* GetInPlaceEdit() const { return m_edit; }
  CInPlaceButton* GetInPlaceButton() const { return m_button; }

  void MeasureItem(tagMEASUREITEMSTRUCT* item) override;
  void DrawItem(tagDRAWITEMSTRUCT* item) override;
  BOOL BeginDrag(CPoint point) override;
  void CancelDrag(CPoint point) override;
  UINT Dragging(CPoint point) override;
  // The dragged row takes the place of the row it is dropped on.
  void Dropped(int sourceIndex, CPoint point) override;
  // The XOR marker on the row's top edge (the old one taken away first).
  void DrawInsert(int index) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  // The hooks.
  virtual void OnSelChanged(int) {}
  virtual void OnDblClickItem(int) {}
  virtual BOOL CanEditItem(int) { return TRUE; }
  // FALSE turns an accepting end into a cancelling one.
  virtual BOOL OnEndEdit(int, BOOL) { return TRUE; }
  virtual void OnBrowse(int) {}
  virtual void OnDeleteItem(int) {}
  virtual void OnItemAdded(int) {}
  virtual void OnItemMoved(int, int) {}

 protected:
  void PreSubclassWindow() override;
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  LRESULT OnSysKey(WPARAM key, LPARAM data);
  LRESULT OnInPlaceCtrlMsg(WPARAM wParam, LPARAM lParam);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  int RowHeight();
  int SelectedRow() const;
  void SelectRow(int index);
  void DestroyInPlaceControls();
  void DrawInsertMarker(int index);

  CInPlaceEdit* m_edit = nullptr;
  CInPlaceButton* m_button = nullptr;
  DWORD m_editStyle = kBrowseButton;
  int m_current = -1;
  int m_editIndex = -1;
  int m_newIndex = -1;
  int m_insert = -1;
  BOOL m_editAllowed = TRUE;
  BOOL m_dragAllowed = TRUE;
};

class CListBoxExBuddy : public CWnd {
 public:
  static constexpr int kButtons = 4;
  static constexpr int kNone = 4;
  // The strip's bitmap resource (88 x 20, four 22 x 20 glyphs) of the module that makes the bar.
  static constexpr UINT kStripBitmap = 210;

  // Another strip of the same module, before Create.
  void SetStripBitmap(UINT id) { m_stripId = id; }
  BOOL Create(LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetListBox(CListBoxEx* list) { m_list = list; }
  CListBoxEx* GetListBox() const { return m_list; }
  CRect GetButtonRect(int button) const { return m_buttons[button]; }
  int GetHotButton() const { return m_hot; }
  BOOL IsPressed() const { return m_pressed; }
  CToolTipCtrl& GetToolTip() { return m_tips; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnNeedText(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  int ButtonAt(CPoint point) const;
  void Layout(int cx, int cy);
  void InvalidateButton(int button);
  void RunAction(int button);

  CListBoxEx* m_list = nullptr;
  CBitmap m_strip;
  UINT m_stripId = kStripBitmap;
  CRect m_buttons[kButtons];
  int m_hot = kNone;
  BOOL m_pressed = FALSE;
  CToolTipCtrl m_tips;
};

}  // namespace MfcExt
