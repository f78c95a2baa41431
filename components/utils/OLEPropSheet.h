// The property sheet object "KRV.OLEPropSheet.4.5": shows the OLE property pages of an object
// (or of several, or of given page classes) in a sheet, tabbed or as a tree of page paths as the
// user's option "OptionDlgTreeMode" says, or as a wizard with a bitmap, and remembers the page
// last shown under "LastSelectedPropPage" of the caller's storage.
#pragma once

#include <string>
#include <vector>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/commands/ZEBDib.h"
#include "framework/header/ZebCfgProfileClient.h"
#include "interfaces/ZEBDialogs.h"
#include "platform/com/Object.h"

namespace krvutils {

class CoZEBOLEPropSheet : public platform::ObjectRoot, public IZEBOlePropSheet {
 public:
  BEGIN_COM_MAP(CoZEBOLEPropSheet)
  COM_INTERFACE_ENTRY(IZEBOlePropSheet)
  END_COM_MAP()

  CoZEBOLEPropSheet();
  ~CoZEBOLEPropSheet();

  HRESULT Init(IUnknown* host, IUnknown* storage) override;
  HRESULT Cleanup() override;
  HRESULT SetStoragePointer(IUnknown* storage) override;
  HRESULT SetObject(IUnknown* object) override;
  HRESULT SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT SetPages(ULONG count, GUID* pageClsids) override;
  HRESULT GetObjectCount(LONG* count) override;
  HRESULT GetPageCount(LONG* count) override;
  HRESULT SetWizardMode(BOOL wizard) override;
  HRESULT SetEnhancedModePPID(REFGUID page) override;
  HRESULT SetWizardBitmap(BSTR base64) override;
  HRESULT SetSelectedNode(BSTR node) override;
  HRESULT Show(HWND parent, BSTR caption, LONG* result) override;

  // Tree layout: never for a wizard; the connected option's value (a VT_BOOL, non-zero); else the
  // framework ini file's [Desktop] "OptionDlgTreeMode" (default "ON") being exactly "ON", "TRUE"
  // or "YES"; TRUE when that file is not known.
  BOOL UseTreeMode();

 private:
  CZEBLegacyStorageWrapper m_storage;
  std::vector<IUnknown*> m_objects;
  std::vector<GUID> m_pages;
  IUnknown* m_pObject = nullptr;
  CZebCfgProfileClientImpl m_treeMode;
  BOOL m_bConnected = FALSE;
  BOOL m_bWizardMode = FALSE;
  GUID m_pageId{};
  ZEBDib m_wizardImage;
  std::string m_strSelectedNode;
};

}  // namespace krvutils
