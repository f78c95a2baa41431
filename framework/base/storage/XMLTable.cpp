/*
 * Reads or builds tables as row elements with named column elements under one table element, and
 * writes such a table as CSV. A non-zero mode selects existing elements and fills the rows during
 * construction; mode zero creates the table element, and AddRow then appends rows. Rows and
 * columns are held by unique_ptr, so their addresses stay fixed while the vectors grow; the nodes
 * below them rely on that, as they keep raw pointers to their parent objects. The export builds
 * the whole text in memory before it touches the file.
 */
#include "framework/base/storage/XMLTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "platform/core/Text.h"

namespace {

template <class T>
T& At(std::vector<std::unique_ptr<T>>& items, LONG index) {
  // The negative test comes before the cast to size_t. With three items, 0 to 2 are valid and -1
  // or 3 throws.
  if (index < 0 || static_cast<size_t>(index) >= items.size()) throw CInvalidArgException();
  return *items[static_cast<size_t>(index)];
}

// The element children of parent named name, in document order.
std::vector<platform::XmlNode> ChildElements(const platform::XmlNode& parent, const std::string& name) {
  std::vector<platform::XmlNode> found;
  if (parent.isNull()) return found;
  for (platform::XmlNode child = parent.firstChild(); !child.isNull(); child = child.nextSibling())
    if (child.nodeType() == platform::NODE_ELEMENT && child.nodeName() == name) found.push_back(child);
  return found;
}

std::string VFormat(const char* format, va_list args) {
  if (!format) return {};
  va_list copy;
  // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
  // second pass.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return {};
  // One more character for the terminator, cut off again below: "%d;%d" with 7 and 12 measures 4,
  // needs 5 and returns "7;12".
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(size));
  return text;
}

}  // namespace

// ---- CXMLNodeArray ----

CXMLNodeArray::CXMLNodeArray(CXMLNode* parent, const char* rowName, const std::vector<std::string>& columns, int mode)
    : CXMLNode(parent, rowName, mode), m_nMode(mode) {
  MakeColumns(columns);
}

CXMLNodeArray::CXMLNodeArray(CXMLNode* parent, const platform::XmlNode& row, const char* /*rowName*/,
                             const std::vector<std::string>& columns, int mode)
    : CXMLNode(parent, row), m_nMode(mode) {
  if (parent) m_parentNode = parent->GetOwnNode();
  MakeColumns(columns);
}

// Needs the row to be bound already, since the columns look to it as parent. The int mode picks
// the select constructor: non-zero looks the column up in the row, zero creates it.
void CXMLNodeArray::MakeColumns(const std::vector<std::string>& columns) {
  m_columns.reserve(columns.size());
  for (const std::string& column : columns)
    m_columns.push_back(std::make_unique<CXMLNode>(this, column.c_str(), m_nMode));
}

CXMLNode& CXMLNodeArray::operator[](LONG index) { return At(m_columns, index); }

void CXMLNodeArray::CutPieces(const std::string& text, std::vector<std::string>& pieces) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\t\n ,;", start);
    if (end == std::string::npos) end = text.size();
    const std::string_view piece = platform::Trim(std::string_view(text).substr(start, end - start));
    // Empty pieces are dropped and hold no place: "7,,12" gives "7" and "12", so 12 goes to the
    // second column.
    if (!piece.empty()) pieces.emplace_back(piece);
    start = end + 1;
  }
}

void CXMLNodeArray::OutputFormat(const char* format, va_list args) {
  std::vector<std::string> pieces;
  CutPieces(VFormat(format, args), pieces);
  // Surplus pieces are ignored, and columns without a piece keep their text.
  for (size_t i = 0; i < pieces.size() && i < m_columns.size(); ++i) m_columns[i]->SetNewOwnText(pieces[i].c_str());
}

// ---- CXMLSingleNodeArray ----

CXMLSingleNodeArray::CXMLSingleNodeArray(const platform::XmlNode& parentNode, const char* name, const char* memberName,
                                         int mode)
    : CXMLNode(parentNode, name, mode), m_nMode(mode), m_strMemberName(memberName ? memberName : "") {
  if (mode) ReadRow();
}

BOOL CXMLSingleNodeArray::ReadRow() {
  // Bound by element and not by name, because a lookup by name would return the first member each
  // time.
  for (const platform::XmlNode& member : ChildElements(m_ownNode, m_strMemberName))
    m_members.push_back(std::make_unique<CXMLNode>(this, member));
  return m_members.empty() ? FALSE : TRUE;
}

LONG CXMLSingleNodeArray::AddMember() {
  m_members.push_back(std::make_unique<CXMLNode>(this, m_strMemberName.c_str(), m_nMode));
  return static_cast<LONG>(m_members.size() - 1);
}

CXMLNode& CXMLSingleNodeArray::operator[](LONG index) { return At(m_members, index); }

// ---- CXMLTableInOutput ----

namespace {

std::vector<std::string> NameList(const char* const* names) {
  std::vector<std::string> list;
  // The array ends with a null pointer; a null array gives an empty list.
  for (; names && *names; ++names) list.emplace_back(*names);
  return list;
}

}  // namespace

