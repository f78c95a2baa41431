// The numeric string's formatting and parsing, and numeric edits in a test dialog driven as the
// user would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/controls/NumericEdit.h"
#include "framework/controls/tests/res/resource.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"

namespace {

using MfcExt::CNumericEdit;
using MfcExt::CNumericString;
using MfcExt::NumDecoNone;
using MfcExt::NumDecoPrefix;
using MfcExt::NumDecoSuffix;
using MfcExt::NUMERIC_NO_LIMIT;
using platform::ui::DialogItem;
using platform::ui::KeyStroke;

// The digit limit works both ways: it cuts high digits and, with leadZero set, is the width to pad
// to. 255 in hexadecimal with a limit of 4 gives "00FF", and the prefix comes on top of those four
// digits, hence "0x00FF".
TEST(NumericString, Formats) {
  struct Case {
    DWORD value;
    tagNumType type;
    MfcExt::tagNumDeco deco;
    DWORD maxDigits;
    BOOL leadZero;
    const char* text;
  };
  const Case cases[] = {
      {255, NumTypeHexadecimal, NumDecoPrefix, 4, TRUE, "0x00FF"},
      {5, NumTypeBinary, NumDecoSuffix, NUMERIC_NO_LIMIT, FALSE, "101b"},
      {255, NumTypeHexadecimal, NumDecoSuffix, NUMERIC_NO_LIMIT, FALSE, "FFh"},
      {0, NumTypeDecimal, NumDecoNone, NUMERIC_NO_LIMIT, FALSE, "0"},
      {0x12345, NumTypeHexadecimal, NumDecoNone, 4, FALSE, "2345"},  // higher digits dropped
      {7, NumTypeDecimal, NumDecoPrefix, 3, TRUE, "007"},            // a prefix only for hexadecimal
      {7, NumTypeDecimal, NumDecoSuffix, NUMERIC_NO_LIMIT, FALSE, "7"},
      {42, NumTypeDetect, NumDecoNone, NUMERIC_NO_LIMIT, FALSE, "42"},  // detect formats as decimal
      {10, NumTypeHexadecimal, NumDecoPrefix, 0, FALSE, "0xA"},         // at least one digit
      {0xFFFFFFFF, NumTypeDecimal, NumDecoNone, NUMERIC_NO_LIMIT, FALSE, "4294967295"},
      {12, NumTypeDecimal, NumDecoNone, NUMERIC_NO_LIMIT, TRUE, "12"},  // no limit: no padding
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CNumericString(c.value, c.type, c.deco, c.maxDigits, c.leadZero), c.text) << c.text;
  }
}

