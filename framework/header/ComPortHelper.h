// Port numbers and descriptions of the present COM ports, for the serial interfaces of the flash
// server and the target interfaces: turns a configured port text (a number, "COM" and a number,
// or a port's description) into a port number, and reads the "COM%d: %s" texts the serial setup
// lists.
//
//   CComPortHelper ports;
//   CSerPortWin32 port;
//   port.Open(ports.GetPortNumber(settings.portSel), baudRate);
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Types.h"

class CZEBDiagHelper;

class CComPortHelper {
 public:
  explicit CComPortHelper(CZEBDiagHelper* owner = nullptr) : m_pOwner(owner) {}

  // Rebuilds the pairs {number, description} from a fresh COM port list, in list order; ports
  // whose name is not "COM" and a number are left out. FALSE when the list could not be read.
  BOOL RefreshPortList();
  // A positive number, else "COM" and a number, else the number of the first present port whose
  // description equals the text (ignoring case; the list is refreshed for it); 1 when nothing matches.
  int GetPortNumber(const std::string& portText);

  int GetPortCount() const { return static_cast<int>(m_ports.size()); }
  const std::pair<int, std::string>& GetPort(int index) const { return m_ports.at(static_cast<size_t>(index)); }

  // "COM%d: %s" of a port.
  static std::string FormatPortText(int number, const std::string& description);
  // Cuts a port text at its first colon (not the first character) into the trimmed name and
  // description halves; FALSE, with both left empty, when the text has no such colon.
  static BOOL SplitPortText(const std::string& portText, std::string& name, std::string& description);
  // The half of a port text to remember: the description when asked for it and not empty, else
  // the name half (the trimmed text when it does not split).
  static std::string GetRememberedText(const std::string& portText, BOOL byDescription);
  // Whether text names the port of portText: its name half (byDescription FALSE) or else its
  // description half (TRUE), ignoring case. FALSE when neither matches or portText does not split.
  static BOOL MatchPortText(const std::string& portText, const std::string& text, BOOL& byDescription);

 private:
  CZEBDiagHelper* m_pOwner;
  std::vector<std::pair<int, std::string>> m_ports;
};
