// Writes 64 MiB in 100 streams of a compound file and reads it back, with our engine and,
// for comparison, with the gsf tool (createole from 100 files, then cat of all 100 streams).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/storage/Docfile.h"

// Times writing and reading the same amount of data through DocStorage and through the gsf
// program. WriteOurs and ReadOurs each open and release their own root, so the exclusive open of
// the reader comes after the writer has let go of the file. The benchmarks share the payload from
// Chunk and compare byte counts, not contents. Files live in the temporary folder and are removed
// after each benchmark's loop.
extern char** environ;

using namespace platform::storage;

namespace {

constexpr size_t kTotal = 64u << 20;
constexpr int kStreams = 100;
// The division rounds down: 67108864 / 100 is 671088, so a pass moves 67108800 bytes, 64 short of
// kTotal. Checks and rates therefore use kStreams * kPerStream.
constexpr size_t kPerStream = kTotal / kStreams;
constexpr size_t kChunk = 64 << 10;
constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRO = STGM_READ | STGM_SHARE_EXCLUSIVE;

// The process id keeps two runs at the same time apart, while the same name gives the same path
// again within one run.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("krvbench-" + std::to_string(getpid()) + "-" + name)).string();
}

std::u16string StreamName(int i) {
  std::string n = "Stream" + std::to_string(i);
  // Widening char by char is correct because the name is plain ASCII.
  return std::u16string(n.begin(), n.end());
}

const std::vector<uint8_t>& Chunk() {
  // Filled once on first use, so later calls in the timed loops cost next to nothing.
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kChunk);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
  }();
  return data;
}

// STGM_CREATE lets each iteration replace the file of the one before; `extra` selects transacted
// mode, where the final Commit is what makes the streams permanent.
bool WriteOurs(const std::string& path, DWORD extra) {
  std::shared_ptr<DocStorage> root;
  if (FAILED(DocStorage::CreateFile(path.c_str(), kRW | STGM_CREATE | extra, &root))) return false;
  for (int i = 0; i < kStreams; ++i) {
    std::shared_ptr<DocStream> s;
    if (FAILED(root->CreateStream(StreamName(i), kRW, &s))) return false;
    for (size_t done = 0; done < kPerStream;) {
      // A stream takes ten full chunks (655360 bytes) and a last one of 15728.
      ULONG n = static_cast<ULONG>(std::min(kChunk, kPerStream - done));
      if (FAILED(s->Write(Chunk().data(), n, nullptr))) return false;
      done += n;
    }
  }
  return SUCCEEDED(root->Commit(STGC_DEFAULT));
}

// Failure has no code of its own: a failed open gives 0 and a failed read ends that stream early,
// and the caller sees either as a short total.
size_t ReadOurs(const std::string& path) {
  std::shared_ptr<DocStorage> root;
  if (FAILED(DocStorage::OpenFile(path.c_str(), kRO, &root))) return 0;
  std::vector<uint8_t> buf(kChunk);
  size_t total = 0;
  for (int i = 0; i < kStreams; ++i) {
    std::shared_ptr<DocStream> s;
    if (FAILED(root->OpenStream(StreamName(i), kRO, &s))) return 0;
    ULONG n = 0;
    while (SUCCEEDED(s->Read(buf.data(), static_cast<ULONG>(buf.size()), &n)) && n) total += n;
  }
  return total;
}

void BM_OursWriteThenRead(benchmark::State& state) {
  std::string path = TempPath("ours.stg");
  DWORD extra = state.range(0) ? STGM_TRANSACTED : 0;
  for (auto _ : state) {
    if (!WriteOurs(path, extra)) state.SkipWithError("write failed");
    if (ReadOurs(path) != kStreams * kPerStream) state.SkipWithError("read back short");
  }
  // The factor 2 counts the bytes once for writing and once for reading.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kStreams * kPerStream);
  std::filesystem::remove(path);
}
BENCHMARK(BM_OursWriteThenRead)->Arg(0)->Arg(1)->ArgName("transacted")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OursWrite(benchmark::State& state) {
  std::string path = TempPath("ourswrite.stg");
  for (auto _ : state)
    if (!WriteOurs(path, 0)) state.SkipWithError("write failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreams * kPerStream);
  std::filesystem::remove(path);
}
BENCHMARK(BM_OursWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OursRead(benchmark::State& state) {
  std::string path = TempPath("oursread.stg");
  // Runs before the loop, so the write is not timed; an error reported here keeps the loop body
  // from running.
  if (!WriteOurs(path, 0)) state.SkipWithError("write failed");
  for (auto _ : state)
    if (ReadOurs(path) != kStreams * kPerStream) state.SkipWithError("read back short");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreams * kPerStream);
  std::filesystem::remove(path);
}
BENCHMARK(BM_OursRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a program without a shell, its standard output into `out` (or discarded).
int Run(const std::vector<std::string>& argv, const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // O_TRUNC empties the output of the previous run, so its size afterwards belongs to this run
  // alone.
  posix_spawn_file_actions_addopen(&fa, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // posix_spawn does not search PATH, so the first argument must be a full path. It returns the
  // error number instead of setting errno.
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and counts as -1, like a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// gsf writes a compound file from 100 files of the same sizes (their data comes from the page
// cache) and reads it back with one `gsf cat` of all 100 streams.
void BM_GsfWriteThenRead(benchmark::State& state) {
  // Checked before files are made, so the early return leaves nothing behind.
  if (access("/usr/bin/gsf", X_OK) != 0) {
    state.SkipWithError("gsf (libgsf-bin) is not installed");
    return;
  }
  std::string folder = TempPath("gsfin");
  std::filesystem::create_directories(folder);
  std::vector<std::string> create{"/usr/bin/gsf", "createole", TempPath("gsf.ole")};
  std::vector<std::string> cat{"/usr/bin/gsf", "cat", TempPath("gsf.ole")};
  for (int i = 0; i < kStreams; ++i) {
    std::string name = "Stream" + std::to_string(i);
    std::ofstream f(folder + "/" + name, std::ios::binary);
    // `done` may step past the end; the minimum trims the last write to 15728 bytes.
    for (size_t done = 0; done < kPerStream; done += kChunk)
      f.write(reinterpret_cast<const char*>(Chunk().data()), static_cast<std::streamsize>(std::min(kChunk, kPerStream - done)));
    create.push_back(folder + "/" + name);
    cat.push_back(name);
  }
  std::string out = TempPath("gsfout");
  for (auto _ : state) {
    if (Run(create, "") != 0) state.SkipWithError("gsf createole failed");
    if (Run(cat, out) != 0) state.SkipWithError("gsf cat failed");
    if (std::filesystem::file_size(out) != kStreams * kPerStream) state.SkipWithError("gsf cat short");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kStreams * kPerStream);
  std::filesystem::remove_all(folder);
  std::filesystem::remove(out);
  std::filesystem::remove(TempPath("gsf.ole"));
}
// The work happens in child processes, whose CPU time is not this thread's, so wall time is the
// meaningful measure.
BENCHMARK(BM_GsfWriteThenRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
