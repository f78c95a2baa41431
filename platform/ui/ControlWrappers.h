// The class library's wrappers of the standard and common controls: CStatic, CButton, CEdit,
// CComboBox, CListBox, CScrollBar, CSpinButtonCtrl, CProgressCtrl and CHeaderCtrl, each a thin
// object over its window (Create makes one, SubclassDlgItem and DDX_Control take a dialog's), and
// CListView, a view whose window is a report list (GetListCtrl).
#pragma once

#include <string>

#include "platform/ui/AfxCmn.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DC.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Wnd.h"

// Wraps native control windows in objects whose inline methods mostly send one message to m_hWnd,
// so the state lives in the window and the object holds next to none. A class's private Send makes
// that call; in the combo and list boxes Int narrows the answer to int and Index widens an index
// for wParam. Methods therefore need a window first, from Create or from taking over a dialog's
// control. Answers come back as the control gives them, error values such as CB_ERR and LB_ERR
// included. Owner-draw requests travel the other way, from the parent back to the object.
class CStatic : public CWnd {
 public:
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
};

// The owner-draw requests of a control whose parent reflects them (WM_DRAWITEM, WM_MEASUREITEM)
// reach DrawItem and MeasureItem of its object unless its map takes them.
class CButton : public CWnd {
 public:
  BOOL Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const { return static_cast<int>(Send(BM_GETCHECK)); }
  void SetCheck(int check) { Send(BM_SETCHECK, static_cast<WPARAM>(check)); }
  // BST_CHECKED/INDETERMINATE, BST_PUSHED, BST_FOCUS.
  UINT GetState() const { return static_cast<UINT>(Send(BM_GETSTATE)); }
  // Changes the pushed look without a click, so the parent gets no BN_CLICKED from it.
  void SetState(BOOL highlight) { Send(BM_SETSTATE, highlight ? TRUE : FALSE); }
  // The style word holds the class's own bits in its low half and the WS_ bits in its high half,
  // so the mask leaves the BS_ part: WS_CHILD (0x40000000) drops out and BS_GROUPBOX (7) stays.
  UINT GetButtonStyle() const { return static_cast<UINT>(GetStyle()) & 0xFFFF; }
  virtual void DrawItem(tagDRAWITEMSTRUCT* item);
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(m_hWnd, message, w, l); }
};

class CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Start and end come packed as two 16-bit halves, start in the low word: a selection from 3 to 7
  // is 0x00070003. Positions that need more than 16 bits don't fit this form.
  DWORD GetSel() const { return static_cast<DWORD>(Send(EM_GETSEL)); }
  void GetSel(int& start, int& end) const;
  // end -1: to the end of the text; start -1: no selection.
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void SetSel(DWORD selection, BOOL noScroll = FALSE);
  // Replaces the selected text, or inserts at the caret when nothing is selected.
  void ReplaceSel(LPCSTR text, BOOL canUndo = FALSE) { Send(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text)); }
  // A maximum of 0 stands for no practical limit and not for an empty field.
  void LimitText(int maximum = 0) { Send(EM_LIMITTEXT, static_cast<WPARAM>(maximum)); }
  void SetLimitText(UINT maximum) { Send(EM_SETLIMITTEXT, maximum); }
  UINT GetLimitText() const { return static_cast<UINT>(Send(EM_GETLIMITTEXT)); }
  // The answer is the message's success flag and not the earlier read-only state. That state can
  // be read from the window's style, where ES_READONLY is kept.
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(Send(EM_SETREADONLY, readOnly)); }
  BOOL GetModify() const { return static_cast<BOOL>(Send(EM_GETMODIFY)); }
  void SetModify(BOOL modified = TRUE) { Send(EM_SETMODIFY, modified); }
  int GetLineCount() const { return static_cast<int>(Send(EM_GETLINECOUNT)); }
  // The two counts swap places on the way: the message carries characters in wParam and lines in
  // lParam, while the method takes lines first. Both are relative, so LineScroll(-2) goes two
  // lines back.
  BOOL LineScroll(int lines, int chars = 0) { return static_cast<BOOL>(Send(EM_LINESCROLL, chars, lines)); }
  int GetFirstVisibleLine() const { return static_cast<int>(Send(EM_GETFIRSTVISIBLELINE)); }
  BOOL CanUndo() const { return static_cast<BOOL>(Send(EM_CANUNDO)); }
  BOOL Undo() { return static_cast<BOOL>(Send(EM_UNDO)); }
  void EmptyUndoBuffer() { Send(EM_EMPTYUNDOBUFFER); }
  void Cut() { Send(WM_CUT); }
  void Copy() { Send(WM_COPY); }
  void Paste() { Send(WM_PASTE); }
  void Clear() { Send(WM_CLEAR); }

 private:
  LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(m_hWnd, message, w, l); }
};

class CComboBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // With CBS_SORT the item goes to its place in the order, so use the returned index instead of
  // assuming the end. In an owner-drawn box without CBS_HASSTRINGS the pointer itself is stored as
  // the item's data.
  int AddString(LPCSTR text) { return Int(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
  // An index of -1 appends. The given position is used even in a sorted box, so mixing this with
  // AddString can leave the items out of order. An index past the end gives an error value.
  int InsertString(int index, LPCSTR text) {
    return Int(CB_INSERTSTRING, Index(index), reinterpret_cast<LPARAM>(text));
  }
  // Answers the number of items left. The items behind the deleted one move up a place, so a loop
  // that deletes several should run from the highest index to the lowest.
  int DeleteString(UINT index) { return Int(CB_DELETESTRING, index); }
  void ResetContent() { Int(CB_RESETCONTENT); }
  int GetCount() const { return Int(CB_GETCOUNT); }
  int GetCurSel() const { return Int(CB_GETCURSEL); }
  // Passing -1 clears the selection and also answers -1, so that answer alone doesn't mean
  // failure. The parent gets no CBN_SELCHANGE for a selection made this way.
  int SetCurSel(int index) { return Int(CB_SETCURSEL, Index(index)); }
  // The message carries no buffer size, so the buffer must hold GetLBTextLen(index) + 1 bytes: a
  // text of 5 bytes needs 6 with its terminator.
  int GetLBText(int index, LPSTR text) const { return Int(CB_GETLBTEXT, Index(index), reinterpret_cast<LPARAM>(text)); }
  void GetLBText(int index, std::string& text) const;
  int GetLBTextLen(int index) const { return Int(CB_GETLBTEXTLEN, Index(index)); }
  // The search begins behind start and wraps round to it, so -1 searches from the first item. With
  // items A, B, C and start 1 the order is C, A, B.
  int FindString(int start, LPCSTR text) const {
    return Int(CB_FINDSTRING, Index(start), reinterpret_cast<LPARAM>(text));
  }
  int FindStringExact(int start, LPCSTR text) const {
    return Int(CB_FINDSTRINGEXACT, Index(start), reinterpret_cast<LPARAM>(text));
  }
  // Finds like FindString and then selects the match; without one the selection stays as it was
  // and the answer is an error value.
  int SelectString(int start, LPCSTR text) {
    return Int(CB_SELECTSTRING, Index(start), reinterpret_cast<LPARAM>(text));
  }
  // Goes through Send and not Int, because the data word is pointer-sized and a cut to int would
  // lose the upper half of a pointer in a 64-bit build. An invalid index answers CB_ERR, which
  // looks the same as a stored -1.
  DWORD_PTR GetItemData(int index) const { return static_cast<DWORD_PTR>(Send(CB_GETITEMDATA, Index(index))); }
  int SetItemData(int index, DWORD_PTR data) { return Int(CB_SETITEMDATA, Index(index), static_cast<LPARAM>(data)); }
  // The edit field's selection: LOWORD the start, HIWORD the end (CB_ERR without a field).
  DWORD GetEditSel() const { return static_cast<DWORD>(Send(CB_GETEDITSEL)); }
  // Both ends share one lParam as 16-bit halves, start low and end high. A start of -1 becomes
  // 0xFFFF there and removes the selection; an end of -1 reaches to the end of the text.
  BOOL SetEditSel(int start, int end) {
    return static_cast<BOOL>(Send(CB_SETEDITSEL, 0, MAKELPARAM(static_cast<WORD>(start), static_cast<WORD>(end))));
  }
  BOOL LimitText(int maximum) { return static_cast<BOOL>(Send(CB_LIMITTEXT, static_cast<WPARAM>(maximum))); }
  void ShowDropDown(BOOL show = TRUE) { Send(CB_SHOWDROPDOWN, show); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(Send(CB_GETDROPPEDSTATE)); }
  // Index -1 asks for the height of the selection field instead of an item's; SetItemHeight
  // follows the same rule.
  int GetItemHeight(int index) const { return Int(CB_GETITEMHEIGHT, Index(index)); }
  int SetItemHeight(int index, UINT height) { return Int(CB_SETITEMHEIGHT, Index(index), static_cast<LPARAM>(height)); }
  void Cut() { Send(WM_CUT); }
  void Copy() { Send(WM_COPY); }
  void Paste() { Send(WM_PASTE); }
  void Clear() { Send(WM_CLEAR); }
  virtual void DrawItem(tagDRAWITEMSTRUCT* item);
  virtual void MeasureItem(tagMEASUREITEMSTRUCT* item);
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  // Widens by way of a signed pointer-sized integer, so that -1 fills the whole wParam and the
  // control reads it as -1 again after casting back.
  static WPARAM Index(int index) { return static_cast<WPARAM>(static_cast<intptr_t>(index)); }
  LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(m_hWnd, message, w, l); }
  int Int(UINT message, WPARAM w = 0, LPARAM l = 0) const { return static_cast<int>(Send(message, w, l)); }
};

class CListBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(LPCSTR text) { return Int(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
  int InsertString(int index, LPCSTR text) {
    return Int(LB_INSERTSTRING, Index(index), reinterpret_cast<LPARAM>(text));
  }
  int DeleteString(UINT index) { return Int(LB_DELETESTRING, index); }
  void ResetContent() { Int(LB_RESETCONTENT); }
  int GetCount() const { return Int(LB_GETCOUNT); }
  int GetCurSel() const { return Int(LB_GETCURSEL); }
  // For single-selection boxes: a multiple-selection one answers LB_ERR, and SetSel takes its
  // place there. As in the combo box, -1 clears and also answers -1.
  int SetCurSel(int index) { return Int(LB_SETCURSEL, Index(index)); }
  int GetText(int index, LPSTR text) const { return Int(LB_GETTEXT, Index(index), reinterpret_cast<LPARAM>(text)); }
  void GetText(int index, std::string& text) const;
  int GetTextLen(int index) const { return Int(LB_GETTEXTLEN, Index(index)); }
  int FindString(int start, LPCSTR text) const {
    return Int(LB_FINDSTRING, Index(start), reinterpret_cast<LPARAM>(text));
  }
  int FindStringExact(int start, LPCSTR text) const {
    return Int(LB_FINDSTRINGEXACT, Index(start), reinterpret_cast<LPARAM>(text));
  }
  int SelectString(int start, LPCSTR text) {
    return Int(LB_SELECTSTRING, Index(start), reinterpret_cast<LPARAM>(text));
  }
  DWORD_PTR GetItemData(int index) const { return static_cast<DWORD_PTR>(Send(LB_GETITEMDATA, Index(index))); }
  int SetItemData(int index, DWORD_PTR data) { return Int(LB_SETITEMDATA, Index(index), static_cast<LPARAM>(data)); }
  int GetSel(int index) const { return Int(LB_GETSEL, Index(index)); }
  // Here the flag is wParam and the index lParam, the reverse of SetItemData. An index of -1
  // applies the flag to the whole list, and a single-selection box answers LB_ERR.
  int SetSel(int index, BOOL select = TRUE) { return Int(LB_SETSEL, select, index); }
  int GetSelCount() const { return Int(LB_GETSELCOUNT); }
  int GetItemHeight(int index) const { return Int(LB_GETITEMHEIGHT, Index(index)); }
  int SetItemHeight(int index, UINT height) { return Int(LB_SETITEMHEIGHT, Index(index), static_cast<LPARAM>(height)); }
  // The item at a client point; outside is TRUE when no item is there.
  UINT ItemFromPoint(CPoint point, BOOL& outside) const {
    // The answer packs the item in the low word and the outside flag in the high word: 0x00010004
    // means that the point hit no item and that item 4 is nearest.
    const DWORD answer = static_cast<DWORD>(Send(LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y)));
    outside = HIWORD(answer) != 0;
    return LOWORD(answer);
  }
  virtual void DrawItem(tagDRAWITEMSTRUCT* item);
  virtual void MeasureItem(tagMEASUREITEMSTRUCT* item);
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  static WPARAM Index(int index) { return static_cast<WPARAM>(static_cast<intptr_t>(index)); }
  LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(m_hWnd, message, w, l); }
  int Int(UINT message, WPARAM w = 0, LPARAM l = 0) const { return static_cast<int>(Send(message, w, l)); }
};

