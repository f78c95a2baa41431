/*
 * Runs the property sheet that edits the triggers of a Cortex core: comparator pages for an M3
 * setup, pages of breakpoint and watchpoint pairs for an A8 setup. DoDataExchange of a page works
 * both ways. Loading copies the items into the controls and fills the combos through the setup's
 * list calls, which call back into the page; saving reads the controls and ends in Refuse on a bad
 * value. UpdateEnableStates derives the usable controls from the boxes and combos, so it runs
 * after loading and after a change to them. The sheet itself adds Load and Save for trigger files.
 */
#include "targintf/arm/TriggerDlg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/commands/ZEBDialogObjWrappers.h"
#include "platform/core/Module.h"
#include "platform/resources/Resources.h"

namespace {

// Help topics of the pages.
constexpr UINT kTrgHelpFpb = 3100;
constexpr UINT kTrgHelpDwt = 3200;
constexpr UINT kTrgHelpBreak = 3300;
constexpr UINT kTrgHelpWatch = 3400;
// Symbol browser modes: an instruction address, a data address.
constexpr LONG kTrgBrowseCode = 0;
constexpr LONG kTrgBrowseData = 100;

constexpr const char* kTrgFileFilter = "Trigger Files (*.trg)|*.trg|All Files (*.*)|*.*||";

// FPB page rows: enable box, address edit, "...", "Set Replace" box, replace combo.
struct TrgFpbRow {
  int enable, edit, browse, setReplace, combo;
};
// Row n belongs to comparator n of m_fpb, so the order of the rows carries meaning. The control
// numbers follow no common step (the enable boxes of rows 0, 1 and 2 are 203, 211 and 216), which
// is why every access goes through this table instead of being computed.
constexpr TrgFpbRow kTrgFpbRows[CCortexM3TriggerSetup::kFpbCount] = {
    {203, 208, 206, 202, 204}, {211, 209, 207, 205, 210}, {216, 212, 213, 214, 215}, {221, 217, 218, 219, 220},
    {226, 222, 223, 224, 225}, {231, 227, 228, 229, 230}, {236, 232, 233, 234, 235}, {241, 237, 238, 239, 240}};
constexpr int kTrgFpbRemapEdit = 242;
constexpr int kTrgFpbRemapBrowse = 243;

// DWT page comparators: function combo, address edit, "...", mask edit, emit range box.
struct TrgDwtRow {
  int function, edit, browse, mask, emit;
};
constexpr TrgDwtRow kTrgDwtRows[CCortexM3TriggerSetup::kDwtCount] = {
    {221, 213, 215, 212, 232}, {222, 214, 217, 216, 235}, {223, 220, 219, 218, 238}, {230, 231, 229, 228, 239}};
constexpr int kTrgDwtCycMatch = 234;
constexpr int kTrgDwtDataValue = 296;
constexpr int kTrgDwtLink1 = 237;
constexpr int kTrgDwtDataAddr0 = 224;
constexpr int kTrgDwtDataAddr1 = 225;
constexpr int kTrgDwtDataSize = 226;
constexpr int kTrgDwtAddressLabel = 256;

// Breakpoint page: the controls of the first and of the second pair.
struct TrgBreakSide {
  int enable, context, edit, browse, mask, mismatch, byteSel, asid, procid, access, domain, link, group;
};
constexpr TrgBreakSide kTrgBreakSides[2] = {{331, 333, 295, 356, 298, 299, 319, 302, 314, 300, 334, 301, 390},
                                            {332, 336, 297, 357, 311, 315, 322, 316, 318, 317, 335, 312, 395}};

// Watchpoint page: the controls of the first and of the second pair; bytes[k] is the box of bit k.
struct TrgWatchSide {
  int enable, edit, browse, mask, accessMode, bytes[8], access, domain, link, group;
};
// The byte boxes are listed by bit, not by number: for the first pair bit 0 is control 413, bit 1
// is 409 and bit 7 is 406. Sorting the list would attach the boxes to other bits of the byte mask.
constexpr TrgWatchSide kTrgWatchSides[2] = {
    {342, 403, 404, 350, 351, {413, 409, 410, 411, 412, 408, 407, 406}, 347, 405, 303, 402},
    {343, 415, 417, 348, 355, {425, 421, 422, 423, 424, 420, 419, 418}, 345, 416, 304, 414}};

HMODULE TrgModule() { return platform::ModuleFromAddress(reinterpret_cast<const void*>(&TrgModule)); }

std::string TrgString(UINT id) {
  std::string text;
  platform::LoadStringText(TrgModule(), id, text);
  return text;
}

LRESULT TrgSend(CWnd* page, int id, UINT message, WPARAM w = 0, LPARAM l = 0) {
  return SendDlgItemMessage(page->m_hWnd, id, message, w, l);
}

void TrgComboReset(CWnd* page, int id) { TrgSend(page, id, CB_RESETCONTENT); }

// Adds one choice with its value as item data and keeps the selection in step with the item. With
// 2 as the selected value and entries 0, 1 and 2, the first two leave the combo without a
// selection and the third selects itself. A value that matches no entry, such as 9, ends with
// nothing selected, and TrgComboValue then returns the caller's fallback.
void TrgComboAdd(CWnd* page, int id, const char* text, LONG value, LONG selected) {
  const LRESULT index = TrgSend(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : ""));
  if (index < 0) return;
  // The cast through ULONG stores the value without sign extension in the pointer-sized item data.
  // The readers cast back the same way, so -1 is kept as 0xFFFFFFFF and comes back as -1.
  TrgSend(page, id, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(static_cast<ULONG>(value)));
  if (value == selected) {
    TrgSend(page, id, CB_SETCURSEL, static_cast<WPARAM>(index));
    return;
  }
  // Only the entry of the item's value is selected: a value without an entry leaves none.
  const LRESULT current = TrgSend(page, id, CB_GETCURSEL);
  if (current != CB_ERR && static_cast<LONG>(static_cast<ULONG>(
                               TrgSend(page, id, CB_GETITEMDATA, static_cast<WPARAM>(current)))) != selected)
    TrgSend(page, id, CB_SETCURSEL, static_cast<WPARAM>(-1));
}

