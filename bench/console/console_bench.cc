// Word wrap and escaping of the texts a service may answer with: an error body that is one long
// word (a token, a base64 blob, minified HTML) and ordinary prose, from 16 KB to 2 MB; and %q
// quoting (base::Quote, which looks each character outside ASCII up in the printable table).
#include <benchmark/benchmark.h>

#include <string>

#include "base/format.h"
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

// Text in several scripts, with some characters that are escaped.
std::string Mixed(size_t n) {
  static const std::string kPiece =
      "r\xc3\xa9sum\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xd8\xa7\xd9\x84 \xf0\x9f\x98\x80 nbsp\xc2\xa0 tab\t ";
  std::string s;
  while (s.size() < n) s += kPiece;
  s.resize(n);
  return s;
}

std::string Wrap(const std::string& t) { return tool::WordWrap(t, 80); }
std::string Escape(const std::string& t) { return tool::ConsoleText(t); }
std::string Quote(const std::string& t) { return base::Quote(t); }

void BM_WordWrapOneWord(benchmark::State& s) { Run(s, OneWord(s.range(0)), Wrap); }
void BM_WordWrapProse(benchmark::State& s) { Run(s, Prose(s.range(0)), Wrap); }
void BM_ConsoleTextProse(benchmark::State& s) { Run(s, Prose(s.range(0)), Escape); }
void BM_QuoteProse(benchmark::State& s) { Run(s, Prose(s.range(0)), Quote); }
void BM_QuoteMixed(benchmark::State& s) { Run(s, Mixed(s.range(0)), Quote); }

BENCHMARK(BM_WordWrapOneWord)->RangeMultiplier(8)->Range(16 << 10, 2 << 20)->Complexity();
BENCHMARK(BM_WordWrapProse)->RangeMultiplier(8)->Range(16 << 10, 2 << 20)->Complexity();
BENCHMARK(BM_ConsoleTextProse)->RangeMultiplier(8)->Range(16 << 10, 2 << 20)->Complexity();
BENCHMARK(BM_QuoteProse)->Arg(16 << 10);
BENCHMARK(BM_QuoteMixed)->Arg(16 << 10);

}  // namespace

BENCHMARK_MAIN();
