/*
 * Turns port texts into port numbers and handles the combined "COM%d: %s" form. GetPortNumber
 * tries plain digits, then "COM" with digits, and rebuilds the port list to compare descriptions
 * when both fail. The static methods work on the texts alone, with SplitPortText as the common
 * base for remembering and matching a port.
 */
#include "framework/header/ComPortHelper.h"

#include "framework/base/system/NumberParsing.h"
#include "framework/header/ComPortDeviceList.h"
#include "platform/core/Text.h"

namespace {

// The positive decimal number a whole text reads as, else 0.
int PortNumberOfDigits(std::string_view text) {
  // The copy gives StrVal a zero-terminated string, which a string_view does not promise.
  const std::string digits(platform::Trim(text));
  LONG value = 0;
  if (digits.empty() || !StrVal(digits.c_str(), &value, NumTypeDecimal) || value <= 0) return 0;
  return static_cast<int>(value);
}

// The number of "COM" followed by a number (prefix in any letter case), else 0.
int PortNumberOfComName(std::string_view text) {
  text = platform::Trim(text);
  // "COM" alone is refused here. For "com12" the rest is "12" and the result 12; "COM 7" gives 7,
  // because the digits are trimmed again.
  if (text.size() <= 3 || !platform::EqualsNoCase(text.substr(0, 3), "COM")) return 0;
  return PortNumberOfDigits(text.substr(3));
}

}  // namespace

BOOL CComPortHelper::RefreshPortList() {
  m_ports.clear();
  // Deferred, so that the call below does the enumeration and its failure can be reported.
  CComPortDeviceList list(TRUE, m_pOwner, 0);
  if (!list.EnumeratePorts(FALSE, nullptr, TRUE)) return FALSE;
  for (int i = 0; i < list.GetCount(); ++i) {
    const CWDMDeviceEntry* entry = list.GetEntry(i);
    const int number = PortNumberOfComName(entry->GetName());
    if (number > 0) m_ports.emplace_back(number, std::string(platform::Trim(entry->GetDescription())));
  }
  return TRUE;
}

int CComPortHelper::GetPortNumber(const std::string& portText) {
  // Both readers use 0 for "no number", so the text falls through to the next reading.
  if (const int number = PortNumberOfDigits(portText)) return number;
  if (const int number = PortNumberOfComName(portText)) return number;
  const std::string_view wanted = platform::Trim(portText);
  if (wanted.empty()) return 1;
  // The result can be ignored: after a failure m_ports is empty and the fallback 1 is returned.
  RefreshPortList();
  for (const auto& [number, description] : m_ports)
    if (platform::EqualsNoCase(description, wanted)) return number;
  return 1;
}

std::string CComPortHelper::FormatPortText(int number, const std::string& description) {
  return platform::Format("COM%d: %s", number, description.c_str());
}

BOOL CComPortHelper::SplitPortText(const std::string& portText, std::string& name, std::string& description) {
  name.clear();
  description.clear();
  // "COM3: USB: Serial" splits into "COM3" and "USB: Serial"; later colons stay in the
  // description.
  const size_t colon = portText.find(':');
  if (colon == std::string::npos || colon == 0) return FALSE;
  name = platform::Trim(std::string_view(portText).substr(0, colon));
  description = platform::Trim(std::string_view(portText).substr(colon + 1));
  return TRUE;
}

std::string CComPortHelper::GetRememberedText(const std::string& portText, BOOL byDescription) {
  std::string name, description;
  if (!SplitPortText(portText, name, description)) return std::string(platform::Trim(portText));
  return byDescription && !description.empty() ? description : name;
}

BOOL CComPortHelper::MatchPortText(const std::string& portText, const std::string& text, BOOL& byDescription) {
  std::string name, description;
  if (!SplitPortText(portText, name, description)) return FALSE;
  // The name wins when both halves match. The halves are trimmed but text is not, and
  // byDescription stays unchanged when neither matches.
  if (platform::EqualsNoCase(name, text)) {
    byDescription = FALSE;
    return TRUE;
  }
  if (platform::EqualsNoCase(description, text)) {
    byDescription = TRUE;
    return TRUE;
  }
  return FALSE;
}