// The item data of the selected entry; fallback without a selection.
LONG TrgComboValue(CWnd* page, int id, LONG fallback) {
  const LRESULT index = TrgSend(page, id, CB_GETCURSEL);
  if (index == CB_ERR) return fallback;
  return static_cast<LONG>(static_cast<ULONG>(TrgSend(page, id, CB_GETITEMDATA, static_cast<WPARAM>(index))));
}

// The selected index; fallback without a selection.
DWORD TrgComboIndex(CWnd* page, int id, DWORD fallback) {
  const LRESULT index = TrgSend(page, id, CB_GETCURSEL);
  return index == CB_ERR ? fallback : static_cast<DWORD>(index);
}

// Fills the combo with texts whose values are their positions 0, 1, 2 and so on. TrgComboIndex
// reads the position back as the value, so the combo has to keep the order in which the texts are
// listed.
void TrgComboFillIndexed(CWnd* page, int id, std::initializer_list<const char*> texts, DWORD selected) {
  TrgComboReset(page, id);
  LONG value = 0;
  for (const char* text : texts) TrgComboAdd(page, id, text, value++, static_cast<LONG>(selected));
}

BOOL TrgChecked(CWnd* page, int id) { return MfcExt::CDlgHelper::IsButtonChecked(page, id); }

void TrgCheck(CWnd* page, int id, BOOL on) {
  MfcExt::CDlgHelper::CheckButton(page, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void TrgEnable(CWnd* page, int id, BOOL enable) { MfcExt::CDlgHelper::EnableDlgItem(page, id, enable); }

std::string TrgText(CWnd* page, int id) {
  std::string text;
  MfcExt::CDlgHelper::GetItemText(page, id, text);
  return text;
}

std::string TrgTrimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole number of the radix (a "0x" prefix allowed for 16); FALSE for anything else.
BOOL TrgParse(const std::string& text, int radix, unsigned long long& value) {
  // For "0x1F" with radix 16 the prefix goes, "1F" is read as 31 and the end pointer stands on the
  // terminator, so the result is TRUE. "1G" stops at the G and gives FALSE.
  std::string digits = TrgTrimmed(text);
  if (radix == 16 && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits = digits.substr(2);
  // strtoull would accept a minus sign and wrap the value round, so signs are turned away first.
  // An empty text must be caught here too, because strtoull may return 0 for it without setting
  // errno.
  if (digits.empty() || digits[0] == '-' || digits[0] == '+') return FALSE;
  char* end = nullptr;
  // strtoull sets errno on overflow but never clears it, so a value left by an earlier call would
  // make a good number fail.
  errno = 0;
  value = std::strtoull(digits.c_str(), &end, radix);
  return errno == 0 && end && *end == '\0';
}

std::string TrgFormat(const char* format, unsigned value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The dynamic cast tells which core family the setup is for. It gives null for the other kind, and
// DoDataExchange of a page then leaves its controls and the setup alone.
CCortexM3TriggerSetup* TrgM3(CTriggerSetup& setup) { return dynamic_cast<CCortexM3TriggerSetup*>(&setup); }
CCortexA8TriggerSetup* TrgA8(CTriggerSetup& setup) { return dynamic_cast<CCortexA8TriggerSetup*>(&setup); }

}  // namespace

// ---------------------------------------------------------------- the page base

CTriggerPage::CTriggerPage(UINT templateId, CTriggerSetup& setup, CSetup& model, UINT helpContext)
    : CPropertyPage(templateId), m_setup(setup), m_model(model), m_nHelpContext(helpContext) {
  // The property sheet enables its Help button only for a page that carries this flag; OnCommand
  // answers the button with the page's own topic.
  m_psp.dwFlags |= PSP_HASHELP;
}

CTriggerPage::~CTriggerPage() = default;

BOOL CTriggerPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == ID_HELP) {
    ModuleHelpFunc(m_nHelpContext, m_hWnd);
    return TRUE;
  }
  return CPropertyPage::OnCommand(wParam, lParam);
}

// Lets the user pick a symbol and puts its label into the edit control. Nothing goes to the setup
// here; the text gets there when DoDataExchange saves the page. Without a host, on cancel or with
// an empty label the edit keeps its text.
void CTriggerPage::BrowseSymbol(int editId, LONG mode) {
  if (!m_pHost) return;
  CZEBSymbolBrowserWrapper browser(m_pHost.Get(), static_cast<tagSYMBOLBROWSERMODE>(mode), m_hWnd);
  if (!browser.IsValid() || !browser.DoModal()) return;
  const char* label = browser.GetLabel();
  if (label && *label) SetItemText(this, editId, label);
}

// Reports a bad value and ends the exchange. The message is the string resource, with the text put
// in place of %s if it has one; the resource must hold no other conversion, because a single
// argument is passed.
void CTriggerPage::Refuse(CDataExchange* dx, UINT messageId, const std::string& text, int control) {
  const std::string format = TrgString(messageId);
  std::string message = format;
  if (format.find("%s") != std::string::npos) {
    // The size is enough because %s itself disappears: the format "Bad mask %s" has 11 characters,
    // so with the text "40" the buffer gets 11 + 2 + 1 = 14 bytes and needs 12.
    std::vector<char> buffer(format.size() + text.size() + 1);
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), text.c_str());
    message = buffer.data();
  }
  AfxMessageBox(message.c_str(), MB_OK | MB_ICONERROR);
  // PrepareEditCtrl records the control that gets the focus. Fail then throws, so no statement
  // after a Refuse call runs, and the callers need no return of their own.
  dx->PrepareEditCtrl(control);
  dx->Fail();
}

// Searches for a part of the core name, so longer names that begin the same way, such as
// CORTEXM0PLUS, count as well. The pages use the answer to switch off the comparators such a core
// lacks.
BOOL CTriggerPage::IsSmallCortexM() const {
  const std::string& core = m_model.GetCoreType();
  return core.find("CORTEXM0") != std::string::npos || core.find("CORTEXM1") != std::string::npos;
}

