// Word wrap and escaping of the texts a service may answer with: an error body that is one long
// word (a token, a base64 blob, minified HTML) and ordinary prose, from 16 KB to 2 MB.
#include <benchmark/benchmark.h>

#include <string>

#include "tool/printer.h"

namespace {

std::string OneWord(size_t n) { return std::string(n, 'x'); }

std::string Prose(size_t n) {
  static const std::string kWords = "the release could not be published because a channel name was taken ";
  std::string s;
  while (s.size() < n) s += kWords;
  s.resize(n);
  return s;
}

void Run(benchmark::State& state, const std::string& text, std::string (*f)(const std::string&)) {
  for (auto _ : state) benchmark::DoNotOptimize(f(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(static_cast<int64_t>(text.size()));
}

std::string Wrap(const std::string& t) { return tool::WordWrap(t, 80); }
std::string Escape(const std::string& t) { return tool::ConsoleText(t); }

void BM_WordWrapOneWord(benchmark::State& s) { Run(s, OneWord(s.range(0)), Wrap); }
void BM_WordWrapProse(benchmark::State& s) { Run(s, Prose(s.range(0)), Wrap); }
void BM_ConsoleTextProse(benchmark::State& s) { Run(s, Prose(s.range(0)), Escape); }

BENCHMARK(BM_WordWrapOneWord)->RangeMultiplier(8)->Range(16 << 10, 2 << 20)->Complexity();
BENCHMARK(BM_WordWrapProse)->RangeMultiplier(8)->Range(16 << 10, 2 << 20)->Complexity();
BENCHMARK(BM_ConsoleTextProse)->RangeMultiplier(8)->Range(16 << 10, 2 << 20)->Complexity();

}  // namespace

BENCHMARK_MAIN();
