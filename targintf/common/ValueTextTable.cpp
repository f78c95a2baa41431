/*
 * Linear walks over the rows, which end at the row valued -1; a null table acts as an empty one.
 */
#include "targintf/common/ValueTextTable.h"

#include "platform/core/Text.h"

void CValueTextTable::EnumUpTo(CLister& lister, LONG limit) const {
  // Larger rows are skipped, not stopped at, so the order does not matter.
  for (const Row* row = m_pRows; row && !IsEnd(row); ++row)
    if (row->value <= limit) lister.OnValueText(row->value, row->text);
}

const CValueTextTable::Row* CValueTextTable::FindText(const char* text) const {
  if (!text) return nullptr;
  for (const Row* row = m_pRows; row && !IsEnd(row); ++row)
    if (row->text && platform::EqualsNoCase(row->text, text)) return row;
  return nullptr;
}

const CValueTextTable::Row* CValueTextTable::FindFloor(LONG value) const {
  const Row* floor = nullptr;
  // Stops at the first larger row.
  for (const Row* row = m_pRows; row && !IsEnd(row) && row->value <= value; ++row) floor = row;
  return floor;
}
