// Registration of a view-server control: the control fills a registration record and calls
// ZEBATLCtrlUpdateRegistry from its own module's registration entry; the record and the control's
// string resource give the replacement variables of the control's "REGISTRY" script.
//
// The string resource holds fields separated by line feeds: description, view-server name,
// frame (document) title, menu entry text, tool tip text.
#pragma once

#include <string>

#include "platform/core/Guid.h"
#include "platform/core/HResult.h"

// The fields of a view server's string resource (controls and derived view servers).
enum ZEB_CONTROL_VIEW_STRING_RES_ID : int {
  ZEBCTRL_RES_DESCRIPTION = 0,
  ZEBCTRL_RES_VIEWSRV_NAME = 1,
  ZEBCTRL_RES_DOC_TITLE = 2,
  ZEBCTRL_RES_MENU_ITEM = 3,
  ZEBCTRL_RES_TOOLTIP_ITEM = 4,
};

struct _ATL_CONTROL_REGISTRY_DATA {
  UINT nScriptResId;        // the control's "REGISTRY" resource
  const GUID* pClsid;       // the control's class identifier
  const GUID* pDbgSrvClsid;  // the debug server the view belongs to
  LONG nReserved;           // not read
  UINT nStringResId;        // the view-server string resource
  LONG nIconId;
  LONG nBitmapId;           // toolbox bitmap
  LONG nAcceleratorId;
  UINT nToolbarCat;
  UINT nViewCat;
  UINT nMenuCat;
  LONG nFrameType;          // preferred frame type
  LONG bMultiInstance;
  LONG bShowDirect;
  LONG nWidth;              // initial size
  LONG nHeight;
  const char* pszProgId;
  const char* pszVIProgId;  // version-independent
  const char* pszDescription;  // null: field 0 of the string resource
};

// Registers (doRegister non-zero) or unregisters the control through its script; the
// registrar's result. Variables whose text is missing (no string resource) are not supplied, so
// a script that uses them fails before writing anything.
HRESULT ZEBATLCtrlUpdateRegistry(_ATL_CONTROL_REGISTRY_DATA& data, BOOL doRegister);
// Field index of the record's string resource in the calling module; for index 0 the record's
// description when it is set. FALSE when the string resource is missing.
BOOL ZEBATLCtrlGetResString(_ATL_CONTROL_REGISTRY_DATA& data, ZEB_CONTROL_VIEW_STRING_RES_ID index,
                            std::string& text);

// The replacement values the registration functions share.
inline constexpr const char* kZEBViewSrvLibId = "{7b4c8caf-58eb-4a33-9256-bd52917cb2f7}";
inline constexpr const char* kZEBViewSrvVersion = "4.5";
