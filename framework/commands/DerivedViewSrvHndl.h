// The command handlers of view-server modules whose view servers build on others: derived view
// servers (a base view server's control under their own name, texts and categories), network
// view servers, HTML view servers and graph-window view servers. Each is a command handler with
// the registration functions of its kind as static members; they run from the module's own
// registration entry and register through the module's "REGISTRY" script (see
// ZEBATLCtrlRegistry.h for the string resource's first five fields; field 5 is the base view
// server's name).
#pragma once

#include <string>

#include "framework/commands/BasicOleTarCmdHndl.h"

// The fields of a derived view server's string resource (ordinary and HTML).
enum DERIVED_VIEW_SRV_STRING_RES : int {
  DVSRES_DESCRIPTION = 0,
  DVSRES_VIEWSRV_NAME = 1,
  DVSRES_DOC_TITLE = 2,
  DVSRES_MENU_ITEM = 3,
  DVSRES_TOOLTIP_ITEM = 4,
  DVSRES_BASE_VIEWSRV = 5,
};
// The fields of a network view server's string resource.
enum DERIVED_NETVIEW_SRV_STRING_RES : int {
  DNVSRES_DESCRIPTION = 1,
  DNVSRES_VIEWSRV_NAME = 3,
  DNVSRES_BASE_VIEWSRV = 4,
};

class CDerivedViewSrvHndl : public CBasicOleTarCmdHndl {
 public:
  // Variables: Module, ZEB_VERSION, the five texts and BASEVIEWSERVER from the string resource,
  // ICON_ID, BITMAP_ID and ACCELERATOR all the string id, the categories and the two flags.
  static HRESULT UpdateViewSrvRegistry(UINT scriptId, UINT stringId, BOOL doRegister, UINT viewCat, UINT menuCat,
                                       UINT toolbarCat, BOOL multiInstance, BOOL showDirect);
  // The same with FRAMETYPE.
  static HRESULT UpdateViewSrvRegistryExt(UINT scriptId, UINT stringId, BOOL doRegister, UINT viewCat, UINT menuCat,
                                          UINT toolbarCat, BOOL multiInstance, BOOL showDirect, UINT frameType);
  // Field index of the calling module's string resource; FALSE when it does not exist.
  static BOOL GetResString(UINT stringId, DERIVED_VIEW_SRV_STRING_RES index, std::string& text);
};

class CDerivedNetViewSrvHndl : public CBasicOleTarCmdHndl {
 public:
  // Variables: ZEB_VERSION, DESCRIPTION, VIEWSERV_NAME and BASEVIEWSERVER (baseName when given,
  // else field 4); no Module. E_FAIL when the module's path cannot be had.
  static HRESULT UpdateDerivedNetViewServerRegistry(UINT scriptId, UINT stringId, BOOL doRegister,
                                                    const char* baseName);
  static BOOL GetResString(UINT stringId, DERIVED_NETVIEW_SRV_STRING_RES index, std::string& text);
};

class CDerivedHTMLViewSrvHndl : public CBasicOleTarCmdHndl {
 public:
  CDerivedHTMLViewSrvHndl() { m_bHandleStorageStringAsFilePath = FALSE; }

  // As CDerivedViewSrvHndl::UpdateViewSrvRegistry, with SCRIPT_PATH (the module's folder +
  // "Script").
  static HRESULT UpdateViewSrvRegistry(UINT scriptId, UINT stringId, BOOL doRegister, UINT viewCat, UINT menuCat,
                                       UINT toolbarCat, BOOL multiInstance, BOOL showDirect);

  // Command function: the default view-server command, with the first view item in single
  // instance unless several views are allowed; the flag is 0 again afterwards.
  HRESULT OnOpenDefaultHtmlHandler(CVariantArray& in, CVariantArray& out);

 protected:
  int m_bSeveralViews = FALSE;
};

// One creator of a graph window's initialisation objects; a table ends with a null entry.
struct tagGraphWinInitializationObjEntry {
  HRESULT (*pfnCreate)(REFIID iid, void** object);
};

class CDerivedGraphWinViewSrvHndl : public CBasicOleTarCmdHndl {
 public:
  // The handler's table of initialisation objects, or null.
  virtual const tagGraphWinInitializationObjEntry* GetInitObjectMap() const { return nullptr; }

  // Command function: one VT_UI4 input equal to the output count fills the output slots with
  // the table's objects (S_OK); anything else is the default view-server command.
  HRESULT OnGraphViewServerHandler(CVariantArray& in, CVariantArray& out);
};