// ---------------------------------------------------------------- the FPB page

CCortexM3FPBTriggerPage::CCortexM3FPBTriggerPage(CTriggerSetup& setup, CSetup& model)
    : CTriggerPage(IDD_TRIGGER_FPB_PAGE, setup, model, kTrgHelpFpb) {}

void CCortexM3FPBTriggerPage::OnFPBReplaceMode(LONG value, const char* text) {
  CCortexM3TriggerSetup* m3 = TrgM3(m_setup);
  if (value == FPBReplaceAuto || !m3) return;
  TrgComboAdd(this, kTrgFpbRows[m_nFillRow].combo, text, value, m3->m_fpb[m_nFillRow].replace.GetItemValue());
}

void CCortexM3FPBTriggerPage::DoDataExchange(CDataExchange* dx) {
  CTriggerPage::DoDataExchange(dx);
  CCortexM3TriggerSetup* m3 = TrgM3(m_setup);
  if (!m3) return;
  // When loading, m_nFillRow has to be set before the list call, since the callback takes both the
  // combo and the selected value from it. The enable states come last because they are computed
  // from the boxes filled here.
  if (!dx->m_bSaveAndValidate) {
    for (int n = 0; n < CCortexM3TriggerSetup::kFpbCount; ++n) {
      const TrgFpbRow& row = kTrgFpbRows[n];
      const CCortexM3TriggerSetup::CFpbComparator& c = m3->m_fpb[n];
      TrgCheck(this, row.enable, c.enable.GetItemValue());
      SetItemText(this, row.edit, c.comp.GetItemValue());
      TrgCheck(this, row.setReplace, c.replace.GetItemValue() != FPBReplaceAuto);
      TrgComboReset(this, row.combo);
      m_nFillRow = n;
      m3->ListFPBReplaceModes(*this);
    }
    SetItemText(this, kTrgFpbRemapEdit, m3->m_fpRemap.GetItemValue());
    UpdateEnableStates();
    return;
  }
  for (int n = 0; n < CCortexM3TriggerSetup::kFpbCount; ++n) {
    const TrgFpbRow& row = kTrgFpbRows[n];
    CCortexM3TriggerSetup::CFpbComparator& c = m3->m_fpb[n];
    const BOOL enabled = TrgChecked(this, row.enable);
    c.enable.SetItemValue(enabled);
    const std::string address = TrgText(this, row.edit);
    if (enabled && TrgTrimmed(address).empty()) Refuse(dx, IDS_TRIGGER_EMPTY_SYMBOL, std::string(), row.edit);
    c.comp.SetItemValue(address);
    // A cleared box means the automatic mode whatever the combo shows. A ticked box without a
    // chosen entry falls back to the automatic mode too, so the box is clear again at the next
    // load.
    c.replace.SetItemValue(TrgChecked(this, row.setReplace) ? TrgComboValue(this, row.combo, FPBReplaceAuto)
                                                            : static_cast<LONG>(FPBReplaceAuto));
  }
  const std::string remap = TrgText(this, kTrgFpbRemapEdit);
  m3->m_fpRemap.SetItemValue(remap);
  // The remap address is shared by the comparators, so it is checked once the loop has stored
  // every row: one enabled comparator in remap mode is enough to require it.
  for (const CCortexM3TriggerSetup::CFpbComparator& c : m3->m_fpb)
    if (c.enable.GetItemValue() && c.replace.GetItemValue() == FPBReplaceRemap && TrgTrimmed(remap).empty())
      Refuse(dx, IDS_TRIGGER_EMPTY_SYMBOL, std::string(), kTrgFpbRemapEdit);
}

// Makes the usable controls follow the boxes: address, browse and Set Replace need the enable box,
// and the combo needs both boxes. Runs after loading and after a click on either box.
void CCortexM3FPBTriggerPage::UpdateEnableStates() {
  const BOOL small = IsSmallCortexM();
  for (int n = 0; n < CCortexM3TriggerSetup::kFpbCount; ++n) {
    const TrgFpbRow& row = kTrgFpbRows[n];
    // Clearing rows 4 to 7, not just disabling them, matters when saving: with the enable box off
    // no address is asked for, and the comparators are stored as disabled, with an empty address
    // and the automatic replace mode.
    if (small && n >= 4) {
      // These cores have four comparators.
      TrgCheck(this, row.enable, FALSE);
      ClearItemText(this, row.edit);
      TrgCheck(this, row.setReplace, FALSE);
      TrgSend(this, row.combo, CB_SETCURSEL, static_cast<WPARAM>(-1));
      for (int id : {row.enable, row.edit, row.browse, row.setReplace, row.combo}) TrgEnable(this, id, FALSE);
      continue;
    }
    TrgEnable(this, row.enable, TRUE);
    const BOOL enabled = TrgChecked(this, row.enable);
    TrgEnable(this, row.edit, enabled);
    TrgEnable(this, row.browse, enabled);
    TrgEnable(this, row.setReplace, enabled);
    TrgEnable(this, row.combo, enabled && TrgChecked(this, row.setReplace));
  }
  TrgEnable(this, kTrgFpbRemapEdit, !small);
  TrgEnable(this, kTrgFpbRemapBrowse, !small);
}

BOOL CCortexM3FPBTriggerPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED) {
    if (id == kTrgFpbRemapBrowse) {
      BrowseSymbol(kTrgFpbRemapEdit, kTrgBrowseData);
      return TRUE;
    }
    for (int n = 0; n < CCortexM3TriggerSetup::kFpbCount; ++n) {
      const TrgFpbRow& row = kTrgFpbRows[n];
      if (id == row.browse) {
        // Rows 0 to 5 browse for code, rows 6 and 7 for data, in line with the six instruction and
        // two literal comparators of the Cortex-M3 unit.
        BrowseSymbol(row.edit, n < 6 ? kTrgBrowseCode : kTrgBrowseData);
        return TRUE;
      }
      if (id == row.enable || id == row.setReplace) {
        UpdateEnableStates();
        return TRUE;
      }
    }
  }
  return CTriggerPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the DWT page

