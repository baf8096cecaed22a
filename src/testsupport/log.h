// Log records for tests: a fixed zone and time, records made in one line, a writer and a handler
// that keep what they get. For tests only; MemoryWriter and Capture may be used from any thread.
#pragma once

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "loglane/log.h"

namespace testsupport {

// A fixed local zone, UTC+05:30, so that record times print the same everywhere.
inline void FixZone(const char* tz = "IST-05:30") {
  setenv("TZ", tz, 1);
  tzset();
}

// 2026-12-15T13:25:08.123456789Z, which is 18:55:08 in the fixed zone.
inline loglane::TimePoint FixedTime() {
  using namespace std::chrono;
  return loglane::TimePoint(duration_cast<loglane::TimePoint::duration>(seconds(1797341108) + nanoseconds(123456789)));
}

inline loglane::Record MakeRecord(loglane::Lvl lvl, std::string msg, std::vector<loglane::Value> ctx) {
  loglane::Record r;
  r.Time = FixedTime();
  r.Lvl = lvl;
  r.Msg = std::move(msg);
  r.Ctx = std::move(ctx);
  return r;
}

// Keeps what is written to it; counts the writes.
class MemoryWriter : public loglane::Writer {
 public:
  base::Status Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    data_.append(bytes);
    ++writes_;
    return {};
  }
  std::string data() {
    std::lock_guard lock(mu_);
    return data_;
  }
  int writes() {
    std::lock_guard lock(mu_);
    return writes_;
  }

 private:
  std::mutex mu_;
  std::string data_;
  int writes_ = 0;
};

// Collects copies of the records a handler sees.
class Capture {
 public:
  loglane::HandlerPtr handler() {
    return loglane::FuncHandler([this](loglane::Record& r) -> base::Status {
      std::lock_guard lock(mu_);
      records_.push_back(r);
      return {};
    });
  }
  std::vector<loglane::Record> records() {
    std::lock_guard lock(mu_);
    return records_;
  }

 private:
  std::mutex mu_;
  std::vector<loglane::Record> records_;
};

// The %+v texts of a context, for compact comparisons.
inline std::vector<std::string> Texts(const std::vector<loglane::Value>& ctx) {
  std::vector<std::string> out;
  for (const loglane::Value& v : ctx) out.push_back(v.Describe());
  return out;
}

}  // namespace testsupport
