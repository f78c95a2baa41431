/*
 * Converts with inet_ntop and inet_addr without swapping bytes; a failed conversion leaves the
 * output argument as it was.
 */
#include "framework/header/IpAddrText.h"

#include <arpa/inet.h>

BOOL IpAddrToText(DWORD address, std::string& text) {
  in_addr in{};
  in.s_addr = address;
  char buffer[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &in, buffer, sizeof buffer) || !buffer[0]) return FALSE;
  text = buffer;
  return TRUE;
}

BOOL TextToIpAddr(const char* text, DWORD& address) {
  if (!text) return FALSE;
  // Short forms pass too: "10.1" gives 10.0.0.1.
  const in_addr_t value = inet_addr(text);
  if (value == INADDR_NONE) return FALSE;
  address = value;
  return TRUE;
}
