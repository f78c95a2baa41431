// The nearest-point search under the cursor against the linear scan it falls back to, over one
// holder of 1,000,000 points and the same 10,000 random X values. The figure to watch is the
// time per search of the two benchmarks: the interpolation search should take at most 1% of the
// linear scan's.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "framework/charts/DataArrayHolder.h"

namespace {

constexpr int kPoints = 1000000;
constexpr int kQueries = 10000;

// Opens the linear scan to the benchmark.
class CBenchHolder : public CDataArrayHolder {
 public:
  using CDataArrayHolder::LinearScan;
};

struct Fixture {
  CBenchHolder holder;
  std::vector<double> queries;
  Fixture() {
    holder.SetMaxSize(kPoints);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> gap(0.5, 1.5);
    double x = 0;
    for (int i = 0; i < kPoints; ++i) {
      x += gap(random);
      holder.SetData(holder.AddItems(1), CDataPoint(x, i % 100));
    }
    std::uniform_real_distribution<double> where(0, x);
    for (int q = 0; q < kQueries; ++q) queries.push_back(where(random));
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void NearestMember(benchmark::State& state) {
  Fixture& f = Shared();
  size_t q = 0;
  tagGraphDataArrayMember member{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.holder.FindNearestMember(f.queries[q], 0, &member));
    q = (q + 1) % f.queries.size();
  }
}

void LinearScan(benchmark::State& state) {
  Fixture& f = Shared();
  size_t q = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.holder.LinearScan(f.queries[q]));
    q = (q + 1) % f.queries.size();
  }
}

}  // namespace

BENCHMARK(NearestMember)->Iterations(kQueries);
BENCHMARK(LinearScan)->Iterations(kQueries)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
