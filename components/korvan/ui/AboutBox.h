// The server's about box: product name, versions, company and legal notice of a module's own
// version resource, and the server's icon. The texts of the template stay when the resource
// cannot be read.
#pragma once

#include "platform/ui/Dialog.h"

class CAboutBox : public CDialog {
 public:
  enum { IDD = 100 };
  // value: the creator's, not used by the box; module: whose version resource is shown.
  CAboutBox(int value, HINSTANCE module, CWnd* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;

 private:
  int m_nValue;
  HINSTANCE m_hModule;
};

// The server's about box over the module's version resource (SetKorvanAboutBoxHook): its result.
INT_PTR ShowKorvanAboutBox(HWND parent, HINSTANCE module);
