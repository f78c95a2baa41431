// A property sheet whose pages are OLE property page objects (IPropertyPage, most of them the
// framework's pages with IZEBPropPage). COlePropPage hosts one page object in a page of the
// sheet and offers it the page sites (IPropertyPageSite, IZEBWizardPageSite); COlePropSheet
// collects the pages from a class list, a page provider (IZEBPropPageProvider) or the object's
// ISpecifyPropertyPages, lays itself out as tabs, as a tree of page paths or as a wizard, opens
// on the page a selected path names and remembers the path of the last page activated.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "interfaces/ZEBHost.h"
#include "platform/com/OleInterfaces.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/Ole.h"
#include "platform/ui/PropertySheet.h"

class ZEBDib;
class CSBitMap;
class COlePropSheet;

// The empty dispatch interface of the page host.
KRV_DEFINE_GUID(IID_IOlePropPage, "469F345A-1A8B-11D3-B009-00105AA22F40");

class COlePropPage : public CPropertyPage {
 public:
  // Both raise COleException with the failing result when the page object cannot be set up.
  COlePropPage(IUnknown* pageObject, ULONG count, IUnknown** objects);
  COlePropPage(REFCLSID clsid, ULONG count, IUnknown** objects);
  ~COlePropPage() override;

  static constexpr size_t kTemplateBlockSize = 1024;

  IPropertyPage* GetPageObject() const { return m_pPropPage; }
  // The page object's IZEBPropPage (a reference), or null.
  IZEBPropPage* GetZEBPropPage() const;
  const std::string& GetPageTitle() const { return m_strTitle; }
  const std::string& GetDocString() const { return m_strDocString; }
  const std::string& GetHelpFile() const { return m_strHelpFile; }
  DWORD GetHelpContext() const { return m_dwHelpContext; }
  // The page's path in the sheet's tree: the title without document string; the document string
  // when it ends with the title; else document string, "\n", title.
  const std::string& GetTreePath();
  SIZE GetPageSize() const { return m_sizePage; }
  void SetPageSize(SIZE size) { m_sizePage = size; }
  // Writes the page size into the in-memory template.
  void UpdateTemplateSize();
  void SetPageRect(const RECT& rect) { m_rectPage = rect; }
  const RECT& GetPageRect() const { return m_rectPage; }
  // The page window and its page object moved onto the page rectangle (none set: nothing).
  void ForcePageRect();
  // Reads the page identifier through IZEBPropPage; all zero without it.
  GUID GetPageId() const;
  // Releases the page object's objects (IZEBPropPage).
  void ReleasePageObjects();

  // Activates and shows the page object in the page window; raises COleException on failure.
  void ActivatePageObject();
  // The page object activated; a page whose object fails is left to the sheet to drop.
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void OnReset() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  BOOL OnQueryCancel() override;
  LRESULT OnWizardBack() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The help command: the page object's Help, else HTML Help at the help context.
  void OnHelp();

  BEGIN_INTERFACE_PART(PropertySite, IPropertyPageSite)
  HRESULT OnStatusChange(DWORD flags) override;
  HRESULT GetLocaleID(LCID* locale) override;
  HRESULT GetPageContainer(IUnknown** container) override;
  HRESULT TranslateAccelerator(MSG* msg) override;
  END_INTERFACE_PART(PropertySite)

  BEGIN_INTERFACE_PART(ZEBWizardPageSite, IZEBWizardPageSite)
  HRESULT SetWizardButtons(DWORD buttons) override;
  HRESULT SetActivePageById(GUID id) override;
  HRESULT GetActivePageId(GUID* id) override;
  HRESULT SetActivePageByIndex(LONG index) override;
  HRESULT GetActivePageIndex(LONG* index) override;
  HRESULT SetCaption(BSTR caption, UINT style) override;
  HRESULT SetFinishText(BSTR text) override;
  HRESULT EndDialog(LONG result) override;
  HRESULT RemovePageNode(BSTR text) override;
  END_INTERFACE_PART(ZEBWizardPageSite)

  DECLARE_INTERFACE_MAP()

 private:
  void Initialize(ULONG count, IUnknown** objects);
  // The parent window's sheet of this kind, or null.
  COlePropSheet* OleSheet() const;
  CPropertySheet* Sheet() const;

  IPropertyPage* m_pPropPage = nullptr;
  std::string m_strTitle;
  std::string m_strDocString;
  std::string m_strHelpFile;
  DWORD m_dwHelpContext = 0;
  std::string m_strTreePath;
  bool m_treePathKnown = false;
  SIZE m_sizePage{0, 0};
  RECT m_rectPage{0, 0, 0, 0};
  std::vector<BYTE> m_templateBlock;
};

