/*
 * Gathers the settings of a property sheet through separate calls and builds the sheet from them
 * when Show is called. Init connects to the host's tree mode setting and opens the storage; the
 * setters only record objects, pages, wizard data and the node to select. Show hands these to a
 * local COlePropSheet, runs it and stores the last selected path, which a later Show uses when no
 * node was set.
 */
#include "components/utils/OLEPropSheet.h"

#include <cstring>
#include <new>

#include "components/utils/Guard.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/commands/DesktopWindow.h"
#include "framework/header/OlePropSheet.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/profile/PrivateProfile.h"

namespace krvutils {

namespace {

constexpr const char* kLastSelectedPropPage = "LastSelectedPropPage";

}  // namespace

CoZEBOLEPropSheet::CoZEBOLEPropSheet() : m_treeMode("Desktop", "OptionDlgTreeMode/BOOL:TRUE") {}

CoZEBOLEPropSheet::~CoZEBOLEPropSheet() {
  m_wizardImage.ClearImage();
  m_storage.Close();
  m_objects.clear();
  m_pages.clear();
}

HRESULT CoZEBOLEPropSheet::Init(IUnknown* host, IUnknown* storage) {
  return GuardUnexpected([&] {
    // A repeated Init drops the earlier connection before making a new one.
    if (m_bConnected) m_treeMode.Disconnect();
    m_bConnected = SUCCEEDED(m_treeMode.Connect(host)) ? TRUE : FALSE;
    // The object is replaced only after a successful connection; otherwise one set through
    // SetObject stays in use.
    if (m_bConnected) m_pObject = host;
    SetStoragePointer(storage);
    return m_bConnected ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBOLEPropSheet::Cleanup() {
  return GuardUnexpected([&] {
    if (m_bConnected) m_treeMode.Disconnect();
    m_bConnected = FALSE;
    m_storage.Close();
    return S_OK;
  });
}

HRESULT CoZEBOLEPropSheet::SetStoragePointer(IUnknown* storage) {
  return GuardUnexpected([&] {
    m_storage.Open(storage, 0);
    return S_OK;
  });
}

HRESULT CoZEBOLEPropSheet::SetObject(IUnknown* object) {
  m_pObject = object;
  return S_OK;
}

HRESULT CoZEBOLEPropSheet::SetObjects(ULONG count, IUnknown** objects) {
  if (count > 0 && objects == nullptr) return E_POINTER;
  try {
    // A count of zero, even with a null array, empties the list.
    m_objects.assign(objects, objects + count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CoZEBOLEPropSheet::SetPages(ULONG count, GUID* pageClsids) {
  // The old list goes first, so a zero count or a null array means no class list, and Show then
  // leaves it out.
  m_pages.clear();
  if (count == 0 || pageClsids == nullptr) return S_OK;
  try {
    m_pages.assign(pageClsids, pageClsids + count);
  } catch (const std::bad_alloc&) {
    m_pages.clear();  // a memory failure leaves no class list
  }
  return S_OK;
}

HRESULT CoZEBOLEPropSheet::GetObjectCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(m_objects.size());
  return S_OK;
}

HRESULT CoZEBOLEPropSheet::GetPageCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(m_pages.size());
  return S_OK;
}

HRESULT CoZEBOLEPropSheet::SetWizardMode(BOOL wizard) {
  m_bWizardMode = wizard;
  return S_OK;
}

HRESULT CoZEBOLEPropSheet::SetEnhancedModePPID(REFGUID page) {
  m_pageId = page;
  return S_OK;
}

HRESULT CoZEBOLEPropSheet::SetWizardBitmap(BSTR base64) {
  // Cleared before the checks, so a failed call leaves no picture instead of the former one.
  m_wizardImage.ClearImage();
  if (base64 == nullptr) return E_INVALIDARG;
  const std::u16string text(base64, SysStringLen(base64));
  return m_wizardImage.ReadFromBase64Stream(text) ? S_OK : E_INVALIDARG;
}

HRESULT CoZEBOLEPropSheet::SetSelectedNode(BSTR node) {
  m_strSelectedNode = node != nullptr ? platform::BstrToUtf8(node) : std::string();
  return S_OK;
}

// Decides between tree and plain layout. Wizard mode rules the tree out; a connected host setting
// comes next, and a failed read or a value that is not a boolean gives FALSE. The ini file counts
// only without a connection, and with no ini path the answer is TRUE.
BOOL CoZEBOLEPropSheet::UseTreeMode() {
  if (m_bWizardMode) return FALSE;
  if (m_bConnected) {
    platform::Variant value;
    if (FAILED(m_treeMode.GetValue(&value))) return FALSE;
    return V_VT(&value) == VT_BOOL && V_BOOL(&value) != 0 ? TRUE : FALSE;
  }
  std::string ini;
  if (!ZEBGetIniFilePath(ini)) return TRUE;
  char text[256] = {};
  GetPrivateProfileString("Desktop", "OptionDlgTreeMode", "ON", text, 255, ini.c_str());
  // The comparison is case-sensitive: "ON" selects the tree, "on" does not.
  return std::strcmp(text, "ON") == 0 || std::strcmp(text, "TRUE") == 0 || std::strcmp(text, "YES") == 0 ? TRUE : FALSE;
}

HRESULT CoZEBOLEPropSheet::Show(HWND parent, BSTR caption, LONG* result) {
  if (caption == nullptr) return E_INVALIDARG;
  if (result == nullptr) return E_POINTER;
  return GuardUnexpected([&] {
    HWND owner = parent != nullptr && ::IsWindow(parent) ? parent : ZEBParentHandle(m_pObject);
    COlePropSheet sheet(m_pObject, platform::BstrToUtf8(caption).c_str(), nullptr, nullptr, UseTreeMode());
    sheet.m_psh.hwndParent = owner;
    // The sheet receives the addresses of members, which outlive it because it is local to this
    // call.
    if (!m_objects.empty()) sheet.SetObjectArray(&m_objects);
    if (!m_pages.empty()) sheet.SetClassList(&m_pages);
    if (m_bWizardMode) {
      sheet.SetWizardMode();
      if (m_wizardImage.IsImageValid()) sheet.AttachWizardBitmap(&m_wizardImage);
    }
    if (m_pageId != GUID_NULL) sheet.SetPageId(m_pageId);
    // A node set by the caller wins over the stored path; if the storage cannot be read, the path
    // stays empty.
    std::string selected = m_strSelectedNode;
    if (selected.empty()) {
      try {
        if (!m_storage.ReadString(kLastSelectedPropPage, selected, "")) selected.clear();
      } catch (...) {
        selected.clear();
      }
    }
    sheet.SetSelectedPath(selected.c_str());
    const INT_PTR answer = sheet.DoModal();
    *result = static_cast<LONG>(answer);
    try {
      // Written whatever the answer was, so a cancelled sheet also leaves its last page behind. A
      // failure here does not change the result.
      m_storage.WriteString(kLastSelectedPropPage, sheet.GetSelectedPath().c_str());
    } catch (...) {
      // a storage that was never set, or refuses the write, keeps nothing
    }
    return answer == IDOK || answer == IDYES ? S_OK : S_FALSE;
  });
}

}  // namespace krvutils
