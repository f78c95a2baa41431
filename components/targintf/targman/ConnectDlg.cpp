/*
 * Fills a list with the target manager's cores and keeps it current while the user connects,
 * disconnects or inspects them. OnInitDialog asks the manager to list its cores; OnCore adds a row
 * and an event wrapper for a core, tied together by the wrapper's position in m_cores, which the
 * row carries as item data. Events arrive through the wrappers and are posted to the dialog's own
 * thread when raised on another one, so the controls are updated from that thread. The two connect
 * buttons are worked out afresh by walking the manager's targets, MCUs and cores.
 */
#include "components/targintf/targman/ConnectDlg.h"

#include "framework/base/comext/AtlExtErrorInfo.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/core/Text.h"

namespace {

// Posted by events of other threads: a core's (its position, the event) and the manager's.
constexpr UINT kMsgCoreEvent = WM_USER + 2;
constexpr UINT kMsgManagerEvent = WM_USER + 3;
// Item data of a row without a wrapper. As the largest DWORD_PTR it cannot be mistaken for a
// position in m_cores.
constexpr DWORD_PTR kNoCore = static_cast<DWORD_PTR>(-1);

template <class I>
std::string ConnectDlgName(I* object) {
  // A null object and a failed call both give an empty text, so callers can chain look-ups without
  // checking each one. The BSTR belongs to this function and is freed after conversion.
  if (!object) return {};
  BSTR name = nullptr;
  if (FAILED(object->GetName(&name))) return {};
  std::string text = name ? platform::BstrToUtf8(name) : std::string();
  SysFreeString(name);
  return text;
}

template <class I>
platform::ComPtr<I> ConnectDlgQuery(IUnknown* object) {
  // The result holds its own reference and is null when the object is null or lacks the interface.
  platform::ComPtr<I> result;
  if (object) object->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(&result));
  return result;
}

// The flag is read after the call that wrote it (taken by reference: arguments have no order).
bool ConnectDlgIsTrue(HRESULT hr, const VARIANT_BOOL& value) { return SUCCEEDED(hr) && value == VARIANT_TRUE; }

platform::Variant ConnectDlgIndex(LONG index) {
  platform::Variant key;
  key.vt = VT_I4;
  key.lVal = index;
  return key;
}

}  // namespace

// ---------------------------------------------------------------- the event wrappers

void CConnectDlgCoreWrapper::OnEvent(DISPID id, DISPPARAMS*) {
  // Runs on whatever thread raised the event; OnCoreEvent does the change of thread.
  if (m_pDlg) m_pDlg->OnCoreEvent(*this, id);
}

void CConnectDlgTargetManagerWrapper::OnEvent(DISPID id, DISPPARAMS*) {
  if (m_pDlg) m_pDlg->OnManagerEvent(id);
}

// ---------------------------------------------------------------- the dialog

CConnectDlg::CConnectDlg(BOOL failureMode, CWnd* parent)
    : CDialog(kTemplateId, parent), m_bFailureMode(failureMode), m_dwThread(GetCurrentThreadId()) {}

// The wrappers go first because their events call back into this dialog. Left to member
// destruction, the list and image controls, declared after m_cores, would be gone before the
// subscriptions end.
CConnectDlg::~CConnectDlg() {
  m_cores.clear();
  m_manager.Detach();
}

BEGIN_MESSAGE_MAP(CConnectDlg, CDialog)
  ON_BN_CLICKED(IDC_CONNECT_ALL, &CConnectDlg::OnConnectAll)
  ON_BN_CLICKED(IDC_DISCONNECT_ALL, &CConnectDlg::OnDisconnectAll)
  ON_BN_CLICKED(IDC_ALWAYS_RESET, &CConnectDlg::OnAlwaysReset)
  ON_BN_CLICKED(IDC_BREAK, &CConnectDlg::OnBreak)
  ON_BN_CLICKED(IDC_KEEP_RUNNING, &CConnectDlg::OnKeepRunning)
  ON_BN_CLICKED(IDC_VIEW_REPORT, &CConnectDlg::OnViewReport)
  ON_BN_CLICKED(IDC_SETUP, &CConnectDlg::OnSetup)
  ON_NOTIFY(NM_CLICK, IDC_LIST, &CConnectDlg::OnListClick)
  ON_NOTIFY(NM_DBLCLK, IDC_LIST, &CConnectDlg::OnListDoubleClick)
  ON_MESSAGE(kMsgConnectAll, &CConnectDlg::OnConnectAllMessage)
  ON_MESSAGE(kMsgCoreEvent, &CConnectDlg::OnPostedCoreEvent)
  ON_MESSAGE(kMsgManagerEvent, &CConnectDlg::OnPostedManagerEvent)
