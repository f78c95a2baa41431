// The pages and the paged object of the OLE property sheet tests, as a component library.
#include "framework/header/tests/OlePropPageTestModule.h"
#include "framework/commands/ZebPropertyPage.h"
#include "framework/header/tests/res-olepages/olepages.h"
#include "platform/com/Module.h"
#include "platform/ui/Ole.h"

namespace {

class COleTestPage : public CZebPropertyPage {
 public:
  COleTestPage(UINT templateId, UINT captionId, const char* docString, const char* helpFile, SIZE size)
      : CZebPropertyPage(templateId, captionId) {
    // The given size replaces the page's own only once the template has loaded, which lets the
    // tests count on exact pixels such as 150 x 100.
    if (LoadPageTemplate()) m_sizePage = size;
    SetHelpInfo(docString, helpFile, helpFile != nullptr ? 74 : 0);
  }
};

// Class factory function, instantiated once per page class. The template arguments pick the
// constructor call at compile time, so one body serves the page with a help file, the pages below
// "Target" and the one whose template cannot load.
template <UINT templateId, UINT captionId>
HRESULT CreateOleTestPage(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  COleTestPage* page = nullptr;
  if constexpr (templateId == IDD_OLEPAGE_GENERAL)
    page = new COleTestPage(templateId, captionId, nullptr, "general.chm", SIZE{120, 90});
  else if constexpr (templateId == 0)
    page = new COleTestPage(7499, captionId, nullptr, nullptr, SIZE{100, 100});  // no such template
  else
    page = new COleTestPage(templateId, captionId, "Target", nullptr, SIZE{150, 100});
  // The query takes the caller's reference before the creating one is given up. In the other order
  // the page would be gone before it could be handed out; when the query fails, the release is
  // what frees the page.
  const HRESULT hr = page->ExternalQueryInterface(&iid, object);
  page->ExternalRelease();
  return hr;
}

class COleTestPagedObject : public platform::ObjectRoot, public ISpecifyPropertyPages {
 public:
  BEGIN_COM_MAP(COleTestPagedObject)
  COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
  END_COM_MAP()

  HRESULT GetPages(CAUUID* pages) override {
    if (pages == nullptr) return E_POINTER;
    static const GUID kPages[] = {CLSID_OleTestPageGeneral, CLSID_OleTestPageCore, CLSID_OleTestPageMemory,
                                  CLSID_OleTestPageBroken};
    pages->cElems = 4;
    // COM's rule for returned arrays: the caller frees this one with CoTaskMemFree, so the static
    // table is copied and not handed out itself.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof kPages));
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < pages->cElems; ++i) pages->pElems[i] = kPages[i];
    return S_OK;
  }
};

// Each page class listed by GetPages needs its entry here, since the sheet receives only class
// identifiers and creates the pages from them.
const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_OleTestPageGeneral,
     .progId = "KRV.OlePropSheetTest.General.4.5",
     .description = "Test page General",
     .create = CreateOleTestPage<IDD_OLEPAGE_GENERAL, IDS_OLEPAGE_GENERAL>},
    {.clsid = CLSID_OleTestPageCore,
     .progId = "KRV.OlePropSheetTest.Core.4.5",
     .description = "Test page Core",
     .create = CreateOleTestPage<IDD_OLEPAGE_CORE, IDS_OLEPAGE_CORE>},
    {.clsid = CLSID_OleTestPageMemory,
     .progId = "KRV.OlePropSheetTest.Memory.4.5",
     .description = "Test page Memory",
     .create = CreateOleTestPage<IDD_OLEPAGE_MEMORY, IDS_OLEPAGE_MEMORY>},
    {.clsid = CLSID_OleTestPageBroken,
     .progId = "KRV.OlePropSheetTest.Broken.4.5",
     .description = "Test page without template",
     .create = CreateOleTestPage<0, 0>},
    {.clsid = CLSID_OleTestPagedObject,
     .progId = kOleTestPagedObjectProgId,
     .versionIndependentProgId = "KRV.OlePropSheetTest",
     .description = "Test object with property pages",
     .create = platform::CreatorOf<COleTestPagedObject>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
