/*
 * Inserts a control item with its texts into the GUI frame and removes it again. m_bInserted ties
 * the two together: it blocks a second insertion and lets removal run only after a successful one.
 */
#include "framework/commands/BasicGUICtrlHndl.h"

#include "platform/resources/Resources.h"

BOOL CBasicGUICtrlHndl::AddGUICtrlItemEntryInternal() {
  platform::ComPtr<IGUIFrame> gui;
  if (m_pGuiFrame && FAILED(m_pGuiFrame->QueryInterface(IID_PPV_ARGS(&gui)))) gui = nullptr;
  // An item that is already in place reports TRUE here; a missing precondition reports FALSE.
  if (m_bInserted || !m_pEntry || !gui || !CanCtrlLoaded() || !m_pEntry->pClsid) return m_bInserted;
  const HRESULT hr = gui->InsertControlItem(m_nLocalId, GetActualTBCat(), GetActualTBWidth(),
                                            platform::Bstr(platform::GuidToString(*m_pEntry->pClsid)));
  // The texts come from the component's own string table: the module that holds the entry.
  std::string text;
  HMODULE module = platform::ModuleFromAddress(m_pEntry);
  if (module && platform::LoadStringText(module, m_pEntry->nStringResId, text)) {
    // The first line feed splits the text: "Zoom\nZoom level" gives "Zoom" and "Zoom level".
    // Without one, the whole text is part 1.
    const size_t feed = text.find('\n');
    const std::string first = text.substr(0, feed);
    if (!first.empty()) gui->SetItemTextPart1(m_nLocalId, platform::Bstr(first));
    if (feed != std::string::npos && feed + 1 < text.size())
      gui->SetItemTextPart2(m_nLocalId, platform::Bstr(text.substr(feed + 1)));
  }
  m_bInserted = SUCCEEDED(hr);
  return m_bInserted;
}

BOOL CBasicGUICtrlHndl::RemoveGUICtrlItemEntryInternal() {
  platform::ComPtr<IGUIFrame> gui;
  if (m_pGuiFrame && FAILED(m_pGuiFrame->QueryInterface(IID_PPV_ARGS(&gui)))) gui = nullptr;
  if (!m_pEntry || !gui || !m_bInserted) return FALSE;
  const HRESULT hr = gui->RemoveCommandItem(m_nLocalId);
  // Cleared even if the frame reports failure, so a later add can insert again.
  m_bInserted = FALSE;
  return SUCCEEDED(hr);
}
