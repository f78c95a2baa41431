// The four list views of the administration tool's tabs: installed modules, registered
// components, system modules and path information. Each scans its list of the document when the
// list is not loaded and shows one row per record, coloured by what the record tells.
#pragma once

#include "tools/admin/InfoItem.h"
#include "tools/admin/ListCtrlStyled.h"
#include "tools/admin/PathInfoList.h"

class CZEBAdministratorDoc;

// Help contexts of the tabs and of the contents.
inline constexpr DWORD kHelpInstModsView = 2900;
inline constexpr DWORD kHelpRegCompsView = 2901;
inline constexpr DWORD kHelpSysModsView = 2902;
inline constexpr DWORD kHelpPathInfoView = 2903;
inline constexpr DWORD kHelpContents = 2800;

// Opens the application's help file at a context.
void AdminShowHelp(HWND caller, DWORD context);

// The base of the four: columns on the first update, the wait cursor and scan, the help request.
class CAdminListView : public MfcExt::CStyledListView {
 public:
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CCmdTarget* hintObject) override;
  CZEBAdministratorDoc* GetAdminDoc() const;

 protected:
  struct Column {
    const char* heading;
    int width;
  };
  virtual const Column* Columns(int& count) const = 0;
  // Scans the list when it is not loaded, then lists it into the control.
  virtual void Fill(CZEBAdministratorDoc& doc) = 0;
  virtual DWORD HelpContext() const = 0;
  // A cell's text, colours with LIS_TEXTCOLOR and LIS_BKCOLOR.
  void ColourCell(int item, int subItem, COLORREF text, COLORREF back);
  void OnHelp();

  bool m_bColumnsMade = false;

  DECLARE_MESSAGE_MAP()
};

class CInstModsView : public CAdminListView, public CInstModsLister {
 public:
  void ListInstMod(int index, CInstMod& record) override;

 protected:
  const Column* Columns(int& count) const override;
  void Fill(CZEBAdministratorDoc& doc) override;
  DWORD HelpContext() const override { return kHelpInstModsView; }
  void OnRightClick(NMHDR* header, LRESULT* result);

  DECLARE_DYNCREATE(CInstModsView)
  DECLARE_MESSAGE_MAP()
};

class CRegCompsView : public CAdminListView, public CRegCompsLister {
 public:
  void ListRegComp(int index, CRegComp& record) override;

 protected:
  const Column* Columns(int& count) const override;
  void Fill(CZEBAdministratorDoc& doc) override;
  DWORD HelpContext() const override { return kHelpRegCompsView; }

  DECLARE_DYNCREATE(CRegCompsView)
};

class CSysModsView : public CAdminListView, public CSysModsLister {
 public:
  void ListSysMod(int index, CSysMod& record) override;

 protected:
  const Column* Columns(int& count) const override;
  void Fill(CZEBAdministratorDoc& doc) override;
  DWORD HelpContext() const override { return kHelpSysModsView; }

  DECLARE_DYNCREATE(CSysModsView)
};

class CPathInfoView : public CAdminListView, public CPathInfoLister {
 public:
  void ListPathInfo(int index, CPathInfo& record) override;

 protected:
  const Column* Columns(int& count) const override;
  void Fill(CZEBAdministratorDoc& doc) override;
  DWORD HelpContext() const override { return kHelpPathInfoView; }

  DECLARE_DYNCREATE(CPathInfoView)
};
