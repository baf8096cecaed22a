// The worker pool behind the build and upload steps of a release.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tool {

// Shared by the workers of one pool: set to 1 by the first failed task, never reset.
using AbortFlag = std::atomic<uint32_t>;

// Runs `work` over `inputs` on `workers` threads and returns the results in completion order.
// Inputs are handed out one at a time in their order. A worker tests `abort` before it takes each
// next input, and a task once taken runs to its end and delivers its result; so after the first
// failure (which `work` marks by storing 1 in `abort`) no further input is handed out and no thread
// is left waiting. `onAbort` runs in a worker that leaves because of the flag.
template <typename In, typename Out>
std::vector<Out> runPool(std::vector<In> inputs, int workers, AbortFlag& abort, const std::function<Out(In&&)>& work,
                         const std::function<void()>& onAbort = {}) {
  std::mutex mu;
  size_t next = 0;
  std::vector<Out> results;
  results.reserve(inputs.size());

  auto worker = [&] {
    for (;;) {
      if (abort.load() == 1) {
        if (onAbort) onAbort();
        return;
      }
      In in;
      {
        std::lock_guard lock(mu);
        if (next == inputs.size()) return;
        in = std::move(inputs[next++]);
      }
      Out out = work(std::move(in));
      std::lock_guard lock(mu);
      results.push_back(std::move(out));
    }
  };

  // More threads than inputs would only start and leave at once.
  size_t n = std::min(inputs.size(), static_cast<size_t>(std::max(workers, 1)));
  {
    std::vector<std::jthread> threads;
    threads.reserve(n);
    for (size_t i = 0; i < n; ++i) threads.emplace_back(worker);
  }  // joins every worker
  return results;
}

}  // namespace tool