END_MESSAGE_MAP()

HRESULT CConnectDlg::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // No AddRef is needed on the returned pointer: the dialog's count is a constant 1 and its
  // lifetime belongs to whoever shows it.
  if (iid == IID_IUnknown || iid == platform::IidOf<IZEBCoreLister>()) {
    *object = static_cast<IZEBCoreLister*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

BOOL CConnectDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_list.SubclassDlgItem(IDC_LIST, this);
  m_details.SubclassDlgItem(IDC_DETAILS, this);

  m_images.Create(13, 13, ILC_COLOR24 | ILC_MASK, 4, 4);
  // The order fixes the state images, which count from 1: kImageConnected (2) shows bitmap 204,
  // kImageFailed (3) shows 203 and kImageConnecting (4) shows 206. Black pixels are transparent.
  for (UINT bitmapId : {205u, 204u, 203u, 206u}) {
    CBitmap bitmap;
    if (bitmap.LoadBitmap(bitmapId)) m_images.Add(&bitmap, RGB(0, 0, 0));
  }

  platform::ComPtr<IZEBTargetManager> custom = ConnectDlgQuery<IZEBTargetManager>(m_manager.GetInterface());
  if (m_bFailureMode) {
    SetWindowText("Can't establish Connection to Target");
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CONNECT_ALL), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_DISCONNECT_ALL), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDCANCEL), SW_SHOW);
    ::SetDlgItemText(m_hWnd, IDOK, "Retry");
  } else {
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CONNECT_ALL), SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_DISCONNECT_ALL), SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDCANCEL), SW_HIDE);
    ::SetDlgItemText(m_hWnd, IDOK, "Exit");
    // Done before the listing and in connect mode only. Failure mode leaves the target interfaces
    // as the failed connect left them, so that their errors and reports can still be read.
    if (custom) custom->LoadTargIntfs();
  }

  m_list.InsertColumn(0, "Name", LVCFMT_LEFT, 180);
  m_list.InsertColumn(1, "Type", LVCFMT_LEFT, 150);
  m_list.InsertColumn(2, "Master is", LVCFMT_LEFT, 180);
  m_list.ModifyStyle(0, LVS_SHOWSELALWAYS | LVS_SINGLESEL);
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES);
  m_list.SetImageList(&m_images, LVSIL_STATE);

  m_list.DeleteAllItems();
  LONG count = 0;
  // The manager hands the cores back through OnCore, which fills both the list and m_cores. The
  // columns must exist by now, and the loop below relies on the rows.
  if (custom) custom->ListCores(this, 1, &count);

  if (m_bFailureMode) {
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
      const DWORD_PTR position = m_list.GetItemData(row);
      if (position == kNoCore || position >= m_cores.size()) continue;
      CConnectDlgCoreWrapper& core = *m_cores[position];
      // StateImageOf also sets m_bFailed, so it has to run before the mark is tested. The list
      // allows a single selection, so with several failed cores the last one ends up selected and
      // its details are shown.
      SetRowImage(row, StateImageOf(core));
      if (core.m_bFailed) m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
  }
  UpdateButtons();

  m_bAllowReset = m_bAllowBreak = m_bAllowKeepRunning = TRUE;
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ALWAYS_RESET), m_bAllowReset);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BREAK), m_bAllowBreak);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_KEEP_RUNNING), m_bAllowKeepRunning);
  // Steps down from an option that is not allowed. Testing 3 before 2 lets one pass go from 3
  // through 2 to 1.
  if (m_nResetOption == 3 && !m_bAllowKeepRunning) m_nResetOption = 2;
  if (m_nResetOption == 2 && !m_bAllowBreak) m_nResetOption = 1;
  if (m_nResetOption >= 0 && m_nResetOption <= 3) {
    // The three button ids are consecutive, so options 0 and 1 check 210, option 2 checks 210 + 2
    // - 1 = 211 and option 3 checks 212.
    const int checked =
        m_nResetOption <= 1 ? IDC_ALWAYS_RESET : IDC_ALWAYS_RESET + static_cast<int>(m_nResetOption) - 1;
    for (int id : {IDC_ALWAYS_RESET, IDC_BREAK, IDC_KEEP_RUNNING})
      ::CheckDlgButton(m_hWnd, id, id == checked ? BST_CHECKED : BST_UNCHECKED);
  }

  ShowDetails();
  // Posted rather than called, so that connecting starts from the message loop once initialisation
  // is finished; OnConnectAll may end the dialog.
  if (m_bAutoConnect && !m_bFailureMode) ::PostMessage(m_hWnd, kMsgConnectAll, 0, 0);
  return TRUE;
}

