/*
 * Describes the log view's five columns and keeps the ordered list of those shown. Fixed
 * properties come from one static row table looked up by id, while width and visibility live in
 * each descriptor and can be loaded, stored or reset. CColumnTable owns the descriptors and holds
 * pointers to the visible ones; after a visibility change, Rebuild or Build must run before
 * VisibleAt and HitTest reflect it.
 */
#include "tools/logpane/ColumnInfo.h"

#include <cstdio>

#include "framework/base/storage/ZEBStorageWrapper.h"

namespace {

struct ColumnRow {
  int32_t id;
  const char* header;
  int32_t width;
  const char* key;
};

// The row with id 0 ends the search, so an unknown id gets null texts and width 0. The keys name
// the stored settings; changing one would leave earlier saved values unread.
const ColumnRow kColumnRows[] = {
    {1, "Index", 50, "Index"}, {2, "Type", 100, "Type"},    {3, "Time", 100, "Time"},
    {4, "Source", 150, "Src"}, {5, "Message", 1000, "Msg"}, {0, nullptr, 0, nullptr},
};

const ColumnRow& ColumnRowOf(int32_t id) {
  const ColumnRow* row = kColumnRows;
  while (row->id != 0 && row->id != id) ++row;
  return *row;
}

}  // namespace

CColumnInfo::CColumnInfo(int32_t id) : m_width(ColumnRowOf(id).width), m_visible(TRUE), m_id(id) {}

CColumnInfo& CColumnInfo::operator=(const CColumnInfo& other) {
  if (this != &other && other.m_id == m_id) {
    m_width = other.m_width;
    m_visible = other.m_visible;
  }
  return *this;
}

const char* CColumnInfo::GetHeader() const { return ColumnRowOf(m_id).header; }
const char* CColumnInfo::GetStorageKey() const { return ColumnRowOf(m_id).key; }
int32_t CColumnInfo::GetDefaultWidth() const { return ColumnRowOf(m_id).width; }

void CColumnInfo::Reset() {
  m_width = GetDefaultWidth();
  m_visible = TRUE;
}

void CColumnInfo::Load(CZEBStorageWrapper& node) {
  m_width = static_cast<int32_t>(node.ReadLong("Width", static_cast<ULONG>(GetDefaultWidth())));
  m_visible = node.ReadFlag("Visible", TRUE);
}

void CColumnInfo::Store(CZEBStorageWrapper& node) {
  node.WriteLong("Width", static_cast<ULONG>(m_width), FALSE, 0);
  node.WriteFlag("Visible", m_visible);
}

void CIndexColumnInfo::Format(const ZEBLogEntry&, int32_t index, const SYSTEMTIME&, std::string& text) const {
  text = std::to_string(index);
}

void CTypeColumnInfo::Format(const ZEBLogEntry& entry, int32_t, const SYSTEMTIME&, std::string& text) const {
  static const char* const kKinds[] = {"Error", "Warning", "Info", "User", "Success"};
  // A kind outside 0 to 4 gives an empty cell; kind 1 gives "Warning".
  text = entry.kind >= 0 && entry.kind <= 4 ? kKinds[entry.kind] : "";
}

void CTimeColumnInfo::Format(const ZEBLogEntry&, int32_t, const SYSTEMTIME& local, std::string& text) const {
  char buffer[32];
  // Four 16-bit fields of at most five digits, three separators and the terminator need at most 24
  // characters, so the buffer suffices.
  snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", local.wHour, local.wMinute, local.wSecond,
           local.wMilliseconds);
  text = buffer;
}

void CSrcColumnInfo::Format(const ZEBLogEntry& entry, int32_t, const SYSTEMTIME&, std::string& text) const {
  // A std::string must not be assigned a null pointer.
  text = entry.source ? entry.source : "";
}

void CMsgColumnInfo::Format(const ZEBLogEntry& entry, int32_t, const SYSTEMTIME&, std::string& text) const {
  text = entry.text ? entry.text : "";
}

CColumnTable::CColumnTable() : m_all{&m_index, &m_type, &m_time, &m_src, &m_msg} {}

CColumnTable& CColumnTable::operator=(const CColumnTable& other) {
  if (this == &other) return *this;
  for (int i = 0; i < kColumns; ++i) *m_all[i] = *other.m_all[i];
  // The visible list holds pointers into its own table, so it is rebuilt here rather than copied.
  Rebuild();
  return *this;
}

void CColumnTable::Defaults() {
  for (CColumnInfo* column : m_all) column->Reset();
}

void CColumnTable::Rebuild() {
  m_visible.clear();
  for (CColumnInfo* column : m_all)
    if (column->m_visible) m_visible.push_back(column);
}

void CColumnTable::Build(CColumnLister& lister) {
  Rebuild();
  // Positions count visible columns only: with just Type hidden, Time is inserted at 1.
  for (size_t i = 0; i < m_visible.size(); ++i) lister.InsertColumn(static_cast<int>(i), *m_visible[i]);
}

CColumnInfo* CColumnTable::VisibleAt(int position) const {
  return position >= 0 && static_cast<size_t>(position) < m_visible.size() ? m_visible[static_cast<size_t>(position)]
                                                                           : nullptr;
}

// Walks the visible columns, taking each width off x. With widths 50, 100 and 100, x = 120 passes
// the first, leaves 70 and hits position 1; x = 50 still belongs to position 0.
int CColumnTable::HitTest(int x) const {
  for (size_t i = 0; i < m_visible.size(); ++i) {
    if (m_visible[i]->m_width >= x) return static_cast<int>(i);
    x -= m_visible[i]->m_width;
  }
  return -1;
}

void CColumnTable::Load(CZEBStorageWrapper& node) {
  for (CColumnInfo* column : m_all) {
    CZEBStorageWrapper key;
    if (node.OpenKey(column->GetStorageKey(), FALSE, key)) column->Load(key);
  }
}

void CColumnTable::Store(CZEBStorageWrapper& node) {
  for (CColumnInfo* column : m_all) {
    CZEBStorageWrapper key;
    if (node.OpenKey(column->GetStorageKey(), TRUE, key)) column->Store(key);
  }
}
