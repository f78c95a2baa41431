// The configuration file zan_server_config.ini of the device access servers: lines of a key
// name, blanks and a value; '#' starts a comment. Every server reads it the same way: a key is
// found on the first line that contains its name anywhere (before any '#').
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The password text a server reports when the file names none.
constexpr const char* ZAN_DEFAULT_SERVER_PASSWORD = "Mt qcadodiy yws";
constexpr const char* ZAN_CONFIG_FILE_NAME = "zan_server_config.ini";
// The longest line the file may hold; the rest of a longer line is never read as a line.
constexpr size_t ZAN_CONFIG_LINE_MAX = 255;

// Rewinds the file and finds the first line that contains `key`, cut at its first '#'. The '#'
// is put back for every key but the password, whose line stays cut unless `passwordKeepsHash`
// (the USB chip server's rule: its passwords may hold a '#'). False and an empty line when
// nothing matches.
bool zan_config_find_key(std::FILE* file, const char* key, char line[256], bool passwordKeepsHash = false);
// The password's key words and text (at most 63 characters). No file: zero words, empty text;
// key absent or without a token: zero words, the default password.
void zan_config_read_password(std::FILE* file, uint32_t key[4], std::string& text, bool keepHash = false);
// The number after the key's line's first word ("%*s %i"); false when absent or not a number.
bool zan_config_read_number(std::FILE* file, const char* key, int& value);
// The first token after the key on its line, or "".
std::string zan_config_read_token(std::FILE* file, const char* key, bool passwordKeepsHash = false);
// 1..3 as configured, else 0.
uint32_t zan_config_read_trace_option(std::FILE* file);
// The numbers (from 1) of the lines longer than ZAN_CONFIG_LINE_MAX characters.
std::vector<unsigned> zan_config_long_lines(std::FILE* file);
