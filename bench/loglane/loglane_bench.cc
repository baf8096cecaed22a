// One record with a typical context of four pairs (a path, an error, a count, a flag), formatted
// and written to /dev/null, per iteration.
//
// loglane writes each record with one write call. spdlog's file sink buffers through stdio, so it
// is measured twice: as it comes (many records per write) and flushed after every record (one
// write per record, the same I/O as loglane).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <string>

#include "loglane/log.h"

namespace {

const std::string kPath = "/home/build/project/arvolen.key";

// Takes the bytes and drops them: the cost of building and formatting alone.
class NullWriter : public loglane::Writer {
 public:
  base::Status Write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return {};
  }
};

void Loglane(benchmark::State& state, loglane::Format format, bool io = true) {
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::shared_ptr<loglane::Writer> w = io ? loglane::FdWriter(fd) : std::make_shared<NullWriter>();
  loglane::Logger log = loglane::Root().New();
  log.SetHandler(loglane::LvlFilterHandler(loglane::LvlDebug, loglane::StreamHandler(w, format)));
  base::Error err("open /home/build/project/arvolen.key: no such file or directory");
  int64_t n = 0;
  for (auto _ : state) {
    log.Debug("read key file", "path", kPath, "err", err, "attempt", n++, "cached", false);
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
}

void BM_LoglaneLogfmt(benchmark::State& state) { Loglane(state, loglane::LogfmtFormat()); }
void BM_LoglaneJson(benchmark::State& state) { Loglane(state, loglane::JsonFormat()); }
void BM_LoglaneLogfmtNoIo(benchmark::State& state) { Loglane(state, loglane::LogfmtFormat(), false); }
void BM_LoglaneJsonNoIo(benchmark::State& state) { Loglane(state, loglane::JsonFormat(), false); }

void Spdlog(benchmark::State& state, const char* pattern, bool json, bool flush_each) {
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>("/dev/null", false);
  auto logger = std::make_shared<spdlog::logger>("bench", sink);
  logger->set_pattern(pattern);
  logger->set_level(spdlog::level::debug);
  if (flush_each) logger->flush_on(spdlog::level::trace);
  std::string err = "open /home/build/project/arvolen.key: no such file or directory";
  int64_t n = 0;
  for (auto _ : state) {
    if (json) {
      logger->debug(R"({}","path":"{}","err":"{}","attempt":{},"cached":{})", "read key file", kPath, err, n++, false);
    } else {
      logger->debug("\"{}\" path={} err=\"{}\" attempt={} cached={}", "read key file", kPath, err, n++, false);
    }
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr const char* kLogfmtPattern = "t=%Y-%m-%dT%H:%M:%S%z lvl=%l msg=%v";
constexpr const char* kJsonPattern = R"({"lvl":"%l","msg":"%v,"t":"%Y-%m-%dT%H:%M:%S.%F%z"})";

void BM_SpdlogLogfmt(benchmark::State& state) { Spdlog(state, kLogfmtPattern, false, false); }
void BM_SpdlogLogfmtFlushEach(benchmark::State& state) { Spdlog(state, kLogfmtPattern, false, true); }
void BM_SpdlogJson(benchmark::State& state) { Spdlog(state, kJsonPattern, true, false); }
void BM_SpdlogJsonFlushEach(benchmark::State& state) { Spdlog(state, kJsonPattern, true, true); }

}  // namespace

BENCHMARK(BM_LoglaneLogfmt);
BENCHMARK(BM_SpdlogLogfmt);
BENCHMARK(BM_SpdlogLogfmtFlushEach);
BENCHMARK(BM_LoglaneJson);
BENCHMARK(BM_SpdlogJson);
BENCHMARK(BM_SpdlogJsonFlushEach);
BENCHMARK(BM_LoglaneLogfmtNoIo);
BENCHMARK(BM_LoglaneJsonNoIo);

BENCHMARK_MAIN();
