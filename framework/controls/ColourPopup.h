// The colour button and its popup: CZebColorButton is an owner-drawn push button with a colour
// swatch and a drop-down arrow; a click opens CColourPopup, a borderless window with a grid of
// 40 named colours, an optional default-colour box above the grid and an optional custom-colour
// box below it that asks the system's colour dialog. The popup reports hovering, acceptance and
// cancellation to the button (WM_COLOURPICK_*: wParam the colour, lParam 0), which keeps the
// colour and tells its own parent (lParam its control id). DDX_ColorButton exchanges the colour.
#pragma once

#include <string>

#include "platform/ui/Afx.h"

inline constexpr UINT WM_COLOURPICK_SELCHANGE = WM_USER + 1001;     // the colour under the mouse or the keys
inline constexpr UINT WM_COLOURPICK_DROPDOWN = WM_USER + 1002;      // the button opened its popup
inline constexpr UINT WM_COLOURPICK_CLOSEUP = WM_USER + 1003;       // the popup closed
inline constexpr UINT WM_COLOURPICK_SELENDOK = WM_USER + 1004;      // a colour was accepted
inline constexpr UINT WM_COLOURPICK_SELENDCANCEL = WM_USER + 1005;  // cancelled: the opening colour

// Cell indices besides the grid's 0..39.
inline constexpr int kColourCellNone = -1;
inline constexpr int kColourCellCustom = -2;
inline constexpr int kColourCellDefault = -3;

struct ColourTableEntry {
  COLORREF crColour;
  const char* szName;
};

class CZebColorButton;

class CColourPopup : public CWnd {
 public:
  CColourPopup();
  // Opens at once (Create) at the screen point; the popup deletes itself when its window goes.
  CColourPopup(CPoint point, COLORREF colour, CZebColorButton* owner, const char* defaultText = nullptr,
               const char* customText = nullptr);
  ~CColourPopup() override;

  BOOL Create(CPoint point, COLORREF colour, CZebColorButton* owner, const char* defaultText = nullptr,
              const char* customText = nullptr);
  BOOL PreTranslateMessage(MSG* msg) override;

  static const ColourTableEntry m_crColours[];
  static constexpr int kNumColours = 40;

  // What tests and owners may read.
  int GetCurrentIndex() const { return m_nCurrentSel; }
  int GetChosenIndex() const { return m_nChosenColourSel; }
  COLORREF GetSelectedColour() const { return m_crColour; }
  CToolTipCtrl& GetToolTips() { return m_ToolTip; }
  // A cell's rectangle (client coordinates); a box only when it has a text.
  BOOL GetCellRect(int index, RECT* rect) const;

 protected:
  static COLORREF GetColour(int index) { return m_crColours[index].crColour; }
  static const char* GetColourName(int index) { return m_crColours[index].szName; }
  int GetIndex(int row, int column) const;
  int GetRow(int index) const;
  int GetColumn(int index) const;
  void DrawCell(CDC* dc, int index);
  void ChangeSelection(int index);
  void EndSelection(UINT message);
  void SetWindowSize();
  void CreateToolTips();
  void FindCellFromColour(COLORREF colour);
  void Initialise();

  // The popup deletes itself with its window.
  void PostNcDestroy() override;
  void OnLButtonUp(UINT flags, CPoint point);
  void OnPaint();
  void OnMouseMove(UINT flags, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  BOOL OnQueryNewPalette();
  void OnPaletteChanged(CWnd* focusWindow);
  void OnKillFocus(CWnd* next);
  LRESULT OnActivateApp(WPARAM active, LPARAM threadId);

  int m_nNumColours = kNumColours;
  int m_nNumColumns = 0;
  int m_nNumRows = 0;
  int m_nBoxSize = 18;
  int m_nMargin = 0;
  int m_nCurrentSel = kColourCellNone;
  int m_nChosenColourSel = kColourCellNone;
  std::string m_strDefaultText;
  std::string m_strCustomText;
  CRect m_CustomTextRect;
  CRect m_DefaultTextRect;
  CRect m_WindowRect;
  CFont m_Font;
  CPalette m_Palette;
  COLORREF m_crInitialColour = CLR_DEFAULT;
  COLORREF m_crColour = CLR_DEFAULT;
  CToolTipCtrl m_ToolTip;
  CZebColorButton* m_pParent = nullptr;
  BOOL m_bChildWindowVisible = FALSE;

  DECLARE_MESSAGE_MAP()
};

class CZebColorButton : public CButton {
  DECLARE_DYNCREATE(CZebColorButton)

 public:
  CZebColorButton();
  ~CZebColorButton() override;

  COLORREF GetColor() const { return m_crColour; }
  // Ignored on a screen of few colours; repaints at once.
  void SetColor(COLORREF colour);
  COLORREF GetDefaultColor() const { return m_crDefaultColour; }
  void SetDefaultColor(COLORREF colour) { m_crDefaultColour = colour; }
  void SetDefaultText(const char* text) { m_strDefaultText = text ? text : ""; }
  void SetCustomText(const char* text) { m_strCustomText = text ? text : ""; }
  void SetTrackSelection(BOOL track) { m_bTrackSelection = track; }
  BOOL GetTrackSelection() const { return m_bTrackSelection; }
  BOOL IsPopupOpen() const { return m_bPopupActive; }

  void PreSubclassWindow() override;
  void DrawItem(tagDRAWITEMSTRUCT* item) override;
  // A filled triangle between the rectangle's corners: 0 down, 1 up, 2 left, 3 right.
  static void DrawArrow(CDC* dc, RECT* rect, int direction = 0, COLORREF colour = RGB(0, 0, 0));

 protected:
  void OnClicked();
  int OnCreate(LPCREATESTRUCT cs);
  LRESULT OnSelEndOK(WPARAM colour, LPARAM);
  LRESULT OnSelEndCancel(WPARAM colour, LPARAM);
  LRESULT OnSelChange(WPARAM colour, LPARAM);
  // The button's parent hears a notice with the colour and the button's id.
  void TellParent(UINT message, COLORREF colour);

  COLORREF m_crColour = CLR_DEFAULT;
  COLORREF m_crDefaultColour;
  std::string m_strDefaultText = "Automatic";
  std::string m_strCustomText = "More Colors...";
  BOOL m_bPopupActive = FALSE;
  BOOL m_bTrackSelection = FALSE;
  BYTE m_bFewColours = 0;

  DECLARE_MESSAGE_MAP()
};

// The colour of a subclassed CZebColorButton to (saving) or from the variable.
void DDX_ColorButton(CDataExchange* dx, int id, COLORREF& colour);
