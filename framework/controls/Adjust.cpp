/*
 * Stores a scroll range and value and passes each change to the model's observers through
 * UpdateAll.
 */
#include "framework/controls/Adjust.h"

void CAdjust::SetInfo(uint32_t minimum, uint32_t maximum, uint32_t page) {
  m_min = minimum;
  m_max = maximum;
  m_page = page;
  if (m_val < m_min) m_val = m_min;
  if (m_val > m_max) m_val = m_max;
  UpdateAll(HintInfo, 0);
}

void CAdjust::SetVal(uint32_t value) {
  m_val = value;
  UpdateAll(HintVal, static_cast<intptr_t>(value));
}