CCortexM3DWTTriggerPage::CCortexM3DWTTriggerPage(CTriggerSetup& setup, CSetup& model)
    : CTriggerPage(IDD_TRIGGER_DWT_PAGE, setup, model, kTrgHelpDwt) {}

void CCortexM3DWTTriggerPage::OnDWTFunction(LONG value, const char* text) {
  if (CCortexM3TriggerSetup* m3 = TrgM3(m_setup))
    TrgComboAdd(this, kTrgDwtRows[m_nFillComparator].function, text, value,
                m3->m_dwt[m_nFillComparator].function.GetItemValue());
}

// Reads the function from the combo, not from the setup, so the enable states follow a choice that
// has not been saved yet. No selection counts as 0, the disabled state.
LONG CCortexM3DWTTriggerPage::Function(int comparator) {
  return TrgComboValue(this, kTrgDwtRows[comparator].function, 0);
}

void CCortexM3DWTTriggerPage::DoDataExchange(CDataExchange* dx) {
  CTriggerPage::DoDataExchange(dx);
  CCortexM3TriggerSetup* m3 = TrgM3(m_setup);
  if (!m3) return;
  CCortexM3TriggerSetup::CDwtComparator* dwt = m3->m_dwt;
  if (!dx->m_bSaveAndValidate) {
    for (int n = 0; n < CCortexM3TriggerSetup::kDwtCount; ++n) {
      const TrgDwtRow& row = kTrgDwtRows[n];
      SetItemText(this, row.edit, dwt[n].comp.GetItemValue());
      SetItemText(this, row.mask, TrgFormat("%d", dwt[n].mask.GetItemValue()));
      TrgCheck(this, row.emit, dwt[n].emitRange.GetItemValue());
      TrgComboReset(this, row.function);
      m_nFillComparator = n;
      m3->ListDWTFunctions(*this);
    }
    TrgCheck(this, kTrgDwtCycMatch, dwt[0].cycMatch.GetItemValue());
    TrgCheck(this, kTrgDwtDataValue, dwt[1].datavMatch.GetItemValue());
    TrgCheck(this, kTrgDwtLink1, dwt[1].lnk1Ena.GetItemValue());
    TrgComboFillIndexed(this, kTrgDwtDataAddr0, {"0", "1", "2", "3"}, dwt[1].datavAddr0.GetItemValue());
    TrgComboFillIndexed(this, kTrgDwtDataAddr1, {"0", "1", "2", "3"}, dwt[1].datavAddr1.GetItemValue());
    TrgComboFillIndexed(this, kTrgDwtDataSize, {"Byte", "Halfword", "Word"}, dwt[1].datavSize.GetItemValue());
    UpdateEnableStates();
    return;
  }
  for (int n = 0; n < CCortexM3TriggerSetup::kDwtCount; ++n) {
    const TrgDwtRow& row = kTrgDwtRows[n];
    const LONG function = Function(n);
    dwt[n].function.SetItemValue(function);
    const std::string address = TrgText(this, row.edit);
    if (function != 0 && TrgTrimmed(address).empty()) Refuse(dx, IDS_TRIGGER_EMPTY_SYMBOL, std::string(), row.edit);
    dwt[n].comp.SetItemValue(address);
    const std::string mask = TrgText(this, row.mask);
    unsigned long long value = 0;
    // The mask is checked in all four rows, disabled ones too: an empty text, "4x" or "32" is
    // refused, while 0 to 31 pass. Loading wrote a number into each mask edit, so an untouched row
    // holds one.
    if (!TrgParse(mask, 10, value) || value > 31) Refuse(dx, IDS_TRIGGER_INVALID_MASK, mask, row.mask);
    dwt[n].mask.SetItemValue(static_cast<DWORD>(value));
    dwt[n].emitRange.SetItemValue(TrgChecked(this, row.emit));
  }
  dwt[0].cycMatch.SetItemValue(TrgChecked(this, kTrgDwtCycMatch));
  dwt[1].datavMatch.SetItemValue(TrgChecked(this, kTrgDwtDataValue));
  dwt[1].lnk1Ena.SetItemValue(TrgChecked(this, kTrgDwtLink1));
  // A stored value without an entry survives: a size of 3 selects nothing among the three entries
  // when loaded, so TrgComboIndex returns the fallback and 3 is stored again.
  dwt[1].datavAddr0.SetItemValue(TrgComboIndex(this, kTrgDwtDataAddr0, dwt[1].datavAddr0.GetItemValue()));
  dwt[1].datavAddr1.SetItemValue(TrgComboIndex(this, kTrgDwtDataAddr1, dwt[1].datavAddr1.GetItemValue()));
  dwt[1].datavSize.SetItemValue(TrgComboIndex(this, kTrgDwtDataSize, dwt[1].datavSize.GetItemValue()));
}

// Works down a chain. A comparator's function enables its own controls; in comparator 1 the
// function and the data value box together enable the link box, the first address and the size;
// the second address needs the link box on top.
void CCortexM3DWTTriggerPage::UpdateEnableStates() {
  const BOOL small = IsSmallCortexM();
  for (int n = 0; n < CCortexM3TriggerSetup::kDwtCount; ++n) {
    const TrgDwtRow& row = kTrgDwtRows[n];
    if (small && n >= 2) {
      // These cores have two comparators: the first entry is Disabled.
      TrgSend(this, row.function, CB_SETCURSEL, 0);
      for (int id : {row.function, row.edit, row.browse, row.mask, row.emit}) TrgEnable(this, id, FALSE);
      continue;
    }
    TrgEnable(this, row.function, TRUE);
    const BOOL active = Function(n) != 0;
    for (int id : {row.edit, row.browse, row.mask, row.emit}) TrgEnable(this, id, active);
    if (n == 0) TrgEnable(this, kTrgDwtCycMatch, active);
    if (n == 1) {
      TrgEnable(this, kTrgDwtDataValue, active);
      const BOOL dataValue = active && TrgChecked(this, kTrgDwtDataValue);
      TrgEnable(this, kTrgDwtLink1, dataValue);
      TrgEnable(this, kTrgDwtDataAddr0, dataValue);
      TrgEnable(this, kTrgDwtDataSize, dataValue);
      TrgEnable(this, kTrgDwtDataAddr1, dataValue && TrgChecked(this, kTrgDwtLink1));
    }
  }
  SetItemText(this, kTrgDwtAddressLabel, TrgChecked(this, kTrgDwtDataValue) ? "Data:" : "Address:");
}

