// HTML help of register pages and views: the module's help object maps a page or view identifier
// to a help context id of the module's compiled help file and shows it; the wrapper reaches the
// help object a debug server offers as a service.
//
//   class CMyHelp : public CoZEBHtmlHelpObj {
//     const ZEBHTMLHELPENTRY* GetHelpTable() override {
//       static const ZEBHTMLHELPENTRY table[] = {{&PAGEID_Ports, 6010}, {nullptr, 0xFFFFFFFF}};
//       return table;
//     }
//   };
//   DebugSrvHelpServiceWrapper help(debugServer);
//   help.ShowHTMLHelp(PAGEID_Ports, hwnd);   // 0 when the debug server offers no help
#pragma once

#include <string>

#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Com.h"

// One entry of a help table: the page's identifier and its help context id; the table ends with
// the id 0xFFFFFFFF.
struct ZEBHTMLHELPENTRY {
  const GUID* pGuid;
  DWORD dwHelpId;
};

// The help object: the help file path is the module application's at construction.
class CoZEBHtmlHelpObj : public platform::ObjectRoot, public IZEBHtmlHelp {
 public:
  BEGIN_COM_MAP(CoZEBHtmlHelpObj)
  COM_INTERFACE_ENTRY(IZEBHtmlHelp)
  END_COM_MAP()

  CoZEBHtmlHelpObj();
  virtual ~CoZEBHtmlHelpObj() = default;

  HRESULT put_DebugSrv(IUnknown* debugServer) override;
  HRESULT get_HelpFilePath(BSTR* path) override;
  // The page's topic (HH_HELP_CONTEXT), or the file's default topic for a page the table does not
  // know, over the given window or else the host desktop's main window. S_FALSE when no viewer
  // opened.
  HRESULT ShowHTMLHelp(REFGUID page, HWND window) override;

  // 0 for a page the table does not know.
  virtual DWORD GetHelpIdFromGUID(REFGUID page);
  virtual const ZEBHTMLHELPENTRY* GetHelpTable() = 0;

 protected:
  IUnknown* m_pDebugSrv = nullptr;  // not referenced
  std::string m_strHelpFilePath;
};

// The help object of a debug server (its service SID_ZEBDebugSrvHelpService).
class DebugSrvHelpServiceWrapper {
 public:
  explicit DebugSrvHelpServiceWrapper(IUnknown* object);
  DebugSrvHelpServiceWrapper(const DebugSrvHelpServiceWrapper& other);
  DebugSrvHelpServiceWrapper& operator=(const DebugSrvHelpServiceWrapper& other);
  ~DebugSrvHelpServiceWrapper();

  // 1 when the help object showed the page's help; 0 without one.
  int ShowHTMLHelp(REFGUID page, HWND window);
  IZEBHtmlHelp* GetHelpObj() const { return m_pHelp; }

 protected:
  HRESULT CreateDebugSrvHTMLHelpObj(IUnknown* object);

  IZEBHtmlHelp* m_pHelp = nullptr;
};
