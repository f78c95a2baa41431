// Reads (both passes) and writes a 32 MiB random image as Intel hex and as S-records, and runs
// objcopy and srec_cat on the same files for comparison. Tools that are missing are skipped.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "framework/seclist/IntelHexReader.h"
#include "framework/seclist/MotorolaSreReader.h"
#include "platform/core/Process.h"

using namespace SectionList;
namespace fs = std::filesystem;

namespace {

// 32 << 20 is 33,554,432 bytes. It must stay a multiple of 8, since the constructor of Files fills
// the image in steps of eight bytes and a remainder would make the last copy run past the end.
constexpr ULONG kImageSize = 32u << 20;

// The input shared by the benchmarks: the image in memory and the same bytes written once as Intel
// hex and once as S-records by our own writers, so readers and tools parse identical files.
struct Files {
  fs::path dir;
  std::vector<BYTE> image;
  std::string hex, srec, bin;
  Files() {
    // mkdtemp replaces the six X in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/krvbenchXXXXXX";
    dir = mkdtemp(tmpl);
    image.resize(kImageSize);
    // The fixed seed gives the same image on every run, which keeps results comparable between
    // runs.
    std::mt19937_64 rng(42);
    for (size_t i = 0; i < image.size(); i += 8) {
      uint64_t v = rng();
      std::memcpy(&image[i], &v, 8);
    }
    hex = (dir / "image.hex").string();
    srec = (dir / "image.srec").string();
    bin = (dir / "out.bin").string();
    CSectionList list;
    list.AddSection(0, kImageSize, image.data(), ADD_JOIN);
    CIntelHexWriter().WriteFile(list, hex.c_str());
    CMotorolaSreWriter().WriteFile(list, srec.c_str());
  }
  ~Files() { fs::remove_all(dir); }
};

// Built on the first call and kept until the program exits, when the destructor removes the
// directory. The benchmarks call this ahead of their timing loops, so the setup is not measured.
Files& TheFiles() {
  static Files files;
  return files;
}

template <class Reader>
void Read(benchmark::State& state, const std::string& path) {
  // List and reader are new in each iteration, so building and freeing the list is part of the
  // measured time.
  for (auto _ : state) {
    CSectionList list;
    Reader reader;
    if (reader.ReadFile(list, path.c_str(), 1, ADD_JOIN) != ERR_NONE || list.GetSectionCount() != 1)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(list.GetFirstSection(FALSE)->GetBuffer(0, FALSE));
  }
  // The rate counts bytes of the text file, not of the image. The text holds two digits per data
  // byte plus record overhead, so the image rate is less than half of it.
  state.SetBytesProcessed(state.iterations() * fs::file_size(path));
}

template <class Writer>
void Write(benchmark::State& state) {
  Files& f = TheFiles();
  CSectionList list;
  list.AddSection(0, kImageSize, f.image.data(), ADD_JOIN);
  // A file of its own, overwritten in each iteration, so that the inputs of the read benchmarks
  // stay untouched.
  std::string out = (f.dir / "written.txt").string();
  for (auto _ : state) {
    if (Writer().WriteFile(list, out.c_str()) != ERR_NONE) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * fs::file_size(out));
}

// CPU time (user + system) of the reaped child processes so far, in milliseconds.
double ChildCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  // Seconds times 1e3 plus microseconds divided by 1e3: 1 s and 500,000 us give 1500 ms.
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs the tool; besides the wall time it reports the tool's own CPU time per run, which a
// busy machine disturbs less.
void Tool(benchmark::State& state, const char* tool, std::vector<std::string> args) {
  if (access(tool, X_OK) != 0) {
    state.SkipWithError("tool not installed");
    return;
  }
  // The system's counter covers all children reaped since the program started, including those of
  // earlier benchmarks, so only the difference over this loop counts.
  double before = ChildCpuMs();
  for (auto _ : state) {
    platform::Process p;
    if (!p.Start(tool, args) || p.Wait(600000) != WAIT_OBJECT_0 || p.ExitCode() != 0)
      state.SkipWithError("tool failed");
  }
  // Mean per run: three runs that used 900 ms together report 300.
  state.counters["tool_cpu_ms"] = (ChildCpuMs() - before) / double(state.iterations());
}

void BM_ReadIntelHex(benchmark::State& s) { Read<CIntelHexReader>(s, TheFiles().hex); }
void BM_ReadSrec(benchmark::State& s) { Read<CMotorolaSreReader>(s, TheFiles().srec); }
void BM_WriteIntelHex(benchmark::State& s) { Write<CIntelHexWriter>(s); }
void BM_WriteSrec(benchmark::State& s) { Write<CMotorolaSreWriter>(s); }
void BM_ObjcopyIntelHexToBinary(benchmark::State& s) {
  Tool(s, "/usr/bin/objcopy", {"-I", "ihex", "-O", "binary", TheFiles().hex, TheFiles().bin});
}
void BM_ObjcopySrecToBinary(benchmark::State& s) {
  Tool(s, "/usr/bin/objcopy", {"-I", "srec", "-O", "binary", TheFiles().srec, TheFiles().bin});
}
void BM_SrecCatIntelHexToBinary(benchmark::State& s) {
  Tool(s, "/usr/bin/srec_cat", {TheFiles().hex, "-Intel", "-o", TheFiles().bin, "-Binary"});
}
void BM_SrecCatSrecToBinary(benchmark::State& s) {
  Tool(s, "/usr/bin/srec_cat", {TheFiles().srec, "-Motorola", "-o", TheFiles().bin, "-Binary"});
}

// Wall time is needed here because the tools work in child processes, whose CPU time is not part
// of this process's own.
#define KRV_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)
KRV_BENCH(BM_ReadIntelHex);
KRV_BENCH(BM_ObjcopyIntelHexToBinary);
KRV_BENCH(BM_SrecCatIntelHexToBinary);
KRV_BENCH(BM_ReadSrec);
KRV_BENCH(BM_ObjcopySrecToBinary);
KRV_BENCH(BM_SrecCatSrecToBinary);
KRV_BENCH(BM_WriteIntelHex);
KRV_BENCH(BM_WriteSrec);

}  // namespace

BENCHMARK_MAIN();
