// The version-independent ProgID of a component: the first two dot-separated parts of a ProgID
// ("KRV.Korvan" of "KRV.Korvan.4.5"). A text without a full stop gives the empty (invalid) id.
#pragma once

#include <string>

#include "platform/core/Guid.h"

class CZEBIndependendProgId {
 public:
  explicit CZEBIndependendProgId(const char* progId);
  // The ProgID registered for the class, reduced; empty when none is registered.
  explicit CZEBIndependendProgId(const GUID* clsid);

  const std::string& GetProgId() const { return m_strProgId; }
  // The text's length: 0 when invalid.
  size_t IsValid() const { return m_strProgId.size(); }
  // Case-sensitive; a text is reduced first.
  bool operator==(const char* progId) const;
  bool operator==(const CZEBIndependendProgId& other) const { return m_strProgId == other.m_strProgId; }

  // The independent form of a ProgID text.
  static std::string Reduce(const char* progId);

 private:
  std::string m_strProgId;
};
