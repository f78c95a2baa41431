// The columns of the log view: a descriptor per column (header text, default width, width and
// visibility, its settings key and its cell text) and the table of the five with the ordered list
// of the visible ones.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZEBLogSink.h"
#include "platform/core/Time.h"

class CZEBStorageWrapper;
class CColumnInfo;

// Receives the visible columns when a table is built into a list.
class CColumnLister {
 public:
  virtual ~CColumnLister() = default;
  virtual void InsertColumn(int position, const CColumnInfo& column) = 0;
};

class CColumnInfo {
 public:
  explicit CColumnInfo(int32_t id);
  virtual ~CColumnInfo() = default;
  CColumnInfo(const CColumnInfo&) = delete;
  // Copies width and visibility, and only from a descriptor of the same column.
  CColumnInfo& operator=(const CColumnInfo& other);

  virtual void Reset();
  virtual void Load(CZEBStorageWrapper& node);
  virtual void Store(CZEBStorageWrapper& node);
  virtual void Format(const ZEBLogEntry& entry, int32_t index, const SYSTEMTIME& local, std::string& text) const = 0;

  int32_t GetId() const { return m_id; }
  const char* GetHeader() const;
  const char* GetStorageKey() const;
  int32_t GetDefaultWidth() const;

  int32_t m_width;
  BOOL m_visible;

 private:
  int32_t m_id;
};

class CIndexColumnInfo : public CColumnInfo {
 public:
  CIndexColumnInfo() : CColumnInfo(1) {}
  void Format(const ZEBLogEntry& entry, int32_t index, const SYSTEMTIME& local, std::string& text) const override;
};
class CTypeColumnInfo : public CColumnInfo {
 public:
  CTypeColumnInfo() : CColumnInfo(2) {}
  void Format(const ZEBLogEntry& entry, int32_t index, const SYSTEMTIME& local, std::string& text) const override;
};
class CTimeColumnInfo : public CColumnInfo {
 public:
  CTimeColumnInfo() : CColumnInfo(3) {}
  void Format(const ZEBLogEntry& entry, int32_t index, const SYSTEMTIME& local, std::string& text) const override;
};
class CSrcColumnInfo : public CColumnInfo {
 public:
  CSrcColumnInfo() : CColumnInfo(4) {}
  void Format(const ZEBLogEntry& entry, int32_t index, const SYSTEMTIME& local, std::string& text) const override;
};
class CMsgColumnInfo : public CColumnInfo {
 public:
  CMsgColumnInfo() : CColumnInfo(5) {}
  void Format(const ZEBLogEntry& entry, int32_t index, const SYSTEMTIME& local, std::string& text) const override;
};

class CColumnTable {
 public:
  CColumnTable();
  CColumnTable(const CColumnTable&) = delete;
  // Copies each descriptor from the other table's one at the same place, then rebuilds.
  CColumnTable& operator=(const CColumnTable& other);

  // Default widths, all visible; the visible list is left as it is.
  void Defaults();
  void Rebuild();
  // Rebuilds, then hands every visible column to the lister with its position.
  void Build(CColumnLister& lister);
  // The visible column at a position; null past the end.
  CColumnInfo* VisibleAt(int position) const;
  int VisibleCount() const { return static_cast<int>(m_visible.size()); }
  // The position of the visible column under x (from the left edge), or -1.
  int HitTest(int x) const;
  // A missing child key leaves its column unchanged.
  void Load(CZEBStorageWrapper& node);
  void Store(CZEBStorageWrapper& node);

  // The five descriptors in table order.
  CColumnInfo* At(int place) const { return m_all[static_cast<size_t>(place)]; }
  static constexpr int kColumns = 5;

 private:
  CIndexColumnInfo m_index;
  CTypeColumnInfo m_type;
  CTimeColumnInfo m_time;
  CSrcColumnInfo m_src;
  CMsgColumnInfo m_msg;
  CColumnInfo* m_all[kColumns];
  std::vector<CColumnInfo*> m_visible;
};
