// Host helpers of the device access programs: where the installation lives, starting a
// program, the trace time stamp, and the per-host settings that tests redirect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Size of the buffer zan_read_home fills, NUL included.
constexpr size_t ZAN_HOME_BUFFER_SIZE = 260;

// Copies the installation root ZAN_HOME (from the environment) into `out` (260 bytes) and
// returns its size with the NUL; 0 and an empty text when it is missing, empty or does not fit.
size_t zan_read_home(char* out);
// The same as a string, with every backslash turned into a slash; empty when missing.
std::string zan_home();

// Starts the program at `path` without arguments, in the caller's current folder and
// environment, without a shell and without waiting for it; it inherits no descriptor of the
// caller (its standard streams are /dev/null). True when the process was created.
bool zan_run_program(const std::string& path);
// The same with a working folder of its own (empty: the caller's).
bool zan_run_program_in(const std::string& path, const std::string& working_dir);
// The same with arguments, each passed as it is, in the caller's folder.
bool zan_run_program_with(const std::string& path, const std::vector<std::string>& args);

// Microseconds since the first call (the first call gives 0 or nearly so).
uint64_t zan_time_stamp();

// The broker's TCP port on the local host: ZAN_HUB_PORT from the environment (3498 when it is
// unset or empty). Tests set it to run brokers side by side. A setting that is no port number
// gives 0, on which nothing connects: each program says so with zan_broker_port_problem.
uint16_t zan_broker_port();
// Why ZAN_HUB_PORT cannot be used ("ZAN_HUB_PORT=abc is not a port number (1 to 65535)"), or
// empty when it can.
std::string zan_broker_port_problem();

// The command line of a program of the family that takes no arguments, by the suite's rule:
// "--help" prints `usage` to standard output and answers 0; any other argument is named on
// standard error, followed by the usage, and answers 2. -1 when there is no argument: the
// program runs.
int zan_check_no_arguments(int argc, char** argv, const char* program, const char* usage);

// The process exit status (0..255) a program reports for one of the family's 32-bit result
// codes: 0 stays 0, any other code gives its lowest nonzero byte (-1 gives 255, 0x200 gives 2,
// 0xD5CC0DA5 gives 0xA5), so that every nonzero result stays a failure.
int zan_exit_status(uint32_t code);