// Answers S_OK on every path, so a core that cannot be read or listed is not reported to the
// manager as an error.
HRESULT CConnectDlg::OnCore(IDispatch* coreObject) {
  // Used just for reading the names. The wrapper that receives events is a separate object,
  // created once the row exists.
  CZEBCoreWrapper core;
  if (!coreObject || !core.AttachDispatch(coreObject)) return S_OK;
  DIZEBCore* item = core.GetInterface();
  std::string coreName = ConnectDlgName(item), mcuName, targetName, typeText, masterText;
  platform::ComPtr<IDispatch> mcuObject;
  if (SUCCEEDED(item->GetMcu(&mcuObject)) && mcuObject) {
    platform::ComPtr<DIZEBMcu> mcu = ConnectDlgQuery<DIZEBMcu>(mcuObject.Get());
    mcuName = ConnectDlgName(mcu.Get());
    platform::ComPtr<IDispatch> targetObject;
    if (mcu && SUCCEEDED(mcu->GetTarget(&targetObject)) && targetObject)
      targetName = ConnectDlgName(ConnectDlgQuery<DIZEBTarget>(targetObject.Get()).Get());
  }
  // The core description's display text: its description, else its name.
  platform::ComPtr<IDispatch> infoObject;
  if (SUCCEEDED(item->GetInfo(&infoObject)) && infoObject) {
    platform::ComPtr<DIZEBCoreInfo> info = ConnectDlgQuery<DIZEBCoreInfo>(infoObject.Get());
    BSTR description = nullptr;
    if (info && SUCCEEDED(info->GetDescription(&description)) && description)
      typeText = platform::BstrToUtf8(description);
    SysFreeString(description);
    if (typeText.empty()) typeText = ConnectDlgName(info.Get());
  }
  // A slave's master as "controller.core": the master's own controller, which need not be the
  // slave's.
  VARIANT_BOOL master = VARIANT_FALSE;
  if (!ConnectDlgIsTrue(item->IsMaster(&master), master)) {
    platform::ComPtr<IDispatch> masterObject;
    // Tested against S_OK, not with SUCCEEDED, because a core without a master answers S_FALSE and
    // a null pointer.
    if (item->GetMaster(&masterObject) == S_OK && masterObject) {
      platform::ComPtr<DIZEBCore> masterCore = ConnectDlgQuery<DIZEBCore>(masterObject.Get());
      // The slave's own MCU name stands in when the master's MCU cannot be reached.
      std::string masterMcuName = mcuName;
      platform::ComPtr<IDispatch> masterMcu;
      if (masterCore && SUCCEEDED(masterCore->GetMcu(&masterMcu)) && masterMcu)
        masterMcuName = ConnectDlgName(ConnectDlgQuery<DIZEBMcu>(masterMcu.Get()).Get());
      masterText = platform::Format("%s.%s", masterMcuName.c_str(), ConnectDlgName(masterCore.Get()).c_str());
    }
  }
  // Missing parts stay empty but keep their dots. The target is found through the MCU, so a core
  // "C" without an MCU reads "..C".
  const std::string nameText = platform::Format("%s.%s.%s", targetName.c_str(), mcuName.c_str(), coreName.c_str());
  const int row = m_list.InsertItem(m_list.GetItemCount(), nameText.c_str());
  if (row < 0) return S_OK;
  m_list.SetItemText(row, 1, typeText.c_str());
  m_list.SetItemText(row, 2, masterText.c_str());
  auto wrapper = std::make_unique<CConnectDlgCoreWrapper>(this);
  // Events can arrive from here on, before the position and row are set. Both are still -1 then:
  // OnCoreEvent ignores such a row, and a posted position of -1 becomes a huge WPARAM that
  // OnPostedCoreEvent rejects.
  if (!wrapper->AttachAndAdvise(coreObject, TRUE)) {
    // The row stays visible, but SelectedCore answers null for it and it gets no state image.
    m_list.SetItemData(row, kNoCore);
    return S_OK;
  }
  // The position is the index push_back is about to use. It stays correct because wrappers are
  // appended and not removed singly, and the vector holds pointers, so a wrapper keeps its address
  // when the vector grows.
  wrapper->m_nPos = static_cast<int>(m_cores.size());
  wrapper->m_strName = nameText;
  wrapper->m_nRow = row;
  m_list.SetItemData(row, static_cast<DWORD_PTR>(wrapper->m_nPos));
  m_cores.push_back(std::move(wrapper));
  return S_OK;
}