BOOL CCortexM3DWTTriggerPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  if (code == BN_CLICKED && (id == kTrgDwtDataValue || id == kTrgDwtLink1)) {
    UpdateEnableStates();
    return TRUE;
  }
  for (int n = 0; n < CCortexM3TriggerSetup::kDwtCount; ++n) {
    const TrgDwtRow& row = kTrgDwtRows[n];
    if (code == BN_CLICKED && id == row.browse) {
      // An instruction address for the PC comparisons, else a data address.
      const LONG function = Function(n);
      BrowseSymbol(row.edit, function == 4 || function == 8 ? kTrgBrowseCode : kTrgBrowseData);
      return TRUE;
    }
    if (code == CBN_SELCHANGE && id == row.function) {
      UpdateEnableStates();
      return TRUE;
    }
  }
  return CTriggerPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the breakpoint page

CCortexA8BreakTriggerPage::CCortexA8BreakTriggerPage(CTriggerSetup& setup, CSetup& model, int page)
    : CTriggerPage(IDD_TRIGGER_BREAK_PAGE, setup, model, kTrgHelpBreak),
      m_nFirstPair(std::min(2 * page, static_cast<int>(CCortexA8TriggerSetup::kMaxPairs) - 2)) {
  // The first pair is clamped so that both sides stay inside the pair array. With four pairs or
  // more, page 1 starts at pair 2 and gets the title Breakpoint 2, 3; a page past the end shows
  // the last two pairs.
  char title[64];
  std::snprintf(title, sizeof title, "Breakpoint %d, %d", m_nFirstPair, m_nFirstPair + 1);
  // pszTitle keeps only a pointer, so the text lives in a member and must not change after this; a
  // pointer to the local buffer would dangle.
  m_strTitle = title;
  m_psp.dwFlags |= PSP_USETITLE;
  m_psp.pszTitle = m_strTitle.c_str();
}

// The five callbacks fill the combos of the side in m_nFillSide and select by the item of pair
// m_nFirstPair + m_nFillSide: on the page that starts at pair 2, side 1 reads m_bp[3].
// DoDataExchange tests the cast before it starts a list, so they use the result directly.
void CCortexA8BreakTriggerPage::OnDomain(LONG value, const char* text) {
  CCortexA8TriggerSetup* a8 = TrgA8(m_setup);
  TrgComboAdd(this, kTrgBreakSides[m_nFillSide].domain, text, value,
              a8->m_bp[m_nFirstPair + m_nFillSide].domain.GetItemValue());
}
void CCortexA8BreakTriggerPage::OnAccess(LONG value, const char* text) {
  CCortexA8TriggerSetup* a8 = TrgA8(m_setup);
  TrgComboAdd(this, kTrgBreakSides[m_nFillSide].access, text, value,
              a8->m_bp[m_nFirstPair + m_nFillSide].s.GetItemValue());
}
void CCortexA8BreakTriggerPage::OnMask(LONG value, const char* text) {
  CCortexA8TriggerSetup* a8 = TrgA8(m_setup);
  TrgComboAdd(this, kTrgBreakSides[m_nFillSide].mask, text, value,
              a8->m_bp[m_nFirstPair + m_nFillSide].bam.GetItemValue());
}
void CCortexA8BreakTriggerPage::OnByteSel(LONG value, const char* text) {
  CCortexA8TriggerSetup* a8 = TrgA8(m_setup);
  TrgComboAdd(this, kTrgBreakSides[m_nFillSide].byteSel, text, value,
              a8->m_bp[m_nFirstPair + m_nFillSide].bas.GetItemValue());
}
void CCortexA8BreakTriggerPage::OnLinkTo(LONG value, const char* text) {
  CCortexA8TriggerSetup* a8 = TrgA8(m_setup);
  TrgComboAdd(this, kTrgBreakSides[m_nFillSide].link, text, value,
              a8->m_bp[m_nFirstPair + m_nFillSide].linked.GetItemValue());
}

