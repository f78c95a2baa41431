/*
 * Implements the host-facing side of a view server: its lifetime and resource strings, its
 * status-bar panes, and the events that report changes. Init sets up the storage and then runs the
 * hooks, which Cleanup undoes in turn. The pane setters edit three parallel vectors and, when
 * asked to update, go through UpdateBarEntries or UpdateTipEntries to the signal methods. In the
 * event classes these pack the panes into a variant list, which FireList sends through the
 * connection point. Without a connection point the events are dropped.
 */
#include "framework/commands/ZebViewSrvIntf.h"

#include <cstdarg>
#include <new>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "platform/com/Automation.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"

// ---- CZebBasicViewSrvIntf ----

CZebBasicViewSrvIntf::~CZebBasicViewSrvIntf() { DeleteStorageObject(); }

void CZebBasicViewSrvIntf::DeleteStorageObject() { m_pStorageObj.reset(); }

// Reads the first word of the object, its virtual table pointer. During construction or
// destruction that pointer belongs to the class being built or torn down, so call this only on a
// complete object.
BOOL CZebBasicViewSrvIntf::LoadResString(UINT id, std::string& text) const {
  // The object's virtual table lies in the module that defines the concrete view server.
  HMODULE module = platform::ModuleFromAddress(*reinterpret_cast<void* const*>(this));
  return platform::LoadStringText(module, id, text);
}

HRESULT CZebBasicViewSrvIntf::Init(IUnknown* debugServer, IUnknown* storage) {
  m_pDbgServer = debugServer;
  DeleteStorageObject();
  platform::ComPtr<IStorage> host;
  // A missing storage, or one without IStorage, is no error: host stays null, the storage object
  // is created around null, m_stg stays closed and the hooks still run.
  if (storage && FAILED(storage->QueryInterface(IID_PPV_ARGS(&host)))) host = nullptr;
  m_pStorageObj.reset(new (std::nothrow) CStorage(host.Get()));
  if (!m_pStorageObj) {
    m_strErrorText = "Failed to create storage object !";
    return E_OUTOFMEMORY;
  }
  m_stg.Close();
  if (host) m_stg.Attach(host.Get());
  // The hooks run last because they may use the debug server and both storage members set above.
  ZebViewSrvDocInit();
  ZebViewSrvDefDocModifyState();
  return ZebViewSrvInit();
}

HRESULT CZebBasicViewSrvIntf::Cleanup() {
  // Both hooks run while the storage is still attached. The result is kept aside so that the
  // storage is let go even when the cleanup hook fails.
  ZebViewSrvDocCleanup();
  const HRESULT hr = ZebViewSrvCleanup();
  DeleteStorageObject();
  if (IStorage* storage = m_stg.Detach()) storage->Release();
  return hr;
}

namespace {

// On success the caller owns the string and must free it; on failure the output is not written.
HRESULT ToBstr(const std::string& text, BSTR* out) {
  platform::Bstr value(text);
  if (!value.Get()) return E_OUTOFMEMORY;
  *out = value.Detach();
  return S_OK;
}

}  // namespace

HRESULT CZebBasicViewSrvIntf::GetVersion(BSTR* version) {
  std::string text;
  if (!version || m_nVersionStrId == 0 || !LoadResString(m_nVersionStrId, text)) return E_INVALIDARG;
  return ToBstr(text, version);
}

HRESULT CZebBasicViewSrvIntf::GetViewSrvTitle(BSTR* title) {
  std::string text;
  if (!title || m_nTitleStrId == 0 || !LoadResString(m_nTitleStrId, text)) return E_INVALIDARG;
  return ToBstr(text, title);
}

HRESULT CZebBasicViewSrvIntf::GetErrorInfo(BSTR* text) {
  if (!text || m_nErrorCaptionStrId == 0) return E_INVALIDARG;
  if (m_strErrorText.empty()) return S_FALSE;
  std::string caption;
  if (!LoadResString(m_nErrorCaptionStrId, caption)) return E_INVALIDARG;
  const HRESULT hr = ToBstr(caption + ":\n" + m_strErrorText, text);
  // Cleared only after the text was handed over, so a failed call can be repeated. A caption
  // "Error" and a text "Disk full" give "Error:\nDisk full".
  if (SUCCEEDED(hr)) m_strErrorText.clear();
  return hr;
}

