// The numeric string and the numeric edit.
#include "framework/controls/NumericEdit.h"

#include <algorithm>
#include <cstdint>

namespace MfcExt {

namespace {

// Any type other than binary and hexadecimal counts as decimal, NumTypeDetect included.
DWORD NumericRadix(tagNumType type) {
  switch (type) {
    case NumTypeBinary:
      return 2;
    case NumTypeHexadecimal:
      return 16;
    default:
      return 10;
  }
}

// The parameter lower must be a lower-case ASCII letter; its capital lies 32 below, 'x' (120) and
// 'X' (88).
bool IsOneOf(char ch, char lower) { return ch == lower || ch == lower - 'a' + 'A'; }

}  // namespace

// ---- CNumericString ----

BOOL CNumericString::CheckChar(char ch, tagNumType type, BOOL allowDeco, DWORD* value) {
  // Cleared first, so that decoration letters and refused characters both report 0.
  if (value != nullptr) *value = 0;
  if (allowDeco) {
    // Only binary treats 'b' as decoration; in hexadecimal it goes on to the digit test and yields
    // 11.
    if (type == NumTypeBinary && IsOneOf(ch, 'b')) return TRUE;
    if (type == NumTypeHexadecimal && (IsOneOf(ch, 'h') || IsOneOf(ch, 'x'))) return TRUE;
  }
  DWORD digit = 0;
  if (ch >= '0' && ch <= '9')
    digit = static_cast<DWORD>(ch - '0');
  else if (type == NumTypeHexadecimal && ch >= 'a' && ch <= 'f')
    digit = static_cast<DWORD>(ch - 'a' + 10);
  else if (type == NumTypeHexadecimal && ch >= 'A' && ch <= 'F')
    digit = static_cast<DWORD>(ch - 'A' + 10);
  else
    return FALSE;
  // Refuses '2' to '9' in binary.
  if (digit >= NumericRadix(type)) return FALSE;
  if (value != nullptr) *value = digit;
  return TRUE;
}

DWORD CNumericString::CharValue(char ch, tagNumType type) {
  DWORD value = 0;
  // The result can be ignored, since CheckChar sets value to 0 for a refused character.
  CheckChar(ch, type, FALSE, &value);
  return value;
}

char CNumericString::Char(DWORD digit) {
  if (digit < 10) return static_cast<char>('0' + digit);
  if (digit < 16) return static_cast<char>('A' + digit - 10);
  return '0';
}

void CNumericString::SetValue(DWORD value, tagNumType type, tagNumDeco deco, DWORD maxDigits, BOOL leadZero) {
  const DWORD radix = NumericRadix(type);
  std::string digits;
  DWORD rest = value;
  // Digits come out lowest first and are reversed later. The body runs at least once, so 0 gives
  // "0"; 0x1234 with a limit of 2 gives '4', '3' and ends as "34".
  do {
    digits.push_back(Char(rest % radix));
    rest /= radix;
  } while (rest != 0 && digits.size() < maxDigits);
  // Without a limit there is no width to fill, and padding would run towards 4294967295
  // characters. Decoration is added later and does not count towards maxDigits.
  if (leadZero && maxDigits != NUMERIC_NO_LIMIT)
    while (digits.size() < maxDigits) digits.push_back('0');
  std::reverse(digits.begin(), digits.end());
  if (type == NumTypeHexadecimal && deco == NumDecoPrefix) digits.insert(0, "0x");
  if (deco == NumDecoSuffix) {
    if (type == NumTypeBinary) digits.push_back('b');
    if (type == NumTypeHexadecimal) digits.push_back('h');
  }
  assign(digits);
}

DWORD CNumericString::GetValue(tagNumType type, DWORD* digits) const {
  DWORD value = 0;
  return CheckString(type, &value, digits, TRUE) ? value : 0;
}

BOOL CNumericString::CheckString(tagNumType type, DWORD* value, DWORD* digits, BOOL countLeadZeros) const {
  if (empty()) return FALSE;
  const bool prefixed = size() >= 2 && (*this)[0] == '0' && IsOneOf((*this)[1], 'x');
  if (type == NumTypeDetect) {
    // The prefix is tested before the suffixes, so "0x1b" is hexadecimal 27, while "1b" is binary
    // 1.
    if (prefixed)
      type = NumTypeHexadecimal;
    else if (IsOneOf(back(), 'b'))
      type = NumTypeBinary;
    else if (IsOneOf(back(), 'h'))
      type = NumTypeHexadecimal;
    else
      type = NumTypeDecimal;
  }
  size_t begin = 0, end = size();
  if (type == NumTypeBinary && IsOneOf(back(), 'b')) --end;
  if (type == NumTypeHexadecimal) {
    // Prefix and suffix exclude each other: in "0x1h" the 'h' stays in the range and is refused as
    // a digit. Decoration alone leaves no digits, so "0x" passes with value 0 and count 0.
    if (prefixed)
      begin = 2;
    else if (IsOneOf(back(), 'h'))
      --end;
  }
  // From the rightmost digit leftwards; a value beyond 32 bits is refused rather than wrapped,
  // so that a typed address never silently becomes another.
  const uint64_t radix = NumericRadix(type);
  uint64_t total = 0, weight = 1;
  bool weightBeyond = false;
  DWORD count = 0, leadingZeros = 0;
  BOOL valid = TRUE;
  for (size_t i = end; i > begin; --i) {
    DWORD digit = 0;
    if (!CheckChar((*this)[i - 1], type, FALSE, &digit)) {
      valid = FALSE;
      break;
    }
    // Zeros add nothing and pass at any length, so "000000000001" is valid. In "4294967296" the
    // lower nine digits make 294967296; the leading 4 would bring the total to 4294967296, one
    // beyond the limit, and is refused.
    if (digit != 0) {
      if (weightBeyond || total + digit * weight > 0xFFFFFFFFu) {
        valid = FALSE;
        break;
      }
      total += digit * weight;
    }
    ++count;
    // Counts the zeros since the last non-zero digit, which at the end are the leading ones.
    // "0050" has count 4 and leadingZeros 2, so 2 digits are reported; "0" alone reports none.
    leadingZeros = digit == 0 ? leadingZeros + 1 : 0;
    weight *= radix;
    // The weight is reset so that a long text cannot overflow 64 bits; weightBeyond remembers that
    // only zeros may follow.
    if (weight > 0xFFFFFFFFu) {
      weightBeyond = true;
      weight = 1;
    }
  }
  // Written on failure too, with what was read from the right up to the refused character. An
  // empty text returns earlier and leaves both outputs untouched, so callers set them beforehand.
  if (value != nullptr) *value = static_cast<DWORD>(total);
  if (digits != nullptr) *digits = countLeadZeros ? count : count - leadingZeros;
  return valid;
}

// ---- CNumericEdit ----

BEGIN_MESSAGE_MAP(CNumericEdit, CEdit)
ON_WM_CHAR()
ON_CONTROL_REFLECT(EN_UPDATE, &CNumericEdit::OnUpdate)
END_MESSAGE_MAP()

CNumericEdit::CNumericEdit(tagNumType type, tagNumDeco deco, DWORD maxDigits, BOOL leadZero)
    : m_numType(type), m_numDeco(deco), m_dwMaxNumDig(maxDigits), m_bLeadZero(leadZero) {}

CNumericEdit::~CNumericEdit() = default;

BOOL CNumericEdit::SubclassDlgItem(UINT id, CWnd* parent) {
  m_nItemID = id;
  m_pParent = parent;
  const BOOL subclassed = CWnd::SubclassDlgItem(id, parent);
  if (subclassed) SetWindowText(m_numStr.c_str());
  return subclassed;
}

void CNumericEdit::UnsubclassDlgItem() {
  // An ID of 0 means not attached, which makes a second call harmless and stops OnUpdate from
  // notifying.
  if (m_nItemID == 0) return;
  UnsubclassWindow();
  m_nItemID = 0;
}

void CNumericEdit::SetATLParentNotification(UINT id, HWND notifyWindow) {
  m_nItemID = id;
  m_hwndNotify = notifyWindow;
}

void CNumericEdit::SetNumType(tagNumType type, BOOL keepValue) {
  // The value must be read before the type changes, because GetValue may parse the window's text
  // by the current type: binary "10" is 2 and is then shown as decimal "2".
  const DWORD value = keepValue ? GetValue() : 0;
  m_numType = type;
  if (keepValue) SetValue(value);
}

void CNumericEdit::SetNumDeco(tagNumDeco deco, BOOL keepValue) {
  const DWORD value = keepValue ? GetValue() : 0;
  m_numDeco = deco;
  if (keepValue) SetValue(value);
}

void CNumericEdit::SetMaxNumDig(DWORD maxDigits, BOOL keepValue) {
  const DWORD value = keepValue ? GetValue() : 0;
  m_dwMaxNumDig = maxDigits;
  if (keepValue) SetValue(value);
}

void CNumericEdit::SetLeadZero(BOOL leadZero, BOOL keepValue) {
  const DWORD value = keepValue ? GetValue() : 0;
  m_bLeadZero = leadZero;
  if (keepValue) SetValue(value);
}

BOOL CNumericEdit::CheckStringValue(const CNumericString& text, DWORD* value) const {
  DWORD parsed = 0, digits = 0;
  // With m_bLeadZero leading zeros count towards the limit: "007" with a limit of 2 is refused,
  // but passes as one digit without it.
  if (!text.CheckString(m_numType, &parsed, &digits, m_bLeadZero)) return FALSE;
  if (m_dwMaxNumDig != NUMERIC_NO_LIMIT && digits > m_dwMaxNumDig) return FALSE;
  if (m_bLowBoundUsed && parsed < m_dwLowBound) return FALSE;
  if (m_bHighBoundUsed && parsed > m_dwHighBound) return FALSE;
  if (value != nullptr) *value = parsed;
  return TRUE;
}

BOOL CNumericEdit::CheckValue(DWORD* value) {
  // The window's text is read afresh whatever m_bValueValid says; without a window the stored
  // string is checked.
  if (m_hWnd != nullptr) {
    std::string text;
    GetWindowText(text);
    m_numStr = text;
  }
  DWORD parsed = 0;
  m_bValueValid = CheckStringValue(m_numStr, &parsed);
  // m_dwValue keeps the last accepted value, which OnUpdate can put back.
  if (!m_bValueValid) return FALSE;
  m_dwValue = parsed;
  if (value != nullptr) *value = parsed;
  return TRUE;
}

BOOL CNumericEdit::CheckString() {
  if (m_bValueValid) return TRUE;
  std::string text;
  if (m_hWnd != nullptr) GetWindowText(text);
  return CNumericString(text).CheckString(m_numType);
}

DWORD CNumericEdit::GetValue() {
  if (m_bValueValid || m_hWnd == nullptr || !::IsWindow(m_hWnd)) return m_dwValue;
  std::string text;
  GetWindowText(text);
  DWORD parsed = 0;
  // Only the syntax counts here; the digit limit and the bounds are left to CheckValue.
  if (CNumericString(text).CheckString(m_numType, &parsed, nullptr, TRUE)) {
    m_dwValue = parsed;
    m_bValueValid = TRUE;
  }
  return m_dwValue;
}

void CNumericEdit::SetValue(DWORD value) {
  // The high bound is applied last, so it wins if the low bound lies above it.
  if (m_bLowBoundUsed && value < m_dwLowBound) value = m_dwLowBound;
  if (m_bHighBoundUsed && value > m_dwHighBound) value = m_dwHighBound;
  m_numStr.SetValue(value, m_numType, m_numDeco, m_dwMaxNumDig, m_bLeadZero);
  // Once: a text that cannot pass the check (a bound needing more digits than allowed) is shown
  // all the same, and the clamped value is kept as not valid.
  DWORD parsed = value;
  m_bValueValid = CheckStringValue(m_numStr, &parsed);
  // Formatting may have dropped higher digits: 1234 with a limit of 2 and no bounds shows "34",
  // and 34 becomes the value, so that text and value agree.
  m_dwValue = m_bValueValid ? parsed : value;
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ShowNumericString();
}

void CNumericEdit::ShowNumericString() {
  // The text shown is checked again as a change (EN_UPDATE); what the check then says stands.
  const BOOL valid = m_bValueValid;
  SetWindowText(m_numStr.c_str());
  if (!valid) m_bValueValid = FALSE;
}

void CNumericEdit::DoDataExchange(CDataExchange* dx, DWORD& value) {
  // Names the control before a possible Fail, so that the exchange knows which one was refused.
  dx->PrepareEditCtrl(m_nItemID != 0 ? static_cast<int>(m_nItemID) : GetDlgCtrlID());
  if (!dx->m_bSaveAndValidate) {
    SetValue(value);
  } else if (!CheckValue(&value)) {
    dx->Fail();
  }
}

void CNumericEdit::OnChar(UINT character, UINT repeat, UINT flags) {
  // Editing keys (and cut, copy, paste) always reach the edit.
  if (character < 0x20 || character == 0x7F) {
    CEdit::OnChar(character, repeat, flags);
    return;
  }
  // The range test comes before the cast, which would otherwise cut 0x0131 down to 0x31, the digit
  // '1'. Decoration letters pass here at any position; OnUpdate judges the whole text afterwards.
  if (character < 0x80 && CNumericString::CheckChar(static_cast<char>(character), m_numType, TRUE)) {
    CEdit::OnChar(character, repeat, flags);
    return;
  }
  if (m_bBeepOnError) MessageBeep(MB_ICONERROR);
}

void CNumericEdit::OnUpdate() {
  // Undo and SetWindowText below change the text and raise EN_UPDATE again; m_bInUndo ends that
  // nested call.
  if (m_bInUndo || m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
  // Must come before the checks, since CheckString returns TRUE without reading the text while the
  // flag is set.
  m_bValueValid = FALSE;
  BOOL accepted = FALSE;
  if (m_bAllowEmpty && GetWindowTextLength() == 0)
    accepted = TRUE;
  else
    accepted = m_bCheckValueOnChange ? CheckValue() : CheckString();

  if (!accepted) {
    if (m_bBeepOnError) MessageBeep(MB_ICONERROR);
    m_bInUndo = TRUE;
    if (CanUndo()) {
      int start = 0, end = 0;
      // Read before Undo, which moves the selection. A refused character typed at position 3
      // leaves end at 4, and the caret goes back to 3.
      GetSel(start, end);
      Undo();
      const int caret = std::max(end - 1, 0);
      SetSel(caret, caret);
      SendMessage(EM_SCROLLCARET);
      // An edit's undo can itself be undone, which would bring the refused text back.
      EmptyUndoBuffer();
    } else {
      // Nothing to undo (the text was set): the last accepted value comes back.
      m_numStr.SetValue(m_dwValue, m_numType, m_numDeco, m_dwMaxNumDig, m_bLeadZero);
      SetWindowText(m_numStr.c_str());
    }
    m_bInUndo = FALSE;
    return;
  }
  // Makes the accepted text the new starting point, so that a later Undo takes back just the
  // refused change.
  EmptyUndoBuffer();
  if (m_nItemID == 0) return;
  if (m_pParent != nullptr) m_pParent->OnCmdMsg(m_nItemID, EN_UPDATE, nullptr);
  if (m_hwndNotify != nullptr && ::IsWindow(m_hwndNotify)) {
    // The header may live on the stack because SendMessage returns only after the receiver has
    // handled it.
    NMHDR header{m_hWnd, m_nItemID, static_cast<UINT>(EN_UPDATE)};
    ::SendMessage(m_hwndNotify, WM_NOTIFY, m_nItemID, reinterpret_cast<LPARAM>(&header));
  }
}

}  // namespace MfcExt