void CCortexA8BreakTriggerPage::DoDataExchange(CDataExchange* dx) {
  CTriggerPage::DoDataExchange(dx);
  CCortexA8TriggerSetup* a8 = TrgA8(m_setup);
  if (!a8) return;
  // One bit per pair tells whether it can match a context. With a mask of 0x30, 0x30 >> 4 is 3 and
  // its low bit is set, so pair 4 can; for pair 3 the shift gives 6 and the bit is clear.
  const DWORD contextMask = a8->GetContextMask();
  for (int side = 0; side < 2; ++side) {
    const TrgBreakSide& ids = kTrgBreakSides[side];
    const int pair = m_nFirstPair + side;
    CCortexA8TriggerSetup::CBreakpointPair& p = a8->m_bp[pair];
    const BOOL contextCapable = (contextMask >> pair) & 1;
    if (!dx->m_bSaveAndValidate) {
      char group[32];
      std::snprintf(group, sizeof group, "Breakpoint %d", pair);
      SetItemText(this, ids.group, group);
      TrgCheck(this, ids.enable, p.b.GetItemValue());
      TrgCheck(this, ids.context, contextCapable && p.m1.GetItemValue());
      SetItemText(this, ids.edit, p.bvr.GetItemValue());
      TrgCheck(this, ids.mismatch, p.m2.GetItemValue());
      // Only the low bits are shown, in hexadecimal with leading zeros: 8 bits for the ASID, 24
      // for the PROCID. An ASID item of 0x105 appears as 05.
      SetItemText(this, ids.asid, TrgFormat("%02X", p.asid.GetItemValue() & 0xFF));
      SetItemText(this, ids.procid, TrgFormat("%06X", p.procid.GetItemValue() & 0xFFFFFF));
      for (int id : {ids.mask, ids.byteSel, ids.access, ids.domain, ids.link}) TrgComboReset(this, id);
      // The callbacks of the list calls below find their side here. The combos were emptied first
      // because the callbacks only append.
      m_nFillSide = side;
      a8->ListMasks(*this);
      a8->ListByteSels(*this);
      a8->ListAccesses(*this);
      a8->ListDomains(*this);
      a8->ListLinkTos(*this);
      continue;
    }
    const BOOL enabled = TrgChecked(this, ids.enable);
    const BOOL context = TrgChecked(this, ids.context);
    p.b.SetItemValue(enabled);
    p.m1.SetItemValue(context);
    const std::string address = TrgText(this, ids.edit);
    if (enabled && TrgTrimmed(address).empty()) Refuse(dx, IDS_TRIGGER_EMPTY_SYMBOL, std::string(), ids.edit);
    p.bvr.SetItemValue(address);
    // With no entry selected the item's own value is the fallback, so a stored value the list does
    // not offer is kept, here and for the other combos.
    p.bam.SetItemValue(TrgComboValue(this, ids.mask, p.bam.GetItemValue()));
    p.m2.SetItemValue(TrgChecked(this, ids.mismatch));
    p.bas.SetItemValue(TrgComboValue(this, ids.byteSel, p.bas.GetItemValue()));
    struct {
      int control;
      UINT message;
      unsigned long long limit;
      CSetupItem_ULONG& item;
    } numbers[] = {{ids.asid, IDS_TRIGGER_INVALID_ASID, 0xFF, p.asid},
                   {ids.procid, IDS_TRIGGER_INVALID_PROCID, 0xFFFFFF, p.procid}};
    for (auto& number : numbers) {
      const std::string text = TrgText(this, number.control);
      unsigned long long value = 0;
      // TrgParse reads 64 bits but the item takes a DWORD, so anything above 32 bits counts as not
      // parsed and the cast below loses nothing.
      const BOOL parsed = TrgParse(text, 16, value) && value <= 0xFFFFFFFFull;
      // The field limit counts only for a context match: then 1FF as ASID is refused, being 511
      // against a limit of 255.
      if (context && (!parsed || value > number.limit)) Refuse(dx, number.message, text, number.control);
      // Without a context match a text that is no number leaves the item as it was.
      if (parsed) number.item.SetItemValue(static_cast<DWORD>(value));
    }
    p.s.SetItemValue(TrgComboValue(this, ids.access, p.s.GetItemValue()));
    p.domain.SetItemValue(TrgComboValue(this, ids.domain, p.domain.GetItemValue()));
    p.linked.SetItemValue(TrgComboValue(this, ids.link, p.linked.GetItemValue()));
  }
  if (!dx->m_bSaveAndValidate) UpdateEnableStates();
}

// Puts each side into one of three states: switched off, context match or address match. A context
// match uses ASID and PROCID and locks the address controls; an address match does the reverse.
// The access and domain combos stay usable in both.
void CCortexA8BreakTriggerPage::UpdateEnableStates() {
  CCortexA8TriggerSetup* a8 = TrgA8(m_setup);
  const DWORD contextMask = a8 ? a8->GetContextMask() : 0;
  for (int side = 0; side < 2; ++side) {
    const TrgBreakSide& ids = kTrgBreakSides[side];
    const int pair = m_nFirstPair + side;
    TrgEnable(this, ids.enable, TRUE);
    if (!TrgChecked(this, ids.enable)) {
      for (int id : {ids.context, ids.edit, ids.browse, ids.mask, ids.mismatch, ids.byteSel, ids.asid, ids.procid,
                     ids.access, ids.domain, ids.link})
        TrgEnable(this, id, FALSE);
      continue;
    }
    TrgEnable(this, ids.context, (contextMask >> pair) & 1);
    TrgEnable(this, ids.access, TRUE);
    TrgEnable(this, ids.domain, TRUE);
    if (TrgChecked(this, ids.context)) {
      for (int id : {ids.edit, ids.browse, ids.mask, ids.mismatch, ids.byteSel, ids.link}) TrgEnable(this, id, FALSE);
      TrgEnable(this, ids.asid, TRUE);
      TrgEnable(this, ids.procid, TRUE);
      continue;
    }
    for (int id : {ids.edit, ids.browse, ids.mask, ids.link}) TrgEnable(this, id, TRUE);
    // Byte selection is open only without a mask, and mismatch is closed for the break-anywhere
    // mask. No selection counts as mask 0.
    const LONG mask = TrgComboValue(this, ids.mask, 0);
    TrgEnable(this, ids.mismatch, mask != kCortexA8MaskBreakAnywhere);
    TrgEnable(this, ids.byteSel, mask == 0);
    TrgEnable(this, ids.asid, FALSE);
    TrgEnable(this, ids.procid, FALSE);
  }
}

BOOL CCortexA8BreakTriggerPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  // The mask combo is watched along with the two boxes, because mismatch and byte selection depend
  // on it.
  for (const TrgBreakSide& ids : kTrgBreakSides) {
    if (code == BN_CLICKED && id == ids.browse) {
      BrowseSymbol(ids.edit, kTrgBrowseCode);
      return TRUE;
    }
    if ((code == BN_CLICKED && (id == ids.enable || id == ids.context)) || (code == CBN_SELCHANGE && id == ids.mask)) {
      UpdateEnableStates();
      return TRUE;
    }
  }
  return CTriggerPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the watchpoint page

CCortexA8WatchTriggerPage::CCortexA8WatchTriggerPage(CTriggerSetup& setup, CSetup& model, int page)
    : CTriggerPage(IDD_TRIGGER_WATCH_PAGE, setup, model, kTrgHelpWatch),
      m_nFirstPair(std::min(2 * page, static_cast<int>(CCortexA8TriggerSetup::kMaxPairs) - 2)) {
  char title[64];
  std::snprintf(title, sizeof title, "Watchpoint %d, %d", m_nFirstPair, m_nFirstPair + 1);
  m_strTitle = title;
  m_psp.dwFlags |= PSP_USETITLE;
  m_psp.pszTitle = m_strTitle.c_str();
}

