// The base of the framework's property pages: an OLE property page with a second interface,
// IZEBPropPage, through which the framework's sheet hands it its objects, applies, activates and
// navigates; the page keeps its own counted list of objects, finds a help service among them for
// F1, and talks back to a wizard sheet through IZEBWizardPageSite.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZEBDebugServer.h"
#include "platform/ui/OleControl.h"

class CZebPropertyPage : public COlePropertyPage {
 public:
  CZebPropertyPage(UINT templateId, UINT captionId);
  ~CZebPropertyPage() override;

  IUnknown** GetObjectUnkArray(ULONG* count);
  // Face and point size of the page's dialog template; FALSE when it names no font.
  BOOL GetFontFromPageResource(std::string& face, int& points);
  // An OLE font (IFontDisp) of the template's font, size in points x 10000.
  BOOL GetOleFontFromPageResource(IDispatch** font);

  // Through the page site's IZEBWizardPageSite; nothing without it (the index: -1).
  void SetSheetWizardButtons(DWORD buttons);
  void SetActivePagePageID(const GUID& id);
  void GetActivePagePageID(GUID& id);
  void SetActivePagePageIndex(LONG index);
  LONG GetActivePagePageIndex();
  void SetSheetCaption(const char* caption, UINT style);
  void SetSheetFinishText(const char* text);
  void EndDialog(LONG result);

  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override {}
  void OnCancel() override {}
  BOOL OnHelp(LPCSTR helpFile) override;

  virtual void OnReset() {}
  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive() { return UpdateDataForChange(); }
  virtual BOOL OnQueryCancel() { return TRUE; }
  virtual LRESULT OnWizardBack() { return 0; }
  virtual LRESULT OnWizardNext() { return 0; }
  virtual BOOL OnWizardFinish() { return TRUE; }
  virtual BOOL _ApplyPageChangesToSource() { return FALSE; }
  virtual void _ReleaseInternalObject() {}
  virtual void _ResolvePointerReferences(IUnknown* object) { (void)object; }
  virtual std::string _GetPropPageGroup() { return m_xZEBPropertyPage.m_groupName; }
  virtual BOOL UpdateDataForChange() { return TRUE; }
  virtual BOOL UpdateDataFromSource() { return TRUE; }

  BEGIN_INTERFACE_PART(ZEBPropertyPage, IZEBPropPage)
  HRESULT AddObject(IUnknown* object) override;
  HRESULT CompleteObjectLists() override;
  HRESULT ReleaseObjects() override;
  HRESULT SetPageId(const GUID* id) override;
  HRESULT SetPageId2(const GUID* id) override;
  HRESULT GetPageId2(GUID* id) override;
  HRESULT GetGroupName(BSTR* name) override;
  HRESULT SetGroupName(const OLECHAR* name) override;
  HRESULT Apply() override;
  HRESULT Reset() override;
  HRESULT OK() override;
  HRESULT Cancel() override;
  HRESULT SetActive(LONG* result) override;
  HRESULT KillActive(LONG* result) override;
  HRESULT QueryCancel(LONG* result) override;
  HRESULT WizardBack(LONG* result) override;
  HRESULT WizardNext(LONG* result) override;
  HRESULT WizardFinish(LONG* result) override;
  GUID m_pageId{};
  GUID m_pageId2{};
  std::string m_groupName;
  END_INTERFACE_PART(ZEBPropertyPage)

  DECLARE_INTERFACE_MAP()
  DECLARE_MESSAGE_MAP()

 protected:
  void SetZEBHelpInfo(const char* docString, const GUID& helpService, const GUID& helpTopic);
  BOOL GetHTMLHelpService();
  HRESULT AddObjPtrToUnkList(IUnknown* object);
  void InternalCompleteObjectLists();
  void ReleaseObjects();
  void OnDestroy();

  std::string m_strZebDocString;
  std::vector<IUnknown*> m_unkObjects;
  BOOL m_bFirstActivation = TRUE;
  GUID m_helpServiceId{};
  GUID m_helpTopicId{};
  IZEBHtmlHelp* m_pHelpService = nullptr;

 private:
  // The page site's wizard interface (a reference), or null.
  IZEBWizardPageSite* WizardSite();
};