TEST(NumericString, Parses) {
  struct Case {
    const char* text;
    tagNumType type;
    BOOL valid;
    DWORD value;
    // For "007" this is 1 while allDigits is 3. A plain "0" has no significant digit at all, so it
    // gives 0 here and 1 in allDigits.
    DWORD digits;     // leading zeros left out
    DWORD allDigits;  // counted
  };
  const Case cases[] = {
      {"0x1F", NumTypeDetect, TRUE, 31, 2, 2},
      {"1Fh", NumTypeDetect, TRUE, 31, 2, 2},
      {"101b", NumTypeDetect, TRUE, 5, 3, 3},
      {"101B", NumTypeBinary, TRUE, 5, 3, 3},
      {"123", NumTypeDetect, TRUE, 123, 3, 3},
      {"007", NumTypeDecimal, TRUE, 7, 1, 3},
      {"0", NumTypeDecimal, TRUE, 0, 0, 1},
      {"0x", NumTypeHexadecimal, TRUE, 0, 0, 0},  // a decoration alone is 0
      {"h", NumTypeHexadecimal, TRUE, 0, 0, 0},
      {"FFFFFFFF", NumTypeHexadecimal, TRUE, 0xFFFFFFFF, 8, 8},
      {"000000000000FF", NumTypeHexadecimal, TRUE, 255, 2, 14},
      {"1a2", NumTypeDecimal, FALSE, 2, 1, 1},  // stops at the letter with the digits to its right
      {"12", NumTypeBinary, FALSE, 0, 0, 0},
      {"0x1Fh", NumTypeHexadecimal, FALSE, 0, 0, 0},
      // Beyond 32 bits: refused, not wrapped.
      {"1FFFFFFFF", NumTypeHexadecimal, FALSE, 0, 0, 0},
      {"4294967296", NumTypeDecimal, FALSE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const CNumericString text(c.text);
    // The odd starting value differs from all expected results, so an output that CheckString
    // leaves unwritten fails the comparison instead of passing by luck.
    DWORD value = 0xDEAD, digits = 0xDEAD, all = 0xDEAD;
    EXPECT_EQ(text.CheckString(c.type, &value, &digits, FALSE), c.valid) << c.text;
    EXPECT_EQ(text.CheckString(c.type, nullptr, &all, TRUE), c.valid) << c.text;
    // Refused rows with a value of 0 make no promise about the outputs, so those are not compared.
    // "1a2" is refused but has the value 2, so its partial result is checked: value 2, one digit.
    if (c.valid || c.value != 0) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(digits, c.digits) << c.text;
      EXPECT_EQ(all, c.allDigits) << c.text;
    }
    // GetValue does not hand out partial results: for "1a2" CheckString leaves 2 behind, yet
    // GetValue gives 0.
    EXPECT_EQ(text.GetValue(c.type), c.valid ? c.value : 0u) << c.text;
  }
  // Empty text is refused before the output is written, unlike "1a2", which leaves a partial
  // value.
  DWORD untouched = 7;
  EXPECT_FALSE(CNumericString("").CheckString(NumTypeDecimal, &untouched));
  EXPECT_EQ(untouched, 7u);

  // Characters.
  DWORD digit = 99;
  // With the third argument TRUE a decoration letter passes as well as a digit. It has no digit
  // value, so the 99 is overwritten with 0.
  EXPECT_TRUE(CNumericString::CheckChar('x', NumTypeHexadecimal, TRUE, &digit));
  EXPECT_EQ(digit, 0u);
  EXPECT_FALSE(CNumericString::CheckChar('x', NumTypeHexadecimal, FALSE));
  EXPECT_TRUE(CNumericString::CheckChar('B', NumTypeBinary, TRUE));
  // "b" is a digit in hexadecimal, so it passes even with decorations refused and yields 11.
  EXPECT_TRUE(CNumericString::CheckChar('b', NumTypeHexadecimal, FALSE, &digit));
  EXPECT_EQ(digit, 11u);
  EXPECT_FALSE(CNumericString::CheckChar('a', NumTypeDetect, TRUE));
  EXPECT_FALSE(CNumericString::CheckChar('2', NumTypeBinary, FALSE));
  EXPECT_EQ(CNumericString::CharValue('f', NumTypeHexadecimal), 15u);
  EXPECT_EQ(CNumericString::CharValue('f', NumTypeDecimal), 0u);
  // Digits come out in upper case, and a value beyond 15 falls back to '0'.
  EXPECT_EQ(CNumericString::Char(15), 'F');
  EXPECT_EQ(CNumericString::Char(16), '0');
}

TEST(NumericEdit, DigitLimitAndLeadingZerosInTheFullCheck) {
  CNumericEdit edit(NumTypeDecimal, NumDecoNone, 4, FALSE);
  // Without leading zeros switched on, only significant digits count against the limit of 4:
  // "00001234" has four, "12345" five.
  EXPECT_TRUE(edit.CheckStringValue("00001234"));
  EXPECT_FALSE(edit.CheckStringValue("12345"));
  // From here the zeros count too, so the same text now has eight digits against a limit of 4.
  edit.SetLeadZero(TRUE, FALSE);
  EXPECT_FALSE(edit.CheckStringValue("00001234"));
  CNumericEdit hex(NumTypeHexadecimal, NumDecoNone, 8, FALSE);
  EXPECT_FALSE(hex.CheckStringValue("1FFFFFFFF"));
  // Without a window: a value that needs more digits than allowed is shown, clamped, not valid.
  CNumericEdit narrow(NumTypeDecimal, NumDecoNone, 2, FALSE);
  // The bound wins over the digit limit: 5 is raised to 100, which two digits cannot show. The
  // stored value stays 100 although the text reads "00".
  narrow.SetLowBound(100);
  narrow.SetValue(5);
  EXPECT_EQ(std::string(narrow.GetNumericString()), "00");  // the low digits of 100
  EXPECT_EQ(narrow.GetValue(), 100u);
  EXPECT_FALSE(narrow.CheckValue());
}

