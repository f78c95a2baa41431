/*
 * Moves a chart page's data between its controls and the chart, holds the references to the host
 * objects the page works with, and runs an edit field that can fetch a variable name from the
 * symbol browser. Saving the controls ends in ApplyDataToChart unless m_bInExchange is set, so a
 * mere change reaches the page's members but not the chart. References are taken in
 * _ResolvePointerReferences and dropped in _ReleaseInternalObject; the wizard page extends both
 * and passes its signal name and data object calls on to the wizard manager.
 */
#include "framework/charts/ChartPropertyPage.h"

#include "framework/commands/ZEBDialogObjWrappers.h"
#include "platform/com/Bstr.h"
#include "platform/core/Text.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WinApp.h"
#include "platform/win/HtmlHelp.h"

namespace {

template <class I>
void ReleaseChartPageRef(I*& held) {
  if (held != nullptr) {
    held->Release();
    held = nullptr;
  }
}

// Keeps the first object that offers the interface: a pointer already held is not replaced, so
// switching to another object needs a release first. A failed query leaves null.
template <class I>
void QueryChartPageRef(IUnknown* object, I*& held) {
  if (held == nullptr && object != nullptr && FAILED(object->QueryInterface(IID_PPV_ARGS(&held)))) held = nullptr;
}

// The browse mode of the signal name field's symbol browser.
constexpr LONG kSignalBrowseMode = 100;

}  // namespace

// ---------------------------------------------------------------- CZebChartPropertyPage

CZebChartPropertyPage::CZebChartPropertyPage(UINT templateId, UINT captionId)
    : CZebPropertyPage(templateId, captionId) {
  // The template belongs to the module of the code that constructs the derived page.
  m_hResource = platform::ModuleFromAddress(__builtin_return_address(0));
  m_helpServiceId = SID_GraphWinHelpService;
}

// Releasing sets each pointer to null, so an earlier _ReleaseInternalObject does no harm here.
CZebChartPropertyPage::~CZebChartPropertyPage() { CZebChartPropertyPage::_ReleaseInternalObject(); }

// The derived page exchanges its controls first, so ApplyDataToChart sees the new member values.
// Loading the controls applies nothing.
void CZebChartPropertyPage::DoDataExchange(CDataExchange* dx) {
  DoZEBPropSheetDataExchange(dx);
  if (dx->m_bSaveAndValidate && !m_bInExchange) ApplyDataToChart();
}

BOOL CZebChartPropertyPage::UpdateDataForChange() {
  if (m_hWnd == nullptr || !::IsWindowVisible(m_hWnd)) return FALSE;
  // UpdateData runs DoDataExchange, which tests this flag; without it a mere change would already
  // write to the chart.
  m_bInExchange = 1;
  const BOOL saved = UpdateData(TRUE);
  m_bInExchange = 0;
  return saved;
}

// The exchange itself runs with the flag set and skips the chart, so the data is applied once, by
// the call here, and only when the controls were saved.
BOOL CZebChartPropertyPage::_ApplyPageChangesToSource() { return UpdateDataForChange() ? ApplyDataToChart() : FALSE; }

void CZebChartPropertyPage::OnChanged() {
  if (UpdateDataForChange()) ApplyChangesToPage();
}

void CZebChartPropertyPage::OnObjectsChanged() { CZebPropertyPage::OnObjectsChanged(); }

void CZebChartPropertyPage::_ResolvePointerReferences(IUnknown* object) {
  QueryChartPageRef(object, m_pChart);
  QueryChartPageRef(object, m_pGroupProvider);
  QueryChartPageRef(object, m_pWizardManager);
}

void CZebChartPropertyPage::_ReleaseInternalObject() {
  ReleaseChartPageRef(m_pChart);
  ReleaseChartPageRef(m_pGroupProvider);
  ReleaseChartPageRef(m_pWizardManager);
}

// A provider name "Chart", own group "Signal" and page name "Axis" give "Chart", "Signal" and
// "Axis" on three lines; a missing or empty provider name is left out together with its line
// break.
std::string CZebChartPropertyPage::_GetPropPageGroup() {
  std::string group = m_xZEBPropertyPage.m_groupName;
  if (m_pGroupProvider != nullptr) {
    platform::Bstr name;
    if (SUCCEEDED(m_pGroupProvider->GetGroupName(&name)) && !name.Utf8().empty())
      group = group.empty() ? name.Utf8() : name.Utf8() + "\n" + group;
  }
  if (!m_strPageName.empty()) group += "\n" + m_strPageName;
  return group;
}

void CZebChartPropertyPage::OnSetPropPageInfo() {
  if (!m_strPageName.empty()) SetPageName(m_strPageName.c_str());
  m_strHelpFilePath.clear();
  // When a wizard manager is held, its path alone counts: if it gives none, the path stays empty
  // and the application's help file is not taken instead.
  if (m_pWizardManager != nullptr) {
    platform::Bstr path;
    if (SUCCEEDED(m_pWizardManager->get_BaseObjectHelpPath(&path))) m_strHelpFilePath = path.Utf8();
  } else if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pszHelpFilePath != nullptr) {
    m_strHelpFilePath = app->m_pszHelpFilePath;
  }
  if (m_helpTopicId != GUID_NULL)
    m_strZebDocString = _GetPropPageGroup();
  else
    SetHelpInfo(_GetPropPageGroup().c_str(), m_strHelpFilePath.c_str(), m_nHelpContext);
}

