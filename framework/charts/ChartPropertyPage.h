// The bases of the host's chart property pages and the signal name field of its signal wizard.
// CZebChartPropertyPage applies a page's data to the chart when the page is saved by the platform
// (not while UpdateDataForChange exchanges it), builds the page's group text and help; the
// wizard page works with the signal wizard's data object manager; CSignalNameEditField is an
// edit control whose "&Browse Variable" (context menu, or Insert) opens the symbol browser.
#pragma once

#include <string>

#include "framework/charts/ChartHostInterfaces.h"
#include "framework/charts/TimeToValueAxisTranslation.h"
#include "framework/commands/ZebPropertyPage.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/ui/ControlWrappers.h"

class CZebChartPropertyPage : public CZebPropertyPage {
 public:
  CZebChartPropertyPage(UINT templateId, UINT captionId);
  ~CZebChartPropertyPage() override;

  virtual void OnChanged();
  virtual void OnSetPropPageInfo();
  // The derived page exchanges its controls here.
  virtual void DoZEBPropSheetDataExchange(CDataExchange* dx) { (void)dx; }
  virtual BOOL ApplyDataToChart() { return TRUE; }
  virtual void ApplyChangesToPage() {}

  void DoDataExchange(CDataExchange* dx) override;
  void OnObjectsChanged() override;
  BOOL OnHelp(LPCSTR helpFile) override;
  BOOL _ApplyPageChangesToSource() override;
  void _ReleaseInternalObject() override;
  void _ResolvePointerReferences(IUnknown* object) override;
  // The provider's group name (before the page's own group text), then the page name, each
  // joined by a line break.
  std::string _GetPropPageGroup() override;
  // Saves the controls without applying them to the chart; FALSE while the page is not shown.
  BOOL UpdateDataForChange() override;

  BOOL IsInExchange() const { return m_bInExchange; }

 protected:
  UINT m_nHelpContext = 0;
  std::string m_strPageName;
  std::string m_strHelpFilePath;
  int m_bInExchange = 0;
  IZEBDebugServer* m_pChart = nullptr;
  IZEBPropPage* m_pGroupProvider = nullptr;
  IWizardDataObjManager* m_pWizardManager = nullptr;
};

class CZebChartWizardPropertyPage : public CZebChartPropertyPage {
 public:
  CZebChartWizardPropertyPage(UINT templateId, UINT captionId) : CZebChartPropertyPage(templateId, captionId) {}

  void _ResolvePointerReferences(IUnknown* object) override;
  void _ReleaseInternalObject() override;
  void OnObjectsChanged() override;

  // Each releases the held data object first; TRUE when one is held afterwards.
  BOOL CreateNewDataObj();
  BOOL GetCurrentDataObj();
  // TRUE when the wizard manager released its data object.
  BOOL ReleaseDataObj(BOOL remove);
  void SetSignalName(const char* name);
  std::string GetSignalName();
  IUnknown* GetDataObj() const { return m_pDataObj; }

 protected:
  IZEBDataSourceManager* m_pTargetManager = nullptr;
  IUnknown* m_pDataObj = nullptr;
  std::string m_strSignalName;
};

class CSignalNameEditField : public CEdit {
 public:
  static constexpr UINT kBrowseVariableCmd = 510;

  CSignalNameEditField& operator=(const char* text);
  CSignalNameEditField& operator=(const std::u16string& text);
  // The window's text when the window exists, else the text kept.
  operator const char*();
  void Empty();
  void SetDebugServer(IUnknown* debugServer) { m_pDebugServer = debugServer; }

  void OnRButtonUp(UINT flags, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  UINT OnGetDlgCode();
  // Opens the symbol browser (mode 100) unless it is open; the chosen label replaces the selection.
  void OnBrowseVariable();

  DECLARE_MESSAGE_MAP()

 private:
  std::string m_strText;
  IUnknown* m_pDebugServer = nullptr;
  int m_bBrowsing = 0;
};