class COlePropSheet : public CPropertySheet {
 public:
  COlePropSheet(IUnknown* object, LPCSTR caption, CWnd* parent, LPCSTR selectedPath, BOOL treeMode);
  ~COlePropSheet() override;

  static constexpr UINT kTreeCtrlId = 8190;

  // Set by the owner before the run; the arrays must outlive it.
  void SetObjectArray(std::vector<IUnknown*>* objects) { m_pObjects = objects; }
  void SetClassList(std::vector<GUID>* classes) { m_pClassList = classes; }
  void SetPageId(const GUID& id) { m_pageId = id; }
  BOOL AttachWizardBitmap(const ZEBDib* image);

  INT_PTR DoModal() override;
  // The modeless sheet (its pages made as for DoModal).
  BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1), DWORD exStyle = 0) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  // The number of parts of the path.
  int SetSelectedPath(LPCSTR path);
  const std::string& GetSelectedPath() const { return m_strSelectedPath; }
  void OnPageActivated(COlePropPage* page);
  // A hosted page heard PSN_SETACTIVE: OnPageActivated without activating it once more.
  void OnPageSetActive(COlePropPage* page);
  // A page whose object failed to activate goes once the message in progress is handled.
  void DropPageLater(COlePropPage* page);
  void ActivatePageByID(const GUID& id);
  BOOL RemovePageNode(LPCSTR text);

  // The pages' helpers, before and while the window exists.
  int GetOlePageCount() const;
  int GetOleActiveIndex() const;
  int GetOlePageIndex(const COlePropPage* page) const;
  COlePropPage* GetOleActivePage() const;
  BOOL SetOleActivePage(int index);
  // Raises CInvalidArgException for a null page.
  BOOL SetOleActivePage(COlePropPage* page);
  const std::list<COlePropPage*>& GetPages() const { return m_pages; }

  // The layout's results, in the sheet's client coordinates.
  BOOL IsTreeMode() const { return m_bTreeMode; }
  CTreeCtrl& GetTreeCtrl() { return m_tree; }
  SIZE GetLargestPageSize() const { return m_sizeLargest; }
  const RECT& GetPageRect() const { return m_rectPage; }
  const RECT& GetClientRect() const { return m_rectClient; }
  const RECT& GetTreeRect() const { return m_rectTree; }
  const RECT& GetButtonArea() const { return m_rectButtons; }
  int GetButtonGap() const { return m_nButtonGap; }
  POINT GetSeparatorStart() const { return m_ptSeparator[0]; }
  POINT GetSeparatorEnd() const { return m_ptSeparator[1]; }
  const RECT& GetBitmapRect() const { return m_rectBitmap; }

  // A path split at "\n" ("A\n" gives "A", "\nA" gives "" and "A").
  static std::vector<std::string> SplitPath(const std::string& path);

 private:
  void RemoveAllPages();
  void DropPage(COlePropPage* page);
  void CreatePages();
  void AddPage(IUnknown* pageObject, const GUID* clsid);
  bool MatchesSelectedPath(COlePropPage* page);
  void Layout();
  void PlaceButtons(const std::vector<int>& buttons);
  void FillTree();
  HTREEITEM NodeOfPath(const std::string& path);
  HTREEITEM FindItemByData(HTREEITEM parent, DWORD_PTR data);
  HTREEITEM FindItemByText(HTREEITEM parent, const std::string& text);
  void RemoveNode(HTREEITEM item);
  void SelectPageNode(COlePropPage* page);
  DWORD_PTR PositionOf(const COlePropPage* page) const;
  COlePropPage* PageAt(DWORD_PTR position) const;
  void Paint();

  IUnknown* m_pObject;
  std::vector<IUnknown*>* m_pObjects = nullptr;
  std::vector<GUID>* m_pClassList = nullptr;
  // The pages in order of adding; a tree item's data is the page's position (1-based) here.
  std::list<COlePropPage*> m_pages;
  CTreeCtrl m_tree;
  BOOL m_bTreeMode;
  GUID m_pageId{};
  SIZE m_sizeLargest{0, 0};
  RECT m_rectPage{0, 0, 0, 0};
  RECT m_rectClient{0, 0, 0, 0};
  RECT m_rectTree{0, 0, 0, 0};
  RECT m_rectButtons{0, 0, 0, 0};
  RECT m_rectTab{0, 0, 0, 0};
  POINT m_ptSeparator[2]{};
  std::string m_strSelectedPath;
  std::vector<std::string> m_selectedParts;
  int m_nButtonGap = 6;
  CSBitMap* m_pWizardBitmap;
  BOOL m_bBitmapPresent = FALSE;
  RECT m_rectBitmap{0, 0, 0, 0};
  RECT m_rectFrame{0, 0, 0, 0};
  COlePropPage* m_pPageInSetActive = nullptr;
};
