// Small tables in XML documents: a table element holds row elements, each row one element per
// column, named after the column, whose text is the cell value.
//
//   const char* columns[] = {"Name", "Value", nullptr};
//   CXMLTableExportCSV table(parentElement, "Table", "Row", columns, 0);   // 0: create
//   table.OutputFormat("%s %d", "abc", 5);     // a row: Name "abc", Value "5"
//   table.SaveToCSV("/tmp/rows.csv", TRUE);
//
// Mode 0 creates the elements; any other mode looks existing ones up and reads a table's rows (a
// list's members) at construction. Index errors raise CInvalidArgException.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/storage/XMLNode.h"

// One row: one column node per column name.
class CXMLNodeArray : public CXMLNode {
 public:
  // The row element named rowName under the parent object (looked up or created by mode).
  CXMLNodeArray(CXMLNode* parent, const char* rowName, const std::vector<std::string>& columns, int mode);
  // An existing row element under the parent object.
  CXMLNodeArray(CXMLNode* parent, const platform::XmlNode& row, const char* rowName,
                const std::vector<std::string>& columns, int mode);

  CXMLNode& operator[](LONG index);
  LONG GetEntryCount() const { return static_cast<LONG>(m_columns.size()); }
  // Formats the arguments, cuts the text at blanks, tabs, line breaks, "," and ";" and writes
  // piece i into column i, for as many pieces and columns as both exist.
  void OutputFormat(const char* format, va_list args);

 private:
  void MakeColumns(const std::vector<std::string>& columns);
  static void CutPieces(const std::string& text, std::vector<std::string>& pieces);

  std::vector<std::unique_ptr<CXMLNode>> m_columns;
  int m_nMode;
};

// Like-named member elements under one element.
class CXMLSingleNodeArray : public CXMLNode {
 public:
  CXMLSingleNodeArray(const platform::XmlNode& parentNode, const char* name, const char* memberName, int mode);

  // A new member (in read mode: the first existing one); its index.
  LONG AddMember();
  CXMLNode& operator[](LONG index);
  LONG GetEntryCount() const { return static_cast<LONG>(m_members.size()); }

 private:
  BOOL ReadRow();

  std::vector<std::unique_ptr<CXMLNode>> m_members;
  int m_nMode;
  std::string m_strMemberName;
};

class CXMLTableInOutput : public CXMLNode {
 public:
  // Column names as a list ending with a null pointer, or as an array.
  CXMLTableInOutput(const platform::XmlNode& parentNode, const char* tableName, const char* rowName,
                    const char* const* columns, int mode);
  CXMLTableInOutput(const platform::XmlNode& parentNode, const char* tableName, const char* rowName,
                    const std::vector<std::string>& columns, int mode);

  // A new row (in read mode: the first existing one); its index.
  LONG AddRow();
  // A new row filled by the row's OutputFormat.
  void OutputFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  CXMLNodeArray& operator[](LONG index);
  LONG GetEntryCount() const { return static_cast<LONG>(m_rows.size()); }
  const std::vector<std::string>& GetColumnNames() const { return m_columnNames; }

 private:
  BOOL ReadTable();

  std::vector<std::unique_ptr<CXMLNodeArray>> m_rows;
  std::string m_strRowName;
  std::vector<std::string> m_columnNames;
  int m_nMode;
};

// A table written as a text file of separated values.
class CXMLTableExportCSV : public CXMLTableInOutput {
 public:
  using CXMLTableInOutput::CXMLTableInOutput;

  static constexpr const char* m_cszCOMMA = ",";
  static constexpr const char* m_cszNEWLINE = "\n";

  // The table as lines of values joined by the list separator (with header: first a line of the
  // first row's column names); lines end CR LF. A value holding the separator, a double quote,
  // CR or LF is written in double quotes with its quotes doubled, every other value as it is.
  // The file is written beside the path and renamed over it, so a failed export leaves no half
  // file. FALSE for a table without rows (no file is made) or a file that cannot be written.
  int SaveToCSV(const char* path, int header);

  // Where the list separator comes from; null restores the default: ";" when the locale's
  // decimal point is ",", else ",". At most three characters count; an empty one is ",".
  using ListSeparatorSource = std::string (*)();
  static void SetListSeparatorSource(ListSeparatorSource source);
  static std::string GetListSeparator();
};
