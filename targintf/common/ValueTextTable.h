// A table of values with their display texts for enumerated settings (a JTAG clock list, say):
// rows {value, text} ended by a row whose value is -1; a table used for thresholds is sorted by
// ascending value.
//
//   static const CValueTextTable::Row kClocks[] = {{1000, "1 MHz"}, {5000, "5 MHz"}, {-1, nullptr}};
//   CValueTextTable clocks(kClocks);
//   clocks.FindFloor(4000)->text;   // "1 MHz"
#pragma once

#include "platform/core/Types.h"

class CValueTextTable {
 public:
  struct Row {
    LONG value;
    const char* text;
  };
  // What EnumUpTo hands the rows to.
  class CLister {
   public:
    virtual void OnValueText(LONG value, const char* text) = 0;
    virtual ~CLister() = default;
  };

  explicit CValueTextTable(const Row* rows) : m_pRows(rows) {}

  // Hands every row whose value does not exceed limit to the lister, in table order.
  void EnumUpTo(CLister& lister, LONG limit) const;
  // The first row whose text equals text without regard to case; null when none.
  const Row* FindText(const char* text) const;
  // The last row, walking from the first, whose value does not exceed value; null when the first
  // row is already larger or the table is empty.
  const Row* FindFloor(LONG value) const;

 private:
  static bool IsEnd(const Row* row) { return row->value == -1; }

  const Row* m_pRows;
};