BOOL CZebBasicViewSrvIntf::GetIDString(std::string& version) {
  return m_nVersionStrId != 0 && LoadResString(m_nVersionStrId, version);
}

HRESULT CZebBasicViewSrvIntf::StoreSettings() {
  ZebViewSrvStoreSettings();
  return S_OK;
}

HRESULT CZebBasicViewSrvIntf::RestoreSettings() {
  ZebViewSrvRestoreSettings();
  return S_OK;
}

HRESULT CZebBasicViewSrvIntf::GetDbgServer(IUnknown** server) {
  if (!server) return E_POINTER;
  *server = m_pDbgServer;
  return S_OK;
}

// The members are stored before the hook runs, so an override can read them; its result goes back
// to the caller.
HRESULT CZebBasicViewSrvIntf::InitFuncServerIntf(IUnknown* server, const GUID* iid, DWORD value) {
  m_pFuncServer = server;
  m_funcServerIid = iid ? *iid : GUID_NULL;
  m_funcServerValue = value;
  return ZebInitFuncServerIntf();
}

HRESULT CZebBasicViewSrvIntf::ZebViewSrvHelpFunc(UINT helpId) { return ModuleHelpFunc(helpId) ? S_OK : E_FAIL; }

// ---- status bars ----

BOOL CZebViewSrvBasicStatusBar::AllocEntry(int pane) {
  if (pane < 0) throw CInvalidArgException();
  const size_t count = static_cast<size_t>(pane) + 1;
  if (count <= m_texts.size()) return TRUE;
  try {
    // The work is done on copies and then swapped in, so running out of memory halfway leaves the
    // old panes intact. Pane 2 on a bar of one pane gives three panes, the new widths being -1.
    std::vector<std::string> texts = m_texts, tips = m_tips;
    std::vector<LONG> widths = m_widths;
    texts.resize(count);
    tips.resize(count);
    widths.resize(count, -1);
    m_texts.swap(texts);
    m_tips.swap(tips);
    m_widths.swap(widths);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CZebViewSrvBasicStatusBar::SetStatusBar(const std::vector<std::string>& texts, const std::vector<LONG>* widths,
                                             BOOL update) {
  try {
    std::vector<std::string> tips = m_tips;
    tips.resize(texts.size());
    std::vector<LONG> newWidths(texts.size(), -1);
    // Surplus widths are ignored and missing ones stay -1: three texts with widths 50 and 80 give
    // 50, 80, -1.
    for (size_t i = 0; widths && i < texts.size() && i < widths->size(); ++i) newWidths[i] = (*widths)[i];
    std::vector<std::string> newTexts = texts;
    m_texts.swap(newTexts);
    m_tips.swap(tips);
    m_widths.swap(newWidths);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  if (update) UpdateBarEntries();
  return TRUE;
}

BOOL CZebViewSrvBasicStatusBar::SetStatusBar(int pane, const char* text, BOOL update) {
  if (!AllocEntry(pane)) return FALSE;
  m_texts[static_cast<size_t>(pane)] = text ? text : "";
  if (update) UpdateBarEntries();
  return TRUE;
}

BOOL CZebViewSrvBasicStatusBar::SetStatusBarTooltipText(int pane, const char* text, BOOL update) {
  if (!AllocEntry(pane)) return FALSE;
  m_tips[static_cast<size_t>(pane)] = text ? text : "";
  if (update) UpdateTipEntries();
  return TRUE;
}

BOOL CZebViewSrvBasicStatusBar::SetStatusBarWidth(int pane, LONG width, BOOL update) {
  if (!AllocEntry(pane)) return FALSE;
  m_widths[static_cast<size_t>(pane)] = width;
  if (update) UpdateBarEntries();
  return TRUE;
}

BOOL CZebViewSrvBasicStatusBar::FormatStatusBar(int pane, const char* format, ...) {
  if (!AllocEntry(pane)) return FALSE;
  va_list args;
  va_start(args, format);
  // To make the new text visible to the host, call UpdateBarEntries afterwards. A null format
  // gives an empty text.
  m_texts[static_cast<size_t>(pane)] = platform::FormatV(format ? format : "", args);
  va_end(args);
  return TRUE;
}

void CZebViewSrvBasicStatusBar::CleanStatusBar() {
  m_texts.clear();
  m_tips.clear();
  m_widths.clear();
  _SignalChanges();
}

// The specific signal is tried first; a class that does not override it returns 0 and gets the
// general _SignalChanges instead.
void CZebViewSrvBasicStatusBar::UpdateBarEntries() {
  if (!_SignalUpdateBasicChanges()) _SignalChanges();
}

void CZebViewSrvBasicStatusBar::UpdateTipEntries() {
  if (!_SignalUpdateTipChanges()) _SignalChanges();
}

int CZebViewSrvEventStatusBar::_SignalUpdateBasicChanges() {
  const long panes = static_cast<long>(m_texts.size());
  // Texts fill the first half and widths the second, so two panes travel as text 0, text 1, width
  // 0, width 1, and the receiver finds the pane count by halving the length.
  CVariantArray values(2 * panes);
  for (long i = 0; i < panes; ++i) {
    values[i] = m_texts[static_cast<size_t>(i)].c_str();
    values[panes + i] = static_cast<long>(m_widths[static_cast<size_t>(i)]);
  }
  FireStatusBarChanged(values);
  // Reports success even if no connection point is there to fire through, so UpdateBarEntries does
  // not fall back to _SignalChanges.
  return 1;
}

int CZebViewSrvEventStatusBar::_SignalUpdateTipChanges() {
  const long panes = static_cast<long>(m_tips.size());
  CVariantArray values(panes);
  for (long i = 0; i < panes; ++i) values[i] = m_tips[static_cast<size_t>(i)].c_str();
  FireStatusBarTooltipsChanged(values);
  return 1;
}

void CZebViewSrvEventStatusBar::_SignalChanges() {
  _SignalUpdateBasicChanges();
  _SignalUpdateTipChanges();
}

// ---- events ----

void CZEBMfcViewSrvEventsConnPoint::FireFrameTitleChanged(const char* title) {
  if (!m_pConnPoint) return;
  std::vector<platform::Variant> args(1);
  args[0] = platform::Variant(title ? title : "");
  m_pConnPoint->FireArgs(DISPID_ZEBVIEWSRV_FRAMETITLE, args);
}

void CZEBMfcViewSrvEventsConnPoint::FireNotifyRepositionFrame(LONG a, LONG b, LONG c, LONG d) {
  if (m_pConnPoint) m_pConnPoint->Fire(DISPID_ZEBVIEWSRV_REPOSITIONFRAME, a, b, c, d);
}

void CZEBMfcViewSrvEventsConnPoint::FireList(DISPID id, CVariantArray& values) {
  if (!m_pConnPoint) return;
  // The argument below only points into this object, so it has to outlive the FireArgs call.
  COleCmdTarArg list(&values, FALSE);
  std::vector<platform::Variant> args(1);
  args[0].vt = VT_BYREF | VT_VARIANT;
  args[0].pvarVal = list.GetPointer();
  m_pConnPoint->FireArgs(id, args);
  args[0].vt = VT_EMPTY;  // the list belongs to the bridge
}

void CZEBMfcViewSrvEventsConnPoint::FireStatusBarChanged(CVariantArray& values) {
  FireList(DISPID_ZEBVIEWSRV_STATUSBAR, values);
}

void CZEBMfcViewSrvEventsConnPoint::FireStatusBarTooltipsChanged(CVariantArray& values) {
  FireList(DISPID_ZEBVIEWSRV_STATUSBARTIPS, values);
}

// This event's id is 1, the same number as the frame title event, so the two can be told apart
// only by their connection points.
void CZEBMfcViewSrvFrameIntfEventsConnPoint::FireNotifyFrameWindowClose() {
  if (m_pConnPoint) m_pConnPoint->Fire(DISPID_ZEBVIEWSRVFRAME_CLOSE);
}