// A list box with a check box in front of every item: an owner-drawn list box (LBS_OWNERDRAWFIXED
// with LBS_HASSTRINGS) that draws its items itself. A click on an item's box or Space on the
// focused item toggles it (with BS_AUTOCHECKBOX, the default) and the parent hears CLBN_CHKCHANGE.
class CCheckListBox : public CListBox {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  // BS_AUTOCHECKBOX (or BS_CHECKBOX; 0 takes the boxes away); set when the window is made.
  void SetCheckStyle(UINT style);
  UINT GetCheckStyle() const { return m_checkStyle; }
  // 0 unchecked, 1 checked, 2 indeterminate.
  void SetCheck(int index, int check);
  int GetCheck(int index) const;
  void DrawItem(tagDRAWITEMSTRUCT* item) override;

 private:
  UINT m_checkStyle = 0x0003;  // BS_AUTOCHECKBOX
};

// A scroll bar control ("ScrollBar"): the scroll calls with SB_CTL on its window.
class CScrollBar : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
  int SetScrollPos(int position, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, position, redraw); }
  void GetScrollRange(int* minimum, int* maximum) const { ::GetScrollRange(m_hWnd, SB_CTL, minimum, maximum); }
  void SetScrollRange(int minimum, int maximum, BOOL redraw = TRUE) {
    ::SetScrollRange(m_hWnd, SB_CTL, minimum, maximum, redraw);
  }
  void ShowScrollBar(BOOL show = TRUE) { ::ShowScrollBar(m_hWnd, SB_CTL, show); }
  BOOL EnableScrollBar(UINT arrows = ESB_ENABLE_BOTH) { return ::EnableScrollBar(m_hWnd, SB_CTL, arrows); }
  BOOL SetScrollInfo(SCROLLINFO* info, BOOL redraw = TRUE) {
    ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw);
    // ::SetScrollInfo gives back the scroll box's position, which may well be 0, so its answer
    // can't serve as a success flag.
    return TRUE;
  }
  BOOL GetScrollInfo(SCROLLINFO* info, UINT mask = SIF_ALL);
  // The largest position: the maximum less the page, plus one.
  int GetScrollLimit();
};

class CSpinButtonCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // The message wants the upper end in the low word and the lower end in the high word:
  // SetRange(0, 100) sends low 100 and high 0. A lower end greater than the upper one is allowed
  // and turns the arrows' direction round.
  void SetRange(short lower, short upper) {
    Send(UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(upper), static_cast<WORD>(lower)));
  }
  void SetRange32(int lower, int upper) {
    Send(UDM_SETRANGE32, static_cast<WPARAM>(static_cast<intptr_t>(lower)), upper);
  }
  DWORD GetRange() const { return static_cast<DWORD>(Send(UDM_GETRANGE)); }
  void GetRange(int& lower, int& upper) const;
  void GetRange32(int& lower, int& upper) const { GetRange(lower, upper); }
  // Carries 16 bits that are read back as signed, so positions from -32768 to 32767 survive;
  // SetPos32 is for those beyond. The answer is the previous position.
  int SetPos(int position) { return static_cast<int>(Send(UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(position), 0))); }
  // The low word is the position, and a non-zero high word reports that the buddy's text couldn't
  // be read as one. Position 7 with an unreadable buddy comes back as 0x00010007, or 65543;
  // GetPos32 keeps the two apart.
  int GetPos() const { return static_cast<int>(Send(UDM_GETPOS)); }
  int SetPos32(int position) { return static_cast<int>(Send(UDM_SETPOS32, 0, position)); }
  int GetPos32(BOOL* error = nullptr) const {
    return static_cast<int>(Send(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
  }
  CWnd* SetBuddy(CWnd* buddy);
  CWnd* GetBuddy() const;

 private:
  LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(m_hWnd, message, w, l); }
};

class CProgressCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Packs lower into the low word and upper into the high word, the reverse of the up-down
  // control's order.
  void SetRange(short lower, short upper) {
    Send(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
  }
  void SetRange32(int lower, int upper) {
    Send(PBM_SETRANGE32, static_cast<WPARAM>(static_cast<intptr_t>(lower)), upper);
  }
  void GetRange(int& lower, int& upper) const;
  // Each answers the previous position.
  int SetPos(int position) {
    return static_cast<int>(Send(PBM_SETPOS, static_cast<WPARAM>(static_cast<intptr_t>(position))));
  }
  int GetPos() const { return static_cast<int>(Send(PBM_GETPOS)); }
  // The position stays within the range, so an offset of 20 from 90 in a bar of 0 to 100 ends at
  // 100.
  int OffsetPos(int delta) {
    return static_cast<int>(Send(PBM_DELTAPOS, static_cast<WPARAM>(static_cast<intptr_t>(delta))));
  }
  int SetStep(int step) {
    return static_cast<int>(Send(PBM_SETSTEP, static_cast<WPARAM>(static_cast<intptr_t>(step))));
  }
  // Moves on by the SetStep amount; a step past the end starts over near the beginning instead of
  // stopping.
  int StepIt() { return static_cast<int>(Send(PBM_STEPIT)); }

 private:
  LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(m_hWnd, message, w, l); }
};

class CHeaderCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetItemCount() const { return static_cast<int>(Send(HDM_GETITEMCOUNT)); }
  int InsertItem(int index, HDITEM* item) {
    return static_cast<int>(Send(HDM_INSERTITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL DeleteItem(int index) { return static_cast<BOOL>(Send(HDM_DELETEITEM, static_cast<WPARAM>(index))); }
  // item->mask must be set before the call, as it names the fields to fill; a text request also
  // needs a buffer and its size in the item.
  BOOL GetItem(int index, HDITEM* item) const {
    return static_cast<BOOL>(Send(HDM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL SetItem(int index, HDITEM* item) {
    return static_cast<BOOL>(Send(HDM_SETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }

 private:
  LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(m_hWnd, message, w, l); }
};

// A view whose window is a report list ("SysListView32", LVS_REPORT added to the style): its
// notifications come back to the view reflected (ON_NOTIFY_REFLECT), and GetListCtrl works the
// list through the same window.
class CListView : public CView {
 public:
  ~CListView() override;
  CListCtrl& GetListCtrl() const;
  BOOL Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              CCreateContext* context) override;
  // The list draws itself: no OnDraw.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Mutable because the const GetListCtrl hands out a non-const reference to it.
  mutable CListCtrl m_list;  // the view's window, never attached
};