// A live connection outranks an earlier failure: the failed mark is asked for, and recorded in
// m_bFailed, only when the core is not connected.
int CConnectDlg::StateImageOf(CConnectDlgCoreWrapper& core) {
  VARIANT_BOOL connected = VARIANT_FALSE;
  if (core.GetInterface() && ConnectDlgIsTrue(core.GetInterface()->IsConnected(&connected), connected))
    return kImageConnected;
  IZEBCore* custom = core.Core();
  if (custom && custom->HasConnectFailed() == S_OK) {
    core.m_bFailed = TRUE;
    return kImageFailed;
  }
  return kImageNone;
}

void CConnectDlg::SetRowImage(int row, int image) {
  // The macro shifts the number into the state image bits, so 3 becomes 0x3000 and 0 removes the
  // image. The mask keeps selection and focus as they are.
  if (row >= 0) m_list.SetItemState(row, INDEXTOSTATEIMAGEMASK(image), LVIS_STATEIMAGEMASK);
}

CConnectDlgCoreWrapper* CConnectDlg::SelectedCore() {
  const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return nullptr;
  const DWORD_PTR position = m_list.GetItemData(row);
  // Null covers no selection, a row without a wrapper and a position out of range, so callers need
  // one check.
  return position == kNoCore || position >= m_cores.size() ? nullptr : m_cores[position].get();
}

std::string CConnectDlg::ReportPath(CConnectDlgCoreWrapper& core) {
  platform::ComPtr<IDispatch> targIntf = core.GetTargIntf();
  platform::ComPtr<IZEBTargIntfConnFailedReport> report = ConnectDlgQuery<IZEBTargIntfConnFailedReport>(targIntf.Get());
  // The report is an optional interface of the target interface; without it the path is empty and
  // the report button stays disabled.
  if (!report) return {};
  BSTR path = nullptr;
  std::string text;
  if (SUCCEEDED(report->GetReportPath(&path)) && path) text = platform::BstrToUtf8(path);
  SysFreeString(path);
  return text;
}

std::string CConnectDlg::ErrorText(IZEBErrorInfoSink* sink, int* lines) {
  std::string text;
  int count = 1;
  if (sink) {
    platform::ComPtr<IErrorInfo> entry;
    // The old entry is released before the pointer is used for the next one, and anything but S_OK
    // ends the walk.
    for (HRESULT hr = sink->GetFirstErrorInfo(FALSE, &entry); hr == S_OK && entry;
         entry = nullptr, hr = sink->GetNextErrorInfo(&entry)) {
      std::string description, source;
      AtlExt::GetErrorInfo(entry.Get(), description, &source, nullptr, nullptr, nullptr);
      text += "Message from component '" + source + "' :\r\n";
      for (char c : description) {
        // Edit controls need CR LF. Dropping every CR and writing the pair at each LF keeps an
        // existing CR LF from being doubled.
        if (c == '\r') continue;
        if (c == '\n') {
          text += "\r\n";
          ++count;
        } else {
          text += c;
        }
      }
      text += "\r\n\r\n";
      // Accounts for the heading's line break and the two closing ones. A single entry "a\nb"
      // counts 1 + 1 + 3 = 5: heading, a, b, an empty line and the empty line after the last
      // break.
      count += 3;
    }
  }
  if (lines) *lines = count;
  return text;
}

