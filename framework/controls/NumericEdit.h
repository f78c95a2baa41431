// Unsigned 32-bit numbers as binary, decimal or hexadecimal text (MfcExt::CNumericString) and an
// edit control for them (MfcExt::CNumericEdit) that swallows keys that cannot belong to a number
// of its type, checks every change against the type, a digit limit and optional bounds, undoes a
// change it refuses (never showing a message; optionally beeping) and exchanges the value with
// a dialog's member. User-interface thread only.
#pragma once

#include <string>

#include "framework/base/system/NumberParsing.h"
#include "platform/ui/Afx.h"

namespace MfcExt {

// How a formatted number is decorated.
enum tagNumDeco : int32_t {
  NumDecoNone = 0,
  NumDecoPrefix = 1,  // "0x" before hexadecimal digits
  NumDecoSuffix = 2,  // "b" after binary, "h" after hexadecimal digits
};

// A digit count that means no limit.
inline constexpr DWORD NUMERIC_NO_LIMIT = 0xFFFFFFFF;

// The text is the string itself.
class CNumericString : public std::string {
 public:
  CNumericString() = default;
  CNumericString(const char* text) : std::string(text ? text : "") {}  // NOLINT: a text converts
  CNumericString(const std::string& text) : std::string(text) {}       // NOLINT: a text converts
  CNumericString(DWORD value, tagNumType type, tagNumDeco deco, DWORD maxDigits = NUMERIC_NO_LIMIT,
                 BOOL leadZero = FALSE) {
    CNumericString::SetValue(value, type, deco, maxDigits, leadZero);
  }
  CNumericString(const CNumericString&) = default;
  CNumericString& operator=(const CNumericString&) = default;

  // Formats: at least one digit, at most maxDigits (higher digits dropped), zeros up to the
  // limit with leadZero, upper-case letters; type 0 formats as decimal.
  virtual void SetValue(DWORD value, tagNumType type, tagNumDeco deco, DWORD maxDigits = NUMERIC_NO_LIMIT,
                        BOOL leadZero = FALSE);
  // The value of a valid text (leading zeros counted as digits), else 0.
  virtual DWORD GetValue(tagNumType type, DWORD* digits = nullptr) const;
  // Parses by type (0: detected from a "0x" prefix or a "b"/"h" suffix). An empty text, a
  // character that is no digit of the type and a value beyond 32 bits are refused. The digit
  // count leaves leading zeros out unless countLeadZeros.
  virtual BOOL CheckString(tagNumType type, DWORD* value = nullptr, DWORD* digits = nullptr,
                           BOOL countLeadZeros = FALSE) const;

  // A digit of the type (value out), or with allowDeco a decoration letter (value 0).
  static BOOL CheckChar(char ch, tagNumType type, BOOL allowDeco, DWORD* value = nullptr);
  // The digit's value, 0 for a character that is no digit of the type.
  static DWORD CharValue(char ch, tagNumType type);
  // "0"-"9", "A"-"F"; "0" beyond 15.
  static char Char(DWORD digit);
};

class CNumericEdit : public CEdit {
 public:
  explicit CNumericEdit(tagNumType type = NumTypeDecimal, tagNumDeco deco = NumDecoNone,
                        DWORD maxDigits = NUMERIC_NO_LIMIT, BOOL leadZero = FALSE);
  ~CNumericEdit() override;

  // Takes the dialog's edit and shows the current text.
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  void UnsubclassDlgItem();
  // Accepted changes also go as WM_NOTIFY (EN_UPDATE) to this window, under the ID.
  void SetATLParentNotification(UINT id, HWND notifyWindow);

  void SetBeepOnError(BOOL beep) { m_bBeepOnError = beep; }
  void SetCheckValueOnChange(BOOL check) { m_bCheckValueOnChange = check; }
  void SetAllowEmpty(BOOL allow) { m_bAllowEmpty = allow; }
  void SetLowBound(DWORD bound) {
    m_dwLowBound = bound;
    m_bLowBoundUsed = TRUE;
  }
  void SetHighBound(DWORD bound) {
    m_dwHighBound = bound;
    m_bHighBoundUsed = TRUE;
  }
  void RemoveLowBound() { m_bLowBoundUsed = FALSE; }
  void RemoveHighBound() { m_bHighBoundUsed = FALSE; }
  DWORD GetLowBound() const { return m_dwLowBound; }
  DWORD GetHighBound() const { return m_dwHighBound; }
  BOOL IsLowBoundUsed() const { return m_bLowBoundUsed; }
  BOOL IsHighBoundUsed() const { return m_bHighBoundUsed; }
  tagNumType GetNumType() const { return m_numType; }
  tagNumDeco GetNumDeco() const { return m_numDeco; }
  DWORD GetMaxNumDig() const { return m_dwMaxNumDig; }
  BOOL GetLeadZero() const { return m_bLeadZero; }
  // With keepValue the text shows the same value in the new form.
  void SetNumType(tagNumType type, BOOL keepValue = TRUE);
  void SetNumDeco(tagNumDeco deco, BOOL keepValue = TRUE);
  void SetMaxNumDig(DWORD maxDigits, BOOL keepValue = TRUE);
  void SetLeadZero(BOOL leadZero, BOOL keepValue = TRUE);

  // Clamps to the bounds, formats and shows the value.
  void SetValue(DWORD value);
  CNumericEdit& operator=(DWORD value) {
    SetValue(value);
    return *this;
  }
  // The last accepted value, or the text's when it parses.
  DWORD GetValue();
  operator DWORD() { return GetValue(); }
  // The text against type, digit limit and bounds; TRUE with the value.
  BOOL CheckValue(DWORD* value = nullptr);
  // The text's syntax only.
  BOOL CheckString();
  BOOL CheckStringValue(const CNumericString& text, DWORD* value = nullptr) const;
  CNumericString& GetNumericString() { return m_numStr; }
  operator LPCSTR() const { return m_numStr.c_str(); }

  using CWnd::DoDataExchange;
  // Loading shows the value; saving checks the text and fails the exchange when it is refused.
  void DoDataExchange(CDataExchange* dx, DWORD& value);

 protected:
  void OnChar(UINT character, UINT repeat, UINT flags);
  void OnUpdate();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowNumericString();

  UINT m_nItemID = 0;
  CWnd* m_pParent = nullptr;
  HWND m_hwndNotify = nullptr;
  BOOL m_bBeepOnError = FALSE;
  BOOL m_bCheckValueOnChange = TRUE;
  BOOL m_bAllowEmpty = FALSE;
  CNumericString m_numStr;
  tagNumType m_numType;
  tagNumDeco m_numDeco;
  DWORD m_dwMaxNumDig;
  BOOL m_bLeadZero;
  DWORD m_dwValue = 0;
  BOOL m_bValueValid = FALSE;
  BOOL m_bHighBoundUsed = FALSE;
  BOOL m_bLowBoundUsed = FALSE;
  DWORD m_dwHighBound = 0;
  DWORD m_dwLowBound = 0;
  BOOL m_bInUndo = FALSE;
};

}  // namespace MfcExt
