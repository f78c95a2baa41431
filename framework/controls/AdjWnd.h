// The container that places grid windows side by side (one row, two columns, one layer) and
// drives them with shared scroll bars: the grids of a row scroll vertically together, the grids
// of a column horizontally. Column 1 has the horizontal bar, row 0 the vertical bar, which
// works in per mille of the row's rows; with both bars a size grip fills the corner.
//
// A grid's handle holds its column in bits 0-7, its row in bits 8-15 and its layer in bits
// 16-23. A derived class creates and destroys the grids and lays them out.
#pragma once

#include "framework/controls/Widget.h"
#include "platform/ui/Afx.h"

class CArrayWnd;

class CAdjWnd : public CWnd, public CWidget {
 public:
  static constexpr unsigned nRow = 1;
  static constexpr unsigned nCol = 2;
  static constexpr unsigned nZ = 1;

  static unsigned long MakeHandle(unsigned column, unsigned row, unsigned layer) {
    return (column & 0xFF) | ((row & 0xFF) << 8) | ((layer & 0xFF) << 16);
  }
  static unsigned HandleCol(unsigned long handle) { return handle & 0xFF; }
  static unsigned HandleRow(unsigned long handle) { return (handle >> 8) & 0xFF; }
  static unsigned HandleLayer(unsigned long handle) { return (handle >> 16) & 0xFF; }

  CAdjWnd();
  ~CAdjWnd() override = default;

  // A visible child of the library's window class, id 0xE900.
  BOOL Create(RECT* rect, HWND parent);
  int IsRealize() const { return m_bCreated && ::IsWindow(m_hWnd); }
  void SetbHScroll(int on) { m_bHScroll = on; }
  int GetbHScroll() const { return m_bHScroll; }
  void SetbVScroll(int on) { m_bVScroll = on; }
  int GetbVScroll() const { return m_bVScroll; }

  int InsertWnd(CArrayWnd* wnd, unsigned column, unsigned row, unsigned layer);
  CArrayWnd* GetWnd(unsigned long handle) const;
  void SetFont(HFONT font, unsigned width, unsigned height);
  void SetEvtSink(CCtrlEvt* sink, unsigned count, const unsigned* masks);
  void GetScrollPos(unsigned long handle, unsigned& horizontal, unsigned& vertical) const;
  int SetHScrollInfo(unsigned long handle, unsigned minimum, unsigned maximum, unsigned page);
  int SetVScrollInfo(unsigned long handle, unsigned minimum, unsigned maximum, unsigned page);
  int HScroll(unsigned long handle, unsigned position);
  int VScroll(unsigned long handle, unsigned position);
  // The client rectangle without the bars.
  void GetClientRect(RECT* rect) const;
  unsigned Col2ScrollPos(unsigned column) const { return column; }
  unsigned ScrollPos2Col(unsigned position) const { return position; }
  // Rows and per-mille bar positions over the rows of row 0.
  unsigned Row2ScrollPos(unsigned row) const;
  unsigned ScrollPos2Row(unsigned position) const;
  // A point of that window's client area (packed as in mouse messages), to ProcessMouse.
  int FireProcessMouse(HWND from, LPARAM point, tagMOUSEEVT event, unsigned flags);

  CScrollBar& GetHScrollBar() { return m_HScroll; }
  CScrollBar& GetVScrollBar() { return m_VScroll; }
  HWND GetSizeGrip() const { return m_hSizeGrip; }

  virtual int ProcessKey(unsigned key, tagMODIFIER modifiers);
  virtual int ProcessMouse(POINT point, tagMOUSEEVT event, unsigned flags);
  virtual int ProcessTab(tagPROCESSTAB kind) = 0;
  virtual void RecalcLayout(RECT* rect);
  virtual int DoHScroll(unsigned long handle, unsigned position);
  virtual int DoVScroll(unsigned long handle, unsigned position);
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // Creates the grids (during creation) and destroys them (OnDestroy).
  virtual void CreateWnds() = 0;
  virtual void DestroyWnds() = 0;
  // Left to a derived class; the library never calls it.
  virtual void ResetWnds() = 0;

  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnPaint();
  void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  void OnSize(UINT type, int cx, int cy);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnSetFocus(CWnd* previous);
  void OnKillFocus(CWnd* next);
  DECLARE_MESSAGE_MAP()

 private:
  struct ScrollState {
    unsigned pos = 0;
    unsigned min = 0;
    unsigned maxPos = 0;
    unsigned page = 0;
  };
  static unsigned NewScrollPos(const ScrollState& state, UINT code, unsigned thumb, bool* changed);
  void UpdateScrollbar();

  CArrayWnd* m_pWnd[4] = {};
  CScrollBar m_HScroll;
  CScrollBar m_VScroll;
  HWND m_hSizeGrip = nullptr;
  int m_bHScroll = 1;
  int m_bVScroll = 1;
  CScrollBar* m_pHBar[2] = {};
  ScrollState m_col[2];
  CScrollBar* m_pVBar[2] = {};
  ScrollState m_row[2];
  int m_bCreated = 0;
};
