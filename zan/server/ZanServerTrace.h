// The texts of the server's packet trace that take more than one line to build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "init_option " and the names of the option's parts, then "\n".
std::string zan_init_option_text(uint32_t option);
// At most the first 16 bytes as 32-bit words, highest first: "     data MSB ... LSB\n".
std::string zan_data_dump(const uint8_t* data, size_t n);
// One block per transaction of a list request with its result from the reply.
std::string zan_list_trace_text(const uint8_t* request, size_t request_len, const uint8_t* reply, size_t reply_len);