// The window that hears the edits' WM_NOTIFY.
std::vector<NMHDR> g_numericNotes;

// Copies the header during the call, because the pointer in lParam is only good while the message
// is being handled. The test reads the copies later.
LRESULT NumericNoteSink(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) g_numericNotes.push_back(*reinterpret_cast<NMHDR*>(lParam));
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class NumbersDialog : public CDialog {
 public:
  NumbersDialog() : CDialog(IDD_NE) {}
  CNumericEdit dec{NumTypeDecimal};
  CNumericEdit hex{NumTypeHexadecimal, NumDecoPrefix, 8};
  CNumericEdit detect{NumTypeDetect};
  CNumericEdit bound{NumTypeDecimal};
  CNumericEdit byte{NumTypeDecimal};
  // Starts above the high bound of 255, so the first exchange has to clamp it. After OK it holds
  // what the exchange wrote back.
  DWORD byteValue = 300;
  int decUpdates = 0;
  // Must be set before DoModal, since OnInitDialog passes it on to the decimal edit.
  HWND sink = nullptr;

  BOOL OnInitDialog() override {
    for (CNumericEdit* e : {&dec, &hex, &detect}) {
      e->SetAllowEmpty(TRUE);
      e->SetBeepOnError(TRUE);
    }
    dec.SubclassDlgItem(IDC_NE_DEC, this);
    dec.SetATLParentNotification(IDC_NE_DEC, sink);
    hex.SubclassDlgItem(IDC_NE_HEX, this);
    detect.SubclassDlgItem(IDC_NE_AUTO, this);
    // Bound and value are set before the control is attached; the text then shows 25.
    bound.SetLowBound(10);
    bound.SetValue(25);
    bound.SubclassDlgItem(IDC_NE_BOUND, this);
    byte.SetHighBound(255);
    byte.SubclassDlgItem(IDC_NE_BYTE, this);
    // The base class runs the loading exchange, so the edits must be attached and the high bound
    // set before this call.
    return CDialog::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* dx) override { byte.DoDataExchange(dx, byteValue); }
  void OnDecUpdate() { ++decUpdates; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(NumbersDialog, CDialog)
ON_EN_UPDATE(IDC_NE_DEC, &NumbersDialog::OnDecUpdate)
END_MESSAGE_MAP()

std::string TextOf(HWND hwnd) { return DialogItem(hwnd).Text(); }

// Sends key codes, not characters. Letter keys have the codes of the capitals, so callers pass
// "F", and without Shift the edit receives "f".
void Type(HWND edit, const std::string& keys) {
  for (char k : keys) KeyStroke(edit, static_cast<WPARAM>(k));
}

void PutOnClipboard(const char* text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const size_t size = std::strlen(text) + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(block), text, size);
  GlobalUnlock(block);
  // From here the system owns the block, so it is not freed. The clipboard needs movable memory,
  // and the size includes the closing zero.
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

TEST(NumericEdit, KeysChangesBoundsAndDataExchangeInADialog) {
  WNDCLASSA sinkClass{};
  sinkClass.lpfnWndProc = &NumericNoteSink;
  sinkClass.lpszClassName = "NumericNoteSink";
  RegisterClass(&sinkClass);
  NumbersDialog dialog;
  dialog.sink = CreateWindowEx(0, "NumericNoteSink", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  g_numericNotes.clear();
  platform::ScopedBeepCounter beeps;
  // The checks in the responder run only if the dialog opens; this flag keeps the test from
  // passing without them.
  bool ran = false;
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    ran = true;
    HWND dec = dialog.dec.m_hWnd, hex = dialog.hex.m_hWnd, detect = dialog.detect.m_hWnd, bound = dialog.bound.m_hWnd;
    // Loaded through the exchange: 300 above the high bound shows 255.
    EXPECT_EQ(TextOf(dialog.byte.m_hWnd), "255");
    EXPECT_EQ(dialog.byte.GetValue(), 255u);

    // Letters are swallowed (with a beep each) in a decimal edit; accepted changes reach the
    // parent and the notification window.
    const int updatesBefore = dialog.decUpdates;
    const size_t beepsBefore = beeps.Count();
    g_numericNotes.clear();
    Type(dec, "A1B2X");
    EXPECT_EQ(TextOf(dec), "12");
    // A, B and X are refused with three beeps; 1 and 2 are accepted, giving two updates and two
    // notifications.
    EXPECT_EQ(beeps.Count() - beepsBefore, 3u);
    EXPECT_EQ(dialog.dec.GetValue(), 12u);
    EXPECT_EQ(dialog.decUpdates - updatesBefore, 2);
    ASSERT_EQ(g_numericNotes.size(), 2u);
    EXPECT_EQ(g_numericNotes[0].hwndFrom, dec);
    EXPECT_EQ(g_numericNotes[0].idFrom, static_cast<UINT_PTR>(IDC_NE_DEC));
    EXPECT_EQ(g_numericNotes[0].code, static_cast<UINT>(EN_UPDATE));

    // A hexadecimal edit takes "x" and "h" as typed keys.
    Type(hex, "0X2");
    EXPECT_EQ(TextOf(hex), "0x2");
    SetWindowText(hex, "");
    Type(hex, "1FH");
    EXPECT_EQ(TextOf(hex), "1fh");
    EXPECT_EQ(dialog.hex.GetValue(), 31u);

    // A type-0 edit refuses typed letters but reads a pasted "0x1F" as hexadecimal.
    Type(detect, "F");
    EXPECT_EQ(TextOf(detect), "");
    PutOnClipboard("0x1F");
    SendMessage(detect, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(detect), "0x1F");
    EXPECT_EQ(dialog.detect.GetValue(), 31u);

    // A low bound of 10 undoes a first typed "5"; without the value check it stays as text.
    EXPECT_EQ(TextOf(bound), "25");
    // Empty text is allowed just long enough to clear the field. The undo below returns to the
    // text before the key, which is empty.
    dialog.bound.SetAllowEmpty(TRUE);
    SetWindowText(bound, "");
    dialog.bound.SetAllowEmpty(FALSE);
    Type(bound, "5");
    EXPECT_EQ(TextOf(bound), "");
    dialog.bound.SetCheckValueOnChange(FALSE);
    Type(bound, "5");
    EXPECT_EQ(TextOf(bound), "5");
    DWORD checked = 0;
    // Switching off the check on change only lets the text stand; an explicit check still refuses
    // 5 against the low bound of 10.
    EXPECT_FALSE(dialog.bound.CheckValue(&checked));
    dialog.bound.SetCheckValueOnChange(TRUE);
    // Clearing is undone unless an empty text is allowed.
    dialog.bound = 25;
    r.Item(IDC_NE_BOUND).SetText("");
    EXPECT_EQ(TextOf(bound), "25");
    dialog.bound.SetAllowEmpty(TRUE);
    r.Item(IDC_NE_BOUND).SetText("");
    EXPECT_EQ(TextOf(bound), "");
    // The form changes, the value stays.
    dialog.hex = 255;
    dialog.hex.SetLeadZero(TRUE);
    EXPECT_EQ(TextOf(hex), "0x000000FF");
    // The padding to eight digits survives the change of type, while the prefix goes, as decimal
    // has none.
    dialog.hex.SetNumType(NumTypeDecimal);
    EXPECT_EQ(TextOf(hex), "00000255");

    // A refused exchange keeps the dialog open with the field focused.
    dialog.byte.SetCheckValueOnChange(FALSE);
    r.Item(IDC_NE_BYTE).SetText("999");
    r.Item(IDOK).Click();
    EXPECT_TRUE(r.IsOpen());
    EXPECT_TRUE(r.Item(IDC_NE_BYTE).HasFocus());
    r.Item(IDC_NE_BYTE).SetText("200");
    r.Shot("numeric-edits");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
  // The refused 999 never arrived here; only the second OK stored a value.
  EXPECT_EQ(dialog.byteValue, 200u);
  // Destroyed only after DoModal returns, because the decimal edit notifies this window while the
  // dialog runs.
  DestroyWindow(dialog.sink);
}

}  // namespace
