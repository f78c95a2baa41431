// Windows that host the support forms, ActiveX controls outside this library.
// CSupportFormWrapperBase turns a program identifier into the class identifier it creates its
// control under (the null identifier when the identifier is not known: Create then fails) and
// wraps two members of the control's dispatch interface; CSupportMailFormWrapper hosts the
// support mail form ("KRV.SupportMailForm.4.5"). A failing call throws the class library's
// COleDispatchException (or COleException).
//
//   CSupportMailFormWrapper form;
//   if (form.Create(nullptr, "Mail", WS_CHILD | WS_VISIBLE, rect, this, IDC_MAIL)) {
//     form.putref_WorkspaceObject(workspace);
//   }
#pragma once

#include "platform/ui/Afx.h"
#include "platform/ui/Ole.h"

class CSupportFormWrapperBase : public CWnd {
  DECLARE_DYNCREATE(CSupportFormWrapperBase)

 public:
  // The null class identifier.
  CSupportFormWrapperBase() = default;
  // The class identifier of a program identifier (or a braced class identifier text).
  explicit CSupportFormWrapperBase(const char* progId);

  // The window's creation (virtual from here on: the class library's CWnd has none): the
  // control under the stored class identifier; the class name and the context are not used, no
  // persisted state is passed.
  virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      CCreateContext* context = nullptr);
  // The same with the persisted state and the remaining arguments passed on.
  BOOL Create(LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id, CFile* persist = nullptr,
              BOOL storage = FALSE, BSTR licenseKey = nullptr);

  // Puts the workspace object (dispatch id 0x60020000) by reference.
  void putref_WorkspaceObject(LPUNKNOWN workspace);
  // Calls the form's help (dispatch id 0x60020001).
  void HelpFunc();

  const CLSID& GetClsid() const { return m_clsid; }

 private:
  CLSID m_clsid{};
};

class CSupportMailFormWrapper : public CSupportFormWrapperBase {
  DECLARE_DYNCREATE(CSupportMailFormWrapper)

 public:
  CSupportMailFormWrapper();
};
