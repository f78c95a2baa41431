// Reads every value of a 200 MB recording of 8-bit values (four a sample) through the trace board
// file object in index order, beside a plain sequential read of the same file in 64 KiB blocks
// (`make bench`, then build-bench/bench/trace_board_bench).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "interfaces/ZEBTrace.h"
#include "interfaces/ZEBUtilities.h"
#include "tests/support/ComponentRegistry.h"

namespace {

constexpr uint32_t kSamples = 25'000'000;  // 8-byte samples: 200 MB

// The recording both benchmarks read. Members are set up in order: stream and settings need the
// registry's folder, so registry must stay first, and the constructor body then writes the file at
// stream.
struct Recording {
  ComponentRegistry registry;
  std::string stream = registry.Folder().File("run.bin");
  std::string settings = registry.Folder().Write("run.ini", "[traceFile]\nstreamFileName=run.bin\n");
  HMODULE utils = registry.Register(KRV_BIN_DIR "/krvutils.so");

  Recording() {
    std::ofstream out(stream, std::ios::binary);
    uint8_t head[68] = {1, 0, 0, 0, 56};
    // The count goes in least significant byte first: 25,000,000 is 0x017D7840, stored as 40 78 7D
    // 01.
    for (int i = 0; i < 4; ++i) head[12 + i] = static_cast<uint8_t>(kSamples >> (8 * i));
    head[47] = 3;  // 8-bit values
    head[56] = 3;  // 8-byte samples
    const uint64_t length = uint64_t{kSamples} * 8 + 12;
    for (int i = 0; i < 8; ++i) head[60 + i] = static_cast<uint8_t>(length >> (8 * i));
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    std::vector<uint8_t> block(8 * 8192);
    for (uint32_t s = 0; s < kSamples; s += 8192) {
      for (uint32_t i = 0; i < 8192; ++i) {
        const uint32_t n = s + i;
        // Each sample holds its own number twice as four little-endian bytes: sample 258 is 02 01
        // 00 00 02 01 00 00.
        for (int b = 0; b < 8; ++b) block[i * 8 + b] = static_cast<uint8_t>(n >> (b % 4 * 8));
      }
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
  }
};

Recording& TheRecording() {
  // Built on first use and shared, so the file is written once, and outside the timing, since both
  // benchmarks call this ahead of their timed loops.
  static Recording recording;
  return recording;
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = TheRecording().stream;
  std::vector<char> block(64 << 10);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY);
    uint64_t sum = 0;
    for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0;) {
      for (ssize_t i = 0; i < n; ++i) sum += static_cast<uint8_t>(block[i]);
    }
    close(fd);
    // Keeps the compiler from dropping the sum and with it the loop.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (uint64_t{kSamples} * 8 + 68));
}

// The objects are created once outside the timing, while Load, GetCount and the loop over the
// values are timed in each iteration.
void BM_TraceValues(benchmark::State& state) {
  Recording& recording = TheRecording();
  platform::ComPtr<DIZEBUtilitiesEx> utils;
  platform::CreateInstanceByProgId("KRV.Utilities.4.5", &utils);
  platform::ComPtr<IUnknown> object;
  utils->CreateObject(platform::Variant("ZEB.TraceBoardFile"), platform::Bstr("").Get(), &object);
  platform::ComPtr<IFileData> file;
  platform::ComPtr<IMsgTrace> trace;
  object->QueryInterface(IID_PPV_ARGS(&file));
  object->QueryInterface(IID_PPV_ARGS(&trace));
  for (auto _ : state) {
    if (file->Load(platform::Bstr(recording.settings).Get(), nullptr) != S_OK) {
      state.SkipWithError("the recording does not open");
      break;
    }
    ULONG count = 0;
    trace->GetCount(&count);
    uint64_t sum = 0;
    for (ULONG i = 0; i < count; ++i) {
      ULONG width = 0;
      BYTE* data = nullptr;
      // Adding data[0] makes the value's byte really be fetched, as the plain read does.
      if (trace->GetValue(i, &width, &data) == S_OK) sum += data[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  // The same byte count as for the plain read, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (uint64_t{kSamples} * 8 + 68));
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceValues)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
