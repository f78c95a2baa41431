// "ZEB GUI User Settings Dialog.4.5" (root object only): the user gives a command or a user macro
// its own menu entry, toolbar button and keyboard accelerator. CoZEBGUIItemUserDefDlg holds a GUI
// object ("ZEB.GUIObject.4.5") and shows CAssignGUIEntryDlg (template 570) over it; from there
// CEditAccel (571) takes the accelerator's key, CUserDefBitmapDlg (572) one of the 35 built-in
// toolbar pictures and CImageLoadDlg a picture from an image file. OK in dialog 570 writes the
// texts, categories and flags into the GUI object; the picture and the accelerator go in at once
// from their own dialogs, so Cancel in 570 does not take them back.
#pragma once

#include <string>

#include "framework/commands/AcceleratorHelper.h"
#include "framework/commands/GUIItemCAT.h"
#include "framework/controls/ImageLoad.h"
#include "interfaces/ZEBDialogs.h"
#include "interfaces/ZEBGUIObject.h"
#include "platform/com/Object.h"
#include "platform/ui/Afx.h"

namespace krvutils {

class CoZEBGUIItemUserDefDlg : public platform::ObjectRoot, public IZEBGUIItemUserSettingsDlg {
 public:
  BEGIN_COM_MAP(CoZEBGUIItemUserDefDlg)
  COM_INTERFACE_ENTRY(IZEBGUIItemUserSettingsDlg)
  END_COM_MAP()

  HRESULT SetUserUserItemObj(IUnknown* item) override;
  HRESULT GetUserItemObj(IUnknown** item) override;
  HRESULT SetDebuggerEnabled(BOOL enabled) override;
  HRESULT SetHelpfilePath(BSTR path) override;
  HRESULT SetHelpContextId(ULONG id) override;
  HRESULT ShowGUIItemUserSettingsDlg(HWND parent, BSTR caption, LONG* result) override;

 private:
  platform::ComPtr<IZEBGUIObject> m_object;
  BOOL m_bDebuggerEnabled = FALSE;
  std::string m_strHelpFile;
  DWORD m_nHelpContext = 0xFFFFFFFF;
};

class CAssignGUIEntryDlg : public CDialog {
 public:
  enum { IDD = 570 };
  CAssignGUIEntryDlg(IZEBGUIObject* object, BOOL debuggerEnabled, CWnd* parent, const char* caption);
  ~CAssignGUIEntryDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;

  CGUIItemCAT m_toolbarCat{CGUIItemCAT::kNoCategory, FALSE};
  CGUIItemCAT m_menuCat{CGUIItemCAT::kNoCategory, TRUE};
  std::string m_strMenu, m_strTooltip, m_strMessage, m_strTitle, m_strAccel, m_strCaption;
  int m_bMenuEnabled = 0, m_bToolbarEnabled = 0, m_bDebug = 0;
  BOOL m_bDebuggerEnabled;
  BOOL m_bMenuAvailable = FALSE, m_bToolbarAvailable = FALSE;
  DWORD m_nHelpContext = 0xFFFFFFFF;
  std::string m_strHelpFile;
  platform::ComPtr<IZEBGUIObject> m_object;
  CBitmap* m_pPreview = nullptr;
  CPoint m_ptPreview;
  CSize m_szPreview;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void LoadValues();
  void SaveValues();
  void UpdateEnabling();
  void RefreshPreview();
  void OnMenuEnable();
  void OnToolbarEnable();
  void OnAutoAssign();
  void OnAssignKey();
  void OnBitmapFromResources();
  void OnBitmapFromFile();
  void OnHelpButton();
  LRESULT OnHelpMessage(WPARAM, LPARAM);
  void OnPaint();
  DECLARE_MESSAGE_MAP()
};

class CEditAccel : public CDialog {
 public:
  enum { IDD = 571 };
  CEditAccel(IZEBGUIObject* object, CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  int m_bCtrl = 0, m_bAlt = 0, m_bShift = 0;
  std::string m_strKey;
  platform::ComPtr<IZEBGUIObject> m_object;
  CAcceleratorHelper m_accel{TRUE};
  BOOL m_bCapturing = FALSE;
  HWND m_hPreviousFocus = nullptr;
  BOOL m_bHasObject = FALSE;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnNextKey();
  void OnModifier();
  DECLARE_MESSAGE_MAP()
};

class CUserDefBitmapDlg : public CDialog {
 public:
  enum { IDD = 572 };
  static constexpr int kCount = 35;
  static constexpr UINT kFirstToolbar = 601;
  static constexpr UINT kCommandOffset = 32168;  // a button's command: its toolbar id + this
  CUserDefBitmapDlg(IZEBGUIObject* object, CWnd* parent);

  BOOL OnInitDialog() override;
  CToolBar m_toolbars[kCount];

 protected:
  void OnPicture(UINT command);
  DECLARE_MESSAGE_MAP()

  platform::ComPtr<IZEBGUIObject> m_object;
};

// The open dialog for a toolbar picture from an image file: the filters of strings 530 to 535
// (BMP preselected) and all files. A file the image loader cannot read or decode is refused and
// the dialog shown again.
class CImageLoadDlg : public CFileDialog {
 public:
  explicit CImageLoadDlg(CWnd* parent);
  INT_PTR DoModal() override;
  CImageLoad m_image;

 private:
  std::string m_filter;
  std::string m_defExt;
};

}  // namespace krvutils
