// IPv4 addresses between their dotted-decimal text and the 32-bit address in network byte order
// (the first byte of the text is the first byte in memory), as the network settings of a
// communication device hold them.
#pragma once

#include <string>

#include "platform/core/Types.h"

// FALSE when no text results.
BOOL IpAddrToText(DWORD address, std::string& text);
// FALSE for a text that is no address, and for 255.255.255.255, which reads as INADDR_NONE.
BOOL TextToIpAddr(const char* text, DWORD& address);