BOOL CZebChartPropertyPage::OnHelp(LPCSTR helpFile) {
  // The base gets the first try. The fallback opens the path that OnSetPropPageInfo stored, not
  // the one in the argument.
  if (CZebPropertyPage::OnHelp(helpFile)) return TRUE;
  return HtmlHelp(m_hWnd, m_strHelpFilePath.c_str(), HH_HELP_CONTEXT, m_nHelpContext) != nullptr ? TRUE : FALSE;
}

// ---------------------------------------------------------------- CZebChartWizardPropertyPage

void CZebChartWizardPropertyPage::_ResolvePointerReferences(IUnknown* object) {
  CZebChartPropertyPage::_ResolvePointerReferences(object);
  QueryChartPageRef(object, m_pTargetManager);
}

void CZebChartWizardPropertyPage::_ReleaseInternalObject() {
  ReleaseChartPageRef(m_pTargetManager);
  ReleaseChartPageRef(m_pDataObj);
  CZebChartPropertyPage::_ReleaseInternalObject();
}

void CZebChartWizardPropertyPage::OnObjectsChanged() {
  CZebChartPropertyPage::OnObjectsChanged();
  // The group text and help path are read from the held provider and wizard manager, so they are
  // rebuilt after the base has handled the new objects.
  OnSetPropPageInfo();
}

BOOL CZebChartWizardPropertyPage::CreateNewDataObj() {
  // The pointer is handed out below as an output argument, which would overwrite a reference still
  // held and lose it.
  ReleaseChartPageRef(m_pDataObj);
  if (m_pWizardManager != nullptr && FAILED(m_pWizardManager->CreateNewDataObj(&m_pDataObj))) m_pDataObj = nullptr;
  return m_pDataObj != nullptr;
}

BOOL CZebChartWizardPropertyPage::GetCurrentDataObj() {
  ReleaseChartPageRef(m_pDataObj);
  if (m_pWizardManager != nullptr && FAILED(m_pWizardManager->get_CurrentDataObj(&m_pDataObj))) m_pDataObj = nullptr;
  return m_pDataObj != nullptr;
}

BOOL CZebChartWizardPropertyPage::ReleaseDataObj(BOOL remove) {
  // The page gives up its own reference before the manager is asked to release the object, so the
  // page does not keep it alive.
  ReleaseChartPageRef(m_pDataObj);
  return m_pWizardManager != nullptr && SUCCEEDED(m_pWizardManager->ReleaseCurrentDataObj(remove));
}

void CZebChartWizardPropertyPage::SetSignalName(const char* name) {
  if (m_pWizardManager != nullptr) m_pWizardManager->put_SignalName(platform::Bstr(name != nullptr ? name : "").Get());
}

std::string CZebChartWizardPropertyPage::GetSignalName() {
  // Cleared first, so a missing manager or a failed call yields an empty name and not the one read
  // before.
  m_strSignalName.clear();
  platform::Bstr name;
  if (m_pWizardManager != nullptr && SUCCEEDED(m_pWizardManager->get_SignalName(&name))) m_strSignalName = name.Utf8();
  return m_strSignalName;
}

// ---------------------------------------------------------------- CSignalNameEditField

BEGIN_MESSAGE_MAP(CSignalNameEditField, CEdit)
ON_WM_RBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_GETDLGCODE()
ON_COMMAND(CSignalNameEditField::kBrowseVariableCmd, &CSignalNameEditField::OnBrowseVariable)
END_MESSAGE_MAP()

CSignalNameEditField& CSignalNameEditField::operator=(const char* text) {
  // The text is kept even without a window, so the field can be assigned and read before the
  // control exists.
  m_strText = text != nullptr ? text : "";
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) SetWindowText(m_strText.c_str());
  return *this;
}

CSignalNameEditField& CSignalNameEditField::operator=(const std::u16string& text) {
  const std::string narrow = platform::Utf16ToUtf8(text);
  return *this = narrow.c_str();
}

// The returned pointer refers to m_strText and holds only until the field is next assigned,
// emptied or read.
CSignalNameEditField::operator const char*() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) GetWindowText(m_strText);
  return m_strText.c_str();
}

void CSignalNameEditField::Empty() {
  m_strText.clear();
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) SetWindowText("");
}

// Asks the dialog to leave arrow keys and characters to this field and not to use them for moving
// between controls.
UINT CSignalNameEditField::OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

void CSignalNameEditField::OnRButtonUp(UINT, CPoint) {
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  menu.AppendMenu(MF_STRING, kBrowseVariableCmd, "&Browse Variable");
  POINT at{};
  ::GetCursorPos(&at);
  // The position is in screen coordinates, as the menu expects. The chosen command comes back to
  // this window and reaches OnBrowseVariable through the message map.
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, this);
}

void CSignalNameEditField::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  CEdit::OnKeyDown(key, repeat, flags);
  if (key == VK_INSERT && repeat == 1) OnBrowseVariable();
}

void CSignalNameEditField::OnBrowseVariable() {
  if (m_bBrowsing) return;
  // The modal browser keeps dispatching messages, so another Insert or menu command could arrive
  // while it is open; the flag turns that into a no-op.
  m_bBrowsing = 1;
  CZEBSymbolBrowserWrapper browser(m_pDebugServer, static_cast<tagSYMBOLBROWSERMODE>(kSignalBrowseMode), m_hWnd);
  if (browser.DoModal()) ReplaceSel(browser.GetLabel(), TRUE);
  m_bBrowsing = 0;
}
