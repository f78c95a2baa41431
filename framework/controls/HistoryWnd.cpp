/*
 * Connects combo boxes to a CHistory and lets them take dropped text. SetHistory fills the list
 * from the history, and Commit puts a text at the history's head and refills the list through
 * SetHistory. The number box commits a text after it has evaluated, whereas the symbol box commits
 * first and remembers the text in m_lastText, which its tooltip compares with the window. Dropped,
 * browsed and SetAdr texts change the window but enter no history until they are committed.
 */
#include "framework/controls/HistoryWnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/storage/Storage.h"
#include "platform/ui/Clipboard.h"

namespace {
// A dropped text is shown up to this many characters.
constexpr unsigned kHistoryDropChars = 31;

std::string HistoryWindowText(const CWnd& wnd) {
  std::string text;
  wnd.GetWindowText(text);
  return text;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// CDropTextTarget

const FORMATETC CDropTextTarget::TextFormatEtc = {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};

HRESULT CDropTextTarget::QueryInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CDropTextTarget::DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  FORMATETC format = TextFormatEtc;
  // The decision is kept because DragOver receives no data object and has to repeat this answer.
  m_bAccept = data && data->QueryGetData(&format) == S_OK;
  if (effect) *effect = m_bAccept ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  OnDragEnter(keys, point);
  return S_OK;
}

HRESULT CDropTextTarget::DragOver(DWORD keys, POINTL point, DWORD* effect) {
  if (effect) *effect = m_bAccept ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  OnDragOver(keys, point);
  return S_OK;
}

HRESULT CDropTextTarget::DragLeave() {
  m_bAccept = 0;
  OnDragLeave();
  return S_OK;
}

HRESULT CDropTextTarget::Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  FORMATETC format = TextFormatEtc;
  STGMEDIUM medium{};
  if (data && data->GetData(&format, &medium) == S_OK) {
    // The medium is a local of this call, so DropReadStr can reach the text during OnDrop and
    // finds a null pointer afterwards.
    m_pMedium = &medium;
    OnDrop(keys, point);
    m_pMedium = nullptr;
    ReleaseStgMedium(&medium);
  }
  // Reports no effect even after the text was taken, so the source sees no move that would make it
  // delete its own text.
  if (effect) *effect = DROPEFFECT_NONE;
  return S_OK;
}

int CDropTextTarget::DropReadStr(char* buffer, unsigned length) {
  // The result is 1 on every path; a caller recognises a failed read by the empty text in its
  // buffer.
  if (!buffer || length == 0) return 1;
  buffer[0] = '\0';
  if (!m_pMedium || m_pMedium->tymed != TYMED_HGLOBAL || !m_pMedium->hGlobal) return 1;
  const char* text = static_cast<const char*>(GlobalLock(m_pMedium->hGlobal));
  if (!text) return 1;
  // Text from another program need not be terminated: the block's size bounds it too.
  const size_t available = std::min<size_t>(length, GlobalSize(m_pMedium->hGlobal));
  size_t n = 0;
  while (n < available && text[n]) ++n;
  std::memcpy(buffer, text, n);
  // The terminator replaces the last character when the text fills the buffer. With length 32 and
  // a 40-character text, n is 32 and the terminator goes to index 31, leaving 31 characters; an
  // unterminated block of 5 bytes gives n = 5 and a terminator at index 5.
  buffer[std::min<size_t>(n, length - 1)] = '\0';
  GlobalUnlock(m_pMedium->hGlobal);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// CHistoryWnd

BEGIN_MESSAGE_MAP(CHistoryWnd, CComboBox)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CHistoryWnd::~CHistoryWnd() { Revoke(); }

// Runs from both OnDestroy and the destructor; clearing the flag makes the second call do nothing.
void CHistoryWnd::Revoke() {
  if (m_bDropTarget && m_hWnd) RevokeDragDrop(m_hWnd);
  m_bDropTarget = false;
}

void CHistoryWnd::OnDestroy() {
  // Has to come before the base handler, while the window handle is still valid for
  // RevokeDragDrop.
  Revoke();
  CComboBox::OnDestroy();
}

void CHistoryWnd::SetHistory(CHistory* history) {
  // A box that already shows a history is emptied; otherwise it is registered for drops. The
  // window must exist when the first history is set, since later calls with a history in place
  // take the first branch and do not register.
  if (m_pHistory) {
    ResetContent();
  } else if (!m_bDropTarget && m_hWnd) {
    m_bDropTarget = RegisterDragDrop(m_hWnd, static_cast<IDropTarget*>(this)) == S_OK;
  }
  m_pHistory = history;
  if (!history) return;
  // Entries are added newest first, and index 0 is read below as the most recent, so the box must
  // not have the sort style.
  for (CHistory::POSITION pos = history->GetHeadPosition(); pos;)
    if (AddString(history->GetNext(pos).c_str()) < 0) break;
  if (GetCount() > 0) {
    std::string first;
    GetLBText(0, first);
    SetWindowText(first.c_str());
  }
}

int CHistoryWnd::GetText(char* buffer, unsigned size) const { return GetWindowText(buffer, static_cast<int>(size)); }

// The temporary copy of the window text lives until the inner Commit returns, so refilling the box
// cannot change the text being committed.
void CHistoryWnd::Commit() { Commit(HistoryWindowText(*this).c_str()); }

void CHistoryWnd::Commit(const char* text) {
  if (!m_pHistory) return;
  m_pHistory->AddHead(text);
  // Refilling moves the text to the top of the list and also sets the window text to the head
  // entry. An empty text leaves the history unchanged, so the box then shows the previous most
  // recent text.
  SetHistory(m_pHistory);
}

void CHistoryWnd::OnDrop(DWORD, POINTL) {
  char text[kHistoryDropChars + 1];
  DropReadStr(text, sizeof text);
  SetWindowText(text);
}

void CHistoryWnd::OnSetFocus(CWnd* previous) {
  CComboBox::OnSetFocus(previous);
  FireOnFocus(1);
}

void CHistoryWnd::OnKillFocus(CWnd* next) {
  CComboBox::OnKillFocus(next);
  FireOnFocus(0);
}

// ---------------------------------------------------------------------------------------------
// CNumHistoryWnd

int CNumHistoryWnd::GetUINT(unsigned* value) {
  const std::string text = HistoryWindowText(*this);
  unsigned number = 0;
  // Evaluates into a local, so a text that is no number leaves both the caller's value and the
  // history untouched.
  if (!CValidator::GetUINT(&number, text.c_str())) return 0;
  Commit(text.c_str());
  if (value) *value = number;
  return 1;
}

int CNumHistoryWnd::GetAdr(ULONG* address) {
  const std::string text = HistoryWindowText(*this);
  ULONG found = 0;
  if (!CValidator::GetAdr(&found, text.c_str())) return 0;
  Commit(text.c_str());
  if (address) *address = found;
  return 1;
}

void CNumHistoryWnd::SetAdr(ULONG address) {
  char text[16];
  // The longest result, "0x" with 8 digits and the terminator, takes 11 of the 16 characters.
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(address));
  SetWindowText(text);
}

