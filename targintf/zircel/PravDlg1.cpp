/*
 * Shows the trigger setup of a CPravEx model as a property sheet and writes the user's edits back.
 * The event, trigger and service request pages edit a copy of their own: ReloadFromModel fills it,
 * DoDataExchange moves it to and from the controls, and OnApply puts it into the model. The
 * reservation and usage pages instead write to the model during the exchange. Since a reservation
 * can thus change while another page holds its copy, the copying pages fetch the reserved flags
 * anew before they show or apply their data. RunZrPravSheet prepares the sheet, runs it and
 * reports whether it was confirmed.
 */
#include "targintf/zircel/PravDlg1.h"

#include "platform/core/Text.h"

namespace {

// Items of the event templates.
constexpr int kZrDlgAction = 223;
constexpr int kZrDlgSusp = 240;
constexpr int kZrDlgBbm = 243;
constexpr int kZrDlgSetupInterrupt = 216;
constexpr int kZrDlgReservedLabel = 304;

// Items of the trigger event template.
constexpr int kZrDlgCode1 = 213;
constexpr int kZrDlgCode2 = 214;
constexpr int kZrDlgBrowseCode1 = 251;
constexpr int kZrDlgBrowseCode2 = 252;
constexpr int kZrDlgCodeLock = 2011;
constexpr int kZrDlgCodeRange = 226;
constexpr int kZrDlgCodeAdr1 = 227;
constexpr int kZrDlgCodeAdr2 = 228;
constexpr int kZrDlgData1 = 202;
constexpr int kZrDlgData2 = 203;
constexpr int kZrDlgBrowseData1 = 253;
constexpr int kZrDlgBrowseData2 = 254;
constexpr int kZrDlgDataLock = 235;
constexpr int kZrDlgReadRange = 204;
constexpr int kZrDlgReadAdr1 = 205;
constexpr int kZrDlgReadAdr2 = 206;
constexpr int kZrDlgWriteRange = 207;
constexpr int kZrDlgWriteAdr1 = 208;
constexpr int kZrDlgWriteAdr2 = 209;
constexpr int kZrDlgFct = 1001;
// Only this value is shown as AND. Any other Fct appears as OR and is saved back as 0.
constexpr DWORD kZrFctAnd = 15;
// The bitmap statics and their bitmaps.
constexpr int kZrDlgBitmapIds[4] = {270, 269, 271, 268};
// Paired by index with kZrDlgBitmapIds: static 270 shows bitmap 132, static 269 shows 133.
constexpr UINT kZrDlgBitmaps[4] = {132, 133, 134, 135};

// Items of the SBSRC template.
constexpr int kZrDlgEnable = 201;
// 202 and 203 also number the data boxes of the trigger template. Item ids have to be unique only
// within one dialog, so a page must use the set of its own template.
constexpr int kZrDlgPriority = 202;
constexpr int kZrDlgTos = 203;

// Items of the reservation template and their bits of the reservation mask.
constexpr int kZrDlgProfile = 291;
// This table drives both directions of the reservation page's exchange, so a new row is shown and
// saved without further code, provided the template has a box with that id.
constexpr struct {
  int id;
  DWORD bit;
} kZrDlgReserveBoxes[] = {{238, 1u << 0},
                          {239, 1u << 1},
                          {240, 1u << PravL1::kBitSwEvt},
                          {241, 1u << PravL1::kBitExEvt},
                          {242, 1u << PravL1::kBitCrEvt},
                          {234, 1u << PravL1::kBitCode},
                          {235, 1u << (PravL1::kBitCode + 1)},
                          {236, 1u << PravL1::kBitData},
                          {237, 1u << (PravL1::kBitData + 1)},
                          {292, 1u << PravL1::kBitSbSrc}};

// The first of the usage boxes (set i: 305 + i).
constexpr int kZrDlgPrsBox = 305;

// The position in the list is the stored Action value, from 0 for None to 4 for Interrupt Request,
// so the entries must not be reordered.
const char* const kZrDlgActions[] = {"None", "BRK_OUT", "Halt Zircel", "Emulator Trap", "Interrupt Request"};
const char* const kZrDlgCores[] = {"Core", "PVX"};
const char* const kZrDlgFcts[] = {"OR", "AND"};

// A box's text, at most 255 characters.
std::string ZrDlgBoxText(CWnd& box) {
  std::string text;
  box.GetWindowText(text);
  if (text.size() > 255) text.resize(255);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- CEvtDlg

BEGIN_MESSAGE_MAP(CEvtDlg, CPravPage)
ON_CBN_SELCHANGE(kZrDlgAction, &CEvtDlg::OnActionChanged)
END_MESSAGE_MAP()

CEvtDlg::CEvtDlg(UINT templateId, UINT helpContext, CPravEx* model, Event event)
    : CPravPage(templateId, helpContext), m_pModel(model), m_event(event) {}

// Reads the whole event into a local and returns just its flag, so that unsaved edits in m_action
// survive.
DWORD CEvtDlg::ModelReserved() {
  CZrPRAV::EventAction current;
  switch (m_event) {
    case kCrEvt:
      m_pModel->GetCoreRegisterEvent(current);
      break;
    case kSwEvt:
      m_pModel->GetSoftwareEvent(current);
      break;
    default:
      m_pModel->GetExternalEvent(current);
      break;
  }
  return current.Reserved;
}

BOOL CEvtDlg::ReloadFromModel() {
  switch (m_event) {
    case kCrEvt:
      return m_pModel->GetCoreRegisterEvent(m_action);
    case kSwEvt:
      return m_pModel->GetSoftwareEvent(m_action);
    default:
      return m_pModel->GetExternalEvent(m_action);
  }
}

BOOL CEvtDlg::OnInitDialog() {
  // The list is filled ahead of the base call so that its entries exist by the time an exchange
  // selects one.
  FillCombo(kZrDlgAction, kZrDlgActions, 5);
  const BOOL result = CPravPage::OnInitDialog();
  // Selecting an entry by program sends no CBN_SELCHANGE, so the rule for the Bbm box has to be
  // applied by hand once.
  OnActionChanged();
  return result;
}

void CEvtDlg::ExchangeEvent(CDataExchange* dx) {
  if (!dx->m_bSaveAndValidate) {
    const BOOL usable = !m_action.Reserved;
    ShowItem(kZrDlgReservedLabel, !usable);
    for (int id : {kZrDlgSusp, kZrDlgBbm, kZrDlgAction, kZrDlgSetupInterrupt}) EnableItem(id, usable);
    if (usable) {
      CheckButton(kZrDlgSusp, m_action.Susp ? BST_CHECKED : BST_UNCHECKED);
      CheckButton(kZrDlgBbm, m_action.Bbm ? BST_CHECKED : BST_UNCHECKED);
      // An Action of 6 lies past the five entries, which leaves the list without a selection.
      // GetComboSel is then negative and the save half below keeps the 6.
      SetComboSel(kZrDlgAction, static_cast<int>(m_action.Action));
    }
    return;
  }
  // While the event is reserved the controls were not loaded from m_action, so reading them would
  // overwrite the copy with stale states.
  if (m_action.Reserved) return;
  m_action.Susp = IsButtonChecked(kZrDlgSusp) ? 1 : 0;
  m_action.Bbm = IsButtonChecked(kZrDlgBbm) ? 1 : 0;
  // An action the list does not show (5..7) stays as it was.
  const int action = GetComboSel(kZrDlgAction);
  if (action >= 0) m_action.Action = static_cast<DWORD>(action);
}

void CEvtDlg::DoDataExchange(CDataExchange* dx) {
  CPravPage::DoDataExchange(dx);
  // Refreshed only on the way to the controls. A save goes by the flag the page was last shown
  // with, which matches what the controls hold.
  if (!dx->m_bSaveAndValidate) m_action.Reserved = ModelReserved();
  ExchangeEvent(dx);
}

void CEvtDlg::OnActionChanged() {
  // Bbm can be set only with an action chosen: both None (0) and no selection (-1) disable the
  // box. Its check mark stays and is still read on save.
  if (!m_action.Reserved) EnableItem(kZrDlgBbm, GetComboSel(kZrDlgAction) > 0);
}

BOOL CEvtDlg::OnApply() {
  // The event is put back as a whole, flag included, so an old flag in m_action would undo a
  // change made on the reservation page.
  m_action.Reserved = ModelReserved();
  switch (m_event) {
    case kCrEvt:
      return m_pModel->PutCoreRegisterEvent(m_action);
    case kSwEvt:
      return m_pModel->PutSoftwareEvent(m_action);
    default:
      return m_pModel->PutExternalEvent(m_action);
  }
}

// ---------------------------------------------------------------- CZrTrEvtDlg

BEGIN_MESSAGE_MAP(CZrTrEvtDlg, CEvtDlg)
ON_BN_CLICKED(kZrDlgCodeLock, &CZrTrEvtDlg::OnCodeLock)
ON_BN_CLICKED(kZrDlgDataLock, &CZrTrEvtDlg::OnDataLock)
ON_BN_CLICKED(kZrDlgBrowseCode1, &CZrTrEvtDlg::OnBrowseCode1)
ON_BN_CLICKED(kZrDlgBrowseCode2, &CZrTrEvtDlg::OnBrowseCode2)
ON_BN_CLICKED(kZrDlgBrowseData1, &CZrTrEvtDlg::OnBrowseData1)
ON_BN_CLICKED(kZrDlgBrowseData2, &CZrTrEvtDlg::OnBrowseData2)
END_MESSAGE_MAP()

CZrTrEvtDlg::CZrTrEvtDlg(int event, CPravEx* model) : CEvtDlg(107, kPravHelpTrigger1, model, kCrEvt), m_nEvent(event) {
  m_strTitle = platform::Format("Trigger Event %d", event);
  // The page header keeps only the pointer, so the text lives in a member and must not change
  // while the header is in use.
  m_psp.pszTitle = m_strTitle.c_str();
  m_psp.dwFlags |= PSP_USETITLE;
}

BOOL CZrTrEvtDlg::ReloadFromModel() { return m_pModel->GetTriggerUnit(m_nEvent, m_action, m_setup); }

BOOL CZrTrEvtDlg::OnInitDialog() {
  CSymHistoryWnd* boxes[] = {&m_data1, &m_data2, &m_code1, &m_code2};
  const int ids[] = {kZrDlgData1, kZrDlgData2, kZrDlgCode1, kZrDlgCode2};
  // The boxes have to be attached to their controls before the base OnInitDialog at the end, since
  // the exchange calls SetText on them.
  for (int i = 0; i < 4; ++i) {
    boxes[i]->SubclassDlgItem(ids[i], this);
    boxes[i]->SetClientSite(m_pSite);
  }
  for (int i = 0; i < 4; ++i) {
    m_bitmaps[i].SubclassDlgItem(kZrDlgBitmapIds[i], this);
    m_bitmaps[i].LoadBitmap(kZrDlgBitmaps[i]);
  }
  // Without a profile the boxes simply start with no stored history.
  if (m_pProfile)
    for (CSymHistoryWnd* box : boxes) box->Load(m_pProfile);
  EnableToolTips(TRUE);
  FillCombo(kZrDlgFct, kZrDlgFcts, 2);
  return CEvtDlg::OnInitDialog();
}

CSymHistoryWnd* CZrTrEvtDlg::SymBoxOf(HWND hwnd) {
  // The window asked about may be a child inside the box, such as its edit field, hence IsChild.
  // The m_hWnd test keeps a null hwnd from matching a box that has no window yet.
  for (CSymHistoryWnd* box : {&m_data1, &m_data2, &m_code1, &m_code2})
    if (box->m_hWnd && (hwnd == box->m_hWnd || ::IsChild(box->m_hWnd, hwnd))) return box;
  return nullptr;
}

void CZrTrEvtDlg::DoDataExchange(CDataExchange* dx) {
  // Goes past CEvtDlg::DoDataExchange to its base. The version in between takes the reserved flag
  // through m_event, which is kCrEvt here, and would show the core register event's flag in place
  // of this unit's.
  CPravPage::DoDataExchange(dx);
  CZrPRAV::TriggerSetup& s = m_setup;
  // The check box ids and the flag pointers run in parallel: entry i of one belongs to entry i of
  // the other, so both lists must change together.
  const int dataChecks[] = {kZrDlgReadRange,  kZrDlgReadAdr1,  kZrDlgReadAdr2,
                            kZrDlgWriteRange, kZrDlgWriteAdr1, kZrDlgWriteAdr2};
  DWORD* dataFlags[] = {&s.bDataReadRange,  &s.bDataReadAdr1,  &s.bDataReadAdr2,
                        &s.bDataWriteRange, &s.bDataWriteAdr1, &s.bDataWriteAdr2};
  const int codeChecks[] = {kZrDlgCodeRange, kZrDlgCodeAdr1, kZrDlgCodeAdr2};
  DWORD* codeFlags[] = {&s.bCodeRange, &s.bCodeAdr1, &s.bCodeAdr2};
  if (!dx->m_bSaveAndValidate) {
    CZrPRAV::EventAction action;
    CZrPRAV::TriggerSetup current;
    // Only the three reserved flags are taken from the model. Copying the rest would discard edits
    // not yet applied.
    if (m_pModel->GetTriggerUnit(m_nEvent, action, current)) {
      m_action.Reserved = action.Reserved;
      s.CprReserved = current.CprReserved;
      s.DprReserved = current.DprReserved;
    }
    ExchangeEvent(dx);
    // Reserving the event blocks both halves of the page, while DprReserved and CprReserved block
    // only the data or the code half.
    const BOOL data = !m_action.Reserved && !s.DprReserved;
    for (int id : dataChecks) EnableItem(id, data);
    for (int id : {kZrDlgDataLock, kZrDlgData1, kZrDlgData2}) EnableItem(id, data);
    if (data) {
      for (int i = 0; i < 6; ++i) CheckButton(dataChecks[i], *dataFlags[i] ? BST_CHECKED : BST_UNCHECKED);
      CheckButton(kZrDlgDataLock, s.DataRangeLocked ? BST_CHECKED : BST_UNCHECKED);
      m_data1.SetText(s.sDataAdr1.c_str());
      m_data2.SetText(s.sDataAdr2.c_str());
    }
    const BOOL code = !m_action.Reserved && !s.CprReserved;
    for (int id : codeChecks) EnableItem(id, code);
    for (int id : {kZrDlgCodeLock, kZrDlgCode1, kZrDlgCode2}) EnableItem(id, code);
    if (code) {
      for (int i = 0; i < 3; ++i) CheckButton(codeChecks[i], *codeFlags[i] ? BST_CHECKED : BST_UNCHECKED);
      CheckButton(kZrDlgCodeLock, s.CodeRangeLocked ? BST_CHECKED : BST_UNCHECKED);
      m_code1.SetText(s.sCodeAdr1.c_str());
      m_code2.SetText(s.sCodeAdr2.c_str());
    }
    EnableItem(kZrDlgFct, !m_action.Reserved);
    if (!m_action.Reserved) SetComboSel(kZrDlgFct, s.Fct == kZrFctAnd ? 1 : 0);
    // Must follow the enabling above, which also turns on the second boxes; this call turns them
    // off again where a range is locked.
    ApplyLockRule();
    return;
  }
  ExchangeEvent(dx);
  // A locked range shows the first text in both boxes, also when it was typed after the lock.
  ApplyLockRule();
  if (!m_action.Reserved && !s.DprReserved) {
    for (int i = 0; i < 6; ++i) *dataFlags[i] = IsButtonChecked(dataChecks[i]) ? 1 : 0;
    ULONG address = 0;
    GetSymAddress(dx, m_data1, address);
    s.DataAdr1 = address;
    GetSymAddress(dx, m_data2, address);
    s.DataAdr2 = address;
    // The typed text is kept beside the resolved address, because it is the text that the page
    // shows again on the next load.
    s.sDataAdr1 = ZrDlgBoxText(m_data1);
    s.sDataAdr2 = ZrDlgBoxText(m_data2);
  }
  if (!m_action.Reserved && !s.CprReserved) {
    for (int i = 0; i < 3; ++i) *codeFlags[i] = IsButtonChecked(codeChecks[i]) ? 1 : 0;
    ULONG address = 0;
    GetSymAddress(dx, m_code1, address);
    s.CodeAdr1 = address;
    GetSymAddress(dx, m_code2, address);
    s.CodeAdr2 = address;
    s.sCodeAdr1 = ZrDlgBoxText(m_code1);
    s.sCodeAdr2 = ZrDlgBoxText(m_code2);
  }
  // A reserved trigger event keeps its combination: the disabled list is not read.
  if (!m_action.Reserved) {
    const int fct = GetComboSel(kZrDlgFct);
    if (fct >= 0) s.Fct = fct == 1 ? kZrFctAnd : 0;
  }
}

// Keeps the second box of a locked range disabled and equal to the first. With the code lock on
// and "main" in the first box, the second shows "main" too, so a save resolves the same text for
// CodeAdr1 and CodeAdr2.
void CZrTrEvtDlg::ApplyLockRule() {
  const CZrPRAV::TriggerSetup& s = m_setup;
  const BOOL reserved = m_action.Reserved != 0;
  const BOOL code = !reserved && !s.CprReserved;
  const BOOL data = !reserved && !s.DprReserved;
  // The first boxes' browse buttons follow their boxes.
  EnableItem(kZrDlgBrowseCode1, code);
  EnableItem(kZrDlgBrowseData1, data);
  EnableItem(kZrDlgCode2, code && !s.CodeRangeLocked);
  EnableItem(kZrDlgBrowseCode2, code && !s.CodeRangeLocked);
  EnableItem(kZrDlgData2, data && !s.DataRangeLocked);
  EnableItem(kZrDlgBrowseData2, data && !s.DataRangeLocked);
  if (s.DataRangeLocked && !s.DprReserved) m_data2.SetText(ZrDlgBoxText(m_data1).c_str());
  if (s.CodeRangeLocked && !s.CprReserved) m_code2.SetText(ZrDlgBoxText(m_code1).c_str());
}

void CZrTrEvtDlg::OnCodeLock() {
  // The lock state lives in m_setup and the box is made to follow it, so the save exchange does
  // not read the lock boxes. After unlocking, the second box keeps the copied text and can be
  // edited.
  m_setup.CodeRangeLocked = m_setup.CodeRangeLocked ? 0 : 1;
  CheckButton(kZrDlgCodeLock, m_setup.CodeRangeLocked ? BST_CHECKED : BST_UNCHECKED);
  ApplyLockRule();
}

void CZrTrEvtDlg::OnDataLock() {
  m_setup.DataRangeLocked = m_setup.DataRangeLocked ? 0 : 1;
  CheckButton(kZrDlgDataLock, m_setup.DataRangeLocked ? BST_CHECKED : BST_UNCHECKED);
  ApplyLockRule();
}

void CZrTrEvtDlg::OnBrowseCode1() {
  m_code1.Browse(static_cast<tagSYMBOLBROWSERMODE>(0));
  // A symbol picked for the first box has to reach the second one if the range is locked. The
  // second browse button needs no such step, as it is disabled under a lock.
  ApplyLockRule();
}

void CZrTrEvtDlg::OnBrowseCode2() { m_code2.Browse(static_cast<tagSYMBOLBROWSERMODE>(0)); }

void CZrTrEvtDlg::OnBrowseData1() {
  m_data1.Browse(static_cast<tagSYMBOLBROWSERMODE>(100));
  ApplyLockRule();
}

void CZrTrEvtDlg::OnBrowseData2() { m_data2.Browse(static_cast<tagSYMBOLBROWSERMODE>(100)); }

BOOL CZrTrEvtDlg::OnApply() {
  if (m_pProfile)
    for (CSymHistoryWnd* box : {&m_data1, &m_data2, &m_code1, &m_code2}) box->Save(m_pProfile);
  CZrPRAV::EventAction action;
  CZrPRAV::TriggerSetup current;
  // If the unit cannot be read, the flags from the last exchange stay in use.
  if (m_pModel->GetTriggerUnit(m_nEvent, action, current)) {
    m_action.Reserved = action.Reserved;
    m_setup.CprReserved = current.CprReserved;
    m_setup.DprReserved = current.DprReserved;
  }
  // Addresses and flags come from m_setup and not from the controls, so a save exchange must have
  // run before.
  return m_pModel->SetTriggerUnit(m_nEvent, m_action, m_setup);
}

// ---------------------------------------------------------------- CSBSrcDlg

CSBSrcDlg::CSBSrcDlg(CPravEx* model) : CPravPage(111, kPravHelpSbSrc), m_pModel(model) {}

BOOL CSBSrcDlg::ReloadFromModel() { return m_pModel->GetServiceRequest(m_nIndex, m_request); }

BOOL CSBSrcDlg::OnInitDialog() {
  // List positions are the stored Tos values: 0 for Core, 1 for PVX.
  FillCombo(kZrDlgTos, kZrDlgCores, 2);
  return CPravPage::OnInitDialog();
}

void CSBSrcDlg::DoDataExchange(CDataExchange* dx) {
  CPravPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    CZrPRAV::ServiceRequest current;
    // Takes over just the flag, so that an edited priority or type of service is not lost when the
    // page is shown again.
    if (m_pModel->GetServiceRequest(m_nIndex, current)) m_request.Reserved = current.Reserved;
    const BOOL usable = !m_request.Reserved;
    ShowItem(kZrDlgReservedLabel, !usable);
    for (int id : {kZrDlgEnable, kZrDlgPriority, kZrDlgTos}) EnableItem(id, usable);
    if (usable) {
      CheckButton(kZrDlgEnable, m_request.Enable ? BST_CHECKED : BST_UNCHECKED);
      SetItemInt(kZrDlgPriority, static_cast<int>(m_request.Priority));
      SetComboSel(kZrDlgTos, static_cast<int>(m_request.Tos));
    }
    return;
  }
  if (m_request.Reserved) return;
  m_request.Enable = IsButtonChecked(kZrDlgEnable) ? 1 : 0;
  int priority = static_cast<int>(m_request.Priority);
  GetItemInt(kZrDlgPriority, priority);
  m_request.Priority = static_cast<DWORD>(priority);
  const int tos = GetComboSel(kZrDlgTos);
  // With nothing selected, as for a Tos of 2 or more, the old value is kept.
  if (tos >= 0) m_request.Tos = static_cast<DWORD>(tos);
}

BOOL CSBSrcDlg::OnApply() {
  CZrPRAV::ServiceRequest current;
  // As on the event pages, the flag is fetched again so that applying the request does not bring
  // back an old reservation.
  if (m_pModel->GetServiceRequest(m_nIndex, current)) m_request.Reserved = current.Reserved;
  return m_pModel->PutServiceRequest(m_nIndex, m_request);
}

// ---------------------------------------------------------------- CReservePage

BEGIN_MESSAGE_MAP(CReservePage, CPravPage)
ON_CBN_SELCHANGE(kZrDlgProfile, &CReservePage::OnProfileChanged)
END_MESSAGE_MAP()

CReservePage::CReservePage(CPravEx* model) : CPravPage(223, kPravHelpReserve1), m_pModel(model) {}

// Called back by ListReservationProfiles for a profile to be listed. The mask is attached at the
// index that CB_ADDSTRING returned, since a sorted list may insert the text anywhere; a negative
// index means the entry was not added.
void CReservePage::OnProfile(const PravReservationProfile& profile) {
  HWND combo = ::GetDlgItem(m_hWnd, kZrDlgProfile);
  const LRESULT index = ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(profile.text));
  if (index >= 0) ::SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(profile.mask));
}

