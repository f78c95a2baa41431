// List views saved as XML tables: CZEBListCtrlViewExport writes the table (root "List_View", one
// "ViewItem" per row, one child per column named by its header) under the base node of an XML
// storage; CZEBListCtrlViewExportDlg collects the column names, asks for the file with the
// storage file dialog, takes rows and values and saves the file when the export is closed.
//
//   CZEBListCtrlViewExportDlg exportDlg(host, dialog);
//   exportDlg.AddColHeaderName("Name");
//   exportDlg.AddColHeaderName("Value");
//   if (exportDlg.OpenSaveDialog(this)) {
//     exportDlg.NewRow();
//     exportDlg.WriteValue("PC", 0);
//     exportDlg.WriteValue("0x100", 1);
//   }
//   exportDlg.CloseCurrentObj();   // saves when a row exists
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/base/storage/XMLStorageWrapper.h"
#include "framework/base/storage/XMLTable.h"
#include "framework/base/wrappers/ZEBLocalStgFileDialogWrapper.h"
#include "platform/core/Types.h"

class CWnd;

class CZEBListCtrlViewExport : public CXMLTableInOutput {
 public:
  CZEBListCtrlViewExport(CXMLStorageWrapper& storage, const std::vector<std::string>& columns);
  explicit CZEBListCtrlViewExport(CXMLStorageWrapper& storage);
  ~CZEBListCtrlViewExport() override = default;

  virtual const char* GetRowName() const { return "ViewItem"; }
  virtual const char* GetRootName() const { return "List_View"; }
  virtual const char* const* GetColsNameArray() const { return m_lpszColNameArray; }

  // Appends a row, which becomes the current one.
  BOOL NewRow();
  // The text of a column of the current row (a row is added first when there is none).
  BOOL WriteValue(const char* text, int column);
  int GetCurrentRow() const { return m_nCurrentRow; }

  static const char* const m_lpszColNameArray[];

 private:
  int m_nCurrentRow = -1;
};

class CZEBListCtrlViewExportDlg : public CZEBLocalStgFileDialogWrapper {
 public:
  using CZEBLocalStgFileDialogWrapper::CZEBLocalStgFileDialogWrapper;
  ~CZEBListCtrlViewExportDlg() override { DeleteOutputArray(); }

  // Refused once an export object exists.
  BOOL AddColHeaderName(const char* name);
  // Closes (and saves) a previous export, then "save as" into the XML storage; the column names
  // collected since stay for the new export.
  BOOL OpenSaveDialog(CWnd* parent);
  BOOL IsStorageOpened() const { return m_xmlStorage.IsValid(); }
  // FALSE without an open storage or without column names.
  BOOL NewRow();
  BOOL WriteValue(const char* text, int column);
  BOOL WriteValue(const OLECHAR* text, int column);
  void CloseCurrentObj() { DeleteOutputArray(); }
  // Saves the storage when the export holds a row, closes it and deletes the export; the column
  // names are cleared in every case.
  void DeleteOutputArray();

 protected:
  virtual CZEBListCtrlViewExport* NewOutputArray();

 private:
  std::string m_strText;
  std::vector<std::string> m_columnNames;
  CXMLStorageWrapper m_xmlStorage;
  std::unique_ptr<CZEBListCtrlViewExport> m_pExport;
};
