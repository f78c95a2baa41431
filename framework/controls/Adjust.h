// A scroll model several grids share: a value within a minimum, a maximum and a page. Its
// observers hear hint 0 with the new value when the value is set and hint 1 when the range or
// the page changes.
#pragma once

#include <cstdint>

#include "framework/controls/Model.h"

class CAdjust : public CModel {
 public:
  static constexpr unsigned HintVal = 0;
  static constexpr unsigned HintInfo = 1;

  // Stores the range and page, clamps the value into the range (quietly) and sends hint 1.
  void SetInfo(uint32_t minimum, uint32_t maximum, uint32_t page);
  // Stores the value as it is and sends hint 0 with it.
  void SetVal(uint32_t value);
  void GetInfo(uint32_t& minimum, uint32_t& maximum, uint32_t& page) const {
    minimum = m_min;
    maximum = m_max;
    page = m_page;
  }
  uint32_t GetVal() const { return m_val; }

 private:
  uint32_t m_val = 0;
  uint32_t m_min = 0;
  uint32_t m_max = 0;
  uint32_t m_page = 0;
};
