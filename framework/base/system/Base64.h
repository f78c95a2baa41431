// Base64 (the RFC 4648 alphabet with "=" padding) as the XML storage writes its binary entries:
// lines of 76 characters, each full line followed by CR LF (also the last one when it is full),
// and no line break after a shorter last line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/Types.h"


std::string Base64Encode(const BYTE* data, size_t size);
// Decodes text, skipping every character outside the alphabet (line breaks among them) and
// stopping at a NUL or at the padding. False when the bytes would not fit into capacity; *size
// gets the number of bytes written to out.
bool Base64Decode(std::string_view text, BYTE* out, size_t capacity, size_t* size);
// The number of bytes text decodes to.
size_t Base64DecodedSize(std::string_view text);

