// The command handler base of the host's graph (chart) windows and wrappers over three services
// that a graph window's frame offers through IServiceProvider: its local menu, its property
// sheet and its HTML help. Each wrapper holds its service interface with one reference (a copy
// adds one) and does nothing, answering FALSE or -1, without it.
//
//   CLocalMenuWrapper menu(site, SID_SomeLocalMenu);
//   menu.AddMenuItem("Zoom in", ID_ZOOM_IN, 0);
//   menu.AddPopupMenu("Scale");  ...  menu.ReturnToLowerMenu();
//   menu.ShowMenu(window);
#pragma once

#include <string>

#include "framework/charts/ChartHostInterfaces.h"
#include "framework/commands/DerivedViewSrvHndl.h"

// A graph window's view-server handler: the view server's request for its initialisation
// objects is answered from the derived handler's table (GetInitObjectMap,
// OnGraphViewServerHandler).
class CGraphWinViewSrvHndl : public CDerivedGraphWinViewSrvHndl {};

class CLocalMenuWrapper {
 public:
  // The menu object's local menu interface; the group and target execute the items' commands.
  CLocalMenuWrapper(IUnknown* menu, GUID* commandGroup, IUnknown* commandTarget);
  // The service of the site's service provider; no group and no target.
  CLocalMenuWrapper(IUnknown* site, REFGUID service);
  CLocalMenuWrapper(const CLocalMenuWrapper& other);
  CLocalMenuWrapper& operator=(const CLocalMenuWrapper& other);
  virtual ~CLocalMenuWrapper();

  BOOL IsValid() const { return m_pMenu != nullptr; }
  BOOL AddMenuItem(const char* text, UINT commandId, UINT flags);
  BOOL AddSeparator();
  // The items that follow go into the popup, up to ReturnToLowerMenu.
  BOOL AddPopupMenu(const char* text);
  BOOL ReturnToLowerMenu();
  // Shows the menu for the window at the pointer's screen position; FALSE without a window.
  BOOL ShowMenu(HWND window);

 private:
  BOOL AddItem(const char* text, UINT commandId, const GUID* group, IUnknown* target, UINT flags);

  IGraphWinLocalMenu* m_pMenu = nullptr;
  GUID* m_pCommandGroup = nullptr;        // not owned
  IUnknown* m_pCommandTarget = nullptr;   // no reference
};

class CGraphPropSheetServiceWrapper {
 public:
  CGraphPropSheetServiceWrapper(IUnknown* site, REFGUID service);
  CGraphPropSheetServiceWrapper(const CGraphPropSheetServiceWrapper& other);
  CGraphPropSheetServiceWrapper& operator=(const CGraphPropSheetServiceWrapper& other);
  ~CGraphPropSheetServiceWrapper();

  // The value the sheet closed with; -1 without the service or when it fails.
  int DoModal();
  // The page node shown first, when the service can select one.
  void SetSelectedNode(const char* name);

 private:
  IGraphPropSheetService* m_pSheet = nullptr;
};

class GraphWinHelpServiceWrapper {
 public:
  explicit GraphWinHelpServiceWrapper(IUnknown* site) { CreateGraphwinHTMLHelpObj(site); }
  GraphWinHelpServiceWrapper(const GraphWinHelpServiceWrapper& other);
  GraphWinHelpServiceWrapper& operator=(const GraphWinHelpServiceWrapper& other);
  ~GraphWinHelpServiceWrapper();

  // Asks the site's service provider for the help service; E_NOINTERFACE without a provider.
  HRESULT CreateGraphwinHTMLHelpObj(IUnknown* site);
  BOOL ShowHTMLHelp(REFGUID topic, HWND parent);

 private:
  IZEBHtmlHelp* m_pHelp = nullptr;
};