BOOL CReservePage::ReloadFromModel() {
  // What Cancel restores: the flags as the page opened, or as Clear or Load left them.
  m_dwSaved = m_pModel->GetReservedMask();
  return TRUE;
}

BOOL CReservePage::OnInitDialog() {
  const BOOL result = CPravPage::OnInitDialog();
  HWND combo = ::GetDlgItem(m_hWnd, kZrDlgProfile);
  ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
  ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("(please select)"));
  ::SendMessage(combo, CB_SETCURSEL, 0, 0);
  // The prompt is added before the profiles and selected, so that opening the page applies no
  // profile.
  m_pModel->ListReservationProfiles(*this);
  return result;
}

void CReservePage::DoDataExchange(CDataExchange* dx) {
  CPravPage::DoDataExchange(dx);
  // Starting from the model's mask preserves bits that have no box here. For example, a mask of 1
  // with box 238 cleared and box 239 ticked becomes 2.
  DWORD mask = m_pModel->GetReservedMask();
  for (const auto& box : kZrDlgReserveBoxes) {
    if (!dx->m_bSaveAndValidate)
      CheckButton(box.id, (mask & box.bit) ? BST_CHECKED : BST_UNCHECKED);
    else
      mask = IsButtonChecked(box.id) ? (mask | box.bit) : (mask & ~box.bit);
  }
  if (dx->m_bSaveAndValidate) m_pModel->SetReservedMask(mask);
}

