// The class library's dialog: CDialog from a dialog template (modal and modeless), data exchange
// and validation (DDX_/DDV_), and CFileDialog.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Module.h"
#include "platform/ui/Wnd.h"

// Thrown by a failed exchange; UpdateData catches it.
class CUserException {};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  // The control with that id (remembered for Fail); a missing control is a programming fault
  // and fails the exchange.
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Focuses the last prepared control (an edit gets its text selected) and abandons the exchange.
  [[noreturn]] void Fail();
  int m_idLastControl = 0;
  BOOL m_bEditLastControl = FALSE;
};

// Text and numbers of edits (a number that does not parse shows a box and fails).
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, BYTE& value);
void DDX_Text(CDataExchange* dx, int id, short& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
// Check box state (BST_*).
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button of the radio group starting at `id` (the WS_GROUP button); -1: none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
// Saving: the combo's text; loading: selects the first entry starting with the text, else (an
// editable combo) sets the text.
void DDX_CBString(CDataExchange* dx, int id, std::string& value);
void DDX_CBStringExact(CDataExchange* dx, int id, std::string& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBString(CDataExchange* dx, int id, std::string& value);
// Subclasses the control with the object the first time.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// Range checks when saving: a box names the range and the exchange fails.
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max);
void DDV_MinMaxByte(CDataExchange* dx, BYTE value, BYTE min, BYTE max);
void DDV_MinMaxShort(CDataExchange* dx, short value, short min, short max);
void DDV_MinMaxDouble(CDataExchange* dx, const double& value, double min, double max);
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count);

class CDialog : public CWnd {
 public:
  // The template is looked up in the module of the code that constructs the dialog.
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  explicit CDialog(LPCSTR templateName, CWnd* parent = nullptr);
  CDialog();
  ~CDialog() override;

  // Runs the dialog modally: the EndDialog result, or -1 when it is not shown (no template, or
  // no display: a line on standard error) - unless RunsUnattended, when it runs invisibly.
  virtual INT_PTR DoModal();
  // Makes the dialog modeless; shown when the template has WS_VISIBLE.
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  virtual BOOL Create(LPCSTR templateName, CWnd* parent = nullptr);
  void EndDialog(int result);
  BOOL MapDialogRect(RECT* rect) const;
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // Whether the dialog does its work without anyone at the screen: without a display it then
  // runs invisibly instead of answering -1.
  virtual bool RunsUnattended() const { return false; }
  BOOL PreTranslateMessage(MSG* msg) override;

  HMODULE m_hResource = nullptr;
  std::string m_lpszTemplateName;  // "#id" or a name
  CWnd* m_pParentWnd = nullptr;

  DECLARE_MESSAGE_MAP()

 private:
  bool LoadTemplate(platform::DialogTemplate& dialog) const;
  friend INT_PTR AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
};

INT_PTR AfxDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The open and save dialogs. The filter is "Description|*.a;*.b|...||".
class CFileDialog {
 public:
  CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension = nullptr, LPCSTR fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr, CWnd* parent = nullptr);
  virtual ~CFileDialog() = default;
  // IDOK or IDCANCEL.
  virtual INT_PTR DoModal();
  std::string GetPathName() const;
  std::string GetFileName() const;
  std::string GetFileExt() const;
  std::string GetFileTitle() const;
  std::string GetFolderPath() const;
  // With OFN_ALLOWMULTISELECT: every chosen path.
  std::vector<std::string> GetPathNames() const;

  OPENFILENAMEA m_ofn{};

 private:
  BOOL m_open;
  std::string m_filter;
  std::string m_defaultExtension;
  std::vector<char> m_file;
  std::string m_title;
};