// Called after whatever may change the selection or the errors. It reads everything anew and also
// decides whether the setup and report buttons are usable.
void CConnectDlg::ShowDetails() {
  CConnectDlgCoreWrapper* core = SelectedCore();
  std::string heading = "Error details:", text, report;
  int lines = 1;
  if (core) {
    heading = platform::Format("Error details of %s :", core->m_strName.c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (ConnectDlgIsTrue(core->GetInterface()->IsTargIntfLoaded(&loaded), loaded)) {
      platform::ComPtr<IUnknown> sinkObject;
      if (IZEBCore* custom = core->Core()) custom->GetErrorInfoSink(&sinkObject);
      text = ErrorText(ConnectDlgQuery<IZEBErrorInfoSink>(sinkObject.Get()).Get(), &lines);
    } else {
      text = "No target interface loaded !";
    }
    report = ReportPath(*core);
  }
  if (text.empty()) text = "No errors";
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SETUP), core != nullptr);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_VIEW_REPORT), core != nullptr && !report.empty());
  ::SetDlgItemText(m_hWnd, IDC_DETAILS_HEADING, heading.c_str());
  ::SetDlgItemText(m_hWnd, IDC_DETAILS, text.c_str());
  // Brings the newest messages into view: 12 lines scroll by 7, which leaves the last five
  // showing.
  m_details.LineScroll(lines > 5 ? lines - 5 : lines);
  m_nDetailLines = lines;
}

// Asks the manager's whole tree instead of m_cores, so cores without a wrapper count too. Levels
// that cannot be read are skipped, a mix of states enables both buttons, and without a manager
// both are disabled.
void CConnectDlg::UpdateButtons() {
  bool someConnected = false, someNotConnected = false;
  DIZEBTargetManager* manager = m_manager.GetInterface();
  LONG targets = 0;
  if (manager && SUCCEEDED(manager->GetNumOfTargets(&targets))) {
    for (LONG t = 0; t < targets; ++t) {
      platform::ComPtr<IDispatch> targetObject;
      if (FAILED(manager->GetTarget(ConnectDlgIndex(t), &targetObject)) || !targetObject) continue;
      platform::ComPtr<DIZEBTarget> target = ConnectDlgQuery<DIZEBTarget>(targetObject.Get());
      LONG mcus = 0;
      if (!target || FAILED(target->GetNumOfMcus(&mcus))) continue;
      for (LONG m = 0; m < mcus; ++m) {
        platform::ComPtr<IDispatch> mcuObject;
        if (FAILED(target->GetMcu(ConnectDlgIndex(m), &mcuObject)) || !mcuObject) continue;
        platform::ComPtr<DIZEBMcu> mcu = ConnectDlgQuery<DIZEBMcu>(mcuObject.Get());
        LONG cores = 0;
        if (!mcu || FAILED(mcu->GetNumOfCores(&cores))) continue;
        for (LONG c = 0; c < cores; ++c) {
          platform::ComPtr<IDispatch> coreObject;
          if (FAILED(mcu->GetCore(ConnectDlgIndex(c), &coreObject)) || !coreObject) continue;
          platform::ComPtr<DIZEBCore> core = ConnectDlgQuery<DIZEBCore>(coreObject.Get());
          VARIANT_BOOL enabled = VARIANT_FALSE, connected = VARIANT_FALSE;
          // Disabled cores count for neither button. An enabled core whose state cannot be read
          // counts as not connected.
          if (!core || !ConnectDlgIsTrue(core->GetEnabled(&enabled), enabled)) continue;
          if (ConnectDlgIsTrue(core->IsConnected(&connected), connected))
            someConnected = true;
          else
            someNotConnected = true;
        }
      }
    }
  }
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CONNECT_ALL), someNotConnected);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_DISCONNECT_ALL), someConnected);
}

void CConnectDlg::SetResetOption(LONG option) {
  m_nResetOption = option;
  // Passed on at once because ConnectAll is given no reset mode; the manager has to know it
  // beforehand.
  if (DIZEBTargetManager* manager = m_manager.GetInterface()) manager->SetConnectResetMode(ConnectDlgIndex(option));
}