// ---------------------------------------------------------------------------------------------
// CSymHistoryWnd

CSymHistoryWnd::CSymHistoryWnd(const char* keyName) { m_history.SetKeyName(keyName); }

// The base class may still point at m_history when that member is destroyed; its destructor must
// therefore not use the history, and it just revokes the drop target.
CSymHistoryWnd::~CSymHistoryWnd() {
  if (m_pSite) m_pSite->Release();
  m_pSite = nullptr;
}

void CSymHistoryWnd::SetClientSite(IUnknown* site) {
  CValidator::SetClientSite(site);
  // Taking the new reference before releasing the old one keeps the object alive when the same
  // site is set again.
  if (site) site->AddRef();
  if (m_pSite) m_pSite->Release();
  m_pSite = site;
}

int CSymHistoryWnd::GetUINT(unsigned* value) {
  // Remembered before the commit and the evaluation, so that GetToolTip recognises this text as
  // the evaluated one even if the evaluation fails.
  m_lastText = HistoryWindowText(*this);
  Commit(m_lastText.c_str());
  unsigned number = 0;
  if (!CValidator::GetUINT(&number, m_lastText.c_str())) return 0;
  if (value) *value = number;
  return 1;
}

int CSymHistoryWnd::GetAdr(ULONG* address) {
  m_lastText = HistoryWindowText(*this);
  Commit(m_lastText.c_str());
  ULONG found = 0;
  if (!CValidator::GetAdr(&found, m_lastText.c_str())) return 0;
  if (address) *address = found;
  return 1;
}

void CSymHistoryWnd::SetAdr(ULONG address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(address));
  SetWindowText(text);
}

void CSymHistoryWnd::GetToolTip(std::string& text) {
  if (HistoryWindowText(*this) != m_lastText) {
    text = "Expression not yet validated";
    return;
  }
  ULONG address = 0;
  // Stays "unknown" when the evaluated expression has no address; otherwise 0x1000 is shown as
  // 0x00001000.
  char location[16] = "unknown";
  if (GetAdrInfo(&address)) std::snprintf(location, sizeof location, "0x%08X", static_cast<unsigned>(address));
  std::string type;
  GetTypeInfo(type);
  text = std::string("Location: ") + location + "  Type: " + type;
}

int CSymHistoryWnd::Browse(tagSYMBOLBROWSERMODE mode) {
  CZEBSymbolBrowserWrapper browser(m_pSite, mode, m_hWnd);
  if (!browser.DoModal()) return 0;
  const std::string label = browser.GetLabel();
  // When the label evaluates, it also becomes the window text and the tooltip describes it at
  // once. In the other case the window gets the address, which differs from m_lastText, so the
  // tooltip asks for validation.
  m_lastText = label;
  ULONG address = 0;
  unsigned size = 0;
  if (GetRange(&address, &size, label.c_str())) {
    SetWindowText(label.c_str());
  } else {
    size = static_cast<unsigned>(browser.GetParameter());
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(browser.GetAddress()));
    SetWindowText(text);
  }
  return 1;
}

void CSymHistoryWnd::Load(DIZEBStorage* storage) {
  // Loads without binding the history to the storage, so the texts are kept only if a Save is
  // called later.
  m_history.Load(storage);
  SetHistory(&m_history);
}

void CSymHistoryWnd::Load(Profile::CProfile* profile) {
  m_history.Load(profile);
  SetHistory(&m_history);
}

void CSymHistoryWnd::Load(IStorage* storage) {
  Profile::CStgProfile profile(storage);
  m_history.Load(&profile);
  SetHistory(&m_history);
}

void CSymHistoryWnd::Save(DIZEBStorage* storage) { m_history.Save(storage); }

void CSymHistoryWnd::Save(Profile::CProfile* profile) { m_history.Save(profile); }

void CSymHistoryWnd::Save(IStorage* storage) {
  Profile::CStgProfile profile(storage);
  m_history.Save(&profile);
}