void CReservePage::OnProfileChanged() {
  // Index 0 is the prompt and a negative index means no selection; neither may change the mask.
  if (GetComboSel(kZrDlgProfile) <= 0) return;
  m_pModel->SetReservedMask(GetComboData(kZrDlgProfile));
  // Loads the boxes from the new mask. Otherwise they would still show the old one, and the next
  // save exchange would write it back over the profile.
  UpdateData(FALSE);
}

// The exchange and the profile list change the model at once, so dropping the page's edits means
// writing the saved mask back.
void CReservePage::OnReset() { m_pModel->SetReservedMask(m_dwSaved); }

// ---------------------------------------------------------------- CPrsUsagePage

CPrsUsagePage::CPrsUsagePage(CPravEx* model) : CPravPage(225, kPravHelpPrsUsage), m_pModel(model) {}

BOOL CPrsUsagePage::OnInitDialog() {
  const DWORD available = m_pModel->GetAvailablePrs();
  // Bit i belongs to box 305 + i: an available mask of 5 enables boxes 305 and 307 and disables
  // 306 and 308.
  for (int i = 0; i < 4; ++i) EnableItem(kZrDlgPrsBox + i, (available >> i) & 1);
  return CPravPage::OnInitDialog();
}

void CPrsUsagePage::DoDataExchange(CDataExchange* dx) {
  CPravPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    const DWORD used = m_pModel->GetActivePrs();
    for (int i = 0; i < 4; ++i) CheckButton(kZrDlgPrsBox + i, ((used >> i) & 1) ? BST_CHECKED : BST_UNCHECKED);
    return;
  }
  // The mask is rebuilt from all four boxes, disabled ones included, so a set that is active but
  // not available stays active.
  DWORD used = 0;
  for (int i = 0; i < 4; ++i)
    if (IsButtonChecked(kZrDlgPrsBox + i)) used |= 1u << i;
  m_pModel->SetActivePrs(used);
}

