// Helpers shared by the storage tests: a temporary folder, running a tool with its output
// captured, and a reproducible byte pattern.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/storage/StorageTypes.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace storage_test {

using TempDir = ::TempDir;

// Runs `argv` (no shell, at most two minutes; a run still going then is killed and answers -1) and
// returns its exit code, with standard output in `out`; its error output goes on to this program's.
inline int Run(const std::vector<std::string>& argv, std::string* out) {
  TempDir dir;
  const krvtest::ProgramRun run = krvtest::RunProgram(argv, dir / "out.txt", dir / "err.txt", 120000);
  *out = run.out;
  if (!run.err.empty()) std::fputs(run.err.c_str(), stderr);
  return run.code;
}

// The modes the tests open elements with.
inline constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;

inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

}  // namespace storage_test
