// Windows of register views: the edit field of one bit field of a special function register, and
// the tool tip that shows a register's description over every child window of a view.
//
// CZebSFRRTF20Ctrl is a one-line rich edit ("RichEdit20A" superclassed as "ATL:RichEdit20A") that
// shows a field of a 32-bit register word in a fixed number of digits of its radix. Its own
// window's messages go through the owner's map under the map id; the notifications it sends its
// parent reach it through the owner's map 0 chaining to the control:
//
//   BEGIN_MSG_MAP(CMyView)
//     MESSAGE_HANDLER(WM_USER + 34, OnFieldStored)  // wParam the field mask, lParam the new word
//     CHAIN_MSG_MAP_MEMBER(m_field)
//     CHAIN_MSG_MAP_MEMBER(m_tip)
//   ALT_MSG_MAP(1)
//   END_MSG_MAP()
//
//   CZebSFRRTF20Ctrl m_field{this, 1};
//   m_field.SetSFRMask(4, 4);           // bits 4 to 7
//   m_field.SetNewValue(0x00001234);   // shows "3"
//   m_field.InitControl(m_hWnd, rect, 6001);
//
// Typed digits of the radix are checked against the field's range as they change the text (a
// refused text beeps and the last accepted one comes back); digits that differ from the target's
// value show in the changed colours; Enter posts WM_USER+34. A field is `count` bits starting at
// `first` anywhere in the word.
#pragma once

#include <string>

#include "framework/targdata/ControllerInfo.h"
#include "platform/ui/Afx.h"
#include "platform/ui/AtlWin.h"
#include "platform/ui/Ole.h"

// Posted to the owner: the stored field (wParam: the field's mask at its place, lParam: the new
// register word), and the control's one size change (lParam: its RECT).
inline constexpr UINT WM_ZEBSFR_STOREVALUE = WM_USER + 34;
inline constexpr UINT WM_ZEBSFR_RESIZED = WM_USER + 36;

class CZebSFRRTF20Ctrl : public CContainedWindowT<CWindow> {
 public:
  // The font every control starts with: "courier new", 8 points, normal weight.
  static FONTDESC m_fontdesc;

  CZebSFRRTF20Ctrl(CMessageMap* owner, DWORD mapId);
  CZebSFRRTF20Ctrl(const CZebSFRRTF20Ctrl&) = delete;
  CZebSFRRTF20Ctrl& operator=(const CZebSFRRTF20Ctrl&) = delete;
  ~CZebSFRRTF20Ctrl();

  // Makes the window, a visible child of owner with the id (0: the low 16 bits of the object's
  // address), and shows the value. Answers 0, also when no window could be made.
  int InitControl(HWND owner, RECT& rect, int id);
  void SetSFRMask(int firstBit, int bitCount);
  // 8, 10 or 16 (anything else: 16); the format follows.
  void SetRadix(int radix);
  void SetNewValue(ULONG word);
  // OLE colours: unchanged non-zero sets the unchanged pair's colour, else the changed pair's.
  void SetBkGndColor(OLE_COLOR colour, int unchanged);
  void SetForeGndColor(OLE_COLOR colour, int unchanged);
  // Takes over the caller's reference to the font and uses it.
  void SetRtfFont(IFontDisp* font);
  void SetTooltipWindow(HWND tooltip) { m_hTooltip = tooltip; }
  void MoveCtrl(int x, int y);
  void GetCtrlSize(SIZE& size) const;

  // The parent's notifications of this control (WM_NOTIFY, WM_COMMAND EN_UPDATE).
  BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0);

  ULONG GetRegWord() const { return m_dwRegWord; }
  const std::string& GetFormatString() const { return m_strFormat; }
  int GetDigits() const { return m_nDigits; }
  UINT GetCtrlId() const { return m_nCtrlId; }
  const RECT& GetCtrlRect() const { return m_rect; }

 protected:
  void GenFormatString();
  void SetCtrlWithValue();
  void SetCharColor(bool putText);
  int CheckValueFromCtrl(bool beep);
  void StoreValue();
  bool IsKeyAllowed(WPARAM key) const;
  // The text as a value of the field; false unless every character is a digit of the radix.
  bool ParseField(const std::string& text, ULONG& value) const;
  ULONG PlacedMask() const { return m_nFirstBit >= 32 ? 0 : m_dwMask << m_nFirstBit; }
  LRESULT OnMsgFilter(MSGFILTER* filter);
  void OnRequestResize(const REQRESIZE* request);

  WORD m_nCtrlId = 0;
  RECT m_rect{};
  ULONG m_dwRegWord = 0;
  ULONG m_dwMask = 0xF;
  ULONG m_dwMin = 0;
  unsigned long long m_qwBound = 16;  // 2 to the power of the bit count
  int m_nFirstBit = 0;
  int m_nDigits = 1;
  int m_nRadix = 16;
  std::string m_strFormat = "%1.1X";
  std::string m_strTargetValue;
  std::string m_strEditText;
  CHARFORMAT2A m_cf{};
  DWORD m_dwEventMask = ENM_KEYEVENTS | ENM_MOUSEEVENTS | ENM_REQUESTRESIZE | ENM_SELCHANGE;
  COLORREF m_clrBkUnchanged = 0xC0C0C0;
  COLORREF m_clrTextUnchanged = 0x000000;
  COLORREF m_clrBkChanged = 0xFFFFFF;
  COLORREF m_clrTextChanged = 0x0000FF;
  IFontDisp* m_pFont = nullptr;
  HWND m_hOwner = nullptr;
  HWND m_hTooltip = nullptr;
  bool m_bPuttingText = false;  // the control's own text change is not checked
};

// A tool tip over the child windows of a register view that shows the register's description.
class CZebSFRTooltipCtrl : public CWindow {
 public:
  CZebSFRTooltipCtrl(CMessageMap* owner, DWORD mapId) : m_pOwnerMap(owner), m_dwMapId(mapId) {}
  CZebSFRTooltipCtrl(const CZebSFRTooltipCtrl&) = delete;
  CZebSFRTooltipCtrl& operator=(const CZebSFRTooltipCtrl&) = delete;
  ~CZebSFRTooltipCtrl();

  void SetParentWnd(HWND view) { m_hParent = view; }
  // Reads the register's description from the debug server's controller information and adds
  // a tool for every child of the view not of the class "ATL:STATIC". Non-zero on success.
  int InitSfrInfo(const char* registerName, IUnknown* debugServer);
  void Cleanup();
  const SpecialFunctionRegisterTag* GetSfrInfo() const { return m_pSfrInfo; }

  // The view's TTN_NEEDTEXTA of this tip and its mouse messages (relayed).
  BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0);

 private:
  static BOOL AddChildTool(HWND child, LPARAM self);

  CMessageMap* m_pOwnerMap = nullptr;
  DWORD m_dwMapId = 0;
  HWND m_hParent = nullptr;
  SpecialFunctionRegisterTag* m_pSfrInfo = nullptr;
};
