/*
 * Builds an XML table row by row and ties its lifetime to the storage file picked in a dialog.
 * Column names come first, then OpenSaveDialog, then NewRow, which creates the table on its first
 * call and hands it the names; values go to the latest row. DeleteOutputArray ends the cycle by
 * saving, dropping the table and closing the storage. Exceptions while adding rows or writing
 * cells come back as FALSE.
 */
#include "framework/controls/ZEBListCtrlViewExport.h"

#include <exception>
#include <new>

#include "platform/core/Text.h"
#include "platform/ui/Wnd.h"

// The closing null marks the end, as the array is passed on without a count.
const char* const CZEBListCtrlViewExport::m_lpszColNameArray[] = {"Name", "Value", nullptr};

CZEBListCtrlViewExport::CZEBListCtrlViewExport(CXMLStorageWrapper& storage, const std::vector<std::string>& columns)
    : CXMLTableInOutput(storage.GetBaseNode(), "List_View", "ViewItem", columns, 0) {}

CZEBListCtrlViewExport::CZEBListCtrlViewExport(CXMLStorageWrapper& storage)
    : CXMLTableInOutput(storage.GetBaseNode(), "List_View", "ViewItem", m_lpszColNameArray, 0) {}

BOOL CZEBListCtrlViewExport::NewRow() {
  try {
    // When AddRow throws, the assignment is skipped and the previous row stays current.
    m_nCurrentRow = static_cast<int>(AddRow());
  } catch (const std::exception&) {
    return FALSE;
  }
  return m_nCurrentRow >= 0;
}

BOOL CZEBListCtrlViewExport::WriteValue(const char* text, int column) {
  if (m_nCurrentRow < 0 && !NewRow()) return FALSE;
  if (column < 0 || static_cast<size_t>(column) >= GetColumnNames().size()) return FALSE;
  try {
    CXMLNodeArray& row = (*this)[m_nCurrentRow];
    return SUCCEEDED(row[column].SetOwnText(text != nullptr ? text : ""));
  } catch (const std::exception&) {
    return FALSE;
  }
}

BOOL CZEBListCtrlViewExportDlg::AddColHeaderName(const char* name) {
  // The table receives the names when it is constructed, so a later name would not reach it.
  if (m_pExport) return FALSE;
  try {
    m_columnNames.emplace_back(name != nullptr ? name : "");
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CZEBListCtrlViewExportDlg::OpenSaveDialog(CWnd* parent) {
  // Closes (and saves) a previous export with its column names; names collected for this export
  // (none can be added while an export exists) stay.
  if (m_pExport) DeleteOutputArray();
  return SaveAsFileDialog(parent != nullptr ? parent->GetSafeHwnd() : nullptr, m_xmlStorage);
}

CZEBListCtrlViewExport* CZEBListCtrlViewExportDlg::NewOutputArray() {
  // The caller owns the result; NewRow puts it into m_pExport.
  return new CZEBListCtrlViewExport(m_xmlStorage, m_columnNames);
}

BOOL CZEBListCtrlViewExportDlg::NewRow() {
  if (!IsStorageOpened() || m_columnNames.empty()) return FALSE;
  if (!m_pExport) {
    try {
      m_pExport.reset(NewOutputArray());
    } catch (const std::exception&) {
      return FALSE;
    }
  }
  return m_pExport->NewRow();
}

BOOL CZEBListCtrlViewExportDlg::WriteValue(const char* text, int column) {
  // Unlike the table's own WriteValue, this one adds no row: NewRow must have succeeded first.
  if (!m_pExport) return FALSE;
  return m_pExport->WriteValue(text, column);
}

BOOL CZEBListCtrlViewExportDlg::WriteValue(const OLECHAR* text, int column) {
  if (!m_pExport) return FALSE;
  // The converted temporary lives until the call returns, so its c_str stays valid throughout.
  return m_pExport->WriteValue(text != nullptr ? platform::Utf16ToUtf8(text).c_str() : "", column);
}

void CZEBListCtrlViewExportDlg::DeleteOutputArray() {
  if (m_pExport) {
    // Closing runs from the destructor too: a failed save leaves the file as it was.
    if (m_pExport->GetEntryCount() > 0 && IsStorageOpened()) {
      try {
        m_xmlStorage.FullSave();
      } catch (...) {
      }
    }
    // The table was built on the storage's base node, so it goes before the storage closes.
    m_pExport.reset();
    m_xmlStorage.Close();
  }
  // The next export needs its names added again, since NewRow refuses an empty list.
  m_columnNames.clear();
}