void CCortexA8WatchTriggerPage::OnDomain(LONG value, const char* text) {
  TrgComboAdd(this, kTrgWatchSides[m_nFillSide].domain, text, value,
              TrgA8(m_setup)->m_wp[m_nFirstPair + m_nFillSide].domain.GetItemValue());
}
// Since value 0 gets no entry, an item that holds 0 shows an empty combo, and saving without a
// choice keeps the 0 through the fallback.
void CCortexA8WatchTriggerPage::OnAccess(LONG value, const char* text) {
  if (value == 0) return;  // UserSvcSystem is no choice for a watchpoint
  TrgComboAdd(this, kTrgWatchSides[m_nFillSide].access, text, value,
              TrgA8(m_setup)->m_wp[m_nFirstPair + m_nFillSide].s.GetItemValue());
}
void CCortexA8WatchTriggerPage::OnWatchMask(LONG value, const char* text) {
  TrgComboAdd(this, kTrgWatchSides[m_nFillSide].mask, text, value,
              TrgA8(m_setup)->m_wp[m_nFirstPair + m_nFillSide].bam.GetItemValue());
}
void CCortexA8WatchTriggerPage::OnAccessMode(LONG value, const char* text) {
  TrgComboAdd(this, kTrgWatchSides[m_nFillSide].accessMode, text, value,
              TrgA8(m_setup)->m_wp[m_nFirstPair + m_nFillSide].ls.GetItemValue());
}
void CCortexA8WatchTriggerPage::OnLinkTo(LONG value, const char* text) {
  TrgComboAdd(this, kTrgWatchSides[m_nFillSide].link, text, value,
              TrgA8(m_setup)->m_wp[m_nFirstPair + m_nFillSide].linked.GetItemValue());
}

void CCortexA8WatchTriggerPage::DoDataExchange(CDataExchange* dx) {
  CTriggerPage::DoDataExchange(dx);
  CCortexA8TriggerSetup* a8 = TrgA8(m_setup);
  if (!a8) return;
  for (int side = 0; side < 2; ++side) {
    const TrgWatchSide& ids = kTrgWatchSides[side];
    const int pair = m_nFirstPair + side;
    CCortexA8TriggerSetup::CWatchpointPair& p = a8->m_wp[pair];
    if (!dx->m_bSaveAndValidate) {
      char group[32];
      std::snprintf(group, sizeof group, "Watchpoint %d", pair);
      SetItemText(this, ids.group, group);
      TrgCheck(this, ids.enable, p.b.GetItemValue());
      SetItemText(this, ids.edit, p.wvr.GetItemValue());
      // Box k mirrors bit k of the item: 0x0F ticks the boxes of bits 0 to 3 and leaves 4 to 7
      // clear. Saving collects the same bits, so a value up to 0xFF makes the round trip
      // unchanged.
      for (int k = 0; k < 8; ++k) TrgCheck(this, ids.bytes[k], (p.bas.GetItemValue() >> k) & 1);
      for (int id : {ids.mask, ids.accessMode, ids.access, ids.domain, ids.link}) TrgComboReset(this, id);
      m_nFillSide = side;
      a8->ListWatchMasks(*this);
      a8->ListAccessModes(*this);
      a8->ListAccesses(*this);
      a8->ListDomains(*this);
      a8->ListLinkTos(*this);
      continue;
    }
    const BOOL enabled = TrgChecked(this, ids.enable);
    p.b.SetItemValue(enabled);
    const std::string address = TrgText(this, ids.edit);
    if (enabled && TrgTrimmed(address).empty()) Refuse(dx, IDS_TRIGGER_EMPTY_SYMBOL, std::string(), ids.edit);
    p.wvr.SetItemValue(address);
    p.bam.SetItemValue(TrgComboValue(this, ids.mask, p.bam.GetItemValue()));
    p.ls.SetItemValue(TrgComboValue(this, ids.accessMode, p.ls.GetItemValue()));
    DWORD bytes = 0;
    for (int k = 0; k < 8; ++k)
      if (TrgChecked(this, ids.bytes[k])) bytes |= 1u << k;
    p.bas.SetItemValue(bytes);
    p.s.SetItemValue(TrgComboValue(this, ids.access, p.s.GetItemValue()));
    p.domain.SetItemValue(TrgComboValue(this, ids.domain, p.domain.GetItemValue()));
    p.linked.SetItemValue(TrgComboValue(this, ids.link, p.linked.GetItemValue()));
  }
  if (!dx->m_bSaveAndValidate) UpdateEnableStates();
}

void CCortexA8WatchTriggerPage::UpdateEnableStates() {
  for (const TrgWatchSide& ids : kTrgWatchSides) {
    TrgEnable(this, ids.enable, TRUE);
    const BOOL enabled = TrgChecked(this, ids.enable);
    for (int id : {ids.access, ids.domain, ids.edit, ids.browse, ids.mask, ids.accessMode, ids.link})
      TrgEnable(this, id, enabled);
    // The byte boxes need an enabled watchpoint without an address mask; a combo without a
    // selection counts as mask 0.
    const BOOL noMask = enabled && TrgComboValue(this, ids.mask, 0) == 0;
    for (int id : ids.bytes) TrgEnable(this, id, noMask);
  }
}

BOOL CCortexA8WatchTriggerPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  for (const TrgWatchSide& ids : kTrgWatchSides) {
    if (code == BN_CLICKED && id == ids.browse) {
      BrowseSymbol(ids.edit, kTrgBrowseData);
      return TRUE;
    }
    if ((code == BN_CLICKED && id == ids.enable) || (code == CBN_SELCHANGE && id == ids.mask)) {
      UpdateEnableStates();
      return TRUE;
    }
  }
  return CTriggerPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the dialog