void CConnectDlg::OnConnectAll() {
  {
    // The inner block ends the wait cursor before the dialog closes or refreshes.
    CWaitCursor wait;
    m_bConnected = FALSE;
    if (DIZEBTargetManager* manager = m_manager.GetInterface()) {
      VARIANT_BOOL done = VARIANT_FALSE;
      m_bConnected = ConnectDlgIsTrue(manager->ConnectAll(m_bAsync ? VARIANT_TRUE : VARIANT_FALSE, &done), done);
    }
  }
  // EndDialog merely asks the modal loop to finish, so the window still exists for the two
  // refreshes below.
  if (m_bConnected && m_bCloseWhenConnected) EndDialog(IDOK);
  UpdateButtons();
  ShowDetails();
}

void CConnectDlg::OnDisconnectAll() {
  {
    CWaitCursor wait;
    if (DIZEBTargetManager* manager = m_manager.GetInterface()) {
      VARIANT_BOOL done = VARIANT_FALSE;
      manager->DisconnectAll(VARIANT_FALSE, &done);
    }
  }
  UpdateButtons();
  ShowDetails();
}

void CConnectDlg::OnViewReport() {
  CConnectDlgCoreWrapper* core = SelectedCore();
  if (!core) return;
  // Asked again at the click, so the path is the current one and not that of the last refresh.
  const std::string path = ReportPath(*core);
  if (!path.empty()) OpenWithDesktopOpener(path.c_str());
}

void CConnectDlg::OnSetup() {
  CConnectDlgCoreWrapper* core = SelectedCore();
  if (!core) return;
  platform::ComPtr<IDispatch> targIntf = core->GetTargIntf();
  platform::ComPtr<IZEBTargIntfSetupDlg> setup = ConnectDlgQuery<IZEBTargIntfSetupDlg>(targIntf.Get());
  LONG result = 0;
  // Without a loaded target interface, or with one that offers no setup dialog, the click has no
  // effect.
  if (setup) setup->ShowSetupDlg(m_hWnd, 1, 0, &result);
}

void CConnectDlg::OnListClick(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(header);
  // A click beside the rows arrives with an item index of -1.
  if (item && item->iItem >= 0) ShowDetails();
}

LRESULT CConnectDlg::OnConnectAllMessage(WPARAM, LPARAM) {
  OnConnectAll();
  return 0;
}

void CConnectDlg::OnCoreEvent(CConnectDlgCoreWrapper& core, DISPID id) {
  if (GetCurrentThreadId() != m_dwThread) {
    // Posting keeps the raising thread from waiting for the dialog. The message carries the
    // position instead of a pointer, so it can be checked on arrival; events raised without a
    // window are dropped.
    if (m_hWnd) ::PostMessage(m_hWnd, kMsgCoreEvent, static_cast<WPARAM>(core.m_nPos), id);
    return;
  }
  if (core.m_nRow < 0) return;
  switch (id) {
    case 9:
      SetRowImage(core.m_nRow, kImageConnecting);
      break;  // OnConnecting
    case 10:
      // This event follows failed attempts as well, so the image comes from the core's state and
      // not from the event.
      SetRowImage(core.m_nRow, StateImageOf(core));
      break;  // OnConnected
    case 11:
      SetRowImage(core.m_nRow, kImageNone);
      break;  // OnDisconnecting
    default:
      break;
  }
}

void CConnectDlg::OnManagerEvent(DISPID id) {
  if (GetCurrentThreadId() != m_dwThread) {
    // Same hand-over as for core events; the message returns here through OnPostedManagerEvent on
    // the dialog's thread.
    if (m_hWnd) ::PostMessage(m_hWnd, kMsgManagerEvent, 0, id);
    return;
  }
  if (id == 4 || id == 6) ShowDetails();  // OnConnectAllDone, OnDisconnectAllDone
}

LRESULT CConnectDlg::OnPostedCoreEvent(WPARAM position, LPARAM id) {
  if (position < m_cores.size()) OnCoreEvent(*m_cores[position], static_cast<DISPID>(id));
  return 0;
}

LRESULT CConnectDlg::OnPostedManagerEvent(WPARAM, LPARAM id) {
  OnManagerEvent(static_cast<DISPID>(id));
  return 0;
}
