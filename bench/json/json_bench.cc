// Writing one JSON object of many members, from 5k to 80k: a map (keys ascending) handed to
// CompactJSON and to kit's indented JSON encoder, a map whose every tenth key becomes another's
// name once made valid UTF-8 handed to kit's encoder, and keys in no order, some given twice,
// straight to a JSONWriter. Linear writing keeps each 80k figure near 4 times the 20k one.
//
// The heap keeps what is freed (mallopt below): otherwise the C library hands the large trees
// back to the kernel after every iteration, and page faults, not the writer, set the figures of
// the larger sizes (and of every size after a larger run).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lib/jsonschema/tojson.h"
#include "lib/kit/encoders.h"
#include "lib/kit/value.h"

namespace {

std::map<std::string, int64_t> Members(int64_t n) {
  std::map<std::string, int64_t> m;
  char key[32];
  for (int64_t i = 0; i < n; ++i) {
    std::snprintf(key, sizeof key, "member-%08lld", static_cast<long long>(i));
    m.emplace(key, i);
  }
  return m;
}

void Compact(benchmark::State& state) {
  const auto m = Members(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(jsonschema::CompactJSON(m));
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct Discard final : kit::ResponseWriter {
  size_t bytes = 0;
  void SetHeader(std::string_view, std::string_view) override {}
  base::Status Write(std::string_view b) override {
    bytes += b.size();
    return {};
  }
};

// kit's indented JSON encoder on one map, per member.
void Encode(benchmark::State& state, const std::map<std::string, int64_t>& m) {
  const auto encoder = kit::JSONIndentEncoder();
  for (auto _ : state) {
    Discard w;
    benchmark::DoNotOptimize(encoder->Encode(w, m));
    benchmark::DoNotOptimize(w.bytes);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.size()));
}

void Indented(benchmark::State& state) { Encode(state, Members(state.range(0))); }

// Every tenth key followed by one that differs in a byte that is not UTF-8, which makes it the
// same name: kit's encoder finds the names written before and rewrites the object at its end.
void IndentedRepaired(benchmark::State& state) {
  std::map<std::string, int64_t> m;
  for (const auto& [k, v] : Members(state.range(0))) {
    m.emplace(k + "\xff", v);
    if (v % 10 == 0) m.emplace(k + "\xfe", v);
  }
  Encode(state, m);
}

// Keys in random order, every tenth given a second time (it keeps its place, takes the new value).
void Unordered(benchmark::State& state) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : Members(state.range(0))) keys.push_back(k);
  std::mt19937 rng(1);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0, n = keys.size(); i < n; i += 10) keys.push_back(keys[i]);
  for (auto _ : state) {
    jsonschema::JSONWriter w;
    w.BeginObject();
    int64_t i = 0;
    for (const std::string& k : keys) {
      w.Key(k);
      w.Int(i++);
    }
    w.EndObject();
    benchmark::DoNotOptimize(w.Dump(-1));
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

BENCHMARK(Compact)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(Indented)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(IndentedRepaired)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(Unordered)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