CTriggerDlg::CTriggerDlg(CTriggerSetup& setup, CSetup& model, CWnd* parent, UINT startPage)
    : CPropertySheet(IDS_TRIGGER_CAPTION, parent, startPage),
      m_setup(setup),
      m_model(model),
      m_fpbPage(setup, model),
      m_dwtPage(setup, model) {
  // Asks the property sheet for a Help button and drops Apply. OnInitDialog takes the size and the
  // row of Load and Save from the Help button.
  m_psh.dwFlags |= PSH_HASHELP | PSH_NOAPPLYNOW;
  // The breakpoint and watchpoint pages are made whatever core the setup is for. Page k starts at
  // pair 2 * k, up to the clamp in the page constructors.
  for (int k = 0; k < kPageCount; ++k) {
    m_pBreakPages[k] = std::make_unique<CCortexA8BreakTriggerPage>(setup, model, k);
    m_pWatchPages[k] = std::make_unique<CCortexA8WatchTriggerPage>(setup, model, k);
  }
}

CTriggerDlg::~CTriggerDlg() = default;

BOOL CTriggerDlg::OnInitDialog() {
  // The base class creates the sheet's own buttons, which the code below measures, so it has to
  // run first.
  const BOOL result = CPropertySheet::OnInitDialog();
  // Load and Save in the button row: Help's size and Cancel's font; Load as far from the left
  // border as Help is from the right one, Save beside it with Cancel's spacing to Help.
  HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
  HWND next = ::GetDlgItem(m_hWnd, IDHELP);
  if (cancel && next) {
    RECT client{}, cancelRect{}, nextRect{};
    GetClientRect(&client);
    ::GetWindowRect(cancel, &cancelRect);
    ::GetWindowRect(next, &nextRect);
    ScreenToClient(&cancelRect);
    ScreenToClient(&nextRect);
    const int width = nextRect.right - nextRect.left;
    const int height = nextRect.bottom - nextRect.top;
    // With a client width of 400, Cancel at 238 to 313 and Help at 319 to 394, the border gap is
    // 400 - 394 = 6 and the spacing 319 - 313 = 6. Load then lies at 6 to 81 and Save at 87 to
    // 162.
    const int left = client.right - nextRect.right;
    const int spacing = nextRect.left - cancelRect.right;
    const RECT loadRect{left, nextRect.top, left + width, nextRect.top + height};
    const RECT saveRect{loadRect.right + spacing, nextRect.top, loadRect.right + spacing + width,
                        nextRect.top + height};
    // A new button starts with the system font, so it is given Cancel's font to match the row; a
    // missing font or a failed creation just skips that step.
    CFont* font = CWnd::FromHandle(cancel)->GetFont();
    if (m_loadButton.Create("&Load", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, loadRect, this,
                            IDC_TRIGGER_LOAD) &&
        font)
      m_loadButton.SetFont(font);
    if (m_saveButton.Create("&Save", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, saveRect, this,
                            IDC_TRIGGER_SAVE) &&
        font)
      m_saveButton.SetFont(font);
  }
  if (!m_strTitlePrefix.empty()) {
    const std::string caption = TrgString(IDS_TRIGGER_CAPTION);
    std::vector<char> title(m_strTitlePrefix.size() + caption.size() + 4);
    std::snprintf(title.data(), title.size(), "%s - %s", m_strTitlePrefix.c_str(), caption.c_str());
    SetWindowText(title.data());
  }
  return result;
}

BOOL CTriggerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_TRIGGER_LOAD:
        LoadTriggerFile();
        return TRUE;
      case IDC_TRIGGER_SAVE:
        SaveTriggerFile();
        return TRUE;
      default:
        break;
    }
  }
  return CPropertySheet::OnCommand(wParam, lParam);
}

// Completes the chosen path and remembers path and folder for the next dialog, whether it loads or
// saves. A dot counts as an extension only after the last separator: in C:\cfg.d\trace the dot at
// index 6 lies before the separator at 8, so the result is C:\cfg.d\trace.trg and the folder
// C:\cfg.d.
std::string CTriggerDlg::TakeChosenPath(const CFileDialog& dialog) {
  std::string path = dialog.GetPathName();
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".trg";
  m_strLastPath = path;
  const size_t end = path.find_last_of("/\\");
  m_strLastFolder = end == std::string::npos ? std::string() : path.substr(0, end);
  return path;
}

void CTriggerDlg::LoadTriggerFile() {
  CFileDialog dialog(TRUE, nullptr, m_strLastPath.c_str(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kTrgFileFilter, this);
  dialog.m_ofn.lpstrInitialDir = m_strLastFolder.empty() ? nullptr : m_strLastFolder.c_str();
  if (dialog.DoModal() == IDOK) {
    const std::string path = TakeChosenPath(dialog);
    try {
      CZEBStorageHandlerWrapper handler;
      CZEBStorageWrapper root, key;
      // The Trigger key is opened only to prove that the file has that section; Load itself gets
      // the root. A file without the section leaves the setup as it was.
      if (handler.Create() && handler.OpenFile(ZEBStorageIni, path.c_str(), FALSE, TRUE, root) &&
          root.OpenKey("Trigger", FALSE, key))
        m_setup.Load(root, nullptr);
    } catch (...) {
      // A trigger file that cannot be read changes nothing and is not reported.
    }
  }
  if (CPropertyPage* page = GetActivePage()) page->UpdateData(FALSE);
}

void CTriggerDlg::SaveTriggerFile() {
  // What the page holds goes into the setup first; a value it refuses is not stored.
  if (CPropertyPage* page = GetActivePage()) page->UpdateData(TRUE);
  CFileDialog dialog(FALSE, nullptr, m_strLastPath.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kTrgFileFilter,
                     this);
  dialog.m_ofn.lpstrInitialDir = m_strLastFolder.empty() ? nullptr : m_strLastFolder.c_str();
  if (dialog.DoModal() != IDOK) return;
  const std::string path = TakeChosenPath(dialog);
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, key;
    // The conditions run left to right, each needing the one before, and root.Save is reached only
    // when the setup reports that it was stored.
    if (handler.Create() && handler.OpenFile(ZEBStorageIni, path.c_str(), TRUE, FALSE, root) &&
        root.OpenKey("Trigger", TRUE, key) && m_setup.Store(root, nullptr))
      root.Save();
  } catch (...) {
    // Not reported.
  }
}
