// Small text helpers: tests on text pointers, a text hash, a prime for hash table sizes and a
// wildcard matcher.
#pragma once

#include <string>

// 1 when the pointer is not null.
int IsStr(const char* text);
// 1 when the pointer is null or the text is empty.
int IsStrEmpty(const char* text);
// Makes the text empty by writing a terminator at its start; a null pointer is ignored.
void EmptyStr(char* text);
// The bytes seen as a text, and the length of that text up to its terminator.
const char* GetString(const unsigned char* bytes);
size_t GetByteStringLength(const unsigned char* bytes);

// The ELF hash of the text, with characters above 127 entering as negative values.
unsigned int HashString(const std::string& text);

// The smallest odd prime not below n (3 for n up to 3; 2 is never returned). For an n above the
// largest 32-bit prime, that prime (4294967291) is returned, as nothing larger fits.
unsigned int GetPrime(unsigned int n);

// Case-sensitive wildcard match of the whole text: "*" matches any run (also none), "?" exactly
// one character. 1 on a match, 0 otherwise; a null pattern or text never matches.
int wildcmp(const char* pattern, const char* text);