// ---------------------------------------------------------------- CZrPRAVDlg

CZrPRAVDlg::CZrPRAVDlg(CPravEx* model, CWnd* parent)
    : CPravSheet(parent, kPravDirSection1),
      m_reservePage(model),
      m_prsUsagePage(model),
      m_trigger0(0, model),
      m_trigger1(1, model),
      m_crevtPage(model),
      m_exevtPage(model),
      m_swevtPage(model),
      m_sbsrcPage(model),
      m_pModel(model) {
  // The pages are members of the sheet and are added by address, so they last as long as it does.
  // The order of the calls is the order of the tabs.
  AddPage(&m_reservePage);
  // With no set available every box on this page would be disabled, so the page is left out.
  if (model->GetAvailablePrs() != 0) AddPage(&m_prsUsagePage);
  AddPage(&m_trigger0);
  AddPage(&m_trigger1);
  AddPage(&m_crevtPage);
  AddPage(&m_exevtPage);
  AddPage(&m_swevtPage);
  AddPage(&m_sbsrcPage);
}

// Changes the model only. The copies held by the pages stay as they were until their
// ReloadFromModel runs, and the same holds for LoadModelFile.
void CZrPRAVDlg::ResetModel() { m_pModel->SetDefaults(); }

BOOL CZrPRAVDlg::LoadModelFile(const char* path) { return m_pModel->LoadFile(path); }

BOOL CZrPRAVDlg::SaveModelFile(const char* path) { return m_pModel->SaveFile(path); }

BOOL RunZrPravSheet(CPravEx& model, IUnknown* target, Profile::CStgProfile* profile, IUnknown* site, HWND parent) {
  CZrPRAVDlg sheet(&model, CWnd::FromHandle(parent));
  sheet.SetTarget(target);
  // The trigger pages use both pointers in OnInitDialog, so they must be set before DoModal. They
  // are stored as plain pointers, and the caller has to keep both objects alive until the sheet
  // closes.
  for (CZrTrEvtDlg* page : {&sheet.m_trigger0, &sheet.m_trigger1}) {
    page->m_pProfile = profile;
    page->m_pSite = site;
  }
  const BOOL confirmed = sheet.DoModal() == IDOK;
  // Runs after either outcome, once the dialog is closed and no page can need the target any more.
  sheet.ReleaseTarget();
  return confirmed;
}