CXMLTableInOutput::CXMLTableInOutput(const platform::XmlNode& parentNode, const char* tableName, const char* rowName,
                                     const char* const* columns, int mode)
    : CXMLTableInOutput(parentNode, tableName, rowName, NameList(columns), mode) {}

CXMLTableInOutput::CXMLTableInOutput(const platform::XmlNode& parentNode, const char* tableName, const char* rowName,
                                     const std::vector<std::string>& columns, int mode)
    : CXMLNode(parentNode, tableName, mode),
      m_strRowName(rowName ? rowName : ""),
      m_columnNames(columns),
      m_nMode(mode) {
  if (mode) ReadTable();
}

BOOL CXMLTableInOutput::ReadTable() {
  // Each row object takes its own element, as a lookup by name would find the first row again and
  // again.
  for (const platform::XmlNode& row : ChildElements(m_ownNode, m_strRowName))
    m_rows.push_back(std::make_unique<CXMLNodeArray>(this, row, m_strRowName.c_str(), m_columnNames, m_nMode));
  return m_rows.empty() ? FALSE : TRUE;
}

LONG CXMLTableInOutput::AddRow() {
  m_rows.push_back(std::make_unique<CXMLNodeArray>(this, m_strRowName.c_str(), m_columnNames, m_nMode));
  return static_cast<LONG>(m_rows.size() - 1);
}

void CXMLTableInOutput::OutputFormat(const char* format, ...) {
  // The row is added before the text is formatted, so an empty or null format still leaves a row.
  CXMLNodeArray& row = (*this)[AddRow()];
  va_list args;
  va_start(args, format);
  row.OutputFormat(format, args);
  va_end(args);
}

CXMLNodeArray& CXMLTableInOutput::operator[](LONG index) { return At(m_rows, index); }

// ---- CXMLTableExportCSV ----

namespace {

std::string DefaultListSeparator() {
  const lconv* numbers = std::localeconv();
  // Where the decimal point is a comma, a semicolon keeps a number such as 1,5 in one field.
  return numbers && numbers->decimal_point && std::string(numbers->decimal_point) == "," ? ";" : ",";
}

std::atomic<CXMLTableExportCSV::ListSeparatorSource> g_separatorSource{nullptr};

// A value as a field: quoted (inner quotes doubled) when it holds the separator, a quote or a
// line break.
void AppendField(std::string& line, const std::string& value, const std::string& separator) {
  if (value.find(separator) == std::string::npos && value.find_first_of("\"\r\n") == std::string::npos) {
    line += value;
    return;
  }
  line += '"';
  for (char c : value) {
    // The value 5" pipe becomes "5"" pipe" with its enclosing quotes.
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written count as a failure, or the loop could run forever. A short write moves
    // done forward and the rest follows in the next round.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file at path by text: written beside it and renamed over it. A new file gets the
// modes of any newly created file; a replaced one keeps its own.
bool ReplaceFile(const std::string& path, const std::string& text) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  // The rename would put a regular file in the place of a device or pipe, so such targets are
  // refused.
  if (exists && !S_ISREG(st.st_mode)) return false;
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    // The same directory keeps the rename within one file system. Process id and counter keep
    // concurrent writers apart, and O_EXCL refuses a name that is already taken, which leads to
    // another attempt.
    temp = path + ".~" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // fsync comes before the rename, so that the final name does not appear with contents that have
  // not reached the disk.
  bool ok = (!exists || fchmod(fd, st.st_mode & 07777) == 0) && WriteAll(fd, text) && fsync(fd) == 0;
  // close stands first in the condition, so the descriptor is closed after a failed write too.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  // After a failure the temporary file is removed, and the file at path still has its former
  // contents.
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

void CXMLTableExportCSV::SetListSeparatorSource(ListSeparatorSource source) { g_separatorSource = source; }

std::string CXMLTableExportCSV::GetListSeparator() {
  // Loaded once, so the pointer that is tested is also the one called if another thread changes
  // the source meanwhile.
  const ListSeparatorSource source = g_separatorSource;
  std::string separator = source ? source() : DefaultListSeparator();
  if (separator.size() > 3) separator.resize(3);
  // An empty separator would let neighbouring fields run together.
  return separator.empty() ? m_cszCOMMA : separator;
}

int CXMLTableExportCSV::SaveToCSV(const char* path, int header) {
  // A table without rows writes no file, which also makes sure that row 0 exists for the header
  // line.
  if (GetEntryCount() == 0 || !path || !*path) return FALSE;
  const std::string separator = GetListSeparator();
  const std::string newline = "\r\n";  // the line end as text mode writes it
  std::string text;
  const auto addLine = [&](CXMLNodeArray& row, bool names) {
    for (LONG i = 0; i < row.GetEntryCount(); ++i) {
      if (i > 0) text += separator;
      // A column whose element is missing gives an empty field, so the fields after it keep their
      // positions.
      AppendField(text, names ? row[i].GetNodeName() : row[i].GetOwnText(), separator);
    }
    text += newline;
  };
  if (header) addLine((*this)[0], true);
  for (LONG r = 0; r < GetEntryCount(); ++r) addLine((*this)[r], false);
  return ReplaceFile(path, text) ? TRUE : FALSE;
}
